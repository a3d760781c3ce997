#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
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

// The name of the rule a step applied. Nearly every name is a constant of
// the program, kept as a view of it, so that a step moves and copies without
// touching its text. Any other text is copied once into a table of names
// kept for the life of the process: a program gives its rules few names,
// however many steps they log.
class RuleName {
public:
    constexpr RuleName() = default;
    // A literal (an immediate function, so no text that could go away).
    template <std::size_t N>
    consteval RuleName(const char (&text)[N]) : text_(text) {}
    // A constant view, such as a rule's own name.
    static consteval RuleName constant(std::string_view text) {
        RuleName r;
        r.text_ = text;
        return r;
    }
    // Any other text.
    template <class S>
        requires(std::is_convertible_v<const S&, std::string_view> && !std::is_array_v<S> &&
                 !std::is_same_v<S, RuleName>)
    RuleName(const S& text) : text_(kept(text)) {}

    constexpr std::string_view view() const { return text_; }
    constexpr operator std::string_view() const { return text_; }
    constexpr bool empty() const { return text_.empty(); }

    friend constexpr bool operator==(const RuleName& a, std::string_view b) { return a.text_ == b; }
    // Exact types only, so that a literal compared with a name is read as a
    // view rather than as a second name.
    template <class T>
        requires std::is_same_v<T, RuleName>
    friend constexpr bool operator==(const T& a, const T& b) {
        return a.text_ == b.text_;
    }

private:
    static std::string_view kept(std::string_view text);
    std::string_view text_;
};

struct RewriteStep {
    RuleName rule;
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
