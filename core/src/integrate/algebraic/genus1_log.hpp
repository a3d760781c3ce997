#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>

#include "field/alg_field.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

// |N·k| for the multiplicities of the principal divisor whose function is
// built line by line; past this there is no answer.
inline constexpr std::uint64_t kMaxLogDivisorMultiplicity = 256;

// An elementary antiderivative of A + B·y on the genus-one curve y² = P
// (P square-free of degree 3 or 4): the algebraic part plus
// (1/(N·L))·log f, f built from lines on a Weierstrass model when the
// residue divisor is torsion. Returned only when its derivative agrees with
// the integrand at test points; none otherwise.
std::optional<kernel::ExprId> genus1_log_part(const poly::QPoly& p, std::span<const field::RatFn> weights,
                                              kernel::ExprId var, const kernel::ExprPool& pool);

// Σ alg_i·y^i as an expression.
kernel::ExprId algebraic_part_expr(std::span<const field::RatFn> coefficients, kernel::ExprId y, kernel::ExprId var,
                                   const kernel::ExprPool& pool);

// Whether dF/dx agrees with Σ w_j·√P^j in double precision at the points
// 0.3, 1.4, 2.7, 3.6, 4.9 where P > 1e-6: at least two agree, none differs.
bool genus1_numeric_check(kernel::ExprId f, std::span<const field::RatFn> weights, std::span<const mpq_class> p,
                          kernel::ExprId var, const kernel::ExprPool& pool);

// The value of e at var = t in double precision; none for nodes other than
// var, numbers, sums, products, powers and exp, log, sqrt, cbrt of one
// argument.
std::optional<double> genus1_eval_f64(kernel::ExprId e, kernel::ExprId var, double t, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic
