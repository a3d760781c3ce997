/*
 * Tests arithmetic on polynomials with rational coefficients, held as vectors with the constant
 * term first. Zero is the empty vector and a nonzero polynomial ends in a nonzero coefficient, so
 * plain vector equality is polynomial equality. Small tables fix exact results and conventions,
 * and a random test then checks the division and gcd identities with a separate evaluator.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/panic.hpp"
#include "poly/qpoly.hpp"
#include "qpoly_test_util.hpp"

using namespace quenlith;

namespace {

using qpoly_test::P;

// A drawn degree of -1 gives the zero polynomial. The top coefficient may also come out as 0, so
// the vector is trimmed and the real degree can be lower than the one drawn.
poly::QPoly random_poly(std::mt19937_64& rng, int max_deg) {
    std::uniform_int_distribution<int> deg(-1, max_deg), num(-9, 9), den(1, 4);
    const int d = deg(rng);
    std::vector<mpq_class> v;
    for (int i = 0; i <= d; ++i) {
        mpq_class q(num(rng), den(rng));
        // GMP does not reduce a fraction built from two integers, and its arithmetic and
        // comparison expect lowest terms: 6/4 has to become 3/2.
        q.canonicalize();
        v.push_back(q);
    }
    return poly::qpoly_trim(std::move(v));
}

mpq_class eval(const poly::QPoly& p, const mpq_class& x) {
    mpq_class r = 0;
    // Horner's rule from the top coefficient down. The index runs one ahead because an unsigned
    // counter cannot go below 0, and the empty polynomial gives 0.
    for (std::size_t i = p.size(); i > 0; --i) r = r * x + p[i - 1];
    return r;
}

}  // namespace

TEST(QPolyArithmetic, ConstructorsAndInvariant) {
    EXPECT_TRUE(poly::qpoly_constant(0).empty());
    EXPECT_EQ(poly::qpoly_one(), (std::vector<mpq_class>{1}));
    EXPECT_EQ(poly::qpoly_lc(poly::QPoly{}), 0);
    EXPECT_EQ(poly::qpoly_degree(poly::QPoly{}), -1);
    EXPECT_EQ(poly::qpoly_trim({1, 0, 0}), (std::vector<mpq_class>{1}));
    EXPECT_TRUE(poly::qpoly_trim({0, 0}).empty());
    const poly::QPoly a = P({"1", "1"});
    EXPECT_TRUE(poly::qpoly_sub(a, a).empty());
    EXPECT_TRUE(poly::qpoly_add(a, poly::qpoly_scale(a, mpq_class(-1))).empty());
    EXPECT_TRUE(poly::qpoly_mul(a, poly::QPoly{}).empty());
    EXPECT_EQ(poly::qpoly_mul(a, P({"-1", "1"})), P({"-1", "0", "1"}));
    EXPECT_TRUE(poly::qpoly_scale(poly::qpoly_scale(a, mpq_class(-1)), mpq_class(-1)) == a);
}

TEST(QPolyArithmetic, DivisionTable) {
    struct Case {
        poly::QPoly a, b, q, r;
    };
    // The rows cover a divisor of higher degree, where the dividend is the remainder, a zero
    // dividend, and a quotient with fractions: (x^2 - 1) / (2x - 2) = x/2 + 1/2.
    const std::vector<Case> cases = {
        {P({"0", "1"}), P({"0", "0", "1"}), {}, P({"0", "1"})},
        {{}, P({"0", "1"}), {}, {}},
        {P({"-1", "0", "1"}), P({"-2", "2"}), P({"1/2", "1/2"}), {}},
    };
    for (const auto& c : cases) {
        auto [q, r] = poly::qpoly_divrem(c.a, c.b);
        EXPECT_EQ(q, c.q);
        EXPECT_EQ(r, c.r);
    }
    EXPECT_EQ(poly::qpoly_exquo(P({"-1", "0", "1"}), P({"-1", "1"})), P({"1", "1"}));
    try {
        (void)poly::qpoly_exquo(P({"0", "0", "1"}), P({"-1", "1"}));
        FAIL() << "no panic";
    } catch (const Panic& p) {
        EXPECT_EQ(std::string(p.what()), "qpoly_exquo: not divisible");
    }
    EXPECT_THROW((void)poly::qpoly_divrem(P({"1"}), poly::QPoly{}), Panic);
    EXPECT_THROW((void)poly::qpoly_exquo(P({"1"}), poly::QPoly{}), Panic);
}

TEST(QPolyArithmetic, GcdTable) {
    struct Case {
        poly::QPoly a, b, g;
    };
    // A gcd is scaled to leading coefficient 1, so 2x + 4 with zero gives x + 2.
    const std::vector<Case> cases = {
        {{}, {}, {}},
        {P({"4", "2"}), {}, P({"2", "1"})},
        {P({"-2", "0", "2"}), P({"-4", "4"}), P({"-1", "1"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(poly::qpoly_gcd(c.a, c.b), c.g);
        EXPECT_EQ(poly::qpoly_gcd(c.b, c.a), c.g);
    }
    struct XCase {
        poly::QPoly a, b, s, t, g;
    };
    // The cofactors carry that scaling: 1/2 * (2x + 4) = x + 2. For two zeros any cofactors would
    // satisfy the identity, so the last row fixes the choice 0 and 1.
    const std::vector<XCase> xcases = {
        {P({"4", "2"}), {}, P({"1/2"}), {}, P({"2", "1"})},
        {{}, P({"0", "3"}), {}, P({"1/3"}), P({"0", "1"})},
        {{}, {}, {}, P({"1"}), {}},
    };
    for (const auto& c : xcases) {
        auto [g, s, t] = poly::qpoly_xgcd(c.a, c.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(g, c.g);
    }
}

// Division and Bézout identities on random operands, checked by evaluating
// both sides at points rather than through the operations under test.
TEST(QPolyArithmetic, RandomIdentities) {
    std::mt19937_64 rng(20231);
    for (int it = 0; it < 300; ++it) {
        const poly::QPoly a = random_poly(rng, 6), b = random_poly(rng, 4);
        auto [g, s, t] = poly::qpoly_xgcd(a, b);
        EXPECT_EQ(g, poly::qpoly_gcd(a, b));
        // The gcd is empty only when both operands are zero; it then has no leading 1, and
        // dividing by it would panic.
        if (!g.empty()) {
            EXPECT_EQ(poly::qpoly_lc(g), 1);
            EXPECT_TRUE(poly::qpoly_divrem(a, g).second.empty());
            EXPECT_TRUE(poly::qpoly_divrem(b, g).second.empty());
        }
        for (int x = -3; x <= 3; ++x) {
            mpq_class X(x, 2);
            X.canonicalize();
            EXPECT_EQ(eval(s, X) * eval(a, X) + eval(t, X) * eval(b, X), eval(g, X));
            EXPECT_EQ(eval(poly::qpoly_mul(a, b), X), eval(a, X) * eval(b, X));
        }
        if (b.empty()) continue;
        auto [q, r] = poly::qpoly_divrem(a, b);
        // Since zero has degree -1, this also demands an empty remainder when b is a nonzero
        // constant.
        EXPECT_LT(poly::qpoly_degree(r), poly::qpoly_degree(b));
        for (int x = -3; x <= 3; ++x) {
            mpq_class X(x, 3);
            X.canonicalize();
            EXPECT_EQ(eval(q, X) * eval(b, X) + eval(r, X), eval(a, X));
        }
    }
}
