#include <gtest/gtest.h>

#include <gmpxx.h>

#include <vector>

#include "kernel/pool.hpp"
#include "solver/diophantine.hpp"

using namespace quenlith;
using solver::IntPair;

namespace {

mpz_class value(const kernel::ExprPool& pool, kernel::ExprId id) {
    return std::get<kernel::Integer>(pool.node(id)).value;
}

}  // namespace

TEST(PellContinuedFraction, ConvergentsSolveTheirEquation) {
    struct Case {
        long d, n;
        std::optional<IntPair> want;
    };
    const Case cases[] = {
        {2, 1, IntPair{3, 2}},   {7, 1, IntPair{8, 3}}, {13, -1, IntPair{18, 5}}, {13, 1, IntPair{649, 180}},
        {2, -1, IntPair{1, 1}},  {2, 3, std::nullopt},  {4, 1, std::nullopt},      {0, 1, std::nullopt},
        {-3, 1, std::nullopt},   {61, 1, IntPair{mpz_class("1766319049"), mpz_class("226153980")}},
        {3, -2, IntPair{1, 1}},  {3, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = solver::pell_continued_fraction(c.d, c.n);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.d << " " << c.n;
        if (got) {
            EXPECT_EQ(*got, *c.want) << c.d << " " << c.n;
            EXPECT_EQ(got->first * got->first - c.d * got->second * got->second, c.n);
        }
    }
}

TEST(PellContinuedFraction, LongPeriodUnitIsBuiltOnlyAtTheHit) {
    // √1000099 has a long expansion; the unit still satisfies its equation.
    const mpz_class d = 1000099;
    auto got = solver::pell_continued_fraction(d, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first * got->first - d * got->second * got->second, 1);
}

TEST(PellBoundedSearch, PriorWinsThenSmallestY) {
    EXPECT_EQ(solver::pell_bounded_search(IntPair{5, 7}, 2, 3), (IntPair{5, 7}));
    EXPECT_EQ(solver::pell_bounded_search(std::nullopt, 2, 7), (IntPair{3, 1}));
    EXPECT_EQ(solver::pell_bounded_search(std::nullopt, 5, 4), (IntPair{2, 0}));
    EXPECT_EQ(solver::pell_bounded_search(std::nullopt, 2, 3), std::nullopt);
}

TEST(SolvePell, ZeroRightHandSideAndReductions) {
    kernel::ExprPool pool;
    using K = solver::DiophantineSolution::Kind;
    auto fam = solver::solve_pell(pool, 1, 4, 0);
    ASSERT_TRUE(fam);
    EXPECT_EQ(fam->kind, K::ParametricLinear);
    EXPECT_EQ(fam->parametric.size(), 4u);
    EXPECT_EQ(fam->parametric[1], fam->parameter);
    for (auto [a, d] : {std::pair{2, 1}, std::pair{1, 2}}) {
        auto r = solver::solve_pell(pool, a, d, 0);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->kind, K::Finite);
        EXPECT_EQ(value(pool, r->points.at(0).at(0)), 0);
    }
    auto none = solver::solve_pell(pool, 2, 4, 3);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, K::NoSolution);
    // Every error is decided before a node is interned.
    const auto before = pool.len();
    EXPECT_EQ(solver::solve_pell(pool, 2, 3, 5).error().kind, solver::DiophantineError::Kind::Unsupported);
    EXPECT_EQ(solver::solve_pell(pool, 1, 4, 5).error().text, "no fundamental unit (D may be a perfect square)");
    // x² − 991·y² = 8 has solutions, none within the search.
    EXPECT_EQ(solver::solve_pell(pool, 1, 991, 8).error().kind, solver::DiophantineError::Kind::NoIntegerSolution);
    EXPECT_EQ(pool.len(), before);
    // x² − 2y² = 3: the search reached Nagell's bound, so there is none.
    auto proved = solver::solve_pell(pool, 1, 2, 3);
    ASSERT_TRUE(proved);
    EXPECT_EQ(proved->kind, K::NoSolution);
}

TEST(TwoSquares, GaussianPairsAndDirectAnswers) {
    EXPECT_EQ(solver::gaussian_pairs(-3, 4), (std::vector<IntPair>{{3, 4}, {4, 3}}));
    EXPECT_EQ(solver::gaussian_pairs(5, -5), (std::vector<IntPair>{{5, 5}}));
    EXPECT_EQ(solver::gaussian_pairs(0, -2), (std::vector<IntPair>{{0, 2}, {2, 0}}));
    kernel::ExprPool pool;
    auto neg = solver::two_squares(pool, -5);
    ASSERT_TRUE(neg);
    EXPECT_EQ(neg->kind, solver::DiophantineSolution::Kind::NoSolution);
    // 2^200: a power of two is answered by (1 + i)^j alone.
    auto pow2 = solver::two_squares(pool, mpz_class(1) << 200);
    ASSERT_TRUE(pow2);
    ASSERT_EQ(pow2->points.size(), 2u);
    EXPECT_EQ(value(pool, pow2->points[0][0]), 0);
    EXPECT_EQ(value(pool, pow2->points[0][1]), mpz_class(1) << 100);
}

TEST(TwoSquares, PrimePowersOfSplitPrimes) {
    // 5^e has e + 1 Gaussian choices, ⌈(e + 1)/2⌉ representations up to
    // order, none on the diagonal.
    kernel::ExprPool pool;
    mpz_class n = 1;
    for (int e = 1; e <= 9; ++e) {
        n *= 5;
        auto r = solver::two_squares(pool, n);
        ASSERT_TRUE(r);
        std::size_t count = 0;
        for (const auto& pt : r->points) {
            mpz_class x = value(pool, pt[0]), y = value(pool, pt[1]);
            EXPECT_EQ(x * x + y * y, n);
            count += 1;
        }
        const std::size_t classes = (e + 2) / 2;
        EXPECT_EQ(count, 2 * classes) << e;
    }
}

TEST(PellBoundedSearch, NagellBoundKeepsTheAnswer) {
    for (long d : {2, 3, 5, 6, 7}) {
        auto unit = solver::pell_continued_fraction(d, 1);
        ASSERT_TRUE(unit);
        for (long n = -10; n <= 10; ++n) {
            if (n == 0) continue;
            EXPECT_EQ(solver::pell_bounded_search(std::nullopt, d, n, unit),
                      solver::pell_bounded_search(std::nullopt, d, n))
                << d << " " << n;
        }
    }
}
