#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::simplify {

using kernel::DerivationLog;
using kernel::ExprId;
using kernel::ExprPool;

// What a rule that fires returns: the rewritten id and the steps it logged.
struct Rewrite {
    ExprId id;
    DerivationLog steps;
};

// A rewrite rule: looks at one node (its children already rewritten) and
// either declines or builds the replacement through the pool. Rules hold no
// mutable state, so one rule object may serve any number of runs.
class RewriteRule {
public:
    virtual ~RewriteRule() = default;
    virtual std::string_view name() const = 0;
    virtual std::optional<Rewrite> apply(ExprId id, const ExprPool& pool) const = 0;
    // The node kinds (bits tag_bit) at which the rule may fire: the engine
    // does not ask it about a node of any other kind.
    virtual std::uint32_t tags() const { return ~std::uint32_t{0}; }
    // For a rule that fires at a sum or product only when one of its
    // children has one of these facts (bits of ChildFact), and declines
    // without touching the pool otherwise: the engine reads the children
    // once for all such rules. 0: no such condition.
    virtual std::uint32_t child_needs() const { return 0; }
};

// What one look at the children of a sum or product tells.
enum ChildFact : std::uint32_t {
    kChildIsAdd = 1,
    kChildIsMul = 2,
    kChildIsZero = 4,  // the Integer 0
    kChildIsOne = 8,   // the Integer 1
};

constexpr std::uint32_t tag_bit(kernel::Tag t) { return std::uint32_t{1} << static_cast<unsigned>(t); }

// An ordered rule list; the order is the rules' priority.
using RuleList = std::vector<std::unique_ptr<RewriteRule>>;

// One step with no side conditions.
DerivationLog single_step_log(std::string_view rule, ExprId before, ExprId after);
// The usual answer of a rule: one step named after it, or nothing when the
// result is the node it was given.
std::optional<Rewrite> fired(std::string_view rule, ExprId before, ExprId after);

}  // namespace quenlith::simplify
