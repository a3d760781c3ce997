/*
 * Integrates expressions built from one exponential θ = exp(k·x) and one radical R^(1/n) with R =
 * a + b·θ, by substituting t = R^(1/n). Then θ = (t^n − a)/b and dx = n·t^(n−1)/(k·(t^n − a)) dt,
 * which removes x and leaves an integrand in t for the whole integrator. The helpers recognise
 * this shape, rewrite the radical powers and normalise the new integrand. The answer is mapped
 * back to x and accepted only after its derivative agrees numerically with the input; a failure at
 * an intermediate step yields no result.
 */
#include "integrate/risch/radical_subst.hpp"

#include <cmath>
#include <variant>

#include "integrate/expr_tests.hpp"
#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/walk.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/rational_function.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

using simplify::simplified;

// Root index of a fractional exponent: −3/2 gives 2. Integer exponents, and denominators too large
// for a long, give nothing.
std::optional<std::int64_t> radical_denominator(ExprId exp, const ExprPool& pool) {
    const auto* r = std::get_if<kernel::Rational>(&pool.node(exp));
    if (r == nullptr) return std::nullopt;
    const mpz_class& q = r->value.get_den();
    if (!mpz_fits_slong_p(q.get_mpz_t()) || q < 2) return std::nullopt;
    return q.get_si();
}

// k when eta is k·var, with the numeric factors multiplied together: var alone gives 1, and
// factors 3, 1/2 and var give 3/2. A sum such as var + 1, or a product holding var twice, is
// refused.
std::optional<mpq_class> linear_coefficient(ExprId eta, ExprId var, const ExprPool& pool) {
    if (eta == var) return mpq_class(1);
    const auto* m = std::get_if<kernel::Mul>(&pool.node(eta));
    if (m == nullptr) return std::nullopt;
    mpq_class k = 1;
    int vars = 0;
    for (ExprId f : m->factors) {
        if (f == var) {
            ++vars;
            continue;
        }
        auto v = number_node_value(f, pool);
        if (!v) return std::nullopt;
        k *= *v;
    }
    if (vars != 1) return std::nullopt;
    return k;
}

}  // namespace

// R^(1/2), R^(−3/2) and sqrt(R) are reported alike as {2, R}, so the list can hold duplicates that
// the caller has to remove. The base of a power counted as a radical is not put on the stack; that
// of another power is.
std::vector<SimpleRadical> collect_simple_radicals(ExprId e, ExprId var, const ExprPool& pool) {
    std::vector<SimpleRadical> out;
    walk_once(e, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            const kernel::Head head = pool.head(id);
            if (f->args.size() == 1 && (head == kernel::Head::Sqrt || head == kernel::Head::Cbrt) &&
                !poly::is_free_of(f->args[0], var, pool))
                out.push_back({head == kernel::Head::Sqrt ? 2 : 3, f->args[0]});
        } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto q = radical_denominator(p->exp, pool);
            if (q && !poly::is_free_of(p->base, var, pool))
                out.push_back({*q, p->base});
            else
                stack.push_back(p->base);
        }
        return false;
    });
    return out;
}

std::optional<mpq_class> number_node_value(ExprId e, const ExprPool& pool) {
    const auto& d = pool.node(e);
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return mpq_class(i->value);
    if (const auto* r = std::get_if<kernel::Rational>(&d)) return r->value;
    return std::nullopt;
}

// Treats θ as a free variable and reads the radicand at θ = j. A radicand that holds var outside
// θ, such as var + θ, keeps var and gives nothing.
std::optional<mpq_class> radicand_value_at(ExprId radicand, ExprId theta, std::int64_t j, ExprId var,
                                           const ExprPool& pool) {
    const ExprId v = simplified(kernel::subs(radicand, {{theta, pool.integer_i64(j)}}, pool), pool);
    if (!poly::is_free_of(v, var, pool)) return std::nullopt;
    return number_node_value(v, pool);
}

