/*
 * Keeps the texts of rule names that are not program constants, and writes side conditions and
 * rewrite logs as text. Each kind of text comes in two forms: with a pool the expressions are
 * spelled out up to the quoting limit, without one only their ids appear. Log texts number steps
 * from 1 and have no newline at the end.
 */
#include "kernel/derivation.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "kernel/display.hpp"

namespace quenlith::kernel {

std::string_view RuleName::kept(std::string_view text) {
    // Never destroyed, so that a step logged on another thread at exit still
    // reads its name. The set's nodes do not move, nor their texts.
    static std::mutex* lock = new std::mutex;
    // The transparent comparator lets find take the view directly, so a string is allocated only
    // the first time a text is seen.
    static std::set<std::string, std::less<>>* names = new std::set<std::string, std::less<>>;
    const std::lock_guard<std::mutex> hold(*lock);
    auto it = names->find(text);
    if (it == names->end()) it = names->emplace(text).first;
    // The view points into the table, not at the caller's text, and stays valid after the lock is
    // released because entries are never erased or changed.
    return *it;
}

std::string SideCondition::fmt() const {
    switch (kind) {
        case Kind::NonZero: return fmt::format("nonzero({})", fmt_expr_id(expr));
        case Kind::Positive: return fmt::format("positive({})", fmt_expr_id(expr));
        case Kind::InDomain: return fmt::format("in_domain({}, {})", fmt_expr_id(expr), fmt_domain(domain));
    }
    return {};
}

// The limit applies to the expression alone, so the relation or domain after it survives a cut.
std::string SideCondition::fmt_with_pool(const ExprPool& pool) const {
    switch (kind) {
        case Kind::NonZero: return fmt::format("{} \u2260 0", display(pool, expr, kMaxQuotedBytes));
        case Kind::Positive: return fmt::format("{} > 0", display(pool, expr, kMaxQuotedBytes));
        case Kind::InDomain:
            return fmt::format("{} \u2208 {}", display(pool, expr, kMaxQuotedBytes), fmt_domain(domain));
    }
    return {};
}

// Both logs are taken by value: callers that move them in pay for no copy of the steps, whose
// side-condition vectors are moved along.
DerivationLog concat_steps(DerivationLog first, DerivationLog second) {
    if (first.empty()) return second;
    first.reserve(first.size() + second.size());
    for (auto& s : second) first.push_back(std::move(s));
    return first;
}

std::string fmt_derivation(const DerivationLog& log, const ExprPool& pool) {
    if (log.empty()) return "(no steps)";
    std::string out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const RewriteStep& s = log[i];
        if (i > 0) out += '\n';
        out += fmt::format("step {}: {} applied to {} \u2192 {}", i + 1, s.rule.view(), display(pool, s.before, kMaxQuotedBytes),
                           display(pool, s.after, kMaxQuotedBytes));
        // Conditions stay on the line of their step, each in its own brackets after two spaces.
        for (const auto& c : s.side_conditions) out += fmt::format("  [{}]", c.fmt_with_pool(pool));
    }
    return out;
}

// Side conditions are left out here.
std::string fmt_steps_brief(const DerivationLog& log) {
    if (log.empty()) return "(no steps)";
    std::string out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const RewriteStep& s = log[i];
        if (i > 0) out += '\n';
        out += fmt::format("step {}: {} ({} \u2192 {})", i + 1, s.rule.view(), fmt_expr_id(s.before), fmt_expr_id(s.after));
    }
    return out;
}

}  // namespace quenlith::kernel
