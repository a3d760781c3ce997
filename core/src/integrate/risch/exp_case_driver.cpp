/*
 * Integrates an expression that is a sum of powers of θ = exp(η) with coefficients, by solving y'
 * + k·η'·y = a for each power k with coefficient a and adding up the terms y·θ^k. The entry point
 * splits off the part without θ and passes it to the general rules, then differentiates η. Whether
 * η' is a polynomial, a rational function or neither decides which coefficient solver runs. The
 * loop over the monomials is shared by the three cases, and each solver writes its steps to a
 * local log. These are copied to the caller's log once all monomials are solved, followed by the
 * steps of the final sum.
 */
#include "integrate/risch/exp_case_driver.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/exp_case_rde.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::risch {

using kernel::DerivationLog;
using kernel::ExprId;
using kernel::ExprPool;
using poly::QPoly;

namespace {

using Answer = std::expected<ExprId, IntegrationError>;

Answer not_implemented(std::string m) { return std::unexpected(IntegrationError::not_implemented(std::move(m))); }
Answer non_elementary(std::string m) { return std::unexpected(IntegrationError::non_elementary(std::move(m))); }

using simplify::simplified;

// Solves the monomials in order. Monomials of one power are separate
// equations only as long as each has a solution: y' + k·η'·y is linear in
// y, so when one of them has none, the sum of that power's coefficients is
// solved once and its answer stands for all of them.
template <class Solve>
std::expected<std::vector<ExprId>, IntegrationError> solve_monomials(const std::vector<ThetaMonomial>& pairs,
                                                                     const ExprPool& pool, DerivationLog& log,
                                                                     Solve&& solve) {
    // One solved monomial with its steps. They stay out of log for now because a later merge of
    // the same power may discard them.
    struct Slot {
        ExprId term;
        DerivationLog steps;
    };
    SafeHashMap<std::int64_t, std::size_t> count;
    for (const auto& m : pairs) ++count[m.power];
    SafeHashMap<std::int64_t, bool> merged;
    std::vector<std::optional<Slot>> slots(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::int64_t k = pairs[i].power;
        // This power was already answered as a whole by the sum of its coefficients.
        if (merged.contains(k)) continue;
        DerivationLog steps;
        auto r = solve(pairs[i].coefficient, k, steps);
        if (r) {
            slots[i] = Slot{*r, std::move(steps)};
            continue;
        }
        // Only a proof that no solution exists earns a second try, and only if other coefficients
        // share the power. With η = x^2 and k = 1, the coefficients 2·x^2 and 1 both fail alone,
        // but their sum is solved by y = x, since 1 + 2x·x = 1 + 2·x^2.
        if (r.error().kind != IntegrationError::Kind::NonElementary || count[k] == 1) return std::unexpected(r.error());
        std::vector<ExprId> group;
        std::size_t first = pairs.size();
        for (std::size_t j = 0; j < pairs.size(); ++j) {
            if (pairs[j].power != k) continue;
            first = std::min(first, j);
            group.push_back(pairs[j].coefficient);
            // Answers already found for this power must go, because the sum below contains their
            // coefficients again and they would be counted twice.
            slots[j].reset();
        }
        DerivationLog merged_steps;
        auto mr = solve(pool.add(std::move(group)), k, merged_steps);
        if (!mr) return std::unexpected(mr.error());
        // The joint answer takes the place of the power's first monomial, so the order of terms
        // and steps follows the input.
        slots[first] = Slot{*mr, std::move(merged_steps)};
        merged[k] = true;
    }
    std::vector<ExprId> terms;
    for (auto& s : slots) {
        // Slots are empty here only for monomials absorbed by a merge. A failure has returned
        // before this loop, so it adds no monomial steps to log.
        if (!s) continue;
        terms.push_back(s->term);
        for (auto& st : s->steps) kernel::push_step(log, std::move(st));
    }
    return terms;
}

// What the coefficient solvers share for one integrand. pool and log are references and must
// outlive the object.
struct ExpTower {
    ExprId integrand;
    ExprId eta, theta, var;
    ExprId eta_p;  // η' unsimplified
    const ExprPool& pool;
    DerivationLog& log;

    // Adds the terms up, with 0 for an empty list, and logs the simplifier's steps before the one
    // that names the overall result.
    Answer finish(std::vector<ExprId> terms, const char* name) const {
        ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
        auto s = simplify::simplify(sum, pool);
        for (auto& st : s.steps) kernel::push_step(log, std::move(st));
        kernel::push_step(log, {name, integrand, s.value, {}});
        return s.value;
    }

