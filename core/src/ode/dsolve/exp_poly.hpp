#pragma once

// Undetermined coefficients over the constants of an equation, in exact
// arithmetic. A linear operator with constant coefficients and
// characteristic polynomial p maps E·e^(iw)·Q(t), where E' = a·E and
// w' = b in the scale variable t, to E·e^(iw)·Σ_j p^(j)(λ)/j!·Q^(j) with
// λ = a + i·b; so a term c·P(t)·E·cos(w) or c·P(t)·E·sin(w) has the
// particular solution Re or Im of c·E·e^(iw)·Q for the polynomial Q of
// Σ_j p^(j)(λ)/j!·Q^(j) = P, found by a triangular solve over the field the
// constants span. The antiderivative is the case p(z) = z, the
// constant-coefficient equation the case t = x, and the Euler–Cauchy
// equation the case t = log x, E = x^a.

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::ode {

using kernel::ExprId;
using kernel::ExprPool;

// The highest degree of the polynomial part and of the characteristic
// polynomial the solve takes: it costs the product of the two in
// simplifications of constants, and both come from the input.
inline constexpr std::uint64_t kMaxAnsatzDegree = 63;
// The most terms a right-hand side or integrand is spread into: each is
// solved on its own.
inline constexpr std::size_t kMaxExpTrigTerms = 256;

// How a term is read: in x itself, or in t = log x for an Euler–Cauchy
// equation (x^a is then the exponential factor and log x the polynomial
// variable).
enum class TermScale : std::uint8_t { Linear, Logarithmic };

// One term c·P(t)·E·T read exactly.
struct ExpTrigTerm {
    ExprId constant = 0;             // the factors free of x
    std::vector<ExprId> poly;        // P's coefficients in t, lowest first
    std::optional<ExprId> exp_part;  // E as it stands; none: E = 1
    ExprId rate = 0;                 // a
    std::optional<ExprId> angle;     // w of T = cos(w) or sin(w); none: T = 1
    ExprId freq = 0;                 // b
    bool sine = false;
};

// The terms of f with the sums among its factors that are no polynomials in
// x distributed; none past kMaxExpTrigTerms.
std::optional<std::vector<ExprId>> spread_terms(ExprId f, ExprId x, const ExprPool& pool);
// The term with its products and powers of sines and cosines made sums of
// single ones (sin(x)·cos(x) as sin(2x)/2), so that each term has at most
// one.
std::vector<ExprId> single_trig_terms(ExprId term, ExprId x, const ExprPool& pool);
// Both: the terms undetermined coefficients read one by one.
std::optional<std::vector<ExprId>> exp_trig_terms(ExprId f, ExprId x, const ExprPool& pool);
std::optional<ExpTrigTerm> read_exp_trig_term(ExprId term, ExprId x, TermScale scale, const ExprPool& pool);
// The particular solution of the term for the characteristic polynomial
// with the given coefficients (constants, lowest first); none where the
// zero decision leaves λ's multiplicity as a root open or a bound is passed.
std::optional<ExprId> exp_trig_particular(const std::vector<ExprId>& charpoly, const ExpTrigTerm& term, ExprId x,
                                          TermScale scale, const ExprPool& pool);
// The same for a sum: every term read and solved, or none.
std::optional<ExprId> exp_trig_particular_sum(const std::vector<ExprId>& charpoly, ExprId f, ExprId x, TermScale scale,
                                              const ExprPool& pool);

// The coefficients c_0 … c_d of e as a polynomial in v with coefficients
// free of v, d at most max_degree (an upper bound read off the form, the
// top ones may be 0); none for another form.
std::optional<std::vector<ExprId>> polynomial_coefficients(ExprId e, ExprId v, std::uint64_t max_degree,
                                                           const ExprPool& pool);

// e with tan(u) written sin(u)/cos(u) where u holds x, simplified; e itself
// where it holds no such tan.
ExprId without_tan(ExprId e, ExprId x, const ExprPool& pool);
// sin(k·u) and cos(k·u) written through sin(u) and cos(u) where u stands in
// e too (k an integer from 2 to 8), tan(u) as sin(u)/cos(u), and simplified:
// sin(2x)/cos(x) becomes 2·sin(x). e itself where nothing is rewritten.
ExprId same_angle_form(ExprId e, ExprId x, const ExprPool& pool);

}  // namespace quenlith::ode
