/*
 * Tests the integration of expressions in an exponential exp(η), going from a parsed integrand to
 * the outermost exponential generator and on to integrate_exp_tower. The outcome is an
 * antiderivative, a proof that none is elementary, or a refusal. Antiderivatives are checked by
 * differentiating them and comparing values numerically, so their written form is free. Error
 * texts and the order of the logged Risch steps are compared exactly in the tables, so rewording a
 * message or renaming a rule breaks these tests. The closing tests guard against false proofs, on
 * chosen and on random integrands.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "diff/diff.hpp"
#include "integrate/risch/exp_case_driver.hpp"
#include "integrate/rule_table.hpp"
#include "integrate/risch/tower.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"
#include "parse/parser.hpp"
#include "risch_exp_fixture.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using kernel::DerivationLog;
using kernel::ExprId;

namespace {

struct Fx : test_support::RischExpPool {
    // Integrands are given in the simplifier's normal form, as the front end
    // hands them on.
    ExprId s(const std::string& text) { return simplify::simplify(e(text), p).value; }

    // The exponential generator whose node lies in no other generator's
    // argument: the first one listed.
    TowerGenerator outer(ExprId f) {
        // For exp(x)*exp(exp(x)) both exponentials are listed, but exp(x) occurs in the argument
        // of the other, so exp(exp(x)) is picked. Logarithms are passed over as candidates, yet
        // their arguments still count when looking for an enclosing generator.
        const auto gens = collect_exp_log_generators(f, x, p);
        for (const auto& g : gens) {
            if (g.kind != TowerGenerator::Exp) continue;
            if (std::none_of(gens.begin(), gens.end(),
                             [&](const TowerGenerator& h) { return poly::depends_on(h.argument, g.node, p); }))
                return g;
        }
        // A fatal assertion needs a void function, so the failure is recorded here and a default
        // generator lets the caller go on.
        ADD_FAILURE() << "no exp generator in " << show(f);
        return {};
    }

    // d/dx of the antiderivative against the integrand at fixed-seed points,
    // tolerance scaled by the values' magnitude.
    void expect_antiderivative(ExprId f, ExprId F) {
        auto d = diff::diff(F, x, p);
        ASSERT_TRUE(d.has_value()) << show(F);
        std::mt19937_64 rng(20261215);
        // The interval stays clear of 0 and of negative x, where the logarithms, roots and
        // reciprocals in the integrands are undefined or blow up.
        std::uniform_real_distribution<double> u(0.3, 1.7);
        int checked = 0;
        for (int i = 0; i < 12; ++i) {
            jit::Bindings b{{x, u(rng)}};
            auto got = jit::eval_expr(d->value, b, p), want = jit::eval_expr(f, b, p);
            // A point where either side cannot be evaluated is skipped, not failed; the count
            // below requires at least 8 of the 12 points to have been compared.
            if (!got || !want) continue;
            ++checked;
            // The tolerance is absolute near zero and relative for large values: an integrand
            // value of 100 allows an error of about 1e-7.
            EXPECT_NEAR(*got, *want, 1e-9 * (1 + std::fabs(*want))) << show(F) << " at " << b[x];
        }
        EXPECT_GE(checked, 8) << show(F);
    }
};

// On success value is set and text stays empty; on failure text carries the message and value
// keeps its default. The log is passed down in both cases.
struct Outcome {
    std::string kind;  // "ok", "NonElementary", "NotImplemented"
    std::string text;
    ExprId value{};
    DerivationLog log;
};

Outcome run(Fx& t, ExprId f) {
    Outcome o;
    auto r = integrate_exp_tower(f, t.outer(f), t.x, t.p, o.log);
    if (r) {
        o.kind = "ok";
        o.value = *r;
        return o;
    }
    // Any error kind other than NonElementary is reported as NotImplemented, so the two failure
    // names cover all errors.
    o.kind = r.error().kind == integrate::IntegrationError::Kind::NonElementary ? "NonElementary" : "NotImplemented";
    o.text = r.error().message;
    return o;
}

// Keeps the log's order and drops steps whose names lack the prefix, so steps logged under other
// names do not disturb the comparison.
std::vector<std::string> rules_of(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log)
        if (s.rule.view().starts_with("risch_exp")) out.emplace_back(s.rule);
    return out;
}

}  // namespace

// Every antiderivative found differentiates back to its integrand; the
// Risch steps name the route and case that produced it.
TEST(RischExpDriver, SolvedIntegrandsDifferentiateBack) {
    struct Case {
        const char* integrand;
        std::vector<std::string> steps;
    };
    // For x*exp(x^2) the equation v' + 2x·v = x has the solution v = 1/2, giving exp(x²)/2. The
    // last row names risch_exp_rde twice: its summands are solvable separately, with v = x² + 7/2
    // and v = −1/2, which add up to x² + 3.
    const Case cases[] = {
        {"x*exp(x^2)", {"risch_exp_rde", "risch_exp"}},
        {"(2*x^2 + 2*sqrt(2)*x + 1)*exp(x^2)", {"risch_exp_rde_algebraic", "risch_exp"}},
        {"(2*x*log(x) + 1/x)*exp(x^2)", {"risch_exp_poly_in_log", "risch_exp"}},
        {"(2*x^2 - 1)/x^2*exp(x^2)", {"risch_exp_rde_rational", "risch_exp"}},
        {"x^3*exp(x^2) + x", {"risch_exp_rde", "risch_exp"}},
        {"x*exp(-x^2)", {"risch_exp_rde", "risch_exp"}},
        {"(1 - 1/x^2)*exp(x + 1/x)", {"risch_exp_rde_rational_eta_rational_coeff", "risch_exp_rational_eta"}},
        {"-exp(1/x)/x^2", {"risch_exp_rde_rational_eta_rational_coeff", "risch_exp_rational_eta"}},
        {"(x^2 + 2*x - 1)*exp(x + 1/x)", {"risch_exp_rde_rational_eta", "risch_exp_rational_eta"}},
        {"exp(x)*exp(exp(x))", {"risch_exp_nested_v1", "risch_exp_transcendental_eta"}},
        {"exp(x)^2*exp(exp(x))", {"risch_exp_lower_tower", "risch_exp_transcendental_eta"}},
        {"(3*x^3*sqrt(3) + sqrt(3))*exp(x^3)", {"risch_exp_rde_algebraic", "risch_exp"}},
        {"(x + sqrt(2))^(-2)*(2*x*(x + sqrt(2)) - 1)*exp(x^2)",
         {"risch_exp_rde_algebraic_rational", "risch_exp"}},
        {"(2*sqrt(2)*x^2 + 2*sqrt(3)*x + sqrt(2))*exp(x^2)", {"risch_exp_rde_algebraic_ext", "risch_exp"}},
        {"(3*x^3 + 3*x^2*5^(1/3) + 1)*exp(x^3)",
         {"risch_exp_rde_algebraic_ext", "risch_exp"}},
        {"(1/(x + 5^(1/3)) - 1/(x + 5^(1/3))^2)*exp(x)", {"risch_exp_rde_algebraic_rational_ext", "risch_exp"}},
        {"(x^2 + 3)*exp(-2*x^2)*(-4*x) + 2*x*exp(-2*x^2)", {"risch_exp_rde", "risch_exp_rde", "risch_exp"}},
    };
    for (const auto& c : cases) {
        // Expression ids belong to the pool inside Fx, so the integrand and the result of a case
        // must be used with this same object.
        Fx t;
        const ExprId f = t.s(c.integrand);
        Outcome o = run(t, f);
        ASSERT_EQ(o.kind, "ok") << c.integrand << ": " << o.text;
        t.expect_antiderivative(f, o.value);
        EXPECT_EQ(rules_of(o.log), c.steps) << c.integrand;
    }
}

// The proofs of non-elementarity, with their exact texts.
TEST(RischExpDriver, NonElementaryProofs) {
    struct Case {
        const char* integrand;
        std::string text;
    };
    // In the first row, v' + 2x·v = 1 has no polynomial solution, because a nonzero v of degree d
    // makes the left side of degree d + 1. The line breaks and spacing in the texts differ between
    // routes and are part of the comparison. An empty text means that only the outcome's kind is
    // checked.
    const Case cases[] = {
        {"exp(x^2)",
         "the Risch DE v'(x) + 1·((x * 2)(x))·v(x) = 1(x) has no rational solution;\nthe integrand ∫ 1 · exp(η)^1 dx "
         "is not an elementary function\n(η = x^2)"},
        {"x^2*exp(x^2)",
         "the Risch DE v'(x) + 1·((x * 2)(x))·v(x) = x^2(x) has no rational solution;\nthe integrand ∫ x^2 · "
         "exp(η)^1 dx is not an elementary function\n(η = x^2)"},
        {"exp(x)/x",
         "the Risch DE v'(x) + 1·(1(x))·v(x) = x^-1(x) has no rational solution;\nthe integrand ∫ x^-1 · exp(η)^1 dx "
         "is not an elementary function\n(η = x)"},
        {"exp(1/x)",
         "the Risch DE v'(x) + 1·η'(x)·v(x) = 1(x) has no rational solution; the integrand ∫ 1 · exp(η)^1 dx is not "
         "an elementary function (η = x^-1)"},
        {"exp(exp(x))",
         "∫ 1 · exp(kη) dx: coefficient has no inner-tower exp factor; non-elementary by degree bound (Bronstein §5)"},
        {"log(x)^2*exp(x^2)", "poly-in-log RDE: no rational solution at degree 2 for ∫ log(x)^2 · exp(η)^1 dx"},
        {"(x + sqrt(2))*exp(x^2) + 1", ""},
    };
    for (const auto& c : cases) {
        Fx t;
        const ExprId f = t.s(c.integrand);
        Outcome o = run(t, f);
        EXPECT_EQ(o.kind, "NonElementary") << c.integrand << ": " << o.text;
        if (!c.text.empty()) EXPECT_EQ(o.text, c.text) << c.integrand;
    }
}

// Shapes the exponential case does not handle, each with its text.
TEST(RischExpDriver, NotImplementedTexts) {
    Fx t;
    auto& p = t.p;
    const ExprId x = t.x;
    const ExprId ex = t.e("exp(x)"), eex = t.e("exp(exp(x))");
    struct Case {
        ExprId integrand;
        std::string text;
    };
    // The table holds ids from t's pool, so these cases share one fixture. The last integrand is
    // put together node by node and skips the simplifier, which the parsed ones pass through.
    const Case cases[] = {
        {t.s("sin(x)*exp(x^2)"),
         "coefficient sin(x) of exp(η)^1 is not a polynomial or rational function over a supported algebraic "
         "extension; mixed/nested generators are not yet supported"},
        {t.s("sqrt(x)*log(x)*exp(x^2)"), "poly-in-log RDE: coefficient of θ^1 is not rational in x"},
        {t.s("sqrt(x)*exp(1/x)"),
         "coefficient sqrt(x) of exp(η)^1 is not a rational function in x; algebraic/mixed coefficients with "
         "rational exponents are not yet supported"},
        // A negative power of the inner exponential is outside the cascade,
        // not a proof.
        {p.mul({p.pow(ex, p.integer(-1)), eex}),
         "exponent derivative η'(x) = exp(x) is transcendental and the lower-tower polynomial cascade did not apply "
         "for exp(x)^-1"},
    };
    for (const auto& c : cases) {
        Outcome o = run(t, c.integrand);
        EXPECT_EQ(o.kind, "NotImplemented") << t.show(c.integrand);
        EXPECT_EQ(o.text, c.text) << t.show(c.integrand);
    }
    DerivationLog log;
    // Calls the driver directly, since the fixture's outer() picks only exponential generators and
    // could not supply a logarithmic one.
    auto r = integrate_exp_tower(x, TowerGenerator{TowerGenerator::Log, x, t.e("log(x)")}, x, p, log);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "integrate_exp_tower called with non-Exp level");
}

TEST(RischExpDriver, RestAndLogShape) {
    Fx t;
    // No θ monomial: the rule table's answer, unsimplified, no Risch step.
    Outcome o = run(t, t.p.add({t.x, t.p.mul({t.e("exp(x^2)"), t.p.integer(0)})}));
    // Either outcome is accepted here; what counts is that an answer found without an exponential
    // term leaves no risch_exp step behind.
    if (o.kind == "ok") EXPECT_TRUE(rules_of(o.log).empty());
    // The final step of every route records the integrand it started from.
    for (const char* f : {"x*exp(x^2)", "-exp(1/x)/x^2", "exp(x)*exp(exp(x))"}) {
        Fx u;
        const ExprId g = u.s(f);
        Outcome r = run(u, g);
        ASSERT_EQ(r.kind, "ok") << f;
        // Compares ids, so the last step must hold the very integrand passed in, not a rewritten
        // equivalent, and its result must be the returned id.
        EXPECT_EQ(r.log.back().before, g) << f;
        EXPECT_EQ(r.log.back().after, r.value) << f;
    }
}

// Faults of the plain algorithm: each integrand is elementary (or at least
// not proved otherwise), and none may come back NonElementary.
TEST(RischExpDriver, NoFalseProofs) {
    Fx t;
    auto& p = t.p;
    const ExprId x = t.x;
    auto i = [&](int n) { return p.integer(n); };
    const ExprId ex = t.e("exp(x)"), eex = t.e("exp(exp(x))"), ex2 = t.e("exp(x^2)");
    const ExprId sqrt2 = t.e("sqrt(2)"), sqrt8 = t.e("sqrt(8)");
    const ExprId half_x2 = p.mul({p.rational(1, 2), p.pow(x, i(2))});
    const ExprId ehalf = p.func("exp", {half_x2});
    struct Case {
        const char* what;
        ExprId integrand;
        // False means that a refusal is accepted too; a proof of non-elementarity fails the case
        // either way.
        bool must_solve;
    };
    // In the first case, exp(x²) and 2x²·exp(x²) have no elementary antiderivative on their own,
    // but together they are the derivative of x·exp(x²), so equal powers must be added before
    // solving. In the √2 and √8 case with x²/2, √8 = 2√2 turns the integrand into √2·(1 +
    // x²)·exp(x²/2), the derivative of √2·x·exp(x²/2). Treating the two roots as independent would
    // miss this.
    const Case cases[] = {
        // Two monomials of one power with no solution each, one together.
        {"equal powers", p.add({ex2, p.mul({i(2), p.pow(x, i(2)), ex2})}), true},
        {"equal powers, three", p.add({p.mul({x, ex2}), ex2, p.mul({i(2), p.pow(x, i(2)), ex2})}), true},
        // exp(η) algebraic over Q(x).
        {"exp(x + log x)/x", p.mul({p.func("exp", {p.add({x, t.e("log(x)")})}), p.pow(x, i(-1))}), false},
        {"exp(log x)/x^2", p.mul({t.e("exp(log(x))"), p.pow(x, i(-2))}), false},
        // Coefficients of the inner exponential that are not monomials.
        {"exp(x)(exp(x)+1)exp(exp(x))", p.mul({ex, p.add({ex, i(1)}), eex}), false},
        {"(1 - exp(x)^-1)exp(exp(x))", p.mul({p.add({i(1), p.mul({i(-1), p.pow(ex, i(-1))})}), eex}), false},
        {"exp(2x)exp(exp(x))", p.mul({t.e("exp(2*x)"), eex}), false},
        // √2 and √8 generate a ring with zero divisors.
        {"sqrt2 with sqrt8", p.mul({p.add({sqrt2, p.mul({sqrt8, half_x2})}), ehalf}), false},
        {"sqrt2 with sqrt8, no solution", p.mul({p.add({sqrt2, p.mul({sqrt8, x})}), ex2}), false},
        {"4^(1/4)", p.mul({p.add({p.pow(i(4), p.rational(1, 4)), x}), ex2}), false},
    };
    for (const auto& c : cases) {
        Outcome o = run(t, c.integrand);
        EXPECT_NE(o.kind, "NonElementary") << c.what << ": " << o.text;
        if (c.must_solve) EXPECT_EQ(o.kind, "ok") << c.what << ": " << o.text;
        if (o.kind == "ok") t.expect_antiderivative(c.integrand, o.value);
    }
    // Only the merged equation's step reaches the log.
    Outcome merged = run(t, cases[0].integrand);
    // One risch_exp_rde entry for two summands shows that a failed attempt on a single summand
    // must not leave a step in the log.
    EXPECT_EQ(rules_of(merged.log), (std::vector<std::string>{"risch_exp_rde", "risch_exp"}));
}

// Integrands made as d/dx(v·exp(η)) for random small v and η are never
// NonElementary, and what is found differentiates back.
TEST(RischExpDriver, RandomDerivativesIntegrate) {
    std::mt19937 rng(28);
    std::uniform_int_distribution<int> coef(-3, 3), deg(1, 3);
    // Coefficients are put in parentheses so that negative ones parse after the plus sign; a draw
    // of −2 and 3 gives 0 + (-2)*x^0 + (3)*x^1.
    auto poly_text = [&](int d) {
        std::string s = "0";
        for (int i = 0; i <= d; ++i) s += fmt::format(" + ({})*x^{}", coef(rng), i);
        return s;
    };
    int solved = 0;
    for (int trial = 0; trial < 40; ++trial) {
        Fx t;
        std::string v = poly_text(deg(rng) - 1);
        // The leading term is x², x³ or x⁴ with coefficient 1 and the rest has degree at most 1,
        // so the exponent cannot collapse to a constant.
        std::string eta = "x^" + std::to_string(deg(rng) + 1) + " + " + poly_text(1);
        // One trial in three gets a denominator x + 2 to x + 5, whose root is negative and so
        // outside the sampled interval.
        if (trial % 3 == 1) v = "(" + v + ")/(x + " + std::to_string(2 + trial % 4) + ")";
        // Another third replaces the polynomial exponent by one with a pole at 0, which exercises
        // the rational exponent route.
        if (trial % 3 == 2) eta = "x + " + std::to_string(1 + trial % 3) + "/x";
        const ExprId F = t.e("(" + v + ")*exp(" + eta + ")");
        auto d = diff::diff(F, t.x, t.p);
        ASSERT_TRUE(d.has_value());
        const ExprId f = simplify::simplify(d->value, t.p).value;
        // All coefficients of v may be drawn as 0, which leaves no exponential in f; outer() would
        // then record a failure, so such trials are skipped.
        if (collect_exp_log_generators(f, t.x, t.p).empty()) continue;
        Outcome o = run(t, f);
        EXPECT_NE(o.kind, "NonElementary") << t.show(f) << ": " << o.text;
        if (o.kind != "ok") continue;
        ++solved;
        t.expect_antiderivative(f, o.value);
    }
    // Refusals are tolerated one by one, so this floor of half the trials keeps a driver that
    // mostly declines from passing.
    EXPECT_GE(solved, 20);
}
