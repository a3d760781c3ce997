#include "integrate/algebraic/integrate_algebraic.hpp"

#include <algorithm>
#include <string>

#include "base/panic.hpp"
#include "integrate/algebraic/closed_forms.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/genus1_log.hpp"
#include "integrate/algebraic/genus_zero.hpp"
#include "integrate/algebraic/parametrize.hpp"
#include "integrate/algebraic/residues.hpp"
#include "integrate/algebraic/walk.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/risch/exp_case_sqrt.hpp"
#include "integrate/risch/linear_form.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/simple_radical.hpp"
#include "integrate/risch/walk.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::algebraic {

using kernel::DerivationLog;
using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;
using field::RatFn;

IntegrationError alg_not_implemented(const std::string& text) { return IntegrationError::not_implemented(text); }
IntegrationError alg_non_elementary(const std::string& text) { return IntegrationError::non_elementary(text); }

namespace {

Integral fail_ni(const std::string& text) { return std::unexpected(alg_not_implemented(text)); }

const char* const kGeneratorText =
    "this stage of the algebraic integrator takes exactly one radical, sqrt(P(x)) itself; other powers of a "
    "radical, and several or nested radicals, are not taken here";

// The simplified value with the simplifier's steps and one named step after
// them.
DerivedResult finish(ExprId integrand, ExprId value, const char* step, DerivationLog log, const ExprPool& pool) {
    auto s = simplify::simplify(value, pool);
    log = kernel::concat_steps(std::move(log), std::move(s.steps));
    kernel::push_step(log, {step, integrand, s.value, {}});
    return DerivedResult{s.value, std::move(log)};
}

std::optional<RatFn> weight_ratfn(ExprId w, ExprId x, const ExprPool& pool) {
    if (is_numeric_zero(w, pool)) return RatFn::from_i64(0);
    auto nd = poly::expr_to_ratfn(w, x, pool);
    if (!nd) return std::nullopt;
    QPoly n = poly::qpoly_trim(nd->first), d = poly::qpoly_trim(nd->second);
    if (d.empty()) return std::nullopt;
    return RatFn::create(std::move(n), std::move(d));
}

// "genus g" for the curve y² = P, P square-free.
std::string genus_words(const QPoly& p) {
    const auto g = curve_genus(2, p);
    if (!g) panic("algebraic_risch: the genus of a square-free radicand is known");
    return "genus " + std::to_string(*g);
}

// ∫ B·y = y₀·y for a y₀ in Q(x) with y₀′ + (P′/(2P))·y₀ = B, when there is
// one: (y₀·y)′ = (y₀′ + y₀·P′/(2P))·y on every branch of y. None when the
// equation has no rational solution.
std::expected<std::optional<ExprId>, IntegrationError> algebraic_part(ExprId b, const QPoly& pq, const QPoly& bn,
                                                                      const QPoly& bd, ExprId y, ExprId x,
                                                                      const ExprPool& pool, DerivationLog& log) {
    const QPoly dp = poly::qpoly_derivative(pq);
    auto sol = risch::solve_rational_rde(dp, poly::qpoly_scale(pq, mpq_class(2)), bn, bd);
    if (!sol) return std::unexpected(sol.error().to_integration_error());
    if (!*sol) return std::nullopt;
    const auto& [n, d] = **sol;
    ExprId coeff = poly::qpoly_to_expr(n, x, pool);
    if (!(d.size() == 1 && d[0] == 1))
        coeff = pool.mul({coeff, pool.pow(poly::qpoly_to_expr(d, x, pool), pool.integer(-1))});
    const ExprId ib = pool.mul({coeff, y});
    kernel::push_step(log, {"alg_integral_part_sqrt", b, ib, {}});
    return ib;
}

// The algebraic part of ∫ B·y for a radicand of low degree whose closed
// forms do not take B (x/√(3 − x²) is −√(3 − x²)); none when P or B is not
// rational or there is no such part.
std::optional<ExprId> low_degree_algebraic_part(ExprId b, ExprId p, ExprId y, ExprId x, const ExprPool& pool,
                                                DerivationLog& log) {
    auto pq = polynomial_in(p, x, pool);
    auto bnd = poly::expr_to_ratfn(b, x, pool);
    if (!pq || !bnd) return std::nullopt;
    const QPoly bd = poly::qpoly_trim(bnd->second);
    if (bd.empty() || poly::qpoly_degree(poly::qpoly_trim(*pq)) < 1) return std::nullopt;
    DerivationLog steps;
    auto r = algebraic_part(b, poly::qpoly_trim(*pq), poly::qpoly_trim(bnd->first), bd, y, x, pool, steps);
    if (!r || !*r) return std::nullopt;
    log.insert(log.end(), steps.begin(), steps.end());
    return **r;
}

// ∫ B·y = ∫ M/y for a quadratic P and a polynomial M = B·P: Q·y + λ·∫ 1/y
// with deg Q = deg M − 1, from M = Q′·P + Q·P′/2 + λ solved from the top
// coefficient down (q_i gives (i + 1)·C·q_i at x^(i+1), (i + 1/2)·B·q_i at
// x^i and i·A·q_i at x^(i−1)). None when P is not quadratic, M is no
// polynomial of degree 1 or more, or ∫ 1/y has no answer.
std::optional<ExprId> quadratic_reduction(ExprId b, ExprId p, ExprId y, ExprId x, const ExprPool& pool,
                                          DerivationLog& log, Integrator whole) {
    auto pq_opt = polynomial_in(p, x, pool);
    auto bnd = poly::expr_to_ratfn(b, x, pool);
    if (!pq_opt || !bnd) return std::nullopt;
    const QPoly pq = poly::qpoly_trim(*pq_opt), bd = poly::qpoly_trim(bnd->second);
    if (poly::qpoly_degree(pq) != 2 || bd.empty()) return std::nullopt;
    auto [m, rem] = poly::qpoly_divrem(poly::qpoly_mul(poly::qpoly_trim(bnd->first), pq), bd);
    m = poly::qpoly_trim(std::move(m));
    // A constant M is ∫ λ/y itself: nothing to reduce.
    if (!poly::qpoly_trim(std::move(rem)).empty() || m.size() < 2) return std::nullopt;
    const mpq_class &ca = pq[0], &cb = pq[1], &cc = pq[2];
    const std::size_t n = m.size() - 1;
    QPoly qc(n);
    for (std::size_t k = n; k >= 1; --k) {
        const std::size_t i = k - 1;
        const mpq_class qi = m[k] / (mpq_class(k) * cc);
        qc[i] = qi;
        m[k] = 0;
        m[i] -= (mpq_class(2 * i + 1, 2)) * cb * qi;
        if (i >= 1) m[i - 1] -= mpq_class(i) * ca * qi;
    }
    const mpq_class lambda = m[0];
    std::vector<ExprId> parts;
    DerivationLog steps;
    qc = poly::qpoly_trim(std::move(qc));
    if (!qc.empty()) parts.push_back(pool.mul({poly::qpoly_to_expr(qc, x, pool), y}));
    if (lambda != 0) {
        auto j = whole(pool.pow(y, pool.integer(-1)), x, pool);
        if (!j) return std::nullopt;
        steps = std::move(j->steps);
        parts.push_back(pool.mul({pool.number(lambda), j->value}));
    }
    if (parts.empty()) return std::nullopt;
    const ExprId ib = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    log.insert(log.end(), steps.begin(), steps.end());
    kernel::push_step(log, {"alg_poly_sqrt_quad", b, ib, {}});
    return ib;
}

// ∫ B·y for deg P ≥ 3: an algebraic part y₀·y, or a verdict on the
// logarithmic part. Only a proof gives NonElementary.
std::expected<ExprId, IntegrationError> higher_degree_part(ExprId b, ExprId p, ExprId y, ExprId x,
                                                           const ExprPool& pool, DerivationLog& log) {
    auto err = [](IntegrationError e) { return std::unexpected(std::move(e)); };
    auto pq_opt = polynomial_in(p, x, pool);
    if (!pq_opt) return err(alg_not_implemented("radicand P is not a polynomial in the variable"));
    const QPoly pq = poly::qpoly_trim(*pq_opt);
    auto bnd = poly::expr_to_ratfn(b, x, pool);
    if (!bnd) return err(alg_not_implemented("weight B is not a rational function"));
    const QPoly bn = poly::qpoly_trim(bnd->first), bd = poly::qpoly_trim(bnd->second);
    if (poly::qpoly_degree(pq) < 3) return err(alg_not_implemented("expected deg P \u2265 3 here"));
    if (bd.empty()) return err(alg_not_implemented("weight B is not a rational function"));
    const QPoly dp = poly::qpoly_derivative(pq);
    auto part = algebraic_part(b, pq, bn, bd, y, x, pool, log);
    if (!part) return err(part.error());
    if (*part) return **part;
    if (poly::qpoly_degree(poly::qpoly_gcd(pq, dp)) >= 1)
        return err(alg_not_implemented("non-squarefree radicand at deg \u2265 3"));
    const std::vector<RatFn> w = {RatFn::from_i64(0), RatFn::create(bn, bd)};
    // A divisor that may miss places proves nothing: its emptiness or its
    // torsion says nothing about the residues it did not find.
    if (algebraic::residue_divisor_defect(2, pq, w) != 0 || !residue_divisor_is_complete(2, pq, w))
        return err(alg_not_implemented("residue divisor incomplete (missing places not yet supported)"));
    const auto residues = log_part_residues(2, pq, w);
    if (!residues.empty()) {
        const bool rational = std::all_of(residues.begin(), residues.end(),
                                          [](const LogPartResidue& r) { return r.degree == 1; });
        const LogPartAnswer a =
            rational ? log_part_rational_poles(pq, w, residues) : log_part_quadratic_pole(pq, w, residues);
        if (a.kind == LogPartAnswer::Kind::NonTorsion)
            return err(alg_non_elementary("Trager \u211a-basis criterion: a residue component is non-torsion \u21d2 no "
                                          "elementary logarithmic part"));
        return err(alg_not_implemented(
            genus_words(pq) +
            " logarithmic part with algebraic residues: not decided (torsion log not yet emittable, or out of the "
            "handled scope \u2014 non-Galois tower / base degree \u2265 3)"));
    }
    const auto places = residue_divisor(2, pq, w);
    if (places.empty())
        return err(alg_non_elementary("\u222b B\u00b7\u221aP over a genus \u2265 1 curve with no logarithmic part and "
                                      "no algebraic primitive: non-elementary"));
    if (find_order(pq, places).kind == TorsionAnswer::Kind::NonTorsion)
        return err(alg_non_elementary("residue divisor is non-torsion (FIND-ORDER): no elementary log part"));
    return err(alg_not_implemented(genus_words(pq) +
                                   " logarithmic part: torsion/undecided, log argument not yet constructible (Coates)"));
}

// A radicand c·S(x)² with S monic of degree ≥ 1: y/S is ±√c, constant on
// each region where the sign does not switch, so ∫ A + B·y is
// ∫ A + (y/S)·∫ B·S, right at every point off the switch. The closed forms
// for a quadratic radicand take such a y for a generator and give a
// logarithm that vanishes on half the line.
std::optional<Integral> square_radicand(ExprId expr, ExprId a, ExprId b, ExprId p, ExprId y, ExprId x,
                                        const ExprPool& pool, Integrator whole) {
    auto pq = polynomial_in(p, x, pool);
    if (!pq) return std::nullopt;
    const QPoly rad = poly::qpoly_trim(*pq);
    if (poly::qpoly_degree(rad) < 2) return std::nullopt;
    auto root = risch::qpoly_sqrt(poly::qpoly_monic(rad));
    if (!root) return std::nullopt;
    const ExprId sx = poly::qpoly_to_expr(*root, x, pool);
    DerivationLog log;
    std::vector<ExprId> parts;
    if (!is_numeric_zero(a, pool)) {
        auto ia = whole(a, x, pool);
        if (!ia) return Integral(std::unexpected(ia.error()));
        log = kernel::concat_steps(std::move(log), std::move(ia->steps));
        parts.push_back(ia->value);
    }
    if (!is_numeric_zero(b, pool)) {
        auto ib = whole(simplify::simplify(pool.mul({b, sx}), pool).value, x, pool);
        if (!ib) return Integral(std::unexpected(ib.error()));
        log = kernel::concat_steps(std::move(log), std::move(ib->steps));
        parts.push_back(pool.mul({y, pool.pow(sx, pool.integer(-1)), ib->value}));
    }
    const ExprId total = parts.empty() ? pool.integer(0) : parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    return Integral(finish(expr, total, "alg_square_radicand", std::move(log), pool));
}

}  // namespace

