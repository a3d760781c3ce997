/*
 * Turns pooled expressions into exact polynomials and constants over the rationals, then checks
 * how the same expressions are searched for a variable and split into constant and variable
 * factors. Each test builds its nodes in a fresh pool and hands them, with x where a variable is
 * needed, to the functions under test. A refusal comes back as an empty optional. Several results
 * are compared by node id, which relies on the pool giving the same id to a node built twice, so
 * both sides must come from the same pool.
 */
#include <gtest/gtest.h>

#include "poly/limits.hpp"
#include "poly/qpoly_expr.hpp"

using namespace quenlith::poly;
using namespace quenlith::kernel;

namespace {
// Coefficients run from the constant term upward, so Q({2, 2}) is 2 + 2x and Q({0, 0, 0, 1}) is
// x^3.
QPoly Q(std::initializer_list<mpq_class> c) { return QPoly(c); }

// The pool must stay the first member: x and y are initialised from it, and members are
// initialised in declaration order.
struct Fixture {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId i(std::int64_t n) { return p.integer_i64(n); }
};
}  // namespace

TEST(RischQPolyExpr, ExprToQPolyTable) {
    Fixture f;
    auto& p = f.p;
    ExprId x = f.x;
    struct Case {
        ExprId e;
        std::optional<QPoly> want;
    };
    // Two rows traced: x - x/2 + 3/4 collects to 3/4 + x/2, and (1/2)(x + 1)(x^2 - x + 1)
    // multiplies out to (x^3 + 1)/2, whose middle coefficients cancel to explicit zeros.
    const Case cases[] = {
        {p.mul({f.i(2), p.add({x, f.i(1)})}), Q({2, 2})},
        {p.pow(x, f.i(3)), Q({0, 0, 0, 1})},
        {p.mul({p.pow(f.i(2), f.i(3)), x}), Q({0, 8})},
        {p.pow(x, f.i(0)), Q({1})},
        {p.add({x, p.mul({p.rational(-1, 2), x}), p.rational(3, 4)}), Q({mpq_class(3, 4), mpq_class(1, 2)})},
        // Products and powers of polynomial factors are multiplied out.
        {p.pow(p.add({x, f.i(1)}), f.i(2)), Q({1, 2, 1})},
        {p.mul({x, p.add({x, f.i(1)})}), Q({0, 1, 1})},
        {p.pow(x, f.i(-1)), std::nullopt},
        {p.mul({f.y, x}), std::nullopt},
        {p.mul({p.float_(3.0, 53), x}), std::nullopt},
        {p.integer_big(mpz_class(1) << 70), Q({mpq_class(mpz_class(1) << 70)})},
        {p.rational_big(mpz_class(1) << 70, 3), Q({mpq_class(mpz_class(1) << 70, 3)})},
        // One degree cap for every conversion from expressions.
        {p.pow(x, f.i(kMaxRatfnDegree)), std::nullopt},
        {p.pow(x, f.i(kMaxRatfnDegree + 1)), std::nullopt},
        {p.pow(x, f.i(std::int64_t{1} << 40)), std::nullopt},
        {p.mul({p.rational(1, 2), p.add({x, f.i(1)}), p.add({p.pow(x, f.i(2)), p.mul({f.i(-1), x}), f.i(1)})}),
         Q({mpq_class(1, 2), 0, 0, mpq_class(1, 2)})},
        {p.mul({p.pow(x, f.i(1000)), p.pow(p.add({x, f.i(1)}), f.i(1001))}), std::nullopt},
        {p.pow(p.add({x, f.i(1)}), f.i(kMaxRatfnDegree + 1)), std::nullopt},
        {p.pow(p.add({x, f.i(1)}), f.i(-1)), std::nullopt},
        {p.mul({f.y, p.add({x, f.i(1)})}), std::nullopt},
        {p.mul({p.func("sin", {x}), p.add({x, f.i(1)})}), std::nullopt},
        // Coefficients past the size bound are refused before they are formed.
        {p.pow(p.add({x, p.integer_big(mpz_class(1) << 62)}), f.i(kMaxRatfnDegree)), std::nullopt},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        auto got = expr_to_qpoly(cases[k].e, x, p);
        // Row 12 is x^kMaxRatfnDegree, the highest power that still converts; the row after it is
        // one degree higher and refused. Its nullopt in the table is a filler that is not
        // compared, and the degree is checked instead. The index is fixed, so a row inserted
        // before it means changing this number.
        if (k == 12) {
            ASSERT_TRUE(got) << k;
            EXPECT_EQ(qpoly_degree(*got), kMaxRatfnDegree);
            continue;
        }
        EXPECT_EQ(got, cases[k].want) << "case " << k;
    }
}

