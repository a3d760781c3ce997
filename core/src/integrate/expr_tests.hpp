#pragma once

// Read-only tests on pool expressions shared by the integrators: integer
// nodes, numeric zeros, occurrence, structural degree, integer coefficients.
// Each walk visits a node once per call, on an explicit stack.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::integrate {

std::optional<std::int64_t> int_node_as_i64(kernel::ExprId id, const kernel::ExprPool& pool);
// The Integer or Rational zero; a Float 0.0 is not.
bool is_numeric_zero(kernel::ExprId id, const kernel::ExprPool& pool);
// The degree read off the structure (no expansion): x^k with an Integer k
// counts, any other power holding x, and any function holding x, does not.
std::optional<std::uint32_t> poly_degree_in(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// Constant term first, trailing zeros dropped.
std::optional<std::vector<mpz_class>> int_poly_coeffs(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// (a, b) with P = a·x + b, a ≠ 0.
std::optional<std::pair<kernel::ExprId, kernel::ExprId>> linear_int_coeffs(kernel::ExprId p, kernel::ExprId x,
                                                                           const kernel::ExprPool& pool);
// (a, b, c) with P = a·x² + b·x + c, a ≠ 0.
std::optional<std::tuple<kernel::ExprId, kernel::ExprId, kernel::ExprId>> quadratic_int_coeffs(
    kernel::ExprId p, kernel::ExprId x, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate
