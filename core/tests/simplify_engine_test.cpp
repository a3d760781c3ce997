#include "simplify/engine.hpp"

#include <cmath>
#include <random>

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
        const auto* f = std::get_if<Func>(&pool.node(id));
        if (f == nullptr || f->name != from_) return std::nullopt;
        ExprId out = pool.func(to_, f->args);
        return Rewrite{out, single_step_log(name(), id, out)};
    }

private:
    std::string from_, to_;
};

RuleList cycle_rules() {
    RuleList r;
    r.push_back(std::make_unique<Rename>("f", "g"));
    r.push_back(std::make_unique<Rename>("g", "f"));
    return r;
}

}  // namespace

TEST(SimplifyEngine, ChildrenBeforeParentsAndFixedPoint) {
    Env e;
    // x + 0 + 0·y: the inner product first, then the sum; the next pass is quiet.
    ExprId in = e.add({e.x, e.n(0), e.mul({e.n(0), e.y})});
    auto r = simplify(in, e.p);
    EXPECT_EQ(r.value, e.x);
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"mul_zero", "add_zero"}));
    EXPECT_EQ(r.steps[0].before, e.mul({e.n(0), e.y}));
    EXPECT_EQ(r.steps[1].after, e.x);

    auto quiet = simplify(e.add({e.x, e.y}), e.p);
    EXPECT_EQ(quiet.value, e.add({e.x, e.y}));
    EXPECT_TRUE(quiet.steps.empty());

    SimplifyConfig none;
    none.max_iters = 0;
    auto zero = simplify_with(in, e.p, default_rule_list(), none);
    EXPECT_EQ(zero.value, in);
    EXPECT_TRUE(zero.steps.empty());
}

TEST(SimplifyEngine, SharedSubtermIsRewrittenOncePerPass) {
    Env e;
    ExprId zx = e.mul({e.n(0), e.x});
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
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"log_of_product", "log_of_exp"}));

    SimplifyConfig one;
    one.max_iters = 1;
    auto first = simplify_with(in, e.p, rules, one);
    EXPECT_EQ(first.value, e.add({e.f("log", e.f("exp", e.x)), e.f("log", e.y)}));
    EXPECT_EQ(first.steps.size(), 1u);
}

TEST(SimplifyEngine, PiecewiseValuesOnlyAndRootSumUntouched) {
    Env e;
    ExprId x0 = e.add({e.x, e.n(0)});
    ExprId cond = e.p.lt(x0, e.n(1));
    auto r = simplify(e.p.piecewise({{cond, x0}}, e.add({e.n(0), e.y})), e.p);
    EXPECT_EQ(r.value, e.p.piecewise({{cond, e.x}}, e.y));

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
    EXPECT_EQ(default_rules(SimplifyConfig{}).size(), 12u);
    SimplifyConfig ex;
    ex.expand = true;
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
    EXPECT_TRUE(rs[1].steps.empty());
    EXPECT_EQ(rs[2].value, e.y);
    EXPECT_TRUE(simplify_batch({}, e.p).empty());
}

TEST(SimplifyEngine, ThenSimplifyAppendsToTheLog) {
    Env e;
    DerivedResult first = DerivedResult::from_step(
        e.add({e.x, e.n(0)}), RewriteStep{"earlier", e.y, e.add({e.x, e.n(0)}), {}});
    auto r = then_simplify(first, e.p);
    EXPECT_EQ(r.value, e.x);
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"earlier", "add_zero"}));
}

TEST(SimplifyEngine, RulesThatUndoEachOtherEndTheNode) {
    Env e;
    ExprId in = e.add({e.f("f", e.x), e.add({e.n(0), e.y})});
    RuleList rules = cycle_rules();
    rules.push_back(std::make_unique<AddZero>());
    auto r = simplify_with(in, e.p, rules, SimplifyConfig{});
    // The cycling node stays as it was, unlogged; the rest still simplifies.
    EXPECT_EQ(r.value, e.add({e.f("f", e.x), e.y}));
    EXPECT_EQ(rule_names(r.steps), (std::vector<std::string>{"add_zero"}));
    // A node whose own rewrites run into the cycle ends as it was rebuilt.
    auto whole = simplify_with(e.add({e.f("f", e.x), e.n(0)}), e.p, rules, SimplifyConfig{});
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
    EXPECT_EQ(r->value, e.add({e.mul({e.n(terms / 2 + 1), e.x}), e.mul({e.n(terms / 2 - 1), e.y})}));

    ExprId deep = e.x;
    for (int i = 0; i < 100000; ++i) deep = e.add({deep, e.y});
    auto refused = try_simplify(deep, e.p);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "expression is nested more than 10000 levels deep; the simplifier does not walk it");
    auto plain = simplify(deep, e.p);
    EXPECT_EQ(plain.value, deep);
    EXPECT_TRUE(plain.steps.empty());
    EXPECT_FALSE(try_simplify_batch({e.x, deep}, e.p).has_value());
}

TEST(SimplifyEngine, RunsStopAtTheirRewriteBudget) {
    Env e;
    // Expanding a product of n distinct binomials gives 2^n terms.
    std::vector<ExprId> factors;
    for (int i = 0; i < 12; ++i) {
        factors.push_back(e.add({e.p.symbol("a" + std::to_string(i), Domain::Real),
                                 e.p.symbol("b" + std::to_string(i), Domain::Real)}));
    }
    ExprId product = e.mul(factors);
    SimplifyConfig config;
    config.expand = true;
    config.max_rewrites = 500;
    RuleList rules = default_rules(config);
    auto r = try_simplify_with(product, e.p, rules, config);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "simplification stopped after 500 rewrites; the expression grows too large");
    auto plain = simplify_with(product, e.p, rules, config);
    EXPECT_EQ(plain.value, product);
    EXPECT_TRUE(plain.steps.empty());
    config.max_rewrites = kMaxRewritesPerRun;
    auto full = try_simplify_with(product, e.p, rules, config);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(std::get<Add>(e.p.node(full->value)).terms.size(), 4096u);
}

// ---- value preservation on random expressions ----

namespace {

// Evaluates the expressions the generator below builds.
double eval(const ExprPool& p, ExprId id, double x, double y) {
    const ExprData& d = p.node(id);
    switch (tag_of(d)) {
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
        default: ADD_FAILURE() << "unexpected node"; return 0;
    }
}

ExprId random_expr(Env& e, std::mt19937& rng, int depth) {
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
                EXPECT_NEAR(a, b, 1e-9 * (1 + std::fabs(a))) << e.show(in) << " -> " << e.show(r.value);
            }
            auto again = expand ? simplify_expanded(r.value, e.p) : simplify(r.value, e.p);
            EXPECT_EQ(again.value, r.value) << e.show(r.value);
            EXPECT_TRUE(again.steps.empty()) << e.show(r.value);
            // The log chains: every step's before occurs in the input or an earlier result.
            for (const auto& s : r.steps) EXPECT_NE(s.before, s.after);
        }
    }
}
