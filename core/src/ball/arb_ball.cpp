#include "ball/arb_ball.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "base/panic.hpp"

namespace quenlith::ball {

namespace {

constexpr mpfr_rnd_t RN = MPFR_RNDN;
constexpr mpfr_rnd_t RU = MPFR_RNDU;
constexpr mpfr_rnd_t RD = MPFR_RNDD;

// Above this precision 2^-p underflows as a double, so the plain rounding
// term vanishes; an inexact step still needs its error bound there.
constexpr std::uint32_t kDoubleTermLimit = 1074;

MpFloat zero(std::uint32_t p) { return MpFloat(static_cast<mpfr_prec_t>(p)); }

// |m| * 2^-p, exact. Added for every step when p <= 1074 (the plain rounding
// term) and beyond that only for inexact steps.
MpFloat term_of(const MpFloat& m, std::uint32_t p, bool inexact) {
    MpFloat t(m.prec());
    if (!mpfr_number_p(m.get())) {
        mpfr_set_inf(t.get(), 1);
        return t;
    }
    if (p > kDoubleTermLimit && !inexact) return t;
    mpfr_abs(t.get(), m.get(), RN);
    mpfr_mul_2si(t.get(), t.get(), -static_cast<long>(p), RU);
    // Below the exponent range MPFR rounds to 0 or to the smallest positive
    // float, an error no relative bound covers; the smallest positive float
    // bounds it.
    if (inexact && (mpfr_zero_p(m.get()) || mpfr_get_exp(m.get()) == mpfr_get_emin())) {
        MpFloat tiny(m.prec());
        mpfr_set_ui_2exp(tiny.get(), 1, mpfr_get_emin() - 1, RU);
        mpfr_max(t.get(), t.get(), tiny.get(), RU);
    }
    return t;
}

// The error bound of one inexact rounding of m at precision p, 0 when exact.
MpFloat err_of(const MpFloat& m, std::uint32_t p, bool inexact) {
    MpFloat t(m.prec());
    if (!inexact) return t;
    return term_of(m, p, true);
}

void add_up(MpFloat& r, const MpFloat& x) { mpfr_add(r.get(), r.get(), x.get(), RU); }

void sanitize(MpFloat& r) {
    if (mpfr_nan_p(r.get())) mpfr_set_inf(r.get(), 1);
    if (mpfr_sgn(r.get()) < 0) mpfr_set_zero(r.get(), 1);
}

// A midpoint that overflowed or lost its meaning (inf - inf, 0 * inf) says
// nothing about where the exact value lies: only the whole line holds it.
ArbBall settled(MpFloat mid, MpFloat rad, std::uint32_t p) {
    if (!mpfr_number_p(mid.get())) return ArbBall::whole_line(p);
    sanitize(rad);
    return ArbBall(std::move(mid), std::move(rad), p);
}

MpFloat abs_of(const MpFloat& x) {
    MpFloat t(x.prec());
    mpfr_abs(t.get(), x.get(), RN);
    return t;
}

bool is_num(const MpFloat& x) { return mpfr_number_p(x.get()) != 0; }

// (lower + upper)/2 rounded at p, the midpoint of the two-end rules.
MpFloat centre(const MpFloat& lower, const MpFloat& upper, std::uint32_t p) {
    MpFloat m = zero(p);
    mpfr_add(m.get(), lower.get(), upper.get(), RN);
    mpfr_div_2ui(m.get(), m.get(), 1, RN);
    return m;
}

// The bits a ball's midpoint and radius may take past its precision, so
// that bounds of one sign far apart keep their near end.
constexpr long kMaxEndBits = 1L << 16;

// The bits that hold the exact sum of xs: from the top bit of the largest
// to the lowest bit set in any, with a carry for each doubling of their
// count; 1 when none is a nonzero number.
long exact_sum_bits(std::span<const mpfr_srcptr> xs) {
    long top = std::numeric_limits<long>::min(), low = std::numeric_limits<long>::max();
    for (mpfr_srcptr x : xs) {
        if (!mpfr_regular_p(x)) continue;
        const long e = mpfr_get_exp(x);
        top = std::max(top, e);
        low = std::min(low, e - static_cast<long>(mpfr_min_prec(x)));
    }
    if (top < low) return 1;
    return top - low + static_cast<long>(std::bit_width(xs.size()));
}

// The bits between the exponents of the ends L and U: those that a ball of
// them at p bits loses of the end nearer 0; 0 when an end is 0 (which the
// ball about U/2 holds exactly) or not a number.
long end_gap(const MpFloat& L, const MpFloat& U) {
    if (!mpfr_regular_p(L.get()) || !mpfr_regular_p(U.get())) return 0;
    const long l = mpfr_get_exp(L.get()), u = mpfr_get_exp(U.get());
    return l > u ? l - u : u - l;
}

// Past this many bits between the ends, the end nearer 0 is worth keeping.
constexpr long kEndLoss = 8;

// The precision at which a ball of the ends L and U keeps the end nearer 0
// to the relative accuracy of p bits: L = x^1000 of [0.9, 1.1] is 2^-151,
// U 2^137, and at p = 128 bits mid - rad of the ball around (L + U)/2 is
// 2^-151 only give or take 2^9; past 0 then, it becomes the ball [0, U],
// whose log has no value. The same holds across 0: x^79 of [-1, 7] is
// [-1, 7^79], whose lower end at 128 bits would lie near -2^94. Both ends
// have p bits, so at p plus the bits between their exponents the midpoint
// and the radius are exact and mid - rad is L itself. Only where the loss
// passes a few bits, and not past kMaxEndBits.
// An end computed in more bits than p (the exact sum of the ends of its
// terms, 1 + 2^-152) takes them all where they fit within kMaxEndBits.
std::uint32_t end_precision(const MpFloat& L, const MpFloat& U, std::uint32_t p) {
    const long gap = end_gap(L, U);
    if (gap <= kEndLoss || gap > kMaxEndBits || p > std::numeric_limits<std::uint32_t>::max() - kMaxEndBits - 2)
        return p;
    const mpfr_srcptr ends[2] = {L.get(), U.get()};
    const long wide = std::min(exact_sum_bits(ends) + 1, static_cast<long>(p) + kMaxEndBits + 2);
    return static_cast<std::uint32_t>(std::max(static_cast<long>(p) + gap + 2, wide));
}

// Whether the ball mid ± rad has ends so far apart that at its precision it
// has lost the one nearer 0: then a sum or product recomputed from the
// operands' ends keeps it. A rough look: the ends at a few bits are exact
// enough for their exponents.
bool ends_far_apart(const MpFloat& mid, const MpFloat& rad) {
    if (!mpfr_regular_p(mid.get()) || !mpfr_regular_p(rad.get())) return false;
    // |mid| and rad two binades apart leave both ends within a factor 3.
    const long em = mpfr_get_exp(mid.get()), er = mpfr_get_exp(rad.get());
    if (em > er + 1 || er > em + 1) return false;
    MpFloat lo(32), hi(32);
    mpfr_sub(lo.get(), mid.get(), rad.get(), MPFR_RNDN);
    mpfr_add(hi.get(), mid.get(), rad.get(), MPFR_RNDN);
    return end_gap(lo, hi) > kEndLoss;
}

// The ball with the given midpoint whose radius reaches the rigorous bounds
// [L, U] of the exact result; one around their centre, with the midpoint
// and the radius in more bits than p, where those keep the end near 0.
ArbBall from_bounds(MpFloat mid, const MpFloat& L, const MpFloat& U, std::uint32_t p) {
    if (const std::uint32_t wp = end_precision(L, U, p); wp != p) {
        MpFloat m = centre(L, U, wp), r1(static_cast<mpfr_prec_t>(wp)), r2(static_cast<mpfr_prec_t>(wp));
        mpfr_sub(r1.get(), m.get(), L.get(), RU);
        mpfr_sub(r2.get(), U.get(), m.get(), RU);
        mpfr_max(r1.get(), r1.get(), r2.get(), RU);
        return ArbBall(std::move(m), std::move(r1), p);
    }
    MpFloat r1 = zero(p), r2 = zero(p);
    mpfr_sub(r1.get(), mid.get(), L.get(), RU);
    mpfr_sub(r2.get(), U.get(), mid.get(), RU);
    MpFloat rad = zero(p);
    if (mpfr_nan_p(r1.get()) || mpfr_nan_p(r2.get())) {
        mpfr_set_inf(rad.get(), 1);
    } else {
        mpfr_max(rad.get(), r1.get(), r2.get(), RU);
    }
    // Bounds on one side of 0 keep the ball there: at the bottom of the
    // exponent range (exp(-10^30) in [0, 2^emin]) no midpoint between them
    // exists, and a ball around 0 would hold negatives, under which a
    // fractional power has no real value. [0, U] is the ball U/2 ± U/2.
    if (is_num(mid) && is_num(rad) && is_num(L) && is_num(U)) {
        const bool nonnegative = mpfr_sgn(L.get()) >= 0, nonpositive = mpfr_sgn(U.get()) <= 0;
        MpFloat end = zero(p);
        if (nonnegative) mpfr_sub(end.get(), mid.get(), rad.get(), RD);
        if (nonpositive) mpfr_add(end.get(), mid.get(), rad.get(), RU);
        if ((nonnegative && mpfr_sgn(end.get()) < 0) || (nonpositive && mpfr_sgn(end.get()) > 0)) {
            MpFloat half = zero(p);
            mpfr_div_2ui(half.get(), (nonnegative ? U : L).get(), 1, nonnegative ? RU : RD);
            MpFloat r = zero(p);
            mpfr_abs(r.get(), half.get(), RU);
            return ArbBall(std::move(half), std::move(r), p);
        }
    }
    return settled(std::move(mid), std::move(rad), p);
}

}  // namespace

void check_prec(std::uint64_t prec) {
    if (prec < 1 || prec > static_cast<std::uint64_t>(MPFR_PREC_MAX)) panic("precision out of range");
}

ArbBall::ArbBall(MpFloat mid, MpFloat rad, std::uint32_t prec)
    : mid_(std::move(mid)), rad_(std::move(rad)), prec_(prec) {}

ArbBall::ArbBall(double mid, double rad, std::uint32_t prec) : mid_(2), rad_(2), prec_(prec) {
    check_prec(prec);
    mid_ = zero(prec);
    int t = mpfr_set_d(mid_.get(), mid, RN);
    rad_ = zero(prec);
    mpfr_set_d(rad_.get(), std::fabs(rad), RU);
    if (t != 0) {
        // A precision below 53 bits cannot hold the given midpoint; the
        // radius takes the difference.
        MpFloat d = zero(64);
        mpfr_set_d(d.get(), mid, RN);
        mpfr_sub(d.get(), d.get(), mid_.get(), RU);
        mpfr_abs(d.get(), d.get(), RU);
        add_up(rad_, d);
    }
    sanitize(rad_);
}

ArbBall ArbBall::from_f64(double value, std::uint32_t prec) { return ArbBall(value, 0.0, prec); }

ArbBall ArbBall::from_integer(const mpz_class& n, std::uint32_t prec) {
    check_prec(prec);
    MpFloat m = zero(prec);
    int t = mpfr_set_z(m.get(), n.get_mpz_t(), RN);
    MpFloat r = zero(prec);
    if (t != 0) {
        // |m - n|, rounded upward.
        mpfr_sub_z(r.get(), m.get(), n.get_mpz_t(), MPFR_RNDA);
        mpfr_abs(r.get(), r.get(), RU);
    }
    return ArbBall(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::from_rational(const mpq_class& q, std::uint32_t prec) {
    check_prec(prec);
    MpFloat m = zero(prec);
    int t = mpfr_set_q(m.get(), q.get_mpq_t(), RN);
    MpFloat r = zero(prec);
    if (t != 0) {
        mpfr_sub_q(r.get(), m.get(), q.get_mpq_t(), MPFR_RNDA);
        mpfr_abs(r.get(), r.get(), RU);
    }
    return ArbBall(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::from_mpfr(mpfr_srcptr x, std::uint32_t prec) {
    check_prec(prec);
    MpFloat m = zero(prec);
    int t = mpfr_set(m.get(), x, RN);
    MpFloat r = zero(prec);
    if (t != 0) {
        mpfr_sub(r.get(), m.get(), x, MPFR_RNDA);
        mpfr_abs(r.get(), r.get(), RU);
    }
    if (!mpfr_number_p(m.get())) mpfr_set_inf(r.get(), 1);
    return ArbBall(std::move(m), std::move(r), prec);
}

ArbBall ArbBall::whole_line(std::uint32_t prec) {
    check_prec(prec);
    MpFloat r = zero(prec);
    mpfr_set_inf(r.get(), 1);
    return ArbBall(zero(prec), std::move(r), prec);
}

ArbBall ArbBall::between(const MpFloat& lo, const MpFloat& hi, std::uint32_t prec) {
    check_prec(prec);
    return from_bounds(centre(lo, hi, prec), lo, hi, prec);
}

MpFloat ArbBall::lo() const {
    MpFloat x = zero(prec_);
    mpfr_sub(x.get(), mid_.get(), rad_.get(), RN);
    return x;
}
MpFloat ArbBall::hi() const {
    MpFloat x = zero(prec_);
    mpfr_add(x.get(), mid_.get(), rad_.get(), RN);
    return x;
}
// The ends at the precision of the midpoint and radius where those hold
// more bits than the ball's precision: a ball whose ends lie far apart keeps
// the near one exactly there (1 + 2^-152 of [1 + 2^-152, 2^137]).
MpFloat ArbBall::lo_down() const {
    MpFloat x(std::max<mpfr_prec_t>({prec_, mid_.prec(), rad_.prec()}));
    mpfr_sub(x.get(), mid_.get(), rad_.get(), RD);
    return x;
}
MpFloat ArbBall::hi_up() const {
    MpFloat x(std::max<mpfr_prec_t>({prec_, mid_.prec(), rad_.prec()}));
    mpfr_add(x.get(), mid_.get(), rad_.get(), RU);
    return x;
}

double ArbBall::rad_f64() const { return mpfr_get_d(rad_.get(), RU); }

double ArbBall::rad_about_mid_f64() const {
    // The midpoint's rounding to a double widens the radius, or
    // mid_f64 ± rad would miss the ball's ends.
    const double m = mid_f64();
    if (!std::isfinite(m)) return std::numeric_limits<double>::infinity();
    MpFloat d(std::max<mpfr_prec_t>(mid_.prec(), 53));
    mpfr_sub_d(d.get(), mid_.get(), m, MPFR_RNDA);
    mpfr_abs(d.get(), d.get(), RN);
    mpfr_add(d.get(), d.get(), rad_.get(), RU);
    return mpfr_get_d(d.get(), RU);
}
double ArbBall::lo_f64() const { return mpfr_get_d(lo_down().get(), RD); }
double ArbBall::hi_f64() const { return mpfr_get_d(hi_up().get(), RU); }

bool ArbBall::contains(double x) const {
    MpFloat v = zero(prec_);
    mpfr_set_d(v.get(), x, RN);
    MpFloat l = lo(), h = hi();
    if (v.is_nan() || l.is_nan() || h.is_nan()) return false;
    return mpfr_lessequal_p(l.get(), v.get()) && mpfr_lessequal_p(v.get(), h.get());
}

std::optional<double> ArbBall::nearest_double() const {
    const double l = mpfr_get_d(lo_down().get(), RN), h = mpfr_get_d(hi_up().get(), RN);
    // Bit for bit: a ball around 0 whose ends round to -0.0 and +0.0 does not
    // know the sign of its double.
    if (std::isnan(l) || std::bit_cast<std::uint64_t>(l) != std::bit_cast<std::uint64_t>(h)) return std::nullopt;
    return l;
}

bool ArbBall::is_exact() const { return mpfr_zero_p(rad_.get()) != 0; }

namespace {

// The sum of xs rounded once in the direction rnd: mpfr_sum (which takes
// its operands as non-const pointers and only reads them), or for one or
// two operands the operation it amounts to. The ternary value of MPFR.
int rounded_sum(MpFloat& r, std::span<const mpfr_srcptr> xs, mpfr_rnd_t rnd) {
    if (xs.size() == 1) return mpfr_set(r.get(), xs[0], rnd);
    if (xs.size() == 2) return mpfr_add(r.get(), xs[0], xs[1], rnd);
    std::vector<mpfr_ptr> v(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) v[i] = const_cast<mpfr_ptr>(xs[i]);
    return mpfr_sum(r.get(), v.data(), v.size(), rnd);
}

// Every sum in one step: the exact sum of the midpoints is rounded once,
// and of the radii upward once, whatever the order of the terms, so that a
// sum built in any order has one ball; added two at a time, the roundings
// of the partial sums would depend on it.
ArbBall sum_of(std::span<const ArbBall* const> xs, std::uint32_t p) {
    for (const ArbBall* x : xs) p = std::max(p, x->prec());
    const std::size_t n = xs.size();
    // The few operands of most sums (two, of add and sub) without a heap list.
    std::array<mpfr_srcptr, 4> few{};
    std::vector<mpfr_srcptr> many(n > few.size() ? n : 0);
    const std::span<mpfr_srcptr> parts = n > few.size() ? std::span<mpfr_srcptr>(many) : std::span(few).first(n);
    const auto of = [&](auto part) {
        for (std::size_t i = 0; i < n; ++i) parts[i] = part(*xs[i]).get();
        return std::span<const mpfr_srcptr>(parts);
    };
    MpFloat m = zero(p), r = zero(p);
    const int t = rounded_sum(m, of([](const ArbBall& x) -> const MpFloat& { return x.mid(); }), RN);
    rounded_sum(r, of([](const ArbBall& x) -> const MpFloat& { return x.rad(); }), RU);
    add_up(r, term_of(m, p, t != 0));
    if (ends_far_apart(m, r)) {
        // x^1000 + 1 over x in [0.9, 1.1]: the midpoint at p bits near 2^136
        // leaves the lower end 1 only give or take 2^9. The ends of the sum
        // are the sums of the operands' ends, exact where they fit in
        // kMaxEndBits more bits than p (1 + 0.9^1000, whose log is 0.9^1000),
        // else rounded outward.
        std::vector<MpFloat> los, his;
        los.reserve(n);
        his.reserve(n);
        for (const ArbBall* x : xs) los.push_back(x->lo_down()), his.push_back(x->hi_up());
        const auto bound = [&](const std::vector<MpFloat>& ends, mpfr_rnd_t rnd) {
            for (std::size_t i = 0; i < n; ++i) parts[i] = ends[i].get();
            const long bits = std::clamp(exact_sum_bits(parts), static_cast<long>(p), static_cast<long>(p) + kMaxEndBits);
            MpFloat b(static_cast<mpfr_prec_t>(bits));
            rounded_sum(b, parts, rnd);
            return b;
        };
        const MpFloat L = bound(los, RD), U = bound(his, RU);
        if (is_num(L) && is_num(U)) return from_bounds(centre(L, U, p), L, U, p);
    }
    return settled(std::move(m), std::move(r), p);
}

}  // namespace

ArbBall ArbBall::sum(std::span<const ArbBall> terms, std::uint32_t prec) {
    check_prec(prec);
    std::vector<const ArbBall*> xs;
    xs.reserve(terms.size());
    for (const ArbBall& x : terms) xs.push_back(&x);
    return sum_of(xs, prec);
}

ArbBall ArbBall::add(const ArbBall& a, const ArbBall& b) {
    const ArbBall* xs[2] = {&a, &b};
    return sum_of(xs, 1);
}
ArbBall ArbBall::sub(const ArbBall& a, const ArbBall& b) {
    const ArbBall nb = b.neg();
    const ArbBall* xs[2] = {&a, &nb};
    return sum_of(xs, 1);
}

namespace {

// Whether the midpoint-radius product of a and b may reach past the range of
// the products of their points by more than the rounding it carries anyway.
// (m1 ± r1)(m2 ± r2) is m1·m2 ± (|m1|·r2 + |m2|·r1 + r1·r2), while that
// range is the interval of the four end products, and the two differ at one
// end by 2·min(|m1|·r2, |m2|·r1, r1·r2): by 2·r1·r2 at the end nearer 0 when
// both balls keep one sign (the near end is (|m1| - r1)(|m2| - r2)), by
// 2·|m1|·r2 when only the first holds 0, by 2·min(|m1|·r2, |m2|·r1) when both
// do. Against the rounding |m1·m2|·2^-p, and with ρ = r/|m|, that is
// min(ρ1, ρ2, ρ1·ρ2) > 2^-(p+1): a radius that is a sizeable fraction of its
// midpoint in both balls ([1, 10]·[1, 10] reached down to -39.5). Read from
// the exponents, erring toward the ends; an exact factor or a midpoint 0
// leaves no difference.
bool radii_overshoot(const ArbBall& a, const ArbBall& b, std::uint32_t p) {
    for (const MpFloat* x : {&a.mid(), &a.rad(), &b.mid(), &b.rad()})
        if (!mpfr_regular_p(x->get())) return false;
    const long d1 = mpfr_get_exp(a.rad().get()) - mpfr_get_exp(a.mid().get());
    const long d2 = mpfr_get_exp(b.rad().get()) - mpfr_get_exp(b.mid().get());
    const long floor = -static_cast<long>(p) - 3;
    return d1 > floor && d2 > floor && d1 + d2 > floor;
}

// The product at precision p (at least that of a and b): by midpoints and
// radii, or from the ends where those lose what the ends keep.
ArbBall product_at(const ArbBall& a, const ArbBall& b, std::uint32_t p) {
    MpFloat m = zero(p);
    int t = mpfr_mul(m.get(), a.mid().get(), b.mid().get(), RN);
    MpFloat s = zero(p), u = zero(p);
    mpfr_mul(s.get(), abs_of(a.mid()).get(), b.rad().get(), RU);
    mpfr_mul(u.get(), abs_of(b.mid()).get(), a.rad().get(), RU);
    add_up(s, u);
    mpfr_mul(u.get(), a.rad().get(), b.rad().get(), RU);
    add_up(s, u);
    add_up(s, term_of(m, p, t != 0));
    if (radii_overshoot(a, b, p) || ends_far_apart(m, s) || ends_far_apart(a.mid(), a.rad()) ||
        ends_far_apart(b.mid(), b.rad())) {
        // The ends of a product of intervals are among the products of their
        // ends, each rounded outward. A factor with ends far apart overshoots
        // both ends of the product by midpoints and radii as well:
        // x^1000·x^1000 over [0.9, 1.1] came out as 2^272 ± 3·2^272.
        const MpFloat alo = a.lo_down(), ahi = a.hi_up(), blo = b.lo_down(), bhi = b.hi_up();
        const MpFloat* xs[4] = {&alo, &alo, &ahi, &ahi};
        const MpFloat* ys[4] = {&blo, &bhi, &blo, &bhi};
        MpFloat L = zero(p), U = zero(p), c = zero(p);
        bool numbers = true;
        for (int i = 0; i < 4 && numbers; ++i) {
            mpfr_mul(c.get(), xs[i]->get(), ys[i]->get(), RD);
            numbers = is_num(c);
            if (i == 0 || mpfr_less_p(c.get(), L.get())) L = c;
            mpfr_mul(c.get(), xs[i]->get(), ys[i]->get(), RU);
            numbers = numbers && is_num(c);
            if (i == 0 || mpfr_greater_p(c.get(), U.get())) U = c;
        }
        if (numbers) return from_bounds(centre(L, U, p), L, U, p);
    }
    return settled(std::move(m), std::move(s), p);
}

// x before y in a total order of the values of balls (midpoint, radius,
// then the precisions), so that a product folded in this order does not
// depend on the order its factors came in.
bool value_before(const ArbBall* x, const ArbBall* y) {
    const auto before = [](const MpFloat& u, const MpFloat& v) {
        return mpfr_total_order_p(u.get(), v.get()) && !mpfr_total_order_p(v.get(), u.get());
    };
    if (before(x->mid(), y->mid())) return true;
    if (before(y->mid(), x->mid())) return false;
    if (before(x->rad(), y->rad())) return true;
    if (before(y->rad(), x->rad())) return false;
    return std::tuple(x->prec(), x->mid().prec(), x->rad().prec()) <
           std::tuple(y->prec(), y->mid().prec(), y->rad().prec());
}

}  // namespace

ArbBall ArbBall::mul(const ArbBall& a, const ArbBall& b) { return product_at(a, b, std::max(a.prec(), b.prec())); }

ArbBall ArbBall::product(std::span<const ArbBall> factors, std::uint32_t prec) {
    check_prec(prec);
    std::uint32_t p = prec;
    std::vector<const ArbBall*> xs;
    xs.reserve(factors.size());
    for (const ArbBall& x : factors) {
        xs.push_back(&x);
        p = std::max(p, x.prec());
    }
    const ArbBall one = from_f64(1.0, p);
    if (xs.size() < 2) return xs.empty() ? one : product_at(one, *xs[0], p);
    // Outward roundings do not associate: folded in the order of the pool's
    // ids, a·b·c would have as many balls as orders of its factors.
    std::sort(xs.begin(), xs.end(), value_before);
    ArbBall acc = product_at(*xs[0], *xs[1], p);
    for (std::size_t i = 2; i < xs.size(); ++i) acc = product_at(acc, *xs[i], p);
    return acc;
}

std::optional<ArbBall> ArbBall::div(const ArbBall& x, const ArbBall& y) {
    if (y.contains(0.0)) return std::nullopt;
    MpFloat yld = y.lo_down(), yhu = y.hi_up();
    if (mpfr_sgn(yld.get()) <= 0 && mpfr_sgn(yhu.get()) >= 0) return std::nullopt;
    std::uint32_t p = std::max(x.prec(), y.prec());
    const MpFloat xl = x.lo(), xh = x.hi(), yl = y.lo(), yh = y.hi();
    const MpFloat* xs[4] = {&xl, &xl, &xh, &xh};
    const MpFloat* ys[4] = {&yl, &yh, &yl, &yh};
    MpFloat lower = zero(p), upper = zero(p);
    for (int i = 0; i < 4; ++i) {
        MpFloat c(xs[i]->prec());
        mpfr_div(c.get(), xs[i]->get(), ys[i]->get(), RN);
        MpFloat cp = zero(p);
        mpfr_set(cp.get(), c.get(), RN);
        if (cp.is_nan()) return whole_line(p);
        if (i == 0 || mpfr_less_p(cp.get(), lower.get())) lower = cp;
        if (i == 0 || mpfr_greaterequal_p(cp.get(), upper.get())) upper = cp;
    }
    MpFloat mid = centre(lower, upper, p);
    const MpFloat xld = x.lo_down(), xhu = x.hi_up();
    const MpFloat* ox[4] = {&xld, &xld, &xhu, &xhu};
    const MpFloat* oy[4] = {&yld, &yhu, &yld, &yhu};
    MpFloat L = zero(p), U = zero(p), c = zero(p);
    for (int i = 0; i < 4; ++i) {
        mpfr_div(c.get(), ox[i]->get(), oy[i]->get(), RD);
        if (i == 0 || mpfr_less_p(c.get(), L.get())) L = c;
        mpfr_div(c.get(), ox[i]->get(), oy[i]->get(), RU);
        if (i == 0 || mpfr_greater_p(c.get(), U.get())) U = c;
    }
    return from_bounds(std::move(mid), L, U, p);
}

ArbBall ArbBall::neg() const {
    MpFloat m(mid_.prec());
    mpfr_neg(m.get(), mid_.get(), RN);
    return ArbBall(std::move(m), rad_, prec_);
}

static_assert(sizeof(long) == sizeof(std::int64_t), "mpfr_pow_si takes the exponent as a long");

ArbBall ArbBall::powi(const ArbBall& x, std::int64_t n) {
    if (n == 0) return from_f64(1.0, x.prec());
    const std::uint32_t p = x.prec();
    const MpFloat ld = x.lo_down(), hu = x.hi_up();
    if (!is_num(x.mid()) || ld.is_nan() || hu.is_nan()) return whole_line(p);
    // x^n is monotone on each side of 0, so its ends bound it there: the
    // product of the ball with itself takes the ball's two ends as
    // independent and loses everything (x^2 of [-1, 1] reaching -1, x^-3 of
    // [0.13, 0.25] the whole line).
    const int lo_sign = mpfr_sgn(ld.get()), hi_sign = mpfr_sgn(hu.get());
    const bool odd = (n & 1) != 0;
    if (n < 0 && lo_sign <= 0 && hi_sign >= 0) return whole_line(p);
    auto power = [&](const MpFloat& b, mpfr_rnd_t rnd) {
        MpFloat r = zero(p);
        mpfr_pow_si(r.get(), b.get(), static_cast<long>(n), rnd);
        return r;
    };
    MpFloat L = zero(p), U = zero(p);
    if (!odd && lo_sign < 0 && hi_sign > 0) {
        // An even power of a ball around 0 starts at 0.
        const MpFloat a = power(ld, RU), b = power(hu, RU);
        mpfr_max(U.get(), a.get(), b.get(), RU);
    } else {
        const bool increasing = n > 0 ? (odd || lo_sign >= 0) : (!odd && hi_sign < 0);
        L = power(increasing ? ld : hu, RD);
        U = power(increasing ? hu : ld, RU);
    }
    return from_bounds(centre(L, U, p), L, U, p);
}

ArbBall ArbBall::pow(const ArbBall& x, const ArbBall& y) {
    // An exact integer exponent goes through powi: the corner powers miss
    // the interior minimum of an even power of a ball around 0, and have no
    // real value at a negative corner.
    if (y.is_exact() && mpfr_integer_p(y.mid().get()) && mpfr_fits_slong_p(y.mid().get(), RN)) {
        return powi(x, mpfr_get_si(y.mid().get(), RN));
    }
    std::uint32_t p = x.prec();
    const MpFloat xl = x.lo(), xh = x.hi();
    if (mpfr_inf_p(xl.get()) && mpfr_sgn(xl.get()) < 0) {
        // MPFR's (-inf)^y is +0 or +inf, while the finite negatives the ball
        // also holds have no real power.
        return whole_line(p);
    }
    if (is_num(xl) && mpfr_sgn(xl.get()) < 0 && (!y.is_exact() || y.rad().is_nan())) return whole_line(p);
    const MpFloat yl = y.lo(), yh = y.hi();
    const MpFloat* xs[4] = {&xl, &xl, &xh, &xh};
    const MpFloat* ys[4] = {&yl, &yh, &yl, &yh};
    MpFloat lower = zero(p), upper = zero(p), c = zero(p);
    for (int i = 0; i < 4; ++i) {
        mpfr_pow(c.get(), xs[i]->get(), ys[i]->get(), RN);
        if (c.is_nan()) return whole_line(p);
        if (i == 0 || mpfr_less_p(c.get(), lower.get())) lower = c;
        if (i == 0 || mpfr_greaterequal_p(c.get(), upper.get())) upper = c;
    }
    MpFloat mid = centre(lower, upper, p);
    const MpFloat xld = x.lo_down(), xhu = x.hi_up();
    MpFloat yld(y.prec()), yhu(y.prec());
    mpfr_sub(yld.get(), y.mid().get(), y.rad().get(), RD);
    mpfr_add(yhu.get(), y.mid().get(), y.rad().get(), RU);
    const MpFloat* ox[4] = {&xld, &xld, &xhu, &xhu};
    const MpFloat* oy[4] = {&yld, &yhu, &yld, &yhu};
    MpFloat L = zero(p), U = zero(p);
    for (int i = 0; i < 4; ++i) {
        mpfr_pow(c.get(), ox[i]->get(), oy[i]->get(), RD);
        if (c.is_nan()) return whole_line(p);
        if (i == 0 || mpfr_less_p(c.get(), L.get())) L = c;
        mpfr_pow(c.get(), ox[i]->get(), oy[i]->get(), RU);
        if (i == 0 || mpfr_greater_p(c.get(), U.get())) U = c;
    }
    return from_bounds(std::move(mid), L, U, p);
}

void ArbBall::add_rounding_error() {
    if (!is_num(mid_)) {
        mpfr_set_inf(rad_.get(), 1);
        return;
    }
    MpFloat t = term_of(mid_, prec_, false);
    add_up(rad_, t);
}

// ---- Function enclosures -------------------------------------------------

namespace {

using Fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// Midpoint f(mid); radius K * rad plus the rounding of f(mid). K = 1 is
// passed as nullptr.
ArbBall lipschitz(const ArbBall& x, Fn f, const MpFloat* K) {
    std::uint32_t p = x.prec();
    MpFloat m1(x.mid().prec());
    int t1 = f(m1.get(), x.mid().get(), RN);
    MpFloat m = zero(p);
    int t2 = mpfr_set(m.get(), m1.get(), RN);
    MpFloat r(x.rad().prec());
    if (K == nullptr) {
        r = x.rad();
    } else {
        r = zero(p);
        mpfr_mul(r.get(), x.rad().get(), K->get(), RU);
    }
    if (m1.prec() == static_cast<mpfr_prec_t>(p)) {
        add_up(r, term_of(m, p, t1 != 0));
    } else {
        add_up(r, err_of(m1, static_cast<std::uint32_t>(m1.prec()), t1 != 0));
        add_up(r, term_of(m, p, t2 != 0));
    }
    return settled(std::move(m), std::move(r), p);
}

// An upper bound of 2/sqrt(pi), the largest slope of erf and erfc, no
// smaller than the double 1.1283791670955126.
MpFloat erf_slope(std::uint32_t p) {
    MpFloat pi = zero(p + 8), k = zero(p);
    mpfr_const_pi(pi.get(), RD);
    mpfr_sqrt(pi.get(), pi.get(), RD);
    mpfr_ui_div(k.get(), 2, pi.get(), RU);
    MpFloat d = zero(p);
    mpfr_set_d(d.get(), 1.1283791670955126, RU);
    mpfr_max(k.get(), k.get(), d.get(), RU);
    return k;
}

enum class Dom { None, LogDomain, SqrtDomain, UnitInterval };

bool not_nan(const MpFloat& x) { return mpfr_nan_p(x.get()) == 0; }

// Refuses a ball outside the domain, decided on the exact ends. An infinite
// end is outside every bounded-below domain; only a NaN end says nothing.
bool domain_ok(const ArbBall& x, Dom dom) {
    if (dom == Dom::None) return true;
    MpFloat ld = x.lo_down();
    switch (dom) {
        case Dom::LogDomain: {
            MpFloat lu = zero(x.prec());
            mpfr_sub(lu.get(), x.mid().get(), x.rad().get(), RU);
            return !(not_nan(lu) && mpfr_sgn(lu.get()) <= 0);
        }
        case Dom::SqrtDomain: return !(not_nan(ld) && mpfr_sgn(ld.get()) < 0);
        case Dom::UnitInterval: {
            MpFloat hu = x.hi_up();
            if (not_nan(ld) && mpfr_cmp_si(ld.get(), -1) < 0) return false;
            if (not_nan(hu) && mpfr_cmp_si(hu.get(), 1) > 0) return false;
            return true;
        }
        case Dom::None: return true;
    }
    return true;
}

// The enclosure of a monotone f on the ball; with `clamp` (the unit
// interval only), on the part of the ball inside the domain.
std::optional<ArbBall> endpoint(const ArbBall& x, Fn f, bool increasing, Dom dom, bool clamp = false) {
    std::uint32_t p = x.prec();
    MpFloat lo = x.lo(), hi = x.hi(), ld = x.lo_down(), hu = x.hi_up();
    if (clamp && dom == Dom::UnitInterval) {
        if (!is_num(x.mid()) || ld.is_nan() || hu.is_nan()) return std::nullopt;
        if (mpfr_cmp_si(hu.get(), -1) < 0 || mpfr_cmp_si(ld.get(), 1) > 0) return std::nullopt;
        for (MpFloat* e : {&lo, &ld, &hi, &hu}) {
            if (mpfr_cmp_si(e->get(), -1) < 0) mpfr_set_si(e->get(), -1, RN);
            if (mpfr_cmp_si(e->get(), 1) > 0) mpfr_set_si(e->get(), 1, RN);
        }
    } else if (!domain_ok(x, dom)) {
        return std::nullopt;
    }
    MpFloat a = zero(p), b = zero(p);
    f(a.get(), lo.get(), RN);
    f(b.get(), hi.get(), RN);
    MpFloat mid = centre(a, b, p);
    MpFloat L = zero(p), U = zero(p);
    if (increasing) {
        f(L.get(), ld.get(), RD);
        f(U.get(), hu.get(), RU);
    } else {
        f(L.get(), hu.get(), RD);
        f(U.get(), ld.get(), RU);
    }
    return from_bounds(std::move(mid), L, U, p);
}

int floor_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_floor(r, x, rnd); }
int ceil_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_ceil(r, x, rnd); }
int round_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_round(r, x, rnd); }

// Past this binary exponent a trigonometric argument is not reduced: the
// reduction needs pi to as many bits, which takes seconds near 2^(10^7).
constexpr long kMaxTrigExponent = 1L << 16;

long exponent_of(const MpFloat& x) { return mpfr_zero_p(x.get()) ? 0L : mpfr_get_exp(x.get()); }

// Whether [lo, hi] may hold an odd multiple of pi/2, decided with directed
// rounding so that a pole is never missed.
bool may_hold_pole(const MpFloat& lo, const MpFloat& hi) {
    if (!is_num(lo) || !is_num(hi)) return true;
    long e = std::max(exponent_of(lo), exponent_of(hi));
    if (e > kMaxTrigExponent) return true;
    mpfr_prec_t wp = std::max<mpfr_prec_t>(std::max(lo.prec(), hi.prec()), 64) + std::max(0L, e) + 64;
    MpFloat pil(wp), piu(wp);
    mpfr_const_pi(pil.get(), RD);
    mpfr_const_pi(piu.get(), RU);
    // t(x) = x/pi - 1/2; poles are where t is an integer.
    auto t_bound = [&](const MpFloat& x, bool upper) {
        MpFloat t(wp);
        bool pos = mpfr_sgn(x.get()) >= 0;
        const MpFloat& d = (pos == upper) ? pil : piu;
        mpfr_div(t.get(), x.get(), d.get(), upper ? RU : RD);
        mpfr_sub_d(t.get(), t.get(), 0.5, upper ? RU : RD);
        return t;
    };
    MpFloat tl = t_bound(lo, false), th = t_bound(hi, true);
    mpfr_ceil(tl.get(), tl.get());
    mpfr_floor(th.get(), th.get());
    return mpfr_greaterequal_p(th.get(), tl.get()) != 0;
}

}  // namespace

namespace {

ArbBall unit_interval(std::uint32_t p) {
    MpFloat one = zero(p);
    mpfr_set_ui(one.get(), 1, RN);
    return ArbBall(zero(p), std::move(one), p);
}

// A ball [2m - 1, 1] that holds [lower, 1], lower > -1 at precision p: m is
// (lower + 1)/2 rounded down to a multiple of 2^-p, so that the radius 1 - m
// is exact and the upper end is 1 itself.
ArbBall up_to_one(const MpFloat& lower, std::uint32_t p) {
    MpFloat m = zero(p);
    mpfr_add_ui(m.get(), lower.get(), 1, RD);
    mpfr_mul_2si(m.get(), m.get(), static_cast<long>(p) - 1, RD);
    mpfr_floor(m.get(), m.get());
    mpfr_mul_2si(m.get(), m.get(), -static_cast<long>(p), RD);
    if (mpfr_sgn(m.get()) <= 0) return unit_interval(p);
    MpFloat r = zero(p);
    mpfr_ui_sub(r.get(), 1, m.get(), RU);
    return ArbBall(std::move(m), std::move(r), p);
}

// Sine and cosine lie in [-1, 1]: a ball wide enough to cover that interval,
// or around an argument too large to reduce, is [-1, 1] itself; any other
// Lipschitz ball that reaches past an end is cut there. A midpoint that is
// not a number says nothing.
ArbBall sin_cos(const ArbBall& x, Fn f) {
    const std::uint32_t p = x.prec();
    if (!is_num(x.mid())) return lipschitz(x, f, nullptr);
    if (exponent_of(x.mid()) > kMaxTrigExponent || mpfr_cmp_ui(x.rad().get(), 2) >= 0) return unit_interval(p);
    ArbBall b = lipschitz(x, f, nullptr);
    const MpFloat lower = b.lo_down(), upper = b.hi_up();
    const bool below = mpfr_cmp_si(lower.get(), -1) < 0, above = mpfr_cmp_ui(upper.get(), 1) > 0;
    if (below && above) return unit_interval(p);
    if (above) return up_to_one(lower, p);
    if (below) {
        MpFloat flipped = zero(p);
        mpfr_neg(flipped.get(), upper.get(), RD);
        return up_to_one(flipped, p).neg();
    }
    return b;
}

}  // namespace

std::optional<ArbBall> ArbBall::sin() const { return sin_cos(*this, mpfr_sin); }
std::optional<ArbBall> ArbBall::cos() const { return sin_cos(*this, mpfr_cos); }
std::optional<ArbBall> ArbBall::erf() const {
    MpFloat k = erf_slope(prec_);
    return lipschitz(*this, mpfr_erf, &k);
}
// erfc falls everywhere, so its ends bound it, each rounded outward (MPFR
// rounds erfc correctly in every direction, through its asymptotic series
// far out). erf's Lipschitz bound, the slope 2/sqrt(pi) at 0, overstates
// erfc's slope at x by e^(x^2): past x = 100 the radius 2^-p·x of a
// rational's ball swelled past erfc's value, 2^-14000, at every precision up
// to the constants' bound, and erfc(1001/10) had no double.
std::optional<ArbBall> ArbBall::erfc() const { return endpoint(*this, mpfr_erfc, false, Dom::None); }
std::optional<ArbBall> ArbBall::exp() const { return endpoint(*this, mpfr_exp, true, Dom::None); }
std::optional<ArbBall> ArbBall::log() const { return endpoint(*this, mpfr_log, true, Dom::LogDomain); }
std::optional<ArbBall> ArbBall::sqrt() const { return endpoint(*this, mpfr_sqrt, true, Dom::SqrtDomain); }
std::optional<ArbBall> ArbBall::atan() const { return endpoint(*this, mpfr_atan, true, Dom::None); }
std::optional<ArbBall> ArbBall::sinh() const { return endpoint(*this, mpfr_sinh, true, Dom::None); }
std::optional<ArbBall> ArbBall::tanh() const { return endpoint(*this, mpfr_tanh, true, Dom::None); }
std::optional<ArbBall> ArbBall::asin() const { return endpoint(*this, mpfr_asin, true, Dom::UnitInterval); }
std::optional<ArbBall> ArbBall::acos() const { return endpoint(*this, mpfr_acos, false, Dom::UnitInterval); }
std::optional<ArbBall> ArbBall::asin_on_domain() const {
    return endpoint(*this, mpfr_asin, true, Dom::UnitInterval, true);
}
std::optional<ArbBall> ArbBall::acos_on_domain() const {
    return endpoint(*this, mpfr_acos, false, Dom::UnitInterval, true);
}

std::optional<ArbBall> ArbBall::nonnegative_part() const {
    const MpFloat ld = lo_down(), hu = hi_up();
    if (!is_num(mid_) || ld.is_nan() || hu.is_nan() || mpfr_sgn(hu.get()) < 0) return std::nullopt;
    if (mpfr_sgn(ld.get()) >= 0) return *this;
    // [0, hi] as hi/2 ± hi/2: halving is exact, so the lower end is 0 itself.
    MpFloat m = zero(prec_);
    mpfr_div_2ui(m.get(), hu.get(), 1, RU);
    MpFloat r = m;
    return settled(std::move(m), std::move(r), prec_);
}
std::optional<ArbBall> ArbBall::floor() const { return endpoint(*this, floor_fn, true, Dom::None); }
std::optional<ArbBall> ArbBall::ceil() const { return endpoint(*this, ceil_fn, true, Dom::None); }
std::optional<ArbBall> ArbBall::round() const { return endpoint(*this, round_fn, true, Dom::None); }

std::optional<ArbBall> ArbBall::abs() const {
    const MpFloat lo_ = lo(), hi_ = hi();
    if (is_num(lo_) && is_num(hi_) && mpfr_sgn(lo_.get()) <= 0 && mpfr_sgn(hi_.get()) >= 0) {
        MpFloat m = zero(prec_);
        mpfr_max(m.get(), abs_of(lo_).get(), abs_of(hi_).get(), RN);
        MpFloat mid = zero(prec_);
        mpfr_div_2ui(mid.get(), m.get(), 1, RN);
        MpFloat ld = lo_down(), hu = hi_up(), U = zero(prec_);
        mpfr_max(U.get(), abs_of(ld).get(), abs_of(hu).get(), RU);
        return from_bounds(std::move(mid), zero(prec_), U, prec_);
    }
    MpFloat m1 = abs_of(mid_);
    MpFloat m = zero(prec_);
    int t = mpfr_set(m.get(), m1.get(), RN);
    MpFloat r = rad_;
    add_up(r, term_of(m, prec_, t != 0));
    return settled(std::move(m), std::move(r), prec_);
}

namespace {

// |gamma(x)| rounded down and up, gamma having the sign `sign` at x: one
// directed rounding, the other its neighbour when inexact.
std::pair<MpFloat, MpFloat> abs_gamma(const MpFloat& x, int sign, std::uint32_t p) {
    MpFloat g = zero(p);
    const int t = mpfr_gamma(g.get(), x.get(), sign > 0 ? RD : RU);
    MpFloat other = g;
    if (t != 0) {
        if (sign > 0) mpfr_nextabove(other.get());
        else mpfr_nextbelow(other.get());
    }
    MpFloat lower = zero(p), upper = zero(p);
    mpfr_abs(lower.get(), g.get(), RN);
    mpfr_abs(upper.get(), other.get(), RN);
    return {std::move(lower), std::move(upper)};
}

// A lower bound of gamma on (0, inf): its minimum is 0.88560319441...
constexpr double kGammaMinBelow = 0.8856;
// Past this width a ball around the extremum of |gamma| is bounded below by
// a tangent near the extremum rather than by those at its ends.
constexpr double kGammaWideBall = 0x1p-30;

}  // namespace

std::optional<ArbBall> ArbBall::gamma() const {
    const MpFloat ld = lo_down(), hu = hi_up();
    if (!is_num(mid_) || !is_num(ld) || !is_num(hu)) return std::nullopt;
    // Between two poles, or right of 0: gamma keeps one sign there, and |gamma|
    // is log-convex (its log has the derivative digamma, increasing), so
    // convex.
    int sign = 1;
    if (mpfr_sgn(ld.get()) <= 0) {
        if (mpfr_sgn(hu.get()) >= 0) return std::nullopt;
        MpFloat fl(ld.prec()), fh(hu.prec());
        mpfr_floor(fl.get(), ld.get());
        mpfr_floor(fh.get(), hu.get());
        if (!mpfr_equal_p(fl.get(), fh.get()) || mpfr_equal_p(fl.get(), ld.get())) return std::nullopt;
        // On (k, k + 1), k = floor(x) < 0, gamma has the sign (-1)^k.
        mpfr_div_2ui(fl.get(), fl.get(), 1, RN);
        sign = mpfr_integer_p(fl.get()) ? 1 : -1;
    }
    const std::uint32_t p = prec_;
    auto [glo_down, glo_up] = abs_gamma(ld, sign, p);
    auto [ghi_down, ghi_up] = abs_gamma(hu, sign, p);
    // A convex function lies below the chord and above each tangent: its
    // largest value on [lo, hi] is at an end, and the tangents at the ends
    // bound it below, |gamma|' being |gamma|·digamma.
    MpFloat width = zero(p);
    mpfr_sub(width.get(), hu.get(), ld.get(), RU);
    MpFloat U = zero(p), L = zero(p), bound = zero(p), slope = zero(p);
    mpfr_max(U.get(), glo_up.get(), ghi_up.get(), RU);
    // Tangent at lo, falling when digamma(lo) < 0: |gamma(lo)| + slope·width.
    mpfr_digamma(slope.get(), ld.get(), RD);
    const bool falls_at_lo = mpfr_sgn(slope.get()) < 0;
    if (falls_at_lo) {
        mpfr_mul(slope.get(), slope.get(), glo_up.get(), RD);
        mpfr_mul(slope.get(), slope.get(), width.get(), RD);
        mpfr_add(L.get(), glo_down.get(), slope.get(), RD);
    } else {
        L = glo_down;
    }
    // Tangent at hi, rising when digamma(hi) > 0: |gamma(hi)| - slope·width.
    mpfr_digamma(slope.get(), hu.get(), RU);
    const bool rises_at_hi = mpfr_sgn(slope.get()) > 0;
    if (rises_at_hi) {
        mpfr_mul(slope.get(), slope.get(), ghi_up.get(), RU);
        mpfr_mul(slope.get(), slope.get(), width.get(), RU);
        mpfr_sub(bound.get(), ghi_down.get(), slope.get(), RD);
    } else {
        bound = ghi_down;
    }
    if (mpfr_nan_p(L.get()) || mpfr_nan_p(bound.get())) return std::nullopt;
    mpfr_max(L.get(), L.get(), bound.get(), RD);
    // A wide ball around the extremum: the end tangents fall far below it,
    // the tangent at a point t near it does not. Any t gives a bound, so t
    // is found in doubles, where digamma changes sign.
    if (falls_at_lo && rises_at_hi && is_num(width) && mpfr_cmp_d(width.get(), kGammaWideBall) > 0) {
        MpFloat a(64), b(64), m(64), psi(64);
        mpfr_set(a.get(), ld.get(), RU);
        mpfr_set(b.get(), hu.get(), RD);
        for (int i = 0; i < 64; ++i) {
            mpfr_add(m.get(), a.get(), b.get(), RN);
            mpfr_div_2ui(m.get(), m.get(), 1, RN);
            if (mpfr_equal_p(m.get(), a.get()) || mpfr_equal_p(m.get(), b.get())) break;
            mpfr_digamma(psi.get(), m.get(), RN);
            (mpfr_sgn(psi.get()) < 0 ? a : b) = m;
        }
        auto [gt_down, gt_up] = abs_gamma(a, sign, p);
        MpFloat psi_lo = zero(p), psi_hi = zero(p), reach = zero(p);
        mpfr_digamma(psi_lo.get(), a.get(), RD);
        mpfr_digamma(psi_hi.get(), a.get(), RU);
        mpfr_abs(psi_lo.get(), psi_lo.get(), RU);
        mpfr_abs(psi_hi.get(), psi_hi.get(), RU);
        mpfr_max(slope.get(), psi_lo.get(), psi_hi.get(), RU);
        mpfr_sub(reach.get(), a.get(), ld.get(), RU);
        mpfr_sub(bound.get(), hu.get(), a.get(), RU);
        mpfr_max(reach.get(), reach.get(), bound.get(), RU);
        mpfr_mul(slope.get(), slope.get(), gt_up.get(), RU);
        mpfr_mul(slope.get(), slope.get(), reach.get(), RU);
        mpfr_sub(bound.get(), gt_down.get(), slope.get(), RD);
        if (!mpfr_nan_p(bound.get())) mpfr_max(L.get(), L.get(), bound.get(), RD);
    }
    mpfr_set_d(bound.get(), mpfr_sgn(ld.get()) > 0 ? kGammaMinBelow : 0.0, RD);
    mpfr_max(L.get(), L.get(), bound.get(), RD);
    if (sign > 0) return from_bounds(centre(L, U, p), L, U, p);
    mpfr_neg(L.get(), L.get(), RN);
    mpfr_neg(U.get(), U.get(), RN);
    return from_bounds(centre(U, L, p), U, L, p);
}

std::optional<ArbBall> ArbBall::cosh() const {
    const MpFloat lo_ = lo(), hi_ = hi();
    MpFloat a = zero(prec_), b = zero(prec_);
    mpfr_cosh(a.get(), lo_.get(), RN);
    mpfr_cosh(b.get(), hi_.get(), RN);
    const MpFloat ld = lo_down(), hu = hi_up();
    MpFloat ca = zero(prec_), cb = zero(prec_), L = zero(prec_), U = zero(prec_);
    mpfr_cosh(ca.get(), ld.get(), RU);
    mpfr_cosh(cb.get(), hu.get(), RU);
    mpfr_max(U.get(), ca.get(), cb.get(), RU);
    bool straddle = is_num(lo_) && is_num(hi_) && mpfr_sgn(lo_.get()) <= 0 && mpfr_sgn(hi_.get()) >= 0;
    MpFloat lower = zero(prec_), upper = zero(prec_);
    if (straddle) {
        mpfr_set_ui(lower.get(), 1, RN);
        upper = mpfr_greater_p(a.get(), b.get()) ? a : b;
        mpfr_set_ui(L.get(), 1, RN);
    } else {
        if (mpfr_less_p(a.get(), b.get())) {
            lower = a;
            upper = b;
        } else {
            lower = b;
            upper = a;
        }
        mpfr_cosh(ca.get(), ld.get(), RD);
        mpfr_cosh(cb.get(), hu.get(), RD);
        mpfr_min(L.get(), ca.get(), cb.get(), RD);
    }
    return from_bounds(centre(lower, upper, prec_), L, U, prec_);
}

std::optional<ArbBall> ArbBall::tan() const {
    const MpFloat lo_ = lo(), hi_ = hi();
    // An argument too large to reduce is not handed to MPFR, whose reduction
    // would take pi to as many bits as its exponent.
    if (!is_num(lo_) || !is_num(hi_) || std::max(exponent_of(lo_), exponent_of(hi_)) > kMaxTrigExponent)
        return std::nullopt;
    // Near a pole only the exact test below decides: a ball 10^-9 from one
    // (tan(atan(10^9))) holds no pole once it is narrower than that.
    MpFloat a = zero(prec_), b = zero(prec_);
    mpfr_tan(a.get(), lo_.get(), RN);
    mpfr_tan(b.get(), hi_.get(), RN);
    if (mpfr_greater_p(a.get(), b.get())) return std::nullopt;
    // A ball wider than a period can cross a pole with tan(lo) <= tan(hi).
    const MpFloat ld = lo_down(), hu = hi_up();
    if (may_hold_pole(ld, hu)) return std::nullopt;
    MpFloat L = zero(prec_), U = zero(prec_);
    mpfr_tan(L.get(), ld.get(), RD);
    mpfr_tan(U.get(), hu.get(), RU);
    return from_bounds(centre(a, b, prec_), L, U, prec_);
}

}  // namespace quenlith::ball
