/*
 * Drives the splitting of polynomial systems into triangular chains at three levels:
 * regular_chain_split on a list taken as it stands, triangularize_polys on arbitrary equations,
 * and triangularize on pool expressions. Small systems are compared with chains written out by
 * hand. Larger ones go through expect_covers, which intersects the ideals of the returned chains
 * and compares radicals with the input, so the chains may take another form as long as the zeros
 * agree. Variable 0 ranks highest throughout, so x comes before y and z.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "groebner_test_util.hpp"
#include "ideal_test_util.hpp"
#include "ideal/primary.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/buchberger.hpp"
#include "solver/regular_chains.hpp"

using namespace quenlith;
using gbtest::var;
using poly::groebner::buchberger;
using poly::groebner::GbPoly;
using poly::groebner::MonomialOrder;
using solver::RegularChain;

using namespace idealtest;
using namespace idealtest::ops;

namespace {

// Names go by position: entry i is the display name of variable i.
const std::vector<std::string> kXY = {"x", "y"};

// Each chain is triangular (main variables strictly ascending by position),
// and the chains together have the zeros of the input: the radical of their
// intersection is its radical.
void expect_covers(const std::vector<RegularChain>& chains, const Polys& input, std::size_t n) {
    // With no chains acc would stay empty and the comparison below would say nothing about the
    // input.
    ASSERT_FALSE(chains.empty());
    Polys acc;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const RegularChain& ch = chains[i];
        EXPECT_EQ(ch.n_vars, n);
        // The strict comparison rules out a shared main variable as well as a wrong order.
        // Dereferencing relies on chain elements being nonconstant, since a constant has no main
        // variable.
        for (std::size_t j = 1; j < ch.polys.size(); ++j)
            EXPECT_LT(*solver::main_variable(ch.polys[j - 1]), *solver::main_variable(ch.polys[j]));
        // The first chain seeds acc, because there is nothing to intersect with yet. Intersecting
        // ideals unites their zero sets, so after the loop acc describes the points of the chains
        // together.
        acc = i == 0 ? buchberger(ch.polys, kLex) : ideal::ideal_intersection(acc, ch.polys, kLex)->polys;
    }
    auto rad = ideal::radical(input, kLex);
    ASSERT_TRUE(rad) << rad.error().display();
    auto rad_acc = ideal::radical(acc, kLex);
    ASSERT_TRUE(rad_acc) << rad_acc.error().display();
    EXPECT_TRUE(same(rad_acc->polys, rad->polys));
}

}  // namespace

TEST(RegularChainSplit, MainVariableByTheOrder) {
    GbPoly x = var(2, 0), y = var(2, 1);
    // The factor 3 is there to show that the result is made monic: 3xy comes back as xy.
    auto ch = solver::regular_chain_split(std::vector{GbPoly::scale(x * y, 3)}, 2, kLex);
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->polys.size(), 1u);
    EXPECT_EQ(ch->polys[0], x * y);
    // The main variable is the lowest index that occurs, so xy gives 0, y^2 - 1 gives 1 and a
    // constant gives none.
    EXPECT_EQ(solver::main_variable(x * y), 0u);
    EXPECT_EQ(solver::main_variable(y * y - c(2, 1)), 1u);
    EXPECT_FALSE(solver::main_variable(c(2, 5)));

    // x - y and y^2 - 1 have different main variables: both stay.
    ch = solver::regular_chain_split(std::vector{y * y - c(2, 1), x - y}, 2, kLex);
    // The input lists the polynomial in y first; the chain comes back sorted by main variable.
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->polys.size(), 2u);
    EXPECT_EQ(ch->polys[0], x - y);
    EXPECT_EQ(ch->polys[1], y * y - c(2, 1));

    // Constants and zero have no main variable and are left out, which yields an empty chain and
    // not an error.
    ch = solver::regular_chain_split(std::vector{c(2, 2), GbPoly::zero(2)}, 2, kLex);
    ASSERT_TRUE(ch);
    EXPECT_TRUE(ch->polys.empty());
}

TEST(RegularChainSplit, SharedMainVariableIsRefused) {
    GbPoly x = var(2, 0), y = var(2, 1);
    // y^2 - x and x - 1 both have main variable x. The split does not reduce them against each
    // other, although the system has the single point (1, 1).
    Polys polys = {y * y - x, GbPoly::scale(y, 2) - c(2, 2), x - c(2, 1)};
    auto ch = solver::regular_chain_split(polys, 2, kLex);
    ASSERT_FALSE(ch);
    EXPECT_EQ(ch.error().kind, solver::SolverError::Kind::NotTriangular);
    EXPECT_EQ(ch.error().display(), "triangular decomposition: several basis polynomials share main variable x0");
    // Without names the message falls back to x and the index; with names it uses the caller's.
    EXPECT_EQ(solver::regular_chain_split(polys, 2, kLex, kXY).error().display(),
              "triangular decomposition: several basis polynomials share main variable x");
}

TEST(Triangularize, Examples) {
    GbPoly x = var(2, 0), y = var(2, 1);
    GbPoly y1 = var(1, 0);
    struct Case {
        const char* name;
        Polys eqs;
        std::vector<std::string> names;
        std::vector<Polys> want;
    };
    // Splitting happens over the rationals: y^2 - 1/4 gives two chains, while x^2 - 2 stays whole.
    // (y - 1)^2 keeps its square, and the constant 1 has no zeros, hence no chains.
    std::vector<Case> cases = {
        {"x-1, y^2-1", {x - c(2, 1), y * y - c(2, 1)}, kXY, {{x - c(2, 1), y - c(2, 1)}, {x - c(2, 1), y + c(2, 1)}}},
        {"x^2-2", {y1 * y1 - c(1, 2)}, {"x"}, {{y1 * y1 - c(1, 2)}}},
        {"(y-1)^2", {(y1 - c(1, 1)) * (y1 - c(1, 1))}, {"y"}, {{(y1 - c(1, 1)) * (y1 - c(1, 1))}}},
        {"1", {c(2, 1)}, kXY, {}},
        {"y^2-1/4", {y1 * y1 - c(1, mpq_class(1, 4))}, {"y"}, {{y1 - c(1, mpq_class(1, 2))}, {y1 + c(1, mpq_class(1, 2))}}},
        // The element in y alone used to be dropped.
        {"x-y, y^2-1", {x - y, y * y - c(2, 1)}, kXY, {{x - y, y - c(2, 1)}, {x - y, y + c(2, 1)}}},
    };
    for (const auto& k : cases) {
        auto r = solver::triangularize_polys(k.eqs, k.names);
        ASSERT_TRUE(r) << k.name << ": " << r.error().display();
        ASSERT_EQ(r->size(), k.want.size()) << k.name;
        for (std::size_t i = 0; i < k.want.size(); ++i) {
            // The order of the chains is the order of the integer factors.
            bool found = false;
            // A chain matches if it equals the listed polynomials or what buchberger makes of
            // them. Together with the size check above, this accounts for the whole result.
            for (const auto& ch : *r) found = found || ch.polys == buchberger(k.want[i], kLex) || ch.polys == k.want[i];
            EXPECT_TRUE(found) << k.name << " chain " << i;
        }
    }
    // Without variables the answer is an empty list, even though an equation is given.
    EXPECT_TRUE(solver::triangularize_polys({x}, {})->empty());
}

// A zero-dimensional Lex basis with two elements in x splits into the
// chains of its points.
TEST(Triangularize, SharedMainVariableSplitsZeroDimensionally) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    // In the first system x = 1 allows y = 1 or -1 and x = -1 forces y = 1, three points in all.
    // The third has five, among them (0, 1, 1) and (0, 1, -1).
    std::vector<Polys> systems = {
        {x * x - c(n, 1), (x - c(n, 1)) * (y - c(n, 1)), y * y - c(n, 1), z - x},
        {x * x - c(n, 1), (x - c(n, 1)) * y, y * y - y, z - c(n, 1)},
        {x * x * x - x, x * y, y * y - y, z * z - y},
    };
    for (const Polys& s : systems) {
        // Guards the premise: if the direct split accepted the basis, the system would no longer
        // reach the case this test is about.
        ASSERT_FALSE(solver::regular_chain_split(buchberger(s, kLex), n, kLex));
        auto r = solver::triangularize_polys(s, std::vector<std::string>{"x", "y", "z"});
        ASSERT_TRUE(r) << r.error().display();
        // A chain with finitely many zeros needs one polynomial for each variable, so none may be
        // missing.
        for (const auto& ch : *r) EXPECT_EQ(ch.polys.size(), n);
        expect_covers(*r, s, n);
    }
}

// Without a shared main variable the chain keeps its multiplicities and
// splits only along the last variable.
TEST(Triangularize, TriangularBasisSplitsOnTheLastVariable) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    // z^3 - z has the factors z, z - 1 and z + 1, which gives the three chains expected below. y^2
    // - 1 would factor too but is left whole, otherwise there would be six.
    Polys s = {(x - y) * (x - y), y * y - c(n, 1), z * z * z - z};
    auto r = solver::triangularize_polys(s, std::vector<std::string>{"x", "y", "z"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 3u);
    expect_covers(*r, s, n);
}

TEST(Triangularize, PositiveDimensionalSharedVariableIsAnError) {
    const std::size_t n = 3;
    GbPoly x = var(n, 0), y = var(n, 1), z = var(n, 2);
    // The zeros contain the whole plane x = 0, so there are no finitely many points to split into.
    // The names a, b, c differ from the local ones to show that the message uses the caller's.
    auto r = solver::triangularize_polys({x * y, x * z}, std::vector<std::string>{"a", "b", "c"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "triangular decomposition: several basis polynomials share main variable a");
}

TEST(Triangularize, FromExpressions) {
    kernel::ExprPool pool;
    auto x = pool.symbol("x", kernel::Domain::Complex);
    auto y = pool.symbol("y", kernel::Domain::Complex);
    auto w = pool.symbol("w", kernel::Domain::Complex);
    auto e1 = pool.add({x, pool.mul({pool.integer(-1), y})});
    auto e2 = pool.add({pool.pow(y, pool.integer(2)), pool.integer(-1)});
    std::vector<kernel::ExprId> vars = {x, y};
    auto r = solver::triangularize(std::vector{e1, e2}, vars, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u);
    // w is a symbol of the pool but not in vars, so it is reported and not treated as a parameter.
    auto bad = solver::triangularize(std::vector{pool.add({x, w})}, vars, pool);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "the equations hold the symbol w, which is not among the variables");
    auto transcendental = solver::triangularize(std::vector{pool.func("sin", {x})}, vars, pool);
    ASSERT_FALSE(transcendental);
    EXPECT_EQ(transcendental.error().kind, solver::SolverError::Kind::NotPolynomial);
    // The empty variable list is answered before the symbols are looked at: x + w was an error
    // above and passes here.
    std::vector<kernel::ExprId> none;
    EXPECT_TRUE(solver::triangularize(std::vector{pool.add({x, w})}, none, pool)->empty());
}
