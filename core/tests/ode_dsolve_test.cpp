/*
 * Exercises the ODE solver from its helpers upward: exact numbers from doubles, degrees and
 * coefficients, numeric evaluation, the check of candidate solutions, problem builders,
 * first-order methods and systems. Every test that builds expressions has its own Fixture and
 * pool, and ids are compared only within one pool. An empty optional means that a helper declines,
 * while an expected value carries an error. Very deep or heavily shared expressions show that the
 * walkers neither recurse nor visit a shared node twice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"
#include "ode/dsolve.hpp"
#include "ode/dsolve/first_order.hpp"
#include "ode/dsolve/toolkit.hpp"
#include "ode/dsolve/verify.hpp"
#include "ode/system.hpp"

using namespace quenlith::ode;
using namespace quenlith::kernel;

namespace {

// The pool must stay the first member: the symbols below are created in it by their initialisers,
// which run in declaration order.
struct Fixture {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId d = p.symbol("D", Domain::Real);
    ExprId k = p.symbol("k", Domain::Real);
    ExprId c1 = p.symbol("C1", Domain::Real);
    ExprId i(std::int64_t n) { return p.integer_i64(n); }
    ExprId neg(ExprId e) { return p.mul({i(-1), e}); }
    std::string show(ExprId e) { return display(p, e); }
    // y' − y = 0 with an extra term in the equation.
    ScalarOde first(ExprId extra) { return ScalarOde{{d}, x, y, p.add({d, neg(y), extra})}; }
};

TEST(OdeToolkit, ExactNumbersFromDoubles) {
    Fixture f;
    EXPECT_EQ(*f64_to_expr(0.5, f.p), f.p.rational(1, 2));
    EXPECT_EQ(*f64_to_expr(1.0 / 7, f.p), f.p.rational(1, 7));
    EXPECT_EQ(*f64_to_expr(1.0 / 13, f.p), f.p.rational(1, 13));
    // 1/13 is still recovered as a fraction but 1/25 is not, and the coarse variant already gives
    // up at 1/13. A Float here means that no fraction was accepted, not that the conversion
    // failed.
    EXPECT_EQ(f.p.tag(*f64_to_expr(1.0 / 25, f.p)), Tag::Float);
    EXPECT_EQ(f.p.tag(*f64_to_expr_coarse(1.0 / 13, f.p)), Tag::Float);
    EXPECT_EQ(*f64_to_expr(-3.0, f.p), f.i(-3));
    // Past the 64-bit range the value stays a double instead of saturating.
    ExprId big = *f64_to_expr(1e30, f.p);
    ASSERT_EQ(f.p.tag(big), Tag::Float);
    EXPECT_EQ(*quenlith::kernel::const_f64(big, f.p), 1e30);
    EXPECT_EQ(f.p.tag(*f64_to_expr(-1e19, f.p)), Tag::Float);
    EXPECT_EQ(f.p.tag(*f64_to_expr(9223372036854775808.0, f.p)), Tag::Float);
    // -2^63 is the least 64-bit integer and fits, while +2^63 above is one past the greatest. The
    // next line uses the neighbouring double, 1024 nearer to zero.
    EXPECT_EQ(*f64_to_expr(-9223372036854775808.0, f.p), f.i(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(*f64_to_expr(-9223372036854774784.0, f.p), f.i(-9223372036854774784));
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(f64_to_expr(v, f.p));
        EXPECT_FALSE(f64_to_expr_coarse(v, f.p));
        EXPECT_FALSE(exp_scaled(v, f.x, f.p));
    }
}

TEST(OdeToolkit, FreshConstantsSkipUsedNames) {
    Fixture f;
    // Counting starts at 1 with C1 and C3 taken, so the first call gives C2 and the second steps
    // over C3. The namer is changed by each call and must be shared by all constants of one
    // solution.
    ConstantNamer n{{"C1", "C3"}, 1};
    EXPECT_EQ(f.show(fresh_constant(n, f.p)), "C2");
    EXPECT_EQ(f.show(fresh_constant(n, f.p)), "C4");
}

TEST(OdeToolkit, PolynomialDegree) {
    Fixture f;
    const auto x = f.x;
    // x·(x + 1)^2 has degree 3, but a power of a sum is not expanded and gives no result. An empty
    // answer therefore does not prove that the expression is no polynomial.
    EXPECT_FALSE(poly_degree_in(f.p.mul({x, f.p.pow(f.p.add({x, f.i(1)}), f.i(2))}), x, f.p));
    EXPECT_EQ(poly_degree_in(f.p.add({f.p.pow(x, f.i(3)), f.p.mul({f.i(5), x})}), x, f.p), 3u);
    EXPECT_EQ(poly_degree_in(f.k, x, f.p), 0u);
    EXPECT_FALSE(poly_degree_in(f.p.pow(x, f.i(-1)), x, f.p));
    EXPECT_FALSE(poly_degree_in(f.p.func("sin", {x}), x, f.p));
    // Degrees that sum past 2^63 have no result.
    ExprId half = f.p.pow(x, f.i(std::int64_t{1} << 62));
    EXPECT_EQ(poly_degree_in(half, x, f.p), std::uint64_t{1} << 62);
    EXPECT_FALSE(poly_degree_in(f.p.mul({half, half, x}), x, f.p));
    // A deep product chain is walked without recursion, each node once.
    ExprId chain = x;
    // k counts as degree 0, so the degree stays 1 however long the chain grows.
    for (int n = 0; n < 100000; ++n) chain = f.p.mul({chain, f.k});
    EXPECT_EQ(poly_degree_in(chain, x, f.p), 1u);
}

TEST(OdeToolkit, LinearCoefficientAndDenseSolve) {
    Fixture f;
    // The coefficient exists only if the whole expression is a number times x: a symbolic factor k
    // or an added constant leaves no result.
    EXPECT_EQ(linear_coefficient_f64(f.p.mul({f.i(3), f.x}), f.x, f.p), 3.0);
    EXPECT_FALSE(linear_coefficient_f64(f.p.mul({f.k, f.x}), f.x, f.p));
    EXPECT_FALSE(linear_coefficient_f64(f.p.add({f.p.mul({f.i(2), f.x}), f.i(1)}), f.x, f.p));
    // A rational factor the derivative leaves as a product, and an exact
    // root's constant √3/2.
    EXPECT_EQ(linear_coefficient_f64(f.p.mul({f.x, f.p.rational(-1, 2)}), f.x, f.p), -0.5);
    auto half_root3 = f.p.mul({f.x, f.p.rational(1, 2), f.p.pow(f.i(3), f.p.rational(1, 2))});
    ASSERT_TRUE(linear_coefficient_f64(half_root3, f.x, f.p));
    EXPECT_NEAR(*linear_coefficient_f64(half_root3, f.x, f.p), std::sqrt(3.0) / 2, 1e-15);
    // Equal rows make the matrix singular, so there is no solution even though the right side
    // agrees.
    EXPECT_FALSE(solve_dense_f64({{1, 2}, {1, 2}}, {1, 1}));
    // 2a + b = 3 and a + 3b = 5 have determinant 5, giving a = (9 - 5)/5 = 0.8 and b = (10 - 3)/5
    // = 1.4.
    auto s = solve_dense_f64({{2, 1}, {1, 3}}, {3, 5});
    ASSERT_TRUE(s);
    EXPECT_NEAR((*s)[0], 0.8, 1e-15);
    EXPECT_NEAR((*s)[1], 1.4, 1e-15);
}

TEST(OdeToolkit, AntiderivativeRefusesADegreeTooLargeToHold) {
    Fixture f;
    // The exact antiderivative has about 10^12 terms, one for each power down to 0, so the call
    // must return an error instead of starting to build it.
    ExprId huge = f.p.mul({f.p.pow(f.x, f.i(1000000000000)), f.p.func("exp", {f.x})});
    auto r = integrate_with_fallback(huge, f.x, f.p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, quenlith::ode::DsolveError::Kind::Unsupported);
    EXPECT_TRUE(r.error().message.starts_with("required integral did not close: "));
}

TEST(OdeToolkit, EvaluationWalksSharedDagsOnce) {
    Fixture f;
    ExprId e = f.x;
    // Both operands are the same node, so 200 sums stand for 2^200 leaves. Doubling is exact in
    // binary floating point, which allows an exact comparison.
    for (int n = 0; n < 200; ++n) e = f.p.add({e, e});  // 2^200 unfolded terms
    auto v = eval_f64_with_bindings(e, {{f.x, 1.0}}, f.p);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, std::ldexp(1.0, 200));
    ExprId deep = f.x;
    for (int n = 0; n < 200000; ++n) deep = f.p.func("sin", {deep});
    EXPECT_TRUE(eval_f64_with_bindings(deep, {{f.x, 0.5}}, f.p));
    EXPECT_FALSE(eval_f64_with_bindings(f.p.add({f.x, f.k}), {{f.x, 0.5}}, f.p));
    EXPECT_FALSE(eval_f64_with_bindings(f.p.func("atan2", {f.x, f.x}), {{f.x, 0.5}}, f.p));
    // Outside the domain of log the result is present and holds NaN, unlike the unbound symbol and
    // atan2 above, which give no result. Callers have to test for both.
    EXPECT_TRUE(std::isnan(*eval_f64_with_bindings(f.p.func("log", {f.i(-1)}), {}, f.p)));
}

TEST(OdeVerify, AcceptsTrueAndRejectsNearlyTrueCandidates) {
    Fixture f;
    ScalarOde plain = f.first(f.i(0));
    ExprId good = f.p.mul({f.c1, f.p.func("exp", {f.x})});
    EXPECT_TRUE(verify_ode_solution(plain, good, {f.c1}, f.p));
    // Wrong by 1e-7·x: an absolute tolerance on samples in (0, 1) would pass it.
    ExprId off = f.p.add({good, f.p.mul({f.p.float_(1e-7, 53), f.x})});
    auto r = verify_ode_solution(plain, off, {f.c1}, f.p);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("dsolve: candidate failed verification: residual did not reduce"));
    // NaN on (0, 1) but finite, and not small, at the points past 1.
    ExprId logged = f.p.add({good, f.p.func("log", {f.p.add({f.x, f.i(-1)})})});
    EXPECT_FALSE(verify_ode_solution(plain, logged, {f.c1}, f.p));
}

TEST(OdeVerify, ToleranceIsRelativeToTheResidualsTerms) {
    Fixture f;
    // 1e12·(sin² + cos² − 1): rounding leaves about 1e-4 in absolute terms,
    // far below the size of the terms that cancel.
    ExprId sin2 = f.p.pow(f.p.func("sin", {f.x}), f.i(2)), cos2 = f.p.pow(f.p.func("cos", {f.x}), f.i(2));
    ExprId big = f.p.float_(1e12, 53);
    // The terms are about 1e12 in size and a double keeps about 1e-16 of that, hence the leftover
    // near 1e-4. It has to be judged against the terms, not against a fixed bound.
    ExprId id = f.p.add({f.p.mul({big, sin2}), f.p.mul({big, cos2}), f.neg(big)});
    ScalarOde problem = f.first(id);
    EXPECT_TRUE(verify_ode_solution(problem, f.p.mul({f.c1, f.p.func("exp", {f.x})}), {f.c1}, f.p));
    // A residual in a symbol that is no constant cannot be sampled.
    ScalarOde with_k = f.first(f.p.mul({f.k, f.x}));
    EXPECT_FALSE(verify_ode_solution(with_k, f.p.mul({f.c1, f.p.func("exp", {f.x})}), {f.c1}, f.p));
}

TEST(OdeProblem, BuildersMakeTheDerivativeSymbols) {
    Fixture f;
    // The builder returns the problem together with its derivative symbol. The equation starts as
    // 0 and the caller has to store the real one, written in that symbol, before solving.
    auto [p1, d1] = ScalarOde::first_order(f.x, f.y, f.p);
    EXPECT_EQ(f.show(d1), "y'");
    EXPECT_EQ(p1.derivs, std::vector<ExprId>{d1});
    EXPECT_EQ(p1.equation, f.i(0));
    auto [p2, ds] = ScalarOde::second_order(f.x, f.y, f.p);
    EXPECT_EQ(f.show(ds.second), "y''");
    auto [p3, d3] = ScalarOde::with_order(f.x, f.p.add({f.y, f.i(1)}), 3, f.p);
    EXPECT_EQ(f.show(d3[2]), "y'''");
    EXPECT_EQ(p3.derivs.size(), 3u);
    // Order 0 is a misuse by the caller and throws, unlike the failures that the solvers return as
    // values.
    EXPECT_THROW(ScalarOde::with_order(f.x, f.y, 0, f.p), quenlith::Panic);
    // The builders' skeleton solves once its equation is stored.
    p1.equation = f.p.add({d1, f.neg(f.y)});
    auto sol = dsolve(p1, f.p);
    ASSERT_TRUE(sol);
    EXPECT_STREQ((*sol)[0].method, "separable");
}

TEST(OdeFirstOrder, ExponentsPastSixtyFourBitsDecline) {
    Fixture f;
    // The exponents add up to 2^63, one more than a signed 64-bit integer holds.
    ExprId half = f.p.pow(f.y, f.i(std::int64_t{1} << 62));
    EXPECT_FALSE(split_power_of(f.p.mul({half, half, f.x}), f.y, f.p));
    auto ok = split_power_of(f.p.mul({f.y, f.p.pow(f.y, f.i(2)), f.x}), f.y, f.p);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->second, 3);
    // y' = y + y^(−(2^63 − 1)): 1 − n does not fit, so Bernoulli declines.
    ExprId far = f.p.pow(f.y, f.i(-std::numeric_limits<std::int64_t>::max()));
    ScalarOde problem{{f.d}, f.x, f.y, f.i(0)};
    ConstantNamer n;
    auto r = solve_bernoulli(problem, f.p.add({f.y, far}), n, f.p);
    // The outer result holds and the inner one is empty: declining is not an error.
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
}

TEST(OdeFirstOrder, IsolateSymbolCases) {
    Fixture f;
    ExprId j = f.p.symbol("J", Domain::Real);
    auto log_of = [&](ExprId a) { return f.p.func("log", {a}); };
    // Solves ½·log(y) = J for y, giving e^(2J). Both sides are compared as text after the same
    // simplification.
    auto r = isolate_symbol(f.p.mul({f.p.rational(1, 2), log_of(f.y)}), f.y, j, f.p);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.show(*r), f.show(ode_simplify(f.p.func("exp", {f.p.mul({f.i(2), j})}), f.p)));
    EXPECT_FALSE(isolate_symbol(f.p.func("atan", {f.y}), f.y, j, f.p));
    // The extra x stands outside the logarithm and is not moved to the other side, so this form is
    // declined.
    EXPECT_FALSE(isolate_symbol(f.p.add({f.p.mul({f.p.rational(1, 2), log_of(f.y)}), f.x}), f.y, j, f.p));
    // log(y + 1) - log(y - 1) = J gives (y + 1)/(y - 1) = e^J, which is then solved for y.
    auto ratio = isolate_symbol(f.p.add({log_of(f.p.add({f.y, f.i(1)})), f.neg(log_of(f.p.add({f.y, f.i(-1)})))}),
                                f.y, j, f.p);
    ASSERT_TRUE(ratio);
    // (e^J + 1)/(e^J − 1) at J = 1.
    auto v = eval_f64_with_bindings(*ratio, {{j, 1.0}}, f.p);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v, (std::exp(1.0) + 1) / (std::exp(1.0) - 1), 1e-12);
}

TEST(OdeSystem, DependencyWalkIsIterative) {
    Fixture f;
    ExprId t = f.p.symbol("t", Domain::Real);
    ExprId deep = f.x;
    // Each level uses the previous node twice, so a walk without a record of visited nodes would
    // follow 2^200000 paths, and a recursive one would go hundreds of thousands of calls deep.
    for (int n = 0; n < 200000; ++n) deep = f.p.func("sin", {f.p.add({deep, deep})});
    EXPECT_FALSE(ode_depends_on(deep, t, f.p));
    EXPECT_TRUE(ode_depends_on(f.p.mul({deep, t}), t, f.p));
    auto sys = ODE::new_({f.x}, {deep}, t, f.p);
    ASSERT_TRUE(sys);
    EXPECT_TRUE(ODE::is_autonomous(*sys, f.p));
    // One state needs one right-hand side; the empty list is reported as a count mismatch.
    EXPECT_EQ(ODE::new_({f.x}, {}, t, f.p).error(), OdeError::count_mismatch());
    EXPECT_EQ(ODE::lower_to_first_order(f.y, f.x, 0, t, f.p).error(), OdeError::not_first_order());
}

}  // namespace
