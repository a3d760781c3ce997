/*
 * Thin adapters over the rule-based simplifier that pass on a rule's resulting id without its
 * step.
 */
#include "simplify/egraph/rule_bridge.hpp"

#include "simplify/engine.hpp"
#include "simplify/rules.hpp"

namespace quenlith::simplify {

DerivedResult rule_based_simplify(ExprId id, const ExprPool& pool) { return simplify(id, pool); }

std::optional<ExprId> post_sqrt_integer(ExprId id, const ExprPool& pool) {
    if (auto r = SqrtInteger{}.apply(id, pool)) return r->id;
    return std::nullopt;
}

std::optional<ExprId> post_shrink_rule(ExprId id, const ExprPool& pool) {
    static const AddZero add_zero;
    static const MulZero mul_zero;
    static const MulOne mul_one;
    static const PowZero pow_zero;
    static const PowOne pow_one;
    static const ConstFold const_fold;
    // The first rule that applies wins, and only one rewrite is made per call; shrink_pass does
    // the repeating.
    for (const RewriteRule* rule : std::initializer_list<const RewriteRule*>{&add_zero, &mul_zero, &mul_one, &pow_zero,
                                                                             &pow_one, &const_fold})
        if (auto r = rule->apply(id, pool)) return r->id;
    return std::nullopt;
}

bool post_power_within_bound(const mpz_class& base, unsigned long exp) {
    std::uint64_t bits = mpz_sizeinbase(base.get_mpz_t(), 2);
    // Dividing the bound avoids the overflow that bits * exp could have, and the test for 0 guards
    // the division. Base 10 has 4 bits, so 10^3 passes when the bound divided by 3 is at least 4.
    return exp == 0 || bits <= kMaxFoldedPowerBits / exp;
}

}  // namespace quenlith::simplify
