/*
 * Checks the front end of symbolic integration, from the rule table through the routing summary to
 * the integrate entry. Each test makes its own F and builds expressions as ids in that pool. The
 * rule tests compare an error text or the last logged step, and one of them differentiates the
 * answer back; the route tests check flags, counts and collected generators without integrating.
 * Expressions that use themselves twice per step, 200 times over, hold the walks to work on shared
 * nodes rather than on the tree.
 */
#include <gtest/gtest.h>

#include "diff/diff.hpp"

#include "integrate/front_end/heuristic.hpp"
#include "integrate/front_end/integrand_summary.hpp"
#include "integrate/front_end/integrate.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/display.hpp"
#include "zero/zero.hpp"

using namespace quenlith::integrate;
using namespace quenlith::integrate::front_end;
using namespace quenlith::integrate::risch;
using namespace quenlith::kernel;

namespace {
// The pool must stay the first member: x and y are initialised from it in declaration order. Ids
// have meaning only together with the pool that made them, so an F is not mixed with another one.
struct F {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId i(int n) { return p.integer(n); }
    ExprId f(const char* name, ExprId a) { return p.func(name, {a}); }
    ExprId pw(ExprId b, int n) { return p.pow(b, i(n)); }
    // Builds a·x + b without simplifying by hand, so lin(3, 1) is 3·x + 1.
    ExprId lin(int a, int b) { return p.add({p.mul({i(a), x}), i(b)}); }
};
// Turns both outcomes into a string, so that one table can hold successes and failures. The
// antiderivative and the log are dropped; a row that wants "ok" says only that some rule answered.
std::string rules_error(F& t, ExprId e) {
    DerivationLog log;
    auto r = integrate_by_rules(e, t.x, t.p, log);
    return r ? std::string("ok") : r.error().message;
}
}  // namespace

