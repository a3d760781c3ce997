#include "zero/complex_balls.hpp"

#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "ball/ball_heads.hpp"
#include "kernel/views.hpp"

namespace quenlith::zero {

using ball::ArbBall;
using kernel::ExprData;
using kernel::ExprId;
using kernel::Tag;

namespace {

constexpr mpfr_rnd_t RN = MPFR_RNDN;
constexpr mpfr_rnd_t RU = MPFR_RNDU;
constexpr mpfr_rnd_t RD = MPFR_RNDD;

ArbBall real_zero(std::uint32_t p) { return ArbBall::from_f64(0.0, p); }
ArbBall real_of(long c, std::uint32_t p) { return ArbBall::from_integer(mpz_class(c), p); }

bool exact_zero(const ArbBall& b) { return b.is_exact() && mpfr_zero_p(b.mid().get()) != 0; }

bool finite(const ArbBall& b) {
    const MpFloat lo = b.lo_down(), hi = b.hi_up();
    return mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0;
}
bool positive(const ArbBall& b) { return finite(b) && mpfr_sgn(b.lo_down().get()) > 0; }
bool negative(const ArbBall& b) { return finite(b) && mpfr_sgn(b.hi_up().get()) < 0; }
bool nonnegative(const ArbBall& b) { return finite(b) && mpfr_sgn(b.lo_down().get()) >= 0; }

// The ball of [lo, hi].
ArbBall between(const MpFloat& lo, const MpFloat& hi, std::uint32_t p) {
    MpFloat mid(static_cast<mpfr_prec_t>(p)), r(static_cast<mpfr_prec_t>(p)), s(static_cast<mpfr_prec_t>(p));
    mpfr_add(mid.get(), lo.get(), hi.get(), RN);
    mpfr_div_2ui(mid.get(), mid.get(), 1, RN);
    mpfr_sub(r.get(), mid.get(), lo.get(), RU);
    mpfr_sub(s.get(), hi.get(), mid.get(), RU);
    mpfr_max(r.get(), r.get(), s.get(), RU);
    if (mpfr_number_p(mid.get()) == 0 || mpfr_nan_p(r.get()) != 0) return ArbBall::whole_line(p);
    return ArbBall(std::move(mid), std::move(r), p);
}

ArbBall hull(const ArbBall& a, const ArbBall& b) {
    MpFloat lo = a.lo_down(), hi = a.hi_up();
    const MpFloat blo = b.lo_down(), bhi = b.hi_up();
    mpfr_min(lo.get(), lo.get(), blo.get(), RD);
    mpfr_max(hi.get(), hi.get(), bhi.get(), RU);
    return between(lo, hi, std::max(a.prec(), b.prec()));
}

// [-h, h] for the largest h of |b|.
ArbBall symmetric(const ArbBall& b) {
    MpFloat h = b.hi_up(), l = b.lo_down();
    mpfr_abs(h.get(), h.get(), RU);
    mpfr_abs(l.get(), l.get(), RU);
    mpfr_max(h.get(), h.get(), l.get(), RU);
    MpFloat n = h;
    mpfr_neg(n.get(), n.get(), RD);
    return between(n, h, b.prec());
}

ArbBall pi_ball(std::uint32_t p) { return ArbBall::mul(real_of(4, p), *ArbBall::from_f64(1.0, p).atan()); }
ArbBall half_pi(std::uint32_t p) { return ArbBall::mul(real_of(2, p), *ArbBall::from_f64(1.0, p).atan()); }

ArbBall half(const ArbBall& b) { return ArbBall::mul(b, ArbBall::from_f64(0.5, b.prec())); }

ArbBall square(const ArbBall& b) { return ArbBall::powi(b, 2); }

ComplexBall cplx(ArbBall re, ArbBall im) { return ComplexBall{std::move(re), std::move(im)}; }

}  // namespace

ComplexBall ComplexBall::of_real(ArbBall r) {
    const std::uint32_t p = r.prec();
    return ComplexBall{std::move(r), real_zero(p)};
}

bool ComplexBall::is_real() const { return exact_zero(im); }

bool ComplexBall::finite() const { return zero::finite(re) && zero::finite(im); }

bool ComplexBall::excludes_zero() const {
    return positive(re) || negative(re) || positive(im) || negative(im);
}

bool ComplexBall::may_be(long c) const {
    if (!finite()) return true;
    return ArbBall::sub(re, real_of(c, re.prec())).contains(0.0) && im.contains(0.0);
}

namespace complex_ball {

ComplexBall add(const ComplexBall& a, const ComplexBall& b) {
    return cplx(ArbBall::add(a.re, b.re), ArbBall::add(a.im, b.im));
}

ComplexBall sub(const ComplexBall& a, const ComplexBall& b) {
    return cplx(ArbBall::sub(a.re, b.re), ArbBall::sub(a.im, b.im));
}

ComplexBall mul(const ComplexBall& a, const ComplexBall& b) {
    if (a.is_real() && b.is_real()) return ComplexBall::of_real(ArbBall::mul(a.re, b.re));
    if (a.is_real()) return cplx(ArbBall::mul(a.re, b.re), ArbBall::mul(a.re, b.im));
    if (b.is_real()) return cplx(ArbBall::mul(a.re, b.re), ArbBall::mul(a.im, b.re));
    return cplx(ArbBall::sub(ArbBall::mul(a.re, b.re), ArbBall::mul(a.im, b.im)),
                ArbBall::add(ArbBall::mul(a.re, b.im), ArbBall::mul(a.im, b.re)));
}

ComplexBall constant(long c, std::uint32_t prec) { return ComplexBall::of_real(real_of(c, prec)); }

namespace {

// i·z.
ComplexBall times_i(const ComplexBall& z) { return cplx(z.im.neg(), z.re); }

std::optional<ComplexBall> inverse(const ComplexBall& z) {
    if (z.is_real()) {
        auto r = ArbBall::div(real_of(1, z.prec()), z.re);
        if (!r) return std::nullopt;
        return ComplexBall::of_real(std::move(*r));
    }
    const ArbBall norm = ArbBall::add(square(z.re), square(z.im));
    if (!positive(norm)) return std::nullopt;
    auto re = ArbBall::div(z.re, norm), im = ArbBall::div(z.im, norm);
    if (!re || !im) return std::nullopt;
    return cplx(std::move(*re), im->neg());
}

std::optional<ArbBall> modulus(const ComplexBall& z) {
    if (z.is_real()) return z.re.abs();
    return ArbBall::add(square(z.re), square(z.im)).sqrt();
}

// The argument in (-pi, pi]. On the cut (im the exact 0, re < 0) it is pi,
// or with `both` the hull of the two sides; a ball across the cut holds
// both sides anyway.
std::optional<ArbBall> argument(const ComplexBall& z, bool both) {
    const std::uint32_t p = z.prec();
    if (!z.finite()) return std::nullopt;
    if (positive(z.re)) {
        if (z.is_real()) return real_zero(p);
        auto q = ArbBall::div(z.im, z.re);
        if (!q) return std::nullopt;
        return q->atan();
    }
    if (positive(z.im) || negative(z.im)) {
        auto q = ArbBall::div(z.re, z.im);
        if (!q) return std::nullopt;
        auto a = q->atan();
        if (!a) return std::nullopt;
        return positive(z.im) ? ArbBall::sub(half_pi(p), *a) : ArbBall::sub(half_pi(p).neg(), *a);
    }
    if (!negative(z.re)) return std::nullopt;
    const ArbBall pi = pi_ball(p);
    if (z.is_real() && !both) return pi;
    return hull(pi.neg(), pi);
}

std::optional<ComplexBall> log_of(const ComplexBall& z, bool both) {
    if (z.is_real() && positive(z.re)) {
        auto l = z.re.log();
        if (!l) return std::nullopt;
        return ComplexBall::of_real(std::move(*l));
    }
    auto a = argument(z, both);
    if (!a) return std::nullopt;
    const ArbBall norm = ArbBall::add(square(z.re), square(z.im));
    if (!positive(norm)) return std::nullopt;
    auto l = norm.log();
    if (!l) return std::nullopt;
    return cplx(half(*l), std::move(*a));
}

std::optional<ComplexBall> sqrt_of(const ComplexBall& z, bool both) {
    const std::uint32_t p = z.prec();
    if (!z.finite()) return std::nullopt;
    if (z.is_real()) {
        if (nonnegative(z.re)) {
            auto s = z.re.sqrt();
            if (!s) return std::nullopt;
            return ComplexBall::of_real(std::move(*s));
        }
        // i·sqrt(-x) for x < 0, from above on the cut.
        auto up = z.re.nonnegative_part();
        auto down = z.re.neg().nonnegative_part();
        if (!down) return std::nullopt;
        auto s = down->sqrt();
        if (!s) return std::nullopt;
        ArbBall re = real_zero(p);
        if (up) {
            auto r = up->sqrt();
            if (!r) return std::nullopt;
            re = std::move(*r);
        }
        return cplx(std::move(re), both ? symmetric(*s) : std::move(*s));
    }
    auto m = modulus(z);
    if (!m) return std::nullopt;
    // sqrt(z) = a + i·im/(2a) with a = sqrt((|z| + re)/2), or with b =
    // sqrt((|z| - re)/2) the same from the other side, whichever is not
    // near 0.
    auto root = [&](const ArbBall& v) -> std::optional<ArbBall> {
        auto part = half(v).nonnegative_part();
        if (!part) return std::nullopt;
        return part->sqrt();
    };
    auto a = root(ArbBall::add(*m, z.re));
    auto b = root(ArbBall::sub(*m, z.re));
    if (!a || !b) return std::nullopt;
    if (positive(*a)) {
        auto im = ArbBall::div(z.im, ArbBall::mul(real_of(2, p), *a));
        if (!im) return std::nullopt;
        return cplx(std::move(*a), std::move(*im));
    }
    if (positive(z.im) || negative(z.im)) {
        auto re = ArbBall::div(z.im.abs().value_or(symmetric(z.im)), ArbBall::mul(real_of(2, p), *b));
        if (!re) return std::nullopt;
        return cplx(std::move(*re), positive(z.im) ? std::move(*b) : b->neg());
    }
    return cplx(std::move(*a), symmetric(*b));
}

std::optional<ComplexBall> exp_of(const ComplexBall& z) {
    auto e = z.re.exp();
    if (!e) return std::nullopt;
    if (z.is_real()) return ComplexBall::of_real(std::move(*e));
    auto c = z.im.cos(), s = z.im.sin();
    if (!c || !s) return std::nullopt;
    return cplx(ArbBall::mul(*e, *c), ArbBall::mul(*e, *s));
}

// sin, cos, sinh and cosh of x + i·y from the real functions of x and y.
std::optional<ComplexBall> trig(const ComplexBall& z, bool sine, bool hyperbolic) {
    const ArbBall& x = hyperbolic ? z.im : z.re;
    const ArbBall& y = hyperbolic ? z.re : z.im;
    auto sx = x.sin(), cx = x.cos(), shy = y.sinh(), chy = y.cosh();
    if (!sx || !cx || !shy || !chy) return std::nullopt;
    // sin(x + iy) = sin x cosh y + i cos x sinh y; cos(x + iy) = cos x cosh y
    // - i sin x sinh y; sinh z = -i sin(iz) and cosh z = cos(iz), with
    // iz = -y + ix read as x' = im, y' = -re.
    if (!hyperbolic) {
        if (sine) return cplx(ArbBall::mul(*sx, *chy), ArbBall::mul(*cx, *shy));
        return cplx(ArbBall::mul(*cx, *chy), ArbBall::mul(*sx, *shy).neg());
    }
    // sinh(a + ib) = sinh a cos b + i cosh a sin b; cosh(a + ib) = cosh a
    // cos b + i sinh a sin b (here x = b, y = a).
    if (sine) return cplx(ArbBall::mul(*shy, *cx), ArbBall::mul(*chy, *sx));
    return cplx(ArbBall::mul(*chy, *cx), ArbBall::mul(*shy, *sx));
}

// asin z = -i·log(i·z + sqrt(1 - z^2)), both sides held on the cuts.
std::optional<ComplexBall> asin_of(const ComplexBall& z) {
    const std::uint32_t p = z.prec();
    auto r = sqrt_of(sub(constant(1, p), mul(z, z)), true);
    if (!r) return std::nullopt;
    auto l = log_of(add(times_i(z), *r), true);
    if (!l) return std::nullopt;
    return cplx(l->im, l->re.neg());
}

// atan z = (i/2)·(log(1 - i·z) - log(1 + i·z)).
std::optional<ComplexBall> atan_of(const ComplexBall& z) {
    const std::uint32_t p = z.prec();
    const ComplexBall iz = times_i(z);
    auto a = log_of(sub(constant(1, p), iz), true), b = log_of(add(constant(1, p), iz), true);
    if (!a || !b) return std::nullopt;
    const ComplexBall d = sub(*a, *b);
    return cplx(half(d.im).neg(), half(d.re));
}

// [min(1, v), max(1, v)] over the ball v: the range of an integrand monotone
// in sin(t)^2 on [0, phi], from its value 1 at 0 to v at phi.
ArbBall from_one_to(const ArbBall& v) {
    MpFloat lo = v.lo_down(), hi = v.hi_up();
    MpFloat one(lo.prec());
    mpfr_set_ui(one.get(), 1, RN);
    mpfr_min(lo.get(), lo.get(), one.get(), RD);
    mpfr_max(hi.get(), hi.get(), one.get(), RU);
    return between(lo, hi, v.prec());
}

// F(phi, m), E(phi, m) and Pi(n, phi, m) for real arguments with |phi| <=
// pi/2, where sin(t)^2 grows from 0 to sin(phi)^2 on [0, |phi|]: the
// integral is phi times a mean of the integrand, which lies in its range.
// These balls do not narrow with the precision; they show a value away from
// 0 (all three integrands are positive there) and little else, and stand
// where the ball layer has none: E off its real domain, where the integrand
// leaves the line, and the corners its enclosures decline.
// With `complete`, phi is pi/2 (E(m)), where sin(phi)^2 is 1.
std::optional<ComplexBall> elliptic(kernel::Head head, std::span<const ComplexBall> args, bool complete = false) {
    for (const ComplexBall& a : args)
        if (!a.is_real() || !a.finite()) return std::nullopt;
    if (!complete) {
        std::vector<ArbBall> reals;
        reals.reserve(args.size());
        for (const ComplexBall& a : args) reals.push_back(a.re);
        if (auto v = ball::ball_value(head, reals)) return ComplexBall::of_real(std::move(*v));
    }
    const ArbBall& phi = args[head == kernel::Head::EllipticPi ? 1 : 0].re;
    const std::uint32_t p = phi.prec();
    const ArbBall one = real_of(1, p);
    auto size = phi.abs();
    if (!size || !finite(*size)) return std::nullopt;
    if (!complete && !positive(ArbBall::sub(half_pi(p), *size))) return std::nullopt;
    auto si = phi.sin();
    if (!si) return std::nullopt;
    const ArbBall s = complete ? one : square(*si);
    const ArbBall& m = args.back().re;
    const ArbBall w = ArbBall::sub(one, ArbBall::mul(m, s));
    if (head == kernel::Head::EllipticE) {
        if (nonnegative(w)) {
            auto h = w.sqrt();
            if (!h) return std::nullopt;
            return ComplexBall::of_real(ArbBall::mul(phi, from_one_to(*h)));
        }
        // Past the t1 with m·sin(t1)^2 = 1/2 the integrand leaves the line:
        // on [0, t1] it lies in [1/sqrt(2), 1] and on [t1, |phi|] its real
        // part in [0, 1/sqrt(2)], its imaginary part within sqrt(m - 1).
        if (!positive(phi) && !negative(phi)) return std::nullopt;
        auto q = ArbBall::div(one, ArbBall::mul(real_of(2, p), m));
        if (!q || !positive(*q)) return std::nullopt;
        auto r = q->sqrt();
        auto t1 = r ? r->asin() : std::nullopt;
        if (!t1 || !positive(ArbBall::sub(*size, *t1))) return std::nullopt;
        auto spread = ArbBall::sub(m, one).nonnegative_part();
        auto lift = spread ? spread->sqrt() : std::nullopt;
        if (!lift) return std::nullopt;
        MpFloat lo = t1->lo_down(), hi = size->hi_up();
        mpfr_mul_d(lo.get(), lo.get(), 0.7071067811865475, RD);
        ArbBall re = between(lo, hi, p);
        if (negative(phi)) re = re.neg();
        return cplx(std::move(re), symmetric(ArbBall::mul(*size, *lift)));
    }
    if (!positive(w)) return std::nullopt;
    auto g = w.sqrt();
    auto f = g ? ArbBall::div(one, *g) : std::nullopt;
    if (!f) return std::nullopt;
    ArbBall range = from_one_to(*f);
    if (head == kernel::Head::EllipticPi) {
        const ArbBall w1 = ArbBall::sub(one, ArbBall::mul(args[0].re, s));
        if (!positive(w1)) return std::nullopt;
        auto f1 = ArbBall::div(one, w1);
        if (!f1) return std::nullopt;
        const ArbBall r1 = from_one_to(*f1);
        MpFloat lo = r1.lo_down(), hi = r1.hi_up();
        const MpFloat lo2 = range.lo_down(), hi2 = range.hi_up();
        mpfr_mul(lo.get(), lo.get(), lo2.get(), RD);
        mpfr_mul(hi.get(), hi.get(), hi2.get(), RU);
        range = between(lo, hi, p);
    }
    return ComplexBall::of_real(ArbBall::mul(phi, range));
}

// A ball of the same points at precision p: raised, it is the same ball;
// lowered, the midpoint's rounding joins the radius.
ArbBall at_prec(const ArbBall& b, std::uint32_t p) {
    MpFloat r(static_cast<mpfr_prec_t>(p));
    mpfr_set(r.get(), b.rad().get(), RU);
    return ArbBall::add(ArbBall::from_mpfr(b.mid().get(), p), ArbBall(MpFloat(static_cast<mpfr_prec_t>(p)), std::move(r), p));
}
ComplexBall at_prec(const ComplexBall& z, std::uint32_t p) { return cplx(at_prec(z.re, p), at_prec(z.im, p)); }

// The box z widened by [-r, r] in both parts.
ComplexBall widened(const ComplexBall& z, const MpFloat& r) {
    const std::uint32_t p = z.prec();
    MpFloat rad(static_cast<mpfr_prec_t>(p));
    mpfr_set(rad.get(), r.get(), RU);
    const ArbBall spread(MpFloat(static_cast<mpfr_prec_t>(p)), std::move(rad), p);
    return cplx(ArbBall::add(z.re, spread), ArbBall::add(z.im, spread));
}

// The largest |re| and |im| of a finite rectangle, rounded up, as doubles.
double max_abs(const ArbBall& b) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    mpfr_abs(lo.get(), lo.get(), RU);
    mpfr_abs(hi.get(), hi.get(), RU);
    mpfr_max(hi.get(), hi.get(), lo.get(), RU);
    return mpfr_get_d(hi.get(), RU);
}
// The smallest |v| over a finite ball, rounded down: 0 where it holds 0.
double min_abs(const ArbBall& b) {
    if (positive(b)) return mpfr_get_d(b.lo_down().get(), RD);
    if (negative(b)) {
        MpFloat hi = b.hi_up();
        mpfr_neg(hi.get(), hi.get(), RD);
        return mpfr_get_d(hi.get(), RD);
    }
    return 0.0;
}

// |z|^2 past which erf has no ball here: the terms of its series grow to
// e^(|z|^2) before they fall, each bit of that paid in working precision.
constexpr double kMaxErfSquare = 256.0;

// erf(z) = 2/sqrt(pi) · sum_n (-1)^n z^(2n+1)/(n!·(2n + 1)), in rectangle
// arithmetic over the whole box, the sum stopped once the terms fall by
// half each step and are below 2^-(p + 16); the tail, at most twice the
// first neglected term at the box's largest |z|, joins both parts.
std::optional<ComplexBall> erf_of(const ComplexBall& z) {
    const std::uint32_t p = z.prec();
    const double a = max_abs(z.re), b = max_abs(z.im);
    // |z|^2 rounded up, as an upward MPFR sum.
    MpFloat m2(64);
    {
        MpFloat t(64);
        mpfr_set_d(m2.get(), a, RU);
        mpfr_sqr(m2.get(), m2.get(), RU);
        mpfr_set_d(t.get(), b, RU);
        mpfr_sqr(t.get(), t.get(), RU);
        mpfr_add(m2.get(), m2.get(), t.get(), RU);
    }
    const double w2 = mpfr_get_d(m2.get(), RU);
    if (!(w2 <= kMaxErfSquare)) return std::nullopt;
    const std::uint32_t wp = p + 32 + static_cast<std::uint32_t>(std::ceil(w2 * 1.4426950408889634));
    const ComplexBall zz = at_prec(z, wp);
    const ComplexBall w = mul(zz, zz);
    ComplexBall term = zz, sum = zz;
    // bound = |z|·|z|^(2n)/n!, rounded up.
    MpFloat bound(64), limit(64);
    mpfr_sqrt(bound.get(), m2.get(), RU);
    mpfr_set_ui_2exp(limit.get(), 1, -static_cast<mpfr_exp_t>(p + 16), RN);
    for (unsigned long n = 1;; ++n) {
        term = mul(term, w);
        auto q = ArbBall::div(real_of(1, wp), real_of(static_cast<long>(n), wp));
        if (!q) return std::nullopt;
        term = cplx(ArbBall::mul(term.re, *q).neg(), ArbBall::mul(term.im, *q).neg());
        auto f = ArbBall::div(real_of(1, wp), real_of(static_cast<long>(2 * n + 1), wp));
        if (!f) return std::nullopt;
        sum = add(sum, cplx(ArbBall::mul(term.re, *f), ArbBall::mul(term.im, *f)));
        mpfr_mul(bound.get(), bound.get(), m2.get(), RU);
        mpfr_div_ui(bound.get(), bound.get(), n + 1, RU);
        if (static_cast<double>(n + 2) > 2.0 * w2 && mpfr_lessequal_p(bound.get(), limit.get())) break;
    }
    // The tail after term n is at most 2·bound/(2n + 3) <= bound.
    sum = widened(sum, bound);
    auto root_pi = pi_ball(wp).sqrt();
    if (!root_pi) return std::nullopt;
    auto scale = ArbBall::div(real_of(2, wp), *root_pi);
    if (!scale) return std::nullopt;
    return at_prec(cplx(ArbBall::mul(sum.re, *scale), ArbBall::mul(sum.im, *scale)), p);
}

// Terms of Stirling's series for log gamma, and the most factors the
// argument is shifted by to make it large.
constexpr unsigned kStirlingTerms = 32;
constexpr double kMaxGammaShift = 4096;
// Bits past which a gamma ball is no narrower: the shift grows as
// 2^(bits/63).
constexpr std::uint32_t kMaxGammaBits = 320;

// B_0, ..., B_n by sum_{k <= m} C(m + 1, k)·B_k = 0.
std::vector<mpq_class> bernoulli_numbers(unsigned n) {
    std::vector<mpq_class> b(n + 1);
    b[0] = 1;
    for (unsigned m = 1; m <= n; ++m) {
        mpq_class acc = 0;
        mpz_class c = 1;  // C(m + 1, k)
        for (unsigned k = 0; k < m; ++k) {
            acc += mpq_class(c) * b[k];
            c = c * (m + 1 - k) / (k + 1);
        }
        b[m] = -acc / (m + 1);
    }
    return b;
}

// log gamma(w) for Re w >= R > 0 by Stirling's series through the
// (K - 1)-th term: the remainder is at most the K-th term's size times
// sec(arg(w)/2)^(2K) <= 2^K.
std::optional<ComplexBall> log_gamma_stirling(const ComplexBall& w, const std::vector<mpq_class>& b, double reach) {
    const std::uint32_t p = w.prec();
    auto l = log_of(w, false);
    auto inv = inverse(w);
    if (!l || !inv) return std::nullopt;
    ComplexBall acc = sub(mul(sub(w, ComplexBall::of_real(half(real_of(1, p)))), *l), w);
    auto log_2pi = ArbBall::mul(real_of(2, p), pi_ball(p)).log();
    if (!log_2pi) return std::nullopt;
    acc = add(acc, ComplexBall::of_real(half(*log_2pi)));
    const ComplexBall inv2 = mul(*inv, *inv);
    ComplexBall power = *inv;  // w^(1 - 2k)
    for (unsigned k = 1; k < kStirlingTerms; ++k) {
        const ArbBall c = ArbBall::from_rational(b[2 * k] / (2 * k * (2 * k - 1)), p);
        acc = add(acc, cplx(ArbBall::mul(power.re, c), ArbBall::mul(power.im, c)));
        power = mul(power, inv2);
    }
    // |B_2K|·2^K/(2K(2K - 1)·reach^(2K - 1)), rounded up.
    const unsigned K = kStirlingTerms;
    MpFloat e(static_cast<mpfr_prec_t>(p)), r(static_cast<mpfr_prec_t>(p));
    const mpq_class lead = abs(b[2 * K]) / (2 * K * (2 * K - 1));
    mpfr_set_q(e.get(), lead.get_mpq_t(), RU);
    mpfr_mul_2ui(e.get(), e.get(), K, RU);
    mpfr_set_d(r.get(), reach, RD);
    mpfr_pow_ui(r.get(), r.get(), 2 * K - 1, RD);
    mpfr_div(e.get(), e.get(), r.get(), RU);
    return widened(acc, e);
}

// gamma(z) for a box with Re z > 0: gamma(z + N)/(z (z + 1) ... (z + N -
// 1)), N making |z + N| at least the reach where the remainder of
// Stirling's series is below 2^-(bits + 10).
std::optional<ComplexBall> gamma_right(const ComplexBall& z) {
    const std::uint32_t p = z.prec();
    const unsigned K = kStirlingTerms;
    const std::vector<mpq_class> b = bernoulli_numbers(2 * K);
    const double bits = static_cast<double>(std::min(p, kMaxGammaBits)) + 10;
    const mpq_class lead = abs(b[2 * K]) / (2 * K * (2 * K - 1));
    const double log2_lead = std::log2(lead.get_d());
    const double reach = std::exp2((log2_lead + K + bits) / (2 * K - 1)) + 1;
    const double re_lo = mpfr_get_d(z.re.lo_down().get(), RD);
    double shift = 0;
    if (std::max(re_lo, min_abs(z.im)) < reach) shift = std::ceil(reach - re_lo) + 1;
    if (!(shift <= kMaxGammaShift)) return std::nullopt;
    const std::uint32_t wp = p + 32;
    ComplexBall w = at_prec(z, wp), product = constant(1, wp);
    for (long k = 0; k < static_cast<long>(shift); ++k) {
        product = mul(product, w);
        w = add(w, constant(1, wp));
    }
    // Re w >= reach, or |Im w| >= reach with Re w > 0: |w| >= reach either way.
    auto lg = log_gamma_stirling(w, b, reach);
    if (!lg) return std::nullopt;
    auto g = exp_of(*lg);
    if (!g) return std::nullopt;
    auto q = div(*g, product);
    if (!q) return std::nullopt;
    return at_prec(*q, p);
}

// gamma at a complex box: directly right of the line Re z = 0, by the
// reflection gamma(z) = pi/(sin(pi·z)·gamma(1 - z)) left of Re z = 1; a
// box across both has none, nor has one whose sine may vanish (a pole).
std::optional<ComplexBall> gamma_of(const ComplexBall& z) {
    const std::uint32_t p = z.prec();
    if (positive(z.re)) return gamma_right(z);
    if (!negative(ArbBall::sub(z.re, real_of(1, p)))) return std::nullopt;
    auto g = gamma_right(sub(constant(1, p), z));
    const ComplexBall piz = mul(ComplexBall::of_real(pi_ball(p)), z);
    auto s = trig(piz, true, false);
    if (!g || !s) return std::nullopt;
    return div(ComplexBall::of_real(pi_ball(p)), mul(*s, *g));
}

// Steps of the arithmetic-geometric mean after which K(m) and E(m) have
// no ball here: the means come within a quarter of each other after about
// log2(log2 |m|) steps from 1 and sqrt(1 - m), and then agree to twice as
// many bits at each step.
constexpr int kMaxAgmSteps = 64;

// K(m) and, with `second`, E(m) for m off the cut [1, inf): K(m) = pi/(2·M)
// and E(m) = K(m)·(1 - sum_n 2^(n-1)·c_n^2), where M is the mean of a_0 = 1
// and b_0 = sqrt(1 - m), c_0^2 = m and c_(n+1) = (a_n - b_n)/2. Off the cut
// b_0 lies in the right half-plane, and so do all the means: there b_(n+1)
// = sqrt(a_n)·sqrt(b_n) is the right choice of the root, every step is
// analytic in m, and the formulas of 0 < m < 1 hold on the whole cut plane.
// Once |a_n - b_n| <= |a_n|/4 the distance falls at least 24-fold at each
// step, so M lies within |a_n - b_n| of a_n and the rest of the sum within
// 2^n·|a_n - b_n|^2/2 of the part summed. A box that reaches the cut, or
// means whose boxes leave the half-plane, have none.
std::optional<ComplexBall> complete_elliptic(const ComplexBall& m, bool second) {
    const std::uint32_t p = m.prec(), wp = p + 32;
    const ComplexBall mm = at_prec(m, wp);
    auto b0 = sqrt_of(sub(constant(1, wp), mm), false);
    if (!b0 || !positive(b0->re)) return std::nullopt;
    ComplexBall a = constant(1, wp), b = *b0;
    ComplexBall sum = cplx(half(mm.re), half(mm.im));
    MpFloat quarter_gap(64), last(64);
    mpfr_set_inf(last.get(), 1);
    for (int n = 0; n < kMaxAgmSteps; ++n) {
        const ComplexBall gap = sub(a, b);
        auto d = modulus(gap), size = modulus(a);
        if (!d || !size || !zero::finite(*d)) return std::nullopt;
        const MpFloat dist = d->hi_up();
        mpfr_mul_2ui(quarter_gap.get(), dist.get(), 2, RU);
        // Within a quarter, and narrow or no longer narrowing (the boxes'
        // own width left): the bounds above hold from here on.
        MpFloat fine(64);
        mpfr_mul_2si(fine.get(), size->lo_down().get(), -static_cast<long>(wp), RD);
        mpfr_div_2ui(last.get(), last.get(), 1, RD);
        if (mpfr_lessequal_p(quarter_gap.get(), size->lo_down().get()) &&
            (mpfr_lessequal_p(dist.get(), fine.get()) || mpfr_greaterequal_p(dist.get(), last.get()))) {
            const ComplexBall mean = widened(a, dist);
            auto k = div(ComplexBall::of_real(pi_ball(wp)), mul(constant(2, wp), mean));
            if (!k) return std::nullopt;
            if (!second) return at_prec(*k, p);
            MpFloat rest(64);
            mpfr_sqr(rest.get(), dist.get(), RU);
            mpfr_mul_2si(rest.get(), rest.get(), n - 1, RU);
            return at_prec(mul(*k, sub(constant(1, wp), widened(sum, rest))), p);
        }
        mpfr_set(last.get(), dist.get(), RU);
        if (!positive(a.re) || !positive(b.re)) return std::nullopt;
        auto ra = sqrt_of(a, false), rb = sqrt_of(b, false);
        if (!ra || !rb) return std::nullopt;
        // 2^n·c_(n+1)^2 = 2^(n-2)·(a_n - b_n)^2.
        const ComplexBall g2 = mul(gap, gap);
        const ArbBall weight = ArbBall::from_f64(std::ldexp(1.0, n - 2), wp);
        sum = add(sum, cplx(ArbBall::mul(g2.re, weight), ArbBall::mul(g2.im, weight)));
        a = cplx(half(ArbBall::add(a.re, b.re)), half(ArbBall::add(a.im, b.im)));
        b = mul(*ra, *rb);
    }
    return std::nullopt;
}

// The inverse hyperbolic functions through the circular ones: asinh z =
// -i·asin(i·z), atanh z = -i·atan(i·z), and acosh z = log(z + sqrt(z +
// 1)·sqrt(z - 1)), both sides held on the cuts. Each is real at a real
// argument inside its real domain, where the imaginary part is dropped.
std::optional<ComplexBall> minus_i_times(const std::optional<ComplexBall>& w) {
    if (!w) return std::nullopt;
    return cplx(w->im, w->re.neg());
}
std::optional<ComplexBall> acosh_of(const ComplexBall& z) {
    const std::uint32_t p = z.prec();
    auto a = sqrt_of(add(z, constant(1, p)), true), b = sqrt_of(sub(z, constant(1, p)), true);
    if (!a || !b) return std::nullopt;
    return log_of(add(z, mul(*a, *b)), true);
}
std::optional<ComplexBall> real_if(const std::optional<ComplexBall>& w, bool real) {
    if (!w || !real) return w;
    return ComplexBall::of_real(w->re);
}

// The real functions of the system without a ball of the real walk:
// sign, heaviside (1/2 at 0), min and max, by the ends of the balls, and
// the real cube root.
std::optional<ArbBall> step_of(kernel::Head head, const ArbBall& x) {
    const std::uint32_t p = x.prec();
    if (!finite(x)) return std::nullopt;
    const bool heaviside = head == kernel::Head::Heaviside;
    if (positive(x)) return real_of(1, p);
    if (negative(x)) return real_of(heaviside ? 0 : -1, p);
    // [0, 1] or [-1, 1].
    return heaviside ? ArbBall(0.5, 0.5, p) : ArbBall(0.0, 1.0, p);
}
std::optional<ArbBall> cbrt_of(const ArbBall& x) {
    const std::uint32_t p = x.prec();
    if (!positive(x) && !negative(x)) return std::nullopt;
    auto m = x.abs();
    if (!m) return std::nullopt;
    auto third = ArbBall::div(real_of(1, p), real_of(3, p));
    if (!third) return std::nullopt;
    ArbBall r = ArbBall::pow(*m, *third);
    return positive(x) ? r : r.neg();
}
std::optional<ArbBall> extremum_of(bool largest, std::span<const ComplexBall> args) {
    if (!args[0].is_real() || !finite(args[0].re)) return std::nullopt;
    MpFloat lo = args[0].re.lo_down(), hi = args[0].re.hi_up();
    for (const ComplexBall& a : args.subspan(1)) {
        if (!a.is_real() || !finite(a.re)) return std::nullopt;
        const MpFloat l = a.re.lo_down(), h = a.re.hi_up();
        if (largest) {
            mpfr_max(lo.get(), lo.get(), l.get(), RD);
            mpfr_max(hi.get(), hi.get(), h.get(), RU);
        } else {
            mpfr_min(lo.get(), lo.get(), l.get(), RD);
            mpfr_min(hi.get(), hi.get(), h.get(), RU);
        }
    }
    return between(lo, hi, args[0].prec());
}

// Whether a real ball lies inside the open interval of the head's real
// domain (kernel/heads.hpp), away from its ends, where the inverse
// hyperbolic functions are real.
bool inside_real_domain(kernel::Head head, const ArbBall& x) {
    const kernel::RealDomain& d = kernel::real_domain(head);
    const std::uint32_t p = x.prec();
    if (!d.lo_infinite && !positive(ArbBall::sub(x, real_of(d.lo, p)))) return false;
    if (!d.hi_infinite && !positive(ArbBall::sub(real_of(d.hi, p), x))) return false;
    return true;
}

// The functions of real arguments with real values, by the real balls.
std::optional<ArbBall> real_function(kernel::Head head, const ArbBall& x) {
    if (head == kernel::Head::Sign || head == kernel::Head::Heaviside) return step_of(head, x);
    if (head == kernel::Head::Cbrt) return cbrt_of(x);
    // ln is log.
    const ball::BallFn f = ball::ball_evaluator(head == kernel::Head::Ln ? kernel::Head::Log : head);
    if (f == nullptr) return std::nullopt;
    return (x.*f)();
}

}  // namespace

std::optional<ComplexBall> div(const ComplexBall& a, const ComplexBall& b) {
    auto inv = inverse(b);
    if (!inv) return std::nullopt;
    return mul(a, *inv);
}

std::optional<ComplexBall> powi(const ComplexBall& z, std::int64_t n) {
    const std::uint32_t p = z.prec();
    if (z.is_real()) {
        if (n < 0 && z.re.contains(0.0)) return std::nullopt;
        return ComplexBall::of_real(ArbBall::powi(z.re, n));
    }
    if (n == 0) return constant(1, p);
    std::uint64_t k = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    ComplexBall acc = constant(1, p), base = z;
    while (k > 0) {
        if (k & 1) acc = mul(acc, base);
        k >>= 1;
        if (k > 0) base = mul(base, base);
    }
    if (n > 0) return acc;
    return inverse(acc);
}

std::optional<ComplexBall> function(kernel::Head head, std::span<const ComplexBall> args) {
    using H = kernel::Head;
    if (args.empty()) return std::nullopt;
    const ComplexBall& z = args[0];
    const std::uint32_t p = z.prec();
    if (args.size() == 1 && z.is_real())
        if (auto r = real_function(head, z.re)) return ComplexBall::of_real(std::move(*r));
    if (args.size() == 1) {
        if (!z.finite()) return std::nullopt;
        switch (head) {
            case H::Exp: return exp_of(z);
            case H::Log:
            case H::Ln: return log_of(z, false);
            case H::Sqrt: return sqrt_of(z, false);
            case H::Sin:
            case H::Cos: return trig(z, head == H::Sin, false);
            case H::Sinh:
            case H::Cosh: return trig(z, head == H::Sinh, true);
            case H::Tan:
            case H::Tanh: {
                const bool h = head == H::Tanh;
                auto s = trig(z, true, h), c = trig(z, false, h);
                if (!s || !c) return std::nullopt;
                return div(*s, *c);
            }
            case H::Abs: {
                auto m = modulus(z);
                if (!m) return std::nullopt;
                return ComplexBall::of_real(std::move(*m));
            }
            case H::Asin: return asin_of(z);
            case H::Acos: {
                auto a = asin_of(z);
                if (!a) return std::nullopt;
                return sub(ComplexBall::of_real(half_pi(p)), *a);
            }
            case H::Atan: return atan_of(z);
            case H::Erf: return erf_of(z);
            case H::Erfc: {
                auto e = erf_of(z);
                if (!e) return std::nullopt;
                return sub(constant(1, p), *e);
            }
            case H::Gamma: return gamma_of(z);
            // Real inside (-1, 1) and at and past 1.
            case H::Asinh: return real_if(minus_i_times(asin_of(times_i(z))), z.is_real());
            case H::Atanh:
                return real_if(minus_i_times(atan_of(times_i(z))), z.is_real() && inside_real_domain(head, z.re));
            case H::Acosh: return real_if(acosh_of(z), z.is_real() && inside_real_domain(head, z.re));
            case H::Cbrt: {
                // On the negative reals cbrt is the real root, the limit of
                // neither side: a box that may meet them has no ball here.
                if (!positive(z.re) && z.im.contains(0.0)) return std::nullopt;
                auto l = log_of(z, false);
                auto third = ArbBall::div(real_of(1, p), real_of(3, p));
                if (!l || !third) return std::nullopt;
                return exp_of(cplx(ArbBall::mul(l->re, *third), ArbBall::mul(l->im, *third)));
            }
            // Off the line by the means; on it, past the real domain of E,
            // by the bounds of the integrand.
            case H::EllipticK: return z.is_real() ? std::nullopt : complete_elliptic(z, false);
            case H::EllipticE:
                if (!z.is_real()) return complete_elliptic(z, true);
                return elliptic(H::EllipticE, std::array{ComplexBall::of_real(half_pi(p)), z}, true);
            default: return std::nullopt;
        }
    }
    if ((head == H::Min || head == H::Max) && !args.empty()) {
        auto m = extremum_of(head == H::Max, args);
        if (!m) return std::nullopt;
        return ComplexBall::of_real(std::move(*m));
    }
    if (head == H::Atan2 && args.size() == 2) {
        if (!args[0].is_real() || !args[1].is_real()) return std::nullopt;
        auto a = ArbBall::atan2(args[0].re, args[1].re);
        if (!a) return std::nullopt;
        return ComplexBall::of_real(std::move(*a));
    }
    if ((head == H::EllipticF || head == H::EllipticE) && args.size() == 2) return elliptic(head, args);
    if (head == H::EllipticPi && args.size() == 3) return elliptic(head, args);
    return std::nullopt;
}

}  // namespace complex_ball

