#pragma once

// Square roots of polynomials inside coefficients: exact rational roots,
// nested roots √(P + √R), and elements a + b·√W over Q(x).

#include <gmpxx.h>

#include <optional>

namespace quenlith::integrate::risch {

// √q when it is rational (q ≥ 0 with square numerator and denominator).
std::optional<mpq_class> exact_rational_sqrt(const mpq_class& q);

}  // namespace quenlith::integrate::risch
