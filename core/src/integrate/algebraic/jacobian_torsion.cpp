/*
 * Decides whether a divisor on y² = P(x) has finite order in the Jacobian, and which order.
 * Residues enter at torsion_order, which scales them to coprime integers and moves an even-degree
 * curve to an odd-degree model. jacobian_torsion_test then takes the order of the class modulo a
 * few small primes, merges these into one candidate, and settles that candidate by exact
 * arithmetic where the size limits allow. The arithmetic is Cantor's algorithm on Mumford pairs,
 * written once over a ring parameter. Curve and points must go through the same scaling by the
 * leading coefficient, or the points fall off the monic model.
 */
#include "integrate/algebraic/jacobian_torsion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/panic.hpp"
#include "field/number_field.hpp"
#include "field/rings.hpp"
#include "fp/fp.hpp"
#include "poly/limits.hpp"
#include "puiseux/curve.hpp"

namespace quenlith::integrate::algebraic {

namespace {

using u64 = std::uint64_t;

// The empty list is zero, and code here reads the degree from the size and the leading coefficient
// from back(), so a polynomial with high zeros would break both.
FpPoly fp_trim(FpPoly a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
    return a;
}

// The zero polynomial has degree -1. The cast comes before the subtraction because size() is
// unsigned and 0 - 1 would wrap.
std::int64_t fp_deg(const FpPoly& a) { return static_cast<std::int64_t>(a.size()) - 1; }

// The field operations Cantor's algorithm needs, over F_p, Q and a number
// field, so the composition and reduction are written once. Only the
// number-field ring can fail (a reducible modulus has zero divisors).
struct FpRing {
    using Poly = FpPoly;
    using Elem = u64;
    // Must be prime: the division steps invert leading coefficients modulo p.
    u64 p;
    Poly trim(Poly a) const { return fp_trim(std::move(a)); }
    std::int64_t deg(const Poly& a) const { return fp_deg(a); }
    Poly one() const { return {1}; }
    Poly add(const Poly& a, const Poly& b) const { return fp_trim(fp::fp_poly_add(a, b, p)); }
    Poly sub(const Poly& a, const Poly& b) const { return fp_trim(fp::fp_poly_sub(a, b, p)); }
    Poly mul(const Poly& a, const Poly& b) const { return fp_trim(fp::fp_poly_mul(a, b, p)); }
    Poly neg(const Poly& a) const { return fp_trim(fp::fp_poly_sub({}, a, p)); }
    Poly scale(const Poly& a, const Elem& c) const { return fp_trim(fp::fp_poly_scale(a, c, p)); }
    // Reads a.back(), so a must be trimmed and nonzero; xgcd and monic test for the empty
    // polynomial first.
    std::optional<Elem> lc_inverse(const Poly& a) const { return fp::fp_inverse(a.back(), p); }
    std::optional<std::pair<Poly, Poly>> divrem(const Poly& a, const Poly& b) const {
        auto qr = fp::fp_poly_divrem(a, b, p);
        if (!qr) return std::nullopt;
        return std::pair{fp_trim(std::move(qr->first)), fp_trim(std::move(qr->second))};
    }
};

// The rings of the Cantor arithmetic over Q and over a number field.
using QRingM = field::QRing;
using KRingM = field::KRing;

// The pair (u, v) in the working form shared by the templates; to_fp and to_q turn it into the
// public types. The identity is u = 1 with v empty.
template <class R>
struct Mumford {
    typename R::Poly u;
    typename R::Poly v;
};

// (g, s, t) with g = s·a + t·b and g monic, or three empty polynomials when both inputs are zero.
template <class R>
using Xgcd = std::tuple<typename R::Poly, typename R::Poly, typename R::Poly>;

template <class R>
std::optional<Xgcd<R>> xgcd(const R& r, const typename R::Poly& a, const typename R::Poly& b) {
    using P = typename R::Poly;
    // Each round keeps r0 = s0·a + t0·b and r1 = s1·a + t1·b. The start (1, 0) and (0, 1) makes
    // this true for a and b themselves; s1 and t0 are left empty, which is zero.
    P r0 = r.trim(a), r1 = r.trim(b), s0 = r.one(), s1, t0, t1 = r.one();
    while (!r1.empty()) {
        auto qr = r.divrem(r0, r1);
        if (!qr) return std::nullopt;
        r0 = std::exchange(r1, std::move(qr->second));
        P ns = r.sub(s0, r.mul(qr->first, s1));
        s0 = std::exchange(s1, std::move(ns));
        P nt = r.sub(t0, r.mul(qr->first, t1));
        t0 = std::exchange(t1, std::move(nt));
    }
    if (r0.empty()) return Xgcd<R>{};
    // The last nonzero remainder is a gcd only up to a constant. Scaling all three by the same
    // inverse makes it monic and keeps the identity.
    auto c = r.lc_inverse(r0);
    if (!c) return std::nullopt;
    return Xgcd<R>{r.scale(r0, *c), r.scale(s0, *c), r.scale(t0, *c)};
}

template <class R>
std::optional<typename R::Poly> monic(const R& r, const typename R::Poly& a) {
    typename R::Poly t = r.trim(a);
    // Zero has no leading coefficient to invert and is passed through unchanged.
    if (t.empty()) return t;
    auto c = r.lc_inverse(t);
    if (!c) return std::nullopt;
    return r.scale(t, *c);
}

// Drops the remainder without checking it, so it fits only divisions known to be exact, as those
// in cantor_add are for valid Mumford pairs.
template <class R>
std::optional<typename R::Poly> quotient(const R& r, const typename R::Poly& a, const typename R::Poly& b) {
    auto qr = r.divrem(a, b);
    if (!qr) return std::nullopt;
    return std::move(qr->first);
}

// v mod u when deg u ≥ 1, else 0.
template <class R>
std::optional<typename R::Poly> reduce_mod(const R& r, const typename R::Poly& v, const typename R::Poly& u) {
    // Modulo a constant everything is 0, which gives the identity its empty v.
    if (r.deg(u) < 1) return typename R::Poly{};
    auto qr = r.divrem(v, u);
    if (!qr) return std::nullopt;
    return std::move(qr->second);
}

// The sum of two classes: composition builds a pair for the united divisor, then reduction lowers
// deg u to at most g. None when a division in the ring fails. Both pairs must satisfy u | f − v²
// for the same monic f of degree 2g + 1, or the divisions are not exact.
template <class R>
std::optional<Mumford<R>> cantor_add(const R& r, const typename R::Poly& f, u64 g, const Mumford<R>& a,
                                     const Mumford<R>& b) {
    using P = typename R::Poly;
    auto x1 = xgcd(r, a.u, b.u);
    if (!x1) return std::nullopt;
    auto& [d1, e1, e2] = *x1;
    // Folding a.v + b.v into the gcd finds the points that cancel against their opposites. For a
    // point with y = 0 added to itself, both u are X − x0 and the v sum is 0, so d = X − x0 and u
    // = (X − x0)²/d² = 1, the identity.
    auto x2 = xgcd(r, d1, r.add(a.v, b.v));
    if (!x2) return std::nullopt;
    auto& [d, c1, c2] = *x2;
    if (d.empty()) return std::nullopt;
    // Substituting the first gcd into the second gives d = s1·a.u + s2·b.u + c2·(a.v + b.v), the
    // combination that the formula for v below is built on.
    const P s1 = r.mul(c1, e1), s2 = r.mul(c1, e2);
    auto uq = quotient(r, r.mul(a.u, b.u), r.mul(d, d));
    if (!uq) return std::nullopt;
    auto u = monic(r, *uq);
    if (!u) return std::nullopt;
    P num = r.add(r.add(r.mul(s1, r.mul(a.u, b.v)), r.mul(s2, r.mul(b.u, a.v))),
                  r.mul(c2, r.add(r.mul(a.v, b.v), f)));
    auto vq = quotient(r, num, d);
    if (!vq) return std::nullopt;
    auto v = reduce_mod(r, *vq, *u);
    if (!v) return std::nullopt;
    P uu = std::move(*u), vv = std::move(*v);
    // Replaces (u, v) by ((f − v²)/u, −v), an equivalent class of smaller degree. With deg v < deg
    // u, the new degree is at most max(2g + 1 − deg u, deg u − 2), so the loop ends. For g = 2 and
    // deg u = 4, f − v² has degree at most 6 and the new u at most 2.
    while (!uu.empty() && r.deg(uu) > static_cast<std::int64_t>(g)) {
        auto q = quotient(r, r.sub(f, r.mul(vv, vv)), uu);
        if (!q) return std::nullopt;
        auto un = monic(r, *q);
        if (!un) return std::nullopt;
        // The sign change is needed because the quotient describes the opposite points; v is
        // reduced by the new u, so un must be ready first.
        auto vn = reduce_mod(r, r.neg(vv), *un);
        if (!vn) return std::nullopt;
        uu = std::move(*un);
        vv = std::move(*vn);
    }
    auto uf = monic(r, uu);
    if (!uf) return std::nullopt;
    auto vf = reduce_mod(r, vv, *uf);
    if (!vf) return std::nullopt;
    return Mumford<R>{std::move(*uf), std::move(*vf)};
}

// k·D by binary doubling from the lowest bit, with base holding D, 2D, 4D and so on. For k = 6 the
// first bit adds nothing, the second sets acc to 2D, the third adds 4D. k = 0 gives the identity.
template <class R>
std::optional<Mumford<R>> cantor_mul(const R& r, const typename R::Poly& f, u64 g, u64 k, const Mumford<R>& d) {
    Mumford<R> acc{r.one(), {}}, base = d;
    // The last doubling of the binary method is never used; leaving it out
    // spares the largest product.
    while (k > 0) {
        if (k & 1) {
            auto s = cantor_add(r, f, g, acc, base);
            if (!s) return std::nullopt;
            acc = std::move(*s);
        }
        k >>= 1;
        if (k == 0) break;
        auto b2 = cantor_add(r, f, g, base, base);
        if (!b2) return std::nullopt;
        base = std::move(*b2);
    }
    return acc;
}

// The opposite class has the same u and −v, since the points (x, y) and (x, −y) cancel.
template <class R>
std::optional<Mumford<R>> cantor_neg(const R& r, const Mumford<R>& d) {
    typename R::Poly v = r.neg(d.v);
    if (!v.empty()) {
        auto m = reduce_mod(r, v, d.u);
        if (!m) return std::nullopt;
        v = std::move(*m);
    }
    return Mumford<R>{d.u, std::move(v)};
}

// k·D, negated for a negative multiplicity, onto the accumulator.
template <class R>
std::optional<Mumford<R>> add_multiple(const R& r, const typename R::Poly& f, u64 g, const Mumford<R>& acc,
                                       const Mumford<R>& d, const mpz_class& m) {
    if (sgn(m) == 0) return acc;
    const mpz_class a = abs(m);
    // cantor_mul takes a machine-word count, so a larger multiplicity is reported as none and not
    // truncated.
    if (!a.fits_ulong_p()) return std::nullopt;
    auto t = cantor_mul(r, f, g, a.get_ui(), d);
    if (!t) return std::nullopt;
    if (sgn(m) < 0) {
        t = cantor_neg(r, *t);
        if (!t) return std::nullopt;
    }
    return cantor_add(r, f, g, acc, *t);
}

// For Q and F_p with p prime, a nonzero leading coefficient has an inverse, so a missing result
// means broken input and panics. The number-field ring can fail in normal use and must not go
// through here.
template <class R>
Mumford<R> must(std::optional<Mumford<R>> m) {
    if (!m) panic("Mumford arithmetic: a division by zero over a field");
    return std::move(*m);
}

FpMumford to_fp(Mumford<FpRing> m) { return {std::move(m.u), std::move(m.v)}; }
QMumford to_q(Mumford<QRingM> m) { return {std::move(m.u), std::move(m.v)}; }

// f(x) modulo p by Horner's rule from the highest coefficient down; an empty f gives 0.
u64 horner_mod(const FpPoly& f, u64 x, u64 p) {
    u64 acc = 0;
    for (std::size_t i = f.size(); i-- > 0;) acc = fp::fp_add(fp::fp_mul(acc, x, p), f[i], p);
    return acc;
}

// One step of a running common denominator: start from 1 and fold in each rational.
mpz_class lcm_den(const mpz_class& acc, const mpq_class& q) {
    mpz_class r;
    mpz_lcm(r.get_mpz_t(), acc.get_mpz_t(), q.get_den_mpz_t());
    return r;
}

// The reduction of the curve modulo p: the monic model and λ = lc^g, or none
// when p is bad for it.
struct FpModel {
    FpCurve curve;
    // lc and λ are kept because a point (x, y) of the given curve lies on the monic one only as
    // (lc·x, λ·y).
    u64 lc = 0;
    u64 lambda = 0;
};

// Multiplying y² = P by lc^(2g) and setting X = lc·x, Y = lc^g·y gives a monic curve with
// coefficients c_i·lc^(d−1−i). For 2x^5 + 3, d = 5 and g = 2, so f = X^5 + 48 (3·2⁴) before
// reduction. Needs pq trimmed, of degree d = 2g + 1.
std::optional<FpModel> reduce_curve(const QPoly& pq, std::uint64_t d, std::uint64_t g, u64 p) {
    FpPoly c(pq.size());
    for (std::size_t i = 0; i < pq.size(); ++i) {
        auto r = rational_mod_p(pq[i], p);
        if (!r) return std::nullopt;
        c[i] = *r;
    }
    const u64 lc = c[d];
    // A vanishing leading coefficient would lower the degree and with it the genus, so p is
    // unusable.
    if (lc == 0) return std::nullopt;
    FpPoly f(d + 1);
    for (std::uint64_t i = 0; i < d; ++i) f[i] = fp::fp_mul(c[i], fp::fp_pow(lc, d - 1 - i, p), p);
    // Set directly, since the exponent d − 1 − i would be −1 here.
    f[d] = 1;
    f = fp_trim(std::move(f));
    FpPoly fd;
    for (std::size_t i = 1; i < f.size(); ++i) fd.push_back(fp::fp_mul(static_cast<u64>(i) % p, f[i], p));
    fd = fp_trim(std::move(fd));
    // A common factor of f and f′ is a repeated root modulo p. The reduced curve is then singular
    // and its class group is no longer that of a genus g curve. A zero derivative is caught too,
    // as the gcd is then f itself.
    if (fp::fp_poly_degree(fp::fp_poly_gcd(f, fd, p)) >= 1) return std::nullopt;
    return FpModel{FpCurve{std::move(f), p, g}, lc, fp::fp_pow(lc, g, p)};
}

// The class of the divisor modulo p, or none when p is skipped.
std::optional<FpMumford> reduce_divisor(const FpModel& m, std::span<const DivisorPoint> points,
                                        std::span<const AlgebraicPlace> algebraic) {
    const u64 p = m.curve.p;
    const FpRing r{p};
    Mumford<FpRing> acc{{1}, {}};
    // Carries one point to the monic model, checks that it lies there, and adds its multiple to
    // acc. False makes the caller give up on this prime.
    auto add_point = [&](u64 x, u64 y, const mpz_class& mult) -> bool {
        const u64 X = fp::fp_mul(x, m.lc, p), Y = fp::fp_mul(y, m.lambda, p);
        if (horner_mod(m.curve.coefficients, X, p) != fp::fp_mul(Y, Y, p)) return false;
        FpMumford pt = fp_point_divisor(p, X, Y);
        auto s = add_multiple(r, m.curve.coefficients, m.curve.g, acc, Mumford<FpRing>{pt.u, pt.v}, mult);
        if (!s) return false;
        acc = std::move(*s);
        return true;
    };
    for (const DivisorPoint& pt : points) {
        auto x = rational_mod_p(pt.x, p), y = rational_mod_p(pt.y, p);
        if (!x || !y) return std::nullopt;
        if (!mpz_class(abs(pt.multiplicity)).fits_ulong_p()) return std::nullopt;
        if (!add_point(*x, *y, pt.multiplicity)) return std::nullopt;
    }
    for (const AlgebraicPlace& place : algebraic) {
        const QPoly theta = poly::qpoly_trim(place.theta_poly);
        if (theta.size() < 2) return std::nullopt;
        auto th = qpoly_mod_p(theta, p);
        // qpoly_mod_p trims, so a shorter result means p divides the leading coefficient and some
        // roots of theta are lost.
        if (!th || th->size() != theta.size()) return std::nullopt;
        std::vector<u64> roots;
        for (u64 t = 0; t < p; ++t)
            if (horner_mod(*th, t, p) == 0) roots.push_back(t);
        // Theta must split into distinct linear factors modulo p, so that its roots stand for
        // points over F_p. t² − 2 passes at 7 with roots 3 and 4, and fails at 5, where it has
        // none. The scan runs upwards, so roots[0] is the smallest root.
        if (roots.size() + 1 != theta.size()) return std::nullopt;
        if (!mpz_class(abs(place.multiplicity)).fits_ulong_p()) return std::nullopt;
        if (sgn(place.multiplicity) == 0) continue;
        auto xp = qpoly_mod_p(place.x_poly, p), yp = qpoly_mod_p(place.y_poly, p);
        if (!xp || !yp) return std::nullopt;
        // The same multiplicity goes to each conjugate; a place standing for a single point uses
        // one root.
        const std::size_t used = place.all_conjugates ? roots.size() : 1;
        for (std::size_t i = 0; i < used; ++i)
            if (!add_point(horner_mod(*xp, roots[i], p), horner_mod(*yp, roots[i], p), place.multiplicity))
                return std::nullopt;
    }
    return to_fp(std::move(acc));
}

// The order of the class by stepping through its multiples, or none past the
// Weil bound (with its margin) or the step cap.
std::optional<u64> order_mod_p(const FpCurve& curve, const FpMumford& a) {
    if (fp_deg(a.u) == 0) return 1;
    const double weil =
        std::ceil(std::pow(std::sqrt(static_cast<double>(curve.p)) + 1.0, 2.0 * static_cast<double>(curve.g)));
    u64 limit = kMaxOrderSearchSteps;
    // The class group modulo p has at most (√p + 1)^(2g) elements, which bounds the order. For p =
    // 3 and g = 2 that is 56 rounded up, so 60 steps with the margin. The comparison with 1.8e19
    // keeps the cast within 64 bits; past it only the step cap applies.
    if (std::isfinite(weil) && weil < 1.8e19) limit = std::min(limit, static_cast<u64>(weil) + 4);
    FpMumford r = a;
    for (u64 k = 1; k <= limit; ++k) {
        // At this point r is k·a, tested before the next addition, so the first hit is the exact
        // order and not just a multiple of it.
        if (fp_deg(r.u) == 0) return k;
        r = fp_mumford_add(curve, r, a);
    }
    return std::nullopt;
}

// The exponent of l in n. Needs n ≥ 1 and l ≥ 2, otherwise the division loop does not end; orders
// from order_mod_p start at 1.
std::uint64_t valuation(u64 n, u64 l) {
    std::uint64_t e = 0;
    while (n % l == 0) n /= l, ++e;
    return e;
}

// The counterpart of FpModel over Q; points move to it by the same X = lc·x, Y = λ·y.
struct QModel {
    QCurve curve;
    mpq_class lc;
    mpq_class lambda;
};

// The scaling of reduce_curve done exactly, or none past the size cap. pq must be trimmed with
// degree d, so that lc is nonzero and can be raised to −1 for the top coefficient.
std::optional<QModel> monic_model(const QPoly& pq, std::uint64_t d, std::uint64_t g) {
    const mpq_class lc = pq[d];
    // The size is estimated before any power is computed, so an oversized model costs nothing.
    const double bits = poly::log2_abs(lc) + 1.0;
    if (bits * static_cast<double>(d) * static_cast<double>(d) / 2.0 > static_cast<double>(kMaxMonicModelBits))
        return std::nullopt;
    QPoly f(d + 1);
    for (std::uint64_t i = 0; i <= d; ++i)
        f[i] = pq[i] * rational_pow(lc, static_cast<std::int64_t>(d) - 1 - static_cast<std::int64_t>(i));
    return QModel{QCurve{poly::qpoly_trim(std::move(f)), g}, lc, rational_pow(lc, static_cast<std::int64_t>(g))};
}

bool all_zero(const QPoly& p) {
    return std::all_of(p.begin(), p.end(), [](const mpq_class& c) { return sgn(c) == 0; });
}

// D over the field Q[t]/(theta) of its algebraic places, checked exactly to
// be the identity; none when that cannot be decided (places over different
// fields or over all their conjugates, a zero divisor of a reducible theta, a
// point off the curve, a multiplicity past the exact cap).
std::optional<bool> identity_over_number_field(const QModel& m, std::span<const DivisorPoint> points,
                                               std::span<const AlgebraicPlace> algebraic) {
    // Takes the common field from the first place, so algebraic must not be empty.
    const QPoly theta = poly::qpoly_trim(algebraic.front().theta_poly);
    if (theta.size() < 2) return std::nullopt;
    for (const AlgebraicPlace& place : algebraic)
        if (place.all_conjugates || !poly::qpoly_eq(poly::qpoly_trim(place.theta_poly), theta)) return std::nullopt;
    const field::NumberField k(field::Rational{}, theta);
    const KRingM r{k};
    field::KPoly f;
    for (const mpq_class& c : m.curve.coefficients) f.push_back(k.from_base(c));
    f = field::kpoly_trim(std::move(f));
    Mumford<KRingM> acc{r.one(), {}};
    auto add_point = [&](const field::NfElem& x, const field::NfElem& y, const mpz_class& mult) -> bool {
        if (abs(mult) > kMaxExactTorsionMultiplier) return false;
        const field::NfElem X = k.mul(x, k.from_base(m.lc)), Y = k.mul(y, k.from_base(m.lambda));
        field::NfElem fx;
        for (std::size_t i = f.size(); i-- > 0;) fx = k.add(k.mul(fx, X), f[i]);
        // Field elements are also coefficient lists, so an empty difference means equality: the
        // point must satisfy Y² = f(X) exactly.
        if (!k.sub(fx, k.mul(Y, Y)).empty()) return false;
        Mumford<KRingM> pt{{k.neg(X), k.from_int(1)}, {}};
        pt.u = r.trim(std::move(pt.u));
        if (!Y.empty()) pt.v = {Y};
        auto s = add_multiple(r, f, m.curve.g, acc, pt, mult);
        if (!s) return false;
        acc = std::move(*s);
        return true;
    };
    for (const DivisorPoint& pt : points)
        if (!add_point(k.from_base(pt.x), k.from_base(pt.y), pt.multiplicity)) return std::nullopt;
    for (const AlgebraicPlace& place : algebraic)
        if (!add_point(k.reduce(place.x_poly), k.reduce(place.y_poly), place.multiplicity)) return std::nullopt;
    // The identity is the reduced class whose u is constant, so the degree alone decides.
    return r.deg(acc.u) == 0;
}

}  // namespace

// --- Mumford-form arithmetic ------------------------------------------------

std::optional<std::uint64_t> rational_mod_p(const mpq_class& q, std::uint64_t p) {
    // q modulo p as numerator times inverse denominator, none when p divides the denominator. For
    // 3/4 modulo 7 the inverse of 4 is 2, giving 6, and indeed 4·6 = 24 ≡ 3.
    if (p == 0) panic("rational_mod_p: modulus zero");
    const u64 rb = fp::residue_u64(q.get_den(), p);
    if (rb == 0) return std::nullopt;
    const u64 ra = fp::residue_u64(q.get_num(), p);
    return fp::fp_mul(ra, fp::fp_inverse(rb, p), p);
}

// One coefficient without a residue rejects the whole polynomial. The degree may drop when p
// divides the leading coefficient; a caller that relies on it must compare sizes.
std::optional<FpPoly> qpoly_mod_p(const QPoly& a, std::uint64_t p) {
    FpPoly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto c = rational_mod_p(a[i], p);
        if (!c) return std::nullopt;
        r[i] = *c;
    }
    return fp_trim(std::move(r));
}

