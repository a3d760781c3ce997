#pragma once

// Radicals over one transcendental tower level Q(x)(θ), θ = exp(η) or
// log(u): the radical collectors, the conversions between expressions and
// level or radical elements, the two stages that integrate such radicals,
// and the residue criterion that proves one non-elementary.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "field/alg_field.hpp"
#include "field/number_field.hpp"
#include "integrate/errors.hpp"
#include "integrate/integral.hpp"
#include "integrate/risch/tower_field.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

using field::AlgExt;
using field::RatFn;

// radicand^(1/n) for a radicand that depends on var and holds a tower generator.
struct TowerRadical {
    std::int64_t n;
    kernel::ExprId radicand;
    bool operator==(const TowerRadical&) const = default;
};

bool radicand_has_generators(kernel::ExprId var, kernel::ExprId expr, const kernel::ExprPool& pool);
// Appends the radicals over the tower (each distinct node once).
void collect_radicals_over_tower_rec(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                                     std::vector<TowerRadical>& out);
std::optional<TowerRadical> collect_radicals_over_tower(kernel::ExprId expr, kernel::ExprId var,
                                                        const kernel::ExprPool& pool);

// --- Expressions and level elements ------------------------------------------

// The converters read each node once on an explicit stack; a power, sum or
// product whose θ-degree or x-degree would pass kMaxTowerElementDegree, or
// whose bits would pass poly::kMaxRatfnConstantBits, answers none. Products
// over the level cancel a gcd in Q(x)[θ] each time, which at θ-degree 128
// already takes a fifth of a second; the solvers over a level look no
// further than θ-degree kTowerThetaDegree and x-degree kMaxTowerXDegree.
// The radical index is bounded by kMaxAlgRadicalIndex.
inline constexpr std::int64_t kMaxTowerElementDegree = 128;

// e in Q(x)(θ): x, θ, numbers, sums, products and Integer powers.
std::optional<TExpr> expr_to_texpr(kernel::ExprId e, kernel::ExprId x, kernel::ExprId theta,
                                   const kernel::ExprPool& pool);
// t^k; none for a negative power of zero and past the size bounds.
std::optional<TExpr> texpr_pow(const TExpr& t, std::int64_t k);
RatFn ratfn_from_rational(const mpq_class& c);
kernel::ExprId theta_poly_to_expr(std::span<const RatFn> coeffs, kernel::ExprId x, kernel::ExprId theta,
                                  const kernel::ExprPool& pool);
kernel::ExprId texpr_to_expr(const TExpr& t, kernel::ExprId x, kernel::ExprId theta, const kernel::ExprPool& pool);

template <LevelKind K>
using RadicalContext = AlgExt<TowerField<K>>;
using RadicalElem = std::vector<TExpr>;

// [−R, 0, …, 0, 1] over the level.
template <LevelKind K>
RadicalContext<K> radical_context(const TowerField<K>& level, const TExpr& R, std::int64_t n);
RadicalElem radical_generator_y();
template <LevelKind K>
std::optional<RadicalElem> radical_elem_pow(const RadicalContext<K>& ctx, const RadicalElem& a, std::int64_t k);
// e in the level's extension by y = radicand^(1/n); radicand powers are
// recognised by the radicand's node id.
template <LevelKind K>
std::optional<RadicalElem> expr_to_radical_elem(kernel::ExprId e, std::int64_t n, kernel::ExprId radicand,
                                                const RadicalContext<K>& ctx, kernel::ExprId x, kernel::ExprId theta,
                                                const kernel::ExprPool& pool);

// dF/dx against f at 0.55, 1.3 and 2.1; a point where either side is not a
// finite number is skipped, and two points must be left.
bool antiderivative_matches_at_samples(kernel::ExprId F, kernel::ExprId f, kernel::ExprId x,
                                       const kernel::ExprPool& pool);

// --- Stages -----------------------------------------------------------------

using StageAnswer = std::optional<std::expected<kernel::DerivedResult, IntegrationError>>;

// f = Σ a_j(θ)·y^j: NonElementary when the residue criterion fails, else
// a₀ by `whole` and each a_j·y^j by an equation over the level.
StageAnswer risch_radical_over_transcendental(kernel::ExprId f, kernel::ExprId x, const kernel::ExprPool& pool,
                                              Integrator whole);
// exp(I(x))·g with g in the extension: exp(I)·Y with D(Y) + I'·Y = g.
StageAnswer try_exp_times_radical(kernel::ExprId f, kernel::ExprId x, const kernel::ExprPool& pool);
template <LevelKind K>
StageAnswer risch_exp_times_radical_over_tower(const RatFn& datum, kernel::ExprId theta, kernel::ExprId E,
                                               const RatFn& I_prime, kernel::ExprId f, std::int64_t n,
                                               kernel::ExprId radicand, kernel::ExprId x,
                                               const kernel::ExprPool& pool);

// --- Residue criterion ---------------------------------------------------------

// True only when R ∤ κ(R) is shown exactly: a cross product κ(c_i)·c_l −
// c_i·κ(c_l) of two Taylor coefficients of the resultant that reads as a
// rational function of x with a nonzero numerator. False means no
// conclusion.
bool residue_criterion_fails(std::span<const TExpr> coefficients, const TExpr& radicand, kernel::ExprId theta,
                             std::int64_t n, kernel::ExprId x, const kernel::ExprPool& pool);
// Past this many factors over all the products a sum's numerator is built
// from (Σ r² for sums of r terms), numer_denom answers none.
inline constexpr std::uint64_t kMaxNumerDenomFactors = std::uint64_t{1} << 16;
std::optional<std::pair<kernel::ExprId, kernel::ExprId>> numer_denom(kernel::ExprId e, const kernel::ExprPool& pool);
std::vector<kernel::ExprId> maclaurin_coefficients(kernel::ExprId e, kernel::ExprId z, std::int64_t d,
                                                   const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
