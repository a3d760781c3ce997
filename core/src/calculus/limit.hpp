#pragma once

// One-variable limits: a rewriting driver with the Gruntz comparison step
// at +infinity.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "calculus/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::calculus {

using kernel::ExprId;
using kernel::ExprPool;

enum class LimitDirection : std::uint8_t { TwoSided = 0, Plus = 1, Minus = 2 };

// The deepest nesting of the driver's own rewritings.
inline constexpr std::uint32_t kMaxLimitRecursion = 48;
// Distinct nested limits one call may compute (the Gruntz step's comparisons
// among them) before it gives up with the depth error.
inline constexpr std::size_t kMaxNestedLimits = 4096;

using LimitResult = std::expected<ExprId, LimitError>;
// A strategy's outcome: an error, a value, or nothing when it does not apply.
using StrategyResult = std::expected<std::optional<ExprId>, LimitError>;

LimitResult limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);
// The value of f at an infinite end b (∞ or -∞) of a range in var: its limit
// there, which must be decided and free of ∞ and var, or ±∞ itself. The
// error is the reason, "at ∞: ..." or "at ∞ not decided", for the caller's
// own text.
std::expected<ExprId, std::string> limit_at_infinite_end(ExprId f, ExprId var, ExprId b, const ExprPool& pool);
LimitResult limit_rec(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                      const ExprPool& pool);
StrategyResult limit_x_log_x(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool);
StrategyResult limit_lhopital(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                              const ExprPool& pool);
StrategyResult limit_by_series(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);
// A limit value that is a finite number: no ∞, no var, every part defined.
bool is_finite_limit(ExprId l, ExprId var, const ExprPool& pool);
// At +infinity with log(var) in expr: the limit of expr with var = exp(u) in
// u; nothing when there is no such log or that limit is not found.
std::optional<LimitResult> limit_through_log(ExprId expr, ExprId var, std::uint32_t depth, const ExprPool& pool);

}  // namespace quenlith::calculus