FpMumford fp_point_divisor(std::uint64_t p, std::uint64_t x0, std::uint64_t y0) {
    // u = X − x0. The outer % p turns p − 0 into 0 when x0 is 0; a zero y0 leaves v empty, as the
    // trimmed form requires.
    FpMumford d{{(p - x0 % p) % p, 1}, {}};
    if (y0 % p != 0) d.v = {y0 % p};
    return d;
}

FpMumford fp_mumford_add(const FpCurve& c, const FpMumford& a, const FpMumford& b) {
    return to_fp(must(cantor_add(FpRing{c.p}, c.coefficients, c.g, Mumford<FpRing>{a.u, a.v},
                                 Mumford<FpRing>{b.u, b.v})));
}

FpMumford fp_mumford_mul(const FpCurve& c, std::uint64_t k, const FpMumford& d) {
    return to_fp(must(cantor_mul(FpRing{c.p}, c.coefficients, c.g, k, Mumford<FpRing>{d.u, d.v})));
}

FpMumford fp_mumford_neg(std::uint64_t p, const FpMumford& d) {
    return to_fp(must(cantor_neg(FpRing{p}, Mumford<FpRing>{d.u, d.v})));
}

QMumford q_mumford_add(const QCurve& c, const QMumford& a, const QMumford& b) {
    return to_q(must(cantor_add(QRingM{}, c.coefficients, c.g, Mumford<QRingM>{a.u, a.v},
                                Mumford<QRingM>{b.u, b.v})));
}

