/*
 * Tests how an index over pattern rules narrows the candidates for an expression by its head, and
 * how simplifying through that index compares with the plain simplifier. One rule vector is
 * wrapped in an IndexedRuleSet for the indexed run and in pattern_rule_list for the plain run;
 * both use the same pool, so the expression ids in their logs can be compared directly. Without
 * bare wildcard left sides the two must agree step by step. The later tests pin the order of rules
 * at the top node and what is left when cycling rules hit a cap.
 */
#include <gtest/gtest.h>

#include "pattern/rule_index.hpp"
#include "simplify/engine.hpp"

using namespace quenlith::kernel;
namespace pat = quenlith::pattern;
namespace simp = quenlith::simplify;

namespace {

// The pool p has to stay the first member, because members are initialised in declaration order
// and the symbols below are made in it. On the left side of a rule the lowercase symbols act as
// wildcards, while Z is a literal.
struct Fx {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId z = p.symbol("z", Domain::Real);
    ExprId a = p.symbol("a", Domain::Real);
    ExprId b = p.symbol("b", Domain::Real);
    ExprId Z = p.symbol("Z", Domain::Real);
    ExprId f(ExprId v) { return p.func("f", {v}); }
    ExprId g(ExprId v) { return p.func("g", {v}); }
    pat::PatternRule rule(ExprId lhs, ExprId rhs) { return pat::PatternRule("pattern_rule", lhs, rhs); }
};

// Turns each step into text such as "pattern_rule:7->9", so one comparison covers the number of
// steps, their order, the rule names and the ids. Ids from different pools would not be
// comparable.
std::vector<std::string> names_and_ids(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log)
        out.push_back(std::string(s.rule) + ":" + std::to_string(s.before) + "->" + std::to_string(s.after));
    return out;
}

}  // namespace

TEST(RuleIndex, CandidatesByHead) {
    Fx t;
    auto& p = t.p;
    // f(a), g(a), a + b, the bare wildcard x, Z, the Integer 3, and a second f rule.
    std::vector<pat::PatternRule> rules = {
        t.rule(t.f(t.a), t.a), t.rule(t.g(t.a), t.a), t.rule(p.add({t.a, t.b}), t.a), t.rule(t.x, t.x),
        t.rule(t.Z, t.x),      t.rule(p.integer(3), t.x), t.rule(t.f(t.b), t.b)};
    pat::IndexedRuleSet set(rules, p);
    using V = std::vector<std::uint64_t>;
    // Rule 3 has the bare wildcard x on its left, so it has no head to be filed under and must be
    // offered for every expression.
    EXPECT_EQ(set.index.general, (V{3}));
    // Rules filed under the head come before the general ones, each group in list order: 0 and 6
    // for f, then 3, although 3 stands before 6 in the list.
    EXPECT_EQ(set.index.candidates(t.f(t.y), p), (V{0, 6, 3}));
    EXPECT_EQ(set.index.candidates(p.add({t.y, t.z}), p), (V{2, 3}));
    EXPECT_EQ(set.index.candidates(p.rational(1, 2), p), (V{3}));
    EXPECT_EQ(set.index.candidates(t.Z, p), (V{4, 3}));
    EXPECT_EQ(set.index.candidates(t.y, p), (V{3}));
    // Integers share one head whatever their value, so 5 is offered the rule for 3. A candidate
    // still has to be matched.
    EXPECT_EQ(set.index.candidates(p.integer(5), p), (V{5, 3}));
    EXPECT_EQ(set.index.candidates(p.func("h", {t.y}), p), (V{3}));
    // A non-ASCII lowercase initial is a wildcard to the matcher but is filed
    // under its name here.
    ExprId alpha = p.symbol("\u03b1", Domain::Real);
    EXPECT_EQ(pat::pattern_head_key(alpha, p), (pat::HeadKey{pat::HeadKey::Kind::Symbol, "\u03b1"}));
    EXPECT_FALSE(pat::pattern_head_key(t.x, p));
    EXPECT_FALSE(pat::pattern_head_key(p.big_o(t.x), p));
    // As a pattern x has no key, but as an expression it is keyed by its name.
    EXPECT_EQ(pat::expr_head_key(t.x, p), (pat::HeadKey{pat::HeadKey::Kind::Symbol, "x"}));

    pat::IndexedRuleSet empty({}, p);
    EXPECT_TRUE(empty.index.candidates(t.f(t.y), p).empty());
    auto r = pat::simplify_indexed(t.f(t.y), p, empty, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, t.f(t.y));
    EXPECT_TRUE(r->steps.empty());
}

