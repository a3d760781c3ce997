/*
 * Checks the one-argument enclosures of ArbBall against MPFR's own functions evaluated at 600
 * bits. A table pairs each method with its MPFR counterpart, and both the random-point test and
 * the unbounded-ball test walk it, while fixed examples pin down midpoints, radii and refusals. An
 * empty optional means the ball leaves the domain or covers a pole. Gamma has a further test,
 * because its values between two poles turn at an extremum that the ends of the ball do not show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "ball/arb_ball.hpp"

using quenlith::MpFloat;
using quenlith::ball::ArbBall;

namespace {

using Enclosure = std::optional<ArbBall> (ArbBall::*)() const;
using Fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// mpfr_floor takes no rounding mode, so this wrapper drops it to fit the table's function type.
// Both directed calls then give the same integer.
int floor_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t) { return mpfr_floor(r, x); }
int ceil_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t) { return mpfr_ceil(r, x); }

// f at x with a 600-bit referee, both directed roundings inside the ball.
bool encloses_value(const ArbBall& b, Fn f, const MpFloat& x) {
    MpFloat d(600), u(600);
    f(d.get(), x.get(), MPFR_RNDD);
    f(u.get(), x.get(), MPFR_RNDU);
    // NaN means the function has no value at this point, as gamma at -2, so there is nothing for
    // the ball to hold.
    if (d.is_nan() || u.is_nan()) return true;
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    // When f overflows upward, u is +infinity, and only a ball with an infinite upper end passes.
    return mpfr_lessequal_p(lo.get(), d.get()) && mpfr_greaterequal_p(hi.get(), u.get());
}

struct Case {
    const char* name;
    Enclosure enc;
    Fn f;
};
// A new row joins both table-driven tests at once. The name is more than a label: the
// unbounded-ball test picks out the functions that must refuse by it.
const Case cases[] = {
    {"sin", &ArbBall::sin, mpfr_sin},       {"cos", &ArbBall::cos, mpfr_cos},
    {"exp", &ArbBall::exp, mpfr_exp},       {"log", &ArbBall::log, mpfr_log},
    {"sqrt", &ArbBall::sqrt, mpfr_sqrt},    {"tan", &ArbBall::tan, mpfr_tan},
    {"sinh", &ArbBall::sinh, mpfr_sinh},    {"cosh", &ArbBall::cosh, mpfr_cosh},
    {"tanh", &ArbBall::tanh, mpfr_tanh},    {"asin", &ArbBall::asin, mpfr_asin},
    {"acos", &ArbBall::acos, mpfr_acos},    {"atan", &ArbBall::atan, mpfr_atan},
    {"erf", &ArbBall::erf, mpfr_erf},       {"erfc", &ArbBall::erfc, mpfr_erfc},
    {"abs", &ArbBall::abs, mpfr_abs},       {"floor", &ArbBall::floor, floor_fn},
    {"ceil", &ArbBall::ceil, ceil_fn},      {"gamma", &ArbBall::gamma, mpfr_gamma},
};

}  // namespace

TEST(BallEnclosure, ExamplesOfTheDefinition) {
    // The radius comes out as the input's 0.1, not as sin(0.1) = 0.0998: the slope of sine is at
    // most 1.
    auto s = ArbBall(0, 0.1, 128).sin();
    EXPECT_EQ(s->mid_f64(), 0.0);
    EXPECT_EQ(s->rad_f64(), 0.1);
    // cos(0) is exactly 1, yet a rounding term of 2^-128 is expected here, unlike log(1) and
    // sqrt(0) below, which must be exact.
    auto c = ArbBall::from_f64(0, 128).cos();
    EXPECT_EQ(c->mid_f64(), 1.0);
    EXPECT_EQ(c->rad_f64(), std::ldexp(1.0, -128));
    // The range is [1/e, e], or [0.3679, 2.7183], whose half sum is cosh(1) and half difference
    // sinh(1).
    auto e = ArbBall(0, 1, 128).exp();
    EXPECT_TRUE(e->contains(std::exp(-1.0)) && e->contains(std::exp(1.0)));
    EXPECT_NEAR(e->mid_f64(), 1.5430806348, 1e-9);
    EXPECT_NEAR(e->rad_f64(), 1.1752011936, 1e-9);
    EXPECT_FALSE(ArbBall(0, 1, 128).log());
    EXPECT_TRUE(ArbBall::from_f64(1, 128).log()->is_exact());
    EXPECT_TRUE(ArbBall::from_f64(0, 128).sqrt()->is_exact());
    // An argument only just below 0 is refused, not clamped to 0.
    EXPECT_FALSE(ArbBall(-1e-30, 0, 128).sqrt());
    auto as = ArbBall(0, 1, 128).asin();
    EXPECT_NEAR(as->hi_f64(), M_PI / 2, 1e-15);
    EXPECT_NEAR(as->lo_f64(), -M_PI / 2, 1e-15);
    EXPECT_FALSE(ArbBall(0, 1.0000001, 128).asin());
    auto ac = ArbBall(0, 1, 128).acos();
    EXPECT_NEAR(ac->mid_f64(), M_PI / 2, 1e-15);
    EXPECT_NEAR(ac->rad_f64(), M_PI / 2, 1e-15);
    // Both ends give 1.5431; the minimum 1 at the centre has to be included, which makes the range
    // [1, 1.5431].
    auto ch = ArbBall(0, 1, 128).cosh();
    EXPECT_NEAR(ch->mid_f64(), 1.2715403, 1e-7);
    EXPECT_NEAR(ch->rad_f64(), 0.2715403, 1e-7);
    auto ab = ArbBall(0, 1, 128).abs();
    EXPECT_EQ(ab->mid_f64(), 0.5);
    EXPECT_EQ(ab->rad_f64(), 0.5);
    auto ab2 = ArbBall(-2, 1, 128).abs();
    EXPECT_EQ(ab2->mid_f64(), 2.0);
    // The radius 1 + 2 * 2^-128 itself, and as a double rounded up.
    EXPECT_EQ(mpfr_cmp_d(ab2->rad().get(), 1.0), 1);
    MpFloat want(1.0, 128);
    // 1 + 2^-127 needs exactly 128 bits, so this addition is exact and the bitwise comparison is
    // fair.
    mpfr_add_d(want.get(), want.get(), 2 * std::ldexp(1.0, -128), MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(ab2->rad().get(), want.get()));
    EXPECT_EQ(ab2->rad_f64(), std::nextafter(1.0, 2.0));
    // The ball is [-0.5, 1.5], where floor takes the values -1, 0 and 1.
    auto fl = ArbBall(0.5, 1, 128).floor();
    EXPECT_EQ(fl->mid_f64(), 0.0);
    EXPECT_EQ(fl->rad_f64(), 1.0);
    EXPECT_FALSE(ArbBall(1.5, 0.1, 128).tan());
    // The double nearest pi/2 is 6.1e-17 below it: its exact ball holds no
    // pole, and tan there is 1.633e16.
    auto near_pole = ArbBall::from_f64(M_PI / 2, 128).tan();
    ASSERT_TRUE(near_pole);
    EXPECT_TRUE(encloses_value(*near_pole, mpfr_tan, MpFloat(M_PI / 2, 53)));
    EXPECT_NEAR(near_pole->mid_f64(), 1.633123935319537e16, 1e2);
    // The radius 1e-16 is larger than the 6.1e-17 gap to pi/2, so the pole is now inside.
    EXPECT_FALSE(ArbBall(M_PI / 2, 1e-16, 128).tan());
    // The radius is the slope at 0 times the input radius, about 1.128, although erf(1) itself is
    // only 0.843.
    auto er = ArbBall(0, 1, 53).erf();
    EXPECT_EQ(er->mid_f64(), 0.0);
    // The double nearest 2/sqrt(pi) lies below it, so the slope is rounded up.
    EXPECT_GE(er->rad_f64(), 1.1283791670955126);
    EXPECT_NEAR(er->rad_f64(), 1.1283791670955126, 1e-15);
    // Every enclosure gives a ball for the exact 1.
    for (Enclosure f : {&ArbBall::sin, &ArbBall::cos, &ArbBall::exp, &ArbBall::log, &ArbBall::sqrt, &ArbBall::tan,
                        &ArbBall::sinh, &ArbBall::cosh, &ArbBall::tanh, &ArbBall::asin, &ArbBall::acos,
                        &ArbBall::atan, &ArbBall::erf, &ArbBall::erfc, &ArbBall::abs, &ArbBall::floor,
                        &ArbBall::ceil})
        EXPECT_TRUE((ArbBall::from_f64(1, 128).*f)());
}

// The end values are about 5.80 and 14.10, so a check that only asks whether they increase would
// accept this ball.
TEST(BallEnclosure, TangentRefusesABallAroundAPoleWhoseEndValuesLookOrdered) {
    // tan(1.4) < tan(1.4 + pi + 0.1), yet the ball holds the pole at pi/2.
    EXPECT_FALSE(ArbBall(1.4 + (M_PI + 0.1) / 2, (M_PI + 0.1) / 2, 64).tan());
}

TEST(BallEnclosure, EnclosuresHoldTheFunctionAtRandomPoints) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mid(-3, 3), rad(0, 0.5), t(-1, 1);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 150; ++trial) {
            // Precisions run from 6 to 65 bits. At the low end rounding errors are large, so an
            // enclosure that left one out of its radius would miss points.
            const std::uint32_t prec = 6 + trial % 60;
            ArbBall b(mid(rng), trial % 4 == 0 ? 0.0 : rad(rng), prec);
            auto r = (b.*c.enc)();
            // Many balls fall outside the domain of log, sqrt, asin or acos. This test judges only
            // the balls that are returned, not the refusals.
            if (!r) continue;
            for (double s : {-1.0, 1.0, t(rng), t(rng)}) {
                // The point mid + s*rad, formed exactly.
                MpFloat x(600);
                mpfr_mul_d(x.get(), b.rad().get(), s, MPFR_RNDN);
                mpfr_add(x.get(), x.get(), b.mid().get(), MPFR_RNDN);
                EXPECT_TRUE(encloses_value(*r, c.f, x)) << c.name << " prec " << prec << " at " << x.to_double();
            }
        }
    }
}

TEST(BallEnclosure, GammaBetweenPolesHoldsEveryValueAndStaysNarrow) {
    // A ball holding a pole has none; one between two poles, on either side
    // of the extremum there, holds gamma at each of a hundred points of it
    // and reaches past the extreme values by no more than its rounding.
    for (double m : {0.0, -1.0, -3.0}) EXPECT_FALSE(ArbBall(m, 0.25, 128).gamma()) << m;
    // The centre is no pole, but [-3.1, -1.9] covers those at -3 and -2.
    EXPECT_FALSE(ArbBall(-2.5, 0.6, 128).gamma());
    EXPECT_FALSE(ArbBall::whole_line(64).gamma());
    auto five = ArbBall::from_f64(5, 128).gamma();
    ASSERT_TRUE(five);
    EXPECT_TRUE(five->is_exact());
    EXPECT_EQ(five->mid_f64(), 24.0);
    struct Wide {
        double lo, hi;
    } wide[] = {{0.5, 3.0}, {1.4, 1.5}, {-0.9, -0.1}, {-3.9, -3.1}, {-4.6, -4.4}, {20.0, 20.5}};
    // The first four intervals hold a turning point of gamma, for instance the minimum near
    // 1.4616; on the last two it is monotone.
    for (const auto& w : wide) {
        SCOPED_TRACE(::testing::Message() << "[" << w.lo << ", " << w.hi << "]");
        const ArbBall b((w.lo + w.hi) / 2, (w.hi - w.lo) / 2, 128);
        auto g = b.gamma();
        ASSERT_TRUE(g);
        MpFloat least(600), most(600), v(600);
        for (int k = 0; k <= 100; ++k) {
            MpFloat x(600);
            mpfr_set_d(x.get(), w.lo + (w.hi - w.lo) * k / 100, MPFR_RNDN);
            mpfr_gamma(v.get(), x.get(), MPFR_RNDN);
            EXPECT_TRUE(encloses_value(*g, mpfr_gamma, x)) << x.to_double();
            if (k == 0 || mpfr_less_p(v.get(), least.get())) least = v;
            if (k == 0 || mpfr_greater_p(v.get(), most.get())) most = v;
        }
        // The sampled extremes lie within a thousandth of the true ones here.
        EXPECT_GE(g->lo_f64(), least.to_double() - 1e-3 * std::fabs(least.to_double()));
        // Gamma is negative on some of these intervals, so the margin uses the absolute value to
        // keep widening the bound outward.
        EXPECT_LE(g->hi_f64(), most.to_double() + 1e-3 * std::fabs(most.to_double()));
    }
}

TEST(BallEnclosure, UnboundedBallsGiveTheDomainErrorOrHoldEveryValue) {
    ArbBall overflowed = ArbBall::from_f64(2, 64);
    // Forty squarings of 2 ask for 2^(2^40), past MPFR's default largest exponent of 2^30 - 1, so
    // this ball becomes unbounded through arithmetic and not by construction.
    for (int i = 0; i < 40; ++i) overflowed = ArbBall::mul(overflowed, overflowed);
    const ArbBall balls[] = {ArbBall::whole_line(64), ArbBall(1, INFINITY, 64), overflowed};
    for (const ArbBall& b : balls) {
        for (const auto& c : cases) {
            auto r = (b.*c.enc)();
            const std::string name = c.name;
            // The domains of these four have an end that an unbounded ball crosses, so an answer
            // of any width would be wrong.
            if (name == "log" || name == "sqrt" || name == "asin" || name == "acos") {
                EXPECT_FALSE(r) << name << " of " << b.mid_f64() << " +- " << b.rad_f64();
                continue;
            }
            // Other functions may refuse too, as gamma does over its poles, but a ball they do
            // return must hold the value at each sample below.
            if (!r) continue;
            for (double v : {-1e300, -2.0, -0.5, 0.0, 0.5, 2.0, 1e300}) {
                EXPECT_TRUE(encloses_value(*r, c.f, MpFloat(v, 64))) << name << " at " << v;
            }
        }
    }
}