QMumford q_mumford_mul(const QCurve& c, std::uint64_t k, const QMumford& d) {
    return to_q(must(cantor_mul(QRingM{}, c.coefficients, c.g, k, Mumford<QRingM>{d.u, d.v})));
}

// Raises numerator and denominator separately and inverts at the end for negative k: (−2)^(−3)
// goes through −8 to −1/8.
mpq_class rational_pow(const mpq_class& b, std::int64_t k) {
    if (k == 0) return 1;
    if (k < 0 && sgn(b) == 0) panic("rational_pow: zero to a negative power");
    // Adding 1 before negating keeps the smallest 64-bit k from overflowing.
    const unsigned long e = k < 0 ? static_cast<unsigned long>(-(k + 1)) + 1 : static_cast<unsigned long>(k);
    mpq_class r;
    mpz_pow_ui(r.get_num_mpz_t(), b.get_num_mpz_t(), e);
    mpz_pow_ui(r.get_den_mpz_t(), b.get_den_mpz_t(), e);
    r.canonicalize();
    if (k < 0) r = 1 / r;
    return r;
}

// --- Torsion tests ----------------------------------------------------------

TorsionAnswer torsion_candidate_order(std::span<const std::pair<std::uint64_t, std::uint64_t>> records) {
    // A single prime p leaves the p-part of the order open, so at least one other prime is needed.
    if (records.size() < 2) return TorsionAnswer::undecided();
    std::vector<u64> primes;
    // A prime dividing none of the orders would contribute l^0, so only the primes seen here
    // matter. If all orders are 1 the list stays empty and the candidate is 1.
    for (const auto& [p, n] : records)
        for (u64 l : fp::distinct_prime_factors_u64(n)) primes.push_back(l);
    std::sort(primes.begin(), primes.end());
    primes.erase(std::unique(primes.begin(), primes.end()), primes.end());
    mpz_class order = 1;
    // Reduction at a good p keeps the part of a torsion order prime to p, so the exponent of l
    // must agree over the records with p ≠ l. Records (3, 2), (5, 6), (7, 6) give 2¹ from all
    // three and 3¹ from 5 and 7, hence 6.
    for (u64 l : primes) {
        std::optional<std::uint64_t> common;
        for (const auto& [p, n] : records) {
            if (p == l) continue;
            const std::uint64_t e = valuation(n, l);
            if (common && *common != e) return TorsionAnswer::non_torsion();
            common = e;
        }
        const std::uint64_t e = common.value_or(0);
        // At p = l the l-part can shrink under reduction but not grow. With (3, 6) and (5, 2) the
        // record at 5 allows no factor 3, yet the order at 3 has one, so the class is not torsion.
        for (const auto& [p, n] : records)
            if (p == l && valuation(n, l) > e) return TorsionAnswer::non_torsion();
        mpz_class le;
        mpz_ui_pow_ui(le.get_mpz_t(), l, e);
        order *= le;
    }
    if (mpz_sizeinbase(order.get_mpz_t(), 2) > 64) return TorsionAnswer::non_torsion();
    // TorsionAnswer stores the order in 32 bits, so a larger candidate cannot be reported as
    // torsion.
    if (!order.fits_uint_p()) return TorsionAnswer::undecided();
    return TorsionAnswer::torsion(static_cast<std::uint32_t>(order.get_ui()));
}

