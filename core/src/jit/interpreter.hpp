#pragma once

#include "base/hash_map.hpp"

#include <optional>
#include <string>

#include "ball/constant_fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::jit {

using Bindings = SafeHashMap<kernel::ExprId, double>;

// One expression evaluated at many points: each exact constant in it is
// evaluated and rounded once, at its first evaluation, for all of them. With
// `facts`, a constant the balls cannot settle is read as the layer above
// decides it (0, or without a value).
class Evaluator {
public:
    Evaluator(kernel::ExprId expr, const kernel::ExprPool& pool, ball::ConstantFacts* facts = nullptr);
    // The value with the symbols bound; nothing when a symbol is unbound or
    // a node cannot be evaluated.
    std::optional<double> eval(const Bindings& bindings);
    // After an evaluation without a value: the node where it failed, and
    // whether that is a constant that no ball settled within the precision
    // bound (rather than one shown to have no value).
    std::optional<kernel::ExprId> refused_at() const { return refused_at_; }
    bool refused_past_bound() const { return refused_past_bound_; }

private:
    kernel::ExprId expr_;
    const kernel::ExprPool& pool_;
    ball::ConstantFolder folder_;
    std::optional<kernel::ExprId> refused_at_;
    bool refused_past_bound_ = false;
};

// The value of expr in doubles with its symbols bound; nothing when a symbol
// is unbound or a node cannot be evaluated.
std::optional<double> eval_expr(kernel::ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool);

// Why an evaluation had no value, naming the node where it failed: "the
// symbol y is unbound", "no value at gamma(-3)", "the condition x < y is
// undecided", "unsupported node O(x)", and with `past_bound` "the precision
// bound of 8192 bits was reached at sin(10^5000)".
std::string refusal_text(kernel::ExprId at, const kernel::ExprPool& pool, bool past_bound = false);

// A Float node of exactly this double.
kernel::ExprData double_node(double v);

}  // namespace quenlith::jit
