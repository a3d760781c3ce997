/*
 * Checks how substitution, constant-condition folding, containment and bound-symbol choice treat
 * an expression graph held in a pool. Each test builds nodes in a pool of its own and compares
 * either ids, where equal nodes must be one node, or displayed text, where the shape matters.
 * Small cases fix what is rewritten and what binders shield. The last two tests use heavily shared
 * and very deep graphs, where a walk that repeats shared nodes or takes a stack frame per level
 * would fail.
 */
#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"

using namespace quenlith::kernel;

namespace {
// pool stays above x and y: members are initialised in declaration order, and both symbols are
// made in it.
struct Fixture {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
    std::string show(ExprId e) { return display(pool, e); }
};
}  // namespace

TEST(Subs, IntoEveryKind) {
    Fixture f;
    auto& p = f.pool;
    ExprId one = p.integer(1), two = p.integer(2);
    SubsMap m{{f.x, f.y}};
    // Like terms are not collected: x + y with x replaced by y is a sum holding y twice, not 2y.
    EXPECT_EQ(std::get<Add>(p.node(subs(p.add({f.x, f.y}), m, p))).terms, (std::vector<ExprId>{f.y, f.y}));
    // The value holds its own key, so a replacement must not be substituted again; x^x gets x + 1
    // once in the base and once in the exponent.
    SubsMap inc{{f.x, p.add({f.x, one})}};
    EXPECT_EQ(f.show(subs(p.pow(f.x, f.x), inc, p)), "(x + 1)^(x + 1)");
    ExprId pw = p.piecewise({{p.lt(f.x, one), f.x}}, p.func("g", {f.x}));
    EXPECT_EQ(f.show(subs(pw, m, p)), "Piecewise(((y < 1), y); default=g(y))");
    EXPECT_EQ(f.show(subs(p.big_o(f.x), m, p)), "O(y)");
    // Quantifiers shield their variable; the outer mapping is unchanged.
    SubsMap both{{f.x, one}, {f.y, two}};
    ExprId fa = p.forall(f.x, p.add({f.x, f.y}));
    EXPECT_EQ(f.show(subs(fa, both, p)), "\u2200 x . (x + 2)");
    EXPECT_EQ(f.show(subs(p.exists(f.x, p.add({f.x, f.y})), both, p)), "\u2203 x . (x + 2)");
    EXPECT_EQ(both.size(), 2u);
    // The node itself can be a key.
    ExprId rs = p.root_sum(p.add({f.x, f.y}), f.x, f.y);
    EXPECT_EQ(subs(rs, SubsMap{{rs, one}}, p), one);
}

TEST(Subs, IntoRootSum) {
    Fixture f;
    auto& p = f.pool;
    ExprId one = p.integer(1), two = p.integer(2);
    ExprId t = p.symbol("t", Domain::Complex);
    // sum over t^2 + y = 0 of t·log(x - t): the free x and y are replaced in
    // the polynomial and the summand, the bound t is not.
    ExprId poly = p.add({p.pow(t, two), f.y});
    ExprId summand = p.mul({t, p.func("log", {p.add({f.x, p.mul({p.integer(-1), t})})})});
    ExprId rs = p.root_sum(poly, t, summand);
    EXPECT_EQ(f.show(subs(rs, SubsMap{{f.x, two}, {f.y, one}}, p)), "RootSum((1 + t^2), t . (t * log((2 + (t * -1)))))");
    EXPECT_EQ(subs(rs, SubsMap{{t, two}}, p), rs);
    // A value holding t is not captured: the bound variable is renamed to
    // the first bound symbol, ρ₁.
    ExprId got = subs(rs, SubsMap{{f.x, p.add({t, one})}}, p);
    EXPECT_EQ(f.show(got), "RootSum((y + \u03c1\u2081^2), \u03c1\u2081 . (\u03c1\u2081 * log(((1 + t) + (-1 * \u03c1\u2081)))))");
    // Nested sums shield their own variable.
    ExprId inner = p.root_sum(p.add({p.pow(t, two), f.x}), t, t);
    ExprId outer = p.root_sum(p.add({p.pow(f.y, two), one}), f.y, p.mul({f.y, inner}));
    // The outer sum shields only y, so the mapping of x to 2 still reaches the polynomial of the
    // inner sum: t^2 + x becomes 2 + t^2.
    EXPECT_EQ(f.show(subs(outer, SubsMap{{f.x, two}, {f.y, two}}, p)),
              "RootSum((1 + y^2), y . (y * RootSum((2 + t^2), t . t)))");
}

TEST(Subs, BoundSymbolsSkipTheTakenIndices) {
    Fixture f;
    auto& p = f.pool;
    auto rho = [&](std::uint32_t k) { return p.symbol_owned(bound_symbol_name(k), Domain::Complex); };
    // ρ₁, ρ₂ and ρ₄ are taken, ρ₂ twice and one of them bound.
    const ExprId e = p.add({rho(1), p.forall(rho(2), p.add({rho(2), rho(4)})), f.x});
    const BoundSymbols names(p, std::vector<ExprId>{e, rho(2)});
    // nth counts from 1 over the indices left once 1, 2 and 4 are removed: 3, 5, 6.
    EXPECT_EQ(names.nth(Domain::Complex, 1), rho(3));
    EXPECT_EQ(names.nth(Domain::Complex, 2), rho(5));
    // The taken symbols are Complex, yet a Real request skips their indices as well; otherwise the
    // third would be index 3.
    EXPECT_EQ(names.nth(Domain::Real, 3), p.symbol_owned(bound_symbol_name(6), Domain::Real));
    EXPECT_EQ(p.bound_symbol(Domain::Complex, {e}), rho(3));
    // Symbols count as taken through the given expressions, not through the pool, which already
    // holds ρ₁ to ρ₄ here.
    EXPECT_EQ(BoundSymbols(p, std::vector<ExprId>{f.x}).nth(Domain::Complex, 4), rho(4));
}

