/*
 * Builds and transforms first-order systems held as parallel lists, where entry i of the states,
 * derivatives and right-hand sides describes one equation. ODE::new_ is where those lists are
 * checked and the derivative symbols made; lower_to_first_order rewrites a higher-order equation
 * as such lists and passes them to it. The other operations take a finished system and return a
 * changed copy, an answer or text.
 */
#include "ode/system.hpp"

#include <fmt/format.h>

#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"

namespace quenlith::ode {

ExprId state_derivative_symbol(ExprId s, const ExprPool& pool) {
    auto name = kernel::symbol_name_opt(pool, s);
    return pool.symbol_owned(name ? fmt::format("d{}/dt", *name) : std::string("d?/dt"), kernel::Domain::Real);
}

// Asks the pool whether a is free of b and negates the answer, looking through operators and
// ignoring binders.
bool ode_depends_on(ExprId a, ExprId b, const ExprPool& pool) {
    return !kernel::free_of(pool, a, b, kernel::Through::Operators, kernel::Binders::Ignore);
}

std::expected<ODE, OdeError> ODE::new_(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                       const ExprPool& pool) {
    if (state_vars.size() != rhs.size()) return std::unexpected(OdeError::count_mismatch());
    ODE out;
    // Must run before state_vars is moved from below, since it reads each state to name its
    // derivative.
    for (ExprId s : state_vars) out.derivatives.push_back(state_derivative_symbol(s, pool));
    out.state_vars = std::move(state_vars);
    out.rhs = std::move(rhs);
    out.time_var = time_var;
    return out;
}

// Works on its own copy and appends, so a second condition for the same variable is kept beside
// the first.
ODE ODE::with_ic(ODE system, ExprId var, ExprId value) {
    system.initial_conditions.emplace_back(var, value);
    return system;
}

ODE ODE::simplify_rhs(const ODE& system, const ExprPool& pool) {
    ODE out = system;
    for (ExprId& r : out.rhs) r = simplify::simplify(r, pool).value;
    return out;
}

bool ODE::is_autonomous(const ODE& system, const ExprPool& pool) {
    for (ExprId r : system.rhs)
        if (ode_depends_on(r, system.time_var, pool)) return false;
    return true;
}

std::string ODE::fmt(const ODE& system, const ExprPool& pool) {
    std::vector<std::string> lines;
    // The lists are public and may have been edited to different lengths, so only complete pairs
    // are printed.
    const std::size_t n = std::min(system.derivatives.size(), system.rhs.size());
    for (std::size_t i = 0; i < n; ++i)
        lines.push_back(
            fmt::format("  {} = {}", kernel::display(pool, system.derivatives[i]), kernel::display(pool, system.rhs[i])));
    for (const auto& [v, val] : system.initial_conditions)
        lines.push_back(fmt::format("  {}(0) = {}", kernel::display(pool, v), kernel::display(pool, val)));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::expected<ODE, OdeError> ODE::lower_to_first_order(ExprId var, ExprId rhs, std::uint64_t n, ExprId time_var,
                                                       const ExprPool& pool) {
    if (n == 0) return std::unexpected(OdeError::not_first_order());
    if (n == 1) return new_({var}, {rhs}, time_var, pool);
    auto name = kernel::symbol_name_opt(pool, var);
    const std::string base = name.value_or("x");
    std::vector<ExprId> states;
    // The first state is var itself whenever var is a symbol, so that an rhs
    // written in var names a state whatever var's domain.
    states.push_back(name ? var : pool.symbol(base, kernel::Domain::Real));
    for (std::uint64_t i = 1; i < n; ++i)
        states.push_back(pool.symbol_owned(fmt::format("{}_{}", base, i), kernel::Domain::Real));
    // Each state's derivative is the next state, and the last one gets rhs. For y with n = 3 the
    // states y, y_1, y_2 receive y_1, y_2, rhs.
    std::vector<ExprId> rhss(states.begin() + 1, states.end());
    rhss.push_back(rhs);
    return new_(std::move(states), std::move(rhss), time_var, pool);
}

}  // namespace quenlith::ode
