#pragma once

#include <cstdint>
#include <expected>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

// ∫ a·θ^k for θ = exp(η) with η' = eta_p a polynomial, as v·θ^k where
// v' + k·η'·v = a, v sought in Q[x], Q(x), K[x] and K(x) for the constant
// field K of a's radicals, Q(x)[log u], and Q(x) extended by √P, P^(1/n),
// √p with √q, or √(P + √R). One step is appended on success, none on
// failure. NonElementary only where the search was complete over a field.
std::expected<kernel::ExprId, IntegrationError> risch_exp_coefficient_rde(
    kernel::ExprId a, std::int64_t k, const poly::QPoly& eta_p, kernel::ExprId eta_e, kernel::ExprId eta,
    kernel::ExprId theta, kernel::ExprId x, const kernel::ExprPool& pool, kernel::DerivationLog& log);

}  // namespace quenlith::integrate::risch
