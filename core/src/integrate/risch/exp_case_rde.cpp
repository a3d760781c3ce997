/*
 * Finds v with v' + k·η'·v = r for one coefficient of a power of exp(η), and returns v times that
 * power and times the constant factor split off beforehand. The cases are tried in a fixed order,
 * from polynomials over Q up to nested radicals. An empty return hands the coefficient to the next
 * case, while a value or an error ends the search. Failures come in two kinds that must stay
 * apart: a non-elementary verdict, which needs a complete search, and a not-implemented one, which
 * claims nothing about the integral. The inputs and the derivation log travel in one record shared
 * by the cases.
 */
#include "integrate/risch/exp_case_rde.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_case_coefficient.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/exp_case_nested.hpp"
#include "integrate/risch/poly_rde.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/rule_table.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;
using poly::QPoly;

namespace {

using Answer = CoefficientAnswer;
using CaseAnswer = CoefficientCaseAnswer;

// Adds methods but no state to CoefficientCase, so it can be filled as an aggregate and passed as
// it is to the radical cases, which take the base type.
struct CoefficientRde : CoefficientCase {
    // Looking for a polynomial v is enough when r is one. A pole of order m in v would become
    // order m + 1 in v', and the polynomial multiple of v could not cancel it.
    CaseAnswer polynomial() const {
        auto p = poly::expr_to_qpoly(r, x, pool);
        if (!p) return std::nullopt;
        auto v = solve_poly_rde(k, eta_p, *p);
        if (!v) return no_solution();
        return answer(poly::qpoly_to_expr(*v, x, pool), "risch_exp_rde");
    }

    // Three outcomes stay distinct: r not rational leaves the case open, a solver error is
    // reported as such, and an empty solution proves there is none. For f = 1 and r = 1/x no
    // rational v exists, so the answer is non-elementary.
    CaseAnswer rational() const {
        auto f = poly::expr_to_ratfn(r, x, pool);
        if (!f) return std::nullopt;
        auto s = solve_rational_rde_poly_coeff(poly::qpoly_scale(eta_p, mpq_class(static_cast<long>(k))), f->first,
                                               f->second);
        if (!s) return std::unexpected(s.error().to_integration_error());
        if (!*s) return no_solution();
        return answer(ratfn_to_expr((*s)->first, (*s)->second, x, pool), "risch_exp_rde_rational");
    }

    KPoly eta_in(const NumberField& K) const {
        KPoly out;
        for (const auto& q : eta_p) out.push_back(K.from_base(q));
        return out;
    }

    // The polynomial road first; once a conversion succeeds its solver's
    // outcome is final. `none` is the answer when no solution is found.
    template <class ToPoly, class ToFraction, class PolyExpr, class FracExpr>
    CaseAnswer over_field(const NumberField& K, ToPoly&& to_poly, ToFraction&& to_fraction, PolyExpr&& poly_expr,
                          FracExpr&& frac_expr, const char* poly_name, const char* frac_name,
                          const Answer& none) const {
        const KPoly eta_k = eta_in(K);
        if (auto p = to_poly()) {
            auto v = solve_poly_rde_k(K, k, eta_k, *p);
            if (!v) return none;
            return answer(poly_expr(*v), poly_name);
        }
        auto g = to_fraction();
        // Neither conversion worked, so this field does not fit r and a later case may still
        // apply.
        if (!g) return std::nullopt;
        // When k maps to zero in K the product is zero, so f becomes the empty polynomial, the
        // trimmed form of zero.
        const NfElem kk = nf_from_int(K, k);
        const KPoly f = q_slice_is_zero(kk) ? KPoly{} : kpoly_trim_zeros(kpoly_scale(K, eta_k, kk));
        auto s = solve_rde_over_k(K, f, g->first, g->second);
        if (!s) return std::unexpected(s.error().to_integration_error());
        if (!*s) return none;
        return answer(frac_expr((*s)->first, (*s)->second), frac_name);
    }

    // Handles r whose integer square roots all come from one m, over K = Q(√m). None or several
    // distinct values of m are left to constant_field.
    CaseAnswer one_integer_sqrt() const {
        std::vector<IntegerSquareRoot> all, distinct;
        collect_integer_square_roots(r, pool, all);
        // Entries are compared by m, so two nodes for the same root count once; the first node
        // serves as the generator in both directions of the conversion.
        for (const auto& s : all)
            if (std::none_of(distinct.begin(), distinct.end(), [&](const auto& t) { return t.m == s.m; }))
                distinct.push_back(s);
        if (distinct.size() != 1) return std::nullopt;
        const ExprId s = distinct[0].node;
        // The modulus is t² − m, constant term first: √2 gives −2, 0, 1.
        const NumberField K(Rational{}, {mpq_class(static_cast<long>(-distinct[0].m)), 0, 1});
        return over_field(
            K, [&] { return expr_to_kpoly_gen(r, x, s, K, pool); },
            [&] { return expr_to_kratfn_gen(r, x, s, K, pool); },
            [&](const KPoly& v) { return kpoly_to_expr_gen(v, x, s, pool); },
            [&](const KPoly& n, const KPoly& d) { return kratfn_to_expr_gen(n, d, x, s, pool); },
            "risch_exp_rde_algebraic", "risch_exp_rde_algebraic_rational", no_solution());
    }

