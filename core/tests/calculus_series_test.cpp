/*
 * Checks power series, sign and form predicates, limits and expansions at infinity on small
 * symbolic expressions. Each test builds its inputs in the pool of its own Env and passes that
 * pool to the call under test. Results are mostly compared by ExprId, so an expected expression
 * has to be built in the same pool and with the same structure, unsimplified factors included.
 * Calls that can fail return a result that is tested before it is read, or whose error is compared
 * directly.
 */
#include <gtest/gtest.h>

#include "calculus/asymptotic.hpp"
#include "calculus/gruntz.hpp"
#include "calculus/limit.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "kernel/views.hpp"

using namespace quenlith;
using namespace quenlith::calculus;
using kernel::Domain;

namespace {

// The pool has to stay declared before x, because members are initialized in declaration order and
// x is created in the pool.
struct Env {
    kernel::ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId i(int n) const { return pool.integer(n); }
    ExprId pow(ExprId b, int n) const { return pool.pow(b, pool.integer(n)); }
    ExprId inv(ExprId b) const { return pow(b, -1); }
};

// An id that is no rational number gives an empty optional, so a comparison with mpq_class then
// fails as an ordinary expectation.
std::optional<mpq_class> q(const Env& e, ExprId id) { return kernel::as_rational(e.pool, id); }

}  // namespace

TEST(CalculusSeries, RationalRouteShapes) {
    Env e;
    // Coefficient k belongs to the power valuation + k, so 1/x with order 3 covers x^-1, x^0 and
    // x^1 with the values 1, 0, 0.
    auto pole = taylor_coefficients(e.inv(e.x), e.x, e.i(0), 3, e.pool);
    ASSERT_TRUE(pole);
    EXPECT_EQ(pole->valuation, -1);
    ASSERT_EQ(pole->coeffs.size(), 3u);
    EXPECT_EQ(q(e, pole->coeffs[0]), mpq_class(1));
    EXPECT_EQ(q(e, pole->coeffs[1]), mpq_class(0));
    EXPECT_EQ(pole->base, e.x);

    // x^5 starts beyond the three requested terms: no coefficient is left, yet the valuation still
    // tells where the series begins.
    auto high = taylor_coefficients(e.pow(e.x, 5), e.x, e.i(0), 3, e.pool);
    ASSERT_TRUE(high);
    EXPECT_TRUE(high->coeffs.empty());
    EXPECT_EQ(high->valuation, 5);

    // Zero has no leading power; it gives one zero coefficient, not an empty list and not four
    // zeros.
    auto zero = taylor_coefficients(e.i(0), e.x, e.i(0), 4, e.pool);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->coeffs, std::vector<ExprId>{e.i(0)});

    // 1/(1 - x) about 2: the base is x + (-2), the number negated and no
    // product (-1)·2; about a symbol y it is the unsimplified x + (-1)·y.
    ExprId f = e.inv(e.pool.add({e.i(1), e.pool.mul({e.i(-1), e.x})}));
    auto at2 = taylor_coefficients(f, e.x, e.i(2), 4, e.pool);
    ASSERT_TRUE(at2);
    EXPECT_EQ(at2->base, e.pool.add({e.x, e.i(-2)}));
    ExprId y = e.pool.symbol("y", Domain::Complex);
    auto at_y = taylor_coefficients(e.pool.func("exp", {e.x}), e.x, y, 2, e.pool);
    ASSERT_TRUE(at_y);
    EXPECT_EQ(at_y->base, e.pool.add({e.x, e.pool.mul({e.i(-1), y})}));
}

