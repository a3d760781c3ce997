/*
 * Solves v' + k·η'·v = c when c contains one nested radical t = √(P + √R), and returns h·v·θ^k as
 * the antiderivative. The radical is adjoined as the root y of a quartic over Q(x), c is rewritten
 * as an element of that field, the algebraic solver looks for v, and v is written back in powers
 * of t. A failed search counts as proof of non-elementarity only after the quartic has passed the
 * splitting test and the degree bound lies within the solver's range.
 */
#include "integrate/risch/exp_case_nested.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "field/alg_field_expr.hpp"
#include "integrate/risch/alg_rde.hpp"
#include "integrate/risch/exp_case_coefficient.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/exp_case_sqrt.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;
using namespace poly;

// Recognises just two radicands: P + √R, whose root is y, and R, whose root is s. Both sides are
// trimmed so that trailing zero coefficients do not spoil the comparison.
std::optional<AlgElem> nested_radical_sqrt(ExprId u, const NestedRadicalContext& ctx) {
    if (auto pr = split_sqrt_sum(u, ctx.x, ctx.pool))
        if (qpoly_eq(pr->first, qpoly_trim(ctx.P)) && qpoly_eq(pr->second, qpoly_trim(ctx.R))) return ctx.y;
    if (auto q = expr_to_qpoly(u, ctx.x, ctx.pool))
        if (qpoly_eq(qpoly_trim(*q), qpoly_trim(ctx.R))) return ctx.s;
    return std::nullopt;
}

std::optional<AlgElem> nested_radical_to_alg(ExprId e, const NestedRadicalContext& ctx) {
    const RadicalPower radical = [&](ExprId B, std::int64_t p, std::int64_t q) -> std::optional<AlgElem> {
        // Only half-integer powers B^(p/2) are mapped; they become the p-th power of the root,
        // with a cap on its size.
        if (q != 2) return std::nullopt;
        auto root = nested_radical_sqrt(B, ctx);
        if (!root) return std::nullopt;
        return alg_elem_pow_capped(ctx.field, *root, p);
    };
    return alg_elem_from_expr_with(e, ctx.field, ctx.x, ctx.pool, radical, false);
}

bool nested_quartic_splits(const QPoly& P, const QPoly& R) {
    // If S^2 = P^2 - R, the quartic equals (y^2 + S)^2 - (2P + 2S)·y^2, a difference of squares
    // once 2P + 2S is a square; the other sign of S gives 2P - 2S. For P = 3, R = 8, S = 1 and 2P
    // - 2S = 4, matching √(3 + √8) = 1 + √2.
    auto s = qpoly_sqrt(qpoly_sub(qpoly_mul(P, P), R));
    if (!s) return false;
    const QPoly two_p = qpoly_scale(P, mpq_class(2)), two_s = qpoly_scale(*s, mpq_class(2));
    return qpoly_is_square(qpoly_add(two_p, two_s)) || qpoly_is_square(qpoly_sub(two_p, two_s));
}

std::optional<std::expected<ExprId, IntegrationError>> risch_exp_nested_radical_poly(
    ExprId c, std::int64_t k, const QPoly& eta_prime, ExprId g, ExprId h, ExprId before, ExprId x,
    const ExprPool& pool, kernel::DerivationLog& log) {
    std::vector<std::pair<QPoly, QPoly>> all, distinct;
    collect_nested_sqrts(c, x, pool, all);
    for (auto& pr : all)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const auto& d) {
                return qpoly_eq(d.first, pr.first) && qpoly_eq(d.second, pr.second);
            }))
            distinct.push_back(std::move(pr));
    // The field has room for a single nested radical, so none or two different ones means not
    // applicable; repeats of the same P and R were merged above.
    if (distinct.size() != 1) return std::nullopt;
    const QPoly P = distinct[0].first, R = distinct[0].second;

    const std::vector<QPoly> q{qpoly_sub(qpoly_mul(P, P), R), QPoly{}, qpoly_scale(P, mpq_class(-2)), QPoly{},
                               qpoly_one()};
    auto field = AlgField::create(q);
    if (!field) return std::nullopt;
    const AlgElem y = AlgElem::y();
    // y^2 = P + √R, so √R needs no generator of its own.
    const AlgElem s = field->sub(field->mul(y, y), AlgElem::from_ratfn(*field, RatFn::from_poly(P)));
    const NestedRadicalContext ctx{x, pool, P, R, y, s, *field};
    auto ce = nested_radical_to_alg(c, ctx);
    if (!ce) return std::nullopt;

    const RatFn f = RatFn::from_poly(qpoly_scale(eta_prime, mpq_class(static_cast<long>(k))));
    auto v = solve_alg_rde_ratfn_coeff(*field, f, *ce);
    if (!v) {
        // A root that denests makes the quotient a ring, and the search is
        // bounded in degree: only a complete search over a field is a proof.
        if (nested_quartic_splits(P, R)) return std::unexpected(coefficient_not_supported(pool, before, k));
        if (alg_rde_degree_bound(*field, AlgElem::from_ratfn(*field, f), *ce) > kMaxAlgRdeXDegree)
            return std::unexpected(alg_rde_past_search_bound(pool, before));
        return std::unexpected(IntegrationError::non_elementary(
            fmt::format("the coupled Risch DE over ℚ(x)(√(a+√b)) for ∫ {} · exp(η)^{} dx has no rational solution",
                        fmt_plain(pool, before), k)));
    }

    const ExprId pe = qpoly_to_expr(P, x, pool), re = qpoly_to_expr(R, x, pool);
    const ExprId inner = pool.func(kernel::Head::Sqrt, {re});
    // The operands are put in id order by hand because the node is interned directly; the final
    // sum below is sorted for the same reason.
    const ExprId sum = pool.intern(kernel::Add{{std::min(pe, inner), std::max(pe, inner)}});
    const ExprId t = pool.func(kernel::Head::Sqrt, {sum});
    std::vector<ExprId> terms;
    // v is a0 + a1·t + a2·t^2 + a3·t^3 with rational functions as coefficients; zero ones are left
    // out.
    for (std::size_t i = 0; i < v->coeffs.size(); ++i) {
        const RatFn& vi = v->coeffs[i];
        if (vi.num.empty()) continue;
        const ExprId ve = ratfn_to_expr(vi.num, vi.den, x, pool);
        if (i == 0) terms.push_back(ve);
        else
            terms.push_back(pool.mul(
                {ve, pool.intern(kernel::Pow{t, pool.integer_i64(static_cast<std::int64_t>(i))})}));
    }
    ExprId w;
    if (terms.empty()) w = pool.integer(0);
    else if (terms.size() == 1) w = terms[0];
    else {
        std::sort(terms.begin(), terms.end());
        w = pool.intern(kernel::Add{std::move(terms)});
    }
    const ExprId wg = kernel::is_integer_one(pool, w) ? g : pool.mul({w, g});
    const ExprId T = mul_by_coeff(h, wg, pool);
    // Logged only once a result exists, so the refusals above leave no step behind.
    kernel::push_step(log, {"risch_exp_nested_radical_poly", before, T, {}});
    return T;
}

}  // namespace quenlith::integrate::risch