TEST(IntegrateRules, FailureTexts) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x;
    struct Case {
        ExprId e;
        std::string want;
    };
    // The texts are compared whole, so the displayed operand order is part of the expectation: the
    // argument written as 2·x comes out as (x * 2). tanh is accepted on y, which is constant in x,
    // and refused on x + y.
    const Case cases[] = {
        {p.mul({x, t.f("exp", x), t.f("sin", x)}), "\u222b (x * exp(x) * sin(x)) \u2014 irreducible product of var-dependent factors"},
        {p.pow(p.add({t.pw(x, 2), t.i(1)}), t.i(-1)), "\u222b (expr)^(exp) where base or exp is non-trivial"},
        {p.pow(x, p.rational(1, 2)), "\u222b (expr)^(exp) where base or exp is non-trivial"},
        {t.f("sin", p.mul({t.i(2), x})), "\u222b sin((x * 2)) \u2014 chain rule not implemented"},
        {t.f("tanh", t.y), "ok"},
        {t.f("tanh", p.add({x, t.y})), "\u222b tanh((x + y)) \u2014 chain rule not implemented"},
        {t.f("tan", x), "\u222b tan(x)"},
        {t.f("sqrt", x), "\u222b sqrt(x) \u2014 not in the supported Risch subset"},
        {p.func("atan2", {x, t.i(1)}), "unsupported expression node"},
        {p.piecewise({{p.gt(x, t.i(0)), x}}, x), "unsupported expression node"},
        // A Piecewise holding x is not a constant factor.
        {p.mul({t.i(2), p.piecewise({{p.gt(x, t.i(0)), x}}, p.mul({t.i(-1), x}))}), "unsupported expression node"},
        {p.mul({t.i(2), p.piecewise({{p.gt(t.y, t.i(0)), t.y}}, t.i(0))}), "ok"},
        {p.mul({t.i(2), x, t.f("exp", x)}), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(rules_error(t, c.e), c.want);
}

TEST(IntegrateRules, StepsOfASum) {
    F t;
    DerivationLog log;
    ExprId e = t.p.add({t.p.mul({t.i(3), t.pw(t.x, 2)}), t.i(2)});
    ASSERT_TRUE(integrate_by_rules(e, t.x, t.p, log));
    std::vector<std::string> names;
    for (const auto& s : log) names.emplace_back(s.rule);
    // The sum is logged after its terms. For 3·x^2 + 2, the power x^2 gives the one power_rule,
    // the factor 3 the one constant_multiple_rule, and sum_rule closes the log.
    EXPECT_EQ(names.back(), "sum_rule");
    EXPECT_EQ(std::count(names.begin(), names.end(), "power_rule"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "constant_multiple_rule"), 1);
}

// One case per row of the table: the step the answer is logged under, and
// the answer differentiated back to the integrand, decided exactly.
TEST(IntegrateRules, EachRowAnswersItsShape) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, y = t.y, ex = t.f("exp", x);
    struct Case {
        ExprId e;
        const char* rule;
    };
    // The two rows holding (y + -1·y)·x + 2 have a slope that is zero in value though not in form.
    // They must end in constant_rule, because the linear formulas divide by the slope: the
    // integral of exp(a·x + b) is exp(a·x + b)/a.
    const Case cases[] = {
        {x, "power_rule"},
        {y, "constant_rule"},
        {p.rational(3, 4), "constant_rule"},
        {p.add({x, t.i(1)}), "sum_rule"},
        {p.mul({t.i(3), x, ex}), "int_x_exp"},
        {p.mul({y, t.f("sin", y)}), "constant_rule"},
        {p.mul({y, t.f("cos", x)}), "constant_multiple_rule"},
        {p.pow(y, p.rational(1, 3)), "constant_rule"},
        {t.pw(x, -1), "log_rule"},
        {t.pw(x, 5), "power_rule"},
        {t.pw(p.add({p.mul({p.add({y, p.mul({t.i(-1), y})}), x}), t.i(2)}), -2), "constant_rule"},
        {t.pw(t.lin(3, 1), -1), "int_linear_inv"},
        {t.pw(p.add({y, t.i(1)}), 3), "constant_rule"},
        {t.f("sin", x), "int_sin"},
        {t.f("cos", x), "int_cos"},
        {ex, "int_exp"},
        {t.f("log", x), "int_log"},
        {t.f("exp", p.add({p.mul({p.add({y, p.mul({t.i(-1), y})}), x}), t.i(2)})), "constant_rule"},
        {t.f("exp", t.lin(2, -1)), "int_exp_linear"},
        {t.f("sin", y), "constant_rule"},
    };
    for (const auto& c : cases) {
        DerivationLog log;
        auto r = integrate_by_rules(c.e, x, p, log);
        ASSERT_TRUE(r) << fmt_plain(p, c.e) << ": " << r.error().message;
        // Stops before back() is called on an empty log. The last entry names the rule that took
        // the whole expression, not one of its parts.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().rule, c.rule) << fmt_plain(p, c.e);
        auto d = quenlith::diff::diff(*r, x, p);
        ASSERT_TRUE(d);
        // The answer is about the difference of the two sides, so Zero means equal. Anything else
        // fails the row, which keeps an undecided comparison from passing.
        EXPECT_EQ(quenlith::zero::decide_equal(d->value, c.e, p), quenlith::zero::ZeroAnswer::Zero)
            << fmt_plain(p, c.e) << " gave " << fmt_plain(p, *r);
    }
}

TEST(IntegrateRules, LinearCoefficients) {
    F t;
    auto& p = t.p;
    // Writes e = a·x + b as "a|b", slope first. Both parts may hold other symbols, so x·y + 1
    // gives "y|1", but neither may hold x.
    auto lc = [&](ExprId e) -> std::string {
        auto r = linear_coefficients(e, t.x, p);
        if (!r) return "none";
        std::string a, b;
        fmt_expr(p, r->first, a);
        fmt_expr(p, r->second, b);
        return a + "|" + b;
    };
    EXPECT_EQ(lc(t.lin(3, 2)), "3|2");
    EXPECT_EQ(lc(t.x), "1|0");
    EXPECT_EQ(lc(t.i(5)), "none");
    EXPECT_EQ(lc(p.add({p.mul({t.x, t.y}), t.i(1)})), "y|1");
    EXPECT_EQ(lc(p.add({p.mul({t.x, t.f("sin", t.x)}), t.x})), "none");
    // A slope of zero counts as not linear, with or without an intercept, just as the plain
    // constant 5 does. Callers can therefore divide by the slope they get here.
    EXPECT_EQ(lc(p.mul({t.i(0), t.x})), "none");
    EXPECT_EQ(lc(p.add({p.mul({t.i(0), t.x}), t.i(1)})), "none");
}

