#pragma once

// User rules filed by the head of their left-hand side, so that a node is
// tried only against the rules that can match its head plus the rules whose
// left-hand side can match anything.

#include "base/hash_map.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pattern/pattern_rule.hpp"
#include "simplify/engine.hpp"

namespace quenlith::pattern {

struct HeadKey {
    enum class Kind : std::uint8_t { Add, Mul, Pow, Func, Integer, Symbol };
    Kind kind;
    std::string name;  // Func and Symbol only

    bool operator==(const HeadKey&) const = default;
    template <class H>
    friend H AbslHashValue(H h, const HeadKey& k) {
        return H::combine(std::move(h), k.kind, k.name);
    }
};

// The key a rule's left-hand side is filed under; none for a left-hand side
// that may match any head (a symbol starting with an ASCII lowercase letter)
// and for the kinds that have no head.
std::optional<HeadKey> pattern_head_key(ExprId pattern, const ExprPool& pool);
// The head of an expression node; symbols always have one.
std::optional<HeadKey> expr_head_key(ExprId id, const ExprPool& pool);

struct RuleIndex {
    std::vector<std::uint64_t> general;
    SafeHashMap<HeadKey, std::vector<std::uint64_t>> by_head;

    static RuleIndex build(const std::vector<PatternRule>& rules, const ExprPool& pool);
    // The rules filed under the node's head, then the general ones; each
    // group in rule order.
    std::vector<std::uint64_t> candidates(ExprId id, const ExprPool& pool) const;
};

struct IndexedRuleSet {
    std::vector<PatternRule> rules;
    RuleIndex index;

    IndexedRuleSet(std::vector<PatternRule> rules, const ExprPool& pool);
};

// The fixed-point simplifier with the set's rules, except that at the top
// node of each pass only the index's candidates are tried. `config.expand`
// plays no part.
std::expected<kernel::DerivedResult, simplify::SimplifyError> simplify_indexed(ExprId expr, const ExprPool& pool,
                                                                               const IndexedRuleSet& set,
                                                                               simplify::SimplifyConfig config);

}  // namespace quenlith::pattern