TorsionAnswer jacobian_torsion_test(const QPoly& p0, std::span<const DivisorPoint> points,
                                    std::span<const AlgebraicPlace> algebraic) {
    const QPoly pq = poly::qpoly_trim(p0);
    const std::int64_t sd = poly::qpoly_degree(pq);
    // Only an odd degree has the single point at infinity that the Mumford form is based on, and
    // below 5 the genus is under 2.
    if (sd < 5 || sd % 2 == 0) return TorsionAnswer::undecided();
    const auto d = static_cast<std::uint64_t>(sd);
    const std::uint64_t g = (d - 1) / 2;

    std::vector<std::pair<u64, u64>> records;
    // Collects up to four usable primes. 2 is left out because y² = f is singular in
    // characteristic 2. A prime is skipped when the curve, a point or a place does not reduce
    // well, or when the order search hits its limit.
    for (u64 p = 3; p <= 199 && records.size() < 4; p += 2) {
        if (!fp::is_prime_u64(p)) continue;
        auto model = reduce_curve(pq, d, g, p);
        if (!model) continue;
        auto a = reduce_divisor(*model, points, algebraic);
        if (!a) continue;
        auto n = order_mod_p(model->curve, *a);
        if (!n) continue;
        records.emplace_back(p, *n);
    }
    const TorsionAnswer candidate = torsion_candidate_order(records);
    // Conflicting orders already disprove torsion, so that answer is final. A torsion candidate is
    // only the one order still possible.
    if (!candidate.is_torsion()) return candidate;
    const std::uint32_t n = candidate.order;

    auto model = monic_model(pq, d, g);
    if (!algebraic.empty()) {
        // Points with y = 0 equal their own opposites, so twice the class is trivial. It is then
        // surely torsion, and the candidate is its order without an exact sum.
        const bool two_torsion =
            std::all_of(points.begin(), points.end(), [](const DivisorPoint& pt) { return sgn(pt.y) == 0; }) &&
            std::all_of(algebraic.begin(), algebraic.end(), [](const AlgebraicPlace& a) { return all_zero(a.y_poly); });
        if (two_torsion) return TorsionAnswer::torsion(n);
        // Agreement at a few primes does not prove the class trivial; only the
        // exact sum over the places' field does.
        if (n != 1 || !model) return TorsionAnswer::undecided();
        auto id = identity_over_number_field(*model, points, algebraic);
        if (!id) return TorsionAnswer::undecided();
        return *id ? TorsionAnswer::torsion(1) : TorsionAnswer::non_torsion();
    }

    if (!model || n > kMaxExactTorsionMultiplier) return TorsionAnswer::undecided();
    const QRingM r;
    Mumford<QRingM> acc{r.one(), {}};
    for (const DivisorPoint& pt : points) {
        const mpq_class X = pt.x * model->lc, Y = pt.y * model->lambda;
        if (poly::qpoly_eval(model->curve.coefficients, X) != Y * Y) return TorsionAnswer::undecided();
        // Besides limiting the cost, this keeps the multiplicity within a machine word, so must
        // below does not panic over it.
        if (abs(pt.multiplicity) > kMaxExactTorsionMultiplier) return TorsionAnswer::undecided();
        Mumford<QRingM> cls{{-X, mpq_class(1)}, {}};
        if (sgn(Y) != 0) cls.v = {Y};
        acc = must(add_multiple(r, model->curve.coefficients, g, acc, cls, pt.multiplicity));
    }
    // n is the only order the class could have, so one exact multiple decides: the identity
    // confirms n, anything else rules out torsion altogether.
    const QMumford multiple = q_mumford_mul(model->curve, n, QMumford{acc.u, acc.v});
    return poly::qpoly_degree(multiple.u) == 0 ? TorsionAnswer::torsion(n) : TorsionAnswer::non_torsion();
}

