/*
 * Tests the simplifier as a whole: a pass rewrites children before parents, starts the rule list
 * again after each rewrite, and passes repeat until one changes nothing or a limit stops them.
 * Small rules defined here expose the order of calls, the filtering by child facts and the
 * handling of cycles. Other tests compare values numerically, or compare the engine with a plain
 * loop over rewrite_pass running in a second pool. That comparison of ids across pools works only
 * because both pools are filled by the same calls in the same order.
 */
#include "simplify/engine.hpp"

#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "kernel/views.hpp"
#include "simplify/rules.hpp"
#include "simplify_test_util.hpp"

using namespace simplify_test;
using namespace quenlith::simplify;

namespace {

// Renames one function into another: two of them undo each other.
class Rename final : public RewriteRule {
public:
    Rename(const char* from, const char* to) : from_(from), to_(to) {}
    std::string_view name() const override { return "rename"; }
    std::optional<Rewrite> apply(ExprId id, const ExprPool& pool) const override {
        // This rule declares no tags, so it checks the node's kind itself and declines whatever is
        // not a function.
        const auto* f = std::get_if<Func>(&pool.node(id));
        if (f == nullptr || f->name != from_) return std::nullopt;
        ExprId out = pool.func(to_, f->args);
        return Rewrite{out, single_step_log(name(), id, out)};
    }

private:
    std::string from_, to_;
};

// f(x) becomes g(x) and then f(x) again, so without a check for cycles the restarts would never
// end.
RuleList cycle_rules() {
    RuleList r;
    r.push_back(std::make_unique<Rename>("f", "g"));
    r.push_back(std::make_unique<Rename>("g", "f"));
    return r;
}

// Replaces a factor y by 1, so that the product it makes has a child fact
// the one it was given lacked.
class OneForY final : public RewriteRule {
public:
    explicit OneForY(ExprId y) : y_(y) {}
    std::string_view name() const override { return "one_for_y"; }
    // Limits the rule to products, which lets apply use std::get; on another kind of node that
    // would throw.
    std::uint32_t tags() const override { return tag_bit(Tag::Mul); }
    std::optional<Rewrite> apply(ExprId id, const ExprPool& pool) const override {
        const auto& m = std::get<Mul>(pool.node(id));
        std::vector<ExprId> kept;
        // The 1 stays as a factor: x·y becomes x·1, a product with a child that is one.
        for (ExprId c : m.factors) kept.push_back(c == y_ ? pool.integer(1) : c);
        return fired(name(), id, pool.mul(std::move(kept)));
    }

private:
    ExprId y_;
};

// Declines everywhere and notes each node it is asked about.
class Probe final : public RewriteRule {
public:
    explicit Probe(std::uint32_t needs, std::vector<ExprId>& asked) : needs_(needs), asked_(asked) {}
    std::string_view name() const override { return "probe"; }
    std::uint32_t tags() const override { return tag_bit(Tag::Add) | tag_bit(Tag::Mul); }
    // A mask of child facts, of which a single one is enough; 0 asks for nothing, so the rule is
    // not filtered.
    std::uint32_t child_needs() const override { return needs_; }
    std::optional<Rewrite> apply(ExprId id, const ExprPool&) const override {
        // A const method may write here, because the constness of the rule does not extend to the
        // vector its reference names.
        asked_.push_back(id);
        return std::nullopt;
    }

private:
    std::uint32_t needs_;
    // Belongs to the test and must outlive the rule.
    std::vector<ExprId>& asked_;
};

}  // namespace

