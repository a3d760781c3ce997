/*
 * Answers for rules named by a plain string_view: fired wraps the one step that single_step_log
 * builds.
 */
#include "simplify/rule.hpp"

#include <string>

namespace quenlith::simplify {

RewriteSteps single_step_log(std::string_view rule, ExprId before, ExprId after) {
    return RewriteSteps(rule, before, after);
}

std::optional<Rewrite> fired(std::string_view rule, ExprId before, ExprId after) {
    // Comparing ids suffices here; an unchanged node must not log a step.
    if (after == before) return std::nullopt;
    return Rewrite{after, single_step_log(rule, before, after)};
}

}  // namespace quenlith::simplify
