/*
 * Checks the homotopy solver and its building blocks against answers reached by other routes.
 * Systems written as text or built term by term go through the solver, and the returned
 * coordinates, enclosures, residuals and path statistics are compared with hand-worked values,
 * with roots refined in 400-bit arithmetic, or with real root counts taken from an exact Lex
 * basis. The helpers come first and hold no shared state: some generate systems, others act as
 * referees. The later tests take the pieces singly, from linear solves and projection to the α
 * certificate.
 */
#include <gtest/gtest.h>

#include <mpfr.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/panic.hpp"
#include "flint/poly.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/real_roots.hpp"
#include "solver/homotopy.hpp"
#include "solver/homotopy_endgame.hpp"
#include "solver/homotopy_numerics.hpp"
#include "solver/polyhedral.hpp"
#include "solver_test_util.hpp"

using namespace quenlith::solver;
using quenlith::MpFloat;
using quenlith::poly::groebner::GbPoly;
using quenlith::poly::groebner::GroebnerBasis;
using quenlith::poly::groebner::Monomial;
using quenlith::poly::groebner::MonomialOrder;
using solvertest::polys;

namespace {

// An error is recorded without stopping the test, since a fatal ASSERT cannot be used in a
// function that returns a value. The caller then gets an empty list, so one that indexes the
// result must first assert its size.
std::vector<CertifiedSolution> solve_ok(const std::vector<GbPoly>& sys, const HomotopyOpts& o = {}) {
    auto r = solve_homotopy_system(sys, o);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : std::vector<CertifiedSolution>{};
}

// Keeps the order of the solutions, so comparing the result with a literal list checks the sorting
// as well as the values, bit for bit.
std::vector<std::vector<double>> coords(const std::vector<CertifiedSolution>& s) {
    std::vector<std::vector<double>> out;
    for (const auto& x : s) out.push_back(x.coordinates);
    return out;
}

// Newton in 400-bit real arithmetic on the exact system, from the point;
// the limit is the root the certificate speaks of.
std::vector<MpFloat> referee_root(const std::vector<GbPoly>& f, const std::vector<double>& x0) {
    // The system must be square: n serves as the number of equations and of unknowns, and x0 needs
    // a value for each variable.
    const std::size_t n = f.size();
    constexpr mpfr_prec_t P = 400;
    std::vector<MpFloat> x;
    for (double v : x0) x.emplace_back(v, P);
    // Each term starts as its coefficient and is multiplied by one power per variable. An exponent
    // of 0 gives the factor 1 even at x = 0, so absent variables leave the term unchanged.
    auto eval = [&](const GbPoly& p) {
        MpFloat s(P), t(P), pw(P), c(P);
        for (const auto& [e, q] : p.terms) {
            mpfr_set_q(t.get(), q.get_mpq_t(), MPFR_RNDN);
            for (std::size_t j = 0; j < e.size(); ++j) {
                mpfr_pow_ui(pw.get(), x[j].get(), e[j], MPFR_RNDN);
                mpfr_mul(t.get(), t.get(), pw.get(), MPFR_RNDN);
            }
            mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
        }
        return s;
    };
    // A fixed count replaces a convergence test. Near a simple root each step about doubles the
    // correct bits, so a start good to 50 bits reaches 400 in three or four steps, and the
    // remaining ones only repeat the rounding.
    for (int it = 0; it < 60; ++it) {
        // Sets up J·d = f(x) at the current point. The elimination overwrites both sides, so they
        // are rebuilt for each step.
        std::vector<std::vector<MpFloat>> a(n);
        std::vector<MpFloat> b;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) a[i].push_back(eval(partial_derivative(f[i], j)));
            b.push_back(eval(f[i]));
        }
        // Gaussian elimination with partial pivoting, 400 bits.
        MpFloat tmp(P), m(P);
        for (std::size_t c = 0; c < n; ++c) {
            std::size_t piv = c;
            for (std::size_t r = c + 1; r < n; ++r)
                if (mpfr_cmpabs(a[r][c].get(), a[piv][c].get()) > 0) piv = r;
            // The matrix row and its right-hand side must be swapped together, or the equations
            // would no longer match their values.
            std::swap(a[piv], a[c]);
            std::swap(b[piv], b[c]);
            for (std::size_t r = c + 1; r < n; ++r) {
                // With a singular Jacobian this divides by zero, and the NaN or infinity spreads
                // into x. Ordered MPFR comparisons with NaN are false, so such a point fails the
                // ball check instead of slipping through.
                mpfr_div(m.get(), a[r][c].get(), a[c][c].get(), MPFR_RNDN);
                for (std::size_t k = c; k < n; ++k) {
                    mpfr_mul(tmp.get(), m.get(), a[c][k].get(), MPFR_RNDN);
                    mpfr_sub(a[r][k].get(), a[r][k].get(), tmp.get(), MPFR_RNDN);
                }
                mpfr_mul(tmp.get(), m.get(), b[c].get(), MPFR_RNDN);
                mpfr_sub(b[r].get(), b[r].get(), tmp.get(), MPFR_RNDN);
            }
        }
        // Works from the last row up, turning b into the step d in place: when row c is reached,
        // b[k] for k > c already holds solved entries. The test c-- > 0 lets the unsigned index
        // stop after row 0.
        for (std::size_t c = n; c-- > 0;) {
            for (std::size_t k = c + 1; k < n; ++k) {
                mpfr_mul(tmp.get(), a[c][k].get(), b[k].get(), MPFR_RNDN);
                mpfr_sub(b[c].get(), b[c].get(), tmp.get(), MPFR_RNDN);
            }
            mpfr_div(b[c].get(), b[c].get(), a[c][c].get(), MPFR_RNDN);
        }
        for (std::size_t j = 0; j < n; ++j) mpfr_sub(x[j].get(), x[j].get(), b[j].get(), MPFR_RNDN);
    }
    return x;
}

