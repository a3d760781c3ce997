#pragma once

// A double evaluation over the complex numbers for the sample checks of the
// substitution routes: their antiderivatives hold RootSums of logarithms
// (∫ 2/(s⁴ + 1) is one), which no real evaluation reads, and radicands that
// are negative where the integrand is still defined as a complex function.

#include <complex>
#include <optional>

#include "kernel/pool.hpp"

namespace quenlith::integrate::algebraic {

// e at var = z, principal branches: Integer and Rational leaves, sums,
// products, powers, exp, log, sqrt, cbrt (the real cube root on the real
// line, the principal one off it), sin, cos, tan, asin, acos, atan, and
// RootSums over a polynomial with rational coefficients, its roots found
// numerically; none for any other node.
std::optional<std::complex<double>> eval_c64_at(kernel::ExprId e, kernel::ExprId var, std::complex<double> z,
                                                const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::algebraic
