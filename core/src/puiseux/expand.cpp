/*
 * Expands the branches of a curve above a root of a polynomial p, with coefficients in the field
 * generated by that root. A linear or constant p needs only a rational translation; otherwise
 * puiseux_expand obtains the curve over the number field, takes its roots at the place as constant
 * terms and has k_newton_branches extend each one recursively. Roots that lie outside the field
 * are not followed but counted, and the counts are summed through the recursion.
 */
#include "puiseux/expand.hpp"

#include <algorithm>
#include <limits>

#include "puiseux/curve.hpp"
#include "puiseux/kroots.hpp"
#include "puiseux/newton.hpp"

namespace quenlith::puiseux {

mpq_class rational_zero() { return mpq_class(0); }

mpq_class claimed_precision(const std::vector<KSeriesTerm>& terms, bool stopped, const mpq_class& n) {
    if (!stopped) return n;
    // Starting from 0 covers a branch that stopped before its first term. With n = 10 and
    // exponents 1/2 and 2, a stopped branch may claim precision 2.
    mpq_class last = 0;
    for (const auto& t : terms) last = std::max(last, t.exponent);
    return std::min(last, n);
}

// Each level consumes edge.gamma of `remaining` and returns exponents relative to its own curve,
// which the caller shifts back. An exact result means that the remainder reached y = 0; a stopped
// one means that the depth limit cut it off.
std::pair<std::vector<KPartialBranch>, std::uint64_t> k_newton_branches(const NumberField& k, const KCurve& curve,
                                                                        const mpq_class& remaining,
                                                                        std::uint32_t depth) {
    KCurve c = curve;
    const std::uint32_t s = kcurve_strip_y_power(c);
    if (c.empty()) return {{KPartialBranch{{}, true}}, 0};
    if (depth > kMaxKPuiseuxDepth) return {{KPartialBranch{{}, false, true}}, 0};
    std::vector<KPartialBranch> out;
    std::uint64_t lost = 0;
    // A stripped power of y stands for the exact solution y = 0, reported once regardless of the
    // power.
    if (s > 0) out.push_back(KPartialBranch{{}, true});
    std::vector<CurveExponent> keys;
    for (const auto& [key, v] : c) keys.push_back(key);
    for (const auto& edge : newton_polygon(keys)) {
        auto [roots, l] = kpoly_roots_in_k(k, kcurve_edge_polynomial(k, c, edge));
        lost += l;
        for (const auto& root : roots) {
            if (field::nf_is_zero(root)) continue;
            const mpq_class rest = remaining - edge.gamma;
            // The precision is used up, so the term is recorded without computing the next curve.
            if (rest <= 0) {
                out.push_back(KPartialBranch{{KSeriesTerm{edge.gamma, root}}, false});
                continue;
            }
            auto [sub, sl] = k_newton_branches(k, kcurve_substitute_branch(k, c, edge.gamma, root), rest, depth + 1);
            lost += sl;
            for (auto& r : sub) {
                KPartialBranch b{{KSeriesTerm{edge.gamma, root}}, r.exact, r.stopped};
                for (auto& t : r.terms) b.terms.push_back({edge.gamma + t.exponent, std::move(t.coefficient)});
                out.push_back(std::move(b));
            }
        }
    }
    return {std::move(out), lost};
}

std::vector<PuiseuxBranch> branches_at_rational_place(std::span<const CurveTerm> curve, std::span<const mpq_class> p,
                                                      std::uint32_t order) {
    // For p = -3 + 2x the place is 3/2. A constant p has no root, and 0 is used instead.
    const mpq_class a = place_degree(p) == 1 ? mpq_class(-p[0] / p[1]) : mpq_class(0);
    std::vector<PuiseuxBranch> out;
    for (auto& rb : curve_translate(curve, a, order)) out.push_back(puiseux_from_rational(std::move(rb)));
    return out;
}

std::pair<std::vector<PuiseuxBranch>, std::uint64_t> puiseux_expand(std::span<const CurveTerm> curve,
                                                                    std::span<const mpq_class> p,
                                                                    std::uint32_t order) {
    const std::int64_t d = place_degree(p);
    if (d <= 1) return {branches_at_rational_place(curve, p, order), 0};
    std::vector<PuiseuxBranch> out;
    auto pc = curve_at_place(curve, p);
    if (!pc) return {{}, 0};
    // These references point into `pc`, which must stay alive until the branches are built.
    const NumberField& k = pc->k;
    const KCurve& c = pc->curve;
    const mpq_class n(mpz_class(static_cast<unsigned long>(order)));
    auto [roots, lost] = kpoly_roots_in_k(k, pc->at_place);
    for (const auto& beta : roots) {
        // A zero root needs neither a shift nor a constant term; for another root, the shift makes
        // its branches start at y = 0, as the recursion expects.
        KCurve start = field::nf_is_zero(beta) ? c : kcurve_shift_y(k, c, beta);
        auto [partial, l] = k_newton_branches(k, start, n, 0);
        lost += l;
        for (auto& pb : partial) {
            std::vector<KSeriesTerm> terms;
            if (!field::nf_is_zero(beta)) terms.push_back({mpq_class(0), beta});
            for (auto& t : pb.terms) terms.push_back(std::move(t));
            const mpq_class prec = claimed_precision(terms, pb.stopped, n);
            out.push_back(PuiseuxBranch::create(p, static_cast<std::uint64_t>(d), std::move(terms), pb.exact, prec));
        }
    }
    return {std::move(out), lost};
}

}  // namespace quenlith::puiseux
