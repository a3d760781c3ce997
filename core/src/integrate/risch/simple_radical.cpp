/*
 * Integrates sums of rational functions times powers of one radical P^(k/n), n ≥ 3. The integrand
 * is split into coefficients of P^(k/n), and each k is handled alone: k = 0 goes to the rule
 * table, the others become a rational differential equation whose solution b multiplies the
 * radical. The partial results are added, simplified and returned with their steps. An empty
 * outcome means the method does not answer; an error comes from the k = 0 part.
 */
#include "integrate/risch/simple_radical.hpp"

#include <vector>

#include "field/alg_field.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/rational_integrate.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/rule_table.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::DerivationLog;
using kernel::ExprId;
using kernel::ExprPool;
using poly::QPoly;

namespace {

using Outcome = std::optional<std::expected<kernel::DerivedResult, IntegrationError>>;

QPoly one() { return poly::qpoly_one(); }

// Factors given exponent 0 are left out, so the empty product is 1.
QPoly product_of_powers(const SquarefreeDecomposition& sqf, auto exponent) {
    QPoly r = one();
    for (const auto& [f, i] : sqf)
        if (const std::uint64_t e = exponent(i); e > 0) r = poly::qpoly_mul(r, poly::qpoly_pow(f, static_cast<std::uint32_t>(e)));
    return r;
}

}  // namespace

Outcome simple_radical_risch(ExprId expr, ExprId var, const ExprPool& pool) {
    auto rad = collect_polynomial_radicals(expr, var, pool);
    if (!rad || rad->n < 3) return std::nullopt;
    const std::int64_t n = rad->n;
    const QPoly P = poly::qpoly_trim(rad->radicand);
    if (poly::qpoly_degree(P) < 1) return std::nullopt;
    const QPoly dP = poly::qpoly_derivative(P);
    const bool squarefree = poly::qpoly_degree(poly::qpoly_gcd(P, dP)) <= 0;

    // P = Z^n·Q with Q free of n-th powers; Z = 1, Q = P when P is square-free.
    QPoly Z = one(), Q = P;
    // Stays empty for square-free P; D is then 1, as k < n leaves no whole power to take out.
    std::optional<SquarefreeDecomposition> q_sqf;
    if (!squarefree) {
        // Z and Q are rebuilt from the factors alone, with no leading coefficient carried beside
        // them, so P must be monic.
        if (P.back() != 1) return std::nullopt;
        auto sqf = squarefree_decomposition(P);
        if (!sqf) return std::nullopt;
        const auto un = static_cast<std::uint64_t>(n);
        // For n = 3 and P = x^7·(x + 1), Z = x^2 and Q = x·(x + 1).
        Z = product_of_powers(*sqf, [&](std::uint64_t i) { return i >= un ? i / un : 0; });
        Q = product_of_powers(*sqf, [&](std::uint64_t i) { return i % un; });
        q_sqf = squarefree_decomposition(Q);
        if (!q_sqf) return std::nullopt;
    }
    auto field = AlgField::radical(static_cast<std::uint64_t>(n), P);
    if (!field) return std::nullopt;
    auto elem = AlgElem::from_expr(expr, n, P, *field, var, pool);
    if (!elem) return std::nullopt;
    const QPoly dQ = poly::qpoly_derivative(Q);

    DerivationLog log;
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < elem->coeffs.size() && static_cast<std::int64_t>(k) < n; ++k) {
        const RatFn& a = elem->coeffs[k];
        if (a.num.empty()) continue;
        const auto kk = static_cast<std::uint64_t>(k);
        // D_k, the polynomial part of Q^(k/n).
        QPoly D = one();
        // For n = 3, k = 2 and Q = x^2·(x + 1), x gets 4/3 = 1 and x + 1 gets 0, so D = x.
        if (q_sqf)
            D = product_of_powers(*q_sqf, [&](std::uint64_t e) { return kk * e >= static_cast<std::uint64_t>(n) ? kk * e / n : 0; });
        const QPoly Zk = poly::qpoly_pow(Z, static_cast<std::uint32_t>(k));
        const QPoly S = poly::qpoly_mul(poly::qpoly_mul(a.num, Zk), D);
        if (k == 0) {
            auto r = integrate_by_rules(ratfn_to_expr(S, a.den, var, pool), var, pool, log);
            if (!r) return std::unexpected(r.error());
            terms.push_back(*r);
            continue;
        }
        const mpq_class kq(static_cast<long>(k)), nq(static_cast<long>(n));
        // num_f/den_f is the logarithmic derivative of t = Q^(k/n)/D, namely k·Q'/(n·Q) − D'/D.
        const QPoly num_f = poly::qpoly_sub(poly::qpoly_scale(poly::qpoly_mul(dQ, D), kq),
                                            poly::qpoly_scale(poly::qpoly_mul(Q, poly::qpoly_derivative(D)), nq));
        const QPoly den_f = poly::qpoly_scale(poly::qpoly_mul(Q, D), nq);
        // Since (b·t)' = (b' + f·b)·t, b must solve b' + f·b = S/a.den. For (x + 1)^(1/3), f =
        // 1/(3·(x + 1)) and b = 3·(x + 1)/4.
        auto b = solve_rational_rde(num_f, den_f, S, a.den);
        // A system too large and one without solution are both answered by declining, so no proof
        // is claimed.
        if (!b || !*b) return std::nullopt;
        const auto& [bn, bd] = **b;
        if (poly::qpoly_trim(bn).empty()) continue;
        // P^(k/n) stands for Z^k·D·t, so b is divided by Z^k·D.
        const ExprId coeff = ratfn_to_expr(bn, poly::qpoly_mul(poly::qpoly_mul(bd, Zk), D), var, pool);
        terms.push_back(pool.mul({coeff, pool.pow(poly::qpoly_to_expr(P, var, pool),
                                                  pool.rational_i64(static_cast<std::int64_t>(k), n))}));
    }
    const ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(terms);
    auto s = simplify::simplify(sum, pool);
    log = kernel::concat_steps(std::move(log), std::move(s.steps));
    kernel::push_step(log, {squarefree ? "simple_radical_risch" : "simple_radical_risch_general", expr, s.value, {}});
    return kernel::DerivedResult{s.value, std::move(log)};
}

}  // namespace quenlith::integrate::risch