// Refines each certified solution from its own coordinates and asks that the refined root lie
// between the two ends of the ball in every coordinate.
void expect_balls_hold_roots(const std::vector<GbPoly>& f, const std::vector<CertifiedSolution>& sols) {
    for (const auto& s : sols) {
        // Uncertified solutions make no claim about a root and are passed over. A list without
        // certificates therefore passes, so a test that depends on one has to assert it
        // separately.
        if (!s.smale_certified) continue;
        auto root = referee_root(f, s.coordinates);
        for (std::size_t j = 0; j < root.size(); ++j) {
            MpFloat lo = s.enclosures[j].lo_down(), hi = s.enclosures[j].hi_up();
            EXPECT_TRUE(mpfr_lessequal_p(lo.get(), root[j].get()) && mpfr_lessequal_p(root[j].get(), hi.get()))
                << "coordinate " << j << " of a certified solution near " << s.coordinates[j];
        }
    }
}

// The names x0 to xn are appended to vars, which is the real output; the returned string is always
// empty. Since katsura indexes vars from 0, the vector should start empty.
std::string katsura_vars(int n, std::vector<std::string>& vars) {
    for (int i = 0; i <= n; ++i) vars.push_back("x" + std::to_string(i));
    return {};
}

// Builds n quadratic equations and one linear one in n + 1 unknowns, so the Bézout number is 2^n.
// For n = 1 they are x1*x1 + x0*x0 + x1*x1 - x0 and x0 + 2*x1 - 1.
std::vector<std::string> katsura(int n, std::vector<std::string>& vars) {
    katsura_vars(n, vars);
    std::vector<std::string> eqs;
    // Indices are mirrored, so -2 means x2, and one past n gives an empty string that drops the
    // whole product. With n = 3, m = 2 and l = -3, the partner index is 5 and no term is added.
    auto X = [&](int k) { return std::abs(k) > n ? std::string() : vars[std::abs(k)]; };
    for (int m = 0; m < n; ++m) {
        std::string s;
        for (int l = -n; l <= n; ++l) {
            auto a = X(l), b = X(m - l);
            if (!a.empty() && !b.empty()) s += (s.empty() ? "" : " + ") + a + "*" + b;
        }
        eqs.push_back(s + " - " + vars[m]);
    }
    std::string s = "x0";
    for (int l = 1; l <= n; ++l) s += " + 2*" + vars[l];
    eqs.push_back(s + " - 1");
    return eqs;
}

