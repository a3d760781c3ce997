/*
 * Checks the error, gamma and elliptic functions against tabulated values and against a separate
 * quadrature of the defining integrals. Tolerances are relative wherever the values span many
 * orders of magnitude. The elliptic functions return an optional, so the tests also fix where a
 * divergent or unresolvable integral must give no value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "primitive/special.hpp"

using namespace quenlith::primitive;

namespace {

// An independent value of the integral of f over [0, phi]: composite
// Gauss-Legendre with 5 nodes on 2000 panels.
template <class F>
double reference_integral(F f, double phi) {
    // Nodes and weights are for the interval [-1, 1]. The weights add up to 2, which is why both
    // the offsets and the final sum are scaled by h / 2.
    static const double x[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                0.9061798459386640};
    static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                                0.2369268850561891};
    const int n = 2000;
    // A negative phi gives a negative step, so the result takes the sign of an integral run
    // backwards without a special case.
    double h = phi / n, s = 0;
    for (int i = 0; i < n; ++i) {
        // The centre of panel i; the five nodes lie around it within half a panel.
        double c = (i + 0.5) * h;
        for (int k = 0; k < 5; ++k) s += w[k] * f(c + x[k] * h / 2);
    }
    return s * h / 2;
}

}  // namespace

// Reference values from mpmath at 50 digits, rounded to the nearest double;
// the C library is within a few units in the last place of each.
TEST(Special, ErrorFunctionKeepsRelativeAccuracy) {
    EXPECT_EQ(erf_f64(0.0), 0.0);
    EXPECT_EQ(erfc_f64(0.0), 1.0);
    struct Row {
        double x, erf, erfc;
    };
    // At 6 and beyond erf rounds to 1, so computing erfc as 1 - erf would give 0 in place of
    // 2.15e-17. These rows catch that loss.
    const Row rows[] = {
        {1e-10, 1.1283791670955126e-10, 0.999999999887162},
        {0.5, 0.5204998778130465, 0.4795001221869535},
        {2.5, 0.999593047982555, 0.0004069520174449589},
        {6.0, 1.0, 2.1519736712498913e-17},
        {26.0, 1.0, 5.663192408856143e-296},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(erf_f64(r.x), r.erf, 4 * std::fabs(r.erf) * 0x1p-52) << r.x;
        EXPECT_EQ(erf_f64(-r.x), -erf_f64(r.x)) << r.x;
        // Scaled by the value itself: at 26 a fixed tolerance of even 1e-15 would accept 0 for
        // 5.66e-296.
        EXPECT_NEAR(erfc_f64(r.x), r.erfc, 4 * r.erfc * 0x1p-52) << r.x;
    }
}

TEST(Special, Gamma) {
    struct Row {
        double x, gamma;
    };
    // The last row lies just under the largest double, about 1.797e308; at 171.7 the result
    // overflows to infinity, as checked below.
    const Row rows[] = {
        {1.0, 1.0},
        {2.0, 1.0},
        {0.5, 1.772453850905516},
        {5.0, 24.0},
        {0.25, 3.625609908221908},
        {-1.5, 2.363271801207355},
        {142.3, 8.388693393101249e+243},
        {171.6, 1.5858969096672565e+308},
    };
    for (const Row& r : rows) EXPECT_NEAR(gamma_f64(r.x), r.gamma, 8 * std::fabs(r.gamma) * 0x1p-52) << r.x;
    // The pole at 0 gives infinity, while those at the negative integers give NaN, the sign there
    // depending on the side of approach.
    EXPECT_EQ(gamma_f64(0.0), INFINITY);
    EXPECT_EQ(gamma_f64(171.7), INFINITY);
    // Poles at the negative integers.
    for (double x : {-1.0, -2.0, -17.0}) EXPECT_TRUE(std::isnan(gamma_f64(x))) << x;
}

TEST(Special, CompleteEllipticIntegrals) {
    // With m = 0 both integrands are 1, leaving the length of the interval, pi / 2.
    EXPECT_NEAR(*elliptic_k(0.0), M_PI / 2, 1e-15);
    EXPECT_NEAR(*elliptic_e(0.0), M_PI / 2, 1e-15);
    EXPECT_NEAR(*elliptic_k(0.5), 1.8540746773013719, 1e-12);
    EXPECT_NEAR(*elliptic_e(0.5), 1.3506438810476755, 1e-12);
    // K diverges at m = 1 and has no value from there on, but E stays finite there: its integrand
    // is cos t and the integral is 1.
    EXPECT_FALSE(elliptic_k(1.0));
    EXPECT_FALSE(elliptic_k(2.0));
    EXPECT_FALSE(elliptic_e(1.5));
    EXPECT_EQ(*elliptic_e(1.0), 1.0);
    // The next double above 1 still counts as 1, so a rounding error in m does not lose the value;
    // 1.5 is refused.
    EXPECT_EQ(*elliptic_e(1.0 + std::ldexp(1.0, -52)), 1.0);
    // NaN passes through the complete integrals as a value, whereas elliptic_f below gives no
    // value for a NaN parameter.
    EXPECT_TRUE(std::isnan(*elliptic_k(NAN)));
    EXPECT_TRUE(std::isnan(*elliptic_e(NAN)));
    // K and E against the defining integrals.
    for (double m : {-3.0, 0.3, 0.9}) {
        double k = reference_integral([m](double t) { return 1 / std::sqrt(1 - m * std::sin(t) * std::sin(t)); },
                                      M_PI / 2);
        double e = reference_integral([m](double t) { return std::sqrt(1 - m * std::sin(t) * std::sin(t)); },
                                      M_PI / 2);
        EXPECT_NEAR(*elliptic_k(m), k, 1e-12) << m;
        EXPECT_NEAR(*elliptic_e(m), e, 1e-12) << m;
    }
}

TEST(Special, IncompleteEllipticIntegrals) {
    // An empty range integrates to 0 whatever m is, including values above 1 that are refused at
    // larger amplitudes.
    for (double m : {0.5, 5.0, 1e6}) {
        EXPECT_EQ(*elliptic_f(0.0, m), 0.0);
        EXPECT_EQ(*elliptic_e_inc(0.0, m), 0.0);
        EXPECT_EQ(*elliptic_pi(0.3, 0.0, m), 0.0);
    }
    // sin^2(1) is about 0.708, so 1 - 2 sin^2 t turns negative before t reaches 1 and the root is
    // no longer real.
    EXPECT_FALSE(elliptic_f(1.0, 2.0));
    EXPECT_FALSE(elliptic_pi(1.0, 2.0, 3.0));
    EXPECT_FALSE(elliptic_f(0.5, NAN));
    struct Case {
        double n, phi, m;
    };
    // Fields are n, phi, m. The amplitudes include a negative one and several past pi / 2, where
    // reduction by periods comes into play; m sin^2 and n sin^2 stay below 1 throughout, so the
    // reference integrand has no pole.
    for (Case c : {Case{0, 0.5, 0.3}, Case{0, -1.2, 0.7}, Case{0, 3.0, -2.0}, Case{0.2, 0.3, 0.4},
                   Case{-1.5, 2.0, 0.5}, Case{0.5, 4.0, 0.2}}) {
        auto fs = [c](double t) { return std::sin(t) * std::sin(t); };
        double F = reference_integral([&](double t) { return 1 / std::sqrt(1 - c.m * fs(t)); }, c.phi);
        double E = reference_integral([&](double t) { return std::sqrt(1 - c.m * fs(t)); }, c.phi);
        double P = reference_integral([&](double t) { return 1 / ((1 - c.n * fs(t)) * std::sqrt(1 - c.m * fs(t))); },
                                      c.phi);
        EXPECT_NEAR(*elliptic_f(c.phi, c.m), F, 1e-9);
        EXPECT_NEAR(*elliptic_e_inc(c.phi, c.m), E, 1e-9);
        EXPECT_NEAR(*elliptic_pi(c.n, c.phi, c.m), P, 1e-9);
    }
}

TEST(Special, EllipticPiRefusesADivergentIntegral) {
    // 1 - n sin^2 crosses 0 inside [0, phi] (2 sin^2(1) > 1), or touches it at pi/2.
    EXPECT_FALSE(elliptic_pi(2.0, 1.0, 0.1));
    // Here n = 1 and the range runs past pi / 2, where 1 - sin^2 t is 0.
    EXPECT_FALSE(elliptic_pi(1.0, 2.0, 0.1));
    EXPECT_FALSE(elliptic_pi(1.5, -2.0, 0.0));
    // With n = 0.9 the factor never falls below 0.1, so the same amplitude is accepted.
    EXPECT_TRUE(elliptic_pi(0.9, 2.0, 0.1));
}

TEST(Special, HugeAmplitudeEndsQuickly) {
    auto t0 = std::chrono::steady_clock::now();
    // The range holds about 3e11 half periods, too many to integrate one by one within the time
    // limit. The expected value is close to 1e12 * K(0.5) / (pi / 2), or 1e12 * 1.1803406.
    auto r = elliptic_f(1e12, 0.5);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, 1180340599016.1909700014614538, 1e-12 * *r);
    EXPECT_LT(secs, 5.0);
}

// Amplitudes of many periods, parameters of huge size and integrals far below
// the quadrature's absolute tolerance, against mpmath at 30 digits (its
// ellipf, ellipe and ellippi take the parameter m, as these do).
TEST(Special, IncompleteEllipticAtExtremeArguments) {
    struct Row {
        char kind;
        double n, phi, m, value;
    };
    const Row rows[] = {
        {'F', 0, 1000.0, 0.99, 2351.59999302727273603},
        {'F', 0, 1e300, 0.5, 1.18034059901609628801e+300},
        {'F', 0, -1e17, -3.0, -68644025030917508.34414},
        {'F', 0, -194290875762727.9, -0.79137124568165, -167053198714367.18},
        {'F', 0, 1.000001, -2.1911590450459136e+16, 1.323730741089001e-7},
        {'F', 0, -1.0, -1.1918288345192714e+19, -6.5881000317708188e-9},
        {'E', 0, -2.9423650952638236, 1.0, -1.80208777266733232014},
        {'E', 0, 1e12, 0.9, 703321438851.369012989},
        {'E', 0, 4.527713500552811e+16, 0.999999, 28824431709802577.0},
        {'P', 0.5, -1e9, 0.3, -1566883821.81828842788},
        {'P', -1.5427978761822835e+19, -1.872250173931799, -0.9658984160104076, -3.9991285158798473e-10},
        {'P', -8.114640831211736e+17, -53.830498069764104, -2.8514781532124447, -6.1031391238059041e-8},
    };
    for (const Row& r : rows) {
        // n enters only for kind 'P'; the F and E rows carry 0 there.
        auto v = r.kind == 'F' ? elliptic_f(r.phi, r.m)
                               : (r.kind == 'E' ? elliptic_e_inc(r.phi, r.m) : elliptic_pi(r.n, r.phi, r.m));
        ASSERT_TRUE(v) << r.kind << " " << r.phi << " " << r.m;
        // Purely relative, as the values run from about 4e-10 to 1e300; an absolute bound of 1e-9
        // would let 0 pass for the smallest.
        EXPECT_NEAR(*v, r.value, 1e-9 * std::fabs(r.value)) << r.kind << " " << r.phi << " " << r.m;
    }
    // A peak narrower than the quadrature resolves has no value rather than
    // a wrong one (the true values are near 3.47e-148).
    EXPECT_FALSE(elliptic_f(1.5, -1e300));
    EXPECT_FALSE(elliptic_pi(0.5, 1.5, -1e300));
    // Here the peak comes from n, not m: 1 / (1 + 1e40 sin^2 t) has already halved at about t =
    // 1e-20.
    EXPECT_FALSE(elliptic_pi(-1e40, 1.5, 0.5));
}
