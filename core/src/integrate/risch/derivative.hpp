#pragma once

#include <expected>

#include "diff/diff.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// The derivative the integrators take: the rules' own, or where a part free
// of var stopped them (atan2(1, 1), gamma(1/3), max(1, 2), whose heads they
// do not differentiate) the one that takes every such part for the constant
// it is, as diff_defined does. A constant is then read alike whatever its
// head: x + atan2(1, 1) as x + atan(1). The rules alone ask no decision
// whether the expression has a value.
std::expected<kernel::DerivedResult, diff::DiffError> derivative(kernel::ExprId e, kernel::ExprId var,
                                                                 const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
