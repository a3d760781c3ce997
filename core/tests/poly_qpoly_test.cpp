/*
 * Checks arithmetic on polynomials with rational coefficients, held constant term first, and their
 * conversion to and from expressions in a pool. Small cases pin exact results, above all for zero
 * and for operands with trailing zeros. Random cases test laws that division and gcd must obey
 * instead of stored answers. The expression tests read fractions in x into a numerator and a
 * denominator, check which inputs are refused, and send one polynomial out to an expression and
 * back.
 */
#include <gtest/gtest.h>

#include <random>

#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"

using namespace quenlith::poly;
using namespace quenlith::kernel;

namespace {
QPoly Q(std::initializer_list<mpq_class> c) { return QPoly(c); }
// Horner's rule, kept apart from qpoly_eval so that the round trip is not judged by the library's
// own evaluation. The index stops above 0 because size_t cannot go negative, and an empty
// polynomial gives 0.
mpq_class eval(const QPoly& p, const mpq_class& x) {
    mpq_class r = 0;
    for (std::size_t i = p.size(); i > 0; --i) r = r * x + p[i - 1];
    return r;
}
}  // namespace

TEST(QPoly, TableOfSmallCases) {
    EXPECT_EQ(qpoly_degree({}), -1);
    EXPECT_EQ(qpoly_degree(Q({0, 0})), -1);
    EXPECT_EQ(qpoly_degree(Q({0, 3, 0})), 1);
    EXPECT_EQ(qpoly_coeff(Q({1, 2}), -1), 0);
    EXPECT_EQ(qpoly_coeff(Q({1, 2}), 1), 2);
    EXPECT_EQ(qpoly_eval({}, 5), 0);
    EXPECT_EQ(qpoly_eval(Q({1, -3, 2}), mpq_class(1, 2)), 0);
    EXPECT_EQ(qpoly_eval(Q({mpq_class(1, 3), 0, 0, 1}), -2), mpq_class(-23, 3));
    EXPECT_EQ(qpoly_eval(Q({2, 0}), 7), 2);
    EXPECT_EQ(qpoly_scale(Q({1, 0}), 1), Q({1}));  // the factor 1 still gives the normal form
    EXPECT_TRUE(qpoly_add(Q({1, 2}), Q({-1, -2})).empty());
    EXPECT_TRUE(qpoly_mul(Q({0, 0}), Q({5})).empty());
    EXPECT_EQ(qpoly_pow({}, 0), qpoly_one());
    EXPECT_EQ(qpoly_pow(Q({1, 1}), 2), Q({1, 2, 1}));
    EXPECT_EQ(qpoly_derivative(Q({1, 2, 3})), Q({2, 6}));
    EXPECT_EQ(qpoly_integrate(Q({1, 1})), Q({0, 1, mpq_class(1, 2)}));
    // x² + 1 = (x − 1)(x + 1) + 2, so the quotient is x − 1 and the remainder 2.
    auto [q, r] = qpoly_divrem(Q({1, 0, 1}), Q({1, 1}));
    EXPECT_EQ(q, Q({-1, 1}));
    EXPECT_EQ(r, Q({2}));
    EXPECT_EQ(qpoly_divrem(Q({1, 2}), Q({0, 0, 1})).second, Q({1, 2}));
    EXPECT_EQ(qpoly_monic(Q({2, 4})), Q({mpq_class(1, 2), 1}));
    EXPECT_EQ(qpoly_gcd(Q({-1, 0, 1}), Q({2, 2})), Q({1, 1}));
    EXPECT_TRUE(qpoly_gcd({}, {}).empty());
    EXPECT_EQ(qpoly_gcd(Q({2, 4, 0}), {}), Q({mpq_class(1, 2), 1}));
    EXPECT_EQ(qpoly_gcd(Q({0}), Q({-3})), Q({1}));
    // The product 4x² − 4 keeps its factor 4: unlike the gcd, the lcm is not made monic.
    EXPECT_EQ(qpoly_lcm(Q({2, 2}), Q({-2, 2})), Q({-4, 0, 4}));
    // A zero operand does not make the lcm zero; the other operand comes back trimmed.
    EXPECT_EQ(qpoly_lcm(Q({0}), Q({5, 0})), Q({5, 0}));
    EXPECT_TRUE(qpoly_eq(Q({1, 0}), Q({1})));
}

