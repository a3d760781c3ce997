#pragma once

// Forward sensitivity and adjoint systems of dy/dt = f(y, p), derived
// symbolically through the exact Jacobians.

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "ode/errors.hpp"
#include "ode/system.hpp"

namespace quenlith::ode {

struct SensitivitySystem {
    ODE extended_ode;  // the states, then dS for p_0 over all states, then p_1, …
    std::vector<ExprId> params;
    std::vector<std::vector<ExprId>> sensitivity_vars;  // per parameter, in state order
    std::size_t original_dim = 0;
    std::size_t n_params = 0;
};

struct AdjointSystem {
    ODE ode;
    std::vector<ExprId> adjoint_vars;
    // The objective gradient's entries, which are final-time values; they
    // sit in the ODE's initial_conditions like any other condition.
    std::vector<std::pair<ExprId, ExprId>> conditions;
};

std::expected<SensitivitySystem, OdeError> sensitivity_system(const ODE& ode, const std::vector<ExprId>& params,
                                                              const ExprPool& pool);
std::expected<AdjointSystem, OdeError> adjoint_system(const ODE& ode, const std::vector<ExprId>& objective_grad,
                                                      const ExprPool& pool);

}  // namespace quenlith::ode
