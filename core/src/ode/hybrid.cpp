/*
 * Builds, queries and prints an ODE with guarded events, working on expression ids without
 * evaluating them. The methods are static and take the event or system as their first argument.
 * Queries walk the events in insertion order, so the order of add_event calls shows in the results
 * and in the printed text.
 */
#include "ode/hybrid.hpp"

#include "base/hash_map.hpp"

#include <fmt/format.h>

#include "kernel/display.hpp"
#include "kernel/views.hpp"

namespace quenlith::ode {

// The fields are declared with reset_map before condition, unlike the parameters here, so the
// initializer swaps them. Direction 0 lets a new event fire on either crossing.
Event Event::new_(std::string name, ExprId condition, std::vector<std::pair<ExprId, ExprId>> reset_map) {
    return Event{std::move(name), std::move(reset_map), condition, 0};
}

// The assigned expression is put in as it stands, with no values substituted: a reset v := −v at
// value 3 yields the expression −v, not −3.
std::vector<ExprId> Event::apply_reset(const Event& event, const std::vector<ExprId>& values,
                                       const std::vector<ExprId>& variables) {
    const std::size_t n = std::min(values.size(), variables.size());
    std::vector<ExprId> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& [var, value] : event.reset_map)
            if (var == variables[i]) out[i] = value;
    return out;
}

std::string Event::fmt(const Event& event, const ExprPool& pool) {
    // A direction other than 1 or −1 prints as the two-way arrow.
    const char* arrow = event.direction == 1 ? "\u2191" : event.direction == -1 ? "\u2193" : "\u2195";
    std::string resets;
    for (const auto& [var, value] : event.reset_map) {
        if (!resets.empty()) resets += ", ";
        resets += fmt::format("{} := {}", kernel::display(pool, var), kernel::display(pool, value));
    }
    if (event.reset_map.empty()) resets = "no reset";
    return fmt::format("event '{}' {} [{}]: {}", event.name, arrow, kernel::display(pool, event.condition), resets);
}

// The system comes in by value, so the caller's own copy gains the event only if the result is
// assigned back.
HybridODE HybridODE::add_event(HybridODE system, Event event) {
    system.events.push_back(std::move(event));
    return system;
}

// Entry i belongs to event i; equal guards are kept twice.
std::vector<ExprId> HybridODE::guards(const HybridODE& system) {
    std::vector<ExprId> out;
    out.reserve(system.events.size());
    for (const Event& e : system.events) out.push_back(e.condition);
    return out;
}

std::vector<ExprId> HybridODE::reset_variables(const HybridODE& system) {
    std::vector<ExprId> out;
    // The set only filters repeats, while the vector keeps first-seen order: resets of v, x and
    // then x, w give v, x, w.
    SafeHashSet<ExprId> seen;
    for (const Event& e : system.events)
        for (const auto& [var, value] : e.reset_map)
            if (seen.insert(var).second) out.push_back(var);
    return out;
}

// Only guards are searched; a variable used just in a reset value does not count.
bool HybridODE::guard_depends_on(const HybridODE& system, ExprId var, const ExprPool& pool) {
    for (const Event& e : system.events)
        if (hybrid_depends_on(e.condition, var, pool)) return true;
    return false;
}

std::string HybridODE::fmt(const HybridODE& system, const ExprPool& pool) {
    std::vector<std::string> lines{"Continuous dynamics:", ODE::fmt(system.ode, pool)};
    if (!system.events.empty()) {
        lines.emplace_back("Events:");
        for (const Event& e : system.events) lines.push_back("  " + Event::fmt(e, pool));
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

bool hybrid_depends_on(ExprId a, ExprId b, const ExprPool& pool) { return ode_depends_on(a, b, pool); }

int integer_sign_class(ExprId id, const ExprPool& pool) {
    auto v = kernel::as_integer(pool, id);
    // The node itself must be an Integer, not merely have an integer value. So −5 gives 2 and a
    // symbol gives 3.
    if (!v || !std::holds_alternative<kernel::Integer>(pool.node(id))) return 3;
    return *v == 0 ? 0 : *v > 0 ? 1 : 2;
}

}  // namespace quenlith::ode
