#pragma once

// Stand-ins for operations of the integration front end that the algebraic
// integrator calls and that are being written elsewhere: the expression tests
// of the integrators, the linear form over a square root, the simple-radical
// Risch stage and the double-precision evaluator. Each keeps the contract its
// callers here rely on, so that the real function can take its place
// without a change to them.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/integrate.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::algebraic::pending {

// --- expression tests ---------------------------------------------------------------
std::optional<std::int64_t> int_node_as_i64(kernel::ExprId id, const kernel::ExprPool& pool);
// An Integer or Rational node of value 0.
bool is_numeric_zero(kernel::ExprId id, const kernel::ExprPool& pool);
// b does not occur in a as a child of Add, Mul, Pow or Func.
bool free_of(kernel::ExprId a, kernel::ExprId b, const kernel::ExprPool& pool);
// Structural degree: no expansion, (x + 1)^2 has none.
std::optional<std::uint32_t> poly_degree_in(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// Integer coefficients, constant first, no trailing zero.
std::optional<std::vector<mpz_class>> int_poly_coeffs(kernel::ExprId e, kernel::ExprId x,
                                                      const kernel::ExprPool& pool);
// (a, b) with P = a·x + b, a ≠ 0, as Integer nodes.
std::optional<std::pair<kernel::ExprId, kernel::ExprId>> linear_int_coeffs(kernel::ExprId p, kernel::ExprId x,
                                                                           const kernel::ExprPool& pool);
struct QuadCoeffs {
    kernel::ExprId a, b, c;
};
std::optional<QuadCoeffs> quadratic_int_coeffs(kernel::ExprId p, kernel::ExprId x, const kernel::ExprPool& pool);

// --- linear form over a square root --------------------------------------------------
// (A, B), both free of y, with e = A + B·y where y² = s.
std::optional<std::pair<kernel::ExprId, kernel::ExprId>> linear_form(kernel::ExprId e, kernel::ExprId y,
                                                                     kernel::ExprId s, const kernel::ExprPool& pool);

// --- simple-radical Risch stage -------------------------------------------------------
// None: not applicable. Until the stage exists nothing applies.
std::optional<risch::Integral> simple_radical_risch(kernel::ExprId expr, kernel::ExprId var,
                                                    const kernel::ExprPool& pool);

// --- numeric evaluation ------------------------------------------------------------------
// var bound to value; Integer, Rational, Add, Mul, Pow and the one-argument
// exp, log, sqrt and cbrt; none for any other node.
std::optional<double> eval_f64_at(kernel::ExprId expr, kernel::ExprId var, double value,
                                  const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic::pending
