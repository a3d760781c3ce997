/*
 * Checks the integrator for integrands A(x) + B(x)·√P(x): which radicals it collects, how it
 * refuses, which steps it logs, and how it is ordered among the other strategies. Most tests build
 * nodes directly, because the route taken can depend on how a radical or power is written.
 * algebraic_risch is called alone where the driver's own verdict matters, and integrate_algebraic
 * where the strategies around it do. Both receive front_end::integrate as the integrator for the
 * parts they hand on. Successful answers are checked by their steps and by differentiation or an
 * exact zero test.
 */
#include <gtest/gtest.h>

#include "algebraic_test_util.hpp"
#include "diff/diff.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/algebraic/integrate_algebraic.hpp"
#include "integrate/front_end/integrate.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::algebraic {
namespace {

using kernel::ExprId;
using testing::Alg;
using testing::expect_derivative;
using Kind = IntegrationError::Kind;

// Several verdicts below and the strategy test compare this text in full, so it must change
// together with the driver's message.
const std::string kGenerator =
    "this stage of the algebraic integrator takes exactly one radical, sqrt(P(x)) itself; other powers of a "
    "radical, and several or nested radicals, are not taken here";

TEST(AlgebraicDriver, RadicalNodes) {
    Alg a;
    const ExprId s = a.sqrt("x^2 + 1");
    struct Case {
        ExprId e;
        std::vector<ExprId> want;
    };
    const ExprId half = a.root("x", 1, 2), third = a.root("x", 1, 3);
    // For nested roots only the outer node is reported. Roots of one base with different exponents
    // are separate nodes. A Float exponent does not count, whereas a Rational one does even when
    // its value is whole: 4/2 and 2/1 give the same node, and it is collected.
    const std::vector<Case> cases = {
        {a.pool.add({a.pool.mul({a.x, s}), s}), {s}},  // one node, met twice
        {a.pool.func("exp", {s}), {s}},                // inside another function
        {a.pool.func("sqrt", {a.pool.add({a.x, half})}), {a.pool.func("sqrt", {a.pool.add({a.x, half})})}},
        {a.pool.add({half, third}), {half, third}},
        {a.pool.pow(a.x, a.pool.float_(0.5, 53)), {}},
        {a.pool.pow(a.x, a.pool.rational(4, 2)), {a.pool.pow(a.x, a.pool.rational(2, 1))}},
    };
    for (const auto& c : cases) {
        std::vector<ExprId> got;
        collect_radical_nodes(c.e, a.pool, got);
        // Both lists are sorted because the order of discovery is not being tested. Sorting does
        // not remove duplicates, so a node reported twice would still fail.
        std::sort(got.begin(), got.end());
        auto want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << quenlith::integrate::fmt_plain(a.pool, c.e);
    }
}

// (integrand, kind, text; empty text: any)
struct Verdict {
    // The integrand is held as a node rather than as text, so the exact form that reaches the
    // driver is fixed by the test.
    ExprId e;
    Kind kind;
    std::string text;
};

TEST(AlgebraicDriver, StageTexts) {
    Alg a;
    auto inv = [&](ExprId e) { return a.pool.pow(e, a.pool.integer(-1)); };
    // A radicand with rational coefficients and no structural degree; not a
    // square, which the square-radicand route answers.
    const ExprId half_sq = a.pool.add({a.pool.pow(a.pool.add({a.x, a.pool.rational(1, 2)}), a.pool.integer(2)),
                                       a.pool.integer(1)});
    // The radicals are counted as nodes: √x as a sqrt call and as a power with exponent 1/2 make
    // two, though their values agree. The kinds differ in meaning. NotImplemented leaves open
    // whether an elementary integral exists: x/√(x^4 + 1) has asinh(x^2)/2 as one and still gets
    // it. NonElementary is a definite answer, given here for 1/√(x^3 + x + 1).
    const std::vector<Verdict> cases = {
        {a.pool.add({a.sqrt("x"), a.sqrt("x + 1")}), Kind::NotImplemented, kGenerator},
        {a.pool.add({a.sqrt("x"), a.root("x", 1, 2)}), Kind::NotImplemented, kGenerator},
        {a.root("x^3 + 1", 3, 2), Kind::NotImplemented, kGenerator},
        {a.root("x^3 + 1", 1, 3), Kind::NotImplemented, kGenerator},
        {a.root("x^3 + 1", -1, 2), Kind::NotImplemented, kGenerator},
        {a.pool.pow(a.x, a.pool.float_(0.5, 53)), Kind::NotImplemented, kGenerator},
        {a.pool.func("exp", {a.sqrt("x")}), Kind::NotImplemented,
         "could not decompose integrand into A(x) + B(x)\u00b7sqrt(P(x)); expression structure is not supported"},
        {a.pool.func("sqrt", {a.pool.add({a.x, a.sqrt("x")})}), Kind::NotImplemented,
         "radicand P is not a polynomial in the variable"},
        {a.pool.func("sqrt", {half_sq}), Kind::NotImplemented, "expected deg P \u2265 3 here"},
        {a.pool.mul({a.pool.func("sin", {a.x}), a.sqrt("x^3 + 1")}), Kind::NotImplemented,
         "weight B is not a rational function"},
        {a.sqrt("x^3 + x^2"), Kind::NotImplemented, "non-squarefree radicand at deg \u2265 3"},
        // The divisor may miss places: both integrands are elementary.
        {a.pool.mul({a.sqrt("x^5 + 1"), inv(a.e("x^6"))}), Kind::NotImplemented, ""},
        {a.pool.mul({a.sqrt("x^5 + 2"), inv(a.e("x^6"))}), Kind::NotImplemented,
         "residue divisor incomplete (missing places not yet supported)"},
        {a.pool.mul({a.sqrt("x^3 + 1"), inv(a.e("x - 1"))}), Kind::NotImplemented, ""},
        // Refusals name the genus the driver computed.
        {a.pool.mul({a.x, inv(a.sqrt("x^4 + 1"))}), Kind::NotImplemented,
         "genus 1 logarithmic part: torsion/undecided, log argument not yet constructible (Coates)"},
        {inv(a.pool.mul({a.x, a.sqrt("x^5 + 1")})), Kind::NotImplemented,
         "genus 2 logarithmic part: torsion/undecided, log argument not yet constructible (Coates)"},
        {inv(a.sqrt("x^3 + x + 1")), Kind::NonElementary,
         "\u222b B\u00b7\u221aP over a genus \u2265 1 curve with no logarithmic part and no algebraic primitive: "
         "non-elementary"},
    };
    for (const auto& c : cases) {
        // The driver is called directly, so the error is its own; integrate_algebraic tries other
        // strategies as well, and those can answer integrands the driver refuses.
        auto r = algebraic_risch(c.e, a.x, a.pool, &front_end::integrate);
        ASSERT_FALSE(r) << quenlith::integrate::fmt_plain(a.pool, c.e);
        EXPECT_EQ(r.error().kind, c.kind) << quenlith::integrate::fmt_plain(a.pool, c.e) << ": " << r.error().message;
        // An empty text leaves the message free and fixes only the kind of the refusal.
        if (!c.text.empty()) EXPECT_EQ(r.error().message, c.text) << quenlith::integrate::fmt_plain(a.pool, c.e);
    }
}

TEST(AlgebraicDriver, StepLogs) {
    Alg a;
    auto inv = [&](ExprId e) { return a.pool.pow(e, a.pool.integer(-1)); };
    const ExprId y = a.sqrt("x^3 + 1");
    struct Case {
        ExprId e;
        std::vector<std::string> contains;  // rules the log must hold, the last one last
    };
    // The radicand is x^2·(x + 1), which has a square factor. The integrand built from it below is
    // dp2/(2·√p2), the derivative of √p2, so its integral is purely algebraic and does not need a
    // square-free radicand.
    const ExprId p2 = a.e("x^3 + x^2");
    const ExprId dp2 = a.e("3*x^2 + 2*x");
    // The cases cover the different ways out of the driver: a vanishing weight, radicands of
    // degree 0, 2 and 3, a perfect square, and the elliptic outputs of the first and higher kinds
    // and with a logarithm. Where A is not zero its integral has to appear in the result too,
    // which the derivative check below confirms.
    const std::vector<Case> cases = {
        // B′ is zero: no elliptic route, the rule table integrates A.
        {a.pool.add({a.x, y, a.pool.mul({a.pool.integer(-1), y})}), {"algebraic_risch"}},
        // an algebraic part on a non-square-free radicand
        {a.pool.mul({dp2, a.pool.pow(a.pool.func("sqrt", {p2}), a.pool.integer(-1)), a.pool.rational(1, 2)}),
         {"alg_integral_part_sqrt", "algebraic_risch"}},
        {a.pool.mul({a.pool.integer(2), a.pool.pow(a.sqrt("x^3 - 7*x + 6"), a.pool.integer(-1))}),
         {"genus1_elliptic_firstkind_output"}},
        {a.sqrt("x^3 - x"), {"genus1_elliptic_higherkind_output"}},
        {a.pool.mul({a.x, a.pool.func("sqrt", {a.e("(x + 1)^2 + 1")})}), {"alg_linear_sqrt_quad", "algebraic_risch"}},  // no structural degree, three coefficients
        // A square radicand: y/(x + 1) is constant off x = -1.
        {a.pool.mul({a.x, a.pool.func("sqrt", {a.e("(x + 1)^2")})}), {"alg_square_radicand"}},
        {a.pool.mul({a.x, a.sqrt("x^2 + 1")}), {"alg_linear_sqrt_quad", "algebraic_risch"}},
        {a.pool.mul({a.e("x^2"), a.sqrt("3")}), {"alg_sqrt_const", "algebraic_risch"}},
        // The genus-one routes take B·y; A goes to the rule table beside them.
        {a.pool.add({a.x, inv(a.pool.mul({a.x, y}))}), {"genus1_elliptic_log"}},
        {a.pool.add({a.pool.integer(1), a.pool.mul({a.pool.integer(2), inv(a.sqrt("x^3 - 7*x + 6"))})}),
         {"genus1_elliptic_firstkind_output"}},
    };
    for (const auto& c : cases) {
        auto r = algebraic_risch(c.e, a.x, a.pool, &front_end::integrate);
        ASSERT_TRUE(r) << quenlith::integrate::fmt_plain(a.pool, c.e) << ": " << r.error().message;
        ASSERT_FALSE(r->steps.empty());
        // The closing step must carry the last listed rule and lead from the integrand exactly as
        // it was given to the returned value, both compared as nodes.
        EXPECT_EQ(r->steps.back().rule, c.contains.back());
        EXPECT_EQ(r->steps.back().before, c.e);
        EXPECT_EQ(r->steps.back().after, r->value);
        // The other rules may stand anywhere in the log; only the position of the last one is
        // fixed.
        for (const auto& rule : c.contains)
            EXPECT_TRUE(std::any_of(r->steps.begin(), r->steps.end(), [&](const auto& s) { return s.rule == rule; }))
                << rule;
        for (const auto& s : r->steps) EXPECT_TRUE(s.side_conditions.empty());
        // The points lie to the right of the real roots of the radicands. For example x^3 − 7x + 6
        // = (x − 1)(x − 2)(x + 3) is negative between 1 and 2, and is 3.024 at 2.4.
        expect_derivative(a, r->value, c.e, {2.4, 3.1, 3.7});
    }
    // A zero total is the Integer 0.
    auto zero = algebraic_risch(a.pool.add({y, a.pool.mul({a.pool.integer(-1), y})}), a.x, a.pool, &front_end::integrate);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->value, a.pool.integer(0));
}