// A dense polynomial of total degree d in n variables with small random
// integer coefficients (none zero at the top, so the Bézout count is met).
GbPoly dense_random(std::size_t n, std::uint32_t d, std::mt19937& rng) {
    std::uniform_int_distribution<int> coef(-9, 9);
    GbPoly p = GbPoly::zero(n);
    // The exponents count like an odometer with digits 0 to d, and only vectors with sum at most d
    // become terms. For n = 2 and d = 2, nine vectors are visited and six kept.
    std::vector<std::uint32_t> e(n, 0);
    for (;;) {
        std::uint32_t s = 0;
        for (auto v : e) s += v;
        if (s <= d) {
            int c = coef(rng);
            if (c == 0) c = 7;
            p = GbPoly::add(p, GbPoly::monomial(e, c));
        }
        std::size_t j = 0;
        while (j < n && e[j] == d) e[j++] = 0;
        // The carry has run past the last digit, so every vector has been visited.
        if (j == n) break;
        ++e[j];
    }
    return p;
}

// Real solutions counted exactly: a Lex basis in shape position ends in a
// univariate polynomial whose real roots are the last coordinates.
std::size_t exact_real_count(const std::vector<GbPoly>& f) {
    // In shape position the other coordinates are rational polynomials in the last one, so real
    // roots of the last polynomial and real solutions of the system match one to one. The size
    // check below guards that assumption.
    auto gb = GroebnerBasis::compute_lex_via_fglm(f);
    EXPECT_TRUE(gb.has_value());
    const std::size_t n = f.size();
    EXPECT_EQ(gb->polys.size(), n) << "not in shape position";
    const GbPoly* found = nullptr;
    for (const auto& g : gb->polys) {
        bool only_last = true;
        for (const auto& [e, c] : g.terms)
            for (std::size_t j = 0; j + 1 < n; ++j) only_last = only_last && e[j] == 0;
        if (only_last) found = &g;
    }
    EXPECT_NE(found, nullptr);
    const GbPoly& last = *found;
    // Multiplying by the common denominator gives the integer coefficients the root isolation
    // takes, without moving a root: x^2/2 - 1/3 becomes 3*x^2 - 2.
    mpz_class den = 1;
    for (const auto& [e, c] : last.terms) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den().get_mpz_t());
    // One slot per power up to the degree; powers with no term stay 0.
    std::vector<mpz_class> coefs(last.degree_in(n - 1) + 1, 0);
    for (const auto& [e, c] : last.terms) {
        mpq_class v = c * den;
        coefs[e[n - 1]] = v.get_num();
    }
    auto roots = quenlith::poly::isolate_real_roots(quenlith::flint::FlintPoly::from_integers(coefs));
    EXPECT_TRUE(roots.has_value());
    return roots->size();
}

}  // namespace

TEST(SolverHomotopy, ExamplesOfTheDefinition) {
    // The expected parts lie on the unit circle, as 0.3476 + 0.6524 = 1. Passing no seed must give
    // exactly the value of this one.
    const Complex g = gamma_from_seed(31415926535897ull);
    EXPECT_NEAR(g.real(), 0.5895814486298746, 1e-15);
    EXPECT_NEAR(g.imag(), 0.8077089298946116, 1e-15);
    EXPECT_EQ(gamma_from_seed(std::nullopt), g);

    // Degrees 2 and 3 give 2·3 = 6 start points, pairing the square roots of 1 with its cube
    // roots. The last coordinate varies fastest, and the table below fixes that order.
    const std::uint32_t d[] = {2, 3};
    auto pts = total_degree_start_points(d);
    ASSERT_EQ(pts.size(), 6u);
    const Complex w(std::cos(2 * M_PI / 3), std::sin(2 * M_PI / 3));
    const Complex expect[6][2] = {{1, 1}, {1, w}, {1, w * w}, {-1, 1}, {-1, w}, {-1, w * w}};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_LT(std::abs(pts[i][j] - expect[i][j]), 1e-15);

    auto one = solve_ok(polys({"x^2 - 1"}, {"x"}));
    ASSERT_EQ(coords(one), (std::vector<std::vector<double>>{{-1.0}, {1.0}}));
    for (const auto& s : one) {
        EXPECT_EQ(s.max_residual, 0.0);
        EXPECT_TRUE(s.smale_certified);
        EXPECT_EQ(s.enclosures[0].rad_f64(), 1e-12);
    }
    // Non-real roots are no error: the solve succeeds with an empty list.
    EXPECT_TRUE(solve_ok(polys({"x^2 + 1"}, {"x"})).empty());

    // Substituting y = 1/x gives x^4 - 4*x^2 + 1 = 0, so x^2 = 2 ± √3 and all four roots are real,
    // with x near ±1.932 and ±0.518.
    auto circle = polys({"x^2 + y^2 - 4", "x*y - 1"}, {"x", "y"});
    auto c = solve_ok(circle);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_LT(c[0].coordinates[0], c[1].coordinates[0]);
    expect_balls_hold_roots(circle, c);
}

