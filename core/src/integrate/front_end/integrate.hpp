#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "integrate/integral.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

Integral integrate(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
Integral integrate_definite(kernel::ExprId expr, kernel::ExprId var, kernel::ExprId lower, kernel::ExprId upper,
                            const kernel::ExprPool& pool);

// Route tests of the front end.
bool is_polynomial_in_var(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
std::optional<std::string> check_logarithmic_integral(kernel::ExprId expr, kernel::ExprId var,
                                                      const kernel::ExprPool& pool);
kernel::ExprId subs_var(kernel::ExprId expr, kernel::ExprId var, kernel::ExprId value, const kernel::ExprPool& pool);

// The stages are handed integrate for their sub-integrals, which can lead
// back to an integrand already in progress on the same call chain
// (log(x + 1)/x by parts gives log(x)/(x + 1) and back). Such a re-entry,
// and nesting past this many calls, answers NotImplemented.
inline constexpr std::size_t kMaxIntegrateNesting = 8;
// An integrand with more function applications and radicals than this on one
// path is refused before any stage runs: each stage's differentiations and
// simplifications of such a chain cost the square of its length.
inline constexpr std::uint32_t kMaxFunctionNesting = 100;

// Definite integration splits the range at the points where the integrand
// or its antiderivative may be singular: past this many in one range it
// refuses. A function that is neither a polynomial nor linear is shown free
// of zeros by balls over at most this many pieces of the range, and a gamma
// or step function may pass over at most this many integers.
inline constexpr std::size_t kMaxDefinitePoints = 64;
inline constexpr std::size_t kMaxZeroExclusionPieces = 256;
inline constexpr std::size_t kMaxIntegerCrossings = 64;
// A value that divides by a parameter which may vanish is answered case by
// case, one case per zero of such a divisor: past this many cases in one call
// (nested cases included) it refuses.
inline constexpr std::size_t kMaxParameterCases = 8;

// Function arguments, exponents and radicands that mention the variable but
// are decided constant (0·x, x − x, 0/x + 1) replaced by their value: exp(0·x)
// is a constant, not a tower generator, and cos(0·x) a constant factor.
kernel::ExprId fold_constant_arguments(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
// Flattened sums and products with their numbers combined, Integer powers of
// commutative products distributed.
kernel::ExprId normalise_integrand(kernel::ExprId expr, const kernel::ExprPool& pool);
// The same with every square root of a radicand holding var in one spelling,
// sqrt(u) to an Integer power: the form integrate routes.
kernel::ExprId normalise_integrand(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
