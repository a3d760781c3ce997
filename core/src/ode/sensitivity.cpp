/*
 * Derives two systems from dy/dt = f(y, p) by symbolic differentiation. The forward one appends
 * dS/dt = J·S + ∂f/∂p for each parameter to the original equations; the adjoint one stands alone
 * as dλ/dt = −Jᵀ·λ. Both take the Jacobian first, name new Real symbols after the states, multiply
 * by them as a column and simplify each entry. Bad input and failed differentiation come back as
 * OdeError, while a shape failure panics, since the shapes are fixed by construction.
 */
#include "ode/sensitivity.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "matrix/matrix.hpp"
#include "simplify/engine.hpp"

namespace quenlith::ode {

namespace {

using matrix::Matrix;

// A state without a symbol name is called by its position: index 2 with fallback "y" gives "y2".
std::string name_or(ExprId id, const char* fallback, std::size_t position, const ExprPool& pool) {
    auto name = kernel::symbol_name_opt(pool, id);
    return name ? *name : fmt::format("{}{}", fallback, position);
}

ExprId real_symbol(std::string name, const ExprPool& pool) { return pool.symbol_owned(std::move(name), kernel::Domain::Real); }

// Turns n entries into an n×1 matrix; the text in what only serves the panic message.
Matrix column(const std::vector<ExprId>& entries, const char* what) {
    std::vector<std::vector<ExprId>> rows;
    rows.reserve(entries.size());
    for (ExprId e : entries) rows.push_back({e});
    auto m = Matrix::from_rows(rows);
    if (!m) panic(std::string(what) + " of one entry per row failed to build");
    return std::move(*m);
}

Matrix product(const Matrix& a, const Matrix& b, const ExprPool& pool) {
    auto m = Matrix::mul(a, b, pool);
    if (!m) panic("compatible shapes n\u00d7n by n\u00d71 failed to multiply");
    return std::move(*m);
}

}  // namespace

std::expected<SensitivitySystem, OdeError> sensitivity_system(const ODE& ode, const std::vector<ExprId>& params,
                                                              const ExprPool& pool) {
    const std::size_t n = ode.state_vars.size();
    const std::size_t m = params.size();
    // The derivative by a product or a sum is not defined, and would silently
    // give zero forcing; two parameters of one name would give one set of
    // sensitivity symbols twice.
    std::vector<std::string> names;
    for (ExprId p : params) {
        auto name = kernel::symbol_name_opt(pool, p);
        if (!name)
            return std::unexpected(OdeError::bad_parameter(
                fmt::format("'{}' is not a symbol", kernel::display(pool, p, kernel::kMaxQuotedBytes))));
        if (std::find(names.begin(), names.end(), *name) != names.end())
            return std::unexpected(OdeError::bad_parameter(
                fmt::format("'{}' is given twice", kernel::display(pool, p, kernel::kMaxQuotedBytes))));
        names.push_back(std::move(*name));
    }
    // Row i, column k holds ∂f_i/∂y_k. This n×n matrix is shared by all parameters, so it is built
    // once.
    auto jy = Matrix::jacobian(ode.rhs, ode.state_vars, pool);
    if (!jy) return std::unexpected(OdeError::diff(jy.error().display()));
    // Row k, column j holds ∂f_k/∂p_j, which is the forcing term of sensitivity k for parameter j.
    auto jp = Matrix::jacobian(ode.rhs, params, pool);
    if (!jp) return std::unexpected(OdeError::diff(jp.error().display()));
    SensitivitySystem out;
    std::vector<std::vector<ExprId>> dsdt(m);
    for (std::size_t j = 0; j < m; ++j) {
        const std::string& pname = names[j];
        std::vector<ExprId> s;
        // State x and parameter k give the symbol dS_x_k.
        for (std::size_t k = 0; k < n; ++k)
            s.push_back(real_symbol(fmt::format("dS_{}_{}", name_or(ode.state_vars[k], "y", k, pool), pname), pool));
        for (ExprId v : s) dsdt[j].push_back(state_derivative_symbol(v, pool));
        out.sensitivity_vars.push_back(std::move(s));
    }
    // The copy keeps the original equations, time variable and initial conditions. No conditions
    // are added for the sensitivity variables.
    ODE ext = ode;
    for (std::size_t j = 0; j < m; ++j) {
        // For dy/dt = −k·y the product is −k·S and the forcing is −y, so the new right-hand side
        // is −k·S − y.
        const Matrix p = product(*jy, column(out.sensitivity_vars[j], "single-column matrix"), pool);
        for (std::size_t k = 0; k < n; ++k) {
            ExprId a = p.at(k, 0);
            ExprId b = jp->at(k, j);
            // Ordering the two ids gives the sum the same operand order whichever of them was
            // created first.
            ext.rhs.push_back(simplify::simplify(pool.add({std::min(a, b), std::max(a, b)}), pool).value);
        }
        // Variables, derivatives and right-hand sides must grow in the same order, since equal
        // positions form one equation. With two states and two parameters, positions 0–1 are the
        // states, 2–3 belong to the first parameter and 4–5 to the second.
        ext.state_vars.insert(ext.state_vars.end(), out.sensitivity_vars[j].begin(), out.sensitivity_vars[j].end());
        ext.derivatives.insert(ext.derivatives.end(), dsdt[j].begin(), dsdt[j].end());
    }
    out.extended_ode = std::move(ext);
    out.params = params;
    out.original_dim = n;
    out.n_params = m;
    return out;
}

std::expected<AdjointSystem, OdeError> adjoint_system(const ODE& ode, const std::vector<ExprId>& objective_grad,
                                                      const ExprPool& pool) {
    const std::size_t n = ode.state_vars.size();
    // No gradient at all leaves the final values to the caller; any other
    // count would drop entries or leave adjoint variables unset.
    if (!objective_grad.empty() && objective_grad.size() != n)
        return std::unexpected(OdeError::gradient_length(
            fmt::format("{} entries for {} state variables", objective_grad.size(), n)));
    auto j = Matrix::jacobian(ode.rhs, ode.state_vars, pool);
    if (!j) return std::unexpected(OdeError::diff(j.error().display()));
    AdjointSystem out;
    std::vector<ExprId> dlambda;
    for (std::size_t k = 0; k < n; ++k)
        out.adjoint_vars.push_back(
            real_symbol(fmt::format("lambda_{}", name_or(ode.state_vars[k], "y", k, pool)), pool));
    for (ExprId v : out.adjoint_vars) dlambda.push_back(state_derivative_symbol(v, pool));
    // The transpose makes entry k the sum of ∂f_i/∂y_k·λ_i over i, so each adjoint equation
    // gathers the effect of one state on all right-hand sides.
    const Matrix p = product(j->transpose(), column(out.adjoint_vars, "column matrix"), pool);
    const ExprId minus_one = pool.integer(-1);
    std::vector<ExprId> rhs;
    // For dy/dt = −k·y this gives dλ/dt = k·λ. The objective gradient does not enter the
    // equations, only the conditions.
    for (std::size_t k = 0; k < n; ++k) rhs.push_back(simplify::simplify(pool.mul({minus_one, p.at(k, 0)}), pool).value);
    // The loop runs over the gradient, not the states, so an empty gradient gives no conditions.
    for (std::size_t k = 0; k < objective_grad.size(); ++k)
        out.conditions.emplace_back(out.adjoint_vars[k], objective_grad[k]);
    out.ode.state_vars = out.adjoint_vars;
    out.ode.derivatives = std::move(dlambda);
    out.ode.rhs = std::move(rhs);
    // The conditions must be complete by now, because later additions to out.conditions would not
    // reach the ODE.
    out.ode.initial_conditions = out.conditions;
    out.ode.time_var = ode.time_var;
    return out;
}

}  // namespace quenlith::ode
