#pragma once

#include <cstdint>
#include <optional>

namespace quenlith::primitive {

// Double-precision evaluators of the special functions behind the
// primitives. Elliptic integrals take the parameter m and the amplitude phi.
// erf, erfc and gamma are the C library's, accurate to a few units in the
// last place over the whole range of doubles (erfc far into its tail, gamma
// up to its overflow past 171.62); gamma is NaN at its poles, the negative
// integers, and ±∞ at ±0.
double erf_f64(double x);
double erfc_f64(double x);
double gamma_f64(double x);
std::optional<double> elliptic_k(double m);
std::optional<double> elliptic_e(double m);
std::optional<double> elliptic_f(double phi, double m);
std::optional<double> elliptic_e_inc(double phi, double m);
std::optional<double> elliptic_pi(double n, double phi, double m);

// Integrand evaluations one incomplete elliptic integral may spend before it
// gives up (a huge amplitude would otherwise take unbounded time).
inline constexpr long kMaxQuadratureEvals = 4'000'000;
// The most operations of one: two quadratures (the complete integral of the
// third kind and the rest of the amplitude), each of up to two measurements
// of two passes at the budget, a few operations for each integrand
// evaluation.
inline constexpr std::uint64_t kIncompleteEllipticWork = 32 * kMaxQuadratureEvals;
// Units in the last place of a panel sum below which the second,
// well-conditioned pass of a near-singular integral stops refining.
inline constexpr double kQuadratureNoiseUlps = 64.0;

}  // namespace quenlith::primitive
