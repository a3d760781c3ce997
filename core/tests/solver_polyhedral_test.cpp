#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solver/homotopy.hpp"
#include "solver/homotopy_numerics.hpp"
#include "solver/polyhedral.hpp"
#include "solver_test_util.hpp"

using namespace quenlith::solver;
using quenlith::poly::groebner::GbPoly;
using solvertest::polys;

namespace {

using Pts = std::vector<Point2>;

}  // namespace

TEST(SolverPolyhedral, ExamplesOfTheDefinition) {
    struct Case {
        std::vector<std::string> eqs;
        std::optional<std::uint64_t> mv;
        bool prefer;
    };
    const Case cases[] = {
        {{"1 + x + x*y", "1 + y + x*y"}, 2, true},
        {{"x + 1", "y + 1"}, 1, false},
        {{"x*y - 1", "x*y - 2"}, 0, false},
    };
    for (const auto& c : cases) {
        auto f = polys(c.eqs, {"x", "y"});
        EXPECT_EQ(mixed_volume_2d(f), c.mv) << c.eqs[0];
        EXPECT_EQ(prefer_polyhedral_start(f), c.prefer) << c.eqs[0];
    }
    EXPECT_EQ(bezout_bound(polys({"1 + x + x*y", "1 + y + x*y"}, {"x", "y"})), 4u);
    auto three = polys({"x + 1", "y + 1", "z + 1"}, {"x", "y", "z"});
    EXPECT_FALSE(mixed_volume_2d(three));
    EXPECT_FALSE(prefer_polyhedral_start(three));
    auto wide = polys({"x + z", "y + 1"}, {"x", "y", "z"});
    wide.pop_back();
    wide.push_back(polys({"y + 1"}, {"x", "y"})[0]);
    EXPECT_FALSE(mixed_volume_2d(wide));

    EXPECT_EQ(convex_hull_2d({{0, 0}, {1, 1}, {2, 2}, {1, 1}}), (Pts{{0, 0}, {2, 2}}));
    EXPECT_EQ(convex_hull_2d({{0, 0}, {2, 0}, {1, 0}, {0, 2}}), (Pts{{0, 0}, {2, 0}, {0, 2}}));
    EXPECT_TRUE(convex_hull_2d({}).empty());
    EXPECT_EQ(hull_edges({{3, 4}}), (std::vector<HullEdge>{{{3, 4}, {3, 4}, {0, 0}}}));
    EXPECT_EQ(hull_edges({{0, 0}, {2, 2}}).size(), 2u);
    EXPECT_EQ(support_mixed_volume({{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {0, 1}, {1, 1}}), 2u);

    // One cell from the segments 1 + x and 1 + y: D = 1, the point (-1, -1).
    auto seg = polys({"1 + x", "1 + y"}, {"x", "y"});
    auto cells = polyhedral_start_system(seg[0], seg[1]);
    ASSERT_EQ(cells.size(), 1u);
    ASSERT_EQ(cells[0].start_solutions.size(), 1u);
    EXPECT_LT(std::abs(cells[0].start_solutions[0][0] - Complex(-1, 0)), 1e-15);
    EXPECT_LT(std::abs(cells[0].start_solutions[0][1] - Complex(-1, 0)), 1e-15);
    EXPECT_EQ(coefficient_f64(seg[0], {1, 0}), 1.0);
    EXPECT_EQ(coefficient_f64(seg[0], {5, 5}), 1.0);
}

// The cells are the mixed cells of one mixed subdivision: their |det| add
// up to the mixed volume, and each lists every one of its |det| branch
// classes once, each solving the cell's binomial system.
TEST(SolverPolyhedral, CellsCarryTheMixedVolumeInDistinctSolutions) {
    const std::vector<std::vector<std::string>> systems = {
        {"1 + x + x*y", "1 + y + x*y"},
        {"3 - 2*x*y^2 + x^3*y - 5*x", "2 + x^2*y^3 - 7*y + x*y"},
        {"1 - 4*x^3*y^3 + 3*x*y - x^2", "-2 + 5*x^2*y^2 + y^3 - x"},
        {"2 + x^4*y^2 - 3*y^3", "1 - x^2 + 2*x^3*y^4"},
    };
    for (const auto& eqs : systems) {
        auto f = polys(eqs, {"x", "y"});
        std::uint64_t total = 0;
        for (const auto& cell : polyhedral_start_system(f[0], f[1])) {
            ASSERT_EQ(cell.start_system.size(), 2u);
            const auto& s = cell.start_solutions;
            total += s.size();
            for (std::size_t i = 0; i < s.size(); ++i) {
                for (const auto& g : cell.start_system)
                    EXPECT_LT(std::abs(eval_poly_complex(g, s[i])), 1e-9 * (1 + std::abs(s[i][0]) + std::abs(s[i][1])))
                        << eqs[0];
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_GT(std::abs(s[i][0] - s[j][0]) + std::abs(s[i][1] - s[j][1]), 1e-8) << eqs[0];
            }
        }
        EXPECT_EQ(total, *mixed_volume_2d(f)) << eqs[0];
    }
}

// The cells' paths may meet at one endpoint; the solver then falls back to
// the total-degree start within the budget, and reports a failure beyond.
TEST(SolverPolyhedral, FallbackWhenCellsMissRoots) {
    auto good = polys({"1 - 4*x^3*y^3 + 3*x*y - x^2", "-2 + 5*x^2*y^2 + y^3 - x"}, {"x", "y"});
    HomotopyStats st;
    ASSERT_TRUE(solve_homotopy_system(good, {}, st));
    EXPECT_TRUE(st.polyhedral);
    EXPECT_EQ(st.paths, *mixed_volume_2d(good));

    auto bad = polys({"3 - 2*x*y^2 + x^3*y - 5*x", "2 + x^2*y^3 - 7*y + x*y"}, {"x", "y"});
    ASSERT_TRUE(solve_homotopy_system(bad, {}, st));
    EXPECT_FALSE(st.polyhedral);
    EXPECT_EQ(st.finite_endpoints, *mixed_volume_2d(bad));
    EXPECT_EQ(st.paths - st.retracked, *mixed_volume_2d(bad) + bezout_bound(bad));

    // Within a budget too small for the total-degree start, the roots the
    // cells missed are read off the exact basis.
    auto all = solve_homotopy_system(bad, {});
    ASSERT_TRUE(all);
    HomotopyOpts o;
    o.max_bezout_paths = 10;
    auto r = solve_homotopy_system(bad, o);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->size(), all->size());
    for (std::size_t i = 0; i < r->size(); ++i)
        for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR((*r)[i].coordinates[j], (*all)[i].coordinates[j], 1e-12);
}