TorsionAnswer torsion_order(std::uint64_t n, const QPoly& p0, std::span<const DivisorPlace> places,
                            std::span<const AlgebraicPlace> algebraic) {
    // The arithmetic here covers square roots only.
    if (n != 2) return TorsionAnswer::undecided();
    const QPoly pq = poly::qpoly_trim(p0);
    const std::int64_t d = poly::qpoly_degree(pq);
    if (d < 5) return TorsionAnswer::undecided();
    std::vector<const DivisorPlace*> finite;
    for (const DivisorPlace& pl : places)
        if (!pl.second.at_infinity) finite.push_back(&pl);
    // Torsion depends on the divisor only up to a rational factor, so the residues become coprime
    // integers. Residues 1/2 and −1/3 have l = 6 and give 3 and −2; residues 2 and −4 have gcd 2
    // and give 1 and −2. Small multiplicities also help to stay under the exact cap.
    mpz_class l = 1;
    for (const DivisorPlace* pl : finite) l = lcm_den(l, pl->second.residue);
    std::vector<mpz_class> ms;
    std::vector<mpz_class> ss;
    mpz_class gcd = 0;
    for (const DivisorPlace* pl : finite) {
        const mpq_class prod = pl->second.residue * l;
        ms.push_back(prod.get_num());
        mpz_gcd(gcd.get_mpz_t(), gcd.get_mpz_t(), ms.back().get_mpz_t());
    }
    for (const AlgebraicPlace& a : algebraic) {
        // Algebraic multiplicities take the same factor l and join the same gcd, otherwise the two
        // kinds of places would be weighted differently.
        ss.push_back(a.multiplicity * l);
        mpz_gcd(gcd.get_mpz_t(), gcd.get_mpz_t(), ss.back().get_mpz_t());
    }
    // Happens when there are no places left or the multiplicities are all zero; dividing by gcd
    // below needs it nonzero.
    if (gcd == 0) return TorsionAnswer::undecided();
    std::vector<DivisorPoint> pts;
    for (std::size_t i = 0; i < finite.size(); ++i) {
        mpz_class m = ms[i] / gcd;
        if (m != 0) pts.push_back({finite[i]->second.x, finite[i]->first, std::move(m)});
    }
    std::vector<AlgebraicPlace> alg;
    for (std::size_t i = 0; i < algebraic.size(); ++i) {
        mpz_class m = ss[i] / gcd;
        if (m == 0) continue;
        alg.push_back(algebraic[i]);
        alg.back().multiplicity = std::move(m);
    }
    if (pts.empty() && alg.empty()) return TorsionAnswer::undecided();
    // The single point at infinity is the base point of the class, so its own residue needs no
    // entry.
    if (d % 2 == 1) return jacobian_torsion_test(pq, pts, alg);

    // An even degree requires a change of model, and root_to_infinity carries only rational
    // points.
    if (!alg.empty()) return TorsionAnswer::undecided();
    for (const DivisorPlace& pl : places)
        if (pl.second.at_infinity && sgn(pl.second.residue) != 0) return TorsionAnswer::undecided();
    QPoly c = pq;
    std::optional<mpq_class> r;
    // Looks for a rational root of P with no divisor point above it, because such a point would go
    // to infinity with the root. A taken root is divided out of the working copy c and the search
    // goes on; a constant remainder means no root is left.
    while (true) {
        r = rational_root(c);
        if (!r) return TorsionAnswer::undecided();
        const bool taken = std::any_of(pts.begin(), pts.end(), [&](const DivisorPoint& pt) { return pt.x == *r; });
        if (!taken) break;
        c = poly::qpoly_trim(poly::qpoly_divrem(c, QPoly{-*r, mpq_class(1)}).first);
        if (c.size() < 2) return TorsionAnswer::undecided();
    }
    // Works on pq and not on the divided copy c, since the curve itself must stay whole.
    auto moved = root_to_infinity(pq, pts, *r);
    if (!moved) return TorsionAnswer::undecided();
    return jacobian_torsion_test(moved->first, moved->second, {});
}

