#pragma once

// The balls of one zero decision's proofs, real and complex, by precision
// and sample point, each set made under the symbols of the decision at the
// time and made again when a symbol joins them.

#include "base/hash_map.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ball/ball_env.hpp"
#include "kernel/pool.hpp"
#include "zero/complex_balls.hpp"

namespace quenlith::zero::detail {

class BallCaches {
public:
    explicit BallCaches(const kernel::ExprPool& pool) : pool_(pool) {}

    // The real balls at a precision and sample point with each of the
    // symbols (in the order of their ids) at the point of its place among
    // them.
    ball::MemoBalls& real(std::uint32_t prec, int sample, std::vector<kernel::ExprId> symbols);
    // Those of the atoms without a real ball (exp(i), |1 - i|), at the same
    // points.
    ComplexBalls& complex(std::uint32_t prec, int sample, std::vector<kernel::ExprId> symbols);

private:
    struct Kept {
        std::vector<kernel::ExprId> symbols;
        std::unique_ptr<ball::MemoBalls> balls;
        std::unique_ptr<ComplexBalls> complex;
    };
    SafeHashMap<kernel::ExprId, ball::ArbBall> bindings(const std::vector<kernel::ExprId>& symbols,
                                                        std::uint32_t prec, int sample) const;

    const kernel::ExprPool& pool_;
    std::map<std::pair<std::uint32_t, int>, Kept> kept_;
};

}  // namespace quenlith::zero::detail
