#include <gtest/gtest.h>

#include <limits>

#include "algebraic_test_util.hpp"
#include "diff/diff.hpp"
#include "integrate/algebraic/complex_eval.hpp"
#include "integrate/algebraic/parametrize.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/front_end/integrate.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::algebraic {
namespace {

using testing::Alg;
using kernel::ExprId;
using testing::expect_derivative;

TEST(AlgebraicParametrize, RadicalPairs) {
    Alg a;
    const ExprId r = a.e("x + 1");
    struct Case {
        ExprId e;
        std::optional<RadicalPair> unique;
    };
    const std::vector<Case> cases = {
        {a.pool.mul({a.x, a.sqrt("x + 1")}), RadicalPair{2, r}},
        {a.pool.mul({a.root("x + 1", 1, 3), a.pool.pow(a.x, a.pool.integer(-1))}), RadicalPair{3, r}},
        {a.pool.mul({a.sqrt("x + 1"), a.root("x + 1", 1, 3)}), std::nullopt},  // two indices
        {a.pool.add({a.sqrt("x + 1"), a.pool.mul({a.x, a.sqrt("x + 1")})}), RadicalPair{2, r}},
        {a.pool.func("cbrt", {r}), RadicalPair{3, r}},
        {a.pool.func("sqrt", {a.pool.integer(2)}), std::nullopt},  // radicand free of x
        {a.e("x^2 + 1"), std::nullopt},
        {a.pool.func("sin", {a.sqrt("x + 1")}), std::nullopt},  // arguments of other functions are not walked
    };
    for (const auto& c : cases) EXPECT_EQ(unique_radical(c.e, a.x, a.pool), c.unique);
}

TEST(AlgebraicParametrize, SameRationalFunction) {
    Alg a;
    EXPECT_TRUE(same_ratfn_as(a.e("(2*x + 2)/2"), {1, 1}, {1}, a.x, a.pool));
    EXPECT_TRUE(same_ratfn_as(a.e("(x + 1)/(x - 1)"), {2, 2}, {-2, 2}, a.x, a.pool));
    EXPECT_FALSE(same_ratfn_as(a.e("x + 2"), {1, 1}, {1}, a.x, a.pool));
    EXPECT_FALSE(same_ratfn_as(a.e("3"), {3}, {1}, a.x, a.pool));  // constants never match
    EXPECT_FALSE(same_ratfn_as(a.e("sin(x)"), {1, 1}, {1}, a.x, a.pool));
}

TEST(AlgebraicParametrize, ExactRationalSqrt) {
    EXPECT_EQ(exact_rational_sqrt(mpq_class(9, 4)), mpq_class(3, 2));
    EXPECT_EQ(exact_rational_sqrt(mpq_class(0)), mpq_class(0));
    EXPECT_FALSE(exact_rational_sqrt(mpq_class(2)));
    EXPECT_FALSE(exact_rational_sqrt(mpq_class(-4)));
    EXPECT_FALSE(exact_rational_sqrt(mpq_class(4, 3)));
}

TEST(AlgebraicParametrize, GenusZeroParametrisation) {
    Alg a;
    const ExprId f = a.pool.mul({a.x, a.sqrt("x + 1")});
    auto r = algebraic_genus0_parametrize(f, a.x, a.pool, &front_end::integrate);
    ASSERT_TRUE(r && *r);
    ASSERT_EQ((*r)->steps.size(), 1u);
    EXPECT_EQ((*r)->steps[0].rule, "algebraic_genus0_parametrize");
    EXPECT_EQ((*r)->steps[0].before, f);
    EXPECT_TRUE(poly::is_free_of((*r)->value, a.pool.bound_symbol(kernel::Domain::Real, {f, a.x}), a.pool));
    expect_derivative(a, (*r)->value, f, {0.5, 1.5, 2.5});

    const ExprId g = a.pool.mul({a.root("x + 1", 1, 3), a.pool.pow(a.x, a.pool.integer(-1))});
    auto rg = algebraic_genus0_parametrize(g, a.x, a.pool, &front_end::integrate);
    ASSERT_TRUE(rg && *rg);
    expect_derivative(a, (*rg)->value, g, {0.5, 1.5, 2.5});

    // Radicals of one radicand with indices 2 and 3 are powers of its sixth
    // root, also when the radicands are two nodes of one rational function.
    for (const ExprId h : {a.pool.mul({a.sqrt("x + 1"), a.root("x + 1", 1, 3)}),
                           a.pool.mul({a.sqrt("x + 1"), a.root("(2*x + 2)/2", 1, 3)})}) {
        auto rh = algebraic_genus0_parametrize(h, a.x, a.pool, &front_end::integrate);
        ASSERT_TRUE(rh && *rh) << quenlith::integrate::fmt_plain(a.pool, h);
        expect_derivative(a, (*rh)->value, h, {0.5, 1.5, 2.5});
    }
}

TEST(AlgebraicParametrize, GenusZeroDeclines) {
    Alg a;
    const std::vector<ExprId> cases = {
        a.pool.mul({a.sqrt("x + 1"), a.root("x + 2", 1, 3)}),  // two radicands
        a.sqrt("x^2 + 1"),
        a.sqrt("(2*x + 2)/(x + 1)"),  // x(s) is constant: the check fails
        a.pool.mul({a.pool.func("sin", {a.x}), a.sqrt("x + 1")}),
        a.e("x + 3"),
    };
    for (ExprId e : cases) EXPECT_FALSE(algebraic_genus0_parametrize(e, a.x, a.pool, &front_end::integrate)) << quenlith::integrate::fmt_plain(a.pool, e);
}

TEST(AlgebraicParametrize, RadicalExponentsOverflowCleanly) {
    // (x + 1)^(p/q) with p·index past 64 bits: not applicable, no wrap.
    Alg a;
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    const ExprId huge = a.pool.pow(a.e("x + 1"), a.pool.rational_i64(big, 3));
    const ExprId f = a.pool.mul({a.root("x + 1", 1, 3), huge});
    EXPECT_FALSE(algebraic_genus0_parametrize(f, a.x, a.pool, &front_end::integrate));
    PullbackContext ctx{{1, 1}, {1}, a.x, 3, a.x, a.x, true};
    EXPECT_FALSE(pullback(huge, ctx, a.pool));
    EXPECT_TRUE(pullback(a.root("x + 1", 2, 3), ctx, a.pool));
}

TEST(AlgebraicParametrize, SharedDagIsWalkedOnce) {
    // 40 levels of e·e: 2^40 leaves unfolded. The walks memoise by id.
    Alg a;
    ExprId e = a.sqrt("x + 1");
    for (int i = 0; i < 40; ++i) e = a.pool.mul({e, a.pool.add({e, a.pool.integer(1)})});
    std::vector<RadicalPair> pairs;
    collect_radical_pairs(e, a.x, a.pool, pairs);
    EXPECT_EQ(pairs.size(), 1u);
    PullbackContext ctx{{1, 1}, {1}, a.x, 2, a.x, a.x, true};
    EXPECT_TRUE(pullback(e, ctx, a.pool));
    ExprId deep = a.sqrt("x + 1");
    for (int i = 0; i < 100000; ++i) deep = a.pool.add({deep, a.pool.integer(1)});
    EXPECT_TRUE(unique_radical(deep, a.x, a.pool));
    EXPECT_TRUE(pullback(deep, ctx, a.pool));
}

TEST(AlgebraicEuler, Substitutions) {
    Alg a;
    struct Case {
        ExprId f;
        std::vector<double> at;
    };
    const std::vector<Case> cases = {
        {a.sqrt("x^2 + 2*x + 3"), {0.5, 1.5, 2.5}},                          // first: C = 1
        {a.sqrt("1 - x^2"), {-0.5, 0.3, 0.7}},                               // second: A = 1
        {a.sqrt("2*x^2 + x"), {0.5, 1.5, 2.5}},                              // second with a = 0
        {a.pool.pow(a.e("x^2 + 1"), a.pool.rational(3, 2)), {0.5, 1.5, 2.5}},  // Y³
        // Neither C nor A a rational square: √P = √κ·Y with Y² = P/κ.
        {a.sqrt("2*x^2 + 3"), {-1.5, 0.5, 2.5}},                                // C = 2·1²
        {a.pool.func("sqrt", {a.pool.mul({a.e("x^2 + 1"), a.pool.pow(a.pool.integer(2), a.pool.integer(-1))})}),
         {-1.5, 0.5, 2.5}},                                                   // P = (x² + 1)/2
        {a.pool.pow(a.sqrt("3 - 2*x^2"), a.pool.integer(-1)), {-1.1, 0.2, 1.1}},  // C < 0 < A
        {a.pool.pow(a.sqrt("3*x - x^2 - 2"), a.pool.integer(-1)), {1.2, 1.5, 1.9}},  // C, A < 0 < B² − 4AC
        {a.pool.pow(a.pool.mul({a.x, a.sqrt("-x^2 - 1")}), a.pool.integer(-1)), {-1.5, 0.5, 2.5}},  // P < 0 on the line
    };
    for (const auto& c : cases) {
        auto r = algebraic_genus0_euler(c.f, a.x, a.pool, &front_end::integrate);
        ASSERT_TRUE(r && *r) << quenlith::integrate::fmt_plain(a.pool, c.f);
        EXPECT_EQ((*r)->steps.size(), 1u);
        EXPECT_EQ((*r)->steps[0].rule, "algebraic_genus0_euler");
        // Complex values: a RootSum, and √P for P < 0, have no real evaluation.
        auto d = diff::diff((*r)->value, a.x, a.pool);
        ASSERT_TRUE(d);
        for (double t : c.at) {
            auto got = eval_c64_at(d->value, a.x, t, a.pool), want = eval_c64_at(c.f, a.x, t, a.pool);
            ASSERT_TRUE(got && want) << t;
            EXPECT_LT(std::abs(*got - *want), 1e-9 * (1 + std::abs(*want)))
                << quenlith::integrate::fmt_plain(a.pool, (*r)->value) << " at " << t;
        }
    }
}

TEST(AlgebraicEuler, Declines) {
    Alg a;
    const std::vector<ExprId> cases = {
        a.pool.pow(a.e("x^2 + 1"), a.pool.rational(1, 4)),  // index 4
        a.pool.func("cbrt", {a.e("x^2 + 1")}),
        a.sqrt("x^3 + 1"),
        // √R = |x + 1/2|: t = √R + x is constant for x < −1/2, where the
        // substitution answers with a derivative of 0.
        a.sqrt("(x + 1/2)^2"),
        a.pool.mul({a.x, a.sqrt("x^2 - 2*x + 1")}),
    };
    for (ExprId e : cases) EXPECT_FALSE(algebraic_genus0_euler(e, a.x, a.pool, &front_end::integrate)) << quenlith::integrate::fmt_plain(a.pool, e);
}

// The check samples every side of the real branch points and poles, so an
// answer is taken only when it holds on each interval where the integrand
// is real; radicands positive only far from the fixed points get answers.
TEST(AlgebraicEuler, ChecksEverySide) {
    Alg a;
    struct Case {
        ExprId f;
        bool euler;
        std::vector<double> at;
    };
    const std::vector<Case> cases = {
        {a.sqrt("x^2 - 36"), true, {-9.0, -6.5, 6.5, 9.0}},
        {a.pool.mul({a.pool.pow(a.x, a.pool.integer(5)), a.pool.pow(a.sqrt("x^2 - 36"), a.pool.integer(3)),
                     a.pool.pow(a.e("x^2 - 36"), a.pool.integer(-3))}),
         true, {-8.0, 7.0}},
        {a.pool.pow(a.pool.mul({a.x, a.sqrt("x^2 + 4*x")}), a.pool.integer(-1)), true, {-7.0, -4.5, 0.5, 3.0}},
        {a.sqrt("x - 10"), false, {10.5, 14.0}},
        {a.pool.pow(a.pool.mul({a.x, a.sqrt("x + 3")}), a.pool.integer(-1)), false, {-2.5, -0.5, 0.5, 3.0}},
    };
    for (const auto& c : cases) {
        auto r = c.euler ? algebraic_genus0_euler(c.f, a.x, a.pool, &front_end::integrate) : algebraic_genus0_parametrize(c.f, a.x, a.pool, &front_end::integrate);
        ASSERT_TRUE(r && *r) << quenlith::integrate::fmt_plain(a.pool, c.f);
        for (double t : c.at) expect_derivative(a, (*r)->value, c.f, {t});
    }
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
