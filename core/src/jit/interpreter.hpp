#pragma once

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "ball/constant_fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::jit {

using Bindings = absl::flat_hash_map<kernel::ExprId, double>;

// One expression evaluated at many points: each exact constant in it is
// evaluated and rounded once, at its first evaluation, for all of them.
class Evaluator {
public:
    Evaluator(kernel::ExprId expr, const kernel::ExprPool& pool);
    // The value with the symbols bound; nothing when a symbol is unbound or
    // a node cannot be evaluated.
    std::optional<double> eval(const Bindings& bindings);

private:
    kernel::ExprId expr_;
    const kernel::ExprPool& pool_;
    ball::ConstantFolder folder_;
};

// The value of expr in doubles with its symbols bound; nothing when a symbol
// is unbound or a node cannot be evaluated.
std::optional<double> eval_expr(kernel::ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool);

// A Float node of exactly this double.
kernel::ExprData double_node(double v);

}  // namespace quenlith::jit
