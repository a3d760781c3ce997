#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "ball/arb_ball.hpp"

using quenlith::MpFloat;
using quenlith::ball::ArbBall;

namespace {

// Whether the exact rational q lies in [mid - rad, mid + rad].
bool encloses(const ArbBall& b, const mpq_class& q) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    return mpfr_cmp_q(lo.get(), q.get_mpq_t()) <= 0 && mpfr_cmp_q(hi.get(), q.get_mpq_t()) >= 0;
}

mpq_class exact(const MpFloat& x) {
    mpz_class m;
    long e = mpfr_get_z_2exp(m.get_mpz_t(), x.get());
    mpq_class q(m);
    if (e >= 0) {
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), e);
    } else {
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), -e);
    }
    return q;
}

// A random exact point of the ball: mid + t*rad with t in [-1, 1].
mpq_class point_in(const ArbBall& b, std::mt19937_64& rng) {
    std::uniform_int_distribution<int> d(-1000, 1000);
    return exact(b.mid()) + mpq_class(d(rng), 1000) * exact(b.rad());
}

}  // namespace

TEST(BallArith, ExamplesOfTheDefinition) {
    EXPECT_EQ(ArbBall(1.0, -0.5, 128).rad_f64(), 0.5);
    ArbBall s = ArbBall::add(ArbBall::from_f64(1, 128), ArbBall::from_f64(2, 128));
    EXPECT_EQ(s.mid_f64(), 3.0);
    EXPECT_EQ(s.rad_f64(), 3.0 * std::ldexp(1.0, -128));
    EXPECT_TRUE(ArbBall::add(ArbBall::from_f64(1, 1100), ArbBall::from_f64(2, 1100)).is_exact());
    ArbBall third = ArbBall::from_rational(mpq_class(1, 3), 53);
    EXPECT_NEAR(third.rad_f64(), 1.85e-17, 0.01e-17);
    EXPECT_TRUE(encloses(third, mpq_class(1, 3)));

    // An even power of a ball around 0 starts at 0: [0, 1].
    ArbBall sq = ArbBall::powi(ArbBall(0, 1, 128), 2);
    EXPECT_EQ(sq.mid_f64(), 0.5);
    EXPECT_EQ(sq.rad_f64(), 0.5);
    EXPECT_TRUE(ArbBall::powi(ArbBall::whole_line(64), 0).is_exact());
    EXPECT_TRUE(std::isinf(ArbBall::powi(ArbBall(0, 1, 64), -1).rad_f64()));

    auto q = ArbBall::div(ArbBall::from_f64(1, 128), ArbBall(1.5, 0.5, 128));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->mid_f64(), 0.75);
    EXPECT_NEAR(q->rad_f64(), 0.25, 1e-30);
    EXPECT_FALSE(ArbBall::div(ArbBall::from_f64(1, 128), ArbBall(1, 1, 128)));

    EXPECT_TRUE(std::isinf(ArbBall::pow(ArbBall(0, 1, 128), ArbBall(1, 0.5, 128)).rad_f64()));
    ArbBall r = ArbBall::pow(ArbBall(6.5, 2.5, 128), ArbBall::from_f64(0.5, 128));
    EXPECT_NEAR(r.mid_f64(), 2.5, 1e-30);
    EXPECT_NEAR(r.rad_f64(), 0.5, 1e-30);

    EXPECT_TRUE(ArbBall(0, 1, 128).contains(1.0));
    EXPECT_FALSE(ArbBall(0, 1, 128).contains(NAN));
    ArbBall n = ArbBall(2, 0.25, 77).neg();
    EXPECT_EQ(n.mid_f64(), -2.0);
    EXPECT_EQ(n.rad_f64(), 0.25);
    EXPECT_EQ(n.prec(), 77u);
}

TEST(BallArith, RoundingThatThePlainRulesMissIsCovered) {
    // An integer wider than the precision.
    mpz_class big("123456789012345678901234567890123");
    ArbBall b = ArbBall::from_integer(big, 24);
    EXPECT_FALSE(b.is_exact());
    EXPECT_TRUE(encloses(b, mpq_class(big)));
    // An exact even power of a ball around 0 reaches down to 0.
    ArbBall sq = ArbBall::pow(ArbBall(0, 1, 64), ArbBall::from_f64(2.0, 64));
    EXPECT_TRUE(sq.contains(0.0));
    EXPECT_TRUE(sq.contains(1.0));
    // A quotient whose corners round at 10 bits.
    ArbBall q = *ArbBall::div(ArbBall::from_f64(1, 10), ArbBall::from_f64(3, 10));
    EXPECT_TRUE(encloses(q, mpq_class(1, 3)));
    // A midpoint needing more bits than a precision below 53 can hold.
    ArbBall c(0.1, 0.0, 8);
    EXPECT_TRUE(encloses(c, exact(MpFloat(0.1, 53))));
}

