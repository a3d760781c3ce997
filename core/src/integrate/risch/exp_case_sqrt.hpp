#pragma once

// Square roots of polynomials inside coefficients: exact rational roots,
// the square-root radicals of a coefficient, nested roots √(P + √R), and
// elements a + b·√W over Q(x).

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "field/alg_field.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using field::RatFn;

// √q when it is rational (q ≥ 0 with square numerator and denominator).
std::optional<mpq_class> exact_rational_sqrt(const mpq_class& q);

// --- Square roots of polynomials -------------------------------------------

struct SqrtPolyNode {
    poly::QPoly radicand;  // degree ≥ 1, trimmed
    kernel::ExprId node;   // the sqrt or power node itself
};

// The walkers look at each node once (a repeat adds nothing) and do not
// enter arguments of functions other than sqrt.
void collect_sqrt_poly_nodes(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                             std::vector<SqrtPolyNode>& out);
void collect_sqrt_radicands(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                            std::vector<poly::QPoly>& out);
void push_sqrt_radicand(kernel::ExprId var, const kernel::ExprPool& pool, kernel::ExprId expr,
                        std::vector<poly::QPoly>& out);
// √a in the basis 1, α, α², α³ of Q(x)(α), α = √a + √b; a ≠ b.
std::array<RatFn, 4> compositum_sqrt_coords(const poly::QPoly& a, const poly::QPoly& b);

// --- Nested square roots ----------------------------------------------------

// S with S² = R over Q (leading coefficient positive), when there is one.
std::optional<poly::QPoly> qpoly_sqrt(const poly::QPoly& R);
bool qpoly_is_square(const poly::QPoly& R);
// c = P + √R with P, R polynomials in x, R neither zero nor a square.
std::optional<std::pair<poly::QPoly, poly::QPoly>> split_sqrt_sum(kernel::ExprId c, kernel::ExprId x,
                                                                  const kernel::ExprPool& pool);
// Appends the (P, R) of every nested square root met, each node once.
void collect_nested_sqrts(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool,
                          std::vector<std::pair<poly::QPoly, poly::QPoly>>& out);

// --- a + b·t with t² = W ----------------------------------------------------

// Fractions here are not reduced; their degrees are checked against
// poly::kMaxRatfnDegree before every product, and a conversion that would
// pass it answers none.
struct SqrtExtElem {
    poly::RatfnPair a;
    poly::RatfnPair b;
};

poly::RatfnPair ratfn_add_unreduced(const poly::RatfnPair& p, const poly::RatfnPair& q);
SqrtExtElem sqrt_ext_mul(const SqrtExtElem& p, const SqrtExtElem& q, const poly::QPoly& W);
// None for a zero norm under a negative n, for n = INT64_MIN and for a power
// whose degree would pass poly::kMaxRatfnDegree.
std::optional<SqrtExtElem> sqrt_ext_pow(const SqrtExtElem& p, std::int64_t n, const poly::QPoly& W);
SqrtExtElem sqrt_ext_one();
SqrtExtElem sqrt_ext_gen();
// c = a + b·t, t the node sqrt(W) or W^(1/2).
std::optional<SqrtExtElem> expr_to_sqrt_ext(kernel::ExprId c, kernel::ExprId t, const poly::QPoly& W,
                                            kernel::ExprId x, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
