#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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
// The bits of a Float's mantissa and exponent together that its exact
// decimal is written for.
inline constexpr std::size_t kMaxLeanFloatBits = std::size_t{1} << 20;

// What the steps of a log claim, so how each is stated:
// - General: every step is an equation (the simplifiers' logs);
// - Derivative: differentiation's own steps state a derivative in the
//   variable, the simplifier's steps after them equations;
// - Antiderivative: an integration log, whose steps also relate parts of
//   the problem; a step is stated as an equation, or as its after-expression
//   having its before-expression as derivative in the variable, only when
//   the zero decision shows it, and is otherwise left unstated;
// - Decided: a log of other relations (sums, products, resultants); a step
//   is stated, as an equation, only when the zero decision shows it.
enum class LeanMode { General, Derivative, Antiderivative, Decided };

struct LeanClaims {
    LeanMode mode = LeanMode::General;
    // The variable of Derivative and Antiderivative.
    std::optional<ExprId> variable;
};

std::expected<std::string, LeanError> to_lean(const DerivedResult& result, const ExprPool& pool);
std::expected<std::string, LeanError> to_lean_with_header(const DerivedResult& result, const ExprPool& pool,
                                                          LeanClaims claims);
std::expected<std::string, LeanError> to_lean_expr(ExprId id, const ExprPool& pool);
// The tactic closing a step of this rule: the derivative table for a
// derivative claim, the general table for equations and antiderivatives.
const char* lean_tactic(std::string_view rule, LeanMode mode);

}  // namespace quenlith::lean