TEST(BallArith, OperationsEncloseTheExactResultAtRandomPoints) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mid(-10, 10), rad(0, 2);
    for (int trial = 0; trial < 400; ++trial) {
        const std::uint32_t prec = 8 + trial % 40;
        ArbBall a(mid(rng), trial % 3 == 0 ? 0.0 : rad(rng), prec);
        ArbBall b(mid(rng), trial % 5 == 0 ? 0.0 : rad(rng), prec + 3);
        mpq_class x = point_in(a, rng), y = point_in(b, rng);
        EXPECT_TRUE(encloses(ArbBall::add(a, b), x + y));
        EXPECT_TRUE(encloses(ArbBall::sub(a, b), x - y));
        EXPECT_TRUE(encloses(ArbBall::mul(a, b), x * y));
        if (auto q = ArbBall::div(a, b)) EXPECT_TRUE(encloses(*q, x / y));
        const int n = trial % 7 - 2;
        if (n >= 0 || x != 0) {
            mpq_class p = 1;
            for (int i = 0; i < std::abs(n); ++i) p *= x;
            if (n < 0) p = 1 / p;
            ArbBall pb = ArbBall::powi(a, n);
            if (!std::isinf(pb.rad_f64())) EXPECT_TRUE(encloses(pb, p)) << "n=" << n;
        }
    }
}

TEST(BallArith, IntegerPowersAreTheirEndPowers) {
    // x^n is monotone on each side of 0: the ball of x^n is the interval of
    // the end powers (0 at the bottom of an even power of a ball around 0),
    // checked against those powers of the exact ends, which it must hold and
    // may exceed only by its rounding.
    struct Case {
        double mid, rad;
        int n;
    } cases[] = {
        {0.19, 0.06, -3}, {0.19, 0.06, -4}, {0.19, 0.06, 2}, {2.0, 0.5, -4}, {2.0, 0.5, 3}, {-2.0, 0.5, 3},
        {-2.0, 0.5, -2},  {-2.0, 0.5, -3},  {-0.5, 1.0, 2},  {-0.5, 1.0, 3}, {0.0, 1.0, 4}, {3.0, 0.0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mid << " +- " << c.rad << " ^ " << c.n);
        const ArbBall x(c.mid, c.rad, 128);
        const mpq_class lo = exact(x.lo_down()), hi = exact(x.hi_up());
        auto pw = [&](const mpq_class& v) {
            mpq_class r = 1;
            for (int i = 0; i < std::abs(c.n); ++i) r *= v;
            return c.n < 0 ? mpq_class(1 / r) : r;
        };
        mpq_class want_lo = std::min(pw(lo), pw(hi)), want_hi = std::max(pw(lo), pw(hi));
        if (c.n % 2 == 0 && lo < 0 && hi > 0) want_lo = 0;
        const ArbBall r = ArbBall::powi(x, c.n);
        const mpq_class got_lo = exact(r.lo_down()), got_hi = exact(r.hi_up());
        EXPECT_LE(got_lo, want_lo);
        EXPECT_GE(got_hi, want_hi);
        const mpq_class slack = (abs(want_lo) + abs(want_hi) + 1) / mpq_class(mpz_class(1) << 120);
        EXPECT_LE(want_lo - got_lo, slack);
        EXPECT_LE(got_hi - want_hi, slack);
        if (c.rad == 0) EXPECT_TRUE(r.is_exact());
    }
    // A negative power of a ball that reaches 0 is unbounded.
    EXPECT_TRUE(std::isinf(ArbBall::powi(ArbBall(0.5, 0.5, 64), -2).rad_f64()));
}

namespace {

// An exact ball 2^e, with e far below what a double can reach.
ArbBall exact_power_of_two(long e, std::uint32_t prec) {
    MpFloat m(static_cast<mpfr_prec_t>(prec));
    mpfr_set_ui_2exp(m.get(), 1, e, MPFR_RNDN);
    return ArbBall(std::move(m), MpFloat(static_cast<mpfr_prec_t>(prec)), prec);
}

}  // namespace

