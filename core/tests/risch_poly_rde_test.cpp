/*
 * Checks the solvers for y' + k·F·y = g in polynomials, over the rationals and over a number
 * field. An empty optional means no polynomial y fits, while k = 0 with nonzero F and g panics.
 * The random test chooses y first and derives g from it, so the expected answer is known.
 */
#include <gtest/gtest.h>

#include <random>

#include "integrate/risch/poly_rde.hpp"
#include "base/panic.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using quenlith::poly::QPoly;
using namespace quenlith::poly;

namespace {
using V = std::vector<mpq_class>;
}

TEST(RischPolyRde, Table) {
    struct Case {
        std::int64_t k;
        QPoly F, g;
        std::optional<QPoly> want;
    };
    // With F = 0 the equation is plain integration, so k no longer matters and even 0 is allowed:
    // 2 + 3x gives 2x + 3x²/2. A zero g gives y = 0. In the second case 2x·y has a higher degree
    // than y', so nothing can equal the constant 1.
    const Case cases[] = {
        {1, {1}, {1, 1}, QPoly{0, 1}},
        {2, {0, 1}, {1}, std::nullopt},
        {1, {0, 1}, {0, 1}, QPoly{1}},
        {1, {0, 1}, {1, 1}, std::nullopt},
        {0, {1}, {}, QPoly{}},
        {5, {1}, {0, 0}, QPoly{}},
        {0, {0}, {2, 3}, QPoly{0, 2, mpq_class(3, 2)}},
        {7, {0}, {2, 3}, QPoly{0, 2, mpq_class(3, 2)}},
        {-3, {2, 0}, {1, -6}, QPoly{0, 1}},  // y' − 6y = 1 − 6x: y = x
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(solve_poly_rde(cases[i].k, cases[i].F, cases[i].g), cases[i].want) << "case " << i;
    try {
        solve_poly_rde(0, {1}, {1});
        FAIL();
    } catch (const quenlith::Panic& p) {
        EXPECT_EQ(p.message(), "solve_poly_rde called with k=0: caller bug");
    }
    const NumberField K(Rational{}, V{-2, 0, 1});
    try {
        solve_poly_rde_k(K, 0, {{1}}, {{1}});
        FAIL();
    } catch (const quenlith::Panic& p) {
        EXPECT_EQ(p.message(), "solve_poly_rde_k called with k=0: caller bug");
    }
    // y' + θ·y = θ·z + 1 over Q(√2): y = z.
    EXPECT_EQ(solve_poly_rde_k(K, 1, {{0, 1}}, {{1}, {0, 1}}), (KPoly{{}, {1}}));
    EXPECT_EQ(solve_poly_rde_k(K, 1, {}, {{0, 1}}), (KPoly{{}, {0, 1}}));
    // This is y' + 2z·y = 1, unsolvable over K for the same degree reason as over Q.
    EXPECT_EQ(solve_poly_rde_k(K, 2, {{}, {1}}, {{1}}), std::nullopt);
}

TEST(RischPolyRde, SolutionsSatisfyTheEquation) {
    std::mt19937 rng(41);
    auto rnd = [&](int deg) {
        QPoly p(deg + 1);
        for (auto& c : p) c = mpq_class(int(rng() % 11) - 5, 1 + rng() % 3);
        for (auto& c : p) c.canonicalize();
        // A positive leading coefficient keeps F and y nonzero and trimmed, as the uniqueness and
        // the exact comparison below require.
        p.back() = 1 + rng() % 3;
        return p;
    };
    const NumberField K(Rational{}, V{-3, 0, 1});
    for (int it = 0; it < 40; ++it) {
        std::int64_t k = int(rng() % 7) - 3;
        if (k == 0) k = 2;
        QPoly F = rnd(rng() % 3), y = rnd(rng() % 4);
        QPoly g = qpoly_add(qpoly_derivative(y), qpoly_scale(qpoly_mul(F, y), mpq_class(k)));
        // The solution is unique for nonzero F and k, so it is y itself.
        EXPECT_EQ(solve_poly_rde(k, F, g), y);
        // A perturbed right-hand side either has no solution or one that
        // satisfies the equation.
        QPoly g2 = qpoly_add(g, QPoly{1});
        if (auto y2 = solve_poly_rde(k, F, g2))
            EXPECT_TRUE(qpoly_eq(qpoly_add(qpoly_derivative(*y2), qpoly_scale(qpoly_mul(F, *y2), mpq_class(k))), g2));
        // Over K, with coefficients a + b·√3.
        KPoly Fk, yk;
        // Adding zero in K normalises each pair, so a zero coefficient does not remain as {0, 0}.
        for (auto& c : F) Fk.push_back(nf_add(K, V{c, mpq_class(int(rng() % 3) - 1)}, {}));
        for (auto& c : y) yk.push_back(nf_add(K, V{c, c / 2}, {}));
        Fk = kpoly_trim(Fk);
        // The right-hand side is again built from the chosen y, now with coefficients such as c +
        // (c/2)·√3.
        KPoly gk = kpoly_add(K, kpoly_derivative(K, yk), kpoly_scale(K, kpoly_mul(K, Fk, yk), nf_from_int(K, k)));
        EXPECT_EQ(solve_poly_rde_k(K, k, Fk, gk), kpoly_trim(yk));
    }
}
