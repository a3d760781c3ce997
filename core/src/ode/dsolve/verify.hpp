#pragma once

// The substitution check every closed form passes before dsolve returns it.

#include <expected>
#include <vector>

#include "ode/dsolve.hpp"
#include "ode/dsolve/toolkit.hpp"

namespace quenlith::ode {

// Sample points of the numeric check, in this order. The last two lie past
// 1, where residuals such as log(x − 1) are finite and small wrong terms are
// no longer small.
inline constexpr double kVerifySamplePoints[] = {0.11, 0.27, 0.43, 0.61, 0.79, 1.37, 2.63};
// A sample passes when |s| ≤ kVerifyRelativeTolerance·(1 + Σ|t|) over the
// terms t of the residual s: cancellation to rounding error, not a small
// absolute value, is what shows a residual to be zero.
inline constexpr double kVerifyRelativeTolerance = 1e-9;
inline constexpr int kVerifyMinFiniteSamples = 6;

std::expected<void, DsolveError> verify_ode_solution(const ScalarOde& problem, ExprId candidate,
                                                     const std::vector<ExprId>& constants, const ExprPool& pool);

}  // namespace quenlith::ode
