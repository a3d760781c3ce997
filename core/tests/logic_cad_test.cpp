/*
 * Exercises the CAD code from its parts up to whole sentences. Expressions built in a pool become
 * Formulas, whose atoms are collected as polynomials or evaluated at a sample, which is either a
 * rational or a root given by a polynomial and an isolating interval. Further tests cover root
 * location and the merging of polynomials, and the last one runs real::decide on closed sentences.
 * Results carry either a value or an error, so many checks dereference first to reach the truth
 * value.
 */
#include <gtest/gtest.h>

#include "kernel/pool.hpp"
#include "logic/formula.hpp"
#include "real/cad.hpp"

using namespace quenlith;
using logic::Formula;
using poly::RootInterval;
using poly::UniPoly;

namespace {

// The pool must stay the first member: x is created from it, and members are initialised in
// declaration order. Expression ids mean something only together with their own pool.
struct Fixture {
    kernel::ExprPool pool;
    kernel::ExprId x = pool.symbol("x", kernel::Domain::Real);
    kernel::ExprId n(int v) { return pool.integer(v); }
    kernel::ExprId sq(kernel::ExprId e) { return pool.pow(e, n(2)); }
    Formula f(kernel::ExprId e) { return *Formula::from_expr(pool, e); }
    // Coefficients run from the constant term upwards, so {-2, 0, 1} is x² − 2.
    UniPoly u(std::initializer_list<std::int64_t> c) {
        std::vector<std::int64_t> v(c);
        return UniPoly::from_coefficients(v, x);
    }
};

}  // namespace

TEST(CadAtoms, CollectedInOrderWithTheirErrors) {
    Fixture t;
    auto& p = t.pool;
    // (x < 1 ∧ True) ∨ x = 2
    Formula body = t.f(p.pred_or({p.pred_and({p.lt(t.x, t.n(1)), p.pred_true()}), p.pred_eq(t.x, t.n(2))}));
    // The True operand yields no atom, so two remain, in left-to-right order.
    auto atoms = real::collect_qf_atoms(p, body);
    ASSERT_TRUE(atoms);
    ASSERT_EQ(atoms->size(), 2u);
    EXPECT_EQ((*atoms)[0], real::relation_difference(p, t.x, t.n(1)));
    EXPECT_EQ((*atoms)[1], real::relation_difference(p, t.x, t.n(2)));
    // Not over a non-atom and Not over an atom of a connective kind are refused with different
    // messages.
    EXPECT_EQ(real::collect_qf_atoms(p, Formula::not_(Formula::true_())).error(),
              real::CadError::cad("`Not` expects a relational atom underneath in this CAD fragment"));
    EXPECT_EQ(real::collect_qf_atoms(p, Formula::not_(Formula::atom(kernel::PredicateKind::Or, {}))).error(),
              real::CadError::cad("NOT is only supported on relation atoms"));
    EXPECT_EQ(real::collect_qf_atoms(p, Formula::exists(t.x, Formula::true_())).error(),
              real::CadError::cad("expected quantifier-free Boolean combination of polynomials"));
    EXPECT_EQ(real::atom_polynomial(p, kernel::PredicateKind::Lt, {t.x}).error(),
              real::CadError::logic("relational predicate arity must be 2"));
}

TEST(CadSamples, RationalEvaluation) {
    Fixture t;
    auto& p = t.pool;
    Formula lt2 = t.f(p.lt(t.sq(t.x), t.n(2)));
    // (3/2)² = 9/4 exceeds 2, while 1² does not.
    EXPECT_FALSE(*real::eval_atom_at_sample(p, t.x, lt2, mpq_class(3, 2)));
    EXPECT_TRUE(*real::eval_atom_at_sample(p, t.x, lt2, mpq_class(1)));
    EXPECT_TRUE(*real::eval_atom_at_sample(p, t.x, t.f(p.pred_eq(t.x, t.x)), mpq_class(7)));
    // The constant 1/2 ends in a Conversion error. ASSERT_FALSE here tests for a missing value,
    // not for an atom that evaluates to false.
    auto half = real::eval_atom_at_sample(p, t.x, t.f(p.ge(t.x, p.rational(1, 2))), mpq_class(0));
    ASSERT_FALSE(half);
    EXPECT_EQ(half.error().kind, real::CadError::Kind::Conversion);
    EXPECT_EQ(real::eval_atom_at_sample(p, t.x, Formula::exists(t.x, Formula::true_()), 0).error(),
              real::CadError::cad("quantifiers not allowed inside QF eval"));
}