TEST(BallArith, UnderflowKeepsAPositiveValueInside) {
    // 2^(2e) lies below MPFR's smallest positive float: the product rounds to
    // 0 (or the smallest float), and the radius has to reach the true value.
    const long e = (mpfr_get_emin() + 1) / 2 - 10;
    const ArbBall a = exact_power_of_two(e, 64);
    MpFloat erfc_arg(64);
    mpfr_set_ui(erfc_arg.get(), 100000, MPFR_RNDN);
    const ArbBall big(std::move(erfc_arg), MpFloat(64), 64);
    const std::vector<std::pair<const char*, ArbBall>> results = {
        {"mul", ArbBall::mul(a, a)},
        {"powi", ArbBall::powi(a, 2)},
        {"powi3", ArbBall::powi(a, 3)},
        {"erfc", *big.erfc()},
    };
    for (const auto& [name, r] : results) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(r.is_exact());
        EXPECT_GT(mpfr_sgn(r.hi_up().get()), 0);
        EXPECT_LE(mpfr_sgn(r.lo_down().get()), 0);
    }
}

TEST(BallArith, BallsWithEndsFarApartStillEncloseTheirResults) {
    // Powers of balls near 1 or around 0 have ends far apart, which sums,
    // differences and products take from the operands' ends: they must
    // still hold the exact result at every point, and keep both ends.
    std::mt19937_64 rng(96);
    std::uniform_real_distribution<double> mid(-1.5, 1.5), rad(0.05, 0.6);
    std::uniform_int_distribution<int> power(2, 60), coin(0, 1);
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint32_t prec = 24 + trial % 100;
        const ArbBall x(mid(rng), rad(rng), prec), y(mid(rng), rad(rng), prec);
        const int n = power(rng), m = coin(rng) ? power(rng) : 1;
        const ArbBall a = ArbBall::powi(x, n), b = ArbBall::powi(y, m);
        const mpq_class px = point_in(x, rng), py = point_in(y, rng);
        mpq_class va = 1, vb = 1;
        for (int i = 0; i < n; ++i) va *= px;
        for (int i = 0; i < m; ++i) vb *= py;
        EXPECT_TRUE(encloses(a, va)) << trial;
        EXPECT_TRUE(encloses(ArbBall::add(a, b), va + vb)) << trial;
        EXPECT_TRUE(encloses(ArbBall::sub(a, b), va - vb)) << trial;
        EXPECT_TRUE(encloses(ArbBall::mul(a, b), va * vb)) << trial;
    }
    // [-1, 7]^79 + 2 is [1, 7^79 + 2], its lower end 1 to the last bits.
    const ArbBall s = ArbBall::add(ArbBall::powi(ArbBall(3, 4, 128), 79), ArbBall::from_f64(2, 128));
    const mpq_class lo = exact(s.lo_down());
    EXPECT_LE(lo, 1);
    EXPECT_GE(lo, 1 - mpq_class(1, mpz_class(1) << 100));
}

TEST(BallArith, ASumIsOneBallInEveryOrderOfItsTerms) {
    // Terms with ends far apart beside plain ones: every order gives the
    // same midpoint and radius, bit for bit, and the ball holds the sum at
    // random points of the terms.
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> mid(-2, 2), rad(0.01, 0.3);
    std::uniform_int_distribution<int> power(1, 400);
    for (int trial = 0; trial < 40; ++trial) {
        const std::uint32_t prec = 53 + 17 * (trial % 5);
        std::vector<ArbBall> terms;
        for (int i = 0; i < 4; ++i) {
            const ArbBall x(i == 0 ? 1.0 : mid(rng), rad(rng), prec);
            terms.push_back(i % 2 == 0 ? ArbBall::powi(x, power(rng)) : x);
        }
        std::vector<std::size_t> order = {0, 1, 2, 3};
        std::optional<ArbBall> first;
        do {
            std::vector<ArbBall> in_order;
            for (std::size_t k : order) in_order.push_back(terms[k]);
            const ArbBall s = ArbBall::sum(in_order, prec);
            if (!first) {
                first = s;
                continue;
            }
            EXPECT_TRUE(mpfr_equal_p(s.mid().get(), first->mid().get()) && s.mid().prec() == first->mid().prec())
                << trial;
            EXPECT_TRUE(mpfr_equal_p(s.rad().get(), first->rad().get()) && s.rad().prec() == first->rad().prec())
                << trial;
        } while (std::next_permutation(order.begin(), order.end()));
        mpq_class total = 0;
        for (const ArbBall& t : terms) total += point_in(t, rng);
        EXPECT_TRUE(encloses(*first, total)) << trial;
    }
    // The near end of 1 + x^1000 over [0.9, 1.1] is exact: 1 + 0.9^1000, not
    // 1 give or take the bits the far end 1.1^1000 leaves at 128.
    const ArbBall p = ArbBall::powi(ArbBall(1.0, 0.1, 128), 1000);
    const std::vector<ArbBall> terms = {ArbBall::from_f64(1, 128), p};
    EXPECT_EQ(exact(ArbBall::sum(terms, 128).lo_down()), 1 + exact(p.lo_down()));
    EXPECT_TRUE(ArbBall::sum(std::vector<ArbBall>{}, 64).is_exact());
}

