/*
 * Checks that number normalises rationals, how a node's children are listed with binder variables
 * marked, and how free_of answers under its choices of node kinds and binder handling. Children
 * are compared as ids in order. free_of runs over a table that puts x under several sorts of node,
 * then with a shared memo, and last on a graph with far more paths than nodes.
 */
#include <gtest/gtest.h>

#include <gmpxx.h>

#include "kernel/views.hpp"

using namespace quenlith::kernel;

namespace {
struct Fixture {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
};

std::vector<std::pair<ExprId, bool>> listed(const ExprPool& pool, ExprId id) {
    std::vector<std::pair<ExprId, bool>> out;
    for_each_child(pool.node(id), [&](ExprId c, bool bound) { out.emplace_back(c, bound); });
    return out;
}
}  // namespace

TEST(Views, NumberIsNormalised) {
    ExprPool p;
    // The mpq_class constructor does not reduce 6/3, so number itself must bring it to lowest
    // terms and give the integer 2, not a rational 2/1.
    EXPECT_EQ(p.number(mpq_class(6, 3)), p.integer(2));
    EXPECT_EQ(p.number(mpq_class(-3, 6)), p.rational(-1, 2));
    EXPECT_EQ(p.tag(p.number(mpq_class(0))), Tag::Integer);
    mpz_class big;
    mpz_ui_pow_ui(big.get_mpz_t(), 3, 80);
    // 3^80 needs more than 64 bits and shares no factor with 7, so both parts must arrive whole.
    EXPECT_EQ(p.number(mpq_class(big, 7)), p.rational_big(big, 7));
}

// Every kind in field order, the variable of each binder marked.
TEST(Views, ChildrenOfEveryKindWithBindersMarked) {
    Fixture f;
    auto& p = f.pool;
    ExprId one = p.integer(1);
    ExprId cond = p.lt(f.x, one);
    ExprId pw = p.piecewise({{cond, f.y}}, one);
    EXPECT_EQ(listed(p, pw), (std::vector<std::pair<ExprId, bool>>{{cond, false}, {f.y, false}, {one, false}}));
    ExprId fa = p.forall(f.x, cond);
    // Only the binder's own slot is marked; the x inside cond is not listed, as the walk covers
    // direct children.
    EXPECT_EQ(listed(p, fa), (std::vector<std::pair<ExprId, bool>>{{f.x, true}, {cond, false}}));
    ExprId poly = p.add({p.pow(f.x, p.integer(2)), p.integer(-2)});
    ExprId rs = p.root_sum(poly, f.x, f.y);
    EXPECT_EQ(listed(p, rs), (std::vector<std::pair<ExprId, bool>>{{poly, false}, {f.x, true}, {f.y, false}}));
    EXPECT_EQ(listed(p, p.pow(f.x, f.y)), (std::vector<std::pair<ExprId, bool>>{{f.x, false}, {f.y, false}}));
    EXPECT_TRUE(listed(p, one).empty());

    // The subsets the named readers take.
    EXPECT_EQ(children(p, p.big_o(f.x)), std::vector<ExprId>{});
    EXPECT_EQ(children_all(p, p.big_o(f.x)), std::vector<ExprId>{f.x});
    EXPECT_EQ(value_children(p.node(pw)), (std::vector<ExprId>{cond, f.y, one}));
    EXPECT_TRUE(children(p.node(fa), Through::Unbound).empty());
    EXPECT_EQ(children(p.node(fa), Through::Every), (std::vector<ExprId>{f.x, cond}));
    std::array<ExprId, 2> pair{};
    auto span = operator_children(p.node(p.pow(f.x, f.y)), pair);
    EXPECT_EQ(std::vector<ExprId>(span.begin(), span.end()), (std::vector<ExprId>{f.x, f.y}));
}

// The answers the three former walks gave, each kept by its variant.
TEST(Views, FreeOfByKindsAndBinders) {
    Fixture f;
    auto& p = f.pool;
    ExprId one = p.integer(1);
    ExprId under_pw = p.piecewise({{p.lt(f.x, one), f.y}}, one);
    ExprId under_o = p.add({f.y, p.big_o(f.x)});
    ExprId all_x = p.forall(f.x, p.lt(f.x, one));
    ExprId all_y = p.forall(f.y, p.lt(f.x, one));
    ExprId rs_x_summand = p.root_sum(p.add({p.pow(f.y, p.integer(2)), p.integer(-2)}), f.x, f.x);
    // Here x is in the polynomial as well. With binders respected the answer is still not free:
    // the variable covers the summand, while the x of the polynomial counts.
    ExprId rs_x_poly = p.root_sum(p.add({p.pow(f.x, p.integer(2)), p.integer(-2)}), f.x, f.x);
    ExprId inside = p.func("sin", {p.mul({f.y, p.pow(f.x, p.integer(2))})});

    struct Row {
        ExprId e;
        // True means free of x. Operators stops at piecewise, O, quantifiers and root sums, so an
        // x below one of them goes unseen.
        bool operators, every_ignoring, every_respecting;
    };
    const Row rows[] = {
        {f.x, false, false, false},
        {f.y, true, true, true},
        {inside, false, false, false},
        {under_pw, true, false, false},
        {under_o, true, false, false},
        {all_x, true, false, true},
        {all_y, true, false, false},
        {rs_x_summand, true, false, true},
        {rs_x_poly, true, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(free_of(p, r.e, f.x, Through::Operators), r.operators) << r.e;
        EXPECT_EQ(free_of(p, r.e, f.x, Through::Every, Binders::Ignore), r.every_ignoring) << r.e;
        // The defaults walk every kind and respect binders.
        EXPECT_EQ(free_of(p, r.e, f.x), r.every_respecting) << r.e;
    }
    // A subexpression is looked for as a node.
    EXPECT_FALSE(free_of(p, inside, p.pow(f.x, p.integer(2)), Through::Operators));

    // One memo answers later questions about parts of the same DAG.
    FreeMemo memo;
    // Entries are keyed by expression id alone, so one memo serves a single target and a single
    // choice of kinds and binders.
    EXPECT_TRUE(free_of(p, all_x, f.x, Through::Every, Binders::Respect, memo));
    EXPECT_FALSE(free_of(p, p.add({inside, all_x}), f.x, Through::Every, Binders::Respect, memo));
    EXPECT_FALSE(memo.at(inside));
}

// A DAG of doubling depth: each id once, so the walk ends at once.
TEST(Views, FreeOfWalksTheSharedDag) {
    Fixture f;
    auto& p = f.pool;
    ExprId e = p.add({f.y, p.integer(1)});
    // e is used twice per turn, which doubles the paths each time while adding at most two nodes.
    for (int i = 0; i < 200; ++i) e = p.mul({e, p.add({e, p.integer(1)})});
    EXPECT_TRUE(free_of(p, e, f.x));
    EXPECT_FALSE(free_of(p, p.add({e, f.x}), f.x));
}