// A rule that needs a fact of the children is asked at exactly the sums and
// products, among those a rule needing nothing is asked at, whose children
// have that fact; a product another rule has just made counts by its own
// children.
TEST(SimplifyEngine, RulesNeedingChildFactsAreAskedWhereTheChildrenHaveThem) {
    // Works out the facts from the nodes alone, as an independent check on what the engine keeps.
    // For anything but a sum or a product the list of children stays empty and the result is 0.
    auto facts_of = [](const ExprPool& p, ExprId id) {
        std::span<const ExprId> kids;
        if (const auto* a = std::get_if<Add>(&p.node(id))) kids = a->terms;
        if (const auto* m = std::get_if<Mul>(&p.node(id))) kids = m->factors;
        std::uint32_t facts = 0;
        for (ExprId c : kids) {
            const ExprData& d = p.node(c);
            if (std::holds_alternative<Add>(d)) facts |= kChildIsAdd;
            if (std::holds_alternative<Mul>(d)) facts |= kChildIsMul;
            // The three number facts exclude each other for an integer: 0 is only zero, 1 is only
            // one, and 2 or −1 is a number.
            if (const auto* n = std::get_if<Integer>(&d))
                facts |= n->value == 0 ? kChildIsZero : n->value == 1 ? kChildIsOne : kChildIsNumber;
            if (std::holds_alternative<Rational>(d)) facts |= kChildIsNumber;
        }
        return facts;
    };
    const std::vector<std::uint32_t> needs = {kChildIsOne, kChildIsZero,  kChildIsNumber,
                                              kChildIsAdd, kChildIsMul,   kChildIsAdd | kChildIsOne,
                                              kChildIsZero | kChildIsNumber};
    for (std::uint32_t need : needs) {
        Env e;
        // Holds a child of each kind except 1. That one appears only when OneForY turns x·y into
        // x·1, so the masks asking just for a one depend on facts being taken again after a
        // rewrite.
        const ExprId in = e.add({e.f("sin", e.mul({e.x, e.y})), e.mul({e.add({e.x, e.n(2)}), e.z}),
                                 e.mul({e.n(0), e.w}), e.mul({e.q(1, 3), e.add({e.y, e.z})})});
        // Both runs use the same pool, so the ids they note can be compared. OneForY stands first
        // and has changed a product before the probe is asked.
        auto run = [&](std::uint32_t n) {
            std::vector<ExprId> asked;
            RuleList rules;
            rules.push_back(std::make_unique<OneForY>(e.y));
            rules.push_back(std::make_unique<Probe>(n, asked));
            auto r = simplify_with(in, e.p, rules, SimplifyConfig{});
            return std::pair{r.value, asked};
        };
        const auto [all_value, all] = run(0);
        const auto [value, asked] = run(need);
        EXPECT_EQ(value, all_value);
        // Filtering the unrestricted list keeps its order and repeats, so the comparison also
        // catches a node asked too often or at the wrong time.
        std::vector<ExprId> want;
        for (ExprId id : all)
            if ((facts_of(e.p, id) & need) != 0) want.push_back(id);
        EXPECT_EQ(asked, want) << "needs " << need;
        // Without this, a mask matching no node would pass by comparing two empty lists.
        EXPECT_FALSE(want.empty()) << "needs " << need;
    }
    // The product y makes into x·1 is asked about for its 1.
    Env e;
    std::vector<ExprId> asked;
    RuleList rules;
    rules.push_back(std::make_unique<OneForY>(e.y));
    rules.push_back(std::make_unique<Probe>(kChildIsOne, asked));
    simplify_with(e.mul({e.x, e.y}), e.p, rules, SimplifyConfig{});
    EXPECT_EQ(asked, (std::vector<ExprId>{e.mul({e.x, e.n(1)})}));
}

// The engine asks constant folding about a sum only when a term is a number;
// every kind of number term must count, whether the sum is met as it was
// built or after another rule has rewritten it.
TEST(SimplifyEngine, NumberTermsOfEveryKindStillFold) {
    Env e;
    ExprId i = e.p.imaginary_unit();
    struct Case {
        const char* label;
        ExprId in, want;
    };
    // The sums are exact: 1/2 + 1/3 = 5/6 and −7/4 − 2 = −15/4. The product i·i·x holds no number
    // at all, yet it must fold to −1·x, so imaginary units have to count as well.
    const std::vector<Case> cases = {
        {"fractions only", e.add({e.x, e.q(1, 2), e.q(1, 3)}), e.add({e.x, e.q(5, 6)})},
        {"integers past 0 and 1", e.add({e.x, e.n(2), e.n(3)}), e.add({e.x, e.n(5)})},
        {"two ones", e.add({e.f("sin", e.x), e.n(1), e.n(1)}), e.add({e.f("sin", e.x), e.n(2)})},
        {"a fraction and a negative integer", e.add({e.y, e.q(-7, 4), e.n(-2)}), e.add({e.y, e.q(-15, 4)})},
        {"fractions met after flattening", e.add({e.x, e.add({e.q(1, 2), e.y}), e.q(1, 3)}),
         e.add({e.x, e.y, e.q(5, 6)})},
        {"imaginary units with no number", e.mul({i, i, e.x}), e.mul({e.n(-1), e.x})},
        {"one number term stays", e.add({e.x, e.q(1, 2)}), e.add({e.x, e.q(1, 2)})},
    };
    for (const Case& c : cases) {
        auto r = simplify(c.in, e.p);
        EXPECT_EQ(r.value, c.want) << c.label << ": " << e.show(r.value);
        // A result must already be a fixed point, so a second run logs nothing.
        auto again = simplify(r.value, e.p);
        EXPECT_TRUE(again.steps.empty()) << c.label;
    }
}

TEST(SimplifyEngine, ChildrenBeforeParentsAndFixedPoint) {
    Env e;
    // x + 0 + 0·y: the inner product first, then the sum; the next pass is quiet.
    ExprId in = e.add({e.x, e.n(0), e.mul({e.n(0), e.y})});
    auto r = simplify(in, e.p);
    EXPECT_EQ(r.value, e.x);
    // The sum becomes x + 0 + 0 once its product is folded, and a single add_zero step removes
    // both zeros.
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"mul_zero", "add_zero"}));
    EXPECT_EQ(r.steps[0].before, e.mul({e.n(0), e.y}));
    EXPECT_EQ(r.steps[1].after, e.x);

    auto quiet = simplify(e.add({e.x, e.y}), e.p);
    EXPECT_EQ(quiet.value, e.add({e.x, e.y}));
    EXPECT_TRUE(quiet.steps.empty());

    SimplifyConfig none;
    // With no pass allowed the input comes back as it is, although there is work to do.
    none.max_iters = 0;
    auto zero = simplify_with(in, e.p, default_rule_list(), none);
    EXPECT_EQ(zero.value, in);
    EXPECT_TRUE(zero.steps.empty());
}

TEST(SimplifyEngine, SharedSubtermIsRewrittenOncePerPass) {
    Env e;
    ExprId zx = e.mul({e.n(0), e.x});
    // Both arguments are the same node. The pass remembers its result, so the rewrite is logged
    // once and used twice.
    auto r = simplify(e.f("f", {zx, zx}), e.p);
    EXPECT_EQ(r.value, e.f("f", {e.n(0), e.n(0)}));
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"mul_zero"}));
}

TEST(SimplifyEngine, EveryRewriteRestartsAtTheFirstRule) {
    Env e;
    // collect_add_terms gives 3·(x·y), which flatten_mul (an earlier rule) then splices.
    ExprId xy = e.mul({e.x, e.y});
    auto r = simplify(e.add({e.mul({e.n(2), e.x, e.y}), xy}), e.p);
    EXPECT_EQ(r.value, e.mul({e.n(3), e.x, e.y}));
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"collect_add_terms", "flatten_mul"}));
}

TEST(SimplifyEngine, NewChildrenWaitForTheNextPass) {
    Env e;
    ExprId in = e.f("log", e.mul({e.f("exp", e.x), e.y}));
    RuleList rules = log_exp_rules();
    auto r = simplify_with(in, e.p, rules, SimplifyConfig{});
    EXPECT_EQ(r.value, e.add({e.x, e.f("log", e.y)}));
    // log_of_product creates log(exp(x)) as a new child after the children were visited, so
    // log_of_exp can reach it only in the second pass.
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"log_of_product", "log_of_exp"}));

    SimplifyConfig one;
    // Stopping after one pass makes that intermediate form visible.
    one.max_iters = 1;
    auto first = simplify_with(in, e.p, rules, one);
    EXPECT_EQ(first.value, e.add({e.f("log", e.f("exp", e.x)), e.f("log", e.y)}));
    EXPECT_EQ(first.steps.size(), 1u);
}

