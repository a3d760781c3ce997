/*
 * Expands the branches of a plane curve as series in fractional powers of x at the place given by
 * the polynomial p. A place of degree at most one goes to curve_translate with a rational point; a
 * higher one is moved to the generator alpha of the number field of p, where each root beta at x =
 * 0 starts a recursive Newton polygon walk. Each recursion level returns tails with exponents
 * relative to its own start, and its caller shifts them and puts its leading term in front. The
 * counts reported by kpoly_roots_in_k are summed alongside the branches.
 */
#include "poly/puiseux/expand.hpp"

#include <algorithm>
#include <limits>

#include "poly/puiseux/curve.hpp"
#include "poly/puiseux/kroots.hpp"
#include "poly/puiseux/newton.hpp"

namespace quenlith::poly::puiseux {

namespace risch = integrate::risch;

mpq_class rational_zero() { return mpq_class(0); }

// A stopped branch claims no more than its largest exponent: terms up to 5/2 with n = 4 give 5/2,
// and no terms give 0. Other branches claim the full n.
mpq_class claimed_precision(const std::vector<KSeriesTerm>& terms, bool stopped, const mpq_class& n) {
    if (!stopped) return n;
    mpq_class last = 0;
    for (const auto& t : terms) last = std::max(last, t.exponent);
    return std::min(last, n);
}

namespace {

// Zero leading coefficients are skipped; an empty or zero p counts as degree 0.
std::int64_t place_degree(std::span<const mpq_class> p) {
    for (std::size_t i = p.size(); i > 0; --i)
        if (p[i - 1] != 0) return static_cast<std::int64_t>(i - 1);
    return 0;
}

}  // namespace

std::pair<std::vector<KPartialBranch>, std::uint64_t> k_newton_branches(const NumberField& k, const KCurve& curve,
                                                                        const mpq_class& remaining,
                                                                        std::uint32_t depth) {
    KCurve c;
    // Zero coefficients must go first, since the smallest y-degree and the polygon are read from
    // the keys alone.
    for (const auto& [key, v] : curve)
        if (!risch::nf_is_zero(v)) c.emplace(key, v);
    if (c.empty()) return {{KPartialBranch{{}, true}}, 0};
    if (depth > kMaxKPuiseuxDepth) return {{KPartialBranch{{}, false, true}}, 0};
    std::vector<KPartialBranch> out;
    std::uint64_t lost = 0;
    std::uint32_t s = std::numeric_limits<std::uint32_t>::max();
    for (const auto& [key, v] : c) s = std::min(s, key.y_degree);
    // y^s divides the curve, so y = 0 solves it exactly. It is recorded once whatever s is, and
    // the division leaves a term free of y.
    if (s > 0) {
        out.push_back(KPartialBranch{{}, true});
        KCurve g;
        for (auto& [key, v] : c) g.emplace(CurveExponent{key.x_exponent, key.y_degree - s}, std::move(v));
        c = std::move(g);
    }
    std::vector<CurveExponent> keys;
    for (const auto& [key, v] : c) keys.push_back(key);
    for (const auto& edge : newton_polygon(keys)) {
        KDegreeMap h;
        for (const auto& pt : edge.points) {
            auto it = c.find(pt);
            auto [slot, fresh] = h.try_emplace(pt.y_degree, it->second);
            if (!fresh) slot->second = risch::nf_add(k, slot->second, it->second);
        }
        auto [roots, l] = kpoly_roots_in_k(k, kdegree_map_to_kpoly(k, h));
        lost += l;
        for (const auto& root : roots) {
            // A zero root would give no leading term at x^gamma.
            if (risch::nf_is_zero(root)) continue;
            const mpq_class rest = remaining - edge.gamma;
            if (rest <= 0) {
                out.push_back(KPartialBranch{{KSeriesTerm{edge.gamma, root}}, false});
                continue;
            }
            auto [sub, sl] = k_newton_branches(k, kcurve_substitute_branch(k, c, edge.gamma, root), rest, depth + 1);
            lost += sl;
            for (auto& r : sub) {
                KPartialBranch b{{KSeriesTerm{edge.gamma, root}}, r.exact, r.stopped};
                // With remaining = 2 and gamma = 3/2, the recursion gets 1/2, and its term at 1/4
                // becomes one at 7/4 here.
                for (auto& t : r.terms) b.terms.push_back({edge.gamma + t.exponent, std::move(t.coefficient)});
                out.push_back(std::move(b));
            }
        }
    }
    return {std::move(out), lost};
}

std::pair<std::vector<PuiseuxBranch>, std::uint64_t> puiseux_expand(std::span<const CurveTerm> curve,
                                                                    std::span<const mpq_class> p,
                                                                    std::uint32_t order) {
    const std::int64_t d = place_degree(p);
    std::vector<PuiseuxBranch> out;
    if (d <= 1) {
        // p = 3 + 2x gives a = -3/2; a constant p falls back to 0.
        const mpq_class a = d == 1 ? mpq_class(-p[0] / p[1]) : mpq_class(0);
        for (auto& rb : curve_translate(curve, a, order)) {
            PuiseuxBranch b;
            b.place = {mpq_class(1)};
            for (auto& t : rb.terms) b.terms.push_back({t.exponent, NfElem{t.coefficient}});
            b.ramification = rb.ramification;
            b.precision = rb.precision;
            out.push_back(std::move(b));
        }
        return {std::move(out), 0};
    }
    for (const auto& t : curve)
        if (t.coefficient != 0 && (t.x_degree > kMaxCurveDegree || t.y_degree > kMaxCurveDegree)) return {{}, 0};
    NumberField k(risch::Rational{}, QPoly(p.begin(), p.begin() + d + 1));
    const NfElem alpha = nf_generator(k);
    const mpq_class n(mpz_class(static_cast<unsigned long>(order)));
    KCurve c = kcurve_translate_x(k, curve, alpha);
    // A power of x common to all terms would leave no key with x_exponent 0, and so no polynomial
    // for the starting values.
    kcurve_drop_x_power(c);
    if (c.empty()) return {{}, 0};
    KDegreeMap g;
    for (const auto& [key, v] : c)
        if (key.x_exponent == 0) g[key.y_degree] = v;
    auto [roots, lost] = kpoly_roots_in_k(k, kdegree_map_to_kpoly(k, g));
    for (const auto& beta : roots) {
        KCurve start = risch::nf_is_zero(beta) ? c : kcurve_shift_y(k, c, beta);
        auto [partial, l] = k_newton_branches(k, start, n, 0);
        lost += l;
        for (auto& pb : partial) {
            std::vector<KSeriesTerm> terms;
            // The walk ran on the curve shifted by beta, so beta returns as the constant term.
            if (!risch::nf_is_zero(beta)) terms.push_back({mpq_class(0), beta});
            for (auto& t : pb.terms) terms.push_back(std::move(t));
            const mpq_class prec = claimed_precision(terms, pb.stopped, n);
            out.push_back(PuiseuxBranch::create(p, static_cast<std::uint64_t>(d), std::move(terms), pb.exact, prec));
        }
    }
    return {std::move(out), lost};
}

}  // namespace quenlith::poly::puiseux
