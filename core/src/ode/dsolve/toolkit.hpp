#pragma once

// The small operations every scalar-ODE solver shares: differentiation and
// simplified arithmetic with the solver's error, zero tests, integration
// constants, exact numbers from doubles, and an antiderivative that falls
// back to exact undetermined coefficients.

#include <gmpxx.h>

#include "base/hash_map.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel/fold.hpp"
#include "kernel/pool.hpp"
#include "ode/dsolve.hpp"
#include "ode/errors.hpp"

namespace quenlith::ode {

// The most elements of a fitted basis (an antiderivative's or a particular
// solution's ansatz). The dense system holds the square of this many doubles
// and every element costs simplifications, so a larger degree or frequency
// set is refused before anything is built.
inline constexpr std::uint64_t kMaxFitBasis = 64;

using DExpr = std::expected<ExprId, DsolveError>;

// Thrown by ode_simplify and expr_simplified when the simplifier stops at
// one of its bounds (depth, rewrites): the unsimplified value would pass for
// a simplified one, and a test on it would misclassify the equation. dsolve
// turns it into DsolveError::TooLarge.
struct SimplifierGaveUp {
    std::string message;
};

DExpr ode_diff(ExprId e, ExprId v, const ExprPool& pool);
ExprId ode_simplify(ExprId e, const ExprPool& pool);
ExprId ode_div(ExprId a, ExprId b, const ExprPool& pool);
ExprId ode_sub(ExprId a, ExprId b, const ExprPool& pool);
ExprId ode_subs_one(ExprId e, ExprId from, ExprId to, const ExprPool& pool);
// Whether e is zero by the exact zero decision; Unknown is not zero.
bool ode_is_zero(ExprId e, const ExprPool& pool);

// Whether e depends on any of vs: Free when every v that occurs in e has a
// derivative decided to be zero (y/4 − y/4 is free of y), Depends when one
// is decided nonzero, Undecided otherwise.
enum class Dependence : std::uint8_t { Free, Depends, Undecided };
Dependence ode_dependence(ExprId e, const std::vector<ExprId>& vs, const ExprPool& pool);
// e, decided free of vs, with them replaced by 0 (or 1 where 0 divides by
// zero) and simplified, so that no occurrence of them is left standing.
ExprId ode_without(ExprId e, const std::vector<ExprId>& vs, const ExprPool& pool);
// The value of a numeric coefficient: an exact rational constant, or a
// constant holding a Float by its double value; none for anything else.
std::optional<double> ode_numeric_value(ExprId e, const ExprPool& pool);
ExprId fresh_constant(ConstantNamer& namer, const ExprPool& pool);

// Exact numbers from doubles (denominators up to 24, or 12 for the coarse
// form); an integral value past the 64-bit range is a 53-bit Float. NaN and
// the infinities have no exact form.
std::optional<ExprId> f64_to_expr(double v, const ExprPool& pool);
std::optional<ExprId> f64_to_expr_coarse(double v, const ExprPool& pool);
std::optional<ExprId> scale_f64_coarse(double c, ExprId e, const ExprPool& pool);
std::optional<ExprId> pow_f64(ExprId a, double r, const ExprPool& pool);
std::optional<ExprId> exp_scaled(double r, ExprId x, const ExprPool& pool);

// The constant c with e = c·x, decided (a number, or a constant expression
// such as √3/2), simplified; and its double value.
std::optional<ExprId> linear_coefficient(ExprId e, ExprId x, const ExprPool& pool);
std::optional<double> linear_coefficient_f64(ExprId e, ExprId x, const ExprPool& pool);
// Degree of e as a polynomial in x; none for any other form, or when the
// degree passes the signed 64-bit range.
std::optional<std::uint64_t> poly_degree_in(ExprId e, ExprId x, const ExprPool& pool);
// The degree read off the form, none past max: with powers of x alone as
// poly_degree_in, or with natural powers of any polynomial, whose degree is
// then a bound ((x + 1)² − x² has degree 1, read as 2).
enum class PowerBases : std::uint8_t { Variable, Polynomials };
std::optional<std::uint64_t> polynomial_degree(ExprId e, ExprId x, std::uint64_t max, PowerBases bases,
                                               const ExprPool& pool);
// Gauss–Jordan with partial pivoting; none when singular.
std::optional<std::vector<double>> solve_dense_f64(std::vector<std::vector<double>> rows, std::vector<double> rhs);
DExpr integrate_with_fallback(ExprId f, ExprId x, const ExprPool& pool);

void collect_equation_symbols(ExprId e, std::set<std::string>& out, const ExprPool& pool);
// a is b, or b occurs below a.
bool is_or_contains(ExprId a, ExprId b, const ExprPool& pool);
inline bool involves(ExprId e, ExprId s, const ExprPool& pool) { return is_or_contains(e, s, pool); }

// The factors of a Mul, or e alone; the terms of an Add, or e alone.
std::vector<ExprId> ode_factors(ExprId e, const ExprPool& pool);
std::vector<ExprId> ode_terms(ExprId e, const ExprPool& pool);
ExprId expr_simplified(ExprId e, const ExprPool& pool);  // simplify, not expanded
// The sum (product) of a list: 0 (1) when empty, the element itself when
// alone. The simplifier keeps a one-term Add or Mul as it is, and such a node
// does not combine with its own term.
ExprId sum_of_terms(std::vector<ExprId> terms, const ExprPool& pool);
ExprId product_of_factors(std::vector<ExprId> factors, const ExprPool& pool);
ExprId func1(kernel::Head head, ExprId arg, const ExprPool& pool);

bool is_number_node(ExprId e, const ExprPool& pool);  // Integer, Rational or Float
// Whether a Float stands anywhere in e.
bool involves_float(ExprId e, const ExprPool& pool);

// f read as P(x)·exp(rate·x)·(sine or cosine of freq·x) in doubles, P a
// polynomial of the given degree, for the fit of an equation that holds a
// Float: a later sine or cosine factor replaces the frequency, whose
// magnitude is kept.
struct ExpTrigPoly {
    double rate = 0.0;
    std::optional<double> freq;
    std::uint64_t degree = 0;
};
std::optional<ExpTrigPoly> read_exp_trig_poly(ExprId f, ExprId x, const ExprPool& pool);

using F64Bindings = SafeHashMap<ExprId, double>;
// Double value of e under the bindings (defined in dsolve/verify.cpp).
std::optional<double> eval_f64_with_bindings(ExprId e, const F64Bindings& bindings, const ExprPool& pool);

}  // namespace quenlith::ode
