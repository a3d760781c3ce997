#pragma once

// The fixed rule lists. Every call builds a new list.

#include "simplify/rule.hpp"

namespace quenlith::simplify {

struct SimplifyConfig;

// The twelve default rules, then "expand_mul" when `config.expand` is set.
RuleList default_rules(const SimplifyConfig& config);
// default_rules of the default configuration.
RuleList default_rule_list();
RuleList trig_rules();
RuleList log_exp_rules();
RuleList log_exp_rules_without_product();
// The twelve default rules followed by "exp_pow" and "collect_exp": the
// normal form in which exponential growth is compared.
RuleList exp_growth_rules();

}  // namespace quenlith::simplify
