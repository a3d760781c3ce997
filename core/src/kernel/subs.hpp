#pragma once

#include "base/hash_map.hpp"

#include "kernel/pool.hpp"

namespace quenlith::kernel {

using SubsMap = SafeHashMap<ExprId, ExprId>;

// Replaces every occurrence of a key of `mapping` by its value. Bound
// variables of quantifiers and RootSums are shielded; a binder whose bound
// variable a value holds is renamed first, so that nothing is captured.
ExprId subs(ExprId expr, const SubsMap& mapping, const ExprPool& pool);
// Decides predicates that became constant and drops or picks Piecewise
// branches accordingly.
ExprId fold_constant_conditions(ExprId expr, const ExprPool& pool);
// Whether target occurs strictly below expr, through Add, Mul, Func and Pow.
bool contains(const ExprPool& pool, ExprId expr, ExprId target);

}  // namespace quenlith::kernel