TEST(SolverHomotopy, InputErrors) {
    solvertest::Parsed p;
    solvertest::parse_into(p, {"x + y", "x - z"}, {"x", "y", "z"});
    HomotopyOpts o;
    auto r = solve_homotopy(std::span(p.eqs), std::span(p.vars), p.pool, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "number of equations must equal number of variables for zero-dimensional solving");

    // One equation and one variable, so the count check passes and the stray symbol a is what gets
    // reported.
    solvertest::Parsed q;
    quenlith::parse::VarMap map;
    auto xv = quenlith::parse::parse("x", q.pool, map);
    auto e = quenlith::parse::parse("x^2 - a", q.pool, map);
    std::vector<quenlith::kernel::ExprId> eqs{*e}, vars{*xv};
    auto r2 = solve_homotopy(eqs, vars, q.pool, o);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().kind, HomotopyError::Kind::Solver);
    EXPECT_EQ(r2.error().display(), "the equations hold the symbol a, which is not among the variables");
    ASSERT_TRUE(r2.error().solver);
    EXPECT_EQ(r2.error().solver->kind, SolverError::Kind::FreeSymbol);

    // The budget is inclusive: degrees 2, 2, 1 need 4 paths and are accepted, while 2, 3, 1 need 6
    // and are refused, with that 6 carried in the error.
    o.max_bezout_paths = 4;
    EXPECT_TRUE(solve_homotopy_system(polys({"x^2 - 1", "y^2 - 1", "z - 1"}, {"x", "y", "z"}), o));
    auto r3 = solve_homotopy_system(polys({"x^2 - 1", "y^3 - 1", "z - 1"}, {"x", "y", "z"}), o);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error(), HomotopyError::bezout_budget_exceeded(6));

    // Resets the path budget so that only the zero precision is at issue. That raises a Panic
    // instead of coming back as an error value.
    o = {};
    o.certify_prec_bits = 0;
    EXPECT_THROW((void)solve_homotopy_system(polys({"x - 1"}, {"x"}), o), quenlith::Panic);
}

TEST(SolverNumerics, ExamplesOfTheDefinition) {
    EXPECT_EQ(total_degree(polys({"x^2*y + y^5"}, {"x", "y"})[0]), 5u);
    EXPECT_EQ(total_degree(GbPoly::zero(2)), 0u);
    EXPECT_EQ(total_degree(GbPoly::constant(3, 2)), 0u);
    auto p = polys({"3*x^2*y", "6*x*y", "3*x^2"}, {"x", "y", "z"});
    EXPECT_EQ(partial_derivative(p[0], 0), p[1]);
    EXPECT_EQ(partial_derivative(p[0], 1), p[2]);
    EXPECT_TRUE(partial_derivative(p[0], 2).is_zero());
    EXPECT_EQ(eval_poly_complex(polys({"x^2 + 1"}, {"x"})[0], {Complex(0, 1)}), Complex(0, 0));
    EXPECT_EQ(eval_poly_complex(GbPoly::constant(mpq_class(1, 3), 1), {Complex(0, 0)}).real(), 1.0 / 3.0);

    // The zero in the first pivot position forces a row exchange; without one this regular system
    // could not be solved.
    auto swapped = solve_complex_linear({{0, 1}, {1, 0}}, {Complex(2, 0), Complex(3, 0)});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(*swapped, (ComplexVector{Complex(3, 0), Complex(2, 0)}));
    // A pivot of 1e-19 counts as singular for both solvers, while the real one still accepts
    // 1e-17.
    EXPECT_FALSE(solve_complex_linear({{1e-19, 0}, {0, 1}}, {Complex(1, 0), Complex(1, 0)}));
    EXPECT_TRUE(solve_real_linear({{1e-17, 0}, {0, 1}}, {1, 1}));
    EXPECT_FALSE(solve_real_linear({{1e-19, 0}, {0, 1}}, {1, 1}));
}

