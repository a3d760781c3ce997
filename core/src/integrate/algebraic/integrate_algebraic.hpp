#pragma once

// The entry of the algebraic-function integrator and the driver for
// integrands with one square root.

#include <string>
#include <vector>

#include "integrate/errors.hpp"
#include "integrate/integral.hpp"
#include "kernel/pool.hpp"

namespace quenlith::integrate::algebraic {

// Genus-zero parametrisation, the simple-radical stage, the square-root
// driver and Euler's substitution, in this order. The rational functions
// and the parts free of the radical they leave are integrated by `whole`.
Integral integrate_algebraic(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool, Integrator whole);
// A(x) + B(x)·√P(x) with exactly one square-root generator.
Integral algebraic_risch(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool, Integrator whole);
// The sqrt(u) and u^(p/q) nodes of expr, not looking inside them; each
// distinct node once, in walk order.
void collect_radical_nodes(kernel::ExprId expr, const kernel::ExprPool& pool, std::vector<kernel::ExprId>& out);
IntegrationError alg_not_implemented(const std::string& text);
IntegrationError alg_non_elementary(const std::string& text);

}  // namespace quenlith::integrate::algebraic