TEST(CalculusSeries, Errors) {
    Env e;
    EXPECT_EQ(taylor_coefficients(e.x, e.x, e.i(0), 0, e.pool).error(), SeriesError::invalid_order());
    EXPECT_EQ(taylor_coefficients(e.x, e.x, e.i(0), kMaxSeriesOrder + 1, e.pool).error(),
              SeriesError::order_too_large());
    // A pole inside a sum has its Laurent expansion 1/x + 1.
    ExprId one_plus_pole = e.pool.add({e.i(1), e.inv(e.x)});
    auto laurent = taylor_coefficients(one_plus_pole, e.x, e.i(0), 3, e.pool);
    ASSERT_TRUE(laurent);
    EXPECT_EQ(laurent->valuation, -1);
    EXPECT_EQ(laurent->coeffs, (std::vector<ExprId>{e.i(1), e.i(1), e.i(0)}));
    // Unlike the pole above, log(x) has no Laurent expansion at 0, so no valuation could describe
    // it.
    ExprId log_x = e.pool.func("log", {e.x});
    EXPECT_EQ(series(log_x, e.x, e.i(0), 3, e.pool).error(), SeriesError::not_analytic());
}

TEST(CalculusPredicates, Table) {
    Env e;
    ExprId y = e.pool.symbol("y", Domain::Real), z = e.pool.symbol("z", Domain::Real);
    // An even power of a real symbol counts as positive although it vanishes at x = 0, so -3·x^2
    // gives -1. An odd power follows the unknown sign of x, and 1 + x changes sign at -1, so both
    // stay undecided.
    EXPECT_EQ(sign_of(e.pool.mul({e.i(-3), e.pow(e.x, 2)}), e.pool), -1);
    EXPECT_EQ(sign_of(e.pow(e.x, -2), e.pool), 1);
    EXPECT_EQ(sign_of(e.pow(e.x, 3), e.pool), std::nullopt);
    EXPECT_EQ(sign_of(e.pool.add({e.i(1), e.x}), e.pool), std::nullopt);
    EXPECT_EQ(decided_sign(e.pool.mul({e.i(-1), e.pool.func("sqrt", {e.i(2)})}), e.pool), -1);

    // A negative exponent moves its factor below the line with the sign flipped, y^-2 to y^2. The
    // factor z^0 becomes a 1 that stays in the numerator, hence x·1 and not x.
    auto [num, den] = split_num_den(e.pool.mul({e.x, e.pow(y, -2), e.pow(z, 0)}), e.pool);
    EXPECT_EQ(num, e.pool.mul({e.x, e.i(1)}));
    EXPECT_EQ(den, e.pow(y, 2));

    // Integer exponents multiply, 2·3 = 6, while a fractional inner exponent keeps the nested
    // form.
    EXPECT_EQ(merge_nested_powers(e.pow(e.pow(e.x, 2), 3), e.pool), e.pow(e.x, 6));
    ExprId half = e.pool.pow(e.x, e.pool.rational(1, 2));
    EXPECT_EQ(merge_nested_powers(e.pool.pow(half, e.i(2)), e.pool), e.pool.pow(half, e.i(2)));

    ExprId sin0 = e.pool.func("sin", {e.i(0)}), cos0 = e.pool.func("cos", {e.i(0)});
    EXPECT_EQ(fold_special_values(e.pool.add({sin0, cos0}), e.pool), e.i(1));

    // 0^(-1/2) separates the two predicates: only 0^-1, here inside a sum, counts as a zero
    // division, while the singular check also catches the fractional power and log(0).
    ExprId zero_pow_half = e.pool.pow(e.i(0), e.pool.rational(-1, 2));
    EXPECT_FALSE(has_zero_division(zero_pow_half, e.pool));
    EXPECT_TRUE(has_singular_value(zero_pow_half, e.pool));
    EXPECT_TRUE(has_zero_division(e.pool.add({e.i(1), e.inv(e.i(0))}), e.pool));
    EXPECT_TRUE(has_singular_value(e.pool.func("log", {e.i(0)}), e.pool));

    // The depth is that of the longest path, however wide the levels are.
    std::vector<ExprId> terms;
    for (int k = 0; k < 5; ++k) terms.push_back(e.pool.symbol("a" + std::to_string(k), Domain::Real));
    const ExprId wide = e.pool.add(terms);
    // The last argument bounds the search: a depth within it is exact, and beyond it the result is
    // only known to exceed the bound. Six sines around x make depth 7, so bounds 6 and 3 check no
    // more than that.
    EXPECT_EQ(expr_depth(wide, e.pool, 2), 2u);
    EXPECT_EQ(expr_depth(e.pool.func("sin", {wide}), e.pool, 3), 3u);
    EXPECT_GT(expr_depth(e.pool.func("sin", {wide}), e.pool, 2), 2u);
    ExprId chain = e.x;
    for (int k = 0; k < 6; ++k) chain = e.pool.func("sin", {chain});
    EXPECT_EQ(expr_depth(chain, e.pool, 7), 7u);
    EXPECT_GT(expr_depth(chain, e.pool, 6), 6u);
    EXPECT_GT(expr_depth(chain, e.pool, 3), 3u);
}