    CaseAnswer constant_field() const {
        const ConstantRadicals R = classify_constant_radicals(r, pool);
        if (R.tag == ConstantRadicals::Tag::Unsupported) return std::nullopt;
        // m defines one field for all the constant radicals of r, and the conversions below read
        // the radicals through `images`.
        auto [m, images] = R.minimal_polynomial();
        const NumberField K(Rational{}, std::move(m));
        // Over a ring with zero divisors the search is not complete.
        const Answer none = R.reducible() ? none_applies() : no_solution();
        // Despite its name, expr_to_kpoly fills the fraction slot: over_field reads a numerator
        // and a denominator from its result.
        return over_field(
            K, [&] { return expr_to_kpoly_images(r, x, images, K, pool); },
            [&] { return expr_to_kpoly(r, x, images, K, pool); },
            [&](const KPoly& v) { return kpoly_to_expr(v, x, R, pool); },
            [&](const KPoly& n, const KPoly& d) { return kratfn_to_expr(n, d, x, R, pool); },
            "risch_exp_rde_algebraic_ext", "risch_exp_rde_algebraic_rational_ext", none);
    }

    // With θ = L = log u, r = Σ c_i·θ^i and v = Σ s_i·θ^i, comparing powers gives s_i' + f·s_i =
    // c_i − (i+1)·(u'/u)·s_(i+1). The equations are therefore solved from the top power down, each
    // over Q(x). For f = 1 and r = log x + 1/x: s_1 = 1, then c_0 becomes 1/x − 1/x = 0, so s_0 =
    // 0 and v = log x.
    CaseAnswer polynomial_in_log() const {
        std::vector<TowerGenerator> gens;
        collect_exp_log_generators_rec(r, x, pool, gens);
        if (gens.size() != 1 || gens[0].kind != TowerGenerator::Log) return std::nullopt;
        const ExprId L = gens[0].node, u = gens[0].argument;
        auto coeffs = split_linear_in(r, L, pool);
        if (!coeffs) return std::nullopt;
        auto du = risch::derivative(u, x, pool);
        if (!du) return std::nullopt;
        const ExprId up = simplify::simplify(du->value, pool).value;
        // This is θ' = u'/u, which must be rational in x for the corrections to stay in Q(x); u =
        // x² + 1 gives 2x/(x² + 1).
        const ExprId lp = simplify::simplify(pool.mul({up, pool.pow(u, pool.integer(-1))}), pool).value;
        auto lq = poly::expr_to_ratfn(lp, x, pool);
        if (!lq) return std::nullopt;
        const auto& [p, q] = *lq;

        const QPoly f = poly::qpoly_scale(eta_p, mpq_class(static_cast<long>(k)));
        // Index i of coeffs is the coefficient of L^i, so n is the degree in L. The subtraction
        // needs at least one entry, as it would wrap at zero.
        const std::size_t n = coeffs->size() - 1;
        std::vector<QFraction> sol(n + 1);
        // The test comes before the decrement because i is unsigned; the body runs for i = n down
        // to 0.
        for (std::size_t i = n + 1; i-- > 0;) {
            // Below the top power the coefficient carries the correction added in the previous
            // pass as a raw sum, so it is simplified before the conversion.
            const ExprId ci = simplify::simplify((*coeffs)[i], pool).value;
            auto g = poly::expr_to_ratfn(ci, x, pool);
            if (!g)
                return std::unexpected(IntegrationError::not_implemented(
                    fmt::format("poly-in-log RDE: coefficient of θ^{} is not rational in {}", i, fmt_plain(pool, x))));
            auto s = solve_rational_rde_poly_coeff(f, g->first, g->second);
            if (!s) return std::unexpected(s.error().to_integration_error());
            // For nonzero f the homogeneous equation has no rational solution but 0, so the higher
            // s_i were forced and no other choice could rescue this degree.
            if (!*s)
                return std::unexpected(IntegrationError::non_elementary(
                    fmt::format("poly-in-log RDE: no rational solution at degree {} for ∫ {} · exp(η)^{} dx", i,
                                fmt_plain(pool, a), k)));
            sol[i] = std::move(**s);
            if (i > 0) {
                // X/Y is i·(p/q)·s_i, the part of (s_i·θ^i)' that falls on θ^(i−1); it is
                // subtracted from the next coefficient before that one is solved.
                const ExprId X = poly::qpoly_to_expr(
                    poly::qpoly_scale(poly::qpoly_mul(p, sol[i].first), mpq_class(static_cast<unsigned long>(i))), x,
                    pool);
                const ExprId Y = poly::qpoly_to_expr(poly::qpoly_mul(q, sol[i].second), x, pool);
                const ExprId T = pool.mul({X, pool.pow(Y, pool.integer(-1))});
                (*coeffs)[i - 1] = pool.add({(*coeffs)[i - 1], pool.mul({pool.integer(-1), T})});
            }
        }
        std::vector<ExprId> terms;
        for (std::size_t i = 0; i <= n; ++i) {
            const QPoly num = poly::qpoly_trim(sol[i].first), den = poly::qpoly_trim(sol[i].second);
            if (num.empty()) continue;
            ExprId term = poly::qpoly_to_expr(num, x, pool);
            if (!poly::qpoly_eq(den, poly::qpoly_one()))
                term = pool.mul({term, pool.pow(poly::qpoly_to_expr(den, x, pool), pool.integer(-1))});
            // Powers 0 and 1 are written without an exponent, so no L^0 or L^1 node is built.
            if (i == 1) term = pool.mul({term, L});
            else if (i >= 2) term = pool.mul({term, pool.pow(L, pool.integer_i64(static_cast<std::int64_t>(i)))});
            terms.push_back(term);
        }
        const ExprId V = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
        return answer(V, "risch_exp_poly_in_log");
    }