namespace {

// The exact range of a·b over the balls: the extremes of the end products.
std::pair<mpq_class, mpq_class> product_range(const ArbBall& a, const ArbBall& b) {
    const mpq_class am = exact(a.mid()), ar = exact(a.rad()), bm = exact(b.mid()), br = exact(b.rad());
    const mpq_class al = am - ar, ah = am + ar, bl = bm - br, bh = bm + br;
    const mpq_class c[4] = {al * bl, al * bh, ah * bl, ah * bh};
    return {std::min({c[0], c[1], c[2], c[3]}), std::max({c[0], c[1], c[2], c[3]})};
}

bool same_bits(const ArbBall& x, const ArbBall& y) {
    return mpfr_equal_p(x.mid().get(), y.mid().get()) && x.mid().prec() == y.mid().prec() &&
           mpfr_equal_p(x.rad().get(), y.rad().get()) && x.rad().prec() == y.rad().prec() && x.prec() == y.prec();
}

}  // namespace

TEST(BallArith, AProductIsItsEndRangeInEveryOrderOfItsFactors) {
    // Factors wide for their midpoints, across 0, with ends 2^300 apart
    // (x^n near 1), narrow or exact: a·b is b·a bit for bit, every order of
    // four factors gives one ball, and each end of a product of two lies
    // within the rounding of its precision of the exact end, however near 0.
    std::mt19937_64 rng(9602);
    std::uniform_real_distribution<double> mid(-3, 3), wide(0.2, 4), narrow(0, 1e-20);
    std::uniform_int_distribution<int> kind(0, 4), power(2, 900);
    const auto factor = [&](std::uint32_t prec) {
        switch (kind(rng)) {
            case 0: return ArbBall(mid(rng), wide(rng), prec);
            case 1: return ArbBall::powi(ArbBall(1.0, 0.1 + narrow(rng), prec), power(rng));
            case 2: return ArbBall(mid(rng), narrow(rng), prec);
            case 3: return ArbBall::from_f64(mid(rng), prec);
            default: return ArbBall::powi(ArbBall(0.5 + narrow(rng), 0.75, prec), 2 * (power(rng) / 2) + 1);
        }
    };
    for (int trial = 0; trial < 60; ++trial) {
        const std::uint32_t prec = 53 + 25 * (trial % 4);
        std::vector<ArbBall> xs;
        for (int i = 0; i < 4; ++i) xs.push_back(factor(prec));
        SCOPED_TRACE(trial);
        const ArbBall ab = ArbBall::mul(xs[0], xs[1]);
        EXPECT_TRUE(same_bits(ab, ArbBall::mul(xs[1], xs[0])));
        const auto [lo, hi] = product_range(xs[0], xs[1]);
        const mpq_class got_lo = exact(ab.lo_down()), got_hi = exact(ab.hi_up());
        EXPECT_LE(got_lo, lo);
        EXPECT_GE(got_hi, hi);
        // A few roundings at prec, times the 2^8 between the ends that a
        // ball keeps without more bits.
        const mpq_class rel(1, mpz_class(1) << (prec - 12));
        EXPECT_LE(lo - got_lo, rel * abs(lo)) << exact(ab.lo_down()).get_d() << " " << lo.get_d();
        EXPECT_LE(got_hi - hi, rel * abs(hi)) << exact(ab.hi_up()).get_d() << " " << hi.get_d();

        std::vector<std::size_t> order = {0, 1, 2, 3};
        const ArbBall first = ArbBall::product(xs, prec);
        do {
            std::vector<ArbBall> in_order;
            for (std::size_t k : order) in_order.push_back(xs[k]);
            EXPECT_TRUE(same_bits(ArbBall::product(in_order, prec), first));
        } while (std::next_permutation(order.begin(), order.end()));
        mpq_class value = 1;
        for (const ArbBall& x : xs) value *= point_in(x, rng);
        EXPECT_TRUE(encloses(first, value));
    }
    EXPECT_EQ(exact(ArbBall::product(std::vector<ArbBall>{}, 64).mid()), 1);
}
