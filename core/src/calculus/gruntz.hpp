#pragma once

// The Gruntz comparison step at +infinity: the most rapidly varying
// subexpressions, the rewriting in one of them, and the leading term of the
// expansion in it.

#include <cstdint>

#include "calculus/limit.hpp"

namespace quenlith::calculus {

// The most gruntz_step calls and questions for the sign at +infinity (which
// nest the same way) active at once on one thread.
inline constexpr std::uint32_t kMaxGruntzNesting = 8;

// Nothing when the step gives no answer (the driver carries on).
StrategyResult gruntz_step(ExprId expr, ExprId var, const ExprPool& pool);
// The current nesting on this thread.
std::uint32_t gruntz_depth();

}  // namespace quenlith::calculus
