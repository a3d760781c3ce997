#pragma once

#include <string_view>
#include <vector>

#include "pattern/matcher.hpp"
#include "simplify/rule.hpp"

namespace quenlith::pattern {

// A user rule lhs -> rhs: symbols of lhs with a lowercase initial are
// wildcards, and rhs is filled with what they bound. Matching is in stored
// argument order (see match_rule_pattern), at the whole node handed in.
class PatternRule final : public simplify::RewriteRule {
public:
    // `name` must outlive the rule (the steps keep a copy of the text).
    PatternRule(std::string_view name, ExprId lhs, ExprId rhs) : name_(name), lhs_(lhs), rhs_(rhs) {}

    std::string_view name() const override { return name_; }
    std::optional<simplify::Rewrite> apply(ExprId id, const ExprPool& pool) const override;

    ExprId lhs() const { return lhs_; }
    ExprId rhs() const { return rhs_; }

private:
    std::string_view name_;
    ExprId lhs_;
    ExprId rhs_;
};

// An owned copy of each rule, in the same order.
simplify::RuleList pattern_rule_list(const std::vector<PatternRule>& rules);

}  // namespace quenlith::pattern
