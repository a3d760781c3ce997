/*
 * Covers the path from an expression to a verdict on its variables. Formula::from_expr turns pool
 * expressions into trees, fold_constants and to_nnf rewrite them, and logic::formula_bounds reads
 * the result as either a map of intervals per variable or a Verdict. Trees are compared through
 * the short text made by shape. The interval operations behind the bounds are also tested alone,
 * and very deep or heavily shared inputs check that the walks stay within stack and node limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/pool.hpp"
#include "logic/formula.hpp"
#include "logic/satisfiable.hpp"

using namespace quenlith;
using logic::Formula;
using K = Formula::Kind;
using kernel::PredicateKind;

namespace {

// The pool is declared before x and y because their initialisers use it.
struct Fixture {
    kernel::ExprPool pool;
    kernel::ExprId x = pool.symbol("x", kernel::Domain::Real);
    kernel::ExprId y = pool.symbol("y", kernel::Domain::Real);
    kernel::ExprId n(int v) { return pool.integer(v); }
};

// A compact text of a tree, for comparing shapes.
std::string shape(const Formula& f) {
    // The text leaves out atom arguments and the names of bound variables, so equal shapes do not
    // prove equal formulas. It recurses once per level and suits shallow trees only.
    switch (f.kind) {
        // The digit is the enumerator's numeric value, so reordering PredicateKind breaks the
        // expected strings. The tests below rely on 0 for Lt, 1 for Le, 2 for Gt, 3 for Ge, 4 for
        // Eq, 5 for Ne and 6 for And.
        case K::Atom: return "A" + std::to_string(static_cast<int>(f.pred));
        case K::And: return "(" + shape(*f.left) + "&" + shape(*f.right) + ")";
        case K::Or: return "(" + shape(*f.left) + "|" + shape(*f.right) + ")";
        case K::Not: return "!" + shape(*f.left);
        case K::True: return "T";
        case K::False: return "F";
        case K::Forall: return "V" + shape(*f.left);
        case K::Exists: return "E" + shape(*f.left);
    }
    return "?";
}

}  // namespace

TEST(FormulaFromExpr, ShapesAndErrors) {
    Fixture t;
    auto& p = t.pool;
    const auto a = p.lt(t.x, t.n(1)), b = p.gt(t.y, t.n(0)), c = p.pred_eq(t.x, t.y);
    // A conjunction of several operands becomes nested binary nodes, grouped to the left.
    EXPECT_EQ(shape(*Formula::from_expr(p, p.pred_and({a, b, c}))), "((A0&A2)&A4)");
    // Empty connectives turn into their neutral elements, True for And and False for Or; a single
    // operand stands without a wrapper.
    EXPECT_EQ(shape(*Formula::from_expr(p, p.pred_and({}))), "T");
    EXPECT_EQ(shape(*Formula::from_expr(p, p.pred_or({}))), "F");
    EXPECT_EQ(shape(*Formula::from_expr(p, p.pred_and({a}))), "A0");
    EXPECT_EQ(shape(*Formula::from_expr(p, p.predicate(PredicateKind::True, {t.x, t.y}))), "T");
    EXPECT_EQ(shape(*Formula::from_expr(p, p.exists(t.x, p.pred_not(a)))), "E!A0");
    EXPECT_EQ(Formula::from_expr(p, t.x).error(), "expression is not a predicate or quantified formula");
    EXPECT_EQ(Formula::from_expr(p, p.add({t.x, t.y})).error(), "expression is not a predicate or quantified formula");
    EXPECT_EQ(Formula::from_expr(p, p.predicate(PredicateKind::Not, {a, b})).error(), "Not predicate arity must be 1");
    EXPECT_EQ(Formula::from_expr(p, p.predicate(PredicateKind::Lt, {t.x, t.y, t.x})).error(),
              "relation arity must be 2");
    // The first failure in a left-to-right walk wins.
    EXPECT_EQ(Formula::from_expr(p, p.pred_and({a, t.x, p.predicate(PredicateKind::Not, {a, b})})).error(),
              "expression is not a predicate or quantified formula");
}

TEST(FormulaFromExpr, SharedSubformulasAreBounded) {
    Fixture t;
    auto& p = t.pool;
    kernel::ExprId f = p.lt(t.x, t.n(1));
    // Each round uses the same id twice, so 40 new expression nodes describe a tree with 2^40
    // leaves. Conversion has to stop at its limit instead of expanding them.
    for (int i = 0; i < 40; ++i) f = p.pred_and({f, f});
    EXPECT_EQ(Formula::from_expr(p, f).error(), "formula exceeds the node limit");
}

TEST(FormulaNormalForms, NnfAndFolding) {
    Fixture t;
    auto& p = t.pool;
    const auto a = p.lt(t.x, t.n(0)), e1 = p.pred_eq(t.x, t.n(1)), le = p.le(t.y, t.n(2));
    // ¬∀x (x < 0) becomes ∃x (x ≥ 0): the quantifier flips and the negation is absorbed into the
    // relation.
    Formula f = Formula::to_nnf(*Formula::from_expr(p, p.pred_not(p.forall(t.x, a))));
    EXPECT_EQ(shape(f), "EA3");
    // ¬(x = 1 ∧ ¬(y ≤ 2)) becomes x ≠ 1 ∨ y ≤ 2; the double negation cancels.
    f = Formula::to_nnf(*Formula::from_expr(p, p.pred_not(p.pred_and({e1, p.pred_not(le)}))));
    EXPECT_EQ(shape(f), "(A5|A1)");
    f = Formula::fold_constants(*Formula::from_expr(p, p.pred_and({a, p.pred_or({p.pred_true(), le})})));
    EXPECT_EQ(shape(f), "A0");
    // Folding does not evaluate the Not of a constant, so the conjunction keeps both sides and is
    // not reduced to False.
    f = Formula::fold_constants(*Formula::from_expr(p, p.pred_and({a, p.pred_not(p.pred_true())})));
    EXPECT_EQ(shape(f), "(A0&!T)");
    // A negated atom of a connective kind keeps its Not; an atom True flips.
    f = Formula::to_nnf(Formula::not_(Formula::atom(PredicateKind::And, {})));
    EXPECT_EQ(shape(f), "!A6");
    f = Formula::to_nnf(Formula::not_(Formula::atom(PredicateKind::True, {})));
    EXPECT_EQ(shape(f), "F");
}

TEST(FormulaQueries, SymbolsAndQuantifiers) {
    Fixture t;
    auto& p = t.pool;
    Formula f = *Formula::from_expr(p, p.exists(t.x, p.gt(t.y, t.n(0))));
    // x occurs only as the bound variable and is still collected.
    EXPECT_EQ(Formula::collect_symbols(f, p), (std::set<kernel::ExprId>{t.x, t.y}));
    EXPECT_TRUE(Formula::has_quantifier(f));
    Formula g = f.clone();
    EXPECT_EQ(shape(g), shape(f));
    EXPECT_FALSE(Formula::has_quantifier(*Formula::from_expr(p, p.lt(t.x, t.y))));
}

TEST(FormulaDepth, DeepTreesWalkAndDropWithoutRecursion) {
    Fixture t;
    auto& p = t.pool;
    Formula f = Formula::atom(PredicateKind::Gt, {t.x, t.n(0)});
    // Every round adds a Not and an And, giving 600,000 levels. A recursive walk or destructor
    // would exhaust the stack, and f and its clone both have to be destroyed.
    for (int i = 0; i < 300000; ++i) f = Formula::not_(Formula::and_(std::move(f), Formula::true_()));
    Formula c = f.clone();
    EXPECT_FALSE(Formula::has_quantifier(c));
    EXPECT_EQ(Formula::collect_symbols(c, p).size(), 1u);
    // Folding drops each "∧ True". The 300,000 negations are an even number, so they cancel and x
    // > 0 is left to bound.
    Formula n = Formula::to_nnf(Formula::fold_constants(std::move(c)));
    auto r = logic::formula_bounds(n, p);
    ASSERT_TRUE(std::holds_alternative<logic::BoundsMap>(r));
}

TEST(Bounds, EmptinessAndIntersection) {
    using logic::Bounds;
    using logic::Endpoint;
    auto b = [](std::optional<Endpoint> lo, std::optional<Endpoint> hi) { return Bounds{lo, hi}; };
    const mpq_class one(1), two(2);
    // The flag in an Endpoint marks it as strict: {1, false} on both sides is the single point 1,
    // while {1, true} with {1, false} leaves nothing. A missing endpoint means unbounded.
    EXPECT_FALSE(logic::bounds_empty(b(Endpoint{one, true}, std::nullopt)));
    EXPECT_FALSE(logic::bounds_empty(b(Endpoint{one, false}, Endpoint{one, false})));
    EXPECT_TRUE(logic::bounds_empty(b(Endpoint{one, true}, Endpoint{one, false})));
    EXPECT_TRUE(logic::bounds_empty(b(Endpoint{two, false}, Endpoint{one, false})));
    EXPECT_FALSE(logic::bounds_empty(b(Endpoint{one, true}, Endpoint{two, true})));
    logic::BoundsMap m1{{1, b(Endpoint{one, false}, std::nullopt)}};
    logic::BoundsMap m2{{1, b(Endpoint{one, true}, Endpoint{two, false})}, {2, b(std::nullopt, Endpoint{one, true})}};
    // At equal values the strict endpoint wins: x ≥ 1 meets 1 < x ≤ 2 and gives 1 < x ≤ 2. Key 2,
    // present in one map only, is carried over.
    auto m = logic::intersect_bounds(m1, m2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at(1), b(Endpoint{one, true}, Endpoint{two, false}));
    EXPECT_EQ(m->size(), 2u);
    logic::BoundsMap m3{{1, b(std::nullopt, Endpoint{one, false})}};
    // 1 < x ≤ 2 and x ≤ 1 have no common point, which shows up as a missing result.
    EXPECT_FALSE(logic::intersect_bounds(*m, m3));
}

TEST(FormulaBounds, BranchesAndVerdicts) {
    Fixture t;
    auto& p = t.pool;
    auto bounds = [&](kernel::ExprId e) {
        return logic::formula_bounds(Formula::to_nnf(Formula::fold_constants(*Formula::from_expr(p, e))), p);
    };
    // The branch x < 0 contradicts x > 5 and drops out; x > 1 with x > 5 leaves the lower bound 5.
    auto r = bounds(p.pred_and({p.pred_or({p.lt(t.x, t.n(0)), p.gt(t.x, t.n(1))}), p.gt(t.x, t.n(5))}));
    ASSERT_TRUE(std::holds_alternative<logic::BoundsMap>(r));
    EXPECT_EQ(std::get<logic::BoundsMap>(r).at(t.x).lower->value, 5);
    EXPECT_EQ(std::get<logic::Verdict>(bounds(p.pred_and({p.gt(t.x, t.n(1)), p.lt(t.x, t.n(1))}))),
              logic::Verdict::Unsat);
    // The branch x > 2 contradicts x < 0, but x ≠ 1 is no single interval. With that branch
    // undecided the answer must be Unsupported, since Unsat would be wrong: x = −1 satisfies the
    // formula.
    EXPECT_EQ(std::get<logic::Verdict>(bounds(p.pred_and({p.pred_or({p.pred_ne(t.x, t.n(1)), p.gt(t.x, t.n(2))}),
                                                         p.lt(t.x, t.n(0))}))),
              logic::Verdict::Unsupported);
    EXPECT_EQ(std::get<logic::Verdict>(bounds(p.forall(t.x, p.gt(t.x, t.n(0))))), logic::Verdict::Unsupported);
}
