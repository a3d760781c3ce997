#pragma once

#include <expected>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate {

using Integral = std::expected<kernel::DerivedResult, IntegrationError>;

// The whole integrator, for the sub-integrals a stage meets. It sits above
// the stages that need it, so they are handed it by their caller.
using Integrator = Integral (*)(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate
