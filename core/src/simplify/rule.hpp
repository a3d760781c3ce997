#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"

namespace quenlith::simplify {

using kernel::DerivationLog;
using kernel::ExprId;
using kernel::ExprPool;

using kernel::RewriteStep;

// The steps of one firing. Nearly every firing logs a single step, which is
// kept in place, so that such a firing allocates no list of its own.
class RewriteSteps {
public:
    RewriteSteps() = default;
    // Rules that log several steps, or steps with side conditions, hand over
    // their list.
    RewriteSteps(DerivationLog steps) : many_(std::move(steps)) {}
    explicit RewriteSteps(RewriteStep step) : one_(std::move(step)), single_(true) {}
    // One step with no side conditions, built in place.
    RewriteSteps(kernel::RuleName rule, ExprId before, ExprId after) : one_{rule, before, after, {}}, single_(true) {}

    std::size_t size() const { return single_ ? 1 : many_.size(); }
    bool empty() const { return size() == 0; }
    RewriteStep* begin() { return single_ ? &one_ : many_.data(); }
    RewriteStep* end() { return begin() + size(); }
    const RewriteStep* begin() const { return single_ ? &one_ : many_.data(); }
    const RewriteStep* end() const { return begin() + size(); }
    const RewriteStep& operator[](std::size_t i) const { return begin()[i]; }
    const RewriteStep& at(std::size_t i) const {
        if (i >= size()) panic("RewriteSteps: no step at that index");
        return begin()[i];
    }
    // Moves the steps onto the end of `log`.
    void move_onto(DerivationLog& log) {
        for (RewriteStep& s : *this) log.push_back(std::move(s));
    }

private:
    RewriteStep one_{};
    DerivationLog many_;
    bool single_ = false;
};

// What a rule that fires returns: the rewritten id and the steps it logged.
struct Rewrite {
    ExprId id;
    RewriteSteps steps;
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
    // The same condition at sums alone (`at` Add) or products alone (Mul),
    // for a rule whose condition differs between them.
    virtual std::uint32_t child_needs_at(kernel::Tag at) const {
        (void)at;
        return child_needs();
    }
};

// What one look at the children of a sum or product tells.
enum ChildFact : std::uint32_t {
    kChildIsAdd = 1,
    kChildIsMul = 2,
    kChildIsZero = 4,  // the Integer 0
    kChildIsOne = 8,   // the Integer 1
    kChildIsNumber = 16,  // any other Integer, or a Rational
};

constexpr std::uint32_t tag_bit(kernel::Tag t) { return std::uint32_t{1} << static_cast<unsigned>(t); }

// An ordered rule list; the order is the rules' priority.
using RuleList = std::vector<std::unique_ptr<RewriteRule>>;

// One step with no side conditions. A rule's own name (its kName) is kept
// as a view; any other text is copied into the table of names.
inline RewriteSteps single_step_log(kernel::RuleName rule, ExprId before, ExprId after) {
    return RewriteSteps(rule, before, after);
}
// The usual answer of a rule: one step named after it, or nothing when the
// result is the node it was given.
inline std::optional<Rewrite> fired(kernel::RuleName rule, ExprId before, ExprId after) {
    if (after == before) return std::nullopt;
    return Rewrite{after, single_step_log(rule, before, after)};
}

}  // namespace quenlith::simplify
