#pragma once

#include "integrate/integral.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

// The transcendental and radical stages over the integrand's tower, the
// first that applies answering; `whole` integrates the sub-integrals they meet.
Integral risch_integrate(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool, Integrator whole);

}  // namespace quenlith::integrate::risch