TEST(CalculusLimit, DirectSubstitutionRefusesIndeterminateForms) {
    Env e;
    ExprId inf = e.pool.pos_infinity();
    // (1 + 1/x)^x would read as 1^(1/0) = 1 after the change of variable.
    ExprId f = e.pool.pow(e.pool.add({e.i(1), e.inv(e.x)}), e.x);
    auto r = limit(f, e.x, inf, LimitDirection::TwoSided, e.pool);
    // Only the wrong value 1 is ruled out; an error or another value passes.
    EXPECT_FALSE(r.has_value() && *r == e.i(1));
    // exp(x)/x^5 read as exp(1/0)·0^5 = 0.
    ExprId g = e.pool.mul({e.pool.func("exp", {e.x}), e.pow(e.x, -5)});
    auto rg = limit(g, e.x, inf, LimitDirection::TwoSided, e.pool);
    ASSERT_TRUE(rg);
    EXPECT_EQ(*rg, inf);
    // Both limits have returned, so no nested level may remain counted.
    EXPECT_EQ(gruntz_depth(), 0u);
}

TEST(CalculusLimit, PoleSigns) {
    Env e;
    ExprId a = e.pool.symbol("a", Domain::Real);
    // a/x^2 grows without bound, but the sign of the infinity is that of a, which is unknown for a
    // real symbol.
    EXPECT_EQ(limit(e.pool.mul({a, e.pow(e.x, -2)}), e.x, e.i(0), LimitDirection::Plus, e.pool).error(),
              LimitError::no_rule());
    ExprId neg = e.pool.mul({e.i(-1), e.x, e.pool.func("exp", {e.x})});
    auto r = limit(neg, e.x, e.pool.pos_infinity(), LimitDirection::TwoSided, e.pool);
    ASSERT_TRUE(r);
    EXPECT_TRUE(is_neg_infinity(*r, e.pool));
}

TEST(CalculusAsymptotic, SplitAndExpand) {
    Env e;
    ExprId t = e.pool.symbol("t", Domain::Positive);
    auto s = leading_power_split(t, t, e.pool);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, 1);
    // None of these three behaves like an integer power of t near 0: exp(1/t) outgrows them all,
    // 2/3 is fractional, and log(t) is no power. In 1/t + 3 the lowest power leads, giving -1.
    EXPECT_FALSE(leading_power_split(e.pool.func("exp", {e.inv(t)}), t, e.pool));
    EXPECT_FALSE(leading_power_split(e.pool.pow(t, e.pool.rational(2, 3)), t, e.pool));
    EXPECT_FALSE(leading_power_split(e.pool.func("log", {t}), t, e.pool));
    auto sum = leading_power_split(e.pool.add({e.inv(t), e.i(3)}), t, e.pool);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->first, -1);

    // (x^2 + 1)/x is x + 1/x, so the exponents come in falling order as 1 and -1. The missing
    // constant term takes no entry, and the list ends before the six terms asked for.
    ExprId f = e.pool.mul({e.pool.add({e.pow(e.x, 2), e.i(1)}), e.inv(e.x)});
    auto pairs = expand_at_infinity(f, e.x, 6, e.pool);
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[0].first, 1);
    EXPECT_EQ((*pairs)[1].first, -1);
    EXPECT_EQ(asymptotic_expand(f, e.x, 0, e.pool).error(), AsymptoticError::n_terms_too_small());
}