TEST(SolverEndgame, ExamplesOfTheDefinition) {
    const auto f = polys({"4*x^2 - 1"}, {"x"});
    const NumericSystem fs(f);
    // The two calls bracket the cut on the imaginary part: 5e-7 still counts as real, 1e-6 no
    // longer does.
    EXPECT_TRUE(project_to_real({Complex(0.5, 5e-7)}, fs, 1e-12, 48));
    EXPECT_FALSE(project_to_real({Complex(0.5, 1e-6)}, fs, 1e-12, 48));

    EXPECT_EQ(dedup_endpoints({{1.0}, {1.0 + 1e-6}}, 1e-5).size(), 1u);
    EXPECT_EQ(dedup_endpoints({{1.0}, {1.0 + 2e-5}}, 1e-5).size(), 2u);

    std::vector<CertifiedSolution> s(3);
    s[0].coordinates = {1, 2};
    s[1].coordinates = {-1, 5};
    s[2].coordinates = {1, -3};
    // The order is lexicographic: -1 comes first, and the tie at 1 is settled by -3 < 2.
    sort_solutions(s);
    EXPECT_EQ(coords(s), (std::vector<std::vector<double>>{{-1, 5}, {1, -3}, {1, 2}}));

    // At a double root the Jacobian vanishes: no α, no certificate.
    const auto dbl = polys({"x^2 - 2*x + 1"}, {"x"});
    auto c = certify_point({1.0}, dbl, NumericSystem(dbl), 128);
    EXPECT_FALSE(c.smale_alpha);
    EXPECT_FALSE(c.smale_certified);
    EXPECT_EQ(c.enclosures[0].rad_f64(), 1e-6);

    const auto two = polys({"x^2 - 2"}, {"x"});
    auto r = certify_point({std::sqrt(2.0)}, two, NumericSystem(two), 64);
    ASSERT_TRUE(r.smale_certified);
    EXPECT_LT(*r.smale_alpha, 1e-14);
    EXPECT_EQ(r.enclosures[0].prec(), 64u);
    expect_balls_hold_roots(two, {r});
}

// Paths to solutions at infinity are dropped, not reported as failures;
// a path stopped short of t = 1 at finite size is a failure, whose system
// is answered from its basis.
TEST(SolverHomotopy, SolutionsAtInfinityAndFailedPaths) {
    // Of the two Bézout paths only one has a finite end, (1, 1). In the next system the equations
    // contradict each other, so no path has one.
    EXPECT_EQ(coords(solve_ok(polys({"x*y - 1", "x - 1"}, {"x", "y"}))), (std::vector<std::vector<double>>{{1, 1}}));
    EXPECT_TRUE(solve_ok(polys({"x*y - 1", "x*y - 2"}, {"x", "y"})).empty());
    HomotopyOpts o;
    // With no steps allowed no path can arrive, so both answers below must come from the basis,
    // including the empty one for the contradictory system.
    o.max_tracker_steps = 0;
    auto r = solve_homotopy_system(polys({"x*y - 1", "x - 1"}, {"x", "y"}), o);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(coords(*r), (std::vector<std::vector<double>>{{1, 1}}));
    auto none = solve_homotopy_system(polys({"x*y - 1", "x*y - 2"}, {"x", "y"}), o);
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_TRUE(none->empty());
}

// Tolerances act on each equation divided by its largest coefficient, and
// the residual is reported on the equation as given.
TEST(SolverHomotopy, ScaleOfTheCoefficients) {
    const mpq_class e20("100000000000000000000");
    const GbPoly tiny_f = GbPoly::add(GbPoly::monomial({2}, 1 / e20), GbPoly::monomial({0}, -2 / e20));
    auto tiny = solve_ok({tiny_f});
    ASSERT_EQ(tiny.size(), 2u);
    // Index 1 is the positive root, because solutions come sorted in ascending order.
    EXPECT_NEAR(tiny[1].coordinates[0], std::sqrt(2.0), 1e-14);

    const auto big_f = polys({"x^2 - 2000000000000"}, {"x"});
    auto big = solve_ok(big_f);
    ASSERT_EQ(big.size(), 2u);
    EXPECT_NEAR(big[1].coordinates[0], std::sqrt(2e12), 1e-8);
    const double x = big[1].coordinates[0];
    // The equality is exact: the residual must be the double value of x² - 2·10^12 itself, not
    // that of the scaled equation, which would be 2·10^12 times smaller.
    EXPECT_EQ(big[1].max_residual, std::fabs(x * x - 2e12));
    expect_balls_hold_roots(big_f, big);
}

TEST(SolverHomotopy, ExactRootWithZeroTolerance) {
    HomotopyOpts o;
    // The roots are small integers that doubles hold exactly, so the residual can truly reach 0;
    // an irrational root could not promise that.
    o.newton_tol = 0.0;
    EXPECT_EQ(coords(solve_ok(polys({"x^2 - 1", "y - 2"}, {"x", "y"}), o)),
              (std::vector<std::vector<double>>{{-1, 2}, {1, 2}}));
}

