#include "ode/dsolve.hpp"

#include <cmath>
#include <string>

#include "base/panic.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"
#include "kernel/subs.hpp"
#include "ode/dsolve/constant_coeff.hpp"
#include "ode/dsolve/exp_poly.hpp"
#include "ode/dsolve/first_order.hpp"
#include "ode/dsolve/toolkit.hpp"
#include "ode/dsolve/verify.hpp"
#include "zero/zero.hpp"

namespace quenlith::ode {

using kernel::Head;

namespace {

constexpr const char* kNotEuler = "second-order equation is neither constant-coefficient nor Euler\u2013Cauchy";

// Whether some coefficient depends on x, decided; none when that is not
// decided.
std::optional<bool> any_coefficient_in_x(const std::vector<ExprId>& coeffs, ExprId x, const ExprPool& pool) {
    bool undecided = false;
    for (ExprId a : coeffs) switch (ode_dependence(a, {x}, pool)) {
            case Dependence::Free: break;
            case Dependence::Depends: return true;
            case Dependence::Undecided: undecided = true; break;
        }
    if (undecided) return std::nullopt;
    return false;
}

// A particular solution of c2·x²·y'' + c1·x·y' + c0·y = f: in t = log x the
// operator has constant coefficients (the indicial polynomial's), so each
// term x^r·log(x)^k·cos(b·log x) of f has one by undetermined coefficients,
// resonant ones multiplied by log(x)^m; other right-hand sides by variation
// of parameters over the basis of y_h = a·y1 + b·y2.
// The equation is Euler–Cauchy: what keeps a particular solution from being
// found is said as it is (an integral that does not close), not as a
// mismatch of classes.
DExpr euler_particular(const LinearOde& lin, const std::vector<mpq_class>& indicial, ExprId x, ExprId y_h, ExprId a,
                       ExprId b, const ExprPool& pool) {
    std::vector<ExprId> charpoly;
    for (const mpq_class& c : indicial) charpoly.push_back(pool.number(c));
    if (auto yp = exp_trig_particular_sum(charpoly, lin.rhs, x, TermScale::Logarithmic, pool)) return *yp;
    const ExprId one = pool.integer(1), zero = pool.integer(0);
    const std::vector<ExprId> basis{ode_simplify(kernel::subs(y_h, kernel::SubsMap{{a, one}, {b, zero}}, pool), pool),
                                    ode_simplify(kernel::subs(y_h, kernel::SubsMap{{a, zero}, {b, one}}, pool), pool)};
    return variation_of_parameters(2, x, lin.coeffs, basis, lin.rhs, pool);
}

// b^c for b holding x and c free of x but no rational number (x^√3) as
// exp(c·log b), its principal value: differentiation reads only the latter,
// and in t = log x it is the exponential e^(c·t) the particular solutions
// take. The equation itself where it holds no such power.
ExprId irrational_powers_as_exponentials(ExprId e, ExprId x, const ExprPool& pool) {
    kernel::SubsMap m;
    kernel::any_node(pool, e, [&](ExprId id) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(id));
        if (p == nullptr || !involves(p->base, x, pool) || involves(p->exp, x, pool)) return false;
        const kernel::Tag t = pool.tag(p->exp);
        if (t != kernel::Tag::Integer && t != kernel::Tag::Rational)
            m.emplace(id, func1(Head::Exp, pool.mul({p->exp, func1(Head::Log, p->base, pool)}), pool));
        return false;
    });
    return m.empty() ? e : kernel::subs(e, m, pool);
}

DsolveResult euler_cauchy(const ScalarOde& given, const LinearOde& given_lin, ConstantNamer& namer,
                          const ExprPool& pool) {
    ScalarOde problem = given;
    problem.equation = irrational_powers_as_exponentials(given.equation, given.x, pool);
    LinearOde lin = given_lin;
    if (problem.equation != given.equation) {
        auto read = check_linear_ode(problem, pool);
        if (!read) return std::unexpected(read.error());
        lin = std::move(*read);
    }
    const ExprId x = problem.x;
    const auto not_euler = [] { return std::unexpected(DsolveError::unsupported(kNotEuler)); };
    double c[3];
    std::optional<mpq_class> exact[3];
    for (int k = 0; k < 3; ++k) {
        ExprId e = k == 0 ? ode_simplify(lin.coeffs[0], pool)
                          : ode_simplify(pool.mul({lin.coeffs[k], pool.pow(x, pool.integer(-k))}), pool);
        if (ode_dependence(e, {x}, pool) != Dependence::Free) return not_euler();
        auto v = ode_numeric_value(e, pool);
        if (!v) return std::unexpected(DsolveError::unsupported("non-numeric Euler coefficient"));
        c[k] = *v;
        exact[k] = zero::exact_rational(e, pool);
    }
    if (c[2] == 0.0) return not_euler();
    const bool exact_form = exact[0] && exact[1] && exact[2];
    const bool homogeneous = ode_is_zero(lin.rhs, pool);
    // A right-hand side is solved exactly or not at all.
    if (!homogeneous && !exact_form) return std::unexpected(DsolveError::unsupported(kNoParticularSolution));
    ExprId a = fresh_constant(namer, pool), b = fresh_constant(namer, pool);
    const double p = c[1] - c[2];
    const double disc = p * p - 4 * c[2] * c[0];
    ExprId logx = pool.func(Head::Log, {x});
    // With rational coefficients the indicial roots are exact (√2, not its
    // double); the doubles serve only coefficients given as floats.
    std::optional<ExprId> y;
    if (exact_form)
        y = euler_cauchy_exact({*exact[0], *exact[1] - *exact[2], *exact[2]}, x, a, b, pool);
    else if (disc > 1e-10) {
        auto x1 = pow_f64(x, (std::sqrt(disc) - p) / (2 * c[2]), pool);
        auto x2 = pow_f64(x, (-p - std::sqrt(disc)) / (2 * c[2]), pool);
        if (x1 && x2) y = pool.add({pool.mul({a, *x1}), pool.mul({b, *x2})});
    } else if (std::fabs(disc) <= 1e-10) {
        auto xr = pow_f64(x, -p / (2 * c[2]), pool);
        if (xr) y = pool.mul({pool.add({a, pool.mul({b, logx})}), *xr});
    } else {
        auto xa = pow_f64(x, -p / (2 * c[2]), pool);
        auto w = scale_f64_coarse(std::sqrt(-disc) / (2 * c[2]), logx, pool);
        if (xa && w)
            y = pool.mul({pool.add({pool.mul({a, pool.func(Head::Cos, {*w})}), pool.mul({b, pool.func(Head::Sin, {*w})})}),
                          *xa});
    }
    // Non-finite exponents (from huge or NaN coefficients) have no exact form.
    if (!y) return not_euler();
    if (!homogeneous) {
        auto yp = euler_particular(lin, {*exact[0], *exact[1] - *exact[2], *exact[2]}, x, *y, a, b, pool);
        if (!yp) return std::unexpected(yp.error());
        y = pool.add({*y, *yp});
    }
    ExprId ys = ode_simplify(*y, pool);
    if (!verify_ode_solution(problem, ys, {a, b}, pool)) return not_euler();
    return std::vector<OdeSolution>{{ys, {a, b}, "euler_cauchy"}};
}

}  // namespace

