#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/pool.hpp"
#include "simplify/rule.hpp"

namespace simplify_test {

using namespace quenlith::kernel;

// A pool with a few symbols and short builders.
struct Env {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId z = p.symbol("z", Domain::Real);
    ExprId w = p.symbol("w", Domain::Real);
    ExprId A = p.intern(Symbol{"A", Domain::Real, false});
    ExprId B = p.intern(Symbol{"B", Domain::Real, false});
    ExprId I = p.imaginary_unit();

    ExprId n(long v) { return p.integer_i64(v); }
    ExprId q(long a, long b) { return p.rational_i64(a, b); }
    ExprId fl(double v) { return p.float_(v, 53); }
    ExprId add(std::vector<ExprId> t) { return p.add(std::move(t)); }
    ExprId mul(std::vector<ExprId> f) { return p.mul(std::move(f)); }
    // A node with exactly this argument order, as interning alone keeps it.
    ExprId raw_add(std::vector<ExprId> t) { return p.intern(Add{std::move(t)}); }
    ExprId raw_mul(std::vector<ExprId> f) { return p.intern(Mul{std::move(f)}); }
    ExprId pow(ExprId b, ExprId e) { return p.pow(b, e); }
    ExprId f(const char* name, std::vector<ExprId> a) { return p.func(name, std::move(a)); }
    ExprId f(const char* name, ExprId a) { return p.func(name, {a}); }
    std::string show(ExprId e) { return display(p, e); }
};

// One row of a rule table: the input, the expected output (nothing when the
// rule must decline) and the side conditions of its step.
struct RuleCase {
    std::string label;
    std::function<ExprId(Env&)> in;
    std::function<std::optional<ExprId>(Env&)> out;
    std::function<std::vector<SideCondition>(Env&)> conditions = [](Env&) { return std::vector<SideCondition>{}; };
};

inline void check_rule(const quenlith::simplify::RewriteRule& rule, const std::vector<RuleCase>& cases) {
    for (const auto& c : cases) {
        Env e;
        ExprId in = c.in(e);
        auto want = c.out(e);
        auto got = rule.apply(in, e.p);
        if (!want) {
            EXPECT_FALSE(got.has_value()) << rule.name() << " " << c.label << ": fired on " << e.show(in)
                                          << " giving " << e.show(got->id);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << rule.name() << " " << c.label << ": declined on " << e.show(in);
        EXPECT_EQ(got->id, *want) << rule.name() << " " << c.label << ": " << e.show(in) << " gave "
                                  << e.show(got->id) << ", want " << e.show(*want);
        ASSERT_EQ(got->steps.size(), 1u) << c.label;
        const auto& s = got->steps[0];
        EXPECT_EQ(s.rule, rule.name());
        EXPECT_EQ(s.before, in) << c.label;
        EXPECT_EQ(s.after, got->id) << c.label;
        EXPECT_EQ(s.side_conditions, c.conditions(e)) << c.label;
    }
}

inline std::vector<std::string> rule_names(const DerivationLog& log) {
    std::vector<std::string> names;
    for (const auto& s : log) names.emplace_back(s.rule);
    return names;
}

}  // namespace simplify_test