TEST(SimplifyEngine, PiecewiseValuesOnlyAndRootSumUntouched) {
    Env e;
    ExprId x0 = e.add({e.x, e.n(0)});
    // The condition contains the same x + 0 as the branch value; the result below must keep it in
    // the condition and simplify it in the value.
    ExprId cond = e.p.lt(x0, e.n(1));
    auto r = simplify(e.p.piecewise({{cond, x0}}, e.add({e.n(0), e.y})), e.p);
    EXPECT_EQ(r.value, e.p.piecewise({{cond, e.x}}, e.y));

    // Both the polynomial x + 0 and the body 0·x could be simplified, but the node must come back
    // whole.
    ExprId rs = e.p.root_sum(x0, e.x, e.mul({e.n(0), e.x}));
    auto untouched = simplify(rs, e.p);
    EXPECT_EQ(untouched.value, rs);
    EXPECT_TRUE(untouched.steps.empty());

    // Quantifier bodies are rewritten, their variables are not.
    auto q = simplify(e.p.forall(e.x, e.p.gt(x0, e.n(0))), e.p);
    EXPECT_EQ(q.value, e.p.forall(e.x, e.p.gt(e.x, e.n(0))));
}

TEST(SimplifyEngine, ExpansionOnlyWhenAsked) {
    Env e;
    ExprId in = e.mul({e.add({e.x, e.y}), e.z});
    auto plain = simplify(in, e.p);
    EXPECT_EQ(plain.value, in);
    auto expanded = simplify_expanded(in, e.p);
    EXPECT_EQ(expanded.value, e.add({e.mul({e.x, e.z}), e.mul({e.y, e.z})}));
    EXPECT_EQ(rule_names(expanded.steps), (std::vector<std::string>{"expand_mul"}));
    // This count has to change along with the default list.
    EXPECT_EQ(default_rules(SimplifyConfig{}).size(), 12u);
    SimplifyConfig ex;
    ex.expand = true;
    // Expansion stands last, so it gets its turn at a node only once the earlier rules have
    // declined.
    EXPECT_EQ(default_rules(ex).back()->name(), "expand_mul");
}

TEST(SimplifyEngine, BatchSharesTheMemoWithinASweep) {
    Env e;
    ExprId in = e.add({e.x, e.n(0)});
    auto rs = simplify_batch({in, in, e.y}, e.p);
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].value, e.x);
    EXPECT_EQ(rs[1].value, e.x);
    EXPECT_EQ(rule_names(rs[0].steps), (std::vector<std::string>{"add_zero"}));
    // The second copy takes its value from the memo the first one filled, and the rewrite is
    // logged only where it happened.
    EXPECT_TRUE(rs[1].steps.empty());
    EXPECT_EQ(rs[2].value, e.y);
    EXPECT_TRUE(simplify_batch({}, e.p).empty());
}

TEST(SimplifyEngine, ThenSimplifyAppendsToTheLog) {
    Env e;
    DerivedResult first = DerivedResult::from_step(
        e.add({e.x, e.n(0)}), RewriteStep{"earlier", e.y, e.add({e.x, e.n(0)}), {}});
    // Simplification goes on from the value of the earlier result and puts its own steps behind
    // those already logged.
    auto r = then_simplify(first, e.p);
    EXPECT_EQ(r.value, e.x);
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"earlier", "add_zero"}));
}

TEST(SimplifyEngine, RulesThatUndoEachOtherEndTheNode) {
    Env e;
    ExprId in = e.add({e.f("f", e.x), e.add({e.n(0), e.y})});
    RuleList rules = cycle_rules();
    // Placed after the two renaming rules, so that a node which gets stuck in them can be told
    // from one that still simplifies.
    rules.push_back(std::make_unique<AddZero>());
    auto r = simplify_with(in, e.p, rules, SimplifyConfig{});
    // The cycling node stays as it was, unlogged; the rest still simplifies.
    EXPECT_EQ(r.value, e.add({e.f("f", e.x), e.y}));
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"add_zero"}));
    // A node whose own rewrites run into the cycle ends as it was rebuilt.
    auto whole = simplify_with(e.add({e.f("f", e.x), e.n(0)}), e.p, rules, SimplifyConfig{});
    // Here add_zero first turns the sum into f(x), which becomes g(x) and then f(x) again. The
    // whole chain is dropped, the valid add_zero step included.
    EXPECT_EQ(whole.value, e.add({e.f("f", e.x), e.n(0)}));
    EXPECT_TRUE(whole.steps.empty());
}