void collect_radical_nodes(ExprId expr, const ExprPool& pool, std::vector<ExprId>& out) {
    risch::walk_once(expr, pool, [&](ExprId e, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (std::holds_alternative<kernel::Rational>(pool.node(p->exp))) {
                out.push_back(e);
            } else {
                stack.push_back(p->base);
            }
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (pool.head(e) == kernel::Head::Sqrt && f->args.size() == 1) {
                out.push_back(e);
            } else {
                stack.insert(stack.end(), f->args.rbegin(), f->args.rend());
            }
        }
        return false;
    });
}

Integral algebraic_risch(ExprId expr, ExprId var, const ExprPool& pool, Integrator whole) {
    DerivationLog log;
    std::vector<ExprId> radicals;
    collect_radical_nodes(expr, pool, radicals);
    std::sort(radicals.begin(), radicals.end());
    radicals.erase(std::unique(radicals.begin(), radicals.end()), radicals.end());
    if (radicals.size() != 1) return fail_ni(kGeneratorText);
    const ExprId y = radicals[0];
    ExprId p = 0;
    const auto& yn = pool.node(y);
    if (const auto* f = std::get_if<kernel::Func>(&yn)) {
        p = f->args[0];
    } else {
        const auto& pw = std::get<kernel::Pow>(yn);
        const auto& r = std::get<kernel::Rational>(pool.node(pw.exp));
        if (r.value != mpq_class(1, 2)) return fail_ni(kGeneratorText);
        p = pw.base;
    }
    auto form = risch::linear_form(expr, y, p, pool);
    if (!form)
        return fail_ni("could not decompose integrand into A(x) + B(x)\u00b7sqrt(P(x)); expression structure is not "
                       "supported");
    const ExprId a = simplify::simplify(form->p, pool).value;
    const ExprId b = simplify::simplify(form->q, pool).value;

    const ExprId zero = pool.integer(0);
    if (auto r = square_radicand(expr, a, b, p, y, var, pool, whole)) return std::move(*r);
    // The routes of genus one take B·y alone: A is even and B·y odd under
    // y ↦ −y, so the integrand is elementary exactly when both parts are,
    // and A, free of y, goes through the whole integrator.
    std::optional<std::pair<ExprId, const char*>> route;
    if (!is_numeric_zero(b, pool)) {
        if (auto pq = polynomial_in(p, var, pool)) {
            if (auto wb = weight_ratfn(b, var, pool)) {
                const std::vector<RatFn> weights = {RatFn::from_i64(0), *wb};
                if (auto f = genus1_log_part(poly::qpoly_trim(*pq), weights, var, pool))
                    route.emplace(*f, "genus1_elliptic_log");
            }
        }
        if (!route)
            if (auto f = elliptic_firstkind_output(zero, b, p, var, pool))
                route.emplace(*f, "genus1_elliptic_firstkind_output");
        if (!route)
            if (auto f = elliptic_higherkind_output(zero, b, p, var, pool))
                route.emplace(*f, "genus1_elliptic_higherkind_output");
    }

    ExprId ia = zero;
    if (!is_numeric_zero(a, pool)) {
        auto r = whole(a, var, pool);
        if (!r) return std::unexpected(r.error());
        log.insert(log.end(), r->steps.begin(), r->steps.end());
        ia = r->value;
    }
    if (route) {
        const ExprId total = is_numeric_zero(ia, pool)
                                 ? route->first
                                 : pool.add({std::min(ia, route->first), std::max(ia, route->first)});
        return finish(expr, total, route->second, std::move(log), pool);
    }
    ExprId ib = zero;
    if (!is_numeric_zero(b, pool)) {
        std::optional<std::int64_t> d;
        if (auto s = poly_degree_in(p, var, pool); s && *s <= 2) d = *s;
        if (!d) {
            if (auto c = int_poly_coeffs(p, var, pool); c && c->size() <= 3)
                d = c->empty() ? 0 : static_cast<std::int64_t>(c->size()) - 1;
        }
        ClosedForm r = std::unexpected(alg_not_implemented(""));
        if (d && *d == 0) {
            r = alg_sqrt_const(b, y, var, pool, log);
        } else if (d && *d == 1) {
            r = alg_sqrt_linear(b, p, y, var, pool, log);
        } else if (d && *d == 2) {
            r = alg_sqrt_quadratic(b, p, y, var, pool, log);
            if (!r)
                if (auto part = low_degree_algebraic_part(b, p, y, var, pool, log)) r = *part;
            if (!r)
                if (auto part = quadratic_reduction(b, p, y, var, pool, log, whole)) r = *part;
        } else {
            r = higher_degree_part(b, p, y, var, pool, log);
        }
        if (!r) return std::unexpected(r.error());
        ib = *r;
    }
    const bool za = is_numeric_zero(ia, pool), zb = is_numeric_zero(ib, pool);
    const ExprId total = za && zb ? zero : za ? ib : zb ? ia : pool.add({std::min(ia, ib), std::max(ia, ib)});
    return finish(expr, total, "algebraic_risch", std::move(log), pool);
}