// No left side here is a bare wildcard, so the general list is empty and trying head rules first
// cannot change the order. That is why even the steps must be equal, not just the values.
TEST(RuleIndex, SameAsPlainSimplifierWithoutWildcardLhs) {
    Fx t;
    auto& p = t.p;
    ExprId two = p.integer(2), zero = p.integer(0);
    struct Case {
        std::vector<pat::PatternRule> rules;
        ExprId expr;
    };
    std::vector<Case> cases = {
        {{t.rule(t.f(t.a), t.g(t.a)), t.rule(t.g(t.Z), t.Z)}, p.add({t.f(t.Z), t.f(t.f(t.y))})},
        {{t.rule(p.mul({t.a, zero}), zero), t.rule(p.add({t.a, zero}), t.a)},
         p.add({p.mul({t.x, zero}), t.f(p.add({t.y, zero}))})},
        {{t.rule(p.pow(t.a, two), p.mul({t.a, t.a})), t.rule(t.f(t.a), p.pow(t.a, two))},
         t.f(t.f(t.x))},
        {{t.rule(t.Z, t.y), t.rule(t.g(t.y), t.f(t.Z))}, t.g(t.Z)},
        // Rules that undo each other end by the caps in both.
        {{t.rule(t.f(t.a), t.g(t.a)), t.rule(t.g(t.a), t.f(t.a))}, t.f(t.x)},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        auto& c = cases[k];
        auto plain = simp::try_simplify_with(c.expr, p, pat::pattern_rule_list(c.rules), {});
        auto indexed = pat::simplify_indexed(c.expr, p, pat::IndexedRuleSet(c.rules, p), {});
        ASSERT_TRUE(plain && indexed);
        EXPECT_EQ(indexed->value, plain->value) << "case " << k;
        EXPECT_EQ(names_and_ids(indexed->steps), names_and_ids(plain->steps)) << "case " << k;
    }
}

TEST(RuleIndex, HeadRulesRunBeforeGeneralOnesAtTheTop) {
    Fx t;
    auto& p = t.p;
    ExprId zero = p.integer(0);
    // The general rule comes first in the list: a -> 0, then f(b) -> g(b).
    std::vector<pat::PatternRule> rules = {t.rule(t.a, zero), t.rule(t.f(t.b), t.g(t.b))};
    ExprId e = t.f(t.y);
    auto plain = simp::try_simplify_with(e, p, pat::pattern_rule_list(rules), {});
    auto indexed = pat::simplify_indexed(e, p, pat::IndexedRuleSet(rules, p), {});
    ASSERT_TRUE(plain && indexed);
    // The rule a -> 0 matches any expression, so both runs end in 0 and only their logs can tell
    // them apart.
    EXPECT_EQ(plain->value, zero);
    EXPECT_EQ(indexed->value, zero);
    // Below the top both take the list order (y -> 0); at the top the plain
    // run takes a -> 0 at once, the indexed one f(0) -> g(0) first.
    ExprId f0 = t.f(zero), g0 = t.g(zero);
    auto step = [](ExprId before, ExprId after) { return "pattern_rule:" + std::to_string(before) + "->" + std::to_string(after); };
    EXPECT_EQ(names_and_ids(plain->steps), (std::vector<std::string>{step(t.y, zero), step(f0, zero)}));
    // No rule is filed under g, so g(0) falls to the general rule. The run then rests, as 0 -> 0
    // would give back its own input.
    EXPECT_EQ(names_and_ids(indexed->steps),
              (std::vector<std::string>{step(t.y, zero), step(f0, g0), step(g0, zero)}));
}

TEST(RuleIndex, CyclingRulesAtTheTopEndByTheNodeCap) {
    Fx t;
    auto& p = t.p;
    std::vector<pat::PatternRule> rules = {t.rule(t.f(t.a), t.g(t.a)), t.rule(t.g(t.a), t.f(t.a))};
    simp::SimplifyConfig one_pass;
    // A single pass leaves the cap on rewriting one node, not the number of passes, to end the
    // cycle between f and g.
    one_pass.max_iters = 1;
    // Past the cap the top node ends as rebuilt, with none of its steps.
    auto r = pat::simplify_indexed(t.f(t.x), p, pat::IndexedRuleSet(rules, p), one_pass);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, t.f(t.x));
    EXPECT_TRUE(r->steps.empty());
}