    // Solves y' + k·η'·y = v over Q(x) after taking the constant factor c0 out of c, and returns
    // c0·y·E. The fraction F/Fd is k·η': for η = 1/x and k = 2 it is -2/x^2, so only the numerator
    // is scaled by k.
    Answer rational_pair(ExprId c, std::int64_t k, const poly::RatfnPair& eta_q, DerivationLog& steps) const {
        const ExprId E = exp_power_expr(k, eta, theta, pool);
        const auto [c0, v] = poly::split_constant_factor(c, var, pool);
        const QPoly F = poly::qpoly_scale(eta_q.first, mpq_class(static_cast<long>(k)));
        const QPoly& Fd = eta_q.second;
        RationalRdeResult s;
        const char* name;
        if (auto p = poly::expr_to_qpoly(v, var, pool)) {
            s = solve_rational_rde(F, Fd, *p, poly::qpoly_one());
            name = "risch_exp_rde_rational_eta";
        } else if (auto f = poly::expr_to_ratfn(v, var, pool)) {
            s = solve_rational_rde(F, Fd, f->first, f->second);
            name = "risch_exp_rde_rational_eta_rational_coeff";
        } else {
            return not_implemented(fmt::format(
                "coefficient {} of exp(η)^{} is not a rational function in {}; algebraic/mixed coefficients with "
                "rational exponents are not yet supported",
                fmt_plain(pool, c), k, fmt_plain(pool, var)));
        }
        // Two different outcomes follow: an error means the solver could not decide, while an
        // empty value means it found that no rational y exists.
        if (!s) return std::unexpected(s.error().to_integration_error());
        if (!*s) {
            // exp(η) may be algebraic over Q(x) (η = x + log x); the solver's
            // denominator then misses poles of y, and nothing is proved.
            if (!poly::expr_to_ratfn(eta, var, pool))
                return not_implemented(fmt::format("exponent {} is not a rational function of {}; the Risch DE proves "
                                                   "nothing here",
                                                   fmt_plain(pool, eta), fmt_plain(pool, var)));
            return non_elementary(fmt::format(
                "the Risch DE v'(x) + {0}·η'(x)·v(x) = {1}(x) has no rational solution; the integrand ∫ {2} · "
                "exp(η)^{0} dx is not an elementary function (η = {3})",
                k, fmt_plain(pool, c), fmt_plain(pool, c), fmt_plain(pool, eta)));
        }
        const ExprId y = ratfn_to_expr((*s)->first, (*s)->second, var, pool);
        const ExprId T = poly::mul_by_coeff(c0, poly::mul_by_coeff(y, E, pool), pool);
        kernel::push_step(steps, {name, c, T, {}});
        return T;
    }

    // Tries a constant y before the cascade: if v = r·k·η' with r rational, then y = r solves the
    // equation, as r' is 0. For v = η' and k = 2 that gives r = 1/2 and the term exp(2η)/2.
    Answer transcendental_pair(ExprId c, std::int64_t k, ExprId D, DerivationLog& steps) const {
        const auto [c0, v] = poly::split_constant_factor(c, var, pool);
        const ExprId vs = simplified(v, pool);
        const ExprId kD = k == 1 ? D : simplified(pool.mul({pool.integer_i64(k), eta_p}), pool);
        // v a rational multiple r of k·η' however either is written
        // (exp(tan(x))/cos(x)^2 beside η' = 1 + tan(x)^2): r·exp(kη).
        std::optional<mpq_class> r = mpq_class(1);
        // Identical nodes settle the ratio as 1 without asking the zero decider. A ratio it cannot
        // give as an exact rational leads on to the cascade.
        if (vs != kD) r = zero::ZeroDecider(pool).exact_rational(pool.mul({vs, pool.pow(kD, pool.integer(-1))}));
        if (r && *r != 0) {
            const ExprId E = exp_power_expr(k, eta, theta, pool);
            const ExprId T = poly::mul_by_coeff(c0, *r == 1 ? E : pool.mul({pool.number(*r), E}), pool);
            kernel::push_step(steps, {"risch_exp_nested_v1", c, T, {}});
            return T;
        }
        return cascade(c, k, c0, v, D, steps);
    }