// Substitutes x = r + 1/t and w = y·t^(n/2), so that w² = t^n·P(r + 1/t) is a polynomial q in t.
// For x^6 − 1 and r = 1 this gives q = 6t^5 + 15t^4 + 20t^3 + 15t^2 + 6t + 1, of degree 5.
std::optional<std::pair<QPoly, std::vector<DivisorPoint>>> root_to_infinity(const QPoly& p0,
                                                                            std::span<const DivisorPoint> points,
                                                                            const mpq_class& r) {
    const QPoly pq = poly::qpoly_trim(p0);
    const std::int64_t sn = poly::qpoly_degree(pq);
    if (sn < 0 || sn % 2 != 0) return std::nullopt;
    const auto n = static_cast<std::size_t>(sn);
    QPoly s, power = poly::qpoly_one();
    const QPoly shift{r, mpq_class(1)};
    // Builds s(x) = P(x + r) term by term, with power holding (x + r)^i.
    for (std::size_t i = 0; i < pq.size(); ++i) {
        if (sgn(pq[i]) != 0) s = poly::qpoly_add(s, poly::qpoly_scale(power, pq[i]));
        if (i + 1 < pq.size()) power = poly::qpoly_mul(power, shift);
    }
    s = poly::qpoly_trim(std::move(s));
    // q is s with its coefficients reversed over length n + 1, so the constant term P(r) lands at
    // t^n.
    QPoly q(n + 1, mpq_class(0));
    for (std::size_t k = 0; k <= n; ++k)
        if (n - k < s.size()) q[k] = s[n - k];
    q = poly::qpoly_trim(std::move(q));
    // Size n means degree n − 1: the top coefficient P(r) is zero and the next one, P′(r), is not.
    // This is exactly the test for a simple root.
    if (q.size() != n) return std::nullopt;
    std::vector<DivisorPoint> moved;
    for (const DivisorPoint& pt : points) {
        const mpq_class dx = pt.x - r;
        // A point over r has no finite t, so the divisor cannot be carried over.
        if (sgn(dx) == 0) return std::nullopt;
        const mpq_class t = 1 / dx;
        moved.push_back({t, pt.y * rational_pow(t, static_cast<std::int64_t>(n / 2)), pt.multiplicity});
    }
    return std::pair{std::move(q), std::move(moved)};
}

// A failed root search and a polynomial without rational roots both come back as none, so a caller
// cannot tell them apart.
std::optional<mpq_class> rational_root(const QPoly& p) {
    auto roots = puiseux::qpoly_rational_roots(p);
    if (!roots || roots->empty()) return std::nullopt;
    return roots->front();
}

std::optional<std::vector<mpz_class>> positive_divisors(const mpz_class& n) {
    return puiseux::integer_divisors(n);
}

}  // namespace quenlith::integrate::algebraic
