#pragma once

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "simplify/egraph/egraph_config.hpp"

namespace quenlith::simplify {

// Simplifies by equality saturation: the expression goes through the e-graph
// engine as a term, the cheapest equal term comes back and is tidied by the
// post-extraction passes. Never fails: whenever the engine's road fails, the
// input stands in for its answer. The log holds at most one step, except for
// an expression with a non-commutative symbol, which gets the rule-based
// simplifier's own result.
kernel::DerivedResult simplify_egraph_with(kernel::ExprId expr, const kernel::ExprPool& pool,
                                           const EgraphConfig& config);
kernel::DerivedResult simplify_egraph(kernel::ExprId expr, const kernel::ExprPool& pool);

}  // namespace quenlith::simplify
