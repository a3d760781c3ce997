#pragma once

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "kernel/pool.hpp"

namespace quenlith::jit {

using Bindings = absl::flat_hash_map<kernel::ExprId, double>;

// The value of expr in doubles with its symbols bound; nothing when a symbol
// is unbound or a node cannot be evaluated.
std::optional<double> eval_expr(kernel::ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool);

}  // namespace quenlith::jit
