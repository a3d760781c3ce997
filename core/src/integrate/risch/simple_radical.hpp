#pragma once

// ∫ Σ A_k·P^(k/n) for one radical P(x)^(1/n), n ≥ 3, with antiderivatives
// of the form ∫A_0 + Σ B_k·P^(k/n), B_k rational.

#include <expected>
#include <optional>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// Empty: not applicable, which includes a component whose equation has no
// rational B_k (the antiderivative may still need logarithms).
std::optional<std::expected<kernel::DerivedResult, IntegrationError>> simple_radical_risch(
    kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