TEST(CadSamples, ExactSignsAtAnIrrationalRoot) {
    Fixture t;
    auto& p = t.pool;
    // Together s and iv name the sample √2, the one root of x² − 2 between 1 and 2.
    const UniPoly s = t.u({-2, 0, 1});
    const RootInterval iv{1, 2};
    auto at = [&](kernel::ExprId e) { return *real::refine_sample(p, t.x, t.f(e), iv, s); };
    // No rational squares to 2, so a sign taken at a rational approximation could not make this
    // equality true.
    EXPECT_TRUE(at(p.pred_eq(t.sq(t.x), t.n(2))));
    EXPECT_FALSE(at(p.pred_ne(t.sq(t.x), t.n(2))));
    EXPECT_TRUE(at(p.le(t.sq(t.x), t.n(2))));
    EXPECT_FALSE(at(p.lt(t.sq(t.x), t.n(2))));
    // 17/12 lies just above √2 and inside [1, 2]: the interval is narrowed
    // until the atom's own root leaves it.
    EXPECT_TRUE(at(p.lt(p.mul({t.n(12), t.x}), t.n(17))));
    EXPECT_FALSE(at(p.gt(p.mul({t.n(12), t.x}), t.n(17))));
}

TEST(CadSamples, RootInInterval) {
    Fixture t;
    // The zero polynomial vanishes everywhere, yet it is reported as having no root, like the
    // constant 5.
    EXPECT_FALSE(*real::root_in_interval(t.u({}), RootInterval{0, 9}));
    EXPECT_FALSE(*real::root_in_interval(t.u({5}), RootInterval{0, 9}));
    EXPECT_FALSE(*real::root_in_interval(t.u({-3, 1}), RootInterval{1, 2}));
    EXPECT_TRUE(*real::root_in_interval(t.u({-3, 1}), RootInterval{1, 4}));
    // A one-point interval is the exception to the rule on ends below: the point itself may be the
    // root.
    EXPECT_TRUE(*real::root_in_interval(t.u({-3, 1}), RootInterval{3, 3}));
    // An isolating interval keeps its root inside: a root at an end belongs
    // to a neighbour.
    EXPECT_FALSE(*real::root_in_interval(t.u({-3, 1}), RootInterval{1, 3}));
    EXPECT_FALSE(*real::root_in_interval(t.u({0, -1, 1}), RootInterval{0, 1}));
    EXPECT_TRUE(*real::root_in_interval(t.u({-2, 0, 1}), RootInterval{1, 2}));
}

TEST(CadProjection, CombinedSquarefreeHasTheDistinctRoots) {
    Fixture t;
    std::vector<UniPoly> ps;
    ps.push_back(t.u({1, -2, 1}));   // (x − 1)²
    ps.push_back(t.u({-1, 0, 1}));   // x² − 1
    UniPoly c = real::combined_squarefree(ps, t.x);
    // The inputs have roots 1, 1 and −1, 1; the distinct ones are −1 and 1, hence degree 2.
    EXPECT_EQ(c.degree(), 2);
    EXPECT_EQ(real::combined_squarefree({}, t.x).degree(), 0);
}

TEST(CadDecide, ClosedSentences) {
    Fixture t;
    auto& p = t.pool;
    // x² ≤ 0 holds at 0 alone, so the witness must be the root itself and not a point between
    // roots.
    auto d = real::decide(p, p.exists(t.x, p.le(t.sq(t.x), t.n(0))));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->truth);
    EXPECT_EQ(d->witness->second, 0);
    // This fails only at x = 0. A false sentence comes back without a witness.
    d = real::decide(p, p.forall(t.x, p.gt(t.sq(t.x), t.n(0))));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->truth);
    EXPECT_FALSE(d->witness);
    d = real::decide(p, p.lt(t.n(1), t.n(2)));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->truth);
    EXPECT_EQ(real::decide(p, t.x).error(), real::CadError::logic("expression is not a predicate or quantified formula"));
}