ComplexBalls::ComplexBalls(const kernel::ExprPool& pool, std::uint32_t prec, SafeHashMap<ExprId, ArbBall> bindings,
                           SafeHashMap<ExprId, ComplexBall> complex_bindings)
    : pool_(pool), prec_(prec), bindings_(std::move(bindings)), complex_bindings_(std::move(complex_bindings)) {
    ball::check_prec(prec);
}

std::optional<ComplexBall> ComplexBalls::node_value(ExprId id, std::span<const ExprId> kids) {
    const ExprData& d = pool_.node(id);
    auto kid = [&](std::size_t k) -> const std::optional<ComplexBall>& { return memo_.at(kids[k]); };
    for (std::size_t k = 0; k < kids.size(); ++k)
        if (!kid(k)) return std::nullopt;
    switch (kernel::tag_of(d)) {
        case Tag::Symbol: {
            if (pool_.is_imaginary_unit(id)) return cplx(real_zero(prec_), real_of(1, prec_));
            if (auto c = complex_bindings_.find(id); c != complex_bindings_.end()) return c->second;
            auto it = bindings_.find(id);
            if (it == bindings_.end()) return std::nullopt;
            return ComplexBall::of_real(it->second);
        }
        case Tag::Integer: return ComplexBall::of_real(ArbBall::from_integer(std::get<kernel::Integer>(d).value, prec_));
        case Tag::Rational:
            return ComplexBall::of_real(ArbBall::from_rational(std::get<kernel::Rational>(d).value, prec_));
        case Tag::Float: {
            const auto& f = std::get<kernel::Float>(d);
            if (mpfr_number_p(f.value.get()) == 0) return std::nullopt;
            return ComplexBall::of_real(ArbBall::from_mpfr(f.value.get(), prec_));
        }
        case Tag::Add: {
            ComplexBall acc = complex_ball::constant(0, prec_);
            for (std::size_t k = 0; k < kids.size(); ++k) acc = complex_ball::add(acc, *kid(k));
            return acc;
        }
        case Tag::Mul: {
            ComplexBall acc = complex_ball::constant(1, prec_);
            for (std::size_t k = 0; k < kids.size(); ++k) acc = complex_ball::mul(acc, *kid(k));
            return acc;
        }
        case Tag::Pow: {
            const ComplexBall& b = *kid(0);
            const ComplexBall& e = *kid(1);
            const ExprData& en = pool_.node(std::get<kernel::Pow>(d).exp);
            if (const auto* n = std::get_if<kernel::Integer>(&en)) {
                if (!n->value.fits_slong_p()) return std::nullopt;
                return complex_ball::powi(b, n->value.get_si());
            }
            const bool zero_base = exact_zero(b.re) && exact_zero(b.im);
            if (zero_base) {
                // 0^u is 0 where Re u > 0 and 1 at u = 0; it has no other value.
                if (positive(e.re)) return complex_ball::constant(0, prec_);
                if (exact_zero(e.re) && exact_zero(e.im)) return complex_ball::constant(1, prec_);
                return std::nullopt;
            }
            if (b.is_real() && e.is_real() && positive(b.re)) return ComplexBall::of_real(ArbBall::pow(b.re, e.re));
            auto l = complex_ball::function(kernel::Head::Log, std::span<const ComplexBall>(&b, 1));
            if (!l) return std::nullopt;
            const ComplexBall t = complex_ball::mul(e, *l);
            return complex_ball::function(kernel::Head::Exp, std::span<const ComplexBall>(&t, 1));
        }
        case Tag::Func: {
            std::vector<ComplexBall> args;
            args.reserve(kids.size());
            for (std::size_t k = 0; k < kids.size(); ++k) args.push_back(*kid(k));
            return complex_ball::function(pool_.head(id), args);
        }
        default: return std::nullopt;
    }
}

