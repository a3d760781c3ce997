#include "simplify/rule.hpp"

#include <string>

namespace quenlith::simplify {

DerivationLog single_step_log(std::string_view rule, ExprId before, ExprId after) {
    DerivationLog log;
    log.reserve(1);
    log.emplace_back(kernel::RewriteStep{std::string(rule), before, after, {}});
    return log;
}

std::optional<Rewrite> fired(std::string_view rule, ExprId before, ExprId after) {
    if (after == before) return std::nullopt;
    return Rewrite{after, single_step_log(rule, before, after)};
}

}  // namespace quenlith::simplify