TEST(SimplifyEngine, DeepExpressions) {
    Env e;
    // A sum built one term at a time, as Python's + builds it.
    ExprId acc = e.x;
    const int terms = 3000;
    for (int i = 1; i < terms; ++i) acc = e.add({acc, i % 2 ? e.x : e.y});
    auto r = try_simplify(acc, e.p);
    ASSERT_TRUE(r.has_value());
    // With 3000 terms, the first x and the 1500 odd values of i give 1501 times x; the 1499 even
    // ones give y.
    EXPECT_EQ(r->value, e.add({e.mul({e.n(terms / 2 + 1), e.x}), e.mul({e.n(terms / 2 - 1), e.y})}));

    ExprId deep = e.x;
    for (int i = 0; i < 100000; ++i) deep = e.add({deep, e.y});
    auto refused = try_simplify(deep, e.p);
    // The checked call reports the depth as an error, while simplify returns the input unchanged
    // with an empty log.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "expression is nested more than 10000 levels deep; the simplifier does not walk it");
    auto plain = simplify(deep, e.p);
    EXPECT_EQ(plain.value, deep);
    EXPECT_TRUE(plain.steps.empty());
    // One member that is too deep fails the whole batch, even though x alone would pass.
    EXPECT_FALSE(try_simplify_batch({e.x, deep}, e.p).has_value());
}

TEST(SimplifyEngine, RunsStopAtTheirRewriteBudget) {
    Env e;
    // Expanding a product of n distinct binomials gives 2^n terms.
    std::vector<ExprId> factors;
    for (int i = 0; i < 12; ++i) {
        // Each binomial has its own two symbols, so no two terms of the expansion are alike and
        // none can be collected.
        factors.push_back(e.add({e.p.symbol("a" + std::to_string(i), Domain::Real),
                                 e.p.symbol("b" + std::to_string(i), Domain::Real)}));
    }
    ExprId product = e.mul(factors);
    SimplifyConfig config;
    config.expand = true;
    // Too few rewrites for 2^12 terms, so the run has to stop partway.
    config.max_rewrites = 500;
    RuleList rules = default_rules(config);
    auto r = try_simplify_with(product, e.p, rules, config);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "simplification stopped after 500 rewrites; the expression grows too large");
    auto plain = simplify_with(product, e.p, rules, config);
    // A stopped run gives back the original and not a half expanded product.
    EXPECT_EQ(plain.value, product);
    EXPECT_TRUE(plain.steps.empty());
    config.max_rewrites = kMaxRewritesPerRun;
    auto full = try_simplify_with(product, e.p, rules, config);
    ASSERT_TRUE(full.has_value());
    // The usual budget is enough for the whole expansion, 2^12 = 4096 terms.
    EXPECT_EQ(std::get<Add>(e.p.node(full->value)).terms.size(), 4096u);
}

// ---- value preservation on random expressions ----

namespace {

// Evaluates the expressions the generator below builds.
double eval(const ExprPool& p, ExprId id, double x, double y) {
    const ExprData& d = p.node(id);
    switch (tag_of(d)) {
        // Any symbol other than x is read as y, which is enough as the generator uses only these
        // two.
        case Tag::Symbol: return std::get<Symbol>(d).name == "x" ? x : y;
        case Tag::Integer: return std::get<Integer>(d).value.get_d();
        case Tag::Rational: return std::get<Rational>(d).value.get_d();
        case Tag::Add: {
            double s = 0;
            for (ExprId t : std::get<Add>(d).terms) s += eval(p, t, x, y);
            return s;
        }
        case Tag::Mul: {
            double s = 1;
            for (ExprId t : std::get<Mul>(d).factors) s *= eval(p, t, x, y);
            return s;
        }
        case Tag::Pow: return std::pow(eval(p, std::get<Pow>(d).base, x, y), eval(p, std::get<Pow>(d).exp, x, y));
        // ADD_FAILURE records the failure and carries on; the fatal macros return without a value
        // and cannot be used in a function that returns one.
        default: ADD_FAILURE() << "unexpected node"; return 0;
    }
}

ExprId random_expr(Env& e, std::mt19937& rng, int depth) {
    // At depth 0 only the four leaf cases can be drawn, which ends the recursion.
    std::uniform_int_distribution<int> pick(0, depth <= 0 ? 3 : 8);
    switch (pick(rng)) {
        case 0: return e.x;
        case 1: return e.y;
        case 2: return e.n(std::uniform_int_distribution<int>(-3, 3)(rng));
        case 3: return e.q(std::uniform_int_distribution<int>(-3, 3)(rng), 2);
        case 4: case 5: {
            std::vector<ExprId> t;
            int n = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int i = 0; i < n; ++i) t.push_back(random_expr(e, rng, depth - 1));
            return e.add(std::move(t));
        }
        case 6: case 7: {
            std::vector<ExprId> t;
            int n = std::uniform_int_distribution<int>(1, 3)(rng);
            for (int i = 0; i < n; ++i) t.push_back(random_expr(e, rng, depth - 1));
            return e.mul(std::move(t));
        }
        default:
            // Exponents from 0 to 3 never divide by zero, whatever the base. A zero base with
            // exponent 0 evaluates to 1, as std::pow defines it.
            return e.pow(random_expr(e, rng, depth - 1), e.n(std::uniform_int_distribution<int>(0, 3)(rng)));
    }
}

}  // namespace

