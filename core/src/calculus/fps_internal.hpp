#pragma once

// The generator node shared by the constructors and operations of Fps.

#include <utility>
#include <vector>

#include "calculus/fps.hpp"

namespace quenlith::calculus {

// F: (operands, n, known prefix) -> coefficient n. Operands live in the node
// rather than in F so that releasing a chain of series needs no recursion.
template <class F>
class FpsGenNode final : public FpsNode {
public:
    FpsGenNode(std::vector<Fps> operands, F f) : operands_(std::move(operands)), f_(std::move(f)) {}
    FpsCoeff generate(std::size_t n, const FpsPrefix& known) override { return f_(operands_, n, known); }
    std::span<Fps> operands() noexcept override { return operands_; }

private:
    std::vector<Fps> operands_;
    F f_;
};

template <class F>
Fps make_fps(std::vector<Fps> operands, F f) {
    return Fps::from_node(new FpsGenNode<F>(std::move(operands), std::move(f)));
}

}  // namespace quenlith::calculus