    // y' + k·D·y = v for y a polynomial in D = exp(x + const), D' = D,
    // solved from the top power of D down. The failures prove something
    // only when every coefficient of v lies in Q(x) and the final check is
    // decided exactly.
    Answer cascade(ExprId c, std::int64_t k, ExprId c0, ExprId v, ExprId D, DerivationLog& steps) const {
        const Answer not_applied = not_implemented(
            fmt::format("exponent derivative η'(x) = {} is transcendental and the lower-tower polynomial cascade did "
                        "not apply for {}",
                        fmt_plain(pool, eta_p), fmt_plain(pool, c)));
        const ThetaSplit split = split_theta_power_terms(v, D, pool);
        if (poly::depends_on(split.rest, D, pool)) return not_applied;
        // v has to be a true polynomial in D: a negative power, or a coefficient that still
        // contains D, would break the comparison of coefficients below.
        for (const auto& m : split.monomials)
            if (m.power < 0 || poly::depends_on(m.coefficient, D, pool)) return not_applied;
        const ExprId E = exp_power_expr(k, eta, theta, pool);
        auto deriv = [&](ExprId e) -> std::optional<ExprId> {
            auto d = risch::derivative(e, var, pool);
            if (!d) return std::nullopt;
            return simplified(d->value, pool);
        };
        if (!kernel::unary_func_arg(pool, D, kernel::Head::Exp)) return not_applied;
        auto dD = deriv(D);
        // The recurrence uses D' = D, which exp(x + 1) satisfies and exp(2x), whose derivative is
        // 2·D, does not.
        if (!dD || *dD != D) return not_applied;
        auto rational = [&](ExprId e) { return poly::expr_to_ratfn(e, var, pool).has_value(); };
        // Without D in v there is nothing to match the top term: if y has degree n in D, k·D·y
        // contributes k·b_n·D^(n+1), which y' cannot cancel.
        if (split.monomials.empty()) {
            if (!rational(v)) return not_applied;
            return non_elementary(fmt::format(
                "∫ {} · exp(kη) dx: coefficient has no inner-tower exp factor; non-elementary by degree bound "
                "(Bronstein §5)",
                fmt_plain(pool, c)));
        }
        std::int64_t M = 1;
        for (const auto& m : split.monomials) M = std::max(M, m.power);
        // Checked before the vectors are sized by M, which comes from the input.
        if (M > poly::kMaxRatfnDegree) return not_applied;
        const ExprId zero = pool.integer(0);
        const auto size = static_cast<std::size_t>(M);
        // A[i] is the coefficient of D^i in v and B[i] the one in y. Multiplying by D raises the
        // degree by one, so y has degree M - 1 and B is one shorter than A.
        std::vector<ExprId> A(size + 1, zero), B(size, zero);
        A[0] = split.rest;
        for (const auto& m : split.monomials) {
            // Several monomials may carry the same power, so coefficients are added, not
            // overwritten.
            auto& slot = A[static_cast<std::size_t>(m.power)];
            slot = simplified(slot == zero ? m.coefficient : pool.add({slot, m.coefficient}), pool);
        }
        const ExprId inv_k = pool.pow(pool.integer_i64(k), pool.integer(-1));
        const ExprId minus_one = pool.integer(-1);
        // At D^M only k·b_(M-1) = a_M remains, which fixes the top coefficient of y.
        ExprId b = simplified(A[size], pool);
        if (k != 1) b = simplified(pool.mul({b, inv_k}), pool);
        B[size - 1] = b;
        // Comparing D^j gives b_j' + j·b_j + k·b_(j-1) = a_j, solved here for b_(j-1), so B[j]
        // must be known first. For v = D^2 and k = 1: b_1 = 1, then b_0 = 0 - 0 - 1 = -1, hence y
        // = D - 1. With M = 1 the loop does not run, and stopping at j = 1 keeps the unsigned
        // index from wrapping.
        for (std::size_t j = size - 1; j >= 1; --j) {
            auto bp = deriv(B[j]);
            if (!bp) return not_applied;
            const ExprId t = simplified(pool.mul({pool.integer_i64(static_cast<std::int64_t>(j)), B[j]}), pool);
            const ExprId a = simplified(A[j], pool);
            ExprId s = simplified(pool.add({a, pool.mul({minus_one, *bp}), pool.mul({minus_one, t})}), pool);
            if (k != 1) s = simplified(pool.mul({s, inv_k}), pool);
            B[j - 1] = s;
        }
        // The power D^0 has no unknown left and demands b_0' = a_0. For v = x·D and k = 1, b_0 = x
        // gives 1 against 0, so z = 1 and no such y exists.
        auto d0 = deriv(B[0]);
        if (!d0) return not_applied;
        const ExprId z = simplified(pool.add({*d0, pool.mul({minus_one, A[0]})}), pool);
        if (z != zero) {
            // A z that merely does not simplify to 0 proves nothing. It must be a rational
            // function, like all of A, and only a nonzero numerator refutes; an empty one means z
            // is 0 after all and the answer stands.
            if (!std::all_of(A.begin(), A.end(), rational)) return not_applied;
            auto zq = poly::expr_to_ratfn(z, var, pool);
            if (!zq) return not_applied;
            if (!poly::qpoly_trim(zq->first).empty())
                return non_elementary(fmt::format(
                    "∫ {} · exp(kη) dx: lower-tower cascade consistency check failed; non-elementary by denominator "
                    "bound (Bronstein §6.2)",
                    fmt_plain(pool, c)));
        }
        std::vector<ExprId> pieces;
        for (std::size_t i = 0; i < size; ++i) {
            const ExprId s = simplified(B[i], pool);
            if (s == zero) continue;
            const bool one = kernel::is_integer_one(pool, s);
            // Factors of 1 and D^0 are left out so that the result is built without trivial
            // products.
            if (i == 0) pieces.push_back(s);
            else if (i == 1) pieces.push_back(one ? D : pool.mul({s, D}));
            else {
                const ExprId P = pool.pow(D, pool.integer_i64(static_cast<std::int64_t>(i)));
                pieces.push_back(one ? P : pool.mul({s, P}));
            }
        }
        const ExprId y = pieces.empty() ? zero : pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces));
        const ExprId T = poly::mul_by_coeff(c0, poly::mul_by_coeff(y, E, pool), pool);
        kernel::push_step(steps, {"risch_exp_lower_tower", c, T, {}});
        return T;
    }
};

}  // namespace

