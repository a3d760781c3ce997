#pragma once

// ∫ f·exp(u) with u and f in one radical field Q(x)(y), y^n = P(x), as
// v·exp(u) with v' + u'·v = f in that field.

#include <expected>
#include <optional>
#include <vector>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// Empty: the stage does not apply.
std::optional<std::expected<kernel::DerivedResult, IntegrationError>> risch_exp_of_algebraic(
    kernel::ExprId integrand, kernel::ExprId var, const kernel::ExprPool& pool);

bool is_algebraic_exponent(kernel::ExprId u, kernel::ExprId var, const kernel::ExprPool& pool);
// Appends each exp(u) with an algebraic exponent u once.
void collect_algebraic_exps(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                            std::vector<kernel::ExprId>& out);
kernel::ExprId mul_and_simplify(kernel::ExprId a, kernel::ExprId b, const kernel::ExprPool& pool);

// The double value of e with var bound to t: numbers (rounded toward zero),
// sums, products, pow, and exp, log, sqrt, cbrt of one argument. None for any
// other node; values outside a function's domain come back as NaN or ±inf.
std::optional<double> eval_f64_at(kernel::ExprId e, kernel::ExprId var, double t, const kernel::ExprPool& pool);

// D(F) against g at four fixed points; points where either side is not a
// finite number are skipped, and two must be left.
bool verify_antiderivative_numerically(kernel::ExprId F, kernel::ExprId g, kernel::ExprId var,
                                       const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
