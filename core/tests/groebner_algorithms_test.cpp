/*
 * Runs Buchberger, F5 and FGLM on the same ideals and requires them to agree. A reduced Gröbner
 * basis is unique for a given order, so results can be compared exactly, as sets where the listing
 * order may differ. FGLM starts from a finished GRevLex basis and turns it into a Lex one; it
 * needs finitely many standard monomials and charges its work to a WorkMeter, returning nothing
 * when a bound is met. The front end compute_lex_via_fglm then falls back to Buchberger under Lex.
 */
#include <gtest/gtest.h>

#include "groebner_test_util.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/f5.hpp"
#include "poly/groebner/fglm.hpp"

using namespace quenlith::poly::groebner;
using gbtest::as_set;
using gbtest::expect_reduced_gb;
using gbtest::P;

namespace {
constexpr MonomialOrder Lex = MonomialOrder::Lex;
constexpr MonomialOrder GrLex = MonomialOrder::GrLex;
constexpr MonomialOrder GRevLex = MonomialOrder::GRevLex;

// x0 = x, x1 = y.
GbPoly x2_minus_y() { return P(2, {{1, {2, 0}}, {-1, {0, 1}}}); }
// With x^2 - y this is already a reduced basis in all three orders: the leading monomials x^2 and
// y^2 are coprime and divide no other term.
GbPoly y2_minus_1() { return P(2, {{1, {0, 2}}, {-1, {0, 0}}}); }
}  // namespace

TEST(GroebnerAlgorithms, SmallCasesTable) {
    struct Case {
        const char* what;
        std::vector<GbPoly> gens;
        MonomialOrder order;
        std::vector<GbPoly> want;  // in the order Buchberger returns
    };
    GbPoly x = P(2, {{1, {1, 0}}}), y = P(2, {{1, {0, 1}}});
    // In the whole-ring case x - (x - 1) = 1 lies in the ideal. For the circle, replacing x by y
    // gives 2y^2 - 1, made monic as y^2 - 1/2.
    const Case cases[] = {
        {"empty", {}, Lex, {}},
        {"only zeros", {GbPoly::zero(2), GbPoly::zero(2)}, GRevLex, {}},
        {"one generator made monic", {P(2, {{3, {1, 1}}, {6, {0, 0}}})}, GrLex, {P(2, {{1, {1, 1}}, {2, {0, 0}}})}},
        {"coprime leading monomials", {x2_minus_y(), y2_minus_1()}, GrLex, {x2_minus_y(), y2_minus_1()}},
        {"whole ring", {P(2, {{1, {1, 0}}, {-1, {0, 0}}}), P(2, {{1, {1, 0}}})}, Lex, {GbPoly::constant(1, 2)}},
        {"duplicates", {x2_minus_y(), x2_minus_y()}, Lex, {x2_minus_y()}},
        // x^2 + y^2 - 1, x - y under Lex: x - y, y^2 - 1/2.
        {"circle and line",
         {P(2, {{1, {2, 0}}, {1, {0, 2}}, {-1, {0, 0}}}), P(2, {{1, {1, 0}}, {-1, {0, 1}}})},
         Lex,
         {P(2, {{1, {1, 0}}, {-1, {0, 1}}}), P(2, {{1, {0, 2}}, {mpq_class(-1, 2), {0, 0}}})}},
    };
    for (const Case& c : cases) {
        auto b = buchberger(c.gens, c.order);
        // Buchberger's list is compared in order, larger leading monomial first; F5 is held only
        // to the same set.
        EXPECT_EQ(b, c.want) << c.what;
        EXPECT_EQ(as_set(f5(c.gens, c.order)), as_set(c.want)) << c.what;
    }
    // A zero generator first keeps the input positions as signature indices.
    EXPECT_EQ(as_set(f5({GbPoly::zero(2), x2_minus_y(), y2_minus_1()}, GRevLex)),
              as_set({x2_minus_y(), y2_minus_1()}));
    (void)x;
    (void)y;
}

