/*
 * Entry points for integrating a weight b against √P, one per degree of the radicand, together
 * with the formulas they share. In every signature that takes it, y is the node for √P; nothing
 * checks this, so the caller must keep y and p consistent. Functions returning ClosedForm take a
 * log and carry either an antiderivative or an error, while the plain ExprId helpers neither log
 * nor fail through their result.
 */
#pragma once

// Closed forms of ∫ B·√P for radicands of degree 0, 1 and 2. Results are
// built from the table formulas without simplification; the driver
// simplifies the total.

#include <cstdint>
#include <expected>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::algebraic {

using ClosedForm = std::expected<kernel::ExprId, IntegrationError>;

ClosedForm alg_sqrt_const(kernel::ExprId b, kernel::ExprId y, kernel::ExprId x, const kernel::ExprPool& pool,
                          kernel::DerivationLog& log);
ClosedForm alg_sqrt_linear(kernel::ExprId b, kernel::ExprId p, kernel::ExprId y, kernel::ExprId x,
                           const kernel::ExprPool& pool, kernel::DerivationLog& log);
// Reads the coefficients of p itself and refuses when they cannot be extracted as integers.
ClosedForm alg_sqrt_quadratic(kernel::ExprId b, kernel::ExprId p, kernel::ExprId y, kernel::ExprId x,
                              const kernel::ExprPool& pool, kernel::DerivationLog& log);
// ∫ Pⁿ·√P for n = −1, 0, 1.
ClosedForm alg_sqrt_quad_base(std::int64_t n, kernel::ExprId p, kernel::ExprId y, kernel::ExprId x, kernel::ExprId a,
                              kernel::ExprId b, kernel::ExprId c, const kernel::ExprPool& pool,
                              kernel::DerivationLog& log);
// Here a, b, c belong to P = a·x^2 + b·x + c, and a must not be zero since the formula divides by
// it.
kernel::ExprId quad_sqrt_integral(kernel::ExprId y, kernel::ExprId x, kernel::ExprId a, kernel::ExprId b,
                                  kernel::ExprId c, const kernel::ExprPool& pool);
kernel::ExprId quad_log_term(kernel::ExprId y, kernel::ExprId x, kernel::ExprId a, kernel::ExprId b,
                             const kernel::ExprPool& pool);
kernel::ExprId pow_node(kernel::ExprId base, std::int64_t n, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic
