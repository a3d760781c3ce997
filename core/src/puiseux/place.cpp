/*
 * Expands the branches of a curve above a root of p by the Newton–Puiseux method over number
 * fields. puiseux_series_at fixes the constant term of y, shifts the curve so that this term
 * becomes zero, and hands it to k_newton_branches_ext, which finds one further term per level and
 * recurses. The coefficient field may grow on the way down, so each partial branch carries its own
 * modulus and the image of the caller's generator in that field. On the way back those images
 * rewrite earlier coefficients in the branch's final field.
 */
#include "puiseux/place.hpp"

#include <algorithm>
#include <limits>

#include "puiseux/curve.hpp"
#include "puiseux/expand.hpp"
#include "puiseux/extension.hpp"
#include "puiseux/kroots.hpp"
#include "puiseux/newton.hpp"

namespace quenlith::puiseux {

using poly::qpoly_trim;

namespace {

// A branch found below this level, with (γ, c) put in front: c and the
// generator image are carried down into the branch's own field.
ExtPartialBranch prepend(const mpq_class& gamma, const NfElem& c_here, const NfElem& gen_here,
                         ExtPartialBranch r) {
    // r.generator_image is this level's generator seen in r's field, so evaluating an element's
    // polynomial there carries it into that field. Doing the same to gen_here composes the maps,
    // and the caller can repeat the step with its own elements.
    NumberField l(field::Rational{}, qpoly_trim(r.modulus));
    ExtPartialBranch b;
    b.terms.push_back({gamma, qpoly_eval_in_nf(l, c_here, r.generator_image)});
    // Exponents found below are relative to x^γ: after γ = 1/2, a deeper exponent 1 stands for
    // 3/2.
    for (auto& t : r.terms) b.terms.push_back({gamma + t.exponent, std::move(t.coefficient)});
    b.generator_image = qpoly_eval_in_nf(l, gen_here, r.generator_image);
    b.modulus = std::move(r.modulus);
    b.field_degree = r.field_degree;
    b.exact = r.exact;
    b.stopped = r.stopped;
    return b;
}

// Ends a branch in the field k itself. The generator maps to itself, which starts the chain of
// images that prepend composes.
ExtPartialBranch leaf(const NumberField& k, std::vector<KSeriesTerm> terms, std::uint64_t degree, bool exact,
                      bool stopped) {
    return ExtPartialBranch{k.modulus(), nf_generator(k), std::move(terms), degree, exact, stopped};
}

}  // namespace

// `remaining` is the exponent range still to cover, measured from the terms already found. For y^2
// − x^3 with remaining 2, the single edge has γ = 3/2 and roots ±1, which leaves 1/2; each call
// below then finds the exact solution y = 0, and prepend turns the results into ±x^(3/2).
std::pair<std::vector<ExtPartialBranch>, std::uint64_t> k_newton_branches_ext(const NumberField& k,
                                                                              const KCurve& curve,
                                                                              const mpq_class& remaining,
                                                                              std::uint32_t depth,
                                                                              std::uint64_t field_degree) {
    KCurve c = curve;
    const std::uint32_t s = kcurve_strip_y_power(c);
    const NfElem zeta = nf_generator(k);
    if (c.empty()) return {{leaf(k, {}, field_degree, true, false)}, 0};
    // Bounds the recursion; the branch is marked stopped, not merely cut at the requested order.
    if (depth > kMaxKPuiseuxDepth) return {{leaf(k, {}, field_degree, false, true)}, 0};
    std::vector<ExtPartialBranch> out;
    std::uint64_t lost = 0;
    // A factor y^s means y = 0 solves the curve exactly; it is reported once, whatever s is.
    if (s > 0) out.push_back(leaf(k, {}, field_degree, true, false));
    std::vector<CurveExponent> keys;
    for (const auto& [key, v] : c) keys.push_back(key);
    for (const auto& edge : newton_polygon(keys)) {
        KSplit split = kpoly_roots_and_factors(k, kcurve_edge_polynomial(k, c, edge));
        const mpq_class rest = remaining - edge.gamma;
        for (const auto& root : split.roots) {
            // A zero coefficient would give no term at γ.
            if (field::nf_is_zero(root)) continue;
            // The range is used up. The term just found is kept even when γ exceeds `remaining`,
            // and the branch is neither exact nor stopped.
            if (rest <= 0) {
                out.push_back(leaf(k, {KSeriesTerm{edge.gamma, root}}, field_degree, false, false));
                continue;
            }
            auto [sub, sl] = k_newton_branches_ext(k, kcurve_substitute_branch(k, c, edge.gamma, root), rest,
                                                   depth + 1, field_degree);
            lost += sl;
            for (auto& r : sub) out.push_back(prepend(edge.gamma, root, zeta, std::move(r)));
        }
        // One root of the factor, adjoined to k, stands for all its conjugates, so a factor yields
        // one set of branches and not one per root.
        for (const auto& f : split.factors) {
            auto ext = nf_primitive_extension(k, f.factor);
            if (!ext) {
                lost += f.degree;
                continue;
            }
            NumberField l(field::Rational{}, ext->modulus);
            // The degree is taken over Q, not over k: a cubic factor over a quadratic field gives
            // 6.
            const auto dl = static_cast<std::uint64_t>(l.degree());
            if (rest <= 0) {
                // leaf would record l's own generator here; the caller needs the image of k's
                // generator in l.
                out.push_back(ExtPartialBranch{ext->modulus, ext->generator_image,
                                               {KSeriesTerm{edge.gamma, ext->root_image}}, dl, false, false});
                continue;
            }
            // The curve's coefficients are written in k's generator and must be moved to l before
            // they can be combined with the new root.
            KCurve moved = kcurve_embed(l, c, ext->generator_image);
            auto [sub, sl] = k_newton_branches_ext(l, kcurve_substitute_branch(l, moved, edge.gamma, ext->root_image),
                                                   rest, depth + 1, dl);
            lost += sl;
            for (auto& r : sub) {
                // Both elements passed are in l, the field in which the recursive call started, so
                // r's generator image applies to them.
                ExtPartialBranch b = prepend(edge.gamma, ext->root_image, ext->generator_image, std::move(r));
                out.push_back(std::move(b));
            }
        }
        // What no shift separated has unknown roots: its branches end here.
        if (split.unsplit > 0) {
            lost += split.unsplit;
            out.push_back(leaf(k, {}, field_degree, false, true));
        }
    }
    return {std::move(out), lost};
}

std::pair<std::vector<PlaceBranch>, std::uint64_t> puiseux_series_at(std::span<const CurveTerm> curve,
                                                                     std::span<const mpq_class> p,
                                                                     std::uint32_t order) {
    const std::int64_t d = place_degree(p);
    std::vector<PlaceBranch> out;
    // A place of degree 1 needs no number field, so the rational routine does the work and the
    // constant 1 fills the modulus.
    if (d <= 1) {
        for (auto& b : branches_at_rational_place(curve, p, order))
            out.push_back(PlaceBranch{std::move(b), QPoly{mpq_class(1)}});
        return {std::move(out), 0};
    }
    auto pc = curve_at_place(curve, p);
    if (!pc) return {{}, 0};
    const NumberField& k = pc->k;
    const KCurve& c = pc->curve;
    const mpq_class n(mpz_class(static_cast<unsigned long>(order)));
    KSplit split = kpoly_roots_and_factors(k, pc->at_place);
    std::uint64_t lost = 0;
    // Joins the constant term to the terms found by the recursion. The precision is computed from
    // the complete list before that list is moved into the branch, and the modulus is moved last.
    auto finish = [&](std::vector<KSeriesTerm> head, ExtPartialBranch r) {
        for (auto& t : r.terms) head.push_back(std::move(t));
        const mpq_class prec = claimed_precision(head, r.stopped, n);
        out.push_back(PlaceBranch{PuiseuxBranch::create(p, r.field_degree, std::move(head), r.exact, prec),
                                  std::move(r.modulus)});
    };
    for (const auto& beta : split.roots) {
        // With a zero constant term the curve is already centred, and the head below stays empty
        // so that no zero term is stored.
        KCurve start = field::nf_is_zero(beta) ? c : kcurve_shift_y(k, c, beta);
        auto [partial, l] = k_newton_branches_ext(k, start, n, 0, static_cast<std::uint64_t>(d));
        lost += l;
        for (auto& r : partial) {
            std::vector<KSeriesTerm> head;
            if (!field::nf_is_zero(beta)) {
                // beta belongs to k, while the branch may have ended in a larger field; its
                // coefficients must share one field.
                NumberField lf(field::Rational{}, qpoly_trim(r.modulus));
                head.push_back({mpq_class(0), qpoly_eval_in_nf(lf, beta, r.generator_image)});
            }
            finish(std::move(head), std::move(r));
        }
    }
    for (const auto& f : split.factors) {
        auto ext = nf_primitive_extension(k, f.factor);
        if (!ext) {
            lost += f.degree;
            continue;
        }
        NumberField l(field::Rational{}, ext->modulus);
        KCurve start = kcurve_shift_y(l, kcurve_embed(l, c, ext->generator_image), ext->root_image);
        auto [partial, pl] = k_newton_branches_ext(l, start, n, 0, static_cast<std::uint64_t>(l.degree()));
        lost += pl;
        for (auto& r : partial) {
            NumberField lf(field::Rational{}, qpoly_trim(r.modulus));
            // No zero test is needed here: an irreducible factor of degree 2 or more does not
            // vanish at 0.
            std::vector<KSeriesTerm> head{{mpq_class(0), qpoly_eval_in_nf(lf, ext->root_image, r.generator_image)}};
            finish(std::move(head), std::move(r));
        }
    }
    // Only the count is kept here; unlike in the recursion, no stopped branch is added for the
    // unsplit part.
    if (split.unsplit > 0) lost += split.unsplit;
    return {std::move(out), lost};
}

}  // namespace quenlith::puiseux
