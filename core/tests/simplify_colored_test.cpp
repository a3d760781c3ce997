/*
 * Checks the rewriting that holds only under assumptions, such as sqrt(x²) = x for x > 0.
 * colored_rebuild takes an expression and a list of assumed conditions and returns the new value
 * with its steps, each recording the conditions it used; assumptions_imply decides whether needed
 * conditions follow from given ones. The same rebuild is then run as the final stage of
 * simplify_with, and on very deep and very wide inputs. Expected expressions are built in the pool
 * that holds the result, so comparing ids compares expressions.
 */
#include "simplify/colored_rebuild.hpp"

#include "simplify/engine.hpp"
#include "simplify_test_util.hpp"

using namespace simplify_test;
using namespace quenlith::simplify;

namespace {
using SC = SideCondition;
}

TEST(SimplifyColored, GuardedRulesApplyOnlyWhenImplied) {
    struct Case {
        std::string label;
        // Builders rather than ids, because an ExprId means something only in the pool that made
        // it and each case gets a fresh Env.
        std::function<ExprId(Env&)> in;
        std::function<std::vector<SC>(Env&)> assume;
        std::function<ExprId(Env&)> out;  // the input itself when nothing applies
        std::vector<std::string> rules;
        // What the first step must record, in the rule's own order: log(xy) lists x before y
        // although the case assumes y first.
        std::function<std::vector<SC>(Env&)> conditions;
    };
    // Serves as the input and, where the rule must decline, as the expected output too.
    auto sqrt_x2 = [](Env& e) { return e.f("sqrt", e.pow(e.x, e.n(2))); };
    auto log_xy = [](Env& e) { return e.f("log", e.mul({e.x, e.y})); };
    auto nothing = [](Env&) { return std::vector<SC>{}; };
    // The cases mark how narrowly assumptions are read. Membership in the Positive domain does not
    // supply the condition positive(x), and log(2x) stays whole because 2 > 0 is not among the
    // assumptions. No other simplification follows: x + sqrt(x²) ends as x + x and not as 2·x.
    std::vector<Case> cases = {
        {"exp(log x) under anything", [](Env& e) { return e.f("exp", e.f("log", e.x)); },
         [](Env& e) { return std::vector<SC>{SC::non_zero(e.y)}; }, [](Env& e) { return e.x; }, {"exp_of_log"},
         nothing},
        {"sqrt(x^2), x > 0", sqrt_x2, [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; },
         [](Env& e) { return e.x; }, {"sqrt_of_square_positive"},
         [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; }},
        {"sqrt(x^2), x != 0", sqrt_x2, [](Env& e) { return std::vector<SC>{SC::non_zero(e.x)}; }, sqrt_x2, {},
         nothing},
        {"sqrt(x^2), x in Positive", sqrt_x2,
         [](Env& e) { return std::vector<SC>{SC::in_domain(e.x, Domain::Positive)}; }, sqrt_x2, {}, nothing},
        {"log(xy), both positive", log_xy,
         [](Env& e) { return std::vector<SC>{SC::positive(e.y), SC::positive(e.x)}; },
         [](Env& e) { return e.add({e.f("log", e.x), e.f("log", e.y)}); }, {"log_of_product_positive"},
         [](Env& e) { return std::vector<SC>{SC::positive(e.x), SC::positive(e.y)}; }},
        {"log(xy), one positive", log_xy, [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; }, log_xy, {},
         nothing},
        {"log(2x) needs 2 > 0", [](Env& e) { return e.f("log", e.mul({e.n(2), e.x})); },
         [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; },
         [](Env& e) { return e.f("log", e.mul({e.n(2), e.x})); }, {}, nothing},
        {"x + sqrt(x^2) keeps both terms", [](Env& e) { return e.add({e.x, e.f("sqrt", e.pow(e.x, e.n(2)))}); },
         [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; }, [](Env& e) { return e.raw_add({e.x, e.x}); },
         {"sqrt_of_square_positive"}, [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; }},
        // Equal children make equal parents: both f nodes end as f(x).
        {"congruence", [](Env& e) { return e.add({e.f("g", e.x), e.f("g", e.f("sqrt", e.pow(e.x, e.n(2))))}); },
         [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; },
         [](Env& e) { return e.raw_add({e.f("g", e.x), e.f("g", e.x)}); }, {"sqrt_of_square_positive"},
         [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; }},
        {"nothing applies", [](Env& e) { return e.add({e.x, e.f("sin", e.y)}); },
         [](Env& e) { return std::vector<SC>{SC::positive(e.x)}; },
         [](Env& e) { return e.add({e.x, e.f("sin", e.y)}); }, {}, nothing},
        {"RootSum is not entered", [](Env& e) { return e.p.root_sum(e.x, e.y, e.f("exp", e.f("log", e.y))); },
         [](Env& e) { return std::vector<SC>{SC::positive(e.y)}; },
         [](Env& e) { return e.p.root_sum(e.x, e.y, e.f("exp", e.f("log", e.y))); }, {}, nothing},
    };
    for (const auto& c : cases) {
        Env e;
        ExprId in = c.in(e);
        auto r = colored_rebuild(in, e.p, c.assume(e));
        EXPECT_EQ(r.value, c.out(e)) << c.label << ": " << e.show(r.value);
        EXPECT_EQ(rule_names(r.steps), c.rules) << c.label;
        // A case without steps has no first entry to look at.
        if (!r.steps.empty()) EXPECT_EQ(r.steps[0].side_conditions, c.conditions(e)) << c.label;
    }
}

