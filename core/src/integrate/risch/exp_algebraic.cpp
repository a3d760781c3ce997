/*
 * Integrates g = R·exp(u), where u and R lie in one radical field Q(x)(y) with y^n = P, by
 * searching that field for v with v' + u'·v = R and returning v·exp(u). The main routine finds the
 * single exponential, builds the field from the radical in u, divides the exponential out of g and
 * hands u' and R to the algebraic Risch solver. The field element that comes back is rebuilt as an
 * expression, differentiated and compared with g in doubles at sample points. An empty answer
 * means the stage does not apply, while an error is its verdict on g.
 */
#include "integrate/risch/exp_algebraic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "field/expr_fold.hpp"
#include "integrate/risch/alg_rde.hpp"
#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/exp_case_coefficient.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/walk.hpp"
#include "integrate/rule_table.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;

std::optional<double> eval_f64_at(ExprId e, ExprId var, double t, const ExprPool& pool) {
    using Step = FoldStep<double>;
    // Turns a node into a number or into the list of children to evaluate first; combine then
    // receives their values.
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        if (id == var) return Step::of(t);
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Integer: return Step::of(std::get<kernel::Integer>(d).value.get_d());
            case kernel::Tag::Rational: return Step::of(std::get<kernel::Rational>(d).value.get_d());
            case kernel::Tag::Add: return Step::over(std::get<kernel::Add>(d).terms);
            case kernel::Tag::Mul: return Step::over(std::get<kernel::Mul>(d).factors);
            case kernel::Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                return Step::over({p.base, p.exp});
            }
            case kernel::Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                if (f.args.size() == 1 && kernel::HeadSet{kernel::Head::Exp, kernel::Head::Log, kernel::Head::Sqrt,
                                                          kernel::Head::Cbrt}.contains(pool.head(id)))
                    return Step::over(f.args);
                return Step::of(std::nullopt);
            }
            default: return Step::of(std::nullopt);
        }
    };
    auto combine = [&](ExprId id, const kernel::ExprData& d, std::span<const double> v) -> std::optional<double> {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Add: {
                double s = 0.0;
                for (double x : v) s += x;
                return s;
            }
            case kernel::Tag::Mul: {
                double s = 1.0;
                for (double x : v) s *= x;
                return s;
            }
            // v follows the order expand listed: base, then exponent. A negative base with a
            // fractional exponent gives NaN, as pow(-8, 1.0/3) does, and the numeric check below
            // skips such a point instead of failing on it.
            case kernel::Tag::Pow: return std::pow(v[0], v[1]);
            // expand enters only exp, log, sqrt and cbrt.
            case kernel::Tag::Func: return kernel::real_value(pool.head(id), v[0]);
            default: return std::nullopt;
        }
    };
    return fold_once<double>(e, pool, expand, combine);
}

// The radical must be unique: x + √x qualifies, while x^2 has none and √x + √(x+1) has two.
bool is_algebraic_exponent(ExprId u, ExprId var, const ExprPool& pool) {
    return !poly::is_free_of(u, var, pool) && collect_exp_log_generators(u, var, pool).empty() &&
           collect_polynomial_radicals(u, var, pool).has_value();
}

void collect_algebraic_exps(ExprId expr, ExprId var, const ExprPool& pool, std::vector<ExprId>& out) {
    walk_once(expr, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            // Exponents are walked as well as bases, so exp(√x) is also found inside x^exp(√x).
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (pool.head(id) == kernel::Head::Exp && f->args.size() == 1 && is_algebraic_exponent(f->args[0], var, pool) &&
                std::find(out.begin(), out.end(), id) == out.end())
                out.push_back(id);
        }
        return false;
    });
}

ExprId mul_and_simplify(ExprId a, ExprId b, const ExprPool& pool) {
    return simplify::simplify(pool.mul({a, b}), pool).value;
}

