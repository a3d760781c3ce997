#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

using Integral = std::expected<kernel::DerivedResult, IntegrationError>;

Integral integrate(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
Integral integrate_definite(kernel::ExprId expr, kernel::ExprId var, kernel::ExprId lower, kernel::ExprId upper,
                            const kernel::ExprPool& pool);

// Route tests of the front end.
bool contains_radical(kernel::ExprId expr, const kernel::ExprPool& pool);
bool contains_var_cbrt(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
bool needs_risch_log_case(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
bool needs_risch(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
bool is_polynomial_in_var(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
std::optional<std::string> check_logarithmic_integral(kernel::ExprId expr, kernel::ExprId var,
                                                      const kernel::ExprPool& pool);
kernel::ExprId subs_var(kernel::ExprId expr, kernel::ExprId var, kernel::ExprId value, const kernel::ExprPool& pool);

// Stages of the Risch dispatcher call integrate for sub-integrals, which can
// lead back to an integrand already in progress on the same call chain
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

Integral risch_integrate(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
bool risch_is_free_of(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
// The algebraic-function integrator sits above this folder and calls back
// into integrate, so it is reached through the function installed here at
// start-up; until one is installed the answer is NotImplemented naming the
// integrand.
using AlgebraicIntegrator = Integral (*)(kernel::ExprId, kernel::ExprId, const kernel::ExprPool&);
void install_algebraic_integrator(AlgebraicIntegrator f);
Integral integrate_algebraic(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);

// Function arguments, exponents and radicands that mention the variable but
// are decided constant (0·x, x − x, 0/x + 1) replaced by their value: exp(0·x)
// is a constant, not a tower generator, and cos(0·x) a constant factor.
kernel::ExprId fold_constant_arguments(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
// Flattened products, Integer powers of commutative products distributed.
kernel::ExprId normalise_integrand(kernel::ExprId expr, const kernel::ExprPool& pool);
// The depth of the expression, counting no further than `cap + 1`.
std::uint32_t expr_depth(kernel::ExprId expr, const kernel::ExprPool& pool, std::uint32_t cap);

}  // namespace quenlith::integrate::risch
