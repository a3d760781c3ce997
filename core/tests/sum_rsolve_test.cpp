/*
 * Exercises the building blocks of rsolve one at a time: roots of the characteristic polynomial,
 * polynomial particular solutions for orders 1 and 2, the linear solver and the error texts.
 * Recurrence coefficients are listed from a(n) backwards, so {1, -1, -1} stands for a(n) - a(n-1)
 * - a(n-2). Polynomials are listed from the constant upwards, which is why the root tests pass
 * their lists through reversed_coefficients first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sum/rsolve.hpp"
#include "sum_test_util.hpp"

using namespace quenlith;

namespace {

// Keeps trailing zeros, unlike P below. They matter in a recurrence: {1, 0, 0, 0} is x^3 with the
// triple root 0, not a constant.
std::vector<mpq_class> Q(std::vector<long> v) {
    std::vector<mpq_class> out;
    for (long x : v) out.emplace_back(x);
    return out;
}

poly::QPoly P(std::vector<long> v) { return poly::qpoly_trim(Q(std::move(v))); }

using sum_test::eval;

}  // namespace

TEST(SumRsolve, CharacteristicRoots) {
    using R = std::vector<std::pair<long, std::uint64_t>>;
    struct Case {
        std::vector<long> coeffs;
        R roots;
    } cases[] = {
        {{1, -9, 26, -24}, {{2, 1}, {3, 1}, {4, 1}}},
        {{1, -3, 3, -1}, {{1, 3}}},
        {{1, 0, 0, 0}, {{0, 3}}},
        {{1, 1, -4, -4}, {{-2, 1}, {-1, 1}, {2, 1}}},
        {{1, -2, 0, 0}, {{0, 2}, {2, 1}}},
    };
    // For example {1, 1, -4, -4} is x^3 + x^2 - 4x - 4 = (x + 1)(x^2 - 4), with roots -2, -1 and
    // 2.
    for (const auto& [coeffs, want] : cases) {
        auto got = sum::rational_characteristic_roots(sum::reversed_coefficients(Q(coeffs)));
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->size(), want.size());
        // Comparing by index also fixes the ascending order of the roots.
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ((*got)[i].value, want[i].first);
            EXPECT_EQ((*got)[i].multiplicity, want[i].second);
        }
    }
    auto texts = [](std::vector<long> c) {
        return sum::rational_characteristic_roots(sum::reversed_coefficients(Q(std::move(c)))).error().display();
    };
    // x^3 - 2 has no rational root, so the whole cubic is left. The next two lose the root 1 and
    // leave x^2 - 2, with irrational roots, and x^2 + 1, with complex ones; each has its own
    // message.
    EXPECT_EQ(texts({1, 0, 0, -2}), "rsolve: unsupported: characteristic leftover degree 3");
    EXPECT_EQ(texts({1, -1, -2, 2}), "rsolve: unsupported: order-3+ with irreducible quadratic characteristic tail");
    EXPECT_EQ(texts({1, -1, 1, -1}), "rsolve: unsupported: complex characteristic roots");
}

// With more than 64 rational roots the passes stop and the leftover rules
// apply to what is left.
TEST(SumRsolve, RootPassesAreBounded) {
    poly::QPoly chi = P({1});
    for (long r = 1; r <= 66; ++r) chi = poly::qpoly_mul(chi, P({-r, 1}));
    auto got = sum::rational_characteristic_roots(chi);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 66u);
    for (long r = 1; r <= 64; ++r) EXPECT_EQ((*got)[static_cast<std::size_t>(r - 1)].value, r);
    // The quadratic leftover gives its larger root first.
    EXPECT_EQ((*got)[64].value, 66);
    EXPECT_EQ((*got)[65].value, 65);
    // A 67th factor leaves a cubic after the 64 passes, which is refused although its roots are
    // integers.
    chi = poly::qpoly_mul(chi, P({-67, 1}));
    EXPECT_EQ(sum::rational_characteristic_roots(chi).error().display(),
              "rsolve: unsupported: characteristic leftover degree 3");
}

TEST(SumRsolve, ParticularSolutionsSatisfyTheRecurrence) {
    struct Case {
        std::vector<long> coeffs;
        poly::QPoly rhs;
    } cases[] = {
        {{1, -1}, P({1})}, {{1, -2}, P({0, 1})}, {{1, -1}, P({-1, 1})},
        {{1, -1, -1}, P({0, 1})}, {{1, 3}, P({5, 0, 0, 2})}, {{1, 2, 5}, P({1, 1, 1})},
    };
    for (const auto& [coeffs, rhs] : cases) {
        auto c = Q(coeffs);
        // Two coefficients mean order 1, three mean order 2.
        auto p = c.size() == 2 ? sum::particular_solution_order1(c, rhs) : sum::particular_solution_order2(c, rhs);
        ASSERT_TRUE(p.has_value());
        // Both sides are polynomials in n of low degree, so agreement at 14 points proves them
        // equal. Negative n is as good as positive here.
        for (long n = -3; n <= 10; ++n) {
            mpq_class v = 0;
            for (std::size_t j = 0; j < c.size(); ++j) v += c[j] * eval(*p, mpq_class(n - static_cast<long>(j)));
            EXPECT_EQ(v, eval(rhs, mpq_class(n)));
        }
    }
}

TEST(SumRsolve, ParticularSolutionDegreeCaps) {
    auto power = [](long d) {
        std::vector<long> v(static_cast<std::size_t>(d + 1));
        v.back() = 1;
        return P(v);
    };
    // The caps apply to the degree of the solution, 40 for order 1 and 42 for order 2. With {1,
    // -1} the characteristic root is 1 and the solution needs one degree more than the right-hand
    // side, so 40 already fails.
    EXPECT_TRUE(sum::particular_solution_order1(Q({1, -2}), power(40)));
    EXPECT_FALSE(sum::particular_solution_order1(Q({1, -2}), power(41)));
    EXPECT_FALSE(sum::particular_solution_order1(Q({1, -1}), power(40)));
    EXPECT_TRUE(sum::particular_solution_order2(Q({1, -1, -1}), power(42)));
    EXPECT_FALSE(sum::particular_solution_order2(Q({1, -1, -1}), power(43)));
    // At the root 1 the trial is n times a polynomial of the right-hand side's degree.
    EXPECT_EQ(*sum::particular_solution_order2(Q({1, -3, 2}), P({1})), P({0, -1}));
    // The double root 1 costs two degrees: a right-hand side of degree 41 would need a solution of
    // degree 43.
    EXPECT_FALSE(sum::particular_solution_order2(Q({1, -2, 1}), power(41)));
    // Any constant could be added to n(n - 1)/2; the solver returns the one without a constant
    // term.
    EXPECT_EQ(*sum::particular_solution_order1(Q({1, -1}), P({-1, 1})),
              poly::qpoly_trim({mpq_class(0), mpq_class(-1, 2), mpq_class(1, 2)}));
    EXPECT_EQ(*sum::particular_solution_order2(Q({1, -1, -1}), P({0, 1})), P({-3, -1}));
}

TEST(SumRsolve, ShiftedPowerAndGaussJordan) {
    EXPECT_EQ(sum::shifted_power(0, 2), P({1}));
    // The first argument is the exponent and the second the shift: (n - 2)^3 = n^3 - 6n^2 + 12n -
    // 8.
    EXPECT_EQ(sum::shifted_power(3, 2), P({-8, 12, -6, 1}));
    // The zero in the first pivot position forces a row exchange. Then 2y = 4 gives y = 2, and 3x
    // + 2 = 5 gives x = 1.
    auto x = sum::gauss_jordan_q({Q({0, 2}), Q({3, 1})}, Q({4, 5}));
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, std::vector<mpq_class>({1, 2}));
    // The rows are multiples of each other, so the matrix is singular and there is no result.
    EXPECT_FALSE(sum::gauss_jordan_q({Q({1, 2}), Q({2, 4})}, Q({1, 1})));
}

TEST(SumRsolve, ErrorTexts) {
    EXPECT_EQ(sum::RsolveError::nonlinear_term().display(), "rsolve: nonlinear term in sequence variable");
    EXPECT_EQ(sum::RsolveError::non_polynomial_rhs("x").display(), "rsolve: non-polynomial rhs: x");
    EXPECT_EQ(sum::LinearRecurrenceError::unsupported_order(3).display(), "recurrence order 3 is not supported (max 2)");
    EXPECT_EQ(sum::LinearRecurrenceError::initial_value_count(2, 1).display(), "expected 2 initial value(s), got 1");
}