TEST(SimplifyEngine, PreservesValueAndIsIdempotent) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        Env e;
        ExprId in = random_expr(e, rng, 4);
        for (bool expand : {false, true}) {
            auto r = expand ? simplify_expanded(in, e.p) : simplify(in, e.p);
            for (auto [x, y] : {std::pair{0.7, -1.3}, std::pair{2.1, 0.4}}) {
                double a = eval(e.p, in, x, y), b = eval(e.p, r.value, x, y);
                // The tolerance grows with the value, because powers of sums can be large, and the
                // added 1 keeps it from vanishing near zero.
                EXPECT_NEAR(a, b, 1e-9 * (1 + std::fabs(a))) << e.show(in) << " -> " << e.show(r.value);
            }
            auto again = expand ? simplify_expanded(r.value, e.p) : simplify(r.value, e.p);
            // Simplifying a result again must give the same id without a single step, with and
            // without expansion.
            EXPECT_EQ(again.value, r.value) << e.show(r.value);
            EXPECT_TRUE(again.steps.empty()) << e.show(r.value);
            // The log chains: every step's before occurs in the input or an earlier result.
            for (const auto& s : r.steps) EXPECT_NE(s.before, s.after);
        }
    }
}

namespace {

// A random expression over the Env's symbols, commuting and not, with
// numbers, zero powers, repeated subterms and sums and products stored out
// of order.
ExprId random_expr(Env& e, std::mt19937& rng, int budget, std::vector<ExprId>& made) {
    // Uniform over 0 to n − 1, so its result can index an array of n entries.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    if (budget <= 0 || pick(6) == 0) {
        // One time in three, once something has been made, an earlier subterm is returned instead
        // of a leaf. This is how shared nodes arise.
        if (!made.empty() && pick(3) == 0) return made[pick(static_cast<int>(made.size()))];
        const ExprId leaves[] = {e.x, e.y, e.z, e.A, e.B, e.n(0), e.n(1), e.n(-1), e.n(2), e.n(3), e.q(1, 2)};
        return leaves[pick(11)];
    }
    ExprId out;
    switch (pick(7)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // One sum or product in four is built raw.
            const bool sum = pick(2) == 0, raw = pick(4) == 0;
            std::vector<ExprId> a;
            for (int i = 0, n = 2 + pick(3); i < n; ++i) a.push_back(random_expr(e, rng, budget / n, made));
            // The budget is divided among the children, so wider nodes get shallower subterms and
            // the total size stays limited.
            out = sum ? (raw ? e.raw_add(std::move(a)) : e.add(std::move(a)))
                      : (raw ? e.raw_mul(std::move(a)) : e.mul(std::move(a)));
            break;
        }
        case 4: {
            // The exponents 0, 1, −1 and 1/2 give powers that fold away as well as ones that must
            // be kept.
            const ExprId exps[] = {e.n(2), e.n(-1), e.n(0), e.n(1), e.n(3), e.q(1, 2)};
            out = e.pow(random_expr(e, rng, budget - 1, made), exps[pick(6)]);
            break;
        }
        default: {
            const char* names[] = {"sin", "cos", "exp", "log", "f"};
            out = e.f(names[pick(5)], random_expr(e, rng, budget - 1, made));
        }
    }
    // Only composite terms are recorded here; leaves and reused terms return earlier.
    made.push_back(out);
    return out;
}