bool verify_antiderivative_numerically(ExprId F, ExprId g, ExprId var, const ExprPool& pool) {
    auto d = risch::derivative(F, var, pool);
    if (!d) return false;
    const ExprId D = simplify::simplify(d->value, pool).value;
    int counted = 0;
    for (double t : {0.55, 1.3, 2.1, 3.4}) {
        auto dv = eval_f64_at(D, var, t, pool), ev = eval_f64_at(g, var, t, pool);
        if (!dv || !ev || !std::isfinite(*dv) || !std::isfinite(*ev)) continue;
        // The tolerance is absolute near zero and relative for large values: 1e-6 where g is 0,
        // 1e-3 where g is 999.
        if (std::fabs(*dv - *ev) > (std::fabs(*ev) + 1.0) * 1e-6) return false;
        ++counted;
    }
    // Agreement at a single point is too weak. If g contains √(x-3), only t = 3.4 gives a finite
    // value, so counted stays 1 and the candidate is rejected.
    return counted >= 2;
}

std::optional<std::expected<kernel::DerivedResult, IntegrationError>> risch_exp_of_algebraic(ExprId g, ExprId var,
                                                                                          const ExprPool& pool) {
    std::vector<ExprId> exps;
    collect_algebraic_exps(g, var, pool, exps);
    // One unknown v belongs to one exponential, so two different ones, as in exp(√x) + exp(2√x),
    // end the attempt here.
    if (exps.size() != 1) return std::nullopt;
    const ExprId E = exps[0];
    const ExprId u = std::get<kernel::Func>(pool.node(E)).args[0];
    auto rad = collect_polynomial_radicals(u, var, pool);
    if (!rad || rad->n <= 1) return std::nullopt;
    const std::int64_t n = rad->n;
    const poly::QPoly& P = rad->radicand;
    auto K = AlgField::radical(static_cast<std::uint64_t>(n), P);
    if (!K) return std::nullopt;
    auto ue = AlgElem::from_expr(u, n, P, *K, var, pool);
    if (!ue) return std::nullopt;
    const AlgElem du = K->derivative(*ue);

    const ExprId inv = pool.intern(kernel::Pow{E, pool.integer(-1)});
    ExprId R;
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(g))) {
        std::vector<ExprId> terms;
        // A sum is divided term by term so that the exponential can cancel inside each product:
        // x·E + E becomes x + 1.
        for (ExprId t : a->terms) terms.push_back(mul_and_simplify(t, inv, pool));
        R = simplify::simplify(pool.add(std::move(terms)), pool).value;
    } else {
        R = mul_and_simplify(g, inv, pool);
    }
    // g has to be E times something free of E. For g = E^2 the quotient still holds E, and for g =
    // 1 + E it holds E^-1; neither is an element of K.
    if (poly::depends_on(R, E, pool)) return std::nullopt;
    auto re = AlgElem::from_expr(R, n, P, *K, var, pool);
    if (!re) return std::nullopt;

    // The argument order fixes the equation: du is the factor of v, re the right-hand side.
    auto v = solve_alg_rde(*K, du, *re);
    if (!v) {
        // The search stops at x-degree kMaxAlgRdeXDegree: past it a failure
        // proves nothing.
        if (alg_rde_degree_bound(*K, du, *re) > kMaxAlgRdeXDegree)
            return std::unexpected(alg_rde_past_search_bound(pool, g));
        return std::unexpected(IntegrationError::non_elementary(
            fmt::format("∫ {} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no rational "
                        "solution, so no antiderivative of the form v·exp(β) exists",
                        fmt_plain(pool, g))));
    }

    const ExprId Pe = poly::qpoly_to_expr(P, var, pool);
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < v->coeffs.size(); ++i) {
        const RatFn& c = v->coeffs[i];
        if (c.num.empty()) continue;
        const ExprId ce = ratfn_to_expr(c.num, c.den, var, pool);
        if (i == 0) {
            terms.push_back(ce);
            continue;
        }
        // Component i of v stands for c·y^i, and y is P^(1/n), so with n = 3 the component i = 2
        // becomes c·P^(2/3).
        const ExprId root =
            pool.intern(kernel::Pow{Pe, pool.rational_i64(static_cast<std::int64_t>(i), n)});
        terms.push_back(pool.mul({ce, root}));
    }
    const ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    const ExprId F = simplify::simplify(pool.mul({sum, E}), pool).value;
    // A candidate that fails the numeric comparison is dropped as not applicable; it says nothing
    // about whether g has an antiderivative.
    if (!verify_antiderivative_numerically(F, g, var, pool)) return std::nullopt;
    return kernel::DerivedResult::from_step(F, {"risch_exp_of_algebraic", g, F, {}});
}

}  // namespace quenlith::integrate::risch
