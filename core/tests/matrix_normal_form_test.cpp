/*
 * Tests univariate polynomials with rational coefficients: their trimmed representation, division,
 * gcd and extended gcd. Polynomials are built from strings or random coefficients and pass through
 * trim, so equal polynomials have equal coefficient vectors and can be compared directly. Tables
 * fix exact results, including those for zero operands, and the random test evaluates both sides
 * of each identity at rational points.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/panic.hpp"
#include "matrix/normal_form.hpp"

using namespace quenlith;
using matrix::RatUniPoly;

namespace {

// Coefficients from the lowest degree, written as "p/q" or "k".
RatUniPoly P(std::vector<std::string> cs) {
    std::vector<mpq_class> v;
    for (const auto& c : cs) {
        mpq_class q(c);
        q.canonicalize();
        v.push_back(q);
    }
    return RatUniPoly::trim(std::move(v));
}

RatUniPoly random_poly(std::mt19937_64& rng, int max_deg) {
    // A drawn degree of −1 skips the loop and gives the zero polynomial. The top coefficient can
    // also be drawn as 0, so the result still has to be trimmed.
    std::uniform_int_distribution<int> deg(-1, max_deg), num(-9, 9), den(1, 4);
    const int d = deg(rng);
    std::vector<mpq_class> v;
    for (int i = 0; i <= d; ++i) {
        mpq_class q(num(rng), den(rng));
        q.canonicalize();
        v.push_back(q);
    }
    return RatUniPoly::trim(std::move(v));
}

// Horner's rule from the highest coefficient down: 1 + 2x at x = 3 goes 0, 2, 2·3 + 1 = 7. The
// zero polynomial has no coefficients and evaluates to 0.
mpq_class eval(const RatUniPoly& p, const mpq_class& x) {
    mpq_class r = 0;
    for (std::size_t i = p.coeffs.size(); i > 0; --i) r = r * x + p.coeffs[i - 1];
    return r;
}

}  // namespace

TEST(MatrixRatUniPoly, ConstructorsAndInvariant) {
    // Zero is the empty coefficient vector, with degree −1 and leading coefficient 0; the checks
    // below hold each operation to that form.
    EXPECT_TRUE(RatUniPoly::constant(0).coeffs.empty());
    EXPECT_EQ(RatUniPoly::x().coeffs, (std::vector<mpq_class>{0, 1}));
    EXPECT_EQ(RatUniPoly::one().coeffs, (std::vector<mpq_class>{1}));
    EXPECT_EQ(RatUniPoly{}.lc(), 0);
    EXPECT_EQ(RatUniPoly{}.degree(), -1);
    EXPECT_EQ(RatUniPoly::trim({1, 0, 0}).coeffs, (std::vector<mpq_class>{1}));
    EXPECT_TRUE(RatUniPoly::trim({0, 0}).is_zero());
    const RatUniPoly a = P({"1", "1"});
    EXPECT_TRUE(RatUniPoly::sub(a, a).coeffs.empty());
    EXPECT_TRUE(RatUniPoly::add(a, RatUniPoly::neg(a)).coeffs.empty());
    EXPECT_TRUE(RatUniPoly::mul(a, RatUniPoly{}).is_zero());
    EXPECT_EQ(RatUniPoly::mul(a, P({"-1", "1"})), P({"-1", "0", "1"}));
    EXPECT_TRUE(RatUniPoly::eq(RatUniPoly::neg(RatUniPoly::neg(a)), a));
}

TEST(MatrixRatUniPoly, DivisionTable) {
    struct Case {
        RatUniPoly a, b, q, r;
    };
    // In the first row the dividend has the lower degree, so the quotient is zero and the dividend
    // is the remainder. In the last, (x² − 1) / (2x − 2) = x/2 + 1/2 needs fractional
    // coefficients.
    const std::vector<Case> cases = {
        {P({"0", "1"}), P({"0", "0", "1"}), {}, P({"0", "1"})},
        {{}, P({"0", "1"}), {}, {}},
        {P({"-1", "0", "1"}), P({"-2", "2"}), P({"1/2", "1/2"}), {}},
    };
    for (const auto& c : cases) {
        auto [q, r] = RatUniPoly::div_rem(c.a, c.b);
        EXPECT_EQ(q, c.q);
        EXPECT_EQ(r, c.r);
    }
    EXPECT_EQ(RatUniPoly::exquo(P({"-1", "0", "1"}), P({"-1", "1"})), P({"1", "1"}));
    // x² = (x − 1)(x + 1) + 1, so the remainder 1 makes an exact quotient impossible.
    try {
        (void)RatUniPoly::exquo(P({"0", "0", "1"}), P({"-1", "1"}));
        FAIL() << "no panic";
    } catch (const Panic& p) {
        EXPECT_EQ(std::string(p.what()), "RatUniPoly::exquo: not divisible");
    }
    EXPECT_THROW((void)RatUniPoly::div_rem(P({"1"}), RatUniPoly{}), Panic);
    EXPECT_THROW((void)RatUniPoly::exquo(P({"1"}), RatUniPoly{}), Panic);
}

TEST(MatrixRatUniPoly, GcdTable) {
    struct Case {
        RatUniPoly a, b, g;
    };
    // A non-zero gcd is monic: gcd(2x + 4, 0) is x + 2, not 2x + 4. The gcd of two zeros is zero.
    const std::vector<Case> cases = {
        {{}, {}, {}},
        {P({"4", "2"}), {}, P({"2", "1"})},
        {P({"-2", "0", "2"}), P({"-4", "4"}), P({"-1", "1"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RatUniPoly::gcd(c.a, c.b), c.g);
        EXPECT_EQ(RatUniPoly::gcd(c.b, c.a), c.g);
    }
    struct XCase {
        RatUniPoly a, b, s, t, g;
    };
    // The cofactors satisfy s·a + t·b = g, as in 1/2 · (2x + 4) = x + 2. For two zeros every pair
    // would satisfy it, so the table fixes s = 0 and t = 1.
    const std::vector<XCase> xcases = {
        {P({"4", "2"}), {}, P({"1/2"}), {}, P({"2", "1"})},
        {{}, P({"0", "3"}), {}, P({"1/3"}), P({"0", "1"})},
        {{}, {}, {}, P({"1"}), {}},
    };
    for (const auto& c : xcases) {
        auto [s, t, g] = RatUniPoly::xgcd(c.a, c.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(g, c.g);
    }
}

// Division and Bézout identities on random operands, checked by evaluating
// both sides at points rather than through the operations under test.
TEST(MatrixRatUniPoly, RandomIdentities) {
    std::mt19937_64 rng(20231);
    for (int it = 0; it < 300; ++it) {
        const RatUniPoly a = random_poly(rng, 6), b = random_poly(rng, 4);
        auto [s, t, g] = RatUniPoly::xgcd(a, b);
        EXPECT_EQ(g, RatUniPoly::gcd(a, b));
        // The gcd is zero only when both operands are, and dividing by it would panic.
        if (!g.is_zero()) {
            EXPECT_EQ(g.lc(), 1);
            EXPECT_TRUE(RatUniPoly::div_rem(a, g).second.is_zero());
            EXPECT_TRUE(RatUniPoly::div_rem(b, g).second.is_zero());
        }
        for (int x = -3; x <= 3; ++x) {
            // The sample points are −3/2 to 3/2 in steps of 1/2; values such as 2/2 must be
            // reduced to 1 before use.
            mpq_class X(x, 2);
            X.canonicalize();
            EXPECT_EQ(eval(s, X) * eval(a, X) + eval(t, X) * eval(b, X), eval(g, X));
            EXPECT_EQ(eval(RatUniPoly::mul(a, b), X), eval(a, X) * eval(b, X));
        }
        if (b.is_zero()) continue;
        auto [q, r] = RatUniPoly::div_rem(a, b);
        // A zero remainder has degree −1, so the bound also holds for a constant divisor of degree
        // 0, where the remainder must vanish.
        EXPECT_LT(r.degree(), b.degree());
        for (int x = -3; x <= 3; ++x) {
            mpq_class X(x, 3);
            X.canonicalize();
            EXPECT_EQ(eval(q, X) * eval(b, X) + eval(r, X), eval(a, X));
        }
    }
}
