// Ball enclosures of atan2 and of the elliptic integrals.
//
// Each of these functions is monotone in every argument on its real domain,
// so its range over a box of argument balls lies between its values at two
// corners (four for atan2), each evaluated at an exact point in balls and
// rounded outward. The elliptic integrals at a point are Carlson's symmetric
// forms, reduced by duplication until their arguments lie close and then
// summed from their series with a bound on the rest (see `close_sum`).

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ball/arb_ball.hpp"
#include "base/cancel.hpp"

namespace quenlith::ball {

namespace {

constexpr mpfr_rnd_t RN = MPFR_RNDN;
constexpr mpfr_rnd_t RU = MPFR_RNDU;
constexpr mpfr_rnd_t RD = MPFR_RNDD;

using Ball = std::optional<ArbBall>;

// Guard bits of the evaluation at a point over the precision asked for.
constexpr std::uint32_t kGuardBits = 32;
// Past this binary exponent an amplitude is not reduced by multiples of pi,
// which would need pi to as many bits.
constexpr long kMaxAmplitudeExponent = 1L << 16;

ArbBall integer(long v, std::uint32_t p) { return ArbBall::from_integer(mpz_class(v), p); }
ArbBall fraction(long a, long b, std::uint32_t p) { return ArbBall::from_rational(mpq_class(a, b), p); }
// The exact ball of x, at p bits or at x's own where it has more.
ArbBall exact(const MpFloat& x, std::uint32_t p) {
    return ArbBall::from_mpfr(x.get(), std::max(p, static_cast<std::uint32_t>(x.prec())));
}

bool positive(const ArbBall& b) {
    const MpFloat lo = b.lo_down();
    return !lo.is_nan() && mpfr_sgn(lo.get()) > 0;
}
bool nonnegative(const ArbBall& b) {
    const MpFloat lo = b.lo_down();
    return !lo.is_nan() && mpfr_sgn(lo.get()) >= 0;
}
bool finite(const ArbBall& b) { return mpfr_number_p(b.mid().get()) && mpfr_number_p(b.rad().get()); }
bool below(const ArbBall& b, long v) {
    const MpFloat hi = b.hi_up();
    return !hi.is_nan() && mpfr_cmp_si(hi.get(), v) < 0;
}

// An upper bound of |x| over the ball.
MpFloat magnitude(const ArbBall& b) {
    const MpFloat lo = b.lo_down(), hi = b.hi_up();
    MpFloat m(64);
    mpfr_abs(m.get(), lo.get(), RU);
    MpFloat h(64);
    mpfr_abs(h.get(), hi.get(), RU);
    mpfr_max(m.get(), m.get(), h.get(), RU);
    return m;
}

ArbBall pi_ball(std::uint32_t p) {
    MpFloat lo(p), hi(p);
    mpfr_const_pi(lo.get(), RD);
    mpfr_const_pi(hi.get(), RU);
    return ArbBall::between(lo, hi, p);
}

// x/y for a divisor shown positive, as all of them are here: from the two
// corners that bound it, where the general quotient rounds all four
// three ways.
Ball quotient(const ArbBall& x, const ArbBall& y) {
    if (!positive(y) || !finite(x) || !finite(y)) return std::nullopt;
    const std::uint32_t p = std::max(x.prec(), y.prec());
    const MpFloat xl = x.lo_down(), xh = x.hi_up(), yl = y.lo_down(), yh = y.hi_up();
    MpFloat lo(p), hi(p);
    mpfr_div(lo.get(), xl.get(), (mpfr_sgn(xl.get()) >= 0 ? yh : yl).get(), RD);
    mpfr_div(hi.get(), xh.get(), (mpfr_sgn(xh.get()) >= 0 ? yl : yh).get(), RU);
    return ArbBall::between(lo, hi, p);
}

Ball inverse_sqrt(const ArbBall& a) {
    auto r = a.sqrt();
    if (!r) return std::nullopt;
    return quotient(integer(1, a.prec()), *r);
}

// ---- Carlson's symmetric forms --------------------------------------------
//
// R(z; b) = C·∫_0^inf prod_i (t + z_i)^(-b_i) dt, with B = sum b_i, is R_F
// for b = (1/2, 1/2, 1/2) and C = 1/2, R_D for (1/2, 1/2, 3/2) and R_J for
// (1/2, 1/2, 1/2, 1), both with C = 3/2. With A the b-weighted mean of the
// z_i and z_i = A(1 - X_i), the substitution
// u = A/(t + A) gives R = C·A^(1-B)·∫_0^1 u^(B-2) prod_i (1 - X_i u)^(-b_i)
// du = C·A^(1-B)·sum_k h_k/(k + B - 1), h_k the coefficients of the
// product. With r = max |X_i| < 1, |h_k| is at most the coefficient
// (B)_k/k!·r^k of (1 - r u)^(-B), and C·(B)_k/(k!(k + B - 1)) is (1/2)_k/k!
// for B = 3/2 and (3/2)_k/k! for B = 5/2, both at most k + 1: the terms
// from k = N on sum to at most (N + 2)·r^N/(1 - r)^2, relative to A^(1-B).

struct Form {
    std::vector<int> twice_b;  // 2·b_i
    int twice_c, twice_bsum;   // 2·C and 2·B
};
const Form kRF{{1, 1, 1}, 1, 3};
const Form kRD{{1, 1, 3}, 3, 5};
const Form kRJ{{1, 1, 1, 2}, 3, 5};

// Terms of the series: enough that the duplications, which shrink r by
// about 4 each, stay few at a high precision.
int series_terms(std::uint32_t p) {
    return std::max(8, static_cast<int>(std::ceil(1.6 * std::cbrt(static_cast<double>(p)))));
}

// The bound (N + 2)·r^N/(1 - r)^2 on the rest after N terms, rounded up.
MpFloat rest_bound(const MpFloat& r, int n) {
    MpFloat tail(64), den(64);
    mpfr_pow_ui(tail.get(), r.get(), static_cast<unsigned long>(n), RU);
    mpfr_mul_ui(tail.get(), tail.get(), static_cast<unsigned long>(n + 2), RU);
    mpfr_ui_sub(den.get(), 1, r.get(), RD);
    mpfr_sqr(den.get(), den.get(), RD);
    mpfr_div(tail.get(), tail.get(), den.get(), RU);
    return tail;
}

// Whether the points, read as doubles, lie far from close: most
// duplications are taken on this look alone.
bool plainly_apart(const Form& f, std::span<const ArbBall> z, std::uint32_t p, int n) {
    double a = 0.0;
    for (std::size_t i = 0; i < z.size(); ++i) a += f.twice_b[i] * z[i].mid_f64();
    a /= f.twice_bsum;
    if (!(a > 0.0) || !std::isfinite(a)) return false;
    double r = 0.0;
    for (const ArbBall& zi : z) r = std::max(r, std::fabs(1.0 - zi.mid_f64() / a));
    // A margin of a factor 2 in r for the doubles' own error; below 2^-40
    // that error may be all of r.
    if (!std::isfinite(r) || r < 0x1p-40) return false;
    if (r > 0.25) return true;
    MpFloat rr(64);
    mpfr_set_d(rr.get(), r * 0.5, RN);
    return mpfr_cmp_si_2exp(rest_bound(rr, n).get(), 1, -static_cast<long>(p)) > 0;
}

// The form at points already close: its value with the bound on the rest,
// or none while r leaves the rest above 2^-p (or A is not shown positive).
Ball close_sum(const Form& f, std::span<const ArbBall> z, std::uint32_t p) {
    const int most = series_terms(p);
    if (plainly_apart(f, z, p, most)) return std::nullopt;
    ArbBall weighted = integer(0, p);
    for (std::size_t i = 0; i < z.size(); ++i)
        weighted = ArbBall::add(weighted, ArbBall::mul(integer(f.twice_b[i], p), z[i]));
    auto a = quotient(weighted, integer(f.twice_bsum, p));
    if (!a || !positive(*a)) return std::nullopt;
    std::vector<ArbBall> xs;
    MpFloat r(64);
    for (const ArbBall& zi : z) {
        auto q = quotient(zi, *a);
        if (!q) return std::nullopt;
        xs.push_back(ArbBall::sub(integer(1, p), *q));
        const MpFloat m = magnitude(xs.back());
        if (m.is_nan()) return std::nullopt;
        mpfr_max(r.get(), r.get(), m.get(), RU);
    }
    if (mpfr_cmp_d(r.get(), 0.5) > 0) return std::nullopt;
    // The fewest terms whose rest (N + 2)·r^N/(1 - r)^2 is below 2^-p.
    int n = 1;
    MpFloat tail = rest_bound(r, n);
    while (mpfr_cmp_si_2exp(tail.get(), 1, -static_cast<long>(p)) > 0) {
        if (++n > most) return std::nullopt;
        tail = rest_bound(r, n);
    }
    // h = prod_i (1 - X_i u)^(-b_i) = exp(sum_j P_j u^j/j) with the power
    // sums P_j = sum_i b_i X_i^j, so k·h_k = sum_{j=1..k} P_j h_{k-j}.
    std::vector<ArbBall> twice_power_sums{integer(0, p)}, powers(xs.begin(), xs.end());
    for (int j = 1; j < n; ++j) {
        ArbBall q = integer(0, p);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            q = ArbBall::add(q, ArbBall::mul(integer(f.twice_b[i], p), powers[i]));
            powers[i] = ArbBall::mul(powers[i], xs[i]);
        }
        twice_power_sums.push_back(std::move(q));
    }
    std::vector<ArbBall> h{integer(1, p)};
    for (int k = 1; k < n; ++k) {
        ArbBall acc = integer(0, p);
        for (int j = 1; j <= k; ++j)
            acc = ArbBall::add(acc, ArbBall::mul(twice_power_sums[static_cast<std::size_t>(j)],
                                                 h[static_cast<std::size_t>(k - j)]));
        h.push_back(ArbBall::mul(acc, fraction(1, 2 * k, p)));
    }
    // C/(k + B - 1) = 2C/(2k + 2B - 2)
    ArbBall s = integer(0, p);
    for (int k = 0; k < n; ++k)
        s = ArbBall::add(s, ArbBall::mul(h[static_cast<std::size_t>(k)],
                                         fraction(f.twice_c, 2 * k + f.twice_bsum - 2, p)));
    MpFloat rad(s.rad());
    mpfr_add(rad.get(), rad.get(), tail.get(), RU);
    const ArbBall sum(s.mid(), std::move(rad), p);
    // A^(1 - B): A^(-1/2) or A^(-3/2).
    auto scale = inverse_sqrt(*a);
    if (!scale) return std::nullopt;
    if (f.twice_bsum == 5) {
        auto q = quotient(*scale, *a);
        if (!q) return std::nullopt;
        scale = std::move(q);
    }
    return ArbBall::mul(*scale, sum);
}

// Duplications before a form gives up: r shrinks by about 4 each, from at
// most 9.
std::uint32_t max_duplications(std::uint32_t p) { return p + 16; }

struct Roots {
    std::vector<ArbBall> s;
    ArbBall lambda;
};

// The square roots of the first three points and lambda = sx·sy + sy·sz +
// sz·sx, which the duplication adds to every point.
std::optional<Roots> roots(std::span<const ArbBall> z) {
    Roots r{{}, integer(0, z[0].prec())};
    for (std::size_t i = 0; i < 3; ++i) {
        auto s = z[i].sqrt();
        if (!s) return std::nullopt;
        r.s.push_back(std::move(*s));
    }
    r.lambda = ArbBall::add(ArbBall::add(ArbBall::mul(r.s[0], r.s[1]), ArbBall::mul(r.s[1], r.s[2])),
                            ArbBall::mul(r.s[2], r.s[0]));
    return r;
}

// z_i -> (z_i + lambda)/4.
void duplicate(std::vector<ArbBall>& z, const ArbBall& lambda) {
    const ArbBall quarter = fraction(1, 4, lambda.prec());
    for (ArbBall& zi : z) zi = ArbBall::mul(ArbBall::add(zi, lambda), quarter);
}

// R_C(1, 1 + e), for the terms of R_J: atan(sqrt(e))/sqrt(e) for e > 0
// and atanh(sqrt(-e))/sqrt(-e) for -1 < e < 0, well conditioned away from
// 0; near it the series sum_k (-e)^k/(2k + 1), whose rest after n terms is
// at most |e|^n/(1 - |e|).
Ball rc_one(const ArbBall& e, std::uint32_t p) {
    const MpFloat size = magnitude(e);
    if (size.is_nan()) return std::nullopt;
    const bool far = mpfr_cmp_si_2exp(size.get(), 1, -8) > 0;
    if (far && positive(e)) {
        auto u = e.sqrt();
        if (!u) return std::nullopt;
        auto a = u->atan();
        if (!a) return std::nullopt;
        return quotient(*a, *u);
    }
    if (far && below(e, 0)) {
        auto u = e.neg().sqrt();
        if (!u) return std::nullopt;
        const ArbBall one = integer(1, p);
        auto q = quotient(ArbBall::add(one, *u), ArbBall::sub(one, *u));
        auto l = q ? q->log() : std::nullopt;
        if (!l) return std::nullopt;
        return quotient(*l, ArbBall::mul(integer(2, p), *u));
    }
    if (mpfr_cmp_d(size.get(), 0.5) > 0) return std::nullopt;
    MpFloat rest(64), den(64);
    mpfr_ui_sub(den.get(), 1, size.get(), RD);
    mpfr_ui_div(rest.get(), 1, den.get(), RU);
    std::uint32_t n = 0;
    while (mpfr_cmp_si_2exp(rest.get(), 1, -static_cast<long>(p)) > 0) {
        if (++n > p + 2) return std::nullopt;
        mpfr_mul(rest.get(), rest.get(), size.get(), RU);
    }
    const ArbBall minus_e = e.neg();
    ArbBall sum = integer(0, p), power = integer(1, p);
    for (std::uint32_t k = 0; k < n; ++k) {
        auto term = quotient(power, integer(2 * static_cast<long>(k) + 1, p));
        if (!term) return std::nullopt;
        sum = ArbBall::add(sum, *term);
        power = ArbBall::mul(power, minus_e);
    }
    MpFloat rad(sum.rad());
    mpfr_add(rad.get(), rad.get(), rest.get(), RU);
    return ArbBall(sum.mid(), std::move(rad), p);
}

// R_F(x, y, z) = R_F of the duplicated points; R_D(x, y, z) = R_D of them
// over 4 plus 3/(sqrt(z)(z + lambda)); R_J(x, y, z, w) = R_J of them over 4
// plus 6·R_C(1, 1 + e)/d, d = (sw + sx)(sw + sy)(sw + sz) and e =
// 4^(-3m)·delta/d^2 at the m-th duplication, delta = (w - x)(w - y)(w - z)
// of the first points (Carlson's form of the term, whose e shrinks about 64
// times at each step). The points are balls at p, none negative.
enum class Symmetric : std::uint8_t { RF, RD, RJ };

Ball carlson(Symmetric which, std::vector<ArbBall> z, std::uint32_t p) {
    const Form& f = which == Symmetric::RF ? kRF : which == Symmetric::RD ? kRD : kRJ;
    ArbBall acc = integer(0, p), weight = integer(1, p);
    const bool rd = which == Symmetric::RD, rj = which == Symmetric::RJ;
    ArbBall delta = integer(1, p);
    if (rj)
        for (std::size_t i = 0; i < 3; ++i) delta = ArbBall::mul(delta, ArbBall::sub(z[3], z[i]));
    for (std::uint32_t step = 0;; ++step) {
        if (auto v = close_sum(f, z, p)) return ArbBall::add(acc, ArbBall::mul(weight, *v));
        if (step >= max_duplications(p)) return std::nullopt;
        poll_cancel();
        auto rs = roots(z);
        if (!rs) return std::nullopt;
        if (rd) {
            auto t = quotient(integer(3, p), ArbBall::mul(rs->s[2], ArbBall::add(z[2], rs->lambda)));
            if (!t) return std::nullopt;
            acc = ArbBall::add(acc, ArbBall::mul(weight, *t));
        } else if (rj) {
            auto sw = z[3].sqrt();
            if (!sw) return std::nullopt;
            ArbBall d = integer(1, p);
            for (std::size_t i = 0; i < 3; ++i) d = ArbBall::mul(d, ArbBall::add(*sw, rs->s[i]));
            auto e = quotient(delta, ArbBall::mul(d, d));
            auto c = e ? rc_one(*e, p) : std::nullopt;
            auto t = c ? quotient(ArbBall::mul(integer(6, p), *c), d) : std::nullopt;
            if (!t) return std::nullopt;
            acc = ArbBall::add(acc, ArbBall::mul(weight, *t));
            delta = ArbBall::mul(delta, fraction(1, 64, p));
        }
        if (rd || rj) weight = ArbBall::mul(weight, fraction(1, 4, p));
        duplicate(z, rs->lambda);
    }
}

// ---- The integrals at a point ----------------------------------------------

enum class Kind : std::uint8_t { F, E, Pi };

// 1 - v·sin^2 as (1 - v) + v·cos^2 where v <= 1, whose terms then do not
// cancel as 1 and v·sin^2 do near v = 1 at sin^2 = 1.
ArbBall one_minus(const MpFloat& v, const ArbBall& s2, const ArbBall& c2, std::uint32_t p) {
    const ArbBall vb = exact(v, p);
    if (mpfr_cmp_ui(v.get(), 1) <= 0) return ArbBall::add(ArbBall::sub(integer(1, p), vb), ArbBall::mul(vb, c2));
    return ArbBall::sub(integer(1, p), ArbBall::mul(vb, s2));
}

// The integral from 0 to psi, |psi| <= pi/2, given sin(psi) and cos(psi)^2:
// F = s·R_F(c^2, D^2, 1), E = F - (m/3)·s^3·R_D(c^2, D^2, 1), Pi = F +
// (n/3)·s^3·R_J(c^2, D^2, 1, 1 - n·s^2), D^2 = 1 - m·s^2. With s = 1 and
// c^2 = 0 these are the complete integrals.
Ball legendre(Kind kind, const MpFloat& n, const MpFloat& m, const ArbBall& s, const ArbBall& c2, std::uint32_t p) {
    // E(psi, 1) = sin(psi), where R_F and R_D both grow without bound.
    if (kind == Kind::E && mpfr_cmp_ui(m.get(), 1) == 0) return s;
    const ArbBall s2 = ArbBall::powi(s, 2), one = integer(1, p);
    const ArbBall d2 = one_minus(m, s2, c2, p);
    if (!nonnegative(c2) || !positive(d2)) return std::nullopt;
    auto rf = carlson(Symmetric::RF, {c2, d2, one}, p);
    if (!rf) return std::nullopt;
    const ArbBall first = ArbBall::mul(s, *rf);
    if (kind == Kind::F) return first;
    const ArbBall s3 = ArbBall::powi(s, 3);
    if (kind == Kind::E) {
        auto rd = carlson(Symmetric::RD, {c2, d2, one}, p);
        auto third = quotient(exact(m, p), integer(3, p));
        if (!rd || !third) return std::nullopt;
        return ArbBall::sub(first, ArbBall::mul(ArbBall::mul(*third, s3), *rd));
    }
    const ArbBall w = one_minus(n, s2, c2, p);
    if (!positive(w)) return std::nullopt;
    auto rj = carlson(Symmetric::RJ, {c2, d2, one, w}, p);
    auto third = quotient(exact(n, p), integer(3, p));
    if (!rj || !third) return std::nullopt;
    return ArbBall::add(first, ArbBall::mul(ArbBall::mul(*third, s3), *rj));
}

Ball complete(Kind kind, const MpFloat& n, const MpFloat& m, std::uint32_t p) {
    return legendre(kind, n, m, integer(1, p), integer(0, p), p);
}

// The integrand at sin^2 = 1 (its value at sin^2 = 0 is 1): 1/D, D or
// 1/((1 - n)D), D = sqrt(1 - m).
Ball integrand_at_one(Kind kind, const MpFloat& n, const MpFloat& m, std::uint32_t p) {
    auto d = ArbBall::sub(integer(1, p), exact(m, p)).sqrt();
    if (!d) return std::nullopt;
    if (kind == Kind::E) return d;
    auto inv = quotient(integer(1, p), *d);
    if (!inv || kind == Kind::F) return inv;
    return quotient(*inv, ArbBall::sub(integer(1, p), exact(n, p)));
}

ArbBall hull(const ArbBall& a, const ArbBall& b, std::uint32_t p) {
    MpFloat lo = a.lo_down(), hi = a.hi_up();
    const MpFloat lo2 = b.lo_down(), hi2 = b.hi_up();
    mpfr_min(lo.get(), lo.get(), lo2.get(), RD);
    mpfr_max(hi.get(), hi.get(), hi2.get(), RU);
    return ArbBall::between(lo, hi, p);
}

// The integral of the kind from 0 to phi at an exact point (n, phi, m) of
// its domain, in balls at p bits. phi = k·pi + psi with |psi| <= pi/2 adds
// 2k complete integrals, the integrand being pi-periodic and even; where
// psi cannot be told from ±pi/2 the integral is the complete one (2k ± 1)
// times plus (psi ∓ pi/2) times the range of the integrand.
Ball at_point(Kind kind, const MpFloat& n, const MpFloat& phi, const MpFloat& m, std::uint32_t p) {
    if (mpfr_zero_p(phi.get())) return integer(0, p);
    const long e = mpfr_get_exp(phi.get());
    if (e > kMaxAmplitudeExponent) return std::nullopt;
    auto part = [&](const ArbBall& psi) -> Ball {
        auto s = psi.sin(), c = psi.cos();
        if (!s || !c) return std::nullopt;
        return legendre(kind, n, m, *s, ArbBall::powi(*c, 2), p);
    };
    // |phi| < 1.5 lies inside (-pi/2, pi/2).
    if (mpfr_cmp_d(phi.get(), 1.5) < 0 && mpfr_cmp_d(phi.get(), -1.5) > 0) return part(exact(phi, p));
    const std::uint32_t wide = p + static_cast<std::uint32_t>(std::max(0L, e)) + 16;
    const ArbBall pi = pi_ball(wide);
    MpFloat ratio(wide);
    mpfr_const_pi(ratio.get(), RN);
    mpfr_div(ratio.get(), phi.get(), ratio.get(), RN);
    mpfr_round(ratio.get(), ratio.get());
    mpz_class k;
    mpfr_get_z(k.get_mpz_t(), ratio.get(), RN);
    const ArbBall psi_wide =
        ArbBall::sub(exact(phi, wide), ArbBall::mul(ArbBall::from_integer(k, wide), pi));
    const ArbBall psi = ArbBall::between(psi_wide.lo_down(), psi_wide.hi_up(), p);
    const ArbBall half_pi = ArbBall::mul(pi_ball(p), fraction(1, 2, p));
    const bool inside = below(ArbBall::sub(psi, half_pi), 0) && positive(ArbBall::add(psi, half_pi));
    // Below pi/2 (where m or n may reach past 1) no complete integral.
    if (inside && k == 0) return part(psi);
    auto whole = complete(kind, n, m, p);
    if (!whole) return std::nullopt;
    if (inside) {
        auto rest = part(psi);
        if (!rest) return std::nullopt;
        return ArbBall::add(ArbBall::mul(ArbBall::from_integer(2 * k, p), *whole), *rest);
    }
    // psi within its radius of +pi/2 or -pi/2.
    const bool upper = mpfr_sgn(psi.mid().get()) > 0;
    const ArbBall chi = upper ? ArbBall::sub(psi, half_pi) : ArbBall::add(psi, half_pi);
    auto top = integrand_at_one(kind, n, m, p);
    if (!top) return std::nullopt;
    const ArbBall range = hull(integer(1, p), *top, p);
    const mpz_class j = 2 * k + (upper ? 1 : -1);
    return ArbBall::add(ArbBall::mul(ArbBall::from_integer(j, p), *whole), ArbBall::mul(chi, range));
}

// ---- Boxes of balls --------------------------------------------------------

struct Ends {
    MpFloat lo, hi;
};
std::optional<Ends> ends_of(const ArbBall& b) {
    if (!finite(b)) return std::nullopt;
    return Ends{b.lo_down(), b.hi_up()};
}

// Whether v·sin(t)^2 stays below 1 (at most 1 with `or_equal`) for |t| <=
// a, a >= 0, for every v <= the upper end vmax: always where vmax < 1
// (vmax <= 1), and otherwise where a < pi/2 and vmax·sin(a)^2 does.
bool stays_below_one(const MpFloat& vmax, const MpFloat& a, bool or_equal, std::uint32_t p) {
    const int c = mpfr_cmp_ui(vmax.get(), 1);
    if (c < 0 || (or_equal && c == 0)) return true;
    const ArbBall half_pi = ArbBall::mul(pi_ball(p), fraction(1, 2, p));
    const ArbBall x = exact(a, p);
    if (!below(ArbBall::sub(x, half_pi), 0)) return false;
    auto s = x.sin();
    if (!s) return false;
    const MpFloat hi = ArbBall::mul(exact(vmax, p), ArbBall::powi(*s, 2)).hi_up();
    if (hi.is_nan()) return false;
    return or_equal ? mpfr_cmp_ui(hi.get(), 1) <= 0 : mpfr_cmp_ui(hi.get(), 1) < 0;
}

// The enclosure of the integral of the kind over the box of balls n, phi,
// m (n unused but for Pi). The integrals rise with phi, the integrands being
// positive; for phi >= 0 F and Pi rise with m and n, E falls with m, and
// for phi <= 0 the other way round, the integrals being odd in phi: the
// least value is at phi's lower end with the other ends chosen by its sign,
// the greatest at the upper end.
Ball incomplete(Kind kind, const ArbBall& nb, const ArbBall& phib, const ArbBall& mb) {
    const std::uint32_t p = std::max({nb.prec(), phib.prec(), mb.prec()});
    auto n = ends_of(nb), phi = ends_of(phib), m = ends_of(mb);
    if (!n || !phi || !m) return std::nullopt;
    MpFloat reach(phi->hi);
    mpfr_abs(reach.get(), phi->hi.get(), RU);
    MpFloat other(phi->lo);
    mpfr_abs(other.get(), phi->lo.get(), RU);
    mpfr_max(reach.get(), reach.get(), other.get(), RU);
    const std::uint32_t wp = p + kGuardBits;
    if (!stays_below_one(m->hi, reach, kind == Kind::E, wp)) return std::nullopt;
    if (kind == Kind::Pi && !stays_below_one(n->hi, reach, false, wp)) return std::nullopt;
    auto corner = [&](const MpFloat& at, bool lowest) {
        // Whether the value rises with m (and n) at this phi.
        const bool rises = (mpfr_sgn(at.get()) >= 0) == (kind != Kind::E);
        const bool take_hi = rises != lowest;
        return at_point(kind, take_hi ? n->hi : n->lo, at, take_hi ? m->hi : m->lo, wp);
    };
    auto lo = corner(phi->lo, true);
    if (!lo) return std::nullopt;
    // An exact box is one point.
    auto hi = nb.is_exact() && phib.is_exact() && mb.is_exact() ? lo : corner(phi->hi, false);
    if (!hi) return std::nullopt;
    const MpFloat L = lo->lo_down(), U = hi->hi_up();
    if (L.is_nan() || U.is_nan() || mpfr_greater_p(L.get(), U.get())) return std::nullopt;
    return ArbBall::between(L, U, p);
}

// The complete integral K (rising with m) or E (falling) over a ball of m.
Ball complete_over(Kind kind, const ArbBall& mb) {
    const std::uint32_t p = mb.prec(), wp = p + kGuardBits;
    auto m = ends_of(mb);
    if (!m) return std::nullopt;
    const int c = mpfr_cmp_ui(m->hi.get(), 1);
    if (c > 0 || (c == 0 && kind == Kind::F)) return std::nullopt;
    const MpFloat none(2);
    auto a = complete(kind, none, kind == Kind::F ? m->lo : m->hi, wp);
    if (!a) return std::nullopt;
    auto b = mb.is_exact() ? a : complete(kind, none, kind == Kind::F ? m->hi : m->lo, wp);
    if (!b) return std::nullopt;
    const MpFloat L = a->lo_down(), U = b->hi_up();
    if (L.is_nan() || U.is_nan() || mpfr_greater_p(L.get(), U.get())) return std::nullopt;
    return ArbBall::between(L, U, p);
}

// +0 for either zero: atan2 tells -0 from +0, a ball's end does not.
MpFloat unsigned_zero(MpFloat x) {
    if (mpfr_zero_p(x.get())) mpfr_set_zero(x.get(), 1);
    return x;
}

}  // namespace