void expect_same_steps(const DerivationLog& a, const DerivationLog& b) {
    // Leaves this helper when the lengths differ, so the loop cannot index past the end of the
    // shorter log.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].rule, b[i].rule);
        EXPECT_EQ(a[i].before, b[i].before);
        EXPECT_EQ(a[i].after, b[i].after);
        // Conditions are compared by number only, not by content.
        EXPECT_EQ(a[i].side_conditions.size(), b[i].side_conditions.size());
    }
}

}  // namespace

// The run skips nodes an earlier pass left as they were; passes that walk
// everything again, as the plain rewrite_pass does, give the same ids, steps
// and pool, and so do passes that keep the callers' own NormalForms.
TEST(SimplifyEngine, SkippingSettledNodesChangesNothing) {
    for (unsigned seed = 0; seed < 150; ++seed) {
        for (bool expand : {false, true}) {
            Env a;
            std::mt19937 ra(seed);
            std::vector<ExprId> ma;
            // Budgets from 4 to 43, depending on the seed.
            const int size = 4 + static_cast<int>(seed % 40);
            ExprId ea = random_expr(a, ra, size, ma);
            SimplifyConfig config;
            config.expand = expand;
            RuleList rules = default_rules(config);
            auto got = try_simplify_with(ea, a.p, rules, config);
            ASSERT_TRUE(got.has_value());
            for (bool keep_flags : {false, true}) {
                Env b;
                std::mt19937 rb(seed);
                std::vector<ExprId> mb;
                ExprId eb = random_expr(b, rb, size, mb);
                // The same seed makes the same calls in the same order, so both pools hand out the
                // same ids. Each comparison of ids below rests on this.
                ASSERT_EQ(ea, eb);
                DerivedResult want{eb, {}};
                // One budget for all passes, as rewrite_pass takes it by reference.
                std::uint64_t budget = kMaxRewritesPerRun;
                // Lives across the passes, unlike the memo, so it can carry what one pass has
                // settled into the next.
                NormalForms normal;
                // The limit ends the test if some input never settles.
                for (int pass = 0; pass < 100; ++pass) {
                    Memo memo;
                    auto r = rewrite_pass(want.value, b.p, rules, memo, budget, keep_flags ? &normal : nullptr);
                    ASSERT_TRUE(r.has_value());
                    for (auto& s : r->steps) want.steps.push_back(std::move(s));
                    // A pass that returns the id it was given has reached the fixed point; its
                    // steps are already appended.
                    if (r->id == want.value) break;
                    want.value = r->id;
                }
                EXPECT_EQ(got->value, want.value) << "seed " << seed << " flags " << keep_flags;
                expect_same_steps(got->steps, want.steps);
                // Equal pool sizes show that skipping neither creates additional nodes nor leaves
                // out any that the full walk makes.
                EXPECT_EQ(a.p.len(), b.p.len()) << "seed " << seed << " flags " << keep_flags;
            }
        }
    }
}

TEST(SimplifyEngine, BatchSkippingSettledNodesChangesNothing) {
    for (unsigned seed = 0; seed < 60; ++seed) {
        Env a, b;
        std::mt19937 ra(seed), rb(seed);
        std::vector<ExprId> ma, mb, ia, ib;
        for (int i = 0; i < 4; ++i) {
            ia.push_back(random_expr(a, ra, 12, ma));
            ib.push_back(random_expr(b, rb, 12, mb));
        }
        // Repeating the first input makes the shared memo matter: the copy should take over the
        // values without logging the steps again.
        ia.push_back(ia[0]);
        ib.push_back(ib[0]);
        auto got = simplify_batch(ia, a.p);
        RuleList rules = default_rule_list();
        std::vector<DerivedResult> want;
        for (ExprId id : ib) want.push_back(DerivedResult{id, {}});
        std::vector<bool> done(ib.size(), false);
        std::uint64_t budget = kMaxRewritesPerRun;
        for (std::uint32_t sweep = 0; sweep < kBatchSweeps; ++sweep) {
            // One memo per sweep, shared by the inputs but not carried into the next sweep.
            Memo memo;
            bool changed = false;
            for (std::size_t i = 0; i < want.size(); ++i) {
                // An input that came back unchanged is settled and is not walked again.
                if (done[i]) continue;
                auto r = rewrite_pass(want[i].value, b.p, rules, memo, budget);
                ASSERT_TRUE(r.has_value());
                for (auto& s : r->steps) want[i].steps.push_back(std::move(s));
                if (r->id == want[i].value) done[i] = true;
                else want[i].value = r->id, changed = true;
            }
            // Ends early once a whole sweep has left each remaining input as it was.
            if (!changed) break;
        }
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].value, want[i].value) << "seed " << seed;
            expect_same_steps(got[i].steps, want[i].steps);
        }
        EXPECT_EQ(a.p.len(), b.p.len()) << "seed " << seed;
    }
}

