#pragma once

// The front-end operations the algebraic integrator calls, under the names
// its stages use: the shared expression tests, the simple-radical Risch stage
// and the double-precision evaluator come from the front end; the quadratic
// coefficient reader and the linear form over a square root keep the local
// contracts (a coefficient struct, an (A, B) pair) these stages were written
// against.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/expr_tests.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/integrate.hpp"
#include "integrate/risch/simple_radical.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::algebraic::pending {

// --- expression tests ---------------------------------------------------------------
using algebraic::free_of;
using algebraic::int_node_as_i64;
using algebraic::int_poly_coeffs;
using algebraic::is_numeric_zero;
using algebraic::linear_int_coeffs;
using algebraic::poly_degree_in;
struct QuadCoeffs {
    kernel::ExprId a, b, c;
};
std::optional<QuadCoeffs> quadratic_int_coeffs(kernel::ExprId p, kernel::ExprId x, const kernel::ExprPool& pool);

// --- linear form over a square root --------------------------------------------------
// (A, B), both free of y, with e = A + B·y where y² = s.
std::optional<std::pair<kernel::ExprId, kernel::ExprId>> linear_form(kernel::ExprId e, kernel::ExprId y,
                                                                     kernel::ExprId s, const kernel::ExprPool& pool);

// --- simple-radical Risch stage and numeric evaluation --------------------------------
using risch::eval_f64_at;
using risch::simple_radical_risch;

}  // namespace quenlith::integrate::algebraic::pending