std::expected<ExprId, IntegrationError> integrate_exp_tower(ExprId integrand, const TowerGenerator& generator,
                                                            ExprId var, const ExprPool& pool, DerivationLog& log) {
    // A logarithm obeys a different equation, so that kind of generator is turned away at once.
    if (generator.kind == TowerGenerator::Log) return not_implemented("integrate_exp_tower called with non-Exp level");
    const ExprId eta = generator.argument, theta = generator.node;
    ThetaSplit split = split_theta_power_terms(integrand, theta, pool);
    const ExprId zero = pool.integer(0);
    ExprId R = zero;
    // The part free of θ-monomials goes first; if the rules cannot integrate it, their error
    // becomes the answer for the whole integrand. Its steps reach log only on success.
    if (split.rest != zero) {
        DerivationLog fresh;
        auto r = integrate_by_rules(split.rest, var, pool, fresh);
        if (!r) return std::unexpected(r.error());
        for (auto& st : fresh) kernel::push_step(log, std::move(st));
        R = *r;
    }
    // With no power of θ to solve for, R is the complete answer and η need not be differentiated.
    if (split.monomials.empty()) return R;
    auto d = risch::derivative(eta, var, pool);
    if (!d) return not_implemented(fmt::format("could not differentiate exponent: {}", d.error().display()));
    const ExprId eta_p = d->value;
    const ExpTower tower{integrand, eta, theta, var, eta_p, pool, log};
    std::vector<ExprId> terms;
    if (R != zero) terms.push_back(R);
    // Moves terms out, so it may run just once; each of the three branches below returns its
    // result directly.
    auto finish = [&](std::expected<std::vector<ExprId>, IntegrationError> solved, const char* name) -> Answer {
        if (!solved) return std::unexpected(solved.error());
        terms.insert(terms.end(), solved->begin(), solved->end());
        return tower.finish(std::move(terms), name);
    };
    // The tests go from narrow to wide, since a polynomial would also pass as a rational function.
    // η = x^2 gives 2x and stops here, η = 1/x gives -1/x^2 and takes the next branch, and η =
    // exp(x) reaches the last one.
    if (auto P = poly::expr_to_qpoly(eta_p, var, pool)) {
        return finish(solve_monomials(split.monomials, pool, log,
                                      [&](ExprId c, std::int64_t k, DerivationLog& steps) {
                                          return risch_exp_coefficient_rde(c, k, *P, eta_p, eta, theta, var, pool,
                                                                           steps);
                                      }),
                      "risch_exp");
    }
    if (auto q = poly::expr_to_ratfn(eta_p, var, pool)) {
        return finish(solve_monomials(split.monomials, pool, log,
                                      [&](ExprId c, std::int64_t k, DerivationLog& steps) {
                                          return tower.rational_pair(c, k, *q, steps);
                                      }),
                      "risch_exp_rational_eta");
    }
    // Simplified once for all monomials, because the last solver compares nodes and looks for
    // powers of D in the coefficients.
    const ExprId D = simplified(eta_p, pool);
    return finish(solve_monomials(split.monomials, pool, log,
                                  [&](ExprId c, std::int64_t k, DerivationLog& steps) {
                                      return tower.transcendental_pair(c, k, D, steps);
                                  }),
                  "risch_exp_transcendental_eta");
}

}  // namespace quenlith::integrate::risch