TEST(GroebnerAlgorithms, FglmOverQStopsAtTheMetersBounds) {
    // katsura-4's change of order takes a few hundred row operations over Q;
    // a meter that allows fewer, or that has little storage left, makes it
    // decline, and what it held is given back.
    const auto sys = gbtest::katsura(4);
    const std::size_t n = sys.front().n_vars;
    const auto g = buchberger(sys, GRevLex);
    // A first run under the default bounds measures the exact cost, from which the budgets below
    // are derived.
    WorkMeter full;
    auto lex = fglm(g, n, full);
    ASSERT_TRUE(lex);
    expect_reduced_gb(*lex, sys, Lex);
    ASSERT_GT(full.steps(), 100u);
    for (std::uint64_t steps : {std::uint64_t{0}, std::uint64_t{1}, full.steps() / 2, full.steps() - 1}) {
        WorkMeter short_of(steps);
        EXPECT_FALSE(fglm(g, n, short_of)) << steps;
    }
    // The bound is inclusive: a budget equal to the measured cost must succeed, while one step
    // less fails above.
    WorkMeter exact(full.steps());
    auto again = fglm(g, n, exact);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *lex);
    WorkMeter tight;
    tight.hold(kMaxGroebnerBytes - 4096);
    EXPECT_FALSE(fglm(g, n, tight));
    // Exactly 4096 bytes must still be free: a single byte left held by the declined run would
    // make this throw.
    EXPECT_NO_THROW(tight.check(4096));
    EXPECT_THROW(tight.check(4097), WorkBoundExceeded);
}

TEST(GroebnerAlgorithms, FglmCases) {
    std::vector<GbPoly> g = {x2_minus_y(), y2_minus_1()};
    EXPECT_TRUE(is_zero_dimensional(g, 2));
    EXPECT_TRUE(is_zero_dimensional({}, 0));
    EXPECT_FALSE(is_zero_dimensional({}, 2));
    // No leading monomial is a pure power of y, so 1, y, y^2 and so on are all standard and the
    // quotient is infinite.
    EXPECT_FALSE(is_zero_dimensional(std::vector{P(2, {{1, {2, 0}}}), P(2, {{1, {1, 1}}})}, 2));
    WorkMeter meter;
    auto lex = fglm(g, 2, meter);
    ASSERT_TRUE(lex);
    // FGLM lists its result with the smaller leading monomial first, the reverse of Buchberger's
    // list.
    EXPECT_EQ(*lex, (std::vector<GbPoly>{y2_minus_1(), x2_minus_y()}));
    EXPECT_EQ(*fglm(std::vector{GbPoly::constant(1, 2)}, 2, meter), (std::vector<GbPoly>{GbPoly::constant(1, 2)}));
    // x^51 - 1, y - 1: the staircase reaches degree 50, so it declines.
    std::vector<GbPoly> tall = {P(2, {{1, {51, 0}}, {-1, {0, 0}}}), P(2, {{1, {0, 1}}, {-1, {0, 0}}})};
    EXPECT_FALSE(fglm(tall, 2, meter));
    GbPoly uni = P(1, {{1, {3}}, {-2, {0}}});
    EXPECT_EQ(*fglm(std::vector{uni}, 1, meter), std::vector<GbPoly>{uni});

    // The front end falls back to the Lex Buchberger basis in those cases.
    auto via = GroebnerBasis::compute_lex_via_fglm(tall);
    ASSERT_TRUE(via);
    EXPECT_EQ(via->polys, buchberger(tall, Lex));
    auto not0 = GroebnerBasis::compute_lex_via_fglm({P(2, {{1, {1, 1}}})});
    EXPECT_EQ(not0->polys, (std::vector<GbPoly>{P(2, {{1, {1, 1}}})}));
    // Under Lex y - x leads with x, so the basis becomes x - y and y^2 - 1, with the solutions (1,
    // 1) and (-1, -1).
    auto two = GroebnerBasis::compute_lex_via_fglm({P(2, {{1, {2, 0}}, {-1, {0, 0}}}), P(2, {{1, {0, 1}}, {-1, {1, 0}}})});
    EXPECT_EQ(as_set(two->polys), as_set(buchberger({P(2, {{1, {2, 0}}, {-1, {0, 0}}}), P(2, {{1, {0, 1}}, {-1, {1, 0}}})}, Lex)));
}

