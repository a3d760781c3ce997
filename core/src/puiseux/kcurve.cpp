/*
 * Carries out the algebra on curves with number field coefficients that a Newton-Puiseux recursion
 * needs. curve_at_place moves a rational curve to a root of the place polynomial; the other steps
 * strip powers of x and y, read off an edge polynomial, substitute the start of a branch and carry
 * the curve into a larger field. Curves are sparse maps without zero entries, so sums that may
 * cancel are followed by a sweep. PuiseuxBranch::create turns the collected terms into the final
 * record.
 */
#include "puiseux/kcurve.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "puiseux/branch_terms.hpp"
#include "puiseux/curve.hpp"

namespace quenlith::puiseux {

NfElem nf_const(const NumberField& k, const mpq_class& c) { return k.from_base(c); }

// The class of z. The reduction matters for a modulus of degree 1, where z is itself a rational
// number.
NfElem nf_generator(const NumberField& k) { return k.reduce(NfElem{mpq_class(0), mpq_class(1)}); }

NfElem nf_pow(const NumberField& k, const NfElem& a, std::uint32_t n) {
    NfElem r = k.from_int(1);
    for (std::uint32_t i = 0; i < n; ++i) r = field::nf_mul(k, r, a);
    return r;
}

namespace {

// Entries that meet at one key are summed and may cancel to zero here, so callers finish with
// drop_zero_entries.
void add_entry(const NumberField& k, KCurve& c, CurveExponent key, const NfElem& v) {
    if (field::nf_is_zero(v)) return;
    auto [it, fresh] = c.try_emplace(std::move(key), v);
    if (!fresh) it->second = field::nf_add(k, it->second, v);
}

void drop_zero_entries(KCurve& c) {
    std::erase_if(c, [](const auto& e) { return field::nf_is_zero(e.second); });
}

// Σ_s v·C(j, s)·b^(j−s)·y^s placed at x-exponent e: the binomial expansion of
// v·x^e·(b + y)^j, shared by the shift and the branch substitution.
void add_binomial_row(const NumberField& k, KCurve& out, const mpq_class& e, std::uint32_t j, const NfElem& v,
                      const NfElem& b) {
    // bp holds b^(j−s) as s falls from j to 0. For j = 2 the rows are v·y², 2·v·b·y and v·b².
    NfElem bp = k.from_int(1);
    for (std::uint32_t s = j + 1; s-- > 0;) {
        NfElem term = field::nf_mul(k, field::nf_mul(k, v, nf_const(k, mpq_class(binomial_integer(j, s)))), bp);
        add_entry(k, out, CurveExponent{e, s}, term);
        if (s > 0) bp = field::nf_mul(k, bp, b);
    }
}

}  // namespace

// Replaces x by x + a: c·x^d becomes Σ_r c·C(d, r)·a^(d−r)·x^r, with ap holding a^(d−r) while r
// falls.
KCurve kcurve_translate_x(const NumberField& k, std::span<const CurveTerm> curve, const NfElem& a) {
    KCurve out;
    for (const auto& t : curve) {
        if (t.coefficient == 0) continue;
        const NfElem c = nf_const(k, t.coefficient);
        NfElem ap = k.from_int(1);
        for (std::uint32_t r = t.x_degree + 1; r-- > 0;) {
            NfElem v = field::nf_mul(k, field::nf_mul(k, c, nf_const(k, mpq_class(binomial_integer(t.x_degree, r)))), ap);
            add_entry(k, out, CurveExponent{mpq_class(r), t.y_degree}, v);
            if (r > 0) ap = field::nf_mul(k, ap, a);
        }
    }
    drop_zero_entries(out);
    return out;
}

KCurve kcurve_shift_y(const NumberField& k, const KCurve& curve, const NfElem& b) {
    KCurve out;
    for (const auto& [key, v] : curve) add_binomial_row(k, out, key.x_exponent, key.y_degree, v, b);
    drop_zero_entries(out);
    return out;
}

// Takes the first key's x-exponent as the smallest, which relies on CurveExponent ordering by x
// first. That entry must not be zero, or the curve would be divided by too small a power, so zero
// entries go before this call.
void kcurve_drop_x_power(KCurve& curve) {
    if (curve.empty()) return;
    const mpq_class e0 = curve.begin()->first.x_exponent;
    if (e0 == 0) return;
    KCurve out;
    for (auto& [key, v] : curve) out.emplace(CurveExponent{key.x_exponent - e0, key.y_degree}, std::move(v));
    curve = std::move(out);
}

// Degrees absent from the map stay as empty elements, which stand for zero.
KPoly kdegree_map_to_kpoly(const NumberField& k, const KDegreeMap& map) {
    if (map.empty()) return {};
    KPoly out(std::size_t{map.rbegin()->first} + 1);
    for (const auto& [d, v] : map) out[d] = k.reduce(v);
    return out;
}

// Replaces y by x^γ·(b + y) and divides by the power of x. For y² − x³ with γ = 3/2 and b = 1, the
// terms x³·(1 + y)² and −x³ lose their constants to each other, and dividing by x³ leaves y² + 2y.
KCurve kcurve_substitute_branch(const NumberField& k, const KCurve& curve, const mpq_class& gamma, const NfElem& b) {
    KCurve out;
    for (const auto& [key, v] : curve)
        add_binomial_row(k, out, key.x_exponent + gamma * key.y_degree, key.y_degree, v, b);
    // Cancelled entries go first, since one at the lowest x-exponent would hold back the division
    // that follows.
    drop_zero_entries(out);
    kcurve_drop_x_power(out);
    return out;
}

// Horner's rule from the top coefficient down: for q = 2 + 3z the accumulator runs 0, 3, 3a + 2.
NfElem qpoly_eval_in_nf(const NumberField& k, std::span<const mpq_class> q, const NfElem& a) {
    NfElem acc;
    for (std::size_t i = q.size(); i-- > 0;) {
        acc = field::nf_mul(k, acc, a);
        if (q[i] != 0) acc = k.reduce(field::fpoly_add(field::Rational{}, acc, NfElem{q[i]}));
    }
    return acc;
}

// Keys are unchanged and therefore stay distinct, so a plain emplace loses nothing.
KCurve kcurve_embed(const NumberField& l, const KCurve& curve, const NfElem& a) {
    KCurve out;
    for (const auto& [key, c] : curve) {
        NfElem v = qpoly_eval_in_nf(l, c, a);
        if (!field::nf_is_zero(v)) out.emplace(key, std::move(v));
    }
    return out;
}

std::uint32_t kcurve_strip_y_power(KCurve& curve) {
    std::erase_if(curve, [](const auto& e) { return field::nf_is_zero(e.second); });
    if (curve.empty()) return 0;
    std::uint32_t s = curve.begin()->first.y_degree;
    // The map's first entry need not have the lowest y-degree, so the whole curve is scanned. A
    // result of 0 stands both for an empty curve and for one that y does not divide.
    for (const auto& [key, v] : curve) s = std::min(s, key.y_degree);
    if (s == 0) return 0;
    KCurve g;
    for (auto& [key, v] : curve) g.emplace(CurveExponent{key.x_exponent, key.y_degree - s}, std::move(v));
    curve = std::move(g);
    return s;
}

// Each edge point must be a key of this same curve, or the lookup panics. The x-exponents are left
// out and the y-degree alone places a coefficient.
KPoly kcurve_edge_polynomial(const NumberField& k, const KCurve& curve, const NewtonEdge& edge) {
    KDegreeMap h;
    for (const auto& pt : edge.points) {
        auto it = curve.find(pt);
        if (it == curve.end()) panic("no entry found for key");
        auto [slot, fresh] = h.try_emplace(pt.y_degree, it->second);
        if (!fresh) slot->second = field::nf_add(k, slot->second, it->second);
    }
    return kdegree_map_to_kpoly(k, h);
}

std::int64_t place_degree(std::span<const mpq_class> p) {
    for (std::size_t i = p.size(); i > 0; --i)
        if (p[i - 1] != 0) return static_cast<std::int64_t>(i - 1);
    return 0;
}

// The constant polynomial 1 fills the place, and field_degree keeps its default of 1.
PuiseuxBranch puiseux_from_rational(RationalBranch rb) {
    PuiseuxBranch b;
    b.place = {mpq_class(1)};
    for (auto& t : rb.terms) b.terms.push_back({std::move(t.exponent), NfElem{std::move(t.coefficient)}});
    b.ramification = rb.ramification;
    b.precision = std::move(rb.precision);
    return b;
}

std::optional<PlaceCurve> curve_at_place(std::span<const CurveTerm> curve, std::span<const mpq_class> p) {
    for (const auto& t : curve)
        if (t.coefficient != 0 && (t.x_degree > kMaxCurveDegree || t.y_degree > kMaxCurveDegree)) return std::nullopt;
    // Cutting p at its true degree keeps zero top coefficients out of the modulus.
    const auto d = static_cast<std::size_t>(place_degree(p));
    PlaceCurve pc{NumberField(field::Rational{}, QPoly(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(d) + 1)), {},
                  {}, {}};
    pc.alpha = nf_generator(pc.k);
    pc.curve = kcurve_translate_x(pc.k, curve, pc.alpha);
    kcurve_drop_x_power(pc.curve);
    if (pc.curve.empty()) return std::nullopt;
    // After the division by the power of x some entry has x-exponent 0, so g is not empty.
    KDegreeMap g;
    for (const auto& [key, v] : pc.curve)
        if (key.x_exponent == 0) g[key.y_degree] = v;
    pc.at_place = kdegree_map_to_kpoly(pc.k, g);
    return pc;
}

PuiseuxBranch PuiseuxBranch::create(std::span<const mpq_class> place, std::uint64_t field_degree,
                                    std::vector<KSeriesTerm> terms, bool exact, const mpq_class& precision) {
    std::erase_if(terms, [&](const KSeriesTerm& t) {
        return field::nf_is_zero(t.coefficient) || (!exact && t.exponent >= precision);
    });
    std::optional<mpq_class> prec;
    if (!exact) prec = precision;
    PuiseuxBranch b;
    // This call may shorten the terms and set prec, so both are stored only after it.
    b.ramification = sort_and_cut_branch(terms, prec);
    b.place.assign(place.begin(), place.end());
    b.terms = std::move(terms);
    b.field_degree = field_degree;
    b.precision = std::move(prec);
    return b;
}

}  // namespace quenlith::puiseux
