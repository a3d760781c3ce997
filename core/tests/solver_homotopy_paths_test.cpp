#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solver/homotopy.hpp"
#include "solver/homotopy_numerics.hpp"
#include "solver_test_util.hpp"

using namespace quenlith::solver;
using quenlith::poly::groebner::GbPoly;
using solvertest::polys;

namespace {

const std::vector<std::string> kIssueSystem = {"x^2 + x*z^2 - 7*x - y^2*z - y - 2*z^2 + 5*z + 2",
                                               "y^2 + 2*y*z^2 - 14*y + 2*z - 3", "z^2 - 7"};

// The four real roots, read off the triangular form: z = −√7 (z = √7 gives
// complex y), then y² = 3 − 2z, then x² = y²z + y + 2z² − 5z − 2.
std::vector<std::vector<double>> issue_roots() {
    const double z = -std::sqrt(7.0);
    std::vector<std::vector<double>> out;
    for (double sy : {-1.0, 1.0}) {
        const double y = sy * std::sqrt(3 - 2 * z);
        // x² + x(z² − 7) = y²z + y + 2z² − 5z − 2, and z² = 7.
        const double x2 = y * y * z + y + 2 * 7 - 5 * z - 2;
        for (double sx : {-1.0, 1.0}) out.push_back({sx * std::sqrt(x2), y, z});
    }
    return out;
}

bool holds_roots(const std::vector<CertifiedSolution>& got, const std::vector<std::vector<double>>& want, double tol) {
    if (got.size() != want.size()) return false;
    for (const auto& w : want) {
        bool found = false;
        for (const auto& s : got) {
            double d = 0;
            for (std::size_t j = 0; j < w.size(); ++j) d = std::max(d, std::fabs(s.coordinates[j] - w[j]));
            found = found || d <= tol;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

// Two paths of the default run end at one regular root, which only one path
// can reach: both are tracked again with finer steps, and the root the
// jumping path left behind is found. Coarser steps cross more paths; the
// answer is the same.
TEST(HomotopyPaths, CrossedPathsAreTrackedAgain) {
    const auto f = polys(kIssueSystem, {"x", "y", "z"});
    for (double dt : {0.02, 0.1, 0.25}) {
        HomotopyOpts o;
        o.dt_initial = dt;
        HomotopyStats st;
        auto r = solve_homotopy_system(f, o, st);
        ASSERT_TRUE(r) << dt << ": " << r.error().display();
        EXPECT_TRUE(holds_roots(*r, issue_roots(), 1e-12)) << dt;
        for (const auto& s : *r) EXPECT_TRUE(s.smale_certified);
        EXPECT_EQ(st.finite_endpoints, 8u) << dt;  // 2·2·2 complex roots, all simple
    }
}

// With steps five times the default, paths of these systems meet at regular
// roots; they are tracked again, under another γ where finer steps do not
// part them, and the roots are those of the default run.
TEST(HomotopyPaths, CrossingsAtCoarseStepsGiveTheSameRoots) {
    const std::vector<std::vector<std::string>> systems = {
        {"2 + 3*y - 2*y^3 - 5*x + 3*x*y - 9*x*y^2 + 3*x^2 + 6*x^2*y",
         "2 + 4*y - 9*y^2 + 8*y^3 - 6*y^4 + 4*x*y^2 - 4*x*y^3 + x^2 - 6*x^2*y^2 + 9*x^3 - 4*x^3*y"},
        {"-4 - 4*y + 3*y^2 - 9*y^3 - x + 7*x*y^2 + 6*x*y^3 - 2*x^2*y^2 + 4*x^3",
         "9 + 8*y + y^3 - 8*y^4 + 4*x*y + 8*x*y^2 - 6*x*y^3 + 8*x^2*y^2"}};
    std::uint64_t retracked = 0;
    for (const auto& eqs : systems) {
        const auto f = polys(eqs, {"x", "y"});
        auto want = solve_homotopy_system(f, {});
        ASSERT_TRUE(want);
        HomotopyOpts o;
        o.dt_initial = 0.1;
        HomotopyStats st;
        auto got = solve_homotopy_system(f, o, st);
        ASSERT_TRUE(got) << got.error().display();
        retracked += st.retracked;
        std::vector<std::vector<double>> w;
        for (const auto& s : *want) w.push_back(s.coordinates);
        EXPECT_TRUE(holds_roots(*got, w, 1e-10)) << eqs[0];
        for (const auto& s : *got) EXPECT_LT(s.max_residual, 1e-10);
    }
    EXPECT_GT(retracked, 0u);
}

// A failed path is tracked again before its γ is given up; when every
// attempt fails, the real solutions are read off the exact basis, and past
// the bounds of that the error says how many paths are unaccounted for.
TEST(HomotopyPaths, UnaccountedPathsAreAnError) {
    HomotopyOpts o;
    o.max_tracker_steps = 0;
    HomotopyStats st;
    auto r = solve_homotopy_system(polys({"x^2 - 3"}, {"x"}), o, st);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_NEAR((*r)[0].coordinates[0], -std::sqrt(3.0), 1e-15);
    EXPECT_NEAR((*r)[1].coordinates[0], std::sqrt(3.0), 1e-15);
    EXPECT_TRUE((*r)[0].smale_certified && (*r)[1].smale_certified);
    EXPECT_EQ(st.gammas, kGammaAttempts);
    EXPECT_EQ(st.retracked, 2u * kRetrackLevels * kGammaAttempts);
    // x_i^2 = 3 for n variables: 2^n points, read off the exact basis
    // within the bound of that road (a form separates them only when no
    // sum of its coefficients with signs vanishes), past it the tracker's
    // error (eight variables, and eleven past every quotient's bound).
    for (int n : {6, 8, 11}) {
        std::vector<std::string> eqs, vars;
        for (int i = 0; i < n; ++i) {
            vars.push_back("x" + std::to_string(i));
            eqs.push_back(vars.back() + "^2 - 3");
        }
        const std::uint64_t points = 1u << n;
        auto big = solve_homotopy_system(polys(eqs, vars), o);
        if (points <= kMaxPrimitiveRoadDimension) {
            ASSERT_TRUE(big) << big.error().display();
            EXPECT_EQ(big->size(), points);
            continue;
        }
        ASSERT_FALSE(big) << n;
        EXPECT_EQ(big.error().kind, HomotopyError::Kind::TrackerFailed);
        EXPECT_EQ(big.error().display(), "path tracker failed: max_tracker_steps (" + std::to_string(points) + " of " +
                                             std::to_string(points) + " paths unaccounted for)");
    }
    EXPECT_EQ(gamma_for_attempt(7, 0), gamma_from_seed(7));
    EXPECT_NE(gamma_for_attempt(7, 1), gamma_from_seed(7));
}

TEST(HomotopyPaths, MagnitudesPastDoubleRangeAreErrors) {
    // x/10^400 − 1: scaling x brings the coefficients together, and the
    // root 10^400 has no double.
    mpz_class big;
    mpz_ui_pow_ui(big.get_mpz_t(), 10, 400);
    const GbPoly f = GbPoly::sub(GbPoly::monomial({1}, mpq_class(1, 1) / mpq_class(big)), GbPoly::constant(1, 1));
    auto r = solve_homotopy_system({f}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HomotopyError::out_of_range("a solution lies past the double range"));
    EXPECT_EQ(r.error().display(), "solution magnitude out of range: a solution lies past the double range");
    // x² and 1 at 10^-400 of the constant term's size beside x/10^400 − 1:
    // no scaling of x brings all three within the double range.
    const GbPoly h = GbPoly::add(f, GbPoly::monomial({2}, mpq_class(1, 1) / (mpq_class(big) * mpq_class(big) * mpq_class(big))));
    auto rh = solve_homotopy_system({h}, {});
    ASSERT_FALSE(rh);
    EXPECT_EQ(rh.error().kind, HomotopyError::Kind::OutOfRange);
    // Scaled together, huge coefficients are fine: 10^400·(x − 3).
    const GbPoly g = GbPoly::scale(GbPoly::sub(GbPoly::monomial({1}, 1), GbPoly::constant(3, 1)), mpq_class(big));
    auto s = solve_homotopy_system({g}, {});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 1u);
    EXPECT_NEAR((*s)[0].coordinates[0], 3.0, 1e-15);
}

// The Butcher system holds the plane z = v = 0, t = w = -1 for every u, x
// and y: the first path that ends unsettled asks the basis, which says the
// solutions are not isolated, and the rest of its 4608 paths are not
// tracked.
TEST(HomotopyPaths, NotIsolatedIsFoundAtTheFirstUnsettledPath) {
    const auto f = polys({"z*u + y*v + t*w - w^2 - 1/2*w - 1/2",
                          "z*u^2 + y*v^2 - t*w^2 + w^3 + w^2 - 1/3*t + 4/3*w",
                          "x*z*v - t*w^2 + w^3 - 1/2*t*w + w^2 - 1/6*t + 2/3*w",
                          "z*u^3 + y*v^3 + t*w^3 - w^4 - 3/2*w^3 + t*w - 5/2*w^2 - 1/4*w - 1/4",
                          "x*z*u*v + t*w^3 - w^4 + 1/2*t*w^2 - 3/2*w^3 + 1/2*t*w - 7/4*w^2 - 3/8*w - 1/8",
                          "x*z*v^2 + t*w^3 - w^4 + t*w^2 - 3/2*w^3 + 2/3*t*w - 7/6*w^2 - 1/12*w - 1/12",
                          "-t*w^3 + w^4 - t*w^2 + 3/2*w^3 - 1/3*t*w + 13/12*w^2 + 7/24*w + 1/24"},
                         {"z", "t", "u", "v", "w", "x", "y"});
    HomotopyStats st;
    auto r = solve_homotopy_system(f, {}, st);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HomotopyError::not_isolated());
    EXPECT_LT(st.paths, 100u);
}

// The measures that tell a root's kind: a backward error that stays
// meaningful where terms vanish, and the inverse of the Jacobian scaled to
// the coordinates' sizes.
TEST(HomotopyPaths, BackwardErrorAndInverseNorm) {
    const NumericSystem sq(polys({"y^2"}, {"y"}));
    EXPECT_LT(sq.backward_error({Complex(1e-8, 0)}), 1e-15);
    EXPECT_GT(sq.inverse_norm({Complex(1e-8, 0)}), 1e7);
    // x²/10^18 − 1 at 10^9: a regular root far out.
    mpz_class e18;
    mpz_ui_pow_ui(e18.get_mpz_t(), 10, 18);
    const NumericSystem far({GbPoly::sub(GbPoly::monomial({2}, mpq_class(1) / mpq_class(e18)), GbPoly::constant(1, 1))});
    EXPECT_LT(far.inverse_norm({Complex(1e9, 0)}), 10.0);
    EXPECT_LT(far.backward_error({Complex(1e9, 0)}), 1e-15);
    EXPECT_GT(far.backward_error({Complex(1.1e9, 0)}), 0.05);
    // A double root at the point itself: the Jacobian is singular.
    const NumericSystem dbl(polys({"x^2 - 2*x + 1"}, {"x"}));
    EXPECT_EQ(dbl.inverse_norm({Complex(1, 0)}), std::numeric_limits<double>::infinity());
}
