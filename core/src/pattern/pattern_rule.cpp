/*
 * Turns a user rule into a rewrite step: a match of the left side yields the bindings that fill
 * the right side, and a failed match yields no rewrite.
 */
#include "pattern/pattern_rule.hpp"

#include <memory>

namespace quenlith::pattern {

std::optional<simplify::Rewrite> PatternRule::apply(ExprId id, const ExprPool& pool) const {
    auto bindings = match_rule_pattern(lhs_, id, Bindings{}, pool);
    if (!bindings) return std::nullopt;
    return simplify::fired(name_, id, instantiate_pattern(rhs_, *bindings, pool));
}

simplify::RuleList pattern_rule_list(const std::vector<PatternRule>& rules) {
    simplify::RuleList list;
    list.reserve(rules.size());
    for (const auto& r : rules) list.push_back(std::make_unique<PatternRule>(r));
    return list;
}

}  // namespace quenlith::pattern