std::optional<SafeHashMap<ExprId, ExprId>> radical_power_map(ExprId e, ExprId radicand, std::int64_t n,
                                                                     ExprId t, const ExprPool& pool) {
    SafeHashMap<ExprId, ExprId> map;
    const bool overflow = walk_once(e, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (const auto* r = std::get_if<kernel::Rational>(&pool.node(p->exp)); r != nullptr && p->base == radicand) {
                const mpz_class &num = r->value.get_num(), &den = r->value.get_den();
                // The denominator must divide n for the power of t to be an integer: with n = 4,
                // R^(−3/2) becomes t^(−6). Other fractional powers stay unmapped, and a product
                // that overflows 64 bits abandons the whole map.
                if (mpz_fits_slong_p(den.get_mpz_t()) && mpz_fits_slong_p(num.get_mpz_t()) && n % den.get_si() == 0) {
                    std::int64_t power = 0;
                    if (__builtin_mul_overflow(n / den.get_si(), num.get_si(), &power)) return true;
                    map.emplace(id, pool.pow(t, pool.integer_i64(power)));
                    return false;
                }
            }
            stack.push_back(p->base);
            stack.push_back(p->exp);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() == 1 && f->args[0] == radicand &&
                ((n == 3 && pool.head(id) == kernel::Head::Cbrt) || (n == 2 && pool.head(id) == kernel::Head::Sqrt)))
                map.emplace(id, t);
        }
        return false;
    });
    if (overflow) return std::nullopt;
    return map;
}

bool node_occurs(ExprId e, ExprId node, const ExprPool& pool) { return !kernel::free_of(pool, e, node, kernel::Through::Operators); }

// Writes g as one quotient of polynomials in t. Factors with a negative numeric exponent go to the
// denominator with the sign flipped, so t²·(t² − 1)^(−1) splits into t² and t² − 1; an empty side
// counts as 1.
std::optional<ExprId> rational_normal_form(ExprId g, ExprId t, const ExprPool& pool) {
    std::vector<ExprId> factors;
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(g)))
        factors = m->factors;
    else
        factors = {g};
    std::vector<ExprId> num, den;
    for (ExprId f : factors) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(f));
        auto v = p != nullptr ? number_node_value(p->exp, pool) : std::nullopt;
        if (v && sgn(*v) < 0) {
            den.push_back(pool.pow(p->base, pool.number(-*v)));
        } else {
            num.push_back(f);
        }
    }
    auto pack = [&](std::vector<ExprId>& v) {
        const ExprId e = v.empty() ? pool.integer(1) : v.size() == 1 ? v[0] : pool.mul(v);
        return simplified(e, pool);
    };
    auto rf = poly::RationalFunction::from_symbolic(pack(num), pack(den), {t}, pool);
    if (!rf) return std::nullopt;
    return simplified(pool.mul({rf->numer.to_expr(pool), pool.pow(rf->denom.to_expr(pool), pool.integer(-1))}), pool);
}

// Compares the derivative of big_f with f at four points. The tolerance is absolute near zero and
// relative for large values: about 1e-6 at f = 0 and 1e-3 at f = 1000. Points where either side
// has no finite value are skipped, and at least two must remain, so an integrand defined at fewer
// of them is refused even if the antiderivative is right.
bool verify_by_f64_samples(ExprId big_f, ExprId f, ExprId var, const ExprPool& pool) {
    auto d = risch::derivative(big_f, var, pool);
    if (!d) return false;
    const ExprId fp = simplified(d->value, pool);
    int compared = 0;
    for (double x : {0.35, 0.7, 1.3, 2.1}) {
        auto a = eval_f64_at(fp, var, x, pool), b = eval_f64_at(f, var, x, pool);
        if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
        if (std::fabs(*a - *b) > 1e-6 * (std::fabs(*b) + 1)) return false;
        ++compared;
    }
    return compared >= 2;
}

