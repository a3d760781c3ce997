/*
 * Reads an expression as a·var + b in two attempts: first term by term, taking var out of each
 * product and putting the cofactor to the zero decision, then, if that fails, as a polynomial in
 * var with rational coefficients. The caller's CoefficientDecider is passed through both helpers,
 * so the coefficients of several readings can share one ZeroDecider. read_linear gives no value
 * when neither attempt finds a linear form, while linear_coefficients also refuses a slope decided
 * zero.
 */
#include "zero/linear_reading.hpp"

#include <variant>
#include <vector>

#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::zero {

using kernel::ExprId;
using kernel::ExprPool;

ZeroAnswer CoefficientDecider::decide(ExprId c) {
    if (auto q = kernel::as_rational(pool_, c)) return *q == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
    if (!decider_) decider_ = std::make_unique<ZeroDecider>(pool_);
    return decider_->decide(c);
}

namespace {

// The cofactor of var in a Mul: None when var is not a factor, Dependent
// when the cofactor depends on var.
struct Cofactor {
    enum Kind : std::uint8_t { None, Dependent, Free } kind;
    ExprId c = 0;
};

// Takes out only the first factor equal to var: a second one stays in the cofactor and makes it
// Dependent, as in x·x. None says only that no factor is var itself: 3·x^2 gives None although it
// holds x.
Cofactor cofactor(const kernel::Mul& m, ExprId var, const ExprPool& pool) {
    std::size_t at = m.factors.size();
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (m.factors[i] == var) {
            at = i;
            break;
        }
    if (at == m.factors.size()) return {Cofactor::None};
    std::vector<ExprId> rest;
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (i != at) rest.push_back(m.factors[i]);
    ExprId c = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
    if (!poly::is_free_of(c, var, pool)) return {Cofactor::Dependent};
    return {Cofactor::Free, c};
}

std::optional<LinearReading> read_linear_terms(ExprId expr, ExprId var, const ExprPool& pool, CoefficientDecider& z) {
    if (expr == var) return LinearReading{pool.integer(1), pool.integer(0), ZeroAnswer::NonZero};
    const auto& d = pool.node(expr);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        const auto c = cofactor(*m, var, pool);
        if (c.kind != Cofactor::Free) return std::nullopt;
        const auto slope = z.decide(c.c);
        if (slope == ZeroAnswer::Zero) return LinearReading{pool.integer(0), pool.integer(0), slope};
        return LinearReading{c.c, pool.integer(0), slope};
    }
    const auto* a = std::get_if<kernel::Add>(&d);
    if (a == nullptr) return std::nullopt;
    std::optional<ExprId> coef;
    bool flat = false;
    std::vector<ExprId> consts;
    for (ExprId t : a->terms) {
        if (t == var) {
            if (coef) return std::nullopt;
            coef = pool.integer(1);
            continue;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) {
            const auto c = cofactor(*m, var, pool);
            if (c.kind == Cofactor::Dependent) return std::nullopt;
            if (c.kind == Cofactor::Free) {
                // A term with a zero cofactor adds nothing to a or b and does not take the place
                // of the slope: with c decided zero, c·x + 2·x + 5 reads as a = 2, b = 5, and c·x
                // + 5 as a = 0, b = 5.
                if (z.decide(c.c) == ZeroAnswer::Zero) {
                    flat = true;
                    continue;
                }
                if (coef) return std::nullopt;
                coef = c.c;
                continue;
            }
        }
        // Catches the terms in which var is no direct factor, such as x^2 or sin(x), so that b
        // stays free of var.
        if (!poly::is_free_of(t, var, pool)) return std::nullopt;
        consts.push_back(t);
    }
    if (!coef && !flat) return std::nullopt;
    ExprId b = consts.empty() ? pool.integer(0) : consts.size() == 1 ? consts[0] : pool.add(consts);
    if (!coef) return LinearReading{pool.integer(0), b, ZeroAnswer::Zero};
    return LinearReading{*coef, b, z.decide(*coef)};
}

}  // namespace

std::optional<LinearReading> read_linear(ExprId expr, ExprId var, const ExprPool& pool, CoefficientDecider& z) {
    if (auto r = read_linear_terms(expr, var, pool, z)) return r;
    if (!std::holds_alternative<kernel::Mul>(pool.node(expr)) && !std::holds_alternative<kernel::Add>(pool.node(expr)))
        return std::nullopt;
    auto q = poly::expr_to_qpoly(expr, var, pool);
    if (!q) return std::nullopt;
    // Index i holds the coefficient of var^i: -(x + 1) gives c[0] = -1 and c[1] = -1. At degree
    // one c[1] is a nonzero rational, so the slope needs no decision.
    const poly::QPoly c = poly::qpoly_trim(*q);
    if (poly::qpoly_degree(c) != 1) return std::nullopt;
    return LinearReading{pool.number(c[1]), pool.number(c[0]), ZeroAnswer::NonZero};
}

std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId expr, ExprId var, const ExprPool& pool) {
    CoefficientDecider z(pool);
    auto r = read_linear(expr, var, pool, z);
    if (!r || r->slope == ZeroAnswer::Zero) return std::nullopt;
    return std::pair{r->a, r->b};
}

}  // namespace quenlith::zero