// A radical of a constant that is a rational number is that number; a
// division by zero makes the integrand undefined everywhere.
TEST(AlgebraicDriver, RadicalsOfConstants) {
    Alg a;
    auto inv = [&](ExprId e) { return a.pool.pow(e, a.pool.integer(-1)); };
    const ExprId one = a.pool.integer(1);
    struct Case {
        ExprId e;
        std::optional<const char*> value;  // none: division by zero
    };
    // 1/(1 + √1) is 1/2 and integrates to x/2; x/(3 + √9) is x/6 and integrates to x^2/12. In the
    // remaining cases a denominator vanishes identically: √0, 1 − √1, and x − x.
    const std::vector<Case> cases = {
        {inv(a.pool.add({one, a.pool.func("sqrt", {one})})), "x/2"},
        {a.pool.mul({a.x, inv(a.pool.add({a.pool.integer(3), a.pool.func("sqrt", {a.pool.integer(9)})}))}), "x^2/12"},
        {a.pool.add({a.x, inv(a.pool.func("sqrt", {a.pool.integer(0)}))}), std::nullopt},
        {inv(a.pool.mul({a.x, a.pool.add({one, a.pool.mul({a.pool.integer(-1), a.pool.func("sqrt", {one})})})})),
         std::nullopt},
        {a.pool.mul({a.sqrt("x^3 + 1"), inv(a.e("x - x"))}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = integrate_algebraic(c.e, a.x, a.pool, &front_end::integrate);
        if (!c.value) {
            ASSERT_FALSE(r) << quenlith::integrate::fmt_plain(a.pool, c.e);
            // Division by zero has a kind of its own, so an undefined integrand is not mistaken
            // for one without an elementary integral.
            EXPECT_EQ(r.error().kind, Kind::DivisionByZero) << quenlith::integrate::fmt_plain(a.pool, c.e);
            continue;
        }
        ASSERT_TRUE(r) << quenlith::integrate::fmt_plain(a.pool, c.e) << ": " << r.error().message;
        // The difference has to be proved zero, which also fixes the constant of integration: x/2
        // + 1 would fail although its derivative is right.
        EXPECT_EQ(zero::decide_equal(r->value, a.e(*c.value), a.pool), zero::ZeroAnswer::Zero)
            << quenlith::integrate::fmt_plain(a.pool, r->value);
    }
}

TEST(AlgebraicDriver, StrategyOrder) {
    Alg a;
    // parametrisation first
    auto g0 = integrate_algebraic(a.pool.mul({a.x, a.sqrt("x + 1")}), a.x, a.pool, &front_end::integrate);
    ASSERT_TRUE(g0);
    // The name of the last step is what shows which strategy gave the answer.
    EXPECT_EQ(g0->steps.back().rule, "algebraic_genus0_parametrize");
    // the driver declines u^(3/2); Euler takes it
    const ExprId f = a.root("x^2 + 1", 3, 2);
    // The exponent 3/2 is not the plain square root the driver takes, so this integrand is
    // answered only if its refusal lets the next strategy run.
    auto eu = integrate_algebraic(f, a.x, a.pool, &front_end::integrate);
    ASSERT_TRUE(eu);
    EXPECT_EQ(eu->steps.back().rule, "algebraic_genus0_euler");
    expect_derivative(a, eu->value, f, {0.5, 1.5});
    // NonElementary is final; NotImplemented of the driver survives a failed Euler route
    auto ne = integrate_algebraic(a.pool.pow(a.sqrt("x^3 + x + 1"), a.pool.integer(-1)), a.x, a.pool, &front_end::integrate);
    ASSERT_FALSE(ne);
    // A proof that no elementary integral exists ends the search; a later strategy must not turn
    // it into NotImplemented.
    EXPECT_EQ(ne.error().kind, Kind::NonElementary);
    auto ni = integrate_algebraic(a.pool.add({a.sqrt("x"), a.sqrt("x + 1")}), a.x, a.pool, &front_end::integrate);
    ASSERT_FALSE(ni);
    // Comparing the whole text shows that the driver's reason is what the caller receives, and not
    // the message of the route tried after it.
    EXPECT_EQ(ni.error().message, kGenerator);
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
