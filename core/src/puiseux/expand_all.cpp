/*
 * Lists the branches of a curve at x = 0 including those with irrational coefficients, the
 * rational ones first. puiseux_expand_all_below retraces the rational recursion, carrying the
 * rational terms found so far as a prefix, and leaves it where an edge polynomial has an
 * irreducible factor of degree above 1. From there the expansion continues over the field of that
 * factor, and assemble joins prefix, first irrational term and the rest into one branch. One
 * branch stands for a whole set of conjugates, so y^2 - 2x^2 gives a single branch over the field
 * of y^2 - 2.
 */
#include "puiseux/expand_all.hpp"

#include <algorithm>
#include <limits>

#include "puiseux/branch_terms.hpp"
#include "puiseux/curve.hpp"
#include "puiseux/expand.hpp"
#include "puiseux/newton.hpp"
#include "puiseux/place.hpp"

namespace quenlith::puiseux {

using poly::qpoly_trim;

namespace {

KCurve to_k(const NumberField& k, const QCurve& f) {
    KCurve out;
    for (const auto& [key, c] : f) {
        NfElem v = nf_const(k, c);
        if (!field::nf_is_zero(v)) out.emplace(key, std::move(v));
    }
    return out;
}

// A branch from the extending recursion with the rational prefix moved into
// its field; `head` is the first irrational term, in K.
ExpansionBranch assemble(std::span<const QSeriesTerm> prefix, const mpq_class& at, const NfElem& head,
                         ExtPartialBranch r, const mpq_class& n) {
    // The recursion may have enlarged the field, so the terms must all be expressed in the final
    // one. Rational coefficients become constants, and `head`, a polynomial in the generator of K,
    // is evaluated at that generator's image.
    NumberField l(field::Rational{}, qpoly_trim(r.modulus));
    std::vector<KSeriesTerm> terms;
    for (const auto& t : prefix) terms.push_back({t.exponent, nf_const(l, t.coefficient)});
    terms.push_back({at, qpoly_eval_in_nf(l, head, r.generator_image)});
    // These exponents are relative to the first irrational term: with `at` = 3/2, a term at 1/2
    // ends up at 2.
    for (auto& t : r.terms) terms.push_back({at + t.exponent, std::move(t.coefficient)});
    std::optional<mpq_class> prec;
    // The precision is derived before terms are erased, because a stopped branch takes it from its
    // last exponent. An exact branch keeps none, and then only zero coefficients are removed.
    if (!r.exact) prec = claimed_precision(terms, r.stopped, n);
    std::erase_if(terms, [&](const KSeriesTerm& t) { return field::nf_is_zero(t.coefficient) || (prec && t.exponent >= *prec); });
    ExpansionBranch b;
    b.ramification = sort_and_cut_branch(terms, prec);
    b.terms = std::move(terms);
    b.coefficient_field = std::move(r.modulus);
    b.field_degree = r.field_degree;
    b.precision = std::move(prec);
    return b;
}

}  // namespace

// Reports only branches whose first irrational coefficient appears at this level or deeper; purely
// rational ones come from rational_branches_at_origin. `remaining` counts from the last exponent
// of the prefix.
std::vector<ExpansionBranch> puiseux_expand_all_below(const QCurve& f0, const mpq_class& remaining,
                                                      std::span<const QSeriesTerm> prefix, std::uint32_t depth) {
    // Deeper than the rational expansion goes, the rational branch is already
    // reported truncated; nothing below it is looked for.
    if (depth > kMaxPuiseuxDepth) return {};
    QCurve f;
    for (const auto& [k, v] : f0)
        if (v != 0) f.emplace(k, v);
    const mpq_class o = prefix.empty() ? mpq_class(0) : prefix.back().exponent;
    // The absolute precision stays the same down the recursion: with n = 5, an edge of exponent 2
    // passes on offset 2 and remaining 3.
    const mpq_class n = o + remaining;
    if (!f.empty()) {
        std::uint32_t j0 = std::numeric_limits<std::uint32_t>::max();
        for (const auto& [k, v] : f) j0 = std::min(j0, k.y_degree);
        // The solution y = 0 is rational and already reported, so the power of y is divided out
        // without adding a branch.
        if (j0 > 0) {
            QCurve g;
            for (auto& [k, v] : f) g.emplace(CurveExponent{k.x_exponent, k.y_degree - j0}, std::move(v));
            f = std::move(g);
        }
    }
    std::vector<CurveExponent> keys;
    for (const auto& [k, v] : f) keys.push_back(k);
    std::vector<ExpansionBranch> out;
    for (auto& edge : newton_polygon(keys)) {
        QDegreeMap h;
        for (auto& [k, v] : collect_edge_terms(std::move(edge.points), f)) h[k.y_degree] += v;
        auto factors = qpoly_factor(qdegree_map_to_qpoly(h));
        // The rational expansion already reports a branch given up early at such an edge.
        if (!factors) continue;
        const mpq_class rest = remaining - edge.gamma;
        for (const auto& fac : *factors) {
            if (fac.degree == 1) {
                // No irrational term can appear below the precision any more, so this path adds
                // nothing to the rational result.
                if (rest <= 0) continue;
                std::vector<QSeriesTerm> longer(prefix.begin(), prefix.end());
                // The factor is monic, so its root is minus the constant term.
                const mpq_class c = -fac.factor[0];
                longer.push_back({o + edge.gamma, c});
                for (auto& b : puiseux_expand_all_below(qcurve_substitute_branch(f, edge.gamma, c), rest, longer,
                                                        depth + 1))
                    out.push_back(std::move(b));
                continue;
            }
            NumberField k(field::Rational{}, fac.factor);
            const NfElem beta = nf_generator(k);
            if (rest > 0) {
                KCurve g = kcurve_substitute_branch(k, to_k(k, f), edge.gamma, beta);
                auto [partial, lost] = k_newton_branches_ext(k, g, rest, 0, fac.degree);
                for (auto& r : partial) out.push_back(assemble(prefix, o + edge.gamma, beta, std::move(r), n));
            } else {
                // The irrational term lies at or past the precision, so assemble erases it and
                // keeps the prefix with precision n. The field of the factor is still recorded,
                // and beta as its own image leaves the generator unchanged.
                ExtPartialBranch r{fac.factor, beta, {}, fac.degree, false, false};
                out.push_back(assemble(prefix, o + edge.gamma, beta, std::move(r), n));
            }
        }
    }
    return out;
}

std::vector<ExpansionBranch> puiseux_expand_all(std::span<const CurveTerm> curve, std::uint32_t precision) {
    const mpq_class n(mpz_class(static_cast<unsigned long>(precision)));
    std::vector<ExpansionBranch> out;
    // Rational coefficients are stored as constant field elements, with the coefficient field and
    // its degree left at their defaults.
    for (auto& rb : rational_branches_at_origin(curve, precision)) {
        ExpansionBranch b;
        for (auto& t : rb.terms) b.terms.push_back({t.exponent, NfElem{t.coefficient}});
        b.ramification = rb.ramification;
        b.precision = rb.precision;
        out.push_back(std::move(b));
    }
    for (const auto& t : curve)
        if (t.coefficient != 0 && (t.x_degree > kMaxCurveDegree || t.y_degree > kMaxCurveDegree)) return out;
    QCurve f = qcurve_from_terms(curve);
    if (f.empty()) return out;
    qcurve_drop_x_power(f);
    QDegreeMap at0;
    for (const auto& [k, v] : f)
        if (k.x_exponent == 0) at0[k.y_degree] += v;
    const QPoly p = qdegree_map_to_qpoly(at0);
    // qpoly_factor leaves out powers of y, so branches with y(0) = 0 need their own start, with an
    // empty prefix.
    if (p.empty() || p[0] == 0)
        for (auto& b : puiseux_expand_all_below(f, n, {})) out.push_back(std::move(b));
    auto factors = qpoly_factor(p);
    if (!factors) return out;
    for (const auto& fac : *factors) {
        if (fac.degree == 1) {
            const mpq_class r = -fac.factor[0];
            // The constant term enters the prefix at exponent 0, which leaves the precision offset
            // at 0.
            const std::vector<QSeriesTerm> prefix{{mpq_class(0), r}};
            for (auto& b : puiseux_expand_all_below(qcurve_shift_y(f, r), n, prefix)) out.push_back(std::move(b));
            continue;
        }
        NumberField k(field::Rational{}, fac.factor);
        const NfElem alpha = nf_generator(k);
        // With exponent 0 the substitution is the plain shift of y by alpha, so the constant term
        // is itself the first irrational one and the prefix is empty.
        KCurve g = kcurve_substitute_branch(k, to_k(k, f), 0, alpha);
        auto [partial, lost] = k_newton_branches_ext(k, g, n, 0, fac.degree);
        for (auto& r : partial) out.push_back(assemble({}, 0, alpha, std::move(r), n));
    }
    return out;
}

}  // namespace quenlith::puiseux
