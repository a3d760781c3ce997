#pragma once

#include "kernel/pool.hpp"

namespace quenlith::simplify {

// The passes that tidy an extracted term. Each works on sums, products,
// powers and function applications, leaves other nodes as they are, and
// treats a shared sub-term once.

// Exact integer powers, and integer square roots of perfect squares.
kernel::ExprId fold_integer_powers(kernel::ExprId id, const kernel::ExprPool& pool);
// Collects like symbol terms of sums: x + 2·x becomes 3·x.
kernel::ExprId normalize_pass(kernel::ExprId id, const kernel::ExprPool& pool);
// Removes identities and folds constants with the simplifier's rules.
kernel::ExprId shrink_pass(kernel::ExprId id, const kernel::ExprPool& pool);

}  // namespace quenlith::simplify