std::optional<ComplexBall> ComplexBalls::value(ExprId root) {
    if (auto it = memo_.find(root); it != memo_.end()) return it->second;
    // Children before their parent, without recursion on the depth.
    struct Frame {
        ExprId id;
        bool expanded;
    };
    std::vector<Frame> stack{{root, false}};
    std::array<ExprId, 2> pair{};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const ExprId id = top.id;
        if (memo_.contains(id)) {
            stack.pop_back();
            continue;
        }
        const ExprData& d = pool_.node(id);
        const Tag tag = kernel::tag_of(d);
        const bool walks = tag == Tag::Add || tag == Tag::Mul || tag == Tag::Pow || tag == Tag::Func;
        std::span<const ExprId> kids;
        if (walks) kids = kernel::operator_children(d, pair);
        if (!top.expanded) {
            top.expanded = true;
            bool pending = false;
            for (ExprId k : kids)
                if (!memo_.contains(k)) {
                    stack.push_back({k, false});
                    pending = true;
                }
            if (pending) continue;
        }
        // The pair may have been overwritten by another node's read.
        if (walks) kids = kernel::operator_children(d, pair);
        std::optional<ComplexBall> v = node_value(id, kids);
        memo_.insert_or_assign(id, std::move(v));
        stack.pop_back();
    }
    return memo_.at(root);
}

}  // namespace quenlith::zero
