#pragma once

#include <optional>

#include "kernel/pool.hpp"

namespace quenlith::diff {

// The derivative of e as one formal polynomial derivative, when e is an
// integer polynomial in var small enough to convert; nothing otherwise.
std::optional<kernel::ExprId> poly_fast_path(kernel::ExprId e, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::diff