std::optional<kernel::DerivedResult> risch_radical_over_exp_subst(ExprId f, ExprId var, const ExprPool& pool,
                                                                  Integrator whole) {
    std::vector<SimpleRadical> rads;
    for (const auto& r : collect_simple_radicals(f, var, pool))
        if (std::find(rads.begin(), rads.end(), r) == rads.end()) rads.push_back(r);
    // Different indices over the same radicand count as two radicals, so R^(1/2) together with
    // R^(1/3) is refused here.
    if (rads.size() != 1) return std::nullopt;
    const std::int64_t n = rads[0].n;
    // u^n becomes a polynomial of degree n in the rational integrand.
    if (n > poly::kMaxRatfnDegree) return std::nullopt;
    const ExprId big_r = rads[0].radicand;
    auto gens = collect_exp_log_generators(f, var, pool);
    if (gens.size() != 1 || gens[0].kind != TowerGenerator::Exp) return std::nullopt;
    const ExprId theta = gens[0].node;
    auto k = linear_coefficient(gens[0].argument, var, pool);
    if (!k || sgn(*k) == 0) return std::nullopt;
    std::optional<mpq_class> r[3];
    for (std::int64_t j = 0; j < 3; ++j)
        if (!(r[j] = radicand_value_at(big_r, theta, j, var, pool))) return std::nullopt;
    // Equal steps between θ = 0, 1, 2 are required before a and b are read off. R = 3 + 2θ gives
    // 3, 5, 7, and 7 = 2·5 − 3, hence a = 3 and b = 2; R = θ² gives 0, 1, 4 and fails.
    if (*r[2] != 2 * *r[1] - *r[0]) return std::nullopt;
    const mpq_class a = *r[0], b = *r[1] - *r[0];
    // b is a divisor in θ = (t^n − a)/b, just as k is in dx, so both must be nonzero.
    if (sgn(b) == 0) return std::nullopt;
    const ExprId t = pool.internal_symbol("u_radsubst", kernel::Domain::Real);
    const ExprId tn = pool.pow(t, pool.integer_i64(n));
    const ExprId tn_minus_a = pool.add({tn, pool.mul({pool.integer(-1), pool.number(a)})});
    const ExprId theta_t = simplified(pool.mul({tn_minus_a, pool.number(1 / b)}), pool);
    auto map = radical_power_map(f, big_r, n, t, pool);
    if (!map) return std::nullopt;
    // θ joins the radical powers in one map, so radicals become powers of t while θ standing
    // elsewhere, including inside an integer power of R, becomes (t^n − a)/b.
    map->emplace(theta, theta_t);
    const ExprId s = kernel::subs(f, *map, pool);
    if (node_occurs(s, theta, pool)) return std::nullopt;
    const ExprId p = pool.mul({pool.number(*k), tn_minus_a});
    // For sqrt(exp(x) + 1), n = 2 and k = a = b = 1, so dx = 2t/(t² − 1) dt and the new integrand
    // is 2t²/(t² − 1).
    const ExprId jac = pool.mul({pool.integer_i64(n), pool.pow(t, pool.integer_i64(n - 1)), pool.pow(p, pool.integer(-1))});
    const ExprId g = simplified(pool.mul({s, jac}), pool);
    // The substitution has to remove x entirely: a factor x beside the radical survives it and is
    // refused here, as is an exponential or logarithm in t.
    if (!poly::is_free_of(g, var, pool) || !collect_exp_log_generators(g, t, pool).empty()) return std::nullopt;
    // The normal form only reshapes g, so when it cannot be built the integrator gets g as it is.
    const ExprId g2 = rational_normal_form(g, t, pool).value_or(g);
    auto inner = whole(g2, t, pool);
    if (!inner) return std::nullopt;
    const ExprId root = pool.pow(big_r, pool.rational_i64(1, n));
    const ExprId big_f = simplified(kernel::subs(inner->value, {{t, root}}, pool), pool);
    // Putting R^(1/n) back for t relies on the chosen root and on the radicand having the fitted
    // form, so the result is tested against the original f in x, not against g in t.
    if (!verify_by_f64_samples(big_f, f, var, pool)) return std::nullopt;
    kernel::DerivedResult out{big_f, {}};
    // The steps recorded by the inner integration are not carried over; the log shows the
    // substitution as a single step from f to big_f.
    kernel::push_step(out.steps, {"risch_radical_over_exp_subst", f, big_f, {}});
    return out;
}

}  // namespace quenlith::integrate::risch
