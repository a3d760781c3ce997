/*
 * Provides number field arithmetic as free functions, then the trace and characteristic polynomial
 * of an element, and dense polynomials in z with coefficients in the field. Polynomials run from
 * the lowest degree up, and results are trimmed so that an empty vector means zero and the last
 * entry is the leading coefficient. Remainder, exact quotient, gcd and modular inverse all rest on
 * one long division. That division must invert a leading coefficient, so none can mean that a
 * reducible modulus produced a zero divisor as well as that the divisor was zero.
 */
#include "field/number_field.hpp"

#include <algorithm>

#include "poly/limits.hpp"

namespace quenlith::field {

// These definitions pair with the extern template declarations in the header, which keep other
// units from instantiating the class members implicitly.
template class AlgExt<Rational>;
template class AlgExt<RatFnField>;

NfElem nf_from_int(const NumberField& k, std::int64_t c) { return k.from_int(c); }
NfElem nf_add(const NumberField& k, const NfElem& a, const NfElem& b) { return k.add(a, b); }
NfElem nf_sub(const NumberField& k, const NfElem& a, const NfElem& b) { return k.sub(a, b); }
NfElem nf_neg(const NumberField& k, const NfElem& a) { return k.neg(a); }
NfElem nf_mul(const NumberField& k, const NfElem& a, const NfElem& b) { return k.mul(a, b); }
std::optional<NfElem> nf_inverse(const NumberField& k, const NfElem& a) { return k.inverse(a); }

// An empty slice counts as zero, which matches the empty vector used for the zero element.
bool q_slice_is_zero(std::span<const mpq_class> s) {
    return std::all_of(s.begin(), s.end(), [](const mpq_class& c) { return sgn(c) == 0; });
}
bool nf_is_zero(const NfElem& a) { return q_slice_is_zero(a); }

// Column j is alpha·y^j written in the basis 1, y, y^2, …. For y^2 = 2 and alpha = 1 + y the
// products are 1 + y and 2 + y, so the rows are [1, 2] and [1, 1].
std::vector<std::vector<mpq_class>> nf_mul_matrix(const NumberField& k, const NfElem& alpha) {
    const auto n = static_cast<std::size_t>(k.degree());
    const NfElem rho = k.reduce(alpha);
    std::vector<std::vector<mpq_class>> m(n, std::vector<mpq_class>(n));
    for (std::size_t j = 0; j < n; ++j) {
        NfElem yj(j + 1);
        yj[j] = 1;
        const NfElem p = k.mul(rho, yj);
        // The product is trimmed and may be shorter than n; the entries not written keep their
        // initial zero.
        for (std::size_t r = 0; r < n && r < p.size(); ++r) m[r][j] = p[r];
    }
    return m;
}

mpq_class nf_trace(const NumberField& k, const NfElem& alpha) {
    const auto m = nf_mul_matrix(k, alpha);
    mpq_class t = 0;
    for (std::size_t i = 0; i < m.size(); ++i) t += m[i][i];
    return t;
}

// For y^2 = 2 and alpha = 1 + y, the traces of alpha and alpha^2 = 3 + 2y are 2 and 6. Then e1 = 2
// and e2 = (2·2 − 6)/2 = −1, which gives x^2 − 2x − 1.
std::vector<mpq_class> nf_char_poly(const NumberField& k, const NfElem& alpha) {
    // Its power sums are the traces of the powers of alpha; its coefficients
    // follow by Newton's identities.
    const std::size_t n = static_cast<std::size_t>(k.degree());
    std::vector<mpq_class> power(n + 1), e(n + 1);
    NfElem ak = nf_from_int(k, 1);
    for (std::size_t j = 1; j <= n; ++j) {
        ak = nf_mul(k, ak, alpha);
        power[j] = nf_trace(k, ak);
    }
    e[0] = 1;
    // Each e[j] uses all the earlier ones, so j must ascend.
    for (std::size_t j = 1; j <= n; ++j) {
        mpq_class acc = 0;
        for (std::size_t i = 1; i <= j; ++i) acc += (i % 2 == 1 ? 1 : -1) * e[j - i] * power[i];
        e[j] = acc / mpq_class(static_cast<unsigned long>(j));
    }
    std::vector<mpq_class> out(n + 1);
    // The coefficient of x^(n−j) is e[j] with alternating sign. The top one is e[0] = 1, so the
    // trim below cannot lower the degree.
    for (std::size_t j = 0; j <= n; ++j) out[n - j] = (j % 2 == 0 ? 1 : -1) * e[j];
    return fpoly_trim(Rational{}, std::move(out));
}

KPoly kpoly_trim(KPoly p) {
    while (!p.empty() && nf_is_zero(p.back())) p.pop_back();
    return p;
}

// Skips zero coefficients at the top, so the argument need not be trimmed; zero gives −1.
std::int64_t kpoly_degree(const KPoly& p) {
    for (std::size_t i = p.size(); i > 0; --i)
        if (!nf_is_zero(p[i - 1])) return static_cast<std::int64_t>(i) - 1;
    return -1;
}

namespace {

// Vector comparison takes length into account, so [1] and [1, 0] would differ without this.
NfElem strip(NfElem c) {
    while (!c.empty() && sgn(c.back()) == 0) c.pop_back();
    return c;
}

// The trim matters because, under a reducible modulus, the product of two nonzero elements can be
// zero.
KPoly times_each(const NumberField& k, const KPoly& p, const NfElem& c) {
    KPoly r;
    r.reserve(p.size());
    for (const auto& x : p) r.push_back(nf_mul(k, x, c));
    return kpoly_trim(std::move(r));
}

}  // namespace

// Takes no field and therefore does not reduce: over y^2 = 2, the coefficients y^2 and 2 compare
// as different.
bool kpoly_eq(const KPoly& p, const KPoly& q) {
    const KPoly a = kpoly_trim(p), b = kpoly_trim(q);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (strip(a[i]) != strip(b[i])) return false;
    return true;
}

KPoly kpoly_add(const NumberField& k, const KPoly& p, const KPoly& q) {
    KPoly r(std::max(p.size(), q.size()));
    // r[i] begins as the empty element, that is zero, and nf_add also reduces p[i] modulo the
    // field's polynomial.
    for (std::size_t i = 0; i < p.size(); ++i) r[i] = nf_add(k, r[i], p[i]);
    for (std::size_t i = 0; i < q.size(); ++i) r[i] = nf_add(k, r[i], q[i]);
    return kpoly_trim(std::move(r));
}

KPoly kpoly_sub(const NumberField& k, const KPoly& p, const KPoly& q) {
    KPoly r(std::max(p.size(), q.size()));
    for (std::size_t i = 0; i < p.size(); ++i) r[i] = nf_add(k, r[i], p[i]);
    for (std::size_t i = 0; i < q.size(); ++i) r[i] = nf_sub(k, r[i], q[i]);
    return kpoly_trim(std::move(r));
}

KPoly kpoly_mul(const NumberField& k, const KPoly& p, const KPoly& q) {
    // Besides saving work, this keeps the size computed below from wrapping around when both
    // operands are empty.
    if (kpoly_degree(p) < 0 || kpoly_degree(q) < 0) return {};
    KPoly r(p.size() + q.size() - 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (nf_is_zero(p[i])) continue;
        for (std::size_t j = 0; j < q.size(); ++j) r[i + j] = nf_add(k, r[i + j], nf_mul(k, p[i], q[j]));
    }
    return kpoly_trim(std::move(r));
}

KPoly kpoly_scale(const NumberField& k, const KPoly& p, const NfElem& c) {
    if (nf_is_zero(c)) return {};
    return times_each(k, p, c);
}

KPoly kpoly_pow(const NumberField& k, const KPoly& p, std::uint32_t n) {
    const std::int64_t d = kpoly_degree(p);
    // Tested before any product is formed. Constants and zero have no positive degree and pass for
    // every n.
    if (d > 0 && static_cast<std::uint64_t>(d) * n > poly::kMaxDenseDegree)
        panic("kpoly_pow: the power's degree passes kMaxDenseDegree");
    // Squaring gives the same value as n successive products.
    KPoly acc{nf_from_int(k, 1)}, b = kpoly_trim(p);
    // For n = 13, binary 1101, acc takes p, then p^4 to make p^5, then p^8 to make p^13.
    for (std::uint32_t e = n; e > 0; e >>= 1) {
        if (e & 1) acc = kpoly_mul(k, acc, b);
        // Skips the squaring after the last bit, which would be the largest product and is not
        // needed.
        if (e > 1) b = kpoly_mul(k, b, b);
    }
    return acc;
}

KPoly kpoly_derivative(const NumberField& k, const KPoly& p) {
    if (p.size() <= 1) return {};
    KPoly r(p.size() - 1);
    for (std::size_t i = 1; i < p.size(); ++i)
        r[i - 1] = nf_mul(k, nf_from_int(k, static_cast<std::int64_t>(i)), p[i]);
    return kpoly_trim(std::move(r));
}

// The constant of integration is zero, since r[0] is left empty. The coefficient of z^i is divided
// by i + 1 and moved up one place, so 6z^2 becomes 2z^3.
KPoly kpoly_integrate(const NumberField& k, const KPoly& p0) {
    const KPoly p = kpoly_trim(p0);
    if (p.empty()) return {};
    KPoly r(p.size() + 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
        auto inv = nf_inverse(k, nf_from_int(k, static_cast<std::int64_t>(i) + 1));
        if (!inv) panic("nonzero integer is invertible in a field");
        r[i + 1] = nf_mul(k, p[i], *inv);
    }
    return kpoly_trim(std::move(r));
}

std::optional<KPoly> kpoly_monic(const NumberField& k, const KPoly& p) {
    const std::int64_t d = kpoly_degree(p);
    // Zero is returned as it is, so none from this function means a leading coefficient without an
    // inverse.
    if (d < 0) return KPoly{};
    auto inv = nf_inverse(k, p[static_cast<std::size_t>(d)]);
    if (!inv) return std::nullopt;
    return times_each(k, p, *inv);
}

// Long division: z^2 + 3z + 5 by z + 1 takes t = 1 at shift 1, leaving 2z + 5, then t = 2 at shift
// 0, leaving 3; the quotient is z + 2.
std::optional<std::pair<KPoly, KPoly>> kpoly_divrem(const NumberField& k, const KPoly& a, const KPoly& b) {
    const std::int64_t d = kpoly_degree(b);
    if (d < 0) return std::nullopt;
    auto inv = nf_inverse(k, b[static_cast<std::size_t>(d)]);
    if (!inv) return std::nullopt;
    KPoly r = kpoly_trim(a);
    if (kpoly_degree(r) < d) return std::pair{KPoly{}, std::move(r)};
    KPoly q(static_cast<std::size_t>(kpoly_degree(r) - d) + 1);
    // Subtracting t·z^s·b cancels the leading term of r, so the degree falls on every pass and the
    // loop ends.
    while (!r.empty() && kpoly_degree(r) >= d) {
        const std::int64_t dr = kpoly_degree(r);
        NfElem t = nf_mul(k, r[static_cast<std::size_t>(dr)], *inv);
        const auto s = static_cast<std::size_t>(dr - d);
        // b may carry zero coefficients above its degree; the bound on s + j keeps them from
        // indexing past r.
        for (std::size_t j = 0; j < b.size(); ++j)
            if (s + j < r.size()) r[s + j] = nf_sub(k, r[s + j], nf_mul(k, t, b[j]));
        q[s] = std::move(t);
        r = kpoly_trim(std::move(r));
    }
    return std::pair{kpoly_trim(std::move(q)), std::move(r)};
}

std::optional<KPoly> kpoly_rem(const NumberField& k, const KPoly& a, const KPoly& b) {
    auto qr = kpoly_divrem(k, a, b);
    if (!qr) return std::nullopt;
    return std::move(qr->second);
}

// A nonzero remainder, a zero b and a leading coefficient without an inverse all give none, and
// the caller cannot tell them apart.
std::optional<KPoly> kpoly_exquo(const NumberField& k, const KPoly& a, const KPoly& b) {
    auto qr = kpoly_divrem(k, a, b);
    if (!qr || kpoly_degree(qr->second) >= 0) return std::nullopt;
    return std::move(qr->first);
}

// Euclid's algorithm with a monic result. Two zero arguments give none here, whereas kpoly_xgcd
// returns a zero gcd for them.
std::optional<KPoly> kpoly_gcd(const NumberField& k, const KPoly& a, const KPoly& b) {
    KPoly r0 = kpoly_trim(a), r1 = kpoly_trim(b);
    while (!r1.empty()) {
        auto qr = kpoly_divrem(k, r0, r1);
        if (!qr) return std::nullopt;
        r0 = std::exchange(r1, std::move(qr->second));
    }
    if (r0.empty()) return std::nullopt;
    auto inv = nf_inverse(k, r0.back());
    if (!inv) return std::nullopt;
    return times_each(k, r0, *inv);
}

// Keeps s0·a + t0·b = r0 and s1·a + t1·b = r1 true through each round, by giving s and t the same
// step as the remainders. For a = z and b = z + 1 it ends with g = 1, s = −1, t = 1.
std::optional<std::tuple<KPoly, KPoly, KPoly>> kpoly_xgcd(const NumberField& k, const KPoly& a, const KPoly& b) {
    KPoly s0{nf_from_int(k, 1)}, s1, t0, t1{nf_from_int(k, 1)};
    KPoly r0 = kpoly_trim(a), r1 = kpoly_trim(b);
    while (!r1.empty()) {
        auto qr = kpoly_divrem(k, r0, r1);
        if (!qr) return std::nullopt;
        const KPoly& c = qr->first;
        r0 = std::exchange(r1, std::move(qr->second));
        KPoly ns = kpoly_sub(k, s0, kpoly_mul(k, c, s1));
        s0 = std::exchange(s1, std::move(ns));
        KPoly nt = kpoly_sub(k, t0, kpoly_mul(k, c, t1));
        t0 = std::exchange(t1, std::move(nt));
    }
    if (r0.empty()) return std::tuple{KPoly{}, std::move(s0), std::move(t0)};
    auto inv = nf_inverse(k, r0.back());
    if (!inv) return std::nullopt;
    // All three are scaled by the same factor, so the identity still holds once the gcd is monic.
    return std::tuple{times_each(k, r0, *inv), times_each(k, s0, *inv), times_each(k, t0, *inv)};
}

// From s·a + t·b = g, s inverts a modulo b up to the constant g. The inverse of z modulo z + 1 is
// −1, as z is −1 there.
std::optional<KPoly> kpoly_invert_mod(const NumberField& k, const KPoly& a, const KPoly& b) {
    auto x = kpoly_xgcd(k, a, b);
    if (!x) return std::nullopt;
    const auto& [g, s, t] = *x;
    // Refuses a common factor of positive degree, and also the −1 that results when a and b are
    // both zero.
    if (kpoly_degree(g) != 0) return std::nullopt;
    auto inv = nf_inverse(k, g[0]);
    if (!inv) return std::nullopt;
    return kpoly_rem(k, times_each(k, s, *inv), b);
}

}  // namespace quenlith::field
