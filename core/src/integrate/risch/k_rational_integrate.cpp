/*
 * Integrates a quotient A/D of polynomials over a number field K into a rational part plus
 * logarithms. integrate_rational_over_k cancels the common factor, makes D monic and divides out
 * the polynomial quotient; Hermite reduction then turns the remainder into derivatives of
 * fractions plus one fraction with a square-free denominator. The roots of that denominator and
 * the residues there give the logs. The order matters: the Hermite step takes a monic denominator
 * and a numerator of lower degree, and the residue formula needs simple roots. A step that fails
 * gives none for the whole integral.
 */
#include "integrate/risch/k_rational_integrate.hpp"

#include "integrate/risch/exp_case_sqrt.hpp"

namespace quenlith::integrate::risch {

using namespace field;

namespace {

KPoly kone(const NumberField& k) { return KPoly{nf_from_int(k, 1)}; }

const NfElem& lead(const KPoly& p) { return p.back(); }

// Coordinate i of a field element; an element may be stored short, and a coordinate past its end
// is 0.
mpq_class part(const NfElem& e, std::size_t i) { return i < e.size() ? e[i] : mpq_class(0); }

// Each (V, m) with V monic and square-free and D = Π V^m, by Yun's method.
std::optional<std::vector<std::pair<KPoly, std::uint64_t>>> squarefree_k(const NumberField& k, const KPoly& d) {
    // For a factor V^m of D, gcd(D, D') holds V^(m−1), so a constant gcd means D is square-free
    // already. For D = x²·(x + 1): D' = x·(3x + 2), g = x, c = x² + x and y = (3x + 2) − (2x + 1)
    // = x + 1.
    const KPoly dp = kpoly_derivative(k, d);
    auto g = kpoly_gcd(k, d, dp);
    if (!g) return std::nullopt;
    if (kpoly_degree(*g) == 0) return std::vector<std::pair<KPoly, std::uint64_t>>{{d, 1}};
    auto c = kpoly_exquo(k, d, *g);
    auto dg = kpoly_exquo(k, dp, *g);
    if (!c || !dg) return std::nullopt;
    KPoly y = kpoly_sub(k, *dg, kpoly_derivative(k, *c));
    std::vector<std::pair<KPoly, std::uint64_t>> out;
    const std::uint64_t cap = static_cast<std::uint64_t>(kpoly_degree(d)) + 3;
    for (std::uint64_t i = 1; kpoly_degree(*c) >= 1; ++i) {
        if (i >= cap) return std::nullopt;
        // Round i splits off the product of the factors of multiplicity i. In the example gcd(x² +
        // x, x + 1) gives (x + 1, 1) and leaves c = x, y = 1 − 1 = 0; round 2 has gcd(x, 0) = x
        // and gives (x, 2).
        auto a = kpoly_gcd(k, *c, y);
        if (!a) return std::nullopt;
        if (kpoly_degree(*a) > 0) {
            auto am = kpoly_monic(k, *a);
            if (!am) return std::nullopt;
            out.emplace_back(std::move(*am), i);
        }
        auto nc = kpoly_exquo(k, *c, *a);
        auto ny = kpoly_exquo(k, y, *a);
        if (!nc || !ny) return std::nullopt;
        c = std::move(nc);
        y = kpoly_sub(k, *ny, kpoly_derivative(k, *c));
    }
    return out;
}

}  // namespace

// Horner's rule from the leading coefficient down, with the empty element as the starting zero.
NfElem kpoly_eval(const NumberField& k, const KPoly& p, const NfElem& at) {
    NfElem v;
    for (auto it = p.rbegin(); it != p.rend(); ++it) v = fpoly_add(Rational{}, nf_mul(k, v, at), *it);
    return v;
}

// A plain product, not a least common multiple: denominators V² and V of one factor give V³, so a
// fraction over it need not be in lowest terms.
KPoly kpoly_denominator_product(const std::vector<HermiteTerm>& terms, const KPoly& init, const NumberField& k) {
    KPoly l = init;
    for (const auto& t : terms) l = kpoly_mul(k, l, t.denominator);
    return l;
}

// Splits N/D into partial fractions over the powers V^m, then lowers each power step by step. D
// should come in monic, as it is made so here without scaling N to match, and N should have lower
// degree than D: with a single power the remainder below drops any polynomial part.
std::optional<HermiteReduction> kpoly_hermite_reduce(const NumberField& k, const KPoly& n, const KPoly& d0) {
    auto d = kpoly_monic(k, d0);
    if (!d || d->empty()) return std::nullopt;
    auto sqf = squarefree_k(k, *d);
    if (!sqf) return std::nullopt;
    std::vector<KPoly> powers;
    KPoly s = kone(k);
    for (const auto& [v, m] : *sqf) {
        if (m > UINT32_MAX) return std::nullopt;
        powers.push_back(kpoly_pow(k, v, static_cast<std::uint32_t>(m)));
        s = kpoly_mul(k, s, v);
    }
    if (powers.empty()) return std::nullopt;
    std::vector<KPoly> numerators;
    if (powers.size() == 1) {
        auto r = kpoly_rem(k, n, powers[0]);
        if (!r) return std::nullopt;
        numerators.push_back(std::move(*r));
    } else {
        KPoly m = n;
        for (std::size_t i = 0; i + 1 < powers.size(); ++i) {
            KPoly rest = kone(k);
            for (std::size_t j = i + 1; j < powers.size(); ++j) rest = kpoly_mul(k, rest, powers[j]);
            // The powers are coprime, so s·P + t·R = 1 for P = powers[i] and R the product of the
            // later ones. With Nᵢ = M·t mod P the difference M − Nᵢ·R is divisible by P, and
            // M/(P·R) = Nᵢ/P + M'/R; M' goes on to the next round.
            auto x = kpoly_xgcd(k, powers[i], rest);
            if (!x || kpoly_degree(std::get<0>(*x)) != 0) return std::nullopt;
            auto ni = kpoly_rem(k, kpoly_mul(k, m, std::get<2>(*x)), powers[i]);
            if (!ni) return std::nullopt;
            auto nm = kpoly_exquo(k, kpoly_sub(k, m, kpoly_mul(k, *ni, rest)), powers[i]);
            if (!nm) return std::nullopt;
            numerators.push_back(std::move(*ni));
            m = std::move(*nm);
        }
        numerators.push_back(std::move(m));
    }
    HermiteReduction out;
    for (std::size_t i = 0; i < sqf->size(); ++i) {
        const KPoly& v = (*sqf)[i].first;
        const std::uint64_t mult = (*sqf)[i].second;
        const KPoly vp = kpoly_derivative(k, v);
        KPoly u = numerators[i];
        // Lowers V^j to V^(j−1): B = −U·((j−1)·V')⁻¹ mod V makes U − (B'·V − (j−1)·B·V') divisible
        // by V, and with U₁ the quotient U/V^j = (B/V^(j−1))' + U₁/V^(j−1). For 1/x²: V = x, j =
        // 2, B = −1 and U₁ = (1 − 1)/x = 0, so the integral is −1/x.
        for (std::uint64_t j = mult; j >= 2; --j) {
            const NfElem jm1 = nf_from_int(k, static_cast<std::int64_t>(j - 1));
            auto w = kpoly_rem(k, kpoly_scale(k, vp, jm1), v);
            if (!w) return std::nullopt;
            auto winv = kpoly_invert_mod(k, *w, v);
            if (!winv) return std::nullopt;
            auto b = kpoly_rem(k, kpoly_scale(k, kpoly_mul(k, u, *winv), nf_from_int(k, -1)), v);
            if (!b) return std::nullopt;
            const KPoly lhs = kpoly_sub(k, kpoly_mul(k, kpoly_derivative(k, *b), v), kpoly_scale(k, kpoly_mul(k, *b, vp), jm1));
            auto nu = kpoly_exquo(k, kpoly_sub(k, u, lhs), v);
            if (!nu) return std::nullopt;
            if (!b->empty())
                out.terms.push_back({*b, kpoly_pow(k, v, static_cast<std::uint32_t>(j - 1)), j - 1});
            u = std::move(*nu);
        }
        // What is left over V goes over the common denominator S, the product of the square-free
        // factors.
        auto sv = kpoly_exquo(k, s, v);
        if (!sv) return std::nullopt;
        out.log_numerator = kpoly_add(k, out.log_numerator, kpoly_mul(k, u, *sv));
    }
    out.log_numerator = kpoly_trim(std::move(out.log_numerator));
    out.log_denominator = std::move(s);
    return out;
}

std::optional<std::vector<NfElem>> kpoly_roots_quadratic(const NumberField& k, const KPoly& p,
                                                         ConstantRadicals::Tag kind, std::int64_t d) {
    const std::int64_t deg = kpoly_degree(p);
    // Reads the root off x + p₀, which holds for a monic P; no radical is needed, so this works
    // for any kind of K.
    if (deg == 1) return std::vector<NfElem>{nf_neg(k, p[0])};
    if (deg != 2) return std::nullopt;
    const NfElem& b = p[1];
    const NfElem& c = p[0];
    const NfElem disc = nf_sub(k, nf_mul(k, b, b), nf_mul(k, nf_from_int(k, 4), c));
    if (kind != ConstantRadicals::Tag::Sqrt) return std::nullopt;
    const mpq_class alpha = part(disc, 0), beta = part(disc, 1), dq = mpq_class(d);
    NfElem s;
    // Solves (x + y·√d)² = α + β·√d: x² = (α ± √(α² − d·β²))/2 and y = β/(2x). For 3 + 2√2 the
    // inner root is √(9 − 8) = 1; x² = 2 has no rational root, x² = 1 gives 1 + √2. x = 0 is
    // passed over because y divides by it.
    if (sgn(beta) != 0) {
        auto r = exact_rational_sqrt(alpha * alpha - dq * beta * beta);
        if (!r) return std::nullopt;
        bool found = false;
        for (const mpq_class& t : {mpq_class((alpha + *r) / 2), mpq_class((alpha - *r) / 2)}) {
            if (sgn(t) < 0) continue;
            auto xr = exact_rational_sqrt(t);
            if (!xr || sgn(*xr) == 0) continue;
            s = k.reduce(NfElem{*xr, beta / (2 * *xr)});
            found = true;
            break;
        }
        if (!found) return std::nullopt;
    } else if (auto xr = exact_rational_sqrt(alpha)) {
        s = k.reduce(NfElem{*xr});
    } else if (sgn(alpha) != 0 && d != 0) {
        // A rational α that is no square may still be d·y²: with d = 2, α = 8 gives y² = 4 and the
        // root 2√2.
        auto yr = exact_rational_sqrt(alpha / dq);
        if (!yr) return std::nullopt;
        s = k.reduce(NfElem{0, *yr});
    } else {
        return std::nullopt;
    }
    auto h = nf_inverse(k, nf_from_int(k, 2));
    if (!h) return std::nullopt;
    const NfElem mb = nf_neg(k, b);
    NfElem r1 = nf_mul(k, nf_add(k, mb, s), *h), r2 = nf_mul(k, nf_sub(k, mb, s), *h);
    // At a double root the derivative vanishes, and the caller's residue P(a)/Q'(a) would divide
    // by zero.
    if (r1 == r2) return std::nullopt;
    return std::vector<NfElem>{std::move(r1), std::move(r2)};
}

std::optional<KRationalIntegral> integrate_rational_over_k(const NumberField& k, const ConstantRadicals& radicals,
                                                           const KPoly& a0, const KPoly& d0) {
    const KPoly a = kpoly_trim(a0), d = kpoly_trim(d0);
    if (kpoly_degree(d) <= 0) return std::nullopt;
    auto g = kpoly_gcd(k, a, d);
    if (!g) return std::nullopt;
    auto a1 = kpoly_exquo(k, a, *g);
    auto d1 = kpoly_exquo(k, d, *g);
    if (!a1 || !d1 || d1->empty()) return std::nullopt;
    auto dm = kpoly_monic(k, *d1);
    auto linv = nf_inverse(k, lead(*d1));
    if (!dm || !linv) return std::nullopt;
    // The numerator takes the factor 1/lead that made the denominator monic, which keeps the
    // quotient's value.
    const KPoly a2 = kpoly_scale(k, *a1, *linv);
    if (kpoly_degree(*dm) <= 0) return std::nullopt;
    auto qr = kpoly_divrem(k, a2, *dm);
    if (!qr) return std::nullopt;
    const KPoly r = kpoly_trim(qr->second);
    if (r.empty()) return std::nullopt;
    auto h = kpoly_hermite_reduce(k, r, *dm);
    if (!h) return std::nullopt;
    KRationalIntegral out;
    const KPoly& p = h->log_numerator;
    const KPoly& s = h->log_denominator;
    if (!p.empty() && kpoly_degree(s) >= 1) {
        // Common factors carry no residue; cancelling them also lowers the degree the root finder
        // has to handle, which stops at 2.
        auto g2 = kpoly_gcd(k, p, s);
        if (!g2) return std::nullopt;
        auto p1 = kpoly_exquo(k, p, *g2);
        auto s1 = kpoly_exquo(k, s, *g2);
        if (!p1 || !s1) return std::nullopt;
        auto q1 = kpoly_monic(k, *s1);
        if (!q1) return std::nullopt;
        if (kpoly_degree(*q1) > 0) {
            const KPoly q1p = kpoly_derivative(k, *q1);
            auto roots = kpoly_roots_quadratic(k, *q1, radicals.tag, radicals.d);
            if (!roots || static_cast<std::int64_t>(roots->size()) != kpoly_degree(*q1)) return std::nullopt;
            for (const NfElem& root : *roots) {
                // The residue at a simple root a is P(a)/Q'(a). For 1/(x² − 2) over Q(√2) the
                // discriminant is 8, the roots are ±√2 and the coefficients ±1/(2√2) = ±√2/4.
                auto inv = nf_inverse(k, kpoly_eval(k, q1p, root));
                if (!inv) return std::nullopt;
                NfElem c = nf_mul(k, kpoly_eval(k, *p1, root), *inv);
                if (nf_is_zero(c)) continue;
                out.log_terms.push_back({std::move(c), root});
            }
        }
    }
    const KPoly big_i = kpoly_integrate(k, kpoly_trim(qr->first));
    if (h->terms.empty()) {
        out.numerator = big_i;
        out.denominator = kone(k);
        return out;
    }
    const KPoly l = kpoly_denominator_product(h->terms, kone(k), k);
    // Puts the integrated quotient and the Hermite fractions over L; their denominators divide L,
    // being factors of that product.
    KPoly num = kpoly_mul(k, big_i, l);
    for (const auto& t : h->terms) {
        auto lq = kpoly_exquo(k, l, t.denominator);
        if (!lq) return std::nullopt;
        num = kpoly_add(k, num, kpoly_mul(k, t.numerator, *lq));
    }
    out.numerator = kpoly_trim(std::move(num));
    out.denominator = l;
    return out;
}

}  // namespace quenlith::integrate::risch