namespace {

// The integrand with every radical of a constant that is an exact rational
// (√1, √9, √0) replaced by its value: such a node is no generator, and read
// as one it makes the conjugate of 1 + √1 vanish.
ExprId fold_rational_radicals(ExprId expr, ExprId var, const ExprPool& pool, zero::ZeroDecider& zero) {
    std::vector<ExprId> radicals;
    collect_radical_nodes(expr, pool, radicals);
    FreeOf free(var, pool);
    kernel::SubsMap values;
    for (ExprId r : radicals) {
        if (values.contains(r) || !free(r)) continue;
        if (auto v = zero.exact_rational(r)) values.emplace(r, pool.number(*v));
    }
    if (values.empty()) return expr;
    return kernel::subs(expr, values, pool);
}

// Whether e is zero: a product exactly when a factor is, a radical or a
// positive power exactly when its base is, a rational function of x when
// its numerator is; any other shape is asked of the zero decision. Only
// Zero counts.
bool is_zero_value(ExprId e, ExprId var, const ExprPool& pool, zero::ZeroDecider& zero) {
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        const ExprId t = stack.back();
        stack.pop_back();
        const auto& d = pool.node(t);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.begin(), m->factors.end());
            continue;
        }
        if (const auto* f = std::get_if<kernel::Func>(&d); f && pool.head(t) == kernel::Head::Sqrt && f->args.size() == 1) {
            stack.push_back(f->args[0]);
            continue;
        }
        if (const auto* pw = std::get_if<kernel::Pow>(&d)) {
            const auto& ex = pool.node(pw->exp);
            const auto* r = std::get_if<kernel::Rational>(&ex);
            const auto* n = std::get_if<kernel::Integer>(&ex);
            if ((r != nullptr && r->value > 0) || (n != nullptr && n->value > 0)) {
                stack.push_back(pw->base);
                continue;
            }
        }
        if (auto nd = poly::expr_to_ratfn(t, var, pool)) {
            if (poly::qpoly_trim(nd->first).empty()) return true;
            continue;
        }
        if (zero.decide(t) == zero::ZeroAnswer::Zero) return true;
    }
    return false;
}