TEST(QPoly, DivisionAndGcdOnRandomInputs) {
    std::mt19937 rng(3);
    auto rnd = [&](int deg) {
        QPoly p(deg + 1);
        for (auto& c : p) {
            c = mpq_class(int(rng() % 11) - 5, 1 + rng() % 3);
            c.canonicalize();
        }
        // A nonzero top coefficient fixes the degree at deg and keeps b from being zero, by which
        // nothing can be divided.
        if (p.back() == 0) p.back() = 1;
        return p;
    };
    for (int it = 0; it < 30; ++it) {
        QPoly a = rnd(rng() % 6), b = rnd(rng() % 4), c = rnd(1 + rng() % 2);
        auto [q, r] = qpoly_divrem(a, b);
        EXPECT_LT(qpoly_degree(r), qpoly_degree(b));
        EXPECT_TRUE(qpoly_eq(qpoly_add(qpoly_mul(q, b), r), a));
        // A common factor c divides the gcd of a·c and b·c.
        QPoly g = qpoly_gcd(qpoly_mul(a, c), qpoly_mul(b, c));
        EXPECT_EQ(g.back(), 1);
        EXPECT_TRUE(qpoly_divrem(qpoly_mul(a, c), g).second.empty());
        EXPECT_TRUE(qpoly_divrem(qpoly_mul(b, c), g).second.empty());
        // g may be larger than c, since a and b can share a factor of their own, so only
        // divisibility by c is asked.
        EXPECT_TRUE(qpoly_divrem(g, qpoly_monic(c)).second.empty());
    }
}

TEST(QPolyExpr, RatfnReadsAndRefuses) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    ExprId m1 = p.integer(-1);
    auto xinv = p.pow(x, m1);
    auto r = expr_to_ratfn(p.add({x, xinv}), x, p);
    ASSERT_TRUE(r);
    // x + 1/x is put over the common denominator x, giving (x² + 1)/x.
    EXPECT_EQ(r->first, Q({1, 0, 1}));
    EXPECT_EQ(r->second, Q({0, 1}));
    r = expr_to_ratfn(p.mul({x, xinv}), x, p);  // no cancellation
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, Q({0, 1}));
    EXPECT_EQ(r->second, Q({0, 1}));
    r = expr_to_ratfn(p.integer(0), x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, Q({0}));
    EXPECT_FALSE(expr_to_ratfn(p.pow(p.integer(0), m1), x, p));
    EXPECT_FALSE(expr_to_ratfn(p.func("sin", {x}), x, p));
    EXPECT_FALSE(expr_to_ratfn(y, x, p));
    // Numbers of any size, Integer or Rational.
    r = expr_to_ratfn(p.integer_big(mpz_class(1) << 70), x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, Q({mpq_class(mpz_class(1) << 70)}));
    EXPECT_TRUE(expr_to_ratfn(p.rational_big(mpz_class(1) << 70, 3), x, p));
    // (x + 1)^(10^12) is refused at once, not built.
    auto huge = p.pow(p.add({x, p.integer(1)}), p.integer_i64(1000000000000LL));
    EXPECT_EQ(expr_to_ratfn_checked(huge, x, p).error(), RatfnFailure::DegreeTooLarge);
    // So is a constant whose digits would fill the memory, at degree 0.
    auto big = p.mul({p.pow(p.integer(3), p.integer_i64(1000000000000LL)), x});
    EXPECT_EQ(expr_to_ratfn_checked(big, x, p).error(), RatfnFailure::SizeTooLarge);
    EXPECT_FALSE(expr_to_ratfn(p.pow(p.integer(3), p.integer_i64(-1000000000000LL)), x, p));
    // A chain deeper than the C++ stack could walk recursively.
    ExprId deep = x;
    ExprId one = p.integer(1);
    // Each round wraps the expression as (deep · 1)^1, which leaves its value at x, so the
    // expected fraction is known at any depth.
    for (int i = 0; i < 200000; ++i) deep = p.pow(p.mul({deep, one}), one);
    r = expr_to_ratfn(deep, x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, Q({0, 1}));
}

TEST(QPolyExpr, ToExprShapesAndRoundTrip) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    EXPECT_EQ(qpoly_to_expr({}, x, p), p.integer(0));
    EXPECT_EQ(qpoly_to_expr(Q({5}), x, p), p.integer(5));
    EXPECT_EQ(qpoly_to_expr(Q({0, 1}), x, p), x);
    EXPECT_EQ(qpoly_to_expr(Q({0, -1}), x, p), p.mul({p.integer(-1), x}));
    EXPECT_EQ(qpoly_to_expr(Q({0, mpq_class(1, 2)}), x, p), p.mul({p.rational(1, 2), x}));
    EXPECT_EQ(qpoly_to_expr(Q({1, 0, 3}), x, p),
              p.add({p.integer(1), p.mul({p.integer(3), p.pow(x, p.integer(2))})}));
    QPoly a = Q({mpq_class(-3, 7), 0, 2, mpq_class(5, 2)});
    auto back = expr_to_ratfn(qpoly_to_expr(a, x, p), x, p);
    ASSERT_TRUE(back);
    // Quotients are compared, not coefficient lists, so a pair scaled alike, such as (−6 + 28x² +
    // 35x³)/14, passes as well.
    for (int v = -3; v <= 3; ++v)
        EXPECT_EQ(eval(back->first, v) / eval(back->second, v), eval(a, v));
}
