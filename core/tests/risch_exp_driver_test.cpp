#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "diff/diff.hpp"
#include "integrate/risch/exp_case_driver.hpp"
#include "integrate/risch/rules.hpp"
#include "integrate/risch/tower.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"
#include "parse/parser.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using kernel::DerivationLog;
using kernel::ExprId;

namespace {

struct Fx {
    kernel::ExprPool p;
    parse::VarMap vars;
    ExprId x = e("x");

    ExprId e(const std::string& s) {
        auto r = parse::parse(s, p, vars);
        if (!r) {
            ADD_FAILURE() << "cannot parse " << s;
            return p.integer(0);
        }
        return *r;
    }
    // Integrands are given in the simplifier's normal form, as the front end
    // hands them on.
    ExprId s(const std::string& text) { return simplify::simplify(e(text), p).value; }
    std::string show(ExprId id) { return fmt_plain(p, id); }

    // The exponential generator whose node lies in no other generator's
    // argument: the first one listed.
    TowerGenerator outer(ExprId f) {
        const auto gens = collect_exp_log_generators(f, x, p);
        for (const auto& g : gens) {
            if (g.kind != TowerGenerator::Exp) continue;
            if (std::none_of(gens.begin(), gens.end(),
                             [&](const TowerGenerator& h) { return poly::depends_on(h.argument, g.node, p); }))
                return g;
        }
        ADD_FAILURE() << "no exp generator in " << show(f);
        return {};
    }

    // d/dx of the antiderivative against the integrand at fixed-seed points,
    // tolerance scaled by the values' magnitude.
    void expect_antiderivative(ExprId f, ExprId F) {
        auto d = diff::diff(F, x, p);
        ASSERT_TRUE(d.has_value()) << show(F);
        std::mt19937_64 rng(20261215);
        std::uniform_real_distribution<double> u(0.3, 1.7);
        int checked = 0;
        for (int i = 0; i < 12; ++i) {
            jit::Bindings b{{x, u(rng)}};
            auto got = jit::eval_expr(d->value, b, p), want = jit::eval_expr(f, b, p);
            if (!got || !want) continue;
            ++checked;
            EXPECT_NEAR(*got, *want, 1e-9 * (1 + std::fabs(*want))) << show(F) << " at " << b[x];
        }
        EXPECT_GE(checked, 8) << show(F);
    }
};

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
    o.kind = r.error().kind == integrate::IntegrationError::Kind::NonElementary ? "NonElementary" : "NotImplemented";
    o.text = r.error().message;
    return o;
}

std::vector<std::string> rules_of(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log)
        if (s.rule.rfind("risch_exp", 0) == 0) out.push_back(s.rule);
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
        {"(x^2 + 3)*exp(-2*x^2)*(-4*x) + 2*x*exp(-2*x^2)", {"risch_exp_rde_rational", "risch_exp_rde", "risch_exp"}},
    };
    for (const auto& c : cases) {
        Fx t;
        const ExprId f = t.s(c.integrand);
        Outcome o = run(t, f);
        ASSERT_EQ(o.kind, "ok") << c.integrand << ": " << o.text;
        t.expect_antiderivative(f, o.value);
        EXPECT_EQ(rules_of(o.log), c.steps) << c.integrand;
    }
}
