/*
 * Checks three parts of the integrator: rewriting an expression as p + q·y where y² = P,
 * integrating products with a cube-root radical, and the small structural tests on expressions
 * that such code leans on. The tests build their integrands in a fresh pool and compare the
 * results by node id where the shape is fixed. Where the shape is free, they evaluate both sides
 * at sample points instead. Refusals are checked beside successes, since a wrongly accepted form
 * would give a wrong antiderivative.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/linear_form.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/simple_radical.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"

using namespace quenlith::integrate;
using namespace quenlith::integrate::risch;
using namespace quenlith::kernel;

namespace {

// The pool must stay the first member: members are initialised in declaration order, and the
// initialisers of x and a already build symbols in it.
struct F {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId a = p.symbol("a", Domain::Real);
    ExprId i(long n) { return p.integer_i64(n); }
    ExprId f(const char* name, ExprId u) { return p.func(name, {u}); }
    ExprId pw(ExprId b, long n) { return p.pow(b, i(n)); }
    ExprId add(ExprId u, ExprId v) { return p.add({u, v}); }
    ExprId mul(ExprId u, ExprId v) { return p.mul({u, v}); }
    // A fractional power node, so root(b, 1, 3) is the cube root; f("sqrt", b) builds a function
    // node instead, and the tests use both spellings.
    ExprId root(ExprId b, long num, long den) { return p.pow(b, p.rational_i64(num, den)); }
    ExprId s(ExprId e) { return quenlith::simplify::simplify(e, p).value; }
};

}  // namespace

TEST(LinearForm, ComponentsAgreeWithTheExpression) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    const ExprId P = t.add(t.pw(x, 2), t.i(1));
    const ExprId y = t.f("sqrt", P);
    // The integer powers reduce through y² = P, the negative ones through a conjugate, as 1/(1 +
    // y) = (1 − y)/(1 − P). In the last case sqrt(P + 1) is a different root, so it counts as a
    // coefficient of y.
    const ExprId cases[] = {
        t.add(t.i(3), t.mul(x, y)),
        t.pw(y, 3),
        t.pw(y, 4),
        t.pw(y, -1),
        t.pw(t.add(t.i(1), y), -1),
        t.pw(t.add(x, y), -3),
        t.mul(t.f("sqrt", t.add(P, t.i(1))), y),
    };
    for (ExprId e : cases) {
        auto lf = linear_form(e, y, P, p);
        ASSERT_TRUE(lf) << fmt_plain(p, e);
        EXPECT_TRUE(quenlith::kernel::free_of(p, lf->p, y, quenlith::kernel::Through::Operators) &&
                    quenlith::kernel::free_of(p, lf->q, y, quenlith::kernel::Through::Operators));
        const ExprId back = p.add({lf->p, p.mul({lf->q, y})});
        // The points must keep the cases finite and real: x² + 1 is positive, and sqrt(x² + 1)
        // exceeds |x|, so x + y is never zero. At x = −2.2, x + y is about 0.217 and its power −3
        // about 98, which is why the tolerance grows with the value.
        for (double v : {0.3, 1.7, -2.2}) {
            const double want = *eval_f64_at(e, x, v, p), got = *eval_f64_at(back, x, v, p);
            EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << fmt_plain(p, e);
        }
    }
    auto three = linear_form(cases[0], y, P, p);
    EXPECT_EQ(t.s(three->p), t.i(3));
    EXPECT_EQ(t.s(three->q), x);
    // These two compare exact nodes, without simplifying: y³ = P·y gives p = 0 and q = P^1, and y⁴
    // = P² gives q = 0.
    EXPECT_EQ(*linear_form(cases[1], y, P, p), (LinearForm{t.i(0), t.pw(P, 1)}));
    EXPECT_EQ(*linear_form(cases[2], y, P, p), (LinearForm{t.pw(P, 2), t.i(0)}));
    // The conjugate's denominator simplifies to 1 − P.
    auto conj = linear_form(cases[4], y, P, p);
    // Subtracts p from 1/(1 − P) and expects zero after simplifying. At x = 2, P is 5 and both are
    // −1/4.
    EXPECT_EQ(t.s(t.add(t.mul(t.i(-1), conj->p), t.mul(t.pw(t.add(t.i(1), t.mul(t.i(-1), P)), -1), t.i(1)))), t.i(0));
}

TEST(LinearForm, NoForm) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    const ExprId P = t.add(t.pw(x, 2), t.i(1));
    const ExprId y = t.f("sqrt", P);
    // In these y sits inside a sine or under another root, so y² = P cannot remove it and no p and
    // q free of y come out.
    const ExprId shapes[] = {t.f("sin", y), t.mul(t.f("sqrt", t.add(y, t.i(1))), x), t.root(y, 1, 2)};
    for (ExprId e : shapes) EXPECT_FALSE(linear_form(e, y, P, p)) << fmt_plain(p, e);
    // A zero denominator is no form: y = sqrt(x²) has p² − q²·c = x² − x² for
    // 1/(x + y), and y = sqrt(0) has q·c = 0 for 1/y.
    const ExprId x2 = t.pw(x, 2), y2 = t.f("sqrt", x2);
    EXPECT_FALSE(linear_form(t.pw(t.add(x, y2), -1), y2, x2, p));
    const ExprId y0 = t.f("sqrt", t.i(0));
    EXPECT_FALSE(linear_form(t.pw(y0, -1), y0, t.i(0), p));
    // A nonzero p over c = 0 keeps its form.
    EXPECT_TRUE(linear_form(t.pw(t.add(t.a, y0), -2), y0, t.i(0), p));
}

TEST(SimpleRadicalRisch, Table) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    const ExprId x3p1 = t.add(t.pw(x, 3), t.i(1));
    // (x − 1)²(x + 1) = x³ − x² − x + 1, not square-free.
    const ExprId Pg = p.add({t.pw(x, 3), t.mul(t.i(-1), t.pw(x, 2)), t.mul(t.i(-1), x), t.i(1)});
    // Differentiating a chosen expression gives an integrand that surely has an elementary
    // antiderivative of the radical kind.
    auto derivative = [&](ExprId e) { return quenlith::diff::diff(e, x, p)->value; };
    // step is the rule name expected in the last log entry, which tells the two routes apart: x³ +
    // 1 is square-free, while Pg has the double root 1 and takes the general route.
    struct Case {
        ExprId f;
        const char* step;
    };
    const Case solved[] = {
        {t.mul(t.pw(x, 2), t.root(x3p1, 1, 3)), "simple_radical_risch"},
        {derivative(t.mul(t.add(x, t.i(2)), t.root(x3p1, 2, 3))), "simple_radical_risch"},
        {derivative(t.mul(x, t.root(Pg, 1, 3))), "simple_radical_risch_general"},
        {t.add(t.pw(x, 2), derivative(t.mul(t.pw(x, 2), t.root(Pg, 2, 3)))), "simple_radical_risch_general"},
    };
    for (const auto& c : solved) {
        auto r = simple_radical_risch(c.f, x, p);
        // The result has two layers. An empty outer one means the method does not apply; a failed
        // inner one means it applied but ended in an error.
        ASSERT_TRUE(r && *r) << fmt_plain(p, c.f);
        // The radical step has to be logged last, even in the fourth case, where x² is integrated
        // as a separate radical-free part.
        EXPECT_EQ((*r)->steps.back().rule, c.step);
        EXPECT_TRUE(verify_by_f64_samples((*r)->value, c.f, x, p)) << fmt_plain(p, (*r)->value);
    }
    auto first = simple_radical_risch(solved[0].f, x, p);
    // The derivative of (x³ + 1)^(4/3)/4 is (1/3)·3x²·(x³ + 1)^(1/3), the first integrand. Values
    // are compared directly here, so an added constant of integration would fail.
    const ExprId want = t.mul(t.mul(x3p1, p.rational(1, 4)), t.root(x3p1, 1, 3));
    for (double v : {0.4, 1.1, 2.5})
        EXPECT_NEAR(*eval_f64_at((*first)->value, x, v, p), *eval_f64_at(want, x, v, p), 1e-9);
    // Not applicable: a square root, two radicals, a non-monic radicand that
    // is not square-free, and components with no rational B, among them
    // 1/(x·cbrt(x³ + 1)), whose antiderivative needs logarithms.
    const ExprId not_applicable[] = {
        t.f("sqrt", x3p1),
        t.mul(t.root(x3p1, 1, 3), t.root(x, 1, 3)),
        t.root(p.add({t.mul(t.i(2), t.pw(x, 3)), t.mul(t.i(-2), t.pw(x, 2)), t.mul(t.i(-2), x), t.i(2)}), 1, 3),
        t.root(x3p1, 1, 3),
        t.mul(t.pw(x, -1), t.root(x3p1, -1, 3)),
    };
    for (ExprId f : not_applicable) EXPECT_FALSE(simple_radical_risch(f, x, p)) << fmt_plain(p, f);
    // The radical-free part goes to the rule table, whose error is the answer.
    auto rules_fail = simple_radical_risch(t.add(t.pw(t.add(t.pw(x, 3), t.i(2)), -1), t.mul(t.pw(x, 2), t.root(x3p1, 1, 3))), x, p);
    // The radical part is the first solved case, so the inner error comes from 1/(x³ + 2).
    ASSERT_TRUE(rules_fail);
    EXPECT_FALSE(*rules_fail);
}

TEST(ExprTests, Table) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    // 2^63 is one more than INT64_MAX, while −2^63 is exactly INT64_MIN, so the two checks below
    // sit on either side of the int64 range.
    const mpz_class two63 = mpz_class(1) << 63;
    EXPECT_EQ(quenlith::integrate::int_node_as_i64(p.integer_big(-two63), p), INT64_MIN);
    EXPECT_FALSE(quenlith::integrate::int_node_as_i64(p.integer_big(two63), p));
    // The value 2 is refused when it was built as rational(4, 2).
    EXPECT_FALSE(quenlith::integrate::int_node_as_i64(p.rational(4, 2), p));
    // The zero test looks at the node alone: a floating 0.0 and the unsimplified x − x do not
    // count as zero.
    EXPECT_TRUE(quenlith::integrate::is_numeric_zero(p.rational(0, 1), p));
    EXPECT_FALSE(quenlith::integrate::is_numeric_zero(p.float_(0.0, 53), p));
    EXPECT_FALSE(quenlith::integrate::is_numeric_zero(p.add({x, p.mul({t.i(-1), x})}), p));
    EXPECT_FALSE(quenlith::kernel::free_of(p, x, x, quenlith::kernel::Through::Operators));
    EXPECT_FALSE(quenlith::kernel::free_of(p, t.pw(x, 2), x, quenlith::kernel::Through::Operators));
    EXPECT_TRUE(quenlith::kernel::free_of(p, t.f("sin", t.a), x, quenlith::kernel::Through::Operators));
    struct Deg {
        ExprId e;
        std::optional<std::uint32_t> d;
    };
    // The degree is read from the expression as written. x² − x² + 1 reports 2 because
    // cancellation is not noticed, (x + 1)² has no answer because it is not expanded, and
    // x^UINT32_MAX·x has none because the sum of degrees overflows 32 bits.
    const Deg degrees[] = {
        {t.mul(t.a, x), 1},
        {p.mul({x, x, x}), 3},
        {t.pw(x, -1), std::nullopt},
        {t.root(x, 1, 2), std::nullopt},
        {t.f("sin", x), std::nullopt},
        {t.f("sin", t.i(2)), 0},
        {p.add({t.pw(x, 2), t.mul(t.i(-1), t.pw(x, 2)), t.i(1)}), 2},
        {t.pw(t.add(x, t.i(1)), 2), std::nullopt},
        {p.mul({p.pow(x, p.integer_big(mpz_class(UINT32_MAX))), x}), std::nullopt},
    };
    for (const auto& c : degrees) EXPECT_EQ(quenlith::integrate::poly_degree_in(c.e, x, p), c.d) << fmt_plain(p, c.e);
    EXPECT_FALSE(quenlith::integrate::linear_int_coeffs(t.add(t.mul(x, p.rational(1, 2)), t.i(1)), x, p));
    // A constant is refused as linear, having no x term; for 3x − 5 below, the pair holds the
    // coefficient of x first.
    EXPECT_FALSE(quenlith::integrate::linear_int_coeffs(t.i(3), x, p));
    EXPECT_EQ(quenlith::integrate::linear_int_coeffs(t.add(t.mul(t.i(3), x), t.i(-5)), x, p), std::pair(t.i(3), t.i(-5)));
    // The x² coefficients add up to 1 − 1 = 0, so this is not a quadratic although x² appears in
    // it.
    EXPECT_FALSE(quenlith::integrate::quadratic_int_coeffs(p.add({t.pw(x, 2), t.mul(t.i(-1), t.pw(x, 2)), x}), x, p));
}

TEST(ExprTests, SharedAndDeepExpressions) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    // e_{k+1} = e_k + e_k·a unfolds to 2^300 nodes; each is visited once.
    ExprId e = x;
    for (int k = 0; k < 300; ++k) e = t.add(e, t.mul(e, t.a));
    EXPECT_FALSE(quenlith::kernel::free_of(p, e, x, quenlith::kernel::Through::Operators));
    // sin(x) occurs nowhere in e, so this search cannot stop early and has to cover the whole
    // graph.
    EXPECT_TRUE(quenlith::kernel::free_of(p, e, t.f("sin", x), quenlith::kernel::Through::Operators));
    EXPECT_EQ(quenlith::integrate::poly_degree_in(e, x, p), 1u);
    // A chain 200000 levels deep costs no recursion.
    ExprId d = x;
    for (int k = 0; k < 200000; ++k) d = t.add(t.mul(d, x), t.i(k % 7 + 1));
    EXPECT_TRUE(quenlith::kernel::free_of(p, d, t.a, quenlith::kernel::Through::Operators));
    // Each level multiplies by x once, so the degree is the starting 1 plus 200000.
    EXPECT_EQ(quenlith::integrate::poly_degree_in(d, x, p), 200001u);
}
