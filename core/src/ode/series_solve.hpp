/*
 * Declares a solver for second-order linear equations whose input and output are pool expressions
 * while the work between them runs on plain vectors of exact rationals. The coefficient
 * expressions become lists through series_coefficients, the recurrences extend those lists into
 * solution coefficients, and series_solve_to_expr turns a finished SeriesSolution back into an
 * expression. SeriesSolution is the common form: the two logarithmic recurrences return it, and
 * the residual check and the expression builder take it. Steps that can fail return std::expected
 * with a SeriesSolveError, while the ordinary and Frobenius recurrences return bare vectors.
 */
#pragma once

// Truncated power-series and Frobenius solutions of
// p(x)·y'' + q(x)·y' + r(x)·y = 0 about x0, in exact rational arithmetic;
// every candidate is substituted back as a lazy residual series.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "calculus/fps.hpp"
#include "calculus/fps_expr.hpp"
#include "kernel/pool.hpp"
#include "ode/errors.hpp"

namespace quenlith::ode {

using kernel::ExprId;
using kernel::ExprPool;
using Rational = mpq_class;

// The largest `order`. p, q and r are expanded to order + 8 coefficients
// through their expression-backed series, which stop at index
// kMaxFpsExprOrder; the recurrences cost a number of exact operations
// cubic in the order.
inline constexpr std::uint64_t kMaxSeriesSolveOrder = calculus::kMaxFpsExprOrder - 7;

// t^exponent·Σ coeffs[n]·t^n (+ log_coeff·ln t·t^log_base_exponent·Σ log_base_coeffs[n]·t^n).
struct SeriesSolution {
    // Entry n belongs to t^(exponent + n), so with exponent 1/2 the value in coeffs[2] multiplies
    // t^(5/2).
    std::vector<Rational> coeffs;
    Rational exponent;
    // Has meaning only together with log_base_coeffs; has_log() needs both to be set and tests
    // presence, so a stored zero still counts as a logarithm.
    std::optional<Rational> log_coeff;
    Rational log_base_exponent;
    std::optional<std::vector<Rational>> log_base_coeffs;
    bool has_log() const { return log_coeff.has_value() && log_base_coeffs.has_value(); }
};

struct SeriesSolveResult {
    std::vector<SeriesSolution> solutions;
    // A request for order 0 or 1 is recorded as 2, so this can differ from the argument.
    std::uint64_t order;  // max(order, 2)
    ExprId x0;
    bool regular_singular;
};

using SeriesList = std::expected<std::vector<Rational>, SeriesSolveError>;

// The expansions hold order + 8 coefficients, whose last index is order + 7; that is why the limit
// on order sits 7 below kMaxFpsExprOrder. The five expression arguments share one type, so swapped
// ids still compile.
std::expected<SeriesSolveResult, SeriesSolveError> series_solve(ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                                                std::uint64_t order, const ExprPool& pool);

SeriesSolveError not_analytic_error(const calculus::FpsError& e);
SeriesList series_coefficients(ExprId expr, ExprId t, std::uint64_t n, const ExprPool& pool);
SeriesList series_quotient(const std::vector<Rational>& num, const std::vector<Rational>& den, std::uint64_t n);

// Takes two coefficient lists, not three, and the two starting values from the caller: (1, 0) and
// (0, 1) give two independent solutions.
std::vector<Rational> ordinary_point_recurrence(const std::vector<Rational>& p, const std::vector<Rational>& q,
                                                const Rational& a0, const Rational& a1, std::size_t n);
std::vector<Rational> frobenius_recurrence(const std::vector<Rational>& p, const std::vector<Rational>& q,
                                           const Rational& sigma, std::size_t n);
Rational indicial_value(const Rational& sigma, std::size_t n, const Rational& p0, const Rational& q0);
std::expected<SeriesSolution, SeriesSolveError> equal_root_log_recurrence(const std::vector<Rational>& p,
                                                                          const std::vector<Rational>& q,
                                                                          const Rational& sigma,
                                                                          const std::vector<Rational>& base,
                                                                          std::size_t n);
std::expected<SeriesSolution, SeriesSolveError> frobenius_bracket_recurrence(
    const std::vector<Rational>& p, const std::vector<Rational>& q, const std::vector<Rational>& r,
    const Rational& r1, const Rational& r2, const std::vector<Rational>& base, std::size_t n);

struct LogTerm {
    Rational c;
    Rational rho;
    std::vector<Rational> a;
};
calculus::Fps series_residual(const calculus::Fps& p, const calculus::Fps& q, const calculus::Fps& r,
                              const Rational& sigma, const std::vector<Rational>& coeffs,
                              const std::optional<LogTerm>& log);
// Success carries no value, so the outcome lies entirely in whether the result holds an error.
std::expected<void, SeriesSolveError> check_series_residual(const std::vector<Rational>& p,
                                                            const std::vector<Rational>& q,
                                                            const std::vector<Rational>& r,
                                                            const SeriesSolution& solution, std::size_t n);

ExprId series_solve_to_expr(const SeriesSolution& solution, ExprId x, ExprId x0, std::uint64_t order,
                            const ExprPool& pool);
ExprId truncated_sum_expr(const std::vector<Rational>& coeffs, ExprId t, std::uint64_t order, bool landau,
                          const ExprPool& pool);
ExprId power_factor_expr(ExprId t, const Rational& sigma, const ExprPool& pool);

}  // namespace quenlith::ode
