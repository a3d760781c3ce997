#pragma once

// The logarithmic (primitive) case: an integrand as a polynomial in one
// generator θ = log(u) over the base field, integrated from the top
// coefficient down.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "integrate/errors.hpp"
#include "integrate/integral.hpp"
#include "integrate/risch/tower.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

#include <gmpxx.h>

namespace quenlith::integrate::risch {

// The polynomial part recurses once per degree of θ and builds a sum per
// level, so a polynomial in θ past this degree is refused with the
// decomposition text rather than worked through.
inline constexpr std::int64_t kMaxLogCaseDegree = 64;

using LogAnswer = std::expected<kernel::ExprId, IntegrationError>;

// Coefficients the base-field routes leave go to `whole`, the whole
// integrator, in every function below that takes it.
LogAnswer integrate_log_tower(kernel::ExprId integrand, const TowerGenerator& generator, kernel::ExprId var,
                              const kernel::ExprPool& pool, kernel::DerivationLog& log, Integrator whole);

LogAnswer risch_log_polynomial_part(std::span<const kernel::ExprId> coeffs, kernel::ExprId theta, kernel::ExprId u,
                                    kernel::ExprId var, const kernel::ExprPool& pool, kernel::DerivationLog& log,
                                    Integrator whole);

// With a guard θ, an antiderivative in which θ occurs is refused.
LogAnswer integrate_base(kernel::ExprId e, kernel::ExprId var, std::optional<kernel::ExprId> guard,
                         const kernel::ExprPool& pool, kernel::DerivationLog& log, Integrator whole);

// ∫ e = w0 + c·θ with w0 free of θ and c free of var (c = 0 when the
// antiderivative holds no θ); refused when θ occurs otherwise.
struct ThetaLinear {
    kernel::ExprId w0;
    kernel::ExprId c;
};
std::expected<ThetaLinear, IntegrationError> integrate_base_linear(kernel::ExprId e, kernel::ExprId var,
                                                                   kernel::ExprId theta, kernel::ExprId u,
                                                                   const kernel::ExprPool& pool,
                                                                   kernel::DerivationLog& log, Integrator whole);

// c with p_a = c·p_b for nonzero polynomials, else nothing.
std::optional<mpq_class> qpoly_constant_ratio(const poly::QPoly& a, const poly::QPoly& b);
// w/u when both are rational functions of var whose quotient is a nonzero
// rational constant.
std::optional<mpq_class> constant_ratio(kernel::ExprId w, kernel::ExprId u, kernel::ExprId var,
                                        const kernel::ExprPool& pool);
// e with every log(c·u), c > 0 rational, written θ + log(c) (exact on the
// principal branch): logs whose arguments differ by a positive constant
// factor are one generator.
kernel::ExprId merge_proportional_logs(kernel::ExprId e, kernel::ExprId theta, kernel::ExprId u, kernel::ExprId var,
                                       const kernel::ExprPool& pool);

// q free of var with a = q·u'/u.
std::optional<kernel::ExprId> log_derivative_multiple(kernel::ExprId a, kernel::ExprId u, kernel::ExprId var,
                                                      const kernel::ExprPool& pool);
// ∫ f as a rational function over the number field of f's constant radicals.
std::optional<kernel::ExprId> kratfn_rde_integral(kernel::ExprId f, kernel::ExprId var, const kernel::ExprPool& pool);
std::optional<kernel::ExprId> kratfn_log_integral(kernel::ExprId f, kernel::ExprId var, const kernel::ExprPool& pool);
LogAnswer diff_value(kernel::ExprId e, kernel::ExprId var, const kernel::ExprPool& pool);

std::size_t coeff_degree(std::span<const kernel::ExprId> coeffs, const kernel::ExprPool& pool);
bool is_integer_zero(kernel::ExprId e, const kernel::ExprPool& pool);
bool is_integer_one(kernel::ExprId e, const kernel::ExprPool& pool);
kernel::ExprId theta_power(kernel::ExprId theta, std::int64_t n, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
