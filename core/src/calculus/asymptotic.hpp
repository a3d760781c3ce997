#pragma once

// Asymptotic expansion at +infinity: x = 1/t, a Taylor expansion at t = 0,
// and a numeric check of the terms at large x.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "calculus/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::calculus {

using kernel::ExprId;
using kernel::ExprPool;

// (exponent of the variable, term).
using ExpansionPair = std::pair<std::int64_t, ExprId>;

std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, std::uint64_t n_terms,
                                                                      const ExprPool& pool);
std::expected<std::vector<ExpansionPair>, AsymptoticError> expand_at_infinity(ExprId f, ExprId var,
                                                                              std::uint32_t order,
                                                                              const ExprPool& pool);
ExprId fold_at_zero(ExprId e, const ExprPool& pool);
bool occurs_in(ExprId e, ExprId x, const ExprPool& pool);

// expr = t^k · g; nothing for a shape the expansion cannot take.
std::optional<std::pair<std::int64_t, ExprId>> leading_power_split(ExprId expr, ExprId t, const ExprPool& pool);
std::optional<double> eval_near_zero(ExprId expr, ExprId t, const ExprPool& pool);

// The longest prefix of terms that behaves like an expansion of f at
// x = 100, 10^4, 10^6.
std::vector<ExprId> numeric_o_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool);

}  // namespace quenlith::calculus
