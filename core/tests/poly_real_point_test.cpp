/*
 * Checks ball evaluation of rational polynomials and the ordering of real points given as
 * polynomial roots, rationals or constant expressions. Polynomials go into a root table, and its
 * index together with a root number makes an algebraic point that the same table can compare and
 * enclose. Exact rationals and well-separated doubles serve as the reference. Where two equal
 * numbers come from different descriptions, the expected answer is no answer, because balls can
 * separate numbers but not prove them equal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>

#include "ball/ball_env.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly_ball.hpp"
#include "poly/real_point.hpp"

using namespace quenlith;
using poly::QPoly;
using poly::RealPoint;

namespace {
// The ball of an expression free of symbols.
ball::ArbBall ball_of(const kernel::ExprPool& pool, kernel::ExprId e, std::uint32_t prec = 256) {
    ball::BallEnv env(prec, ball::BallFunctions::All);
    auto b = env.eval(e, pool);
    // A fatal gtest assertion needs a function returning void, so a failed evaluation is reported
    // by throwing, which gtest records as a failure.
    if (!b) throw std::runtime_error("no ball");
    return *b;
}
}  // namespace

TEST(PolyQPolyBall, HoldsTheExactValueAndItsSign) {
    std::mt19937 rng(90);
    for (int trial = 0; trial < 100; ++trial) {
        QPoly p(1 + rng() % 7);
        for (auto& c : p) {
            c = mpq_class(int(rng() % 21) - 10, 1 + rng() % 5);
            c.canonicalize();
        }
        const mpq_class at(int(rng() % 41) - 20, 1 + rng() % 7);
        const mpq_class exact = poly::qpoly_eval(p, at);
        // at held by a thin ball around it, as a refined root is.
        const mpq_class eps(1, 1 << 20);
        // The argument ranges over at ± 2^-20, so the result must enclose the values of p on that
        // whole interval, p(at) among them.
        const auto b = poly::qpoly_eval_ball(p, poly::rational_interval_ball(at - eps, at + eps, 128), 128);
        auto ends = poly::rational_ends(b);
        ASSERT_TRUE(ends);
        EXPECT_LE(ends->first, exact);
        EXPECT_GE(ends->second, exact);
        const int s = poly::sign_of_ball(b);
        // Sign 0 means undecided, since a ball that contains zero cannot tell; a nonzero answer
        // has to be right.
        EXPECT_TRUE(s == 0 || s == sgn(exact)) << "trial " << trial;
        // With no widening the sign must be decided. The denominator of p(at) is at most 60 · 7^6
        // = 7058940, so a nonzero value exceeds 2^-23, far above the rounding error at 128 bits.
        EXPECT_EQ(poly::sign_of_ball(poly::qpoly_eval_ball(p, ball::ArbBall::from_rational(at, 128), 128)),
                  sgn(exact) == 0 ? 0 : sgn(exact));
    }
}

TEST(PolyRealPoint, RootsOfDistinctPolynomialsAndRationalsAreOrdered) {
    kernel::ExprPool pool;
    poly::RealRootTable table(pool);
    // x^2 - 2, x^3 - 2, x^2 - 3 and x^4 - 10x^2 + 1 (the roots ±sqrt(2) ± sqrt(3)).
    const std::vector<QPoly> qs = {{-2, 0, 1}, {-2, 0, 0, 1}, {-3, 0, 1}, {1, 0, -10, 0, 1}};
    std::vector<std::pair<RealPoint, double>> points;
    for (const QPoly& q : qs) {
        auto i = table.add(q);
        ASSERT_TRUE(i);
        EXPECT_EQ(table.add(q), i);
        const auto& e = table.at(*i);
        for (std::size_t k = 0; k < e.roots.size(); ++k) {
            // Its value, to 2^-80.
            auto iv = poly::refine_root_interval(e.z, e.roots[k], 80);
            ASSERT_TRUE(iv);
            // The interval is so narrow that its lower end, as a double, stands for the root when
            // the expected order is worked out.
            points.push_back({poly::algebraic_point(*i, k, std::nullopt), iv->lo.get_d()});
        }
    }
    for (const mpq_class& r : {mpq_class(7, 5), mpq_class(3, 2), mpq_class(-1), mpq_class(0)})
        points.push_back({poly::rational_point(r), r.get_d()});
    points.push_back({poly::constant_point(pool.func("acos", {pool.integer(-1)})), std::numbers::pi});
    // Two, one, two and four roots, then four rationals and one constant: 14 points.
    ASSERT_EQ(points.size(), 2 + 1 + 2 + 4 + 4 + 1u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& [a, da] = points[i];
        for (std::size_t j = 0; j < points.size(); ++j) {
            const auto& [b, db] = points[j];
            const auto k = table.compare(a, b);
            if (i == j) {
                // A constant is not equal to itself by balls.
                EXPECT_EQ(k, a.kind == RealPoint::Constant ? std::nullopt : std::optional<int>(0));
                continue;
            }
            ASSERT_TRUE(k) << da << " " << db;
            // Doubles suffice as reference because the values lie well apart; the closest pair is
            // π and √2 + √3, about 0.0047 from each other.
            EXPECT_EQ(*k, da < db ? -1 : 1) << da << " " << db;
        }
        // An enclosure at 2^-200 is as narrow as that and holds the point.
        const auto iv = table.enclose(a, 200);
        ASSERT_TRUE(iv);
        EXPECT_LE(iv->first, iv->second);
        if (a.kind == RealPoint::Algebraic) EXPECT_LE(iv->second - iv->first, mpq_class(1, 1) / (mpz_class(1) << 200));
        // The slack of 1e-12 absorbs the rounding to double, which could otherwise put a correct
        // end on the wrong side of da.
        EXPECT_LE(iv->first.get_d(), da + 1e-12);
        EXPECT_GE(iv->second.get_d(), da - 1e-12);
    }
}

TEST(PolyRealPoint, EqualNumbersApartFromOnePolynomialAreLeftToTheCaller) {
    kernel::ExprPool pool;
    poly::RealRootTable table(pool);
    auto i = table.add(QPoly{-2, 0, 1});
    ASSERT_TRUE(i);
    // Root 1 is √2, the larger of the two, and so the same number as the constant below.
    const RealPoint root = poly::algebraic_point(*i, 1, std::nullopt);
    const RealPoint constant = poly::constant_point(pool.func("sqrt", {pool.integer(2)}));
    EXPECT_EQ(table.compare(root, constant), std::nullopt);
    EXPECT_EQ(table.compare(constant, constant), std::nullopt);
}

TEST(PolyRealPoint, RadicalFormsAreTheRootsOfTheirIndex) {
    kernel::ExprPool pool;
    poly::RealRootTable table(pool);
    // Quadratics with two real roots, binomials with one and with two.
    const std::vector<QPoly> qs = {{-2, 0, 1},  {mpq_class(-1, 3), mpq_class(1, 2), 1}, {-1, -1, 1},
                                   {-2, 0, 0, 1}, {2, 0, 0, 1}, {-5, 0, 0, 0, 1}, {-7, 0, 0, 0, 0, 0, 1}};
    for (const QPoly& q : qs) {
        auto i = table.add(q);
        ASSERT_TRUE(i);
        const auto& e = table.at(*i);
        for (std::size_t k = 0; k < e.roots.size(); ++k) {
            const auto r = poly::radical_form(q, k, e.roots.size(), pool);
            ASSERT_TRUE(r);
            auto ends = poly::rational_ends(ball_of(pool, *r));
            ASSERT_TRUE(ends);
            // The ball lies inside the isolating interval of root k.
            EXPECT_LE(e.roots[k].lo, ends->first) << "root " << k;
            // Only root k lies in this interval, so a form with the wrong sign or index would fall
            // outside. For x² − x − 1, root 0 is near −0.618 and root 1 near 1.618.
            EXPECT_GE(e.roots[k].hi, ends->second) << "root " << k;
        }
    }
    // A cubic that is no binomial has no radical form here.
    EXPECT_EQ(poly::radical_form(QPoly{-1, -1, 0, 1}, 0, 1, pool), std::nullopt);
}
