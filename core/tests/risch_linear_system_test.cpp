/*
 * Checks the solvers for rows·x = rhs over the rationals and over a number field. A fixed table
 * pins which solution is chosen and when there is none, and a second test covers ring elements
 * without inverse and misshapen calls. The last one builds solvable random systems and requires
 * both solvers to agree.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "field/linear_system.hpp"

using namespace quenlith::field;

namespace {
using V = std::vector<mpq_class>;
using M = std::vector<V>;
}  // namespace

TEST(RischLinearSystem, TableOverQ) {
    struct Case {
        M rows;
        V rhs;
        std::size_t n;
        std::optional<V> want;
    };
    // Unknowns without a pivot are set to zero: x + y = 2 stated twice gives {2, 0}. In the last
    // two cases the third row either is the sum of the first two or contradicts them.
    const Case cases[] = {
        {{{1, 1}, {2, 2}}, {2, 4}, 2, V{2, 0}},
        {{{0, 1}, {1, 0}}, {3, 5}, 2, V{5, 3}},
        {{{1, 1}, {1, 1}}, {1, 2}, 2, std::nullopt},
        {{{1}, {0}}, {1, 1}, 1, std::nullopt},
        {{{1}, {0}}, {1, 0}, 1, V{1}},
        {{{1, 0, 2}, {0, 0, 1}, {1, 0, 3}}, {3, 1, 4}, 3, V{1, 0, 1}},
        {{{2, 1}, {1, -1}, {3, 0}}, {3, 0, 3}, 2, V{1, 1}},
        {{{2, 1}, {1, -1}, {3, 1}}, {3, 0, 3}, 2, std::nullopt},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(solve_linear_system_q(cases[k].rows, cases[k].rhs, cases[k].n), cases[k].want) << "case " << k;
}

TEST(RischLinearSystem, TableOverKAndShapeBreaches) {
    const Rational QQ;
    const NumberField reducible(QQ, V{-1, 0, 1}), K(QQ, V{-2, 0, 1});
    // In Q[y]/(y² − 1) the coefficient y − 1 is nonzero but has no inverse, so no pivot is found.
    // The result is empty although x = 0 would satisfy the equation.
    EXPECT_FALSE(solve_linear_system_k(reducible, {{V{-1, 1}}}, {V{}}, 1));
    EXPECT_EQ(solve_linear_system_k(K, {{V{0, 1}}}, {V{2}}, 1), (std::vector<NfElem>{V{0, 1}}));
    auto zero = solve_linear_system_k(K, {{V{1}, V{}}}, {V{}}, 2);
    ASSERT_TRUE(zero);
    EXPECT_TRUE((*zero)[0].empty() && (*zero)[1].empty());
    // Misshapen input panics, so a caller bug is not mistaken for an unsolvable system.
    for (auto f : std::initializer_list<void (*)()>{
             [] { solve_linear_system_q({{1, 2}, {3}}, {1, 2}, 2); },
             [] { solve_linear_system_q({{1, 2}}, {}, 2); },
             [] { solve_linear_system_q({{}}, {1}, 0); },
         }) {
        EXPECT_THROW(f(), quenlith::Panic);
    }
}

TEST(RischLinearSystem, SolutionsSatisfyEveryEquation) {
    std::mt19937 rng(17);
    for (int it = 0; it < 40; ++it) {
        std::size_t m = 1 + rng() % 6, n = 1 + rng() % 6;
        M rows(m, V(n));
        // At least a third of the draws are expected to be zero, which provokes row swaps and
        // missing pivots.
        for (auto& r : rows)
            for (auto& e : r) e = (rng() % 3 == 0) ? mpq_class(0) : mpq_class(int(rng() % 9) - 4);
        // A right-hand side from a known solution is consistent.
        V x0(n);
        for (auto& e : x0) {
            e = mpq_class(int(rng() % 7) - 3, 1 + rng() % 3);
            e.canonicalize();
        }
        V rhs(m);
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < n; ++j) rhs[i] += rows[i][j] * x0[j];
        auto x = solve_linear_system_q(rows, rhs, n);
        ASSERT_TRUE(x);
        // The generic elimination over Q[y]/(y) ≅ Q picks the same solution.
        const NumberField q_as_k(Rational{}, V{0, 1});
        // Zero must be the empty vector, because the comparison below tells {} from {0}.
        auto as_k = [](const mpq_class& c) { return sgn(c) == 0 ? NfElem{} : NfElem{c}; };
        std::vector<std::vector<NfElem>> krows(m);
        std::vector<NfElem> krhs;
        for (std::size_t i = 0; i < m; ++i) {
            for (const auto& e : rows[i]) krows[i].push_back(as_k(e));
            krhs.push_back(as_k(rhs[i]));
        }
        auto xk = solve_linear_system_k(q_as_k, krows, krhs, n);
        ASSERT_TRUE(xk);
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ((*xk)[j], as_k((*x)[j]));
        // With free unknowns x may differ from x0, so the equations are checked, not the vector.
        for (std::size_t i = 0; i < m; ++i) {
            mpq_class s = 0;
            for (std::size_t j = 0; j < n; ++j) s += rows[i][j] * (*x)[j];
            EXPECT_EQ(s, rhs[i]);
        }
    }
}
