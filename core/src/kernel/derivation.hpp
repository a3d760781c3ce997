#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

struct SideCondition {
    enum class Kind : std::uint8_t { NonZero = 0, Positive = 1, InDomain = 2 };
    Kind kind;
    ExprId expr;
    Domain domain = Domain::Real;  // only for InDomain

    static SideCondition non_zero(ExprId e) { return {Kind::NonZero, e, Domain::Real}; }
    static SideCondition positive(ExprId e) { return {Kind::Positive, e, Domain::Real}; }
    static SideCondition in_domain(ExprId e, Domain d) { return {Kind::InDomain, e, d}; }

    std::string fmt() const;
    // The expression quoted cut at kMaxQuotedBytes, as in every log text.
    std::string fmt_with_pool(const ExprPool& pool) const;
    bool operator==(const SideCondition&) const = default;
};

struct RewriteStep {
    std::string rule;
    ExprId before;
    ExprId after;
    std::vector<SideCondition> side_conditions;
};

using DerivationLog = std::vector<RewriteStep>;

inline void push_step(DerivationLog& log, RewriteStep step) { log.push_back(std::move(step)); }
DerivationLog concat_steps(DerivationLog first, DerivationLog second);
// One line per step, each expression cut at kMaxQuotedBytes: a log's text
// grows with its steps, not with the trees its shared expressions unfold to.
std::string fmt_derivation(const DerivationLog& log, const ExprPool& pool);
std::string fmt_steps_brief(const DerivationLog& log);

struct DerivedResult {
    ExprId value;
    DerivationLog steps;

    static DerivedResult from_step(ExprId value, RewriteStep step) {
        DerivedResult r{value, {}};
        r.steps.push_back(std::move(step));
        return r;
    }
};

}  // namespace quenlith::kernel
