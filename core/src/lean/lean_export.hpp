#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::lean {

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::RewriteStep;

// The Lean text of a derivation cannot be written: a name Lean cannot carry,
// an expression nested too deep, or a text beyond the output bound.
struct LeanError {
    std::string message;
    const std::string& display() const { return message; }
};

// The largest certificate text, and the deepest expression, written.
inline constexpr std::size_t kMaxLeanOutputBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxLeanDepth = 2000;

enum class LeanMode { General, Derivative };

std::expected<std::string, LeanError> to_lean(const DerivedResult& result, const ExprPool& pool);
// With a variable, the derivative form; without, the general form.
std::expected<std::string, LeanError> to_lean_with_header(const DerivedResult& result, const ExprPool& pool,
                                                          std::optional<ExprId> variable);
std::expected<std::string, LeanError> lean_step_block(const RewriteStep& step, const ExprPool& pool, LeanMode mode,
                                                      ExprId variable);
std::expected<std::string, LeanError> to_lean_expr(ExprId id, const ExprPool& pool);
// The tactic closing a step of this rule in this mode.
const char* lean_tactic(std::string_view rule, LeanMode mode);

}  // namespace quenlith::lean
