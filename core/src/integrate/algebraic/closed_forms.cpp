/*
 * Builds antiderivatives of B·√P as expression nodes, with y standing for √P. A linear P becomes
 * the new variable of integration, which turns a polynomial weight or a power of P into powers of
 * P times y. A quadratic P is reduced to the integrals of √P and 1/√P, and the second supplies the
 * logarithm. Weights are matched by degree or by node shape, so the tests run in order and the
 * first that fits decides. Closed forms are logged through finish, and a weight that fits nothing
 * comes back as a not_implemented error.
 */
#include "integrate/algebraic/closed_forms.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "integrate/expr_tests.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::algebraic {

using kernel::ExprId;
using kernel::Head;
using kernel::ExprPool;

namespace {

ClosedForm fail(std::string m) { return std::unexpected(IntegrationError::not_implemented(std::move(m))); }

ExprId inv(ExprId e, const ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// Sorting by id hands the same terms to pool.add in the same order, however the caller listed
// them.
ExprId add_sorted(std::vector<ExprId> ts, const ExprPool& pool) {
    std::sort(ts.begin(), ts.end());
    return pool.add(std::move(ts));
}

ExprId finish(ExprId result, const char* step, ExprId before, kernel::DerivationLog& log) {
    kernel::push_step(log, {step, before, result, {}});
    return result;
}

// B = K·P^n with K the product of the factors free of x (1 when none) and
// exactly one factor P^n, n an Integer in 64 bits.
struct ScaledPower {
    ExprId k;
    std::int64_t n;
};

// The match is by node identity: the base must be the very id p. A bare P is not a Pow node and
// gives none, as does an exponent that int_node_as_i64 cannot read.
std::optional<std::int64_t> power_of(ExprId e, ExprId p, const ExprPool& pool) {
    const auto* pw = std::get_if<kernel::Pow>(&pool.node(e));
    if (pw == nullptr || pw->base != p) return std::nullopt;
    return int_node_as_i64(pw->exp, pool);
}

std::optional<ScaledPower> scaled_power(ExprId b, ExprId p, ExprId x, const ExprPool& pool) {
    const auto* m = std::get_if<kernel::Mul>(&pool.node(b));
    if (m == nullptr) return std::nullopt;
    std::vector<ExprId> free, other;
    for (ExprId f : m->factors) (kernel::free_of(pool, f, x, kernel::Through::Operators) ? free : other).push_back(f);
    // Two factors that contain x, as in 5·x·P^-2, leave no single power to integrate, so the match
    // is refused. 3·P^-1 gives k = 3, n = -1.
    if (other.size() != 1) return std::nullopt;
    auto n = power_of(other[0], p, pool);
    if (!n) return std::nullopt;
    const ExprId k = free.empty() ? pool.integer(1) : free.size() == 1 ? free[0] : pool.mul(free);
    return ScaledPower{k, *n};
}

mpz_class binomial(std::uint64_t k, std::uint64_t j) {
    mpz_class r;
    mpz_bin_uiui(r.get_mpz_t(), k, j);
    return r;
}

// 2n + 3 and n + 1 for an n that came from the input.
std::optional<std::pair<ExprId, std::int64_t>> power_parts(std::int64_t n, const ExprPool& pool) {
    std::int64_t two_n = 0, odd = 0, next = 0;
    // Signed overflow would be undefined, so an n such as 2^62, whose double no longer fits, is
    // refused. 2n + 3 is odd, hence the later division by it never meets zero.
    if (__builtin_mul_overflow(n, 2, &two_n) || __builtin_add_overflow(two_n, 3, &odd) ||
        __builtin_add_overflow(n, 1, &next))
        return std::nullopt;
    return std::pair{pool.integer_i64(odd), next};
}

}  // namespace

// Exponents 0 and 1 never become Pow nodes; n = 0 gives 1 without looking at the base.
ExprId pow_node(ExprId base, std::int64_t n, const ExprPool& pool) {
    if (n == 0) return pool.integer(1);
    if (n == 1) return base;
    return pool.pow(base, pool.integer_i64(n));
}

ClosedForm alg_sqrt_const(ExprId b, ExprId y, ExprId x, const ExprPool& pool, kernel::DerivationLog& log) {
    // With P free of x, y is a constant factor, so only B is integrated and y is multiplied back.
    // An error of the rule table is passed on unchanged.
    auto i = integrate_by_rules(b, x, pool, log);
    if (!i) return std::unexpected(i.error());
    return finish(pool.mul({y, *i}), "alg_sqrt_const", b, log);
}

ClosedForm alg_sqrt_linear(ExprId b, ExprId p, ExprId y, ExprId x, const ExprPool& pool, kernel::DerivationLog& log) {
    auto ab = linear_int_coeffs(p, x, pool);
    if (!ab) return fail("linear radicand extraction failed");
    const auto [a, bb] = *ab;
    // std::get throws on another node type, so this relies on linear_int_coeffs delivering Integer
    // nodes.
    const mpz_class av = std::get<kernel::Integer>(pool.node(a)).value;
    const mpz_class bv = std::get<kernel::Integer>(pool.node(bb)).value;

    // Polynomial weight, through u = a·x + b: the sum has O(m²) terms, so
    // the degree is held to the bound of the rational-function reader.
    if (poly_degree_in(b, x, pool)) {
        auto c = int_poly_coeffs(b, x, pool);
        auto pc = int_poly_coeffs(p, x, pool);
        // Both readers of P must agree on the constant term, where an empty coefficient list
        // counts as 0. A weight that fails one of these checks falls through to the power routes
        // below, which need a single product instead of a double sum.
        if (c && int_node_as_i64(a, pool) && pc && (pc->empty() ? mpz_class(0) : (*pc)[0]) == bv &&
            c->size() <= static_cast<std::size_t>(poly::kMaxRatfnDegree) + 1) {
            std::vector<ExprId> terms;
            for (std::size_t k = 0; k < c->size(); ++k) {
                if ((*c)[k] == 0) continue;
                mpz_class apow;
                mpz_pow_ui(apow.get_mpz_t(), av.get_mpz_t(), k + 1);
                // From x = (u - b)/a, each c_k·x^k dx expands to c_k·C(k,j)·u^j·(-b)^(k-j)/a^(k+1)
                // du, and u^j·√u integrates to 2/(2j + 3)·u^(j+1)·√u. For B = x and P = x + 1 this
                // gives -2/3·P for j = 0 and 2/5·P^2 for j = 1, both times y.
                for (std::size_t j = 0; j <= k; ++j) {
                    mpz_class mb;
                    mpz_pow_ui(mb.get_mpz_t(), mpz_class(-bv).get_mpz_t(), k - j);
                    const mpz_class num = 2 * (*c)[k] * binomial(k, j) * mb;
                    // With b = 0 only j = k survives, because 0^0 is 1 in mpz_pow_ui and the
                    // higher powers vanish.
                    if (num == 0) continue;
                    const ExprId cq = pool.number(mpq_class(num, mpz_class(2 * j + 3) * apow));
                    const ExprId pj = j == 0 ? p : pool.pow(p, pool.integer_i64(static_cast<std::int64_t>(j) + 1));
                    terms.push_back(pool.mul({cq, pj}));
                }
            }
            const ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(terms);
            return finish(pool.mul({sum, y}), "alg_poly_linear", b, log);
        }
    }
    // ∫ P^n·√P = 2·P^(n+1)·y / (a·(2n + 3)). For P = 3x + 1 and n = -2 both 2n + 3 and n + 1 are
    // -1, so the result is 2·(3·(-1))^-1·P^-1·y.
    if (auto n = power_of(b, p, pool)) {
        if (auto parts = power_parts(*n, pool)) {
            const ExprId r = pool.mul({pool.integer(2), inv(pool.mul({a, parts->first}), pool),
                                       pow_node(p, parts->second, pool), y});
            return finish(r, "alg_p_power_linear", b, log);
        }
    }
    // Same formula with the constant k carried along as a factor.
    if (auto sp = scaled_power(b, p, x, pool)) {
        if (auto parts = power_parts(sp->n, pool)) {
            const ExprId r = pool.mul({pool.integer(2), sp->k, inv(pool.mul({a, parts->first}), pool),
                                       pow_node(p, parts->second, pool), y});
            return finish(r, "alg_rational_linear", b, log);
        }
    }
    return fail(fmt::format("\u222b B(x)\u00b7sqrt(P(x)) with P linear: B = {} not handled", fmt_plain(pool, b)));
}

// ∫ 1/√P = ln(2√a·y + 2a·x + b)/√a. The constant term of P is not a parameter because it enters
// only through y.
ExprId quad_log_term(ExprId y, ExprId x, ExprId a, ExprId b, const ExprPool& pool) {
    const ExprId r = pool.func(Head::Sqrt, {a});
    const ExprId l = pool.func(
        Head::Log, {add_sorted({pool.mul({pool.integer(2), r, y}), pool.mul({pool.integer(2), a, x}), b}, pool)});
    return pool.mul({inv(r, pool), l});
}

namespace {

// 4ac - b^2, the negated discriminant of P. It vanishes when P is a multiple of a square, and the
// logarithm then has coefficient zero.
ExprId quad_delta(ExprId a, ExprId b, ExprId c, const ExprPool& pool) {
    return add_sorted({pool.mul({pool.integer(4), a, c}), pool.mul({pool.integer(-1), pool.pow(b, pool.integer(2))})},
                      pool);
}

}  // namespace

// ∫ √P = (2a·x + b)·y/(4a) + (4ac - b^2)/(8a)·∫ 1/√P. For P = x^2 + 1 the factor 4ac - b^2 is 4,
// and the result is x·y/2 + ln(2y + 2x)/2 once simplified.
ExprId quad_sqrt_integral(ExprId y, ExprId x, ExprId a, ExprId b, ExprId c, const ExprPool& pool) {
    const ExprId s = add_sorted({pool.mul({pool.integer(2), a, x}), b}, pool);
    const ExprId u = pool.mul({inv(pool.mul({pool.integer(4), a}), pool), s, y});
    const ExprId v = pool.mul({inv(pool.mul({pool.integer(8), a}), pool), quad_delta(a, b, c, pool),
                               quad_log_term(y, x, a, b, pool)});
    return add_sorted({u, v}, pool);
}

ClosedForm alg_sqrt_quad_base(std::int64_t n, ExprId p, ExprId y, ExprId x, ExprId a, ExprId b, ExprId c,
                              const ExprPool& pool, kernel::DerivationLog& log) {
    if (n == -1) return finish(quad_log_term(y, x, a, b, pool), "alg_j0_quad", p, log);
    if (n == 0) return finish(quad_sqrt_integral(y, x, a, b, c, pool), "alg_sqrt_quad_base", p, log);
    // One step of the reduction in n: ∫ P·√P = (2a·x + b)·P·y/(8a) + 3·(4ac - b^2)/(16a)·∫ √P.
    if (n == 1) {
        const ExprId s = add_sorted({pool.mul({pool.integer(2), a, x}), b}, pool);
        const ExprId t1 = pool.mul({inv(pool.mul({pool.integer(8), a}), pool), s, p, y});
        const ExprId t2 = pool.mul({inv(pool.mul({pool.integer(16), a}), pool),
                                    pool.mul({pool.integer(3), quad_delta(a, b, c, pool)}),
                                    quad_sqrt_integral(y, x, a, b, c, pool)});
        return finish(add_sorted({t1, t2}, pool), "alg_p_3_2_quad", p, log);
    }
    return fail(fmt::format("\u222b P^{}\u00b7sqrt(P) with quadratic P: higher powers not implemented", n));
}

ClosedForm alg_sqrt_quadratic(ExprId b, ExprId p, ExprId y, ExprId x, const ExprPool& pool,
                              kernel::DerivationLog& log) {
    auto abc = quadratic_int_coeffs(p, x, pool);
    if (!abc) return fail("quadratic radicand extraction failed");
    const auto [a, bb, c] = *abc;
    const auto not_handled = [&] {
        return fail(fmt::format("\u222b B(x)\u00b7sqrt(quadratic): B = {} not handled", fmt_plain(pool, b)));
    };
    const auto d = poly_degree_in(b, x, pool);
    if (d && *d == 0) {
        return finish(pool.mul({b, quad_sqrt_integral(y, x, a, bb, c, pool)}), "alg_const_sqrt_quad", b, log);
    }
    // Since P' = 2a·x + b, x is (P' - b)/(2a), and P'·√P integrates to 2/3·P·y. So t = P·y/(3a) -
    // b/(2a)·j is the integral of x·√P, and B = p1·x + p0 gives p1·t + p0·j.
    if (d && *d == 1) {
        if (auto pc = int_poly_coeffs(b, x, pool)) {
            const ExprId p0 = pool.integer_big(pc->size() > 0 ? (*pc)[0] : mpz_class(0));
            const ExprId p1 = pool.integer_big(pc->size() > 1 ? (*pc)[1] : mpz_class(0));
            const ExprId j = quad_sqrt_integral(y, x, a, bb, c, pool);
            const ExprId t = add_sorted({pool.mul({inv(pool.mul({pool.integer(3), a}), pool), pool.mul({p, y})}),
                                         pool.mul({pool.integer(-1), bb, inv(pool.mul({pool.integer(2), a}), pool), j})},
                                        pool);
            return finish(add_sorted({pool.mul({p1, t}), pool.mul({p0, j})}, pool), "alg_linear_sqrt_quad", b, log);
        }
    }
    if (auto n = power_of(b, p, pool)) {
        // The steps are collected apart and appended only on success, so a refusal adds nothing to
        // the caller's log. The base's message, which knows only n, is replaced by one that shows
        // the whole weight.
        kernel::DerivationLog inner;
        auto r = alg_sqrt_quad_base(*n, p, y, x, a, bb, c, pool, inner);
        if (!r) return not_handled();
        log.insert(log.end(), inner.begin(), inner.end());
        return r;
    }
    if (auto sp = scaled_power(b, p, x, pool)) {
        kernel::DerivationLog inner;
        auto r = alg_sqrt_quad_base(sp->n, p, y, x, a, bb, c, pool, inner);
        if (!r) return not_handled();
        log.insert(log.end(), inner.begin(), inner.end());
        return pool.mul({sp->k, *r});
    }
    return not_handled();
}

}  // namespace quenlith::integrate::algebraic