TEST(RischQPolyExpr, ConstantToRationalTableAndSizeBound) {
    Fixture f;
    auto& p = f.p;
    // 2/3 · 3^2 = 6, folded exactly through the power and then the product.
    EXPECT_EQ(constant_to_rational(p.mul({p.rational(2, 3), p.pow(f.i(3), f.i(2))}), p), mpq_class(6));
    EXPECT_EQ(constant_to_rational(p.pow(f.i(2), f.i(-3)), p), mpq_class(1, 8));
    EXPECT_EQ(constant_to_rational(p.mul({}), p), mpq_class(1));
    EXPECT_EQ(constant_to_rational(p.mul({p.integer_big(mpz_class(1) << 70), p.rational(1, 3)}), p),
              mpq_class(mpz_class(1) << 70, 3));
    // Zero to a negative power is a division by zero and gives no value, while 0^0 counts as 1,
    // like x^0 in the polynomial table.
    EXPECT_EQ(constant_to_rational(p.pow(f.i(0), f.i(-1)), p), std::nullopt);
    EXPECT_EQ(constant_to_rational(p.pow(f.i(0), f.i(0)), p), mpq_class(1));
    // Products and powers are folded but a sum is not, even when both of its terms are integers.
    EXPECT_EQ(constant_to_rational(p.add({f.i(1), f.i(2)}), p), std::nullopt);
    EXPECT_EQ(constant_to_rational(f.y, p), std::nullopt);
    EXPECT_EQ(constant_to_rational(p.pow(f.i(2), f.y), p), std::nullopt);
    // 3^(10^9) would take 1.6·10^9 bits: refused before it is formed.
    EXPECT_EQ(constant_to_rational(p.pow(f.i(3), f.i(1000000000)), p), std::nullopt);
    // The same refusal has to hold when the huge power is only the coefficient of x.
    EXPECT_EQ(expr_to_qpoly(p.mul({p.pow(f.i(3), f.i(1000000000)), f.x}), f.x, p), std::nullopt);
    // Units take any exponent; a power just inside the bound is evaluated.
    EXPECT_EQ(constant_to_rational(p.pow(f.i(-1), f.i(1000000000000001LL)), p), mpq_class(-1));
    // 2^(B - 8), with B the bit bound, needs B - 7 bits and so still fits.
    auto big = constant_to_rational(p.pow(f.i(2), f.i(std::int64_t(kMaxRatfnConstantBits) - 8)), p);
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, mpq_class(mpz_class(1) << (kMaxRatfnConstantBits - 8)));
    // Many factors each within the bound still may not pass it together.
    ExprId half = p.pow(f.i(2), f.i(std::int64_t(kMaxRatfnConstantBits) / 2 + 16));
    // Each half is 2^(B/2 + 16). Two of them already make about B + 32 bits, so the running
    // product has to be checked and not just its factors.
    EXPECT_EQ(constant_to_rational(p.mul({half, p.pow(f.i(3), f.i(2)), p.pow(half, f.i(1)), half}), p),
              std::nullopt);
}

TEST(RischQPolyExpr, FreeOfLooksIntoEveryKind) {
    Fixture f;
    auto& p = f.p;
    ExprId x = f.x, y = f.y, one = f.i(1);
    // Each entry has x in a single place: a condition, a branch value, the default, an exponent, a
    // bound variable and so on. The forall row counts as depending on x although its body mentions
    // only y.
    const ExprId in_x[] = {
        x,
        p.add({y, p.func("sin", {x})}),
        p.pow(y, x),
        p.piecewise({{p.lt(x, one), y}}, one),
        p.piecewise({{p.lt(y, one), x}}, one),
        p.piecewise({{p.lt(y, one), y}}, x),
        p.lt(x, one),
        p.forall(x, p.lt(y, one)),
        p.exists(y, p.gt(x, y)),
        p.big_o(p.pow(x, f.i(3))),
        p.root_sum(p.add({p.pow(y, f.i(2)), one}), y, x),
    };
    // The two predicates must be exact opposites, so both are asserted for each node.
    for (ExprId e : in_x) {
        EXPECT_FALSE(is_free_of(e, x, p)) << "case " << e;
        EXPECT_TRUE(depends_on(e, x, p)) << "case " << e;
    }
    const ExprId free_of_x[] = {y, one, p.func("cos", {y}), p.piecewise({{p.lt(y, one), y}}, one),
                                p.big_o(y)};
    for (ExprId e : free_of_x) {
        EXPECT_TRUE(is_free_of(e, x, p)) << "case " << e;
        EXPECT_FALSE(depends_on(e, x, p)) << "case " << e;
    }
    // A Piecewise in x is not a constant coefficient.
    EXPECT_EQ(expr_to_qpoly(p.mul({p.piecewise({{p.lt(x, one), one}}, f.i(2)), x}), x, p), std::nullopt);
}