TEST(IntegrateRoutes, NeedTests) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, ex = t.f("exp", x), lx = t.f("log", x);
    struct Case {
        ExprId e;
        bool exp_need, log_need;
    };
    // The flags follow the form of the integrand, not its value. log(x)^2 sets log_case while
    // log(x)·log(x) does not, and log(2)·x sets it though its logarithm is constant. In the same
    // way (x + 1)·exp(x) sets exp_case and x·(x + 1)·exp(x) does not.
    const Case cases[] = {
        {t.f("exp", t.lin(2, 1)), false, false},
        {p.mul({ex, t.i(3)}), false, false},
        {p.mul({x, ex}), false, false},
        {t.f("exp", t.pw(x, 2)), true, false},
        {p.mul({t.pw(x, 2), ex}), true, false},
        {p.mul({p.add({x, t.i(1)}), ex}), true, false},
        {p.mul({ex, t.pw(x, -1)}), true, false},
        {p.mul({ex, p.pow(x, p.rational(1, 2))}), true, false},
        {p.mul({ex, t.f("sin", x)}), false, false},
        {p.mul({x, p.add({x, t.i(1)}), ex}), false, false},
        {t.pw(lx, 2), false, true},
        {p.mul({x, lx}), false, true},
        {lx, false, false},
        {t.pw(lx, -1), false, false},
        {p.mul({lx, lx}), false, false},
        {p.mul({t.f("log", t.i(2)), x}), false, true},
        {t.f("exp", t.pw(lx, 2)), true, false},
        {p.mul({p.func("log", {x, t.i(2)}), x}), false, false},
    };
    for (const auto& c : cases) {
        const auto s = summarise_integrand(c.e, x, p);
        EXPECT_EQ(s.exp_case, c.exp_need) << c.e;
        EXPECT_EQ(s.log_case, c.log_need) << c.e;
    }
}

TEST(IntegrateRoutes, Summary) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, ex = t.f("exp", x), half = p.rational(1, 2);
    const ExprId over_exp = p.pow(p.add({ex, t.i(1)}), half);
    // The depth counts levels with a leaf as 1: (exp(x) + 1)^(1/2) is power, sum, exp and x, so 4.
    // The nesting counts functions and fractional powers on a path, which gives 2 there and 0 for
    // x^3.
    struct Case {
        ExprId e;
        std::uint32_t depth, nesting;
        bool radical, var_radical, var_cbrt, tower;
    };
    // A square root sets radical even over a constant, as in sqrt(2)·x, but var_radical needs x
    // beneath it. cbrt sets neither of them; it has var_cbrt, again only with x beneath.
    // tower_radical is lost once two different radicands, here exp(x) + 1 and exp(x) + 2, occur
    // together.
    const Case cases[] = {
        {x, 1, 0, false, false, false, false},
        {t.f("sqrt", p.add({x, t.i(1)})), 3, 1, true, true, false, false},
        {p.mul({t.f("sqrt", t.i(2)), x}), 3, 1, true, false, false, false},
        {t.f("cbrt", x), 2, 1, false, false, true, false},
        {t.f("cbrt", t.i(2)), 2, 1, false, false, false, false},
        {over_exp, 4, 2, true, true, false, true},
        {p.add({over_exp, p.pow(p.add({ex, t.i(2)}), half)}), 5, 2, true, true, false, false},
        // Radicals under a function are not radicals over the tower.
        {t.f("sin", over_exp), 5, 3, true, true, false, false},
        {t.f("exp", t.f("sqrt", x)), 3, 2, true, true, false, false},
        {p.pow(x, t.i(3)), 2, 0, false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto s = summarise_integrand(c.e, x, p);
        EXPECT_EQ(s.depth, c.depth) << c.e;
        EXPECT_EQ(s.nesting, c.nesting) << c.e;
        EXPECT_EQ(s.radical, c.radical) << c.e;
        EXPECT_EQ(s.var_radical, c.var_radical) << c.e;
        EXPECT_EQ(s.var_cbrt, c.var_cbrt) << c.e;
        EXPECT_EQ(s.tower_radical, c.tower) << c.e;
    }
    // 2^200 occurrences of x as a tree; x + x·exp(x) has 4 levels, each
    // further sum 2 more.
    ExprId e = x;
    for (int k = 0; k < 200; ++k) e = p.add({e, p.mul({e, ex})});
    const auto s = summarise_integrand(e, x, p);
    // The first step gives 4 levels and the other 199 add 2 each: 4 + 398 = 402.
    EXPECT_EQ(s.depth, 402u);
    EXPECT_EQ(s.nesting, 1u);
    EXPECT_FALSE(s.exp_case || s.log_case || s.radical);
}

