#pragma once

// Walks over a summand and over a value built from it that find where they
// are undefined: the poles of the term inside an integer range, and a
// division by zero or a gamma at a pole left by substituting a bound.

#include <gmpxx.h>

#include <optional>

#include "kernel/pool.hpp"

namespace quenlith::sum {

// The smallest integer k with lo ≤ k ≤ hi at which the term t has a pole: a
// root of a polynomial standing in a denominator, or a gamma at an integer
// ≤ 0. Nothing when a bound is not an Integer node or no pole lies inside.
std::optional<mpz_class> first_pole_in_range(const kernel::ExprPool& pool, kernel::ExprId t, kernel::ExprId k,
                                             kernel::ExprId lo, kernel::ExprId hi);

// Whether e holds 0 to a negative power or gamma of an Integer ≤ 0.
bool has_undefined_value(const kernel::ExprPool& pool, kernel::ExprId e);

}  // namespace quenlith::sum