TEST(SimplifyColored, StepsNameTheRewrittenNode) {
    Env e;
    ExprId inner = e.f("exp", e.f("log", e.x));
    // The assumption about z plays no part. Undoing exp(log x) needs no condition, so the step
    // below must record none, and it must name the inner node rather than the sine around it.
    auto r = colored_rebuild(e.f("sin", inner), e.p, {SC::positive(e.z)});
    EXPECT_EQ(r.value, e.f("sin", e.x));
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].before, inner);
    EXPECT_EQ(r.steps[0].after, e.x);
    EXPECT_TRUE(r.steps[0].side_conditions.empty());
}

TEST(SimplifyColored, AssumptionsImply) {
    Env e;
    ExprId x = e.x;
    struct Row {
        SC need;
        std::vector<SC> given;
        bool implied;
    };
    // Domains imply the domains that contain them, as Integer does Real, and never the reverse.
    // Being positive gives being nonzero, but being nonzero says nothing of the sign.
    std::vector<Row> rows = {
        {SC::in_domain(x, Domain::NonNegative), {SC::in_domain(x, Domain::Positive)}, true},
        {SC::in_domain(x, Domain::NonZero), {SC::in_domain(x, Domain::Positive)}, true},
        {SC::in_domain(x, Domain::NonZero), {SC::in_domain(x, Domain::NonNegative)}, false},
        {SC::in_domain(x, Domain::Real), {SC::in_domain(x, Domain::Integer)}, true},
        {SC::in_domain(x, Domain::Real), {SC::in_domain(x, Domain::Complex)}, false},
        {SC::in_domain(x, Domain::Integer), {SC::in_domain(x, Domain::Positive)}, false},
        {SC::non_zero(x), {SC::positive(x)}, true},
        {SC::positive(x), {SC::non_zero(x)}, false},
        {SC::positive(x), {SC::in_domain(x, Domain::Positive)}, false},
        {SC::positive(x), {SC::positive(e.y)}, false},
    };
    for (const auto& r : rows) EXPECT_EQ(assumptions_imply({r.need}, r.given), r.implied) << r.need.fmt();
    // Needing nothing is met by assuming nothing.
    EXPECT_TRUE(assumptions_imply({}, {}));
    EXPECT_FALSE(assumptions_imply({SC::non_zero(x)}, {}));
    // Each needed condition must follow; having one of the two is not enough.
    EXPECT_FALSE(assumptions_imply({SC::positive(x), SC::positive(e.y)}, {SC::positive(x)}));
}

TEST(SimplifyColored, LastStageOfSimplifyWith) {
    Env e;
    // The passes fold 0 + x^2 to x^2, then the rebuild takes the root.
    ExprId in = e.f("sqrt", e.add({e.n(0), e.pow(e.x, e.n(2))}));
    SimplifyConfig config;
    config.assumptions = {SC::positive(e.x)};
    auto r = simplify_with(in, e.p, default_rule_list(), config);
    EXPECT_EQ(r.value, e.x);
    // The log keeps the order of the stages: steps of the passes first, then those of the rebuild.
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"add_zero", "sqrt_of_square_positive"}));
    // Zero iterations switch off the passes but not the rebuild, which still takes the root.
    config.max_iters = 0;
    auto only_rebuild = simplify_with(e.f("sqrt", e.pow(e.x, e.n(2))), e.p, default_rule_list(), config);
    EXPECT_EQ(only_rebuild.value, e.x);
}

TEST(SimplifyColored, DeepAndWideInputs) {
    Env e;
    ExprId deep = e.f("exp", e.f("log", e.x));
    // At 50000 levels a walk using one call frame per level could exhaust the stack. This is also
    // past the 10000 levels at which try_simplify refuses, so the rebuild must not share that
    // limit.
    for (int i = 0; i < 50000; ++i) deep = e.f("sin", deep);
    auto r = colored_rebuild(deep, e.p, {SC::positive(e.y)});
    ExprId want = e.x;
    for (int i = 0; i < 50000; ++i) want = e.f("sin", want);
    EXPECT_EQ(r.value, want);

    std::vector<ExprId> terms;
    // The terms share a single sqrt node, whose replacement has to reach 20000 parents. The number
    // i keeps the terms distinct, before and after.
    for (int i = 0; i < 20000; ++i) terms.push_back(e.f("g", {e.n(i), e.f("sqrt", e.pow(e.x, e.n(2)))}));
    auto wide = colored_rebuild(e.add(terms), e.p, {SC::positive(e.x)});
    std::vector<ExprId> want_terms;
    for (int i = 0; i < 20000; ++i) want_terms.push_back(e.f("g", {e.n(i), e.x}));
    EXPECT_EQ(wide.value, e.add(want_terms));
}
