#pragma once

#include <optional>

#include <gmpxx.h>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::simplify {

// What the e-graph simplifier borrows from the rule-based simplifier: its
// full run (the road for non-commutative input) and the rules the
// post-extraction passes reuse, with their steps dropped.

kernel::DerivedResult rule_based_simplify(kernel::ExprId id, const kernel::ExprPool& pool);

// "sqrt_integer" on a sqrt node.
std::optional<kernel::ExprId> post_sqrt_integer(kernel::ExprId id, const kernel::ExprPool& pool);
// The first of "add_zero", "mul_zero", "mul_one", "pow_zero", "pow_one",
// "const_fold" that applies.
std::optional<kernel::ExprId> post_shrink_rule(kernel::ExprId id, const kernel::ExprPool& pool);
// Whether b^e (|b| >= 2, e >= 1) is small enough to compute exactly, by the
// simplifier's own bound on folded results.
bool post_power_within_bound(const mpz_class& base, unsigned long exp);

}  // namespace quenlith::simplify