    // The order matters: a polynomial r would also convert as a rational function, and one integer
    // root would also reach constant_field. The first case that returns anything decides, even
    // with an error.
    Answer run() const {
        for (auto step : {&CoefficientRde::polynomial, &CoefficientRde::rational, &CoefficientRde::one_integer_sqrt,
                          &CoefficientRde::constant_field, &CoefficientRde::polynomial_in_log})
            if (auto r = (this->*step)()) return std::move(*r);
        for (auto step : {&risch_exp_sqrt_poly, &risch_exp_radical_poly, &risch_exp_compositum_poly})
            if (auto r = step(*this)) return std::move(*r);
        if (auto r = risch_exp_nested_radical_poly(this->r, k, eta_p, E, c, a, x, pool, log)) return std::move(*r);
        return none_applies();
    }
};

}  // namespace

std::expected<ExprId, IntegrationError> risch_exp_coefficient_rde(ExprId a, std::int64_t k, const QPoly& eta_p,
                                                                  ExprId eta_e, ExprId eta, ExprId theta, ExprId x,
                                                                  const ExprPool& pool, kernel::DerivationLog& log) {
    // The equation is linear, so a factor free of x can be taken out here and multiplied back in
    // answer(); the cases only deal with r.
    const auto [c, r] = poly::split_constant_factor(a, x, pool);
    // The inner braces fill the base record by position, so this list must follow the field order
    // of CoefficientCase.
    const CoefficientRde rde{{a, k, eta_p, eta_e, eta, x, pool, log, exp_power_expr(k, eta, theta, pool), c, r}};
    return rde.run();
}

// Puts together c·v·E and logs one step against the full coefficient a. Cases call it last, once v
// is certain, so a failed case leaves the log alone.
CoefficientAnswer CoefficientCase::answer(ExprId v, const char* name) const {
    const ExprId t = poly::mul_by_coeff(c, poly::mul_by_coeff(v, E, pool), pool);
    kernel::push_step(log, {name, a, t, {}});
    return t;
}

// For use only after a complete search over a field, since it declares the integral
// non-elementary. It prints a with its constant factor, not the reduced r.
CoefficientAnswer CoefficientCase::no_solution() const {
    return std::unexpected(IntegrationError::non_elementary(fmt::format(
        "the Risch DE v'(x) + {}·({}(x))·v(x) = {}(x) has no rational solution;\nthe integrand ∫ {} · "
        "exp(η)^{} dx is not an elementary function\n(η = {})",
        k, fmt_plain(pool, eta_e), fmt_plain(pool, a), fmt_plain(pool, a), k, fmt_plain(pool, eta))));
}

IntegrationError coefficient_not_supported(const ExprPool& pool, ExprId a, std::int64_t k) {
    return IntegrationError::not_implemented(
        fmt::format("coefficient {} of exp(η)^{} is not a polynomial or rational function over a supported "
                    "algebraic extension; mixed/nested generators are not yet supported",
                    fmt_plain(pool, a), k));
}

IntegrationError alg_rde_past_search_bound(const ExprPool& pool, ExprId printed) {
    return IntegrationError::not_implemented(fmt::format(
        "the algebraic Risch DE for ∫ {} dx needs a degree above the search bound", fmt_plain(pool, printed)));
}

CoefficientAnswer CoefficientCase::none_applies() const { return std::unexpected(coefficient_not_supported(pool, a, k)); }

// The coefficient k·η' of v in the equation; η = x² and k = 3 give 6x.
QPoly CoefficientCase::f() const { return poly::qpoly_scale(eta_p, mpq_class(static_cast<long>(k))); }

}  // namespace quenlith::integrate::risch