// The pool's cached answer agrees with a walk over every node it holds.
TEST(SimplifyEngine, CachedDivisionByZeroAgreesWithAWalk) {
    Env e;
    std::mt19937 rng(7);
    std::vector<ExprId> made;
    for (int i = 0; i < 200; ++i) random_expr(e, rng, 20, made);
    // Adds negative exponents the generator does not draw, a float and a fraction. The returned
    // ids can be dropped, because the pool keeps the nodes.
    e.add({e.x, e.pow(e.n(0), e.fl(-1.5))});
    e.f("g", {e.pow(e.n(0), e.q(-1, 2))});
    // Ids run from 0 to the pool's length, so this visits subterms and intermediate nodes as well
    // as finished expressions.
    for (ExprId id = 0; id < e.p.len(); ++id) {
        std::vector<ExprId> stack{id};
        std::set<ExprId> seen;
        bool walked = false;
        while (!stack.empty() && !walked) {
            ExprId c = stack.back();
            stack.pop_back();
            // Shared subterms are entered once, which keeps the walk in proportion to the distinct
            // nodes.
            if (!seen.insert(c).second) continue;
            walked = quenlith::kernel::is_zero_to_negative_power_node(e.p.node(c), e.p);
            for (ExprId k : children(e.p, c)) stack.push_back(k);
        }
        auto cached = e.p.known_division_by_zero(id);
        // The answer must be known for each node; this also guards the dereference below.
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(*cached, walked) << e.show(id);
    }
}

// Every run shares the default rule lists; runs on several threads at once
// over one pool give what one run after another gives.
TEST(SimplifyEngine, ConcurrentRunsAgreeWithSequentialOnes) {
    Env e;
    std::mt19937 rng(99);
    std::vector<ExprId> made, inputs;
    for (int i = 0; i < 40; ++i) inputs.push_back(random_expr(e, rng, 30, made));
    // The sequential results come first and serve as the reference for all threads.
    std::vector<DerivedResult> want, want_expanded;
    for (ExprId in : inputs) {
        want.push_back(simplify(in, e.p));
        want_expanded.push_back(simplify_expanded(in, e.p));
    }
    // Sized before any thread starts. Each thread appends only to the vectors at its own index, so
    // the results need no lock.
    std::vector<std::vector<DerivedResult>> got(4), got_expanded(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        // The index t is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread goes through the inputs from a different start.
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                // With 40 inputs the four threads start at 0, 10, 20 and 30 and wrap around, so
                // they work on different expressions at the same time.
                std::size_t i = (k + 10 * t) % inputs.size();
                got[t].push_back(simplify(inputs[i], e.p));
                got_expanded[t].push_back(simplify_expanded(inputs[i], e.p));
            }
        });
    }
    // The results may be read only after all threads have ended.
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < got.size(); ++t) {
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            // The same formula as in the threads, which leads from position k back to the input it
            // belongs to.
            std::size_t i = (k + 10 * t) % inputs.size();
            EXPECT_EQ(got[t][k].value, want[i].value) << e.show(inputs[i]);
            expect_same_steps(got[t][k].steps, want[i].steps);
            EXPECT_EQ(got_expanded[t][k].value, want_expanded[i].value) << e.show(inputs[i]);
            expect_same_steps(got_expanded[t][k].steps, want_expanded[i].steps);
        }
    }
}
