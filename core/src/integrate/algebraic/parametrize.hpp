#pragma once

#include "integrate/risch/exp_case_sqrt.hpp"

// Genus-zero routes: the rational parametrisation of s^q = R(x) for a
// linear-fractional R, and Euler's substitutions for the square root of a
// quadratic. Both rewrite the integrand in a parameter, integrate the
// rational function they get, substitute back and keep the result only when
// its derivative agrees with the integrand at sample points. Neither reports
// an error: every failure is "not applicable" (none).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/integral.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;

// (index q ≥ 2, radicand) of a radical R^(1/q) whose radicand depends on x.
struct RadicalPair {
    std::int64_t index;
    kernel::ExprId radicand;
    bool operator==(const RadicalPair&) const = default;
};

// The radicals of e whose radicand depends on x, in walk order, each node
// looked at once.
void collect_radical_pairs(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool,
                           std::vector<RadicalPair>& pairs);
std::optional<RadicalPair> unique_radical(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// The radicals of e read as powers of one radical R^(1/q): q the least
// common multiple of their indices, R the first radicand; same_node when
// every radicand is that node (otherwise the caller compares them as
// rational functions). None without a radical or past 64-bit indices.
struct CommonRadical {
    std::int64_t index;
    kernel::ExprId radicand;
    bool same_node;
};
std::optional<CommonRadical> common_radical(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);
// e equals N/D as a rational function of x, and is not constant.
bool same_ratfn_as(kernel::ExprId e, const QPoly& n, const QPoly& d, kernel::ExprId x, const kernel::ExprPool& pool);
// F′ agrees with the integrand at two or more of the sample points where the
// radicand is positive.
bool check_antiderivative(kernel::ExprId big_f, kernel::ExprId integrand, kernel::ExprId radicand, kernel::ExprId x,
                          const kernel::ExprPool& pool);
kernel::ExprId affine_expr(const kernel::ExprPool& pool, kernel::ExprId t, const mpq_class& a, const mpq_class& b);

// s^q = R(x) with R = (a0 + a1·x)/(b0 + b1·x), q the common index of every
// radical of R in the integrand; none when it does not apply.
// The rational function in the parameter is integrated by `whole`.
std::optional<Integral> algebraic_genus0_parametrize(kernel::ExprId integrand, kernel::ExprId x,
                                                     const kernel::ExprPool& pool, Integrator whole);
// √(C·x² + B·x + A) by t − c·x (C = c²) or x·t + a (A = a²).
std::optional<Integral> algebraic_genus0_euler(kernel::ExprId integrand, kernel::ExprId x,
                                               const kernel::ExprPool& pool, Integrator whole);

// The rational square root of q, when there is one (0 for 0).
using risch::exact_rational_sqrt;

// Pull-back of the integrand: x ↦ x_sub, and every radical power of the one
// radicand N/D to a power of `radical_image`. none when a node other than the
// radical holds x under a function or a non-numeric power.
struct PullbackContext {
    QPoly n;
    QPoly d;
    kernel::ExprId x;
    // Exponent of radical_image for R^(p/den) is p·scale/den.
    std::int64_t scale;
    kernel::ExprId radical_image;
    kernel::ExprId x_sub;
    bool allow_cbrt;
};
std::optional<kernel::ExprId> pullback(kernel::ExprId e, const PullbackContext& ctx, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic
