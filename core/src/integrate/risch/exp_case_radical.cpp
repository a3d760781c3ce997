// The coefficient equation over radicals of polynomials: √P, P^(1/n) and
// √p with √q.

#include <fmt/format.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "field/alg_field_expr.hpp"
#include "integrate/risch/alg_rde.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/exp_case_coefficient.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/exp_case_sqrt.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/rule_table.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;
using namespace poly;

namespace {

// Holds when P and P' share no root, that is when their gcd is constant. For P = x²(x+1), P' = 3x²
// + 2x and the gcd is x, so the double root at 0 is caught.
bool square_free(const QPoly& P) { return qpoly_degree(qpoly_gcd(P, qpoly_derivative(P))) < 1; }

ExprId ratfn_expr(const RatfnPair& r, ExprId x, const ExprPool& pool) {
    return ratfn_to_expr(r.first, r.second, x, pool);
}

// A solver's answer: the solution, or the error to return at once.
std::expected<QFraction, IntegrationError> solved(RationalRdeResult r, const CoefficientAnswer& none) {
    // An error of the solver is passed on as it is, while an empty result means the search ended
    // without a solution. The latter becomes the caller's `none`, since only the caller knows
    // whether that proves anything.
    if (!r) return std::unexpected(r.error().to_integration_error());
    if (!*r) return std::unexpected(none.error());
    return std::move(**r);
}

}  // namespace

// Seeks v = A + B·s with s = √P. As s' = P'/(2P)·s, the equation splits into A' + f·A = a and B' +
// (f + P'/(2P))·B = b, two independent equations over Q(x) for the two parts of cc.r. An empty
// return means the coefficient does not have this shape and the next case may try it; a value or
// an error is final.
CoefficientCaseAnswer risch_exp_sqrt_poly(const CoefficientCase& cc) {
    const ExprPool& pool = cc.pool;
    std::vector<SqrtPolyNode> all, kept;
    collect_sqrt_poly_nodes(cc.r, cc.x, pool, all);
    // The same radicand can be met as √P and as P^(3/2), so entries are compared by polynomial and
    // not by node.
    for (auto& e : all)
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return qpoly_eq(k.radicand, e.radicand); }))
            kept.push_back(std::move(e));
    if (kept.size() != 1) return std::nullopt;
    const QPoly& P = kept[0].radicand;
    // The generator is the square root of the kept entry's radicand node, so
    // that a power B^(m/2) of it reads as t^m.
    ExprId s = kept[0].node;
    // If the kept node is a power such as P^(3/2), taking it as the generator would make t² equal
    // P³ instead of P.
    if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(s))) s = pool.func(kernel::Head::Sqrt, {pw->base});
    auto AB = expr_to_sqrt_ext(cc.r, s, P, cc.x, pool);
    if (!AB) return std::nullopt;

    // With P not square-free the radical's residues at a double root are
    // integers and the solution may have a pole there, which the rational
    // solver's bound does not cover.
    const CoefficientAnswer none =
        square_free(P) ? CoefficientAnswer(std::unexpected(IntegrationError::non_elementary(fmt::format(
                             "the Risch DE over ℚ(x)(√({})) for ∫ {} · exp(η)^{} dx has no rational solution",
                             fmt_plain(pool, qpoly_to_expr(P, cc.x, pool)), fmt_plain(pool, cc.a), cc.k))))
                       : cc.none_applies();
    const QPoly f = cc.f();
    auto vA = solved(solve_rational_rde_poly_coeff(f, AB->a.first, AB->a.second), none);
    if (!vA) return std::unexpected(vA.error());
    // N/D is f + P'/(2P) over one denominator. With P = x and f = 1 this is (2x + 1)/(2x).
    const QPoly N = qpoly_add(qpoly_scale(qpoly_mul(f, P), mpq_class(2)), qpoly_derivative(P));
    const QPoly D = qpoly_scale(P, mpq_class(2));
    RationalRdeResult rB = solve_rational_rde(N, D, AB->b.first, AB->b.second);
    if (rB && !*rB && !square_free(P)) {
        // A pole of v at a root of multiplicity m has order at most m − 1:
        // v = w/S with S = gcd(P, P') leaves w without it, and w solves
        // w' + (N/D − S'/S)·w = B·S.
        const QPoly S = qpoly_gcd(P, qpoly_derivative(P));
        // The new coefficient N/D − S'/S is written as (N·S − D·S')/(D·S). For P = x³, S = x² and
        // the residue at 0 drops from 3/2 to 3/2 − 2 = −1/2.
        auto w = solve_rational_rde(qpoly_sub(qpoly_mul(N, S), qpoly_mul(D, qpoly_derivative(S))), qpoly_mul(D, S),
                                    qpoly_mul(AB->b.first, S), AB->b.second);
        // Multiplying the denominator by S turns w back into v. If the second attempt fails or
        // finds nothing, rB stays empty and the answer is `none`, which for such a P claims
        // nothing about the integral.
        if (w && *w) rB = QFraction{(*w)->first, qpoly_mul((*w)->second, S)};
    }
    auto vB = solved(std::move(rB), none);
    if (!vB) return std::unexpected(vB.error());

    // A zero part is left out of V, so that the result holds no 0·s term.
    const bool a_zero = qpoly_trim(vA->first).empty(), b_zero = qpoly_trim(vB->first).empty();
    ExprId V;
    if (a_zero && b_zero) V = pool.integer(0);
    else if (a_zero) V = pool.mul({ratfn_expr(*vB, cc.x, pool), s});
    else if (b_zero) V = ratfn_expr(*vA, cc.x, pool);
    else V = pool.add({ratfn_expr(*vA, cc.x, pool), pool.mul({ratfn_expr(*vB, cc.x, pool), s})});
    return cc.answer(V, "risch_exp_sqrt_poly");
}

// Seeks v = Σ v_j·P^(j/n) for 0 ≤ j < n. The derivative of P^(j/n) is (j/n)(P'/P)·P^(j/n), so no
// power mixes with another and each v_j solves its own equation v_j' + (f + (j/n)P'/P)·v_j = e_j
// over Q(x).
CoefficientCaseAnswer risch_exp_radical_poly(const CoefficientCase& cc) {
    const ExprPool& pool = cc.pool;
    auto rad = collect_polynomial_radicals(cc.r, cc.x, pool);
    // Square roots are left to risch_exp_sqrt_poly, which runs earlier and also copes with
    // repeated roots.
    if (!rad || rad->n < 3) return std::nullopt;
    const std::int64_t n = rad->n;
    const QPoly P = qpoly_trim(rad->radicand);
    // At a simple root the residue of (j/n)P'/P is j/n, never an integer for 0 < j < n. A repeated
    // root breaks this: n = 4, P = x² and j = 2 give residue 1.
    if (qpoly_degree(P) < 1 || !square_free(P)) return std::nullopt;
    auto F = AlgField::radical(static_cast<std::uint64_t>(n), P);
    if (!F) return std::nullopt;
    auto e = AlgElem::from_expr(cc.r, n, P, *F, cc.x, pool);
    if (!e) return std::nullopt;

    const ExprId Pe = qpoly_to_expr(P, cc.x, pool);
    const CoefficientAnswer none = std::unexpected(IntegrationError::non_elementary(
        fmt::format("the Risch DE over ℚ(x)({}^(1/{})) for ∫ {} · exp(η)^{} dx has no rational solution",
                    fmt_plain(pool, Pe), static_cast<std::uint64_t>(n), fmt_plain(pool, cc.a), cc.k)));
    const QPoly f = cc.f();
    const QPoly dP = qpoly_derivative(P);
    std::vector<ExprId> terms;
    for (std::int64_t j = 0; j < n; ++j) {
        const std::size_t ju = static_cast<std::size_t>(j);
        // A zero right side is solved by v_j = 0, so the coordinate adds no term.
        if (ju >= e->coeffs.size() || e->coeffs[ju].num.empty()) continue;
        const RatFn& ej = e->coeffs[ju];
        // For j > 0 the coefficient is (n·f·P + j·P')/(n·P); with n = 3 and j = 2 that is (3fP +
        // 2P')/(3P). For j = 0 the P' term vanishes and the polynomial f is passed directly.
        RationalRdeResult r =
            j == 0 ? solve_rational_rde_poly_coeff(f, ej.num, ej.den)
                   : solve_rational_rde(qpoly_add(qpoly_scale(qpoly_mul(f, P), mpq_class(static_cast<long>(n))),
                                                  qpoly_scale(dP, mpq_class(static_cast<long>(j)))),
                                        qpoly_scale(P, mpq_class(static_cast<long>(n))), ej.num, ej.den);
        // One coordinate without a solution settles the whole equation, since the others cannot
        // make up for it.
        auto v = solved(std::move(r), none);
        if (!v) return std::unexpected(v.error());
        if (qpoly_trim(v->first).empty()) continue;
        const ExprId t = ratfn_expr(*v, cc.x, pool);
        terms.push_back(j == 0 ? t : pool.mul({t, pool.pow(Pe, pool.rational_i64(j, n))}));
    }
    const ExprId V = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    return cc.answer(V, "risch_exp_radical_poly");
}

