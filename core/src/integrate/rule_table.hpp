#pragma once

#include "base/hash_map.hpp"

#include <expected>
#include <optional>
#include <utility>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "zero/linear_reading.hpp"

namespace quenlith::integrate {

// (a, b), both free of var, with expr = a*var + b.
using zero::linear_coefficients;

// var does not occur anywhere in expr, inside every kind of node.
bool is_free_of_var(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool);
bool is_free_of_var_memo(kernel::ExprId expr, kernel::ExprId var, const kernel::ExprPool& pool,
                         SafeHashMap<kernel::ExprId, bool>& memo);

// The closed-form rule table; its results are not simplified.
std::expected<kernel::ExprId, IntegrationError> integrate_by_rules(kernel::ExprId expr, kernel::ExprId var,
                                                                   const kernel::ExprPool& pool,
                                                                   kernel::DerivationLog& steps);

// The plain text of an expression for quoting in a message, cut past
// kernel::kMaxQuotedBytes: a shared DAG unfolds to a text exponential in its
// size.
std::string fmt_plain(const kernel::ExprPool& pool, kernel::ExprId id);

}  // namespace quenlith::integrate