// A negative power of a base that is zero: the integrand is undefined
// everywhere.
bool divides_by_zero(ExprId expr, ExprId var, const ExprPool& pool, zero::ZeroDecider& zero) {
    bool found = false;
    risch::walk_once(expr, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        for (ExprId k : kernel::children(pool, id)) stack.push_back(k);
        const auto* pw = std::get_if<kernel::Pow>(&d);
        if (pw == nullptr) return false;
        const auto& e = pool.node(pw->exp);
        const bool negative = (std::holds_alternative<kernel::Integer>(e) && std::get<kernel::Integer>(e).value < 0) ||
                              (std::holds_alternative<kernel::Rational>(e) && std::get<kernel::Rational>(e).value < 0);
        found = negative && is_zero_value(pw->base, var, pool, zero);
        return found;
    });
    return found;
}

}  // namespace

Integral integrate_algebraic(ExprId expr0, ExprId var, const ExprPool& pool, Integrator whole) {
    zero::ZeroDecider zero(pool);
    const ExprId expr = fold_rational_radicals(expr0, var, pool, zero);
    if (divides_by_zero(expr, var, pool, zero)) return std::unexpected(IntegrationError::division_by_zero());
    if (expr != expr0) {
        // No radical is left to the algebraic routes when every one was a
        // rational number.
        std::vector<ExprId> left;
        collect_radical_nodes(expr, pool, left);
        if (left.empty()) {
            auto r = whole(expr, var, pool);
            if (!r) return r;
            kernel::push_step(r->steps, {"algebraic_risch", expr0, r->value, {}});
            return r;
        }
    }
    if (auto r = algebraic_genus0_parametrize(expr, var, pool, whole)) return std::move(*r);
    if (auto r = risch::simple_radical_risch(expr, var, pool)) return std::move(*r);
    Integral main = algebraic_risch(expr, var, pool, whole);
    if (main || main.error().kind != IntegrationError::Kind::NotImplemented) return main;
    if (auto r = algebraic_genus0_euler(expr, var, pool, whole)) return std::move(*r);
    return main;
}

}  // namespace quenlith::integrate::algebraic
