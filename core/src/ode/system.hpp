#pragma once

// Explicit first-order systems d(state_vars)/dt = rhs: a plain value, built
// from lists of ids and transformed by copying.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "ode/errors.hpp"

namespace quenlith::ode {

using kernel::ExprId;
using kernel::ExprPool;

// The highest order lower_to_first_order accepts from Python: each order is
// one interned state symbol.
inline constexpr std::uint64_t kMaxLowerOrder = 10000;

class ODE {
public:
    std::vector<ExprId> state_vars;
    std::vector<ExprId> derivatives;  // "d{}/dt" per state variable
    std::vector<ExprId> rhs;
    std::vector<std::pair<ExprId, ExprId>> initial_conditions;
    ExprId time_var = 0;

    static std::expected<ODE, OdeError> new_(std::vector<ExprId> state_vars, std::vector<ExprId> rhs,
                                             ExprId time_var, const ExprPool& pool);
    static ODE with_ic(ODE system, ExprId var, ExprId value);
    static ODE simplify_rhs(const ODE& system, const ExprPool& pool);
    static bool is_autonomous(const ODE& system, const ExprPool& pool);
    static std::string fmt(const ODE& system, const ExprPool& pool);
    // var⁽ⁿ⁾ = rhs as the states var, var_1, …, var_(n−1).
    static std::expected<ODE, OdeError> lower_to_first_order(ExprId var, ExprId rhs, std::uint64_t n,
                                                             ExprId time_var, const ExprPool& pool);
};

// The Symbol "d{name}/dt" ("d?/dt" when s is no symbol).
ExprId state_derivative_symbol(ExprId s, const ExprPool& pool);
// a is b, or b is reached from a through Add, Mul, Pow and Func children.
bool ode_depends_on(ExprId a, ExprId b, const ExprPool& pool);

}  // namespace quenlith::ode