TEST(RischQPolyExpr, SharedDagAndDeepChainsAreWalkedOnce) {
    Fixture f;
    auto& p = f.p;
    // 40 levels, each node used twice by the next: 2^40 paths, 80 nodes.
    ExprId a = f.y, b = p.func("g", {f.y});
    for (int k = 0; k < 40; ++k) {
        // The new sum waits in na so that the product below still uses the old a; both new nodes
        // then share the same pair of operands.
        ExprId na = p.add({a, b});
        b = p.mul({a, b});
        a = na;
    }
    EXPECT_FALSE(depends_on(a, f.x, p));
    EXPECT_TRUE(is_free_of(b, f.x, p));
    ExprId with_x = p.add({a, p.func("h", {b, f.x})});
    EXPECT_TRUE(depends_on(with_x, f.x, p));
    // A linear DAG of sums that doubles at every level converts without
    // unfolding: t_k = t_(k-1) + t_(k-1) is 2^40·x.
    ExprId t = f.x;
    for (int k = 0; k < 40; ++k) t = p.add({t, p.mul({f.i(1), t})});
    auto q = expr_to_qpoly(t, f.x, p);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, Q({0, mpq_class(mpz_class(1) << 40)}));
    // Deeper than the C++ stack.
    ExprId deep = f.x, cdeep = f.i(2);
    // Every wrapper here leaves the value alone, a product with 1 or a first power, so whatever
    // the depth the results must still be x and 2.
    for (int k = 0; k < 200000; ++k) {
        deep = p.add({p.mul({f.i(1), deep})});
        cdeep = p.mul({p.pow(cdeep, f.i(1))});
    }
    EXPECT_EQ(expr_to_qpoly(deep, f.x, p), Q({0, 1}));
    EXPECT_EQ(constant_to_rational(cdeep, p), mpq_class(2));
    EXPECT_TRUE(depends_on(deep, f.x, p));
    EXPECT_TRUE(is_free_of(cdeep, f.x, p));
    // The two factors come back under the ids they went in with: a side holding a single factor is
    // not wrapped in another product.
    auto [c, rest] = split_constant_factor(p.mul({cdeep, deep}), f.x, p);
    EXPECT_EQ(c, cdeep);
    EXPECT_EQ(rest, deep);
}

TEST(RischQPolyExpr, SplitConstantFactorAndMulByCoeff) {
    Fixture f;
    auto& p = f.p;
    ExprId x = f.x, y = f.y, one = f.i(1), three = f.i(3);
    // The pair is (factors free of x, remaining factors), and a side with no factors is the
    // integer 1.
    auto split = [&](ExprId e) { return split_constant_factor(e, x, p); };
    using Pair = std::pair<ExprId, ExprId>;
    EXPECT_EQ(split(p.mul({three, y, x})), Pair(p.mul({three, y}), x));
    EXPECT_EQ(split(f.i(5)), Pair(f.i(5), one));
    EXPECT_EQ(split(x), Pair(one, x));
    EXPECT_EQ(split(p.mul({three, y})), Pair(p.mul({three, y}), one));
    EXPECT_EQ(split(p.mul({x, p.func("sin", {x})})), Pair(one, p.mul({x, p.func("sin", {x})})));
    EXPECT_EQ(split(p.mul({three, x, p.func("sin", {x})})), Pair(three, p.mul({x, p.func("sin", {x})})));
    // The exact integer 1 disappears and x itself is returned, but a floating 1.0 stays as a
    // factor, so the result remains marked as inexact.
    EXPECT_EQ(mul_by_coeff(one, x, p), x);
    EXPECT_EQ(mul_by_coeff(f.i(2), x, p), p.mul({f.i(2), x}));
    EXPECT_EQ(mul_by_coeff(p.float_(1.0, 53), x, p), p.mul({p.float_(1.0, 53), x}));
}