TEST(Subs, ProductOrder) {
    Fixture f;
    auto& p = f.pool;
    // The false flag makes A and B non-commutative, so a product keeps its factors in place: C
    // lands where A stood, while the commutative z below moves behind y.
    ExprId a = p.intern(Symbol{"A", Domain::Real, false}), b = p.intern(Symbol{"B", Domain::Real, false});
    ExprId ab = p.mul({a, b});
    ExprId c = p.intern(Symbol{"C", Domain::Real, false});
    EXPECT_EQ(std::get<Mul>(p.node(subs(ab, SubsMap{{a, c}}, p))).factors, (std::vector<ExprId>{c, b}));
    ExprId z = p.symbol("z", Domain::Real);
    ExprId xy = p.mul({f.x, f.y});
    EXPECT_EQ(std::get<Mul>(p.node(subs(xy, SubsMap{{f.x, z}}, p))).factors, (std::vector<ExprId>{f.y, z}));
}

TEST(Subs, FoldConstantConditions) {
    Fixture f;
    auto& p = f.pool;
    ExprId one = p.integer(1), two = p.integer(2), three = p.integer(3), zero = p.integer(0);
    ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real), d = p.symbol("d", Domain::Real);
    EXPECT_EQ(fold_constant_conditions(p.piecewise({{p.lt(f.x, one), a}, {p.lt(two, three), b}}, d), p), b);
    EXPECT_EQ(fold_constant_conditions(p.piecewise({{p.lt(one, zero), a}}, d), p), d);
    EXPECT_EQ(f.show(fold_constant_conditions(p.piecewise({{p.lt(f.x, one), a}, {p.lt(three, two), b}}, d), p)),
              "Piecewise(((x < 1), a); default=d)");
    EXPECT_EQ(fold_constant_conditions(p.lt(one, two), p), p.pred_true());
    ExprId open = p.lt(f.x, two);
    EXPECT_EQ(fold_constant_conditions(open, p), open);
}

TEST(Subs, Contains) {
    Fixture f;
    auto& p = f.pool;
    // A node does not count as containing itself.
    EXPECT_FALSE(contains(p, f.x, f.x));
    EXPECT_TRUE(contains(p, p.pow(p.func("sin", {f.x}), p.integer(2)), f.x));
    // Here x occurs only in a branch condition, which contains does not look into.
    EXPECT_FALSE(contains(p, p.piecewise({{p.lt(f.x, f.y), f.y}}, f.y), f.x));
}

TEST(Subs, SharedDagFinishesAtOnce) {
    // 2^40 paths through 41 distinct nodes.
    Fixture f;
    auto& p = f.pool;
    ExprId e = f.x;
    for (int i = 0; i < 40; ++i) e = p.mul({e, e});
    EXPECT_TRUE(p.is_commutative(e));
    ExprId r = subs(e, SubsMap{{f.x, f.y}}, p);
    EXPECT_TRUE(contains(p, r, f.y));
    // A negative answer has to cover the whole graph, so it finishes only if shared nodes are not
    // walked again for each path.
    EXPECT_FALSE(contains(p, r, f.x));
    EXPECT_EQ(fold_constant_conditions(e, p), e);
    std::set<std::string> names;
    collect_symbol_names(p, r, names);
    EXPECT_EQ(names, (std::set<std::string>{"y"}));
    ExprId c = p.lt(f.x, f.y);
    for (int i = 0; i < 40; ++i) c = p.pred_and({c, c});
    EXPECT_FALSE(eval_const_bool(c, p).has_value());
}

TEST(Subs, DeepExpressionsDoNotOverflow) {
    Fixture f;
    auto& p = f.pool;
    ExprId e = f.x, c = p.lt(f.x, f.y);
    ExprId n = p.intern(Symbol{"N", Domain::Real, false});
    for (int i = 0; i < 100000; ++i) {
        // Each turn adds a sum and a call, so e ends 200,000 levels above x.
        e = p.func("f", {p.add({e, f.y})});
        c = p.pred_not(c);
    }
    ExprId r = subs(e, SubsMap{{f.x, f.y}}, p);
    EXPECT_NE(r, e);
    EXPECT_TRUE(contains(p, r, f.y));
    EXPECT_FALSE(contains(p, r, f.x));
    EXPECT_TRUE(p.is_commutative(e));
    EXPECT_FALSE(p.is_commutative(p.mul({p.add({e, n}), f.x})));
    EXPECT_EQ(fold_constant_conditions(e, p), e);
    EXPECT_FALSE(eval_const_bool(c, p).has_value());
    EXPECT_GT(display(p, e).size(), 100000u);
}