TEST(GroebnerAlgorithms, StaircaseGrowsFromStandardMonomials) {
    // Twenty variables with x_i^2: the quotient has 2^20 standard monomials,
    // so the staircase declines at the bound after a bounded walk.
    const std::size_t n = 20;
    // The leading monomials are pairwise coprime, so the squares are a Gröbner basis as they stand
    // and can go straight to the staircase.
    std::vector<GbPoly> g;
    for (std::size_t i = 0; i < n; ++i) {
        Monomial e(n, 0);
        e[i] = 2;
        g.push_back(GbPoly::from_term(e, 1));
    }
    EXPECT_FALSE(fglm_staircase(g, n));
    WorkMeter meter;
    EXPECT_FALSE(fglm(g, n, meter));
    // Three of them: 8 standard monomials, ascending GRevLex.
    std::vector<GbPoly> g3;
    for (std::size_t i = 0; i < 3; ++i) {
        Monomial e(3, 0);
        e[i] = 2;
        g3.push_back(GbPoly::from_term(e, 1));
    }
    auto s = fglm_staircase(g3, 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), 8u);
    for (std::size_t k = 1; k < s->size(); ++k) EXPECT_TRUE(GRevLex.compare((*s)[k - 1], (*s)[k]) < 0);
}

TEST(GroebnerAlgorithms, KnownSystemsAgreeAcrossAlgorithms) {
    struct Sys {
        const char* name;
        std::vector<GbPoly> gens;
        // 0 marks a system with infinitely many solutions and is not a count.
        std::size_t lex_dimension;  // number of solutions with multiplicity
        bool all = true;            // also F5 and FGLM
    };
    const Sys systems[] = {
        {"cyclic-4", gbtest::cyclic(4), 0},
        {"cyclic-5", gbtest::cyclic(5), 70},
        {"katsura-3", gbtest::katsura(3), 8},
        {"katsura-4", gbtest::katsura(4), 16},
        {"katsura-5", gbtest::katsura(5), 32, false},
    };
    for (const Sys& s : systems) {
        auto grevlex = buchberger(s.gens, GRevLex);
        expect_reduced_gb(grevlex, s.gens, GRevLex);
        std::size_t n = s.gens.front().n_vars;
        if (!s.all) {
            // The standard monomials form a basis of the quotient ring, so their number equals the
            // solutions counted with multiplicity.
            EXPECT_EQ(fglm_staircase(grevlex, n)->size(), s.lex_dimension) << s.name;
            continue;
        }
        EXPECT_EQ(as_set(f5(s.gens, GRevLex)), as_set(grevlex)) << s.name;
        if (s.lex_dimension == 0) {
            // cyclic-4 has a curve of solutions.
            EXPECT_FALSE(is_zero_dimensional(grevlex, n)) << s.name;
            continue;
        }
        ASSERT_TRUE(is_zero_dimensional(grevlex, n)) << s.name;
        EXPECT_EQ(fglm_staircase(grevlex, n)->size(), s.lex_dimension) << s.name;
        WorkMeter meter;
        auto lex = fglm(grevlex, n, meter);
        ASSERT_TRUE(lex) << s.name;
        // Checked against the original generators, not the GRevLex basis, so an error in either
        // stage shows.
        expect_reduced_gb(*lex, s.gens, Lex);
        if (std::string(s.name) == "katsura-3") EXPECT_EQ(as_set(*lex), as_set(buchberger(s.gens, Lex)));
    }
    // FGLM cannot convert cyclic-4, so the front end has to reach this same basis by its
    // Buchberger fallback.
    auto c4 = buchberger(gbtest::cyclic(4), Lex);
    expect_reduced_gb(c4, gbtest::cyclic(4), Lex);
    EXPECT_EQ(as_set(GroebnerBasis::compute_lex_via_fglm(gbtest::cyclic(4))->polys), as_set(c4));
}
