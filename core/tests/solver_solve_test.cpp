/*
 * Checks the solver from the bottom up: the zero decision on constants, back substitution on
 * polynomials, then solve on expressions. Systems are parsed by solvertest::parse_into, and the
 * outcome is a variant whose alternative is tested before it is read. Points are turned into exact
 * rationals and sorted before comparison, so no test depends on the order in which solutions are
 * found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "kernel/eval_const.hpp"
#include "parse/parser.hpp"
#include "simplify/engine.hpp"
#include "solver/solve.hpp"
#include "solver_test_util.hpp"

using namespace quenlith;
using solver::BackSubstitution;
using solver::ZeroTest;
using kernel::ExprId;

namespace {

// Each call starts from an empty VarMap, which suffices because the texts passed in are constants
// without symbols.
ExprId parse_in(kernel::ExprPool& pool, const std::string& text) {
    parse::VarMap map;
    auto id = parse::parse(text, pool, map);
    if (!id) ADD_FAILURE() << text;
    return *id;
}

// The solver's zero test is the exact zero decision: zeros the simplifier
// leaves unreduced are zero, nonzero needs a proof, and numerics never give
// zero.
TEST(SolverZeroTest, IsTheExactZeroDecision) {
    kernel::ExprPool pool;
    struct Row {
        const char* text;
        ZeroTest want;
    };
    // For the long row put N = 10^40: sqrt(N^2 + 1) = N + 1/(2N) - 1/(8N^3) + ..., so what remains
    // is about -1.25 * 10^-121, far below what a double could resolve next to N.
    for (const Row& r : std::vector<Row>{
             {"0", ZeroTest::Zero},
             {"-3/7", ZeroTest::Nonzero},
             {"(1 - sqrt(1))/2", ZeroTest::Zero},
             {"sqrt(4)/2 - 1", ZeroTest::Zero},
             {"sqrt(2) - 1", ZeroTest::Nonzero},
             // Equal to 10^-40 but not zero: only a precise ball tells.
             {"sqrt(10^80 + 1) - 10^40 - 1/(2*10^40)", ZeroTest::Nonzero},
             // Zero, though not by the simplifier's rules: a radical is
             // tied to its base, and rational coefficients are collected.
             {"(sqrt(8)/2)^2 - 2", ZeroTest::Zero},
             {"sqrt(2)/2 + sqrt(2)/2 - sqrt(2)", ZeroTest::Zero},
             {"(1/2)^2 - 1/4", ZeroTest::Zero},
         })
        EXPECT_EQ(solver::zero_test(parse_in(pool, r.text), pool), r.want) << r.text;
}

// Values that simplify to rationals; the polynomials hold at them exactly.
std::vector<std::vector<mpq_class>> rational_points(const std::vector<solver::Solution>& sols,
                                                    const kernel::ExprPool& pool) {
    std::vector<std::vector<mpq_class>> out;
    for (const auto& s : sols) {
        std::vector<mpq_class> row;
        for (ExprId v : s) {
            auto q = kernel::const_rational(simplify::simplify(v, pool).value, pool);
            EXPECT_TRUE(q.has_value());
            // A value that is not rational has already failed the test; the 0 only keeps the row
            // as long as the variable list.
            row.push_back(q.value_or(0));
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Evaluates exactly, term by term, with powers as repeated multiplication; an exponent of 0 leaves
// the factor out. At (3, 1), x*y - 3*y gives 3 - 3 = 0. pt needs an entry for each exponent
// position.
mpq_class value_at(const poly::groebner::GbPoly& p, const std::vector<mpq_class>& pt) {
    mpq_class sum = 0;
    for (const auto& [e, c] : p.terms) {
        mpq_class t = c;
        for (std::size_t i = 0; i < e.size(); ++i)
            for (std::uint32_t k = 0; k < e[i]; ++k) t *= pt[i];
        sum += t;
    }
    return sum;
}

TEST(SolverBackSubstitution, DropsAPointThatAnUnsolvedPolynomialRefutes) {
    // The second polynomial gives x in {3, 0} at y = 1, but x*y - 3*y rules
    // out x = 0 there: the points are (1, 0), (2, 0), (3, 1).
    solvertest::Parsed p;
    // At y = 0 the second polynomial is x^2 - 3x + 2, with roots 1 and 2, and the third vanishes
    // for any x. At y = 1 the third becomes x - 3.
    solvertest::parse_into(p, {"y^2 - y", "x^2 - 3*x + 2 - 2*y", "x*y - 3*y"}, {"x", "y"});
    auto r = solver::back_substitute(p.polys, p.vars, p.pool);
    ASSERT_TRUE(r.has_value());
    auto* s = std::get_if<BackSubstitution::Solutions>(&r->value);
    ASSERT_NE(s, nullptr);
    auto pts = rational_points(s->solutions, p.pool);
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts, (std::vector<std::vector<mpq_class>>{{1, 0}, {2, 0}, {3, 1}}));
    // Substituting back checks the points against the polynomials themselves, independently of the
    // list above.
    for (const auto& pt : pts)
        for (const auto& g : p.polys) EXPECT_EQ(value_at(g, pt), 0);
}

TEST(SolverBackSubstitution, AVanishingLeadingCoefficientIsDegenerate) {
    // In x*y the coefficient of y is x, which is 0 at the root x = 0; in x*y - y it is x - 1,
    // which is 0 at x = 1. There y is free, so no finite list of points would be correct.
    for (const auto& eqs : std::vector<std::vector<std::string>>{{"x^2 - x", "x*y"}, {"x^2 - 1", "x*y - y"}}) {
        solvertest::Parsed p;
        solvertest::parse_into(p, eqs, {"x", "y"});
        auto r = solver::back_substitute(p.polys, p.vars, p.pool);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(std::holds_alternative<BackSubstitution::Degenerate>(r->value)) << eqs[0];
    }
}

TEST(SolverSolve, FiniteNonTriangularBasesAreReadThroughTheirChains) {
    solvertest::Parsed p;
    // x^2 - x and x*y both lead with x, so the basis is not triangular. y = 0 allows x = 0 or 1,
    // and y = 1 forces x = 0, which makes three points.
    solvertest::parse_into(p, {"x^2 - x", "x*y", "y^2 - y"}, {"x", "y"});
    auto r = solver::solve(p.eqs, p.vars, p.pool);
    ASSERT_TRUE(r.has_value());
    auto* s = std::get_if<solver::SolveOutcome::Solutions>(&r->value);
    ASSERT_NE(s, nullptr);
    auto pts = rational_points(s->solutions, p.pool);
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts, (std::vector<std::vector<mpq_class>>{{0, 0}, {0, 1}, {1, 0}}));
}

TEST(SolverSolve, BranchesPastTheBoundAnswerWithTheBasis) {
    // 2^13 points, each variable independently +-1.
    std::vector<std::string> eqs, vars;
    // Each equation doubles the number of branches, reaching 8192. The expected outcome is still a
    // successful result, holding the basis in place of the points.
    for (int i = 0; i < 13; ++i) {
        vars.push_back("x" + std::to_string(i));
        eqs.push_back("x" + std::to_string(i) + "^2 - 1");
    }
    solvertest::Parsed p;
    solvertest::parse_into(p, eqs, vars);
    auto r = solver::solve(p.eqs, p.vars, p.pool);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<solver::SolveOutcome::Basis>(r->value));
}

}  // namespace
