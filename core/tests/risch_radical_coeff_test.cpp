/*
 * Solves v' + v = a, the equation behind ∫ a·exp(x) dx, for coefficients a that contain radicals.
 * Solvable coefficients are mostly made backwards from a chosen v, sent through the solver, and
 * the answer is differentiated and compared numerically with a·exp(x). Failures come in two kinds
 * that must not be mixed up: NonElementary claims a proof that no solution exists, while
 * NotImplemented claims nothing. The later tests take the helpers beneath the solver one by one,
 * namely the walkers that find radicals in an expression and the arithmetic on a + b·√W.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "integrate/risch/exp_case_nested.hpp"
#include "integrate/risch/exp_case_rde.hpp"
#include "integrate/risch/exp_case_sqrt.hpp"
#include "risch_exp_fixture.hpp"
#include "risch_radical_check.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using integrate::IntegrationError;
using kernel::ExprId;
using poly::QPoly;
using test_support::derivative_of;
using test_support::differentiates_to;

namespace {

// θ = exp(x), η' = 1: every coefficient a solves as v with v' + v = a.
struct Fx : test_support::RischExpPool {
    // Built through the base class, whose pool already exists when this member is initialised.
    ExprId th = e("exp(x)");
    const QPoly eta_p{1};
    kernel::DerivationLog log;

    std::expected<ExprId, IntegrationError> solve(ExprId a) {
        // Tests count the entries after a call, so steps left by an earlier solve on the same
        // fixture have to go first.
        log.clear();
        return risch_exp_coefficient_rde(a, 1, eta_p, p.integer(1), x, th, x, p, log);
    }
    // v' + v for v built with the given radicals.
    ExprId coefficient_of(ExprId v) { return simplify::simplify(p.add({derivative_of(v, x, p), v}), p).value; }
    // Builds one power node with a rational exponent: pw("x + 1", 3, 2) is (x + 1)^(3/2).
    ExprId pw(const std::string& base, std::int64_t num, std::int64_t den) {
        return p.pow(e(base), p.rational_i64(num, den));
    }
};

}  // namespace

// Coefficients made as v' + v for v over one radical field: each case takes
// its own and the answer differentiates back to a·exp(x).
TEST(RischRadicalCoeff, CasesSolve) {
    Fx t;
    auto& p = t.p;
    struct Row {
        ExprId v;
        const char* step;
    };
    // The step names the case that has to take the row: one square root, one cube root, two
    // separate square roots, or a root under a root. A row solved by another case fails even if
    // its answer is right.
    const std::vector<Row> rows = {
        {t.e("x*sqrt(x^2 + 1)"), "risch_exp_sqrt_poly"},
        {t.e("sqrt(x + 1)/x + 1/x"), "risch_exp_sqrt_poly"},
        {t.pw("x + 1", 3, 2), "risch_exp_sqrt_poly"},
        {t.pw("x^2 + 1", 1, 3), "risch_exp_radical_poly"},
        {p.add({t.pw("x + 2", 2, 3), t.x}), "risch_exp_radical_poly"},
        {t.e("sqrt(x) + x*sqrt(x + 1)"), "risch_exp_compositum_poly"},
        {t.e("sqrt(x + 1)*sqrt(x + 2)/x"), "risch_exp_compositum_poly"},
        {t.e("sqrt(x + sqrt(x + 1))"), "risch_exp_nested_radical_poly"},
        {t.e("x*sqrt(x^2 + sqrt(x))"), "risch_exp_nested_radical_poly"},
    };
    for (const auto& r : rows) {
        // Since (v·exp(x))' = (v' + v)·exp(x), an answer is known to exist. For v = x·√(x² + 1)
        // the coefficient is (2x² + 1)/√(x² + 1) + x·√(x² + 1).
        const ExprId a = t.coefficient_of(r.v);
        SCOPED_TRACE(t.show(a));
        auto T = t.solve(a);
        ASSERT_TRUE(T) << T.error().message;
        ASSERT_EQ(t.log.size(), 1u);
        EXPECT_EQ(t.log[0].rule, r.step);
        // The log records the bare coefficient, not its product with exp(x).
        EXPECT_EQ(t.log[0].before, a);
        // The default interval [0.2, 4] keeps the radicands here positive and stays clear of the
        // pole at 0, so the sample points are real.
        EXPECT_TRUE(differentiates_to(*T, p.mul({a, t.th}), t.x, p));
    }
}

TEST(RischRadicalCoeff, ProofsAndMessages) {
    Fx t;
    struct Row {
        ExprId a;
        IntegrationError::Kind kind;
        std::string message;
    };
    const ExprId cube = t.pw("x", 1, 3);
    // Messages are compared whole. The first part names the field that was searched, and the
    // coefficient is printed by the same routine that the expected text calls.
    const std::vector<Row> rows = {
        {t.e("sqrt(x)"), IntegrationError::Kind::NonElementary,
         "the Risch DE over ℚ(x)(√(x)) for ∫ sqrt(x) · exp(η)^1 dx has no rational solution"},
        {cube, IntegrationError::Kind::NonElementary,
         "the Risch DE over ℚ(x)(x^(1/3)) for ∫ " + t.show(cube) + " · exp(η)^1 dx has no rational solution"},
        {t.e("sqrt(x) + sqrt(x + 1)"), IntegrationError::Kind::NonElementary,
         "the coupled Risch DE over ℚ(x)(√p+√q) for ∫ " + t.show(t.e("sqrt(x) + sqrt(x + 1)")) +
             " · exp(η)^1 dx has no rational solution"},
        {t.e("sqrt(x + sqrt(x + 1))"), IntegrationError::Kind::NonElementary,
         "the coupled Risch DE over ℚ(x)(√(a+√b)) for ∫ " + t.show(t.e("sqrt(x + sqrt(x + 1))")) +
             " · exp(η)^1 dx has no rational solution"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(t.show(r.a));
        auto T = t.solve(r.a);
        ASSERT_FALSE(T);
        EXPECT_EQ(T.error().kind, r.kind);
        EXPECT_EQ(T.error().message, r.message);
        // A failed attempt must leave no step in the log, or a derivation would show work that led
        // nowhere.
        EXPECT_TRUE(t.log.empty());
    }
}

// With P = x²(x + 1) not square-free the solution 1/x has a pole at the
// double root: a failure there proves nothing.
TEST(RischRadicalCoeff, DoubleRootIsNoProof) {
    Fx t;
    // For x > 0 the root is x·√(x + 1), so a = (2x + 3)/(2√(x + 1)), which is v' + v for v = √(x +
    // 1). Written over the given root, v is (1/x)·√(x³ + x²), and that is where the pole at the
    // double root comes from.
    const ExprId a = t.e("(2*x + 3)/(2*x*(x + 1))*sqrt(x^3 + x^2)");
    auto T = t.solve(a);
    ASSERT_TRUE(T) << T.error().message;
    EXPECT_TRUE(differentiates_to(*T, t.p.mul({a, t.th}), t.x, t.p));
    // x·√(x + 1)·exp(x) has no elementary antiderivative, but over this P the
    // search is no proof.
    auto N = t.solve(t.e("sqrt(x^3 + x^2)"));
    ASSERT_FALSE(N);
    EXPECT_EQ(N.error().kind, IntegrationError::Kind::NotImplemented);
    // A square radicand: √P is rational, the pole lies at its root.
    const ExprId sq = t.e("sqrt(x^2 + 2*x + 1)");
    auto S = t.solve(sq);
    ASSERT_TRUE(S);
    EXPECT_TRUE(differentiates_to(*S, t.p.mul({sq, t.th}), t.x, t.p));
}

// √x with √(4x), and √(x + 1 + √(4x)) = √x + 1: the quartic factors, the
// quotient is a ring; a failure is not a proof, a solution still stands.
TEST(RischRadicalCoeff, RingsAreNoProof) {
    Fx t;
    auto& p = t.p;
    // For x > 0 these are 3√x, √x + 1 and x² + √x, so one root would be enough although two are
    // written.
    for (const char* s : {"sqrt(x) + sqrt(4*x)", "sqrt(x + 1 + sqrt(4*x))", "sqrt(x)*sqrt(x^3) + sqrt(x)"}) {
        const ExprId a = t.e(s);
        SCOPED_TRACE(s);
        auto T = t.solve(a);
        ASSERT_FALSE(T);
        EXPECT_EQ(T.error().kind, IntegrationError::Kind::NotImplemented);
        EXPECT_EQ(T.error().message, "coefficient " + t.show(a) +
                                         " of exp(η)^1 is not a polynomial or rational function over a supported "
                                         "algebraic extension; mixed/nested generators are not yet supported");
    }
    // These coefficients are made from a known v, so a solution exists. Solving them or giving up
    // are both accepted; a claim of NonElementary would be false.
    for (const char* s : {"sqrt(x) + x*sqrt(4*x)", "x*sqrt(x + 1 + sqrt(4*x))"}) {
        const ExprId a = t.coefficient_of(t.e(s));
        SCOPED_TRACE(t.show(a));
        auto T = t.solve(a);
        if (T) EXPECT_TRUE(differentiates_to(*T, p.mul({a, t.th}), t.x, p));
        else EXPECT_NE(T.error().kind, IntegrationError::Kind::NonElementary);
    }
    // y = √(a + √b) satisfies y⁴ - 2a·y² + (a² - b) = 0. With a = 1 + x and b = 4x the last term
    // is (x - 1)², and the quartic factors as (y² - 2y - x + 1)(y² + 2y - x + 1). With a = x and b
    // = x + 1 it is x² - x - 1, which is no square, and neither is b.
    EXPECT_TRUE(nested_quartic_splits(QPoly{1, 1}, QPoly{0, 4}));
    EXPECT_FALSE(nested_quartic_splits(QPoly{0, 1}, QPoly{1, 1}));
}

// A power past the degree bound is refused before it is formed.
TEST(RischRadicalCoeff, HugePowers) {
    Fx t;
    // The fractional exponents are in lowest terms, INT64_MIN + 1 being odd, so they stay real
    // roots. INT64_MIN in the last entry has no positive counterpart in 64 bits, so code that
    // negates an exponent has to handle it apart.
    for (ExprId a : {t.pw("x + 1", 1000000000001, 2), t.pw("x^2 + 1", 1000000000001, 3),
                     t.p.mul({t.pw("x", 1, 2), t.pw("x + 1", INT64_MIN + 1, 2)}),
                     t.p.pow(t.e("sqrt(x + sqrt(x + 1))"), t.p.integer_i64(INT64_MIN))}) {
        auto T = t.solve(a);
        ASSERT_FALSE(T);
        EXPECT_EQ(T.error().kind, IntegrationError::Kind::NotImplemented) << t.show(a);
    }
}

TEST(RischRadicalCoeff, SqrtWalkers) {
    Fx t;
    auto& p = t.p;
    std::vector<SqrtPolyNode> nodes;
    std::vector<QPoly> rads;
    const ExprId e = p.mul({t.e("sqrt(x^2 + 1)"), t.pw("x + 1", 3, 2)});
    collect_sqrt_poly_nodes(e, t.x, p, nodes);
    collect_sqrt_radicands(e, t.x, p, rads);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(rads.size(), 2u);
    // Three things that are not collected: a constant radicand, a radicand with a second symbol,
    // and a root inside another function.
    for (const char* s : {"sqrt(4)", "sqrt(x*y)", "exp(sqrt(x))"}) {
        std::vector<SqrtPolyNode> n;
        std::vector<QPoly> r;
        collect_sqrt_poly_nodes(t.e(s), t.x, p, n);
        collect_sqrt_radicands(t.e(s), t.x, p, r);
        EXPECT_TRUE(n.empty() && r.empty()) << s;
    }
    // (x + √x)^(1/2): the node walker enters the base, the radicand walker does not.
    std::vector<SqrtPolyNode> n;
    std::vector<QPoly> r;
    const ExprId nested = p.pow(t.e("x + sqrt(x)"), p.rational(1, 2));
    collect_sqrt_poly_nodes(nested, t.x, p, n);
    collect_sqrt_radicands(nested, t.x, p, r);
    EXPECT_EQ(n.size(), 1u);
    EXPECT_TRUE(r.empty());
    // With α = √x + √(x + 1), α³ = (4x + 3)·√x + (4x + 1)·√(x + 1), so √x = (α³ - (4x + 1)·α)/2.
    // That puts (-1 - 4x)/2 at α and 1/2 at α³. The even powers are zero, stored as an empty
    // numerator.
    const auto c = compositum_sqrt_coords(QPoly{0, 1}, QPoly{1, 1});
    EXPECT_EQ(c[1], RatFn::create(QPoly{-1, -4}, QPoly{2}));
    EXPECT_EQ(c[3], RatFn::create(QPoly{1}, QPoly{2}));
    EXPECT_TRUE(c[0].num.empty() && c[2].num.empty());
}

TEST(RischRadicalCoeff, NestedRecognition) {
    Fx t;
    auto& p = t.p;
    using Pair = std::pair<QPoly, QPoly>;
    // Each pair (a, b) stands for a root √(a + √b), with both polynomials given from the constant
    // term up.
    auto nested = [&](ExprId e) {
        std::vector<Pair> out;
        collect_nested_sqrts(e, t.x, p, out);
        return out;
    };
    EXPECT_EQ(nested(t.e("sqrt(x + sqrt(x + 1))")), (std::vector<Pair>{{{0, 1}, {1, 1}}}));
    EXPECT_EQ(nested(t.e("sqrt(3 + sqrt(2))")), (std::vector<Pair>{{{3}, {2}}}));
    EXPECT_EQ(nested(t.e("sqrt(x + sqrt(x^3))")), (std::vector<Pair>{{{0, 1}, {0, 0, 0, 1}}}));
    EXPECT_EQ(nested(t.e("sqrt(x + sqrt(4*x^2 + 1))")), (std::vector<Pair>{{{0, 1}, {1, 0, 4}}}));
    EXPECT_EQ(nested(p.pow(t.e("x + sqrt(2)"), p.rational(3, 2))), (std::vector<Pair>{{{0, 1}, {2}}}));
    EXPECT_EQ(nested(p.pow(p.add({t.x, t.pw("x + 1", 1, 2)}), p.rational(1, 2))),
              (std::vector<Pair>{{{0, 1}, {1, 1}}}));
    // Each node once: a repeated root is collected once.
    EXPECT_EQ(nested(t.e("sqrt(x + sqrt(x))*sqrt(x + sqrt(x))")).size(), 1u);
    // These do not count as nested: an inner root that is itself rational, as for x², 4 and (x +
    // 1)²; no term beside the inner root; a factor in front of it; two inner roots; a second
    // symbol; a root inside exp; and an inner power 3/2. By contrast √(x³) is accepted above,
    // because its cube is inside the radicand.
    for (ExprId e : {t.e("sqrt(x + sqrt(x^2))"), t.e("sqrt(1 + sqrt(4))"), t.e("sqrt(x + sqrt(x^2 + 2*x + 1))"),
                     t.e("sqrt(sqrt(x))"), t.e("sqrt(x + 2*sqrt(x))"), t.e("sqrt(x + sqrt(x) + sqrt(x + 1))"),
                     t.e("sqrt(x + sqrt(x)*y)"), t.e("exp(sqrt(x + sqrt(x)))"),
                     p.pow(p.add({t.x, t.pw("x + 1", 3, 2)}), p.rational(1, 2))})
        EXPECT_TRUE(nested(e).empty()) << t.show(e);
}

TEST(RischRadicalCoeff, SqrtExtElements) {
    Fx t;
    auto& p = t.p;
    // Elements here are a + b·t with t² = W = x, and s is the expression that is read as t.
    const QPoly W{0, 1};
    const ExprId s = t.e("sqrt(x)");
    // a + b·t against the value at a point: a(2) + b(2)·√2.
    auto value = [&](ExprId e) -> std::optional<std::pair<double, double>> {
        auto r = expr_to_sqrt_ext(e, s, W, t.x, p);
        if (!r) return std::nullopt;
        auto at = [](const poly::RatfnPair& f) {
            auto ev = [](const QPoly& q) {
                mpq_class v = 0;
                // Horner's scheme at x = 2 in exact rationals; rounding happens once, after the
                // division.
                for (std::size_t i = q.size(); i-- > 0;) v = v * 2 + q[i];
                return v;
            };
            return mpq_class(ev(f.first) / ev(f.second)).get_d();
        };
        return std::pair{at(r->a), at(r->b)};
    };
    struct Row {
        ExprId e;
        double a, b;
    };
    // Expected values are at x = 2. √x cubed is x·√x, giving (0, 2); 1/√x = √x/x gives (0, 1/2);
    // 1/(1 + √x) = (1 - √x)/(1 - x) gives (-1, 1).
    const std::vector<Row> rows = {
        {t.e("x + 1"), 3, 0},           {s, 0, 1},
        {t.e("x*sqrt(x)"), 0, 2},       {t.e("sqrt(x)*sqrt(x)"), 2, 0},
        {p.pow(s, p.integer(3)), 0, 2}, {t.pw("x", 3, 2), 0, 2},
        {t.e("1/sqrt(x)"), 0, 0.5},     {t.e("1/(1 + sqrt(x))"), 1.0 / (1 - 2), -1.0 / (1 - 2)},
    };
    for (const auto& r : rows) {
        auto v = value(r.e);
        ASSERT_TRUE(v) << t.show(r.e);
        EXPECT_DOUBLE_EQ(v->first, r.a) << t.show(r.e);
        EXPECT_DOUBLE_EQ(v->second, r.b) << t.show(r.e);
    }
    // The last entry divides by an element that cancels to zero, which is known only after its
    // terms are added; the others lie outside ℚ(x)(√x).
    for (ExprId e : {t.pw("x", 1, 3), t.e("sin(sqrt(x))"), t.e("sin(x)"), t.e("sqrt(x + 1)"),
                     t.e("1/(sqrt(x) - sqrt(x))")})
        EXPECT_FALSE(value(e)) << t.show(e);
    EXPECT_FALSE(sqrt_ext_pow(sqrt_ext_gen(), INT64_MIN, W));
    // Shared sums of fractions double their denominators' degree per level
    // unreduced: refused past the bound instead of grown.
    ExprId d = t.e("1/x + sqrt(x)");
    for (int i = 0; i < 64; ++i) d = p.add({d, d});
    EXPECT_FALSE(expr_to_sqrt_ext(d, s, W, t.x, p));
    ExprId c = t.e("3 + sqrt(x)");
    // After 64 squarings c stands for (3 + √x)^(2^64), whose part free of the root would have
    // degree 2^63 in x. It must be refused along the way.
    for (int i = 0; i < 64; ++i) c = p.mul({c, c});
    EXPECT_FALSE(expr_to_sqrt_ext(c, s, W, t.x, p));
}