ExprId derivative_symbol(ExprId y, std::size_t k, const ExprPool& pool) {
    std::string name = kernel::symbol_name_opt(pool, y).value_or("y");
    name.append(k, '\'');
    return pool.symbol_owned(std::move(name), kernel::Domain::Real);
}

std::pair<ScalarOde, std::vector<ExprId>> ScalarOde::with_order(ExprId x, ExprId y, std::size_t n,
                                                                const ExprPool& pool) {
    if (n == 0) panic("ODE order must be \u2265 1");
    std::vector<ExprId> ds;
    for (std::size_t k = 1; k <= n; ++k) ds.push_back(derivative_symbol(y, k, pool));
    return {ScalarOde{ds, x, y, pool.integer(0)}, ds};
}

std::pair<ScalarOde, ExprId> ScalarOde::first_order(ExprId x, ExprId y, const ExprPool& pool) {
    auto [p, ds] = with_order(x, y, 1, pool);
    return {std::move(p), ds[0]};
}

std::pair<ScalarOde, std::pair<ExprId, ExprId>> ScalarOde::second_order(ExprId x, ExprId y, const ExprPool& pool) {
    auto [p, ds] = with_order(x, y, 2, pool);
    return {std::move(p), {ds[0], ds[1]}};
}

namespace {

// The problem of the order the equation has: the derivative symbols past the
// highest one it depends on are dropped (and, where they still stand in a
// part decided free of them, removed), so a list longer than the equation
// does not ask for an order the user did not write. An equation free of
// every derivative keeps its list: the solvers of that order answer it or
// say why not.
ScalarOde written_order(const ScalarOde& problem, const ExprPool& pool) {
    std::size_t n = problem.derivs.size();
    while (n > 0 && ode_dependence(problem.equation, {problem.derivs[n - 1]}, pool) == Dependence::Free) --n;
    if (n == 0 || n == problem.derivs.size()) return problem;
    ScalarOde out = problem;
    const std::vector<ExprId> dropped(problem.derivs.begin() + static_cast<std::ptrdiff_t>(n), problem.derivs.end());
    out.derivs.resize(n);
    for (ExprId d : dropped)
        if (involves(out.equation, d, pool)) {
            out.equation = ode_without(out.equation, dropped, pool);
            break;
        }
    return out;
}

DsolveResult dispatch(const ScalarOde& given, const ExprPool& pool) {
    ConstantNamer namer;
    collect_equation_symbols(given.equation, namer.used, pool);
    const ScalarOde problem = written_order(given, pool);
    const std::size_t n = problem.derivs.size();
    if (n == 1) return dsolve_first_order(problem, namer, pool);
    if (n == 0) return std::unexpected(DsolveError::unsupported("order 0 ODE"));
    auto lin = check_linear_ode(problem, pool);
    if (!lin) return std::unexpected(lin.error());
    const auto in_x_decided = any_coefficient_in_x(lin->coeffs, problem.x, pool);
    if (!in_x_decided)
        return std::unexpected(DsolveError::unsupported("could not decide whether the coefficients depend on x"));
    const bool in_x = *in_x_decided;
    if (n == 2) {
        if (!in_x) return solve_constant_coefficient(problem, lin->coeffs, lin->rhs, namer, pool);
        return euler_cauchy(problem, *lin, namer, pool);
    }
    if (in_x)
        return std::unexpected(
            DsolveError::unsupported("higher-order non-constant-coefficient equations are not supported"));
    return solve_constant_coefficient(problem, lin->coeffs, lin->rhs, namer, pool);
}

}  // namespace

DsolveResult dsolve(const ScalarOde& problem, const ExprPool& pool) {
    try {
        return dispatch(problem, pool);
    } catch (const SimplifierGaveUp& e) {
        return std::unexpected(DsolveError::too_large(e.message));
    }
}

}  // namespace quenlith::ode
