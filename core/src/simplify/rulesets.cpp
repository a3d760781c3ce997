/*
 * Builds lists of newly allocated rule objects, with the order of the template arguments becoming
 * the order of the rules; longer lists start from a shorter one and append to its end.
 */
#include "simplify/rulesets.hpp"

#include "simplify/engine.hpp"
#include "simplify/rules.hpp"

namespace quenlith::simplify {

namespace {

template <class... Rules>
RuleList make_list() {
    RuleList list;
    // The two spare slots leave room for rules appended by the callers: twelve defaults plus
    // ExpPow and CollectExp make 14 entries without a reallocation.
    list.reserve(sizeof...(Rules) + 2);
    (list.push_back(std::make_unique<Rules>()), ...);
    return list;
}

}  // namespace

RuleList default_rules(const SimplifyConfig& config) {
    RuleList list = make_list<FlattenMul, FlattenAdd, MulZero, AddZero, MulOne, PowZero, PowOne, ConstFold,
                              SqrtInteger, SubSelf, CollectMulFactors, CanonicalOrder>();
    if (config.expand) list.push_back(std::make_unique<ExpandMul>());
    return list;
}

RuleList default_rule_list() { return default_rules(SimplifyConfig{}); }

RuleList trig_rules() { return make_list<SinNeg, CosNeg, TanExpand, SinSqPlusCosSq>(); }

RuleList log_exp_rules() { return make_list<LogOfExp, ExpOfLog, LogOfProduct, LogOfPow>(); }

RuleList log_exp_rules_without_product() { return make_list<LogOfExp, ExpOfLog, LogOfPow>(); }

RuleList exp_growth_rules() {
    // Starts from a default-constructed SimplifyConfig, so a caller's own configuration has no
    // effect on this list.
    RuleList list = default_rule_list();
    list.push_back(std::make_unique<ExpPow>());
    list.push_back(std::make_unique<CollectExp>());
    return list;
}

}  // namespace quenlith::simplify