// Works in Q(x)(y) with y = √p + √q, so that one generator carries both roots. √p and √q are
// written in powers of y, cc.r is converted with them, and the equation is solved for all four
// coordinates together, because differentiating a power of y mixes the powers.
CoefficientCaseAnswer risch_exp_compositum_poly(const CoefficientCase& cc) {
    const ExprPool& pool = cc.pool;
    std::vector<QPoly> all, kept;
    collect_sqrt_radicands(cc.r, cc.x, pool, all);
    for (auto& p : all)
        if (std::none_of(kept.begin(), kept.end(), [&](const QPoly& k) { return qpoly_eq(k, p); }))
            kept.push_back(std::move(p));
    if (kept.size() != 2) return std::nullopt;
    const QPoly &p = kept[0], &q = kept[1];
    // compositum_sqrt_coords divides by 2(q − p), so equal radicands must not get past this point.
    if (qpoly_trim(qpoly_sub(q, p)).empty()) return std::nullopt;
    const QPoly pmq = qpoly_sub(p, q);
    // These are the coefficients of y⁴ − 2(p+q)y² + (p−q)², constant term first. For p = x and q =
    // x + 1 they are 1, 0, −4x − 2, 0, 1.
    const std::vector<QPoly> coeffs{qpoly_mul(pmq, pmq), QPoly{}, qpoly_scale(qpoly_add(p, q), mpq_class(-2)),
                                    QPoly{}, qpoly_one()};
    auto F = AlgField::create(coeffs);
    if (!F) return std::nullopt;
    const auto cp = compositum_sqrt_coords(p, q), cq = compositum_sqrt_coords(q, p);
    const AlgElem Ep = F->add(AlgElem{}, AlgElem{{cp.begin(), cp.end()}});
    const AlgElem Eq = F->add(AlgElem{}, AlgElem{{cq.begin(), cq.end()}});
    auto e = AlgElem::from_expr_sqrt_pair(cc.r, p, q, Ep, Eq, *F, cc.x, pool);
    if (!e) return std::nullopt;

    const RatFn f = RatFn::from_poly(cc.f());
    auto v = solve_alg_rde_ratfn_coeff(*F, f, *e);
    if (!v) {
        // When √p, √q or √(p·q) lies in Q(x) the quartic factors and the
        // quotient is a ring; and the search stops at a degree.
        if (qpoly_is_square(p) || qpoly_is_square(q) || qpoly_is_square(qpoly_mul(p, q))) return cc.none_applies();
        // Has to come before the non-elementary verdict: when the degree bound lies above what the
        // search tries, finding nothing proves nothing.
        if (alg_rde_degree_bound(*F, AlgElem::from_ratfn(*F, f), *e) > kMaxAlgRdeXDegree)
            return std::unexpected(alg_rde_past_search_bound(pool, cc.a));
        return std::unexpected(IntegrationError::non_elementary(
            fmt::format("the coupled Risch DE over ℚ(x)(√p+√q) for ∫ {} · exp(η)^{} dx has no rational solution",
                        fmt_plain(pool, cc.a), cc.k)));
    }
    const ExprId Sp = pool.func(kernel::Head::Sqrt, {qpoly_to_expr(p, cc.x, pool)});
    const ExprId Sq = pool.func(kernel::Head::Sqrt, {qpoly_to_expr(q, cc.x, pool)});
    // The sum is interned as a ready node, so its two terms are put in id order here; the node is
    // then the same whichever radicand was met first.
    const ExprId Y = pool.intern(kernel::Add{{std::min(Sp, Sq), std::max(Sp, Sq)}});
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < v->coeffs.size(); ++j) {
        const RatFn& vj = v->coeffs[j];
        if (vj.num.empty()) continue;
        const ExprId t = ratfn_to_expr(vj.num, vj.den, cc.x, pool);
        terms.push_back(j == 0 ? t : pool.mul({t, pool.pow(Y, pool.integer_i64(static_cast<std::int64_t>(j)))}));
    }
    const ExprId V = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    return cc.answer(V, "risch_exp_compositum_poly");
}

}  // namespace quenlith::integrate::risch
