#pragma once

#include <optional>

namespace quenlith::primitive {

// Double-precision evaluators of the special functions behind the
// primitives. Elliptic integrals take the parameter m and the amplitude phi.
double erf_approx(double x);
double erfc_approx(double x);
double lanczos_gamma(double x);
std::optional<double> elliptic_k(double m);
std::optional<double> elliptic_e(double m);
std::optional<double> elliptic_f(double phi, double m);
std::optional<double> elliptic_e_inc(double phi, double m);
std::optional<double> elliptic_pi(double n, double phi, double m);

// Integrand evaluations one incomplete elliptic integral may spend before it
// gives up (a huge amplitude would otherwise take unbounded time).
inline constexpr long kMaxQuadratureEvals = 4'000'000;
// Units in the last place of a panel sum below which the second,
// well-conditioned pass of a near-singular integral stops refining.
inline constexpr double kQuadratureNoiseUlps = 64.0;

}  // namespace quenlith::primitive