// The number of distinct finite complex endpoints is the root count: the
// Bézout number on dense systems, the mixed volume on sparse ones; the
// real solutions match an exact count, and every certified ball holds one.
TEST(SolverHomotopy, RootCountsOnFixedSystems) {
    // The seed fixes the engine's output, but the mapping to integers is left to the standard
    // library, so the polynomials may differ between platforms. The checks therefore compare with
    // counts computed from each system.
    std::mt19937 rng(20261215);
    for (auto [n, d] : {std::pair<std::size_t, std::uint32_t>{2, 3}, {3, 2}, {2, 4}}) {
        std::vector<GbPoly> f;
        std::uint64_t b = 1;
        for (std::size_t i = 0; i < n; ++i) {
            // Every second equation gets one degree more, so the Bézout numbers are 3·4 = 12,
            // 2·3·2 = 12 and 4·5 = 20.
            f.push_back(dense_random(n, d + static_cast<std::uint32_t>(i % 2), rng));
            b *= d + i % 2;
        }
        HomotopyStats st;
        auto r = solve_homotopy_system(f, {}, st);
        ASSERT_TRUE(r);
        EXPECT_FALSE(st.polyhedral);
        EXPECT_EQ(st.finite_endpoints, b) << "dense n=" << n << " d=" << d;
        EXPECT_EQ(r->size(), exact_real_count(f)) << "dense n=" << n << " d=" << d;
        expect_balls_hold_roots(f, *r);
    }
    for (const auto& eqs : std::vector<std::vector<std::string>>{
             {"1 + x + x*y", "1 + y + x*y"},
             {"3 - 2*x*y^2 + x^3*y - 5*x", "2 + x^2*y^3 - 7*y + x*y"},
             {"1 - 4*x^3*y^3 + 3*x*y - x^2", "-2 + 5*x^2*y^2 + y^3 - x"}}) {
        auto f = polys(eqs, {"x", "y"});
        const std::uint64_t mv = *mixed_volume_2d(f);
        // Makes sure these systems qualify for the polyhedral start. Whether it was used to the
        // end is not asserted, since the solver may fall back to the total-degree start; the
        // endpoint count must hold either way.
        ASSERT_TRUE(prefer_polyhedral_start(f)) << eqs[0];
        HomotopyStats st;
        auto r = solve_homotopy_system(f, {}, st);
        ASSERT_TRUE(r);
        EXPECT_EQ(st.finite_endpoints, mv) << eqs[0];
        EXPECT_EQ(r->size(), exact_real_count(f)) << eqs[0];
        expect_balls_hold_roots(f, *r);
    }
    std::vector<std::string> vars;
    auto k = polys(katsura(3, vars), vars);
    HomotopyStats st;
    auto r = solve_homotopy_system(k, {}, st);
    ASSERT_TRUE(r);
    // Three quadratics and one linear equation: 2·2·2·1 = 8.
    EXPECT_EQ(st.finite_endpoints, 8u);
    EXPECT_EQ(r->size(), exact_real_count(k));
    expect_balls_hold_roots(k, *r);
}

// γ is bounded over every derivative, not the second alone: at x = 1 the
// second to fourth derivatives of this f vanish and only the fifth-order
// term, 10^12·(x − 1)^5, shows that Newton's basin is small.
TEST(SolverEndgame, AlphaSeesHigherDerivatives) {
    // At x = 1, f = -1 and f' = 1000. A bound from the second derivative alone would give γ = 0
    // and α = 0, and would wrongly certify the point.
    const auto f = polys({"1000*x - 1001 + 1000000000000000*(x - 1)^5"}, {"x"});
    auto c = certify_point({1.0}, f, NumericSystem(f), 128);
    ASSERT_TRUE(c.smale_alpha);
    // β = 10^-3 and γ = (10^12)^(1/4) = 10^3.
    EXPECT_GE(*c.smale_alpha, 0.99);
    // α = β·γ = 10^-3 · 10^3 = 1, far too large for a certificate, so the ball keeps the
    // uncertified radius 1e-6.
    EXPECT_LE(*c.smale_alpha, 1.01);
    EXPECT_FALSE(c.smale_certified);
    EXPECT_EQ(c.enclosures[0].rad_f64(), 1e-6);
}