TEST(IntegrateRoutes, GeneratorsAndRadicals) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, ex = t.f("exp", x);
    EXPECT_TRUE(collect_exp_log_generators(p.mul({x, t.f("exp", t.i(2))}), x, p).empty());
    // Generators come outermost first. For exp(exp(x)), entry 0 is the outer exp with exp(x) as
    // its argument, and entry 1 is exp(x) itself.
    auto g = collect_exp_log_generators(t.f("exp", ex), x, p);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].argument, ex);
    EXPECT_EQ(g[1].node, ex);
    EXPECT_EQ(collect_exp_log_generators(p.add({ex, p.mul({x, ex})}), x, p).size(), 1u);
    EXPECT_EQ(collect_exp_log_generators(p.pow(t.i(2), ex), x, p).size(), 1u);
    // The recursive form adds to the caller's list and checks against what is already there, so a
    // generator that was seeded is not entered again.
    std::vector<TowerGenerator> seeded{{TowerGenerator::Exp, x, ex}};
    collect_exp_log_generators_rec(p.mul({x, ex}), x, p, seeded);
    EXPECT_EQ(seeded.size(), 1u);

    auto s = t.f("sqrt", p.add({t.pw(x, 2), t.i(1)}));
    auto r = collect_polynomial_radicals(p.add({p.mul({s, x}), p.pow(s, t.i(-1))}), x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->n, 2);
    // One radical may occur several times and to a negative power, as s does above, but a square
    // root beside a cube root is refused even over the same x.
    EXPECT_FALSE(collect_polynomial_radicals(p.mul({t.f("sqrt", x), t.f("cbrt", x)}), x, p));
    EXPECT_FALSE(collect_polynomial_radicals(t.f("sin", t.f("sqrt", x)), x, p));
    auto tr = collect_radicals_over_tower(t.f("sqrt", p.add({ex, t.i(1)})), x, p);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->n, 2);
    EXPECT_FALSE(collect_radicals_over_tower(s, x, p));
}

TEST(IntegrateRoutes, SharedDagsAreWalkedOnce) {
    F t;
    auto& p = t.p;
    // 2^200 occurrences of x as a tree; 200 nodes as a DAG.
    ExprId e = t.x;
    // Each step uses e twice, so a walk that does not remember visited nodes would double its work
    // 200 times and never finish in practice.
    for (int k = 0; k < 200; ++k) e = p.add({e, p.mul({e, t.f("exp", t.x)})});
    // The size counts tree occurrences, not shared nodes, and stays at the largest 64-bit value
    // instead of wrapping. For a small tree it is exact: x + 1 has 3 nodes.
    EXPECT_EQ(expr_size(e, p), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(collect_exp_log_generators(e, t.x, p).size(), 1u);
    EXPECT_FALSE(collect_polynomial_radicals(e, t.x, p));
    EXPECT_FALSE(collect_radicals_over_tower(e, t.x, p));
    EXPECT_EQ(expr_size(p.add({t.x, t.i(1)}), p), 3u);
}

TEST(IntegrateEntry, NormalisedShapes) {
    F t;
    auto& p = t.p;
    const ExprId x = t.x, lx = t.f("log", x);
    // (x·log(x))^-2 and ((2·x)·cos(x^2)) as Python builds them.
    std::string s;
    fmt_expr(p, normalise_integrand(p.pow(p.mul({x, lx}), t.i(-2)), p), s);
    EXPECT_EQ(s, "(x^-2 * log(x)^-2)");
    s.clear();
    fmt_expr(p, normalise_integrand(p.mul({p.mul({t.i(2), x}), t.f("cos", t.pw(x, 2))}), p), s);
    EXPECT_EQ(s, "(x * 2 * cos(x^2))");
    // 1/(x·log(x)^2) is the derivative of -1/log(x), and the first step must show that it was
    // recognised through the pair log(x) and 1/x.
    auto r = integrate(p.pow(p.mul({x, t.pw(lx, 2)}), t.i(-1)), x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->steps[0].rule, "log_derivative_rule");
}