std::optional<ArbBall> ArbBall::elliptic_k() const { return complete_over(Kind::F, *this); }
std::optional<ArbBall> ArbBall::elliptic_e() const { return complete_over(Kind::E, *this); }

std::optional<ArbBall> ArbBall::elliptic_f(const ArbBall& phi, const ArbBall& m) {
    return incomplete(Kind::F, m, phi, m);
}
std::optional<ArbBall> ArbBall::elliptic_e(const ArbBall& phi, const ArbBall& m) {
    return incomplete(Kind::E, m, phi, m);
}
std::optional<ArbBall> ArbBall::elliptic_pi(const ArbBall& n, const ArbBall& phi, const ArbBall& m) {
    return incomplete(Kind::Pi, n, phi, m);
}

// atan2 is smooth off the origin and the negative x-axis, and monotone in
// y for each x and in x for each y: on a box clear of both its range lies
// between its values at the corners, each rounded outward by MPFR. On the
// axes the corners give the exact 0 of atan2(0, x > 0).
std::optional<ArbBall> ArbBall::atan2(const ArbBall& y, const ArbBall& x) {
    const std::uint32_t p = std::max(y.prec(), x.prec());
    auto ye = ends_of(y), xe = ends_of(x);
    if (!ye || !xe) return std::nullopt;
    const int ylo = mpfr_sgn(ye->lo.get()), yhi = mpfr_sgn(ye->hi.get());
    const int xlo = mpfr_sgn(xe->lo.get()), xhi = mpfr_sgn(xe->hi.get());
    const bool right = xlo > 0, upper = ylo >= 0, lower = yhi < 0;
    if (!right && !upper && !lower) {
        // y around 0: across the cut where x < 0, at the origin else.
        if (xhi >= 0) return std::nullopt;
        const ArbBall pi = pi_ball(p);
        return hull(pi.neg(), pi, p);
    }
    // The closed upper half plane holds the origin where y reaches 0 over x
    // around 0.
    if (!right && upper && ylo == 0 && xlo <= 0 && xhi >= 0) return std::nullopt;
    const MpFloat ys[2] = {unsigned_zero(ye->lo), unsigned_zero(ye->hi)};
    const MpFloat xs[2] = {unsigned_zero(xe->lo), unsigned_zero(xe->hi)};
    MpFloat L(p), U(p), c(p);
    bool first = true;
    for (const MpFloat& yv : ys) {
        for (const MpFloat& xv : xs) {
            mpfr_atan2(c.get(), yv.get(), xv.get(), RD);
            if (first || mpfr_less_p(c.get(), L.get())) L = c;
            mpfr_atan2(c.get(), yv.get(), xv.get(), RU);
            if (first || mpfr_greater_p(c.get(), U.get())) U = c;
            first = false;
        }
    }
    return between(L, U, p);
}

}  // namespace quenlith::ball
