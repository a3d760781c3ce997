/*
 * Solves p·y″ + q·y′ + r·y = 0 around x₀ with exact rational power series in t = x − x₀.
 * series_solve expands the three coefficients and takes the plain recurrence where p(x₀) ≠ 0;
 * otherwise it finds the indicial roots and picks a Frobenius or logarithmic recurrence by their
 * spacing. It puts each solution back into the equation and checks the residual exactly before
 * adding it to the result. series_solve_to_expr is a separate step that turns one solution into an
 * expression.
 */
#include "ode/series_solve.hpp"

#include <fmt/format.h>

#include <limits>
#include <string>
#include <utility>

#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/definedness.hpp"

namespace quenlith::ode {

using kernel::Head;

using calculus::Fps;

namespace {

// Coefficients past the end read as zero, so the recurrences can index short lists freely. The
// zero is static because a reference to it is returned.
const Rational& at(const std::vector<Rational>& v, std::size_t i) {
    static const Rational kZero(0);
    return i < v.size() ? v[i] : kZero;
}

// An empty list counts as zero. Callers run this before searching for the first nonzero entry, as
// that search has no bound of its own.
bool all_zero(const std::vector<Rational>& v) {
    for (const auto& c : v)
        if (sgn(c) != 0) return false;
    return true;
}

std::string rational_text(const Rational& q) {
    if (q.get_den() == 1) return q.get_num().get_str();
    return q.get_num().get_str() + "/" + q.get_den().get_str();
}

// Exact square root of a nonnegative rational, when it has one.
std::optional<Rational> rational_sqrt(const Rational& d) {
    // In lowest terms a fraction is a square only when both parts are: 9/4 gives 3/2, 1/2 gives
    // nothing. The sign must be tested beforehand, as series_solve does.
    mpz_class m = d.get_num(), k = d.get_den();
    mpz_class sm = sqrt(m), sk = sqrt(k);
    if (sm * sm != m || sk * sk != k) return std::nullopt;
    Rational out(sm, sk);
    out.canonicalize();
    return out;
}

// Takes the construction result unopened, so a failed series and a failed coefficient read both
// become NotAnalytic in one place.
SeriesList read_coeffs(const std::expected<Fps, calculus::FpsError>& s, std::uint64_t n) {
    if (!s) return std::unexpected(not_analytic_error(s.error()));
    auto cs = s->coeffs(n);
    if (!cs) return std::unexpected(not_analytic_error(cs.error()));
    return std::move(*cs);
}

// Multiplies the series by tᵏ: {3, 1} with k = 2 becomes {0, 0, 3, 1}.
std::vector<Rational> shifted_up(const std::vector<Rational>& v, std::size_t k) {
    std::vector<Rational> out(k, Rational(0));
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

}  // namespace

SeriesSolveError not_analytic_error(const calculus::FpsError& e) { return SeriesSolveError::not_analytic(e.display()); }

SeriesList series_coefficients(ExprId expr, ExprId t, std::uint64_t n, const ExprPool& pool) {
    return read_coeffs(Fps::from_expr(expr, t, pool), n);
}

// Divides two series that may both start with zeros by first cancelling the denominator's leading
// power of t. {0, 0, 6} over {0, 2} is cut to {0, 6} over {2} and gives 3t.
SeriesList series_quotient(const std::vector<Rational>& num, const std::vector<Rational>& den, std::uint64_t n) {
    if (all_zero(den)) return std::unexpected(SeriesSolveError::leading_coefficient_zero());
    std::size_t k = 0;
    while (sgn(den[k]) == 0) ++k;
    // A zero numerator has no first nonzero entry to look for, so it is answered before the search
    // below.
    if (all_zero(num)) return std::vector<Rational>(n, Rational(0));
    std::size_t m = 0;
    while (sgn(num[m]) == 0) ++m;
    // Fewer leading zeros above than below would leave a negative power of t: t over t² has m = 1
    // and k = 2.
    if (m < k) return std::unexpected(SeriesSolveError::irregular_singular());
    // Both lists lose k entries, which leaves the denominator with a nonzero constant term, as
    // division of power series needs.
    std::vector<Rational> a(num.begin() + static_cast<std::ptrdiff_t>(k), num.end());
    std::vector<Rational> b(den.begin() + static_cast<std::ptrdiff_t>(k), den.end());
    return read_coeffs(Fps::from_coeffs(std::move(a)).div(Fps::from_coeffs(std::move(b))), n);
}

// Here p and q are the coefficients of the monic equation y″ + p·y′ + q·y = 0. Setting the
// coefficient of tᵐ to zero gives a[m+2] from the earlier ones. For y″ + y = 0 with a0 = 1 and a1
// = 0, m = 0 gives −1/2 and m = 2 gives (1/2)/12 = 1/24, as in the cosine.
std::vector<Rational> ordinary_point_recurrence(const std::vector<Rational>& p, const std::vector<Rational>& q,
                                                const Rational& a0, const Rational& a1, std::size_t n) {
    std::vector<Rational> a{a0, a1};
    // Written as a sum because n − 3 would wrap around for n below 3. The last pass fills index n
    // − 1.
    for (std::size_t m = 0; m + 3 <= n; ++m) {
        Rational s(0);
        for (std::size_t i = 0; i <= m; ++i) {
            if (sgn(at(p, i)) != 0) s += at(p, i) * Rational(static_cast<long>(m - i + 1)) * a[m - i + 1];
            if (sgn(at(q, i)) != 0) s += at(q, i) * a[m - i];
        }
        std::int64_t div = static_cast<std::int64_t>(m + 2) * static_cast<std::int64_t>(m + 1);
        Rational v = -s / Rational(mpz_class(static_cast<long>(div)));
        a.push_back(v);
    }
    // Only matters for n below 2, where both starting values are still returned.
    a.resize(std::max<std::size_t>(n, 2));
    return a;
}

// The indicial polynomial s(s−1) + p0·s + q0 at s = σ + n. It is the factor in front of
// coefficient n, so a zero means that the recurrence cannot determine that coefficient.
Rational indicial_value(const Rational& sigma, std::size_t n, const Rational& p0, const Rational& q0) {
    Rational s = sigma + Rational(static_cast<long>(n));
    return s * (s - 1) + p0 * s + q0;
}

// Solves t²y″ + t·p·y′ + q·y = 0 for y = t^σ·Σ c_m·tᵐ with c_0 = 1. With p = 1, q = t² and σ = 0,
// m = 2 has sum 1 and divisor 4, so c_2 = −1/4.
std::vector<Rational> frobenius_recurrence(const std::vector<Rational>& p, const std::vector<Rational>& q,
                                           const Rational& sigma, std::size_t n) {
    std::vector<Rational> c{Rational(1)};
    for (std::size_t m = 1; m < n; ++m) {
        Rational s(0);
        for (std::size_t i = 1; i <= m; ++i) {
            const Rational &pi = at(p, i), &qi = at(q, i);
            if (sgn(pi) == 0 && sgn(qi) == 0) continue;
            s += ((sigma + Rational(static_cast<long>(m - i))) * pi + qi) * c[m - i];
        }
        Rational f = indicial_value(sigma, m, at(p, 0), at(q, 0));
        // The divisor vanishes only when σ + m is the other indicial root. series_solve avoids
        // that by passing the larger root, or the smaller one when the gap is not an integer.
        c.push_back(sgn(f) != 0 ? Rational(-s / f) : Rational(0));
    }
    return c;
}

// Finds the b of y₂ = y₁·ln t + t^σ·Σ b_m·tᵐ for a double root. With p = 1, q = t² and σ = 0, m =
// 2 gives (4 − 1 + 1)·(−1/4) = −1, and division by −4 makes b_2 = 1/4. base must be the Frobenius
// series of the same σ, because a is computed afresh here while base is what the solution stores.
std::expected<SeriesSolution, SeriesSolveError> equal_root_log_recurrence(const std::vector<Rational>& p,
                                                                          const std::vector<Rational>& q,
                                                                          const Rational& sigma,
                                                                          const std::vector<Rational>& base,
                                                                          std::size_t n) {
    std::vector<Rational> a = frobenius_recurrence(p, q, sigma, n);
    // b_0 is free, since a multiple of y₁ may be added to y₂; zero fixes the choice.
    std::vector<Rational> b{Rational(0)};
    for (std::size_t m = 1; m < n; ++m) {
        Rational fm = indicial_value(sigma, m, at(p, 0), at(q, 0));
        if (sgn(fm) == 0)
            return std::unexpected(SeriesSolveError::second_solution_declined(
                fmt::format("indicial obstruction at n={} (equal-root log path)", m)));
        Rational sm = sigma + Rational(static_cast<long>(m));
        // These are the terms left from differentiating ln t: 2s − 1 from t²y″ and p_0 from
        // t·p·y′, each times a_m. The p_i·a[m−i] below are the rest of the latter.
        Rational big_m = (2 * sm - 1 + at(p, 0)) * a[m];
        for (std::size_t i = 1; i <= m; ++i) {
            if (sgn(at(p, i)) != 0) big_m += at(p, i) * a[m - i];
            Rational w = at(p, i) * (sigma + Rational(static_cast<long>(m - i))) + at(q, i);
            if (sgn(w) != 0) big_m += w * b[m - i];
        }
        b.push_back(-big_m / fm);
    }
    SeriesSolution out;
    out.coeffs = std::move(b);
    out.exponent = sigma;
    out.log_coeff = Rational(1);
    out.log_base_exponent = sigma;
    out.log_base_coeffs = base;
    return out;
}

// Forms the equation's left side times t², with t^σ taken out, so the result is a plain power
// series. The part multiplied by ln t is not formed, so the log base must itself solve the
// equation.
Fps series_residual(const Fps& p, const Fps& q, const Fps& r, const Rational& sigma,
                    const std::vector<Rational>& coeffs, const std::optional<LogTerm>& log) {
    Fps u = Fps::from_coeffs(coeffs);
    Fps t1 = Fps::xd_weighted(coeffs, sigma);
    Fps t2 = Fps::x2d2_weighted(coeffs, sigma);
    Fps tq = q.shift(1), tr = r.shift(1), t2r = tr.shift(1);
    Fps res = p.mul(t2).add(tq.mul(t1)).add(t2r.mul(u));
    if (log) {
        // The log part carries t^ρ instead of t^σ, so it is moved up by ρ − σ places: exponents 1
        // and −1 give a shift of 2. Only the numerator is read, so the difference must be an
        // integer.
        Rational diff = log->rho - sigma;
        std::uint64_t d = 0;
        const mpz_class& num = diff.get_num();
        if (sgn(num) >= 0 && num.fits_slong_p()) d = static_cast<std::uint64_t>(num.get_si());
        Fps v = Fps::from_coeffs(log->a);
        Fps lam = Fps::x2d2_dr_weighted(log->a, log->rho);
        res = res.add(p.mul(lam).add(tq.mul(v)).scale(log->c).shift(d));
    }
    return res;
}

// Tests the solution against the original p, q and r, not the quotients used by most of the
// recurrences, so an error in the division would show too.
std::expected<void, SeriesSolveError> check_series_residual(const std::vector<Rational>& p,
                                                            const std::vector<Rational>& q,
                                                            const std::vector<Rational>& r,
                                                            const SeriesSolution& solution, std::size_t n) {
    std::optional<LogTerm> log;
    if (solution.has_log()) log = LogTerm{*solution.log_coeff, solution.log_base_exponent, *solution.log_base_coeffs};
    Fps res = series_residual(Fps::from_coeffs(p), Fps::from_coeffs(q), Fps::from_coeffs(r), solution.exponent,
                              solution.coeffs, log);
    // Residual coefficient i uses solution coefficients up to index i at most, so the first n are
    // free of truncation effects. Later ones would be nonzero merely because the series was cut.
    for (std::size_t i = 0; i < n; ++i) {
        auto c = res.at(i);
        // Series built from coefficient lists cannot fail below the index bound.
        if (!c) return std::unexpected(not_analytic_error(c.error()));
        if (sgn(**c) != 0)
            return std::unexpected(SeriesSolveError::residual_check_failed(
                fmt::format("residual coefficient at order {} is {} (exponent {})", i, rational_text(**c),
                            rational_text(solution.exponent))));
    }
    return {};
}

// Builds the solution for the smaller root r2 when r1 − r2 is a positive integer. The residual is
// linear in each unknown, so its values at 0 and 1 give the equation to solve. For t²y″ + t·y′ +
// (t² − 1)·y = 0 with roots 1 and −1, b_1 = 0; at j = 2 the unknown drops out, the residual is 1
// without the log and 3 with it, and the log factor becomes −1/2. n must be at least 1.
std::expected<SeriesSolution, SeriesSolveError> frobenius_bracket_recurrence(
    const std::vector<Rational>& p, const std::vector<Rational>& q, const std::vector<Rational>& r,
    const Rational& r1, const Rational& r2, const std::vector<Rational>& base, std::size_t n) {
    if (all_zero(p)) return std::unexpected(SeriesSolveError::leading_coefficient_zero());
    std::size_t v = 0;
    while (sgn(p[v]) == 0) ++v;
    const Fps ps = Fps::from_coeffs(p), qs = Fps::from_coeffs(q), rs = Fps::from_coeffs(r);
    std::vector<Rational> b(n, Rational(0));
    b[0] = 1;
    Rational big_c(0);
    auto residual_coefficient = [&](const std::vector<Rational>& coeffs, const Rational& c,
                                    std::size_t k) -> std::expected<Rational, SeriesSolveError> {
        std::optional<LogTerm> log;
        if (sgn(c) != 0) log = LogTerm{c, r1, base};
        auto out = series_residual(ps, qs, rs, r2, coeffs, log).coeff(k);
        if (!out) return std::unexpected(not_analytic_error(out.error()));
        return std::move(*out);
    };
    for (std::size_t j = 1; j < n; ++j) {
        // p starts at t^v, so b_j first appears in the residual at order v + j; lower orders have
        // been settled already.
        const std::size_t k = v + j;
        b[j] = 0;
        auto r0 = residual_coefficient(b, big_c, k);
        if (!r0) return std::unexpected(r0.error());
        b[j] = 1;
        auto r1v = residual_coefficient(b, big_c, k);
        if (!r1v) return std::unexpected(r1v.error());
        // Reset to zero so that, if w turns out to be zero, the free coefficient keeps that value
        // and the log probes below see it.
        b[j] = 0;
        Rational w = *r1v - *r0;
        if (sgn(w) != 0) {
            b[j] = -*r0 / w;
            continue;
        }
        // b_j has no effect at this order, so the factor of the log term has to cancel what is
        // left. It is found the same way, from the residual at factors 0 and 1.
        auto e0 = residual_coefficient(b, Rational(0), k);
        if (!e0) return std::unexpected(e0.error());
        auto e1 = residual_coefficient(b, Rational(1), k);
        if (!e1) return std::unexpected(e1.error());
        Rational g = *e1 - *e0;
        if (sgn(g) == 0)
            return std::unexpected(SeriesSolveError::second_solution_declined(
                fmt::format("indicial obstruction at bracket index {} cannot be resolved by a log term", j)));
        big_c = -*e0 / g;
    }
    SeriesSolution out;
    out.coeffs = std::move(b);
    out.exponent = r2;
    // A zero factor means the plain series already works, and the log fields stay unset.
    if (sgn(big_c) != 0) {
        out.log_coeff = big_c;
        out.log_base_exponent = r1;
        out.log_base_coeffs = base;
    }
    return out;
}

std::expected<SeriesSolveResult, SeriesSolveError> series_solve(ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                                                std::uint64_t order, const ExprPool& pool) {
    // Checked before any expansion, since the work grows with the order.
    if (order > kMaxSeriesSolveOrder) return std::unexpected(SeriesSolveError::order_too_large(kMaxSeriesSolveOrder));
    // Coefficients free of x never look at the point, so a point without a
    // value (log 0, ∞) would pass into the answer.
    if (!zero::has_value(x0, pool)) return std::unexpected(SeriesSolveError::not_analytic("x₀ has no value"));
    // An order below 2 is raised, because the two solutions at an ordinary point differ in their
    // first two coefficients. The raised count goes into the result.
    const std::size_t n = std::max<std::uint64_t>(order, 2);
    ExprId t = pool.internal_symbol("t_series", kernel::Domain::Real);
    // Replacing x by x₀ + t moves the expansion point to t = 0, where the series code works.
    ExprId shift = pool.add({x0, t});
    const kernel::SubsMap map{{x, shift}};
    std::vector<Rational> cs[3];
    const ExprId exprs[3] = {kernel::subs(p, map, pool), kernel::subs(q, map, pool), kernel::subs(r, map, pool)};
    for (int i = 0; i < 3; ++i) {
        // More than n coefficients are read because series_quotient uses some up when it cancels
        // leading zeros, and the quotients below are taken to n + 2.
        auto c = series_coefficients(exprs[i], t, n + 8, pool);
        if (!c) return std::unexpected(c.error());
        cs[i] = std::move(*c);
    }
    const auto &pc = cs[0], &qc = cs[1], &rc = cs[2];
    if (all_zero(pc)) return std::unexpected(SeriesSolveError::leading_coefficient_zero());
    SeriesSolveResult out{{}, n, x0, false};
    if (sgn(pc[0]) != 0) {
        const Fps ps = Fps::from_coeffs(pc);
        auto big_p = read_coeffs(Fps::from_coeffs(qc).div(ps), n + 2);
        if (!big_p) return std::unexpected(big_p.error());
        auto big_q = read_coeffs(Fps::from_coeffs(rc).div(ps), n + 2);
        if (!big_q) return std::unexpected(big_q.error());
        // The first pass starts from y = 1, y′ = 0 and the second from y = 0, y′ = 1 at x₀, which
        // makes the two solutions independent.
        for (int first = 1; first >= 0; --first) {
            SeriesSolution s;
            s.coeffs = ordinary_point_recurrence(*big_p, *big_q, Rational(first), Rational(1 - first), n);
            s.exponent = 0;
            auto ok = check_series_residual(pc, qc, rc, s, n);
            if (!ok) return std::unexpected(ok.error());
            out.solutions.push_back(std::move(s));
        }
        return out;
    }
    out.regular_singular = true;
    // Multiplying by t²/p gives the form t²y″ + t·P·y′ + Q·y with P = t·q/p and Q = t²·r/p. For p
    // = t², q = t and r = t² − 1 this is P = 1 and Q = t² − 1. A quotient with a pole marks the
    // point as irregular.
    auto big_p = series_quotient(shifted_up(qc, 1), pc, n + 2);
    if (!big_p) return std::unexpected(big_p.error());
    auto big_q = series_quotient(shifted_up(rc, 2), pc, n + 2);
    if (!big_q) return std::unexpected(big_q.error());
    const Rational a0 = (*big_p)[0], b0 = (*big_q)[0];
    // Discriminant of s² + (a0 − 1)·s + b0. With a0 = 1 and b0 = −1 it is 4, so the roots are 1
    // and −1.
    Rational disc = (a0 - 1) * (a0 - 1) - 4 * b0;
    if (sgn(disc) < 0) return std::unexpected(SeriesSolveError::irrational_indicial_roots());
    auto root = rational_sqrt(disc);
    if (!root) return std::unexpected(SeriesSolveError::irrational_indicial_roots());
    // r1 is the larger root or equal to r2. Its series meets no second root on the way up, so it
    // is solved first and can serve as the log base.
    const Rational r1 = (1 - a0 + *root) / 2, r2 = (1 - a0 - *root) / 2;
    SeriesSolution first;
    first.coeffs = frobenius_recurrence(*big_p, *big_q, r1, n);
    first.exponent = r1;
    if (auto ok = check_series_residual(pc, qc, rc, first, n); !ok) return std::unexpected(ok.error());
    // Copied, not moved, because first.coeffs is still needed as the base of a log solution.
    out.solutions.push_back(first);
    const Rational delta = r1 - r2;
    std::optional<SeriesSolution> second;
    // With a gap that is not an integer, neither series reaches the other root, and the plain
    // recurrence works for r2 as well.
    if (delta.get_den() != 1) {
        SeriesSolution s;
        s.coeffs = frobenius_recurrence(*big_p, *big_q, r2, n);
        s.exponent = r2;
        second = std::move(s);
    } else {
        auto s = sgn(delta) == 0 ? equal_root_log_recurrence(*big_p, *big_q, r1, first.coeffs, n)
                                 : frobenius_bracket_recurrence(pc, qc, rc, r1, r2, first.coeffs, n);
        // A failure here is dropped, so the result then holds one solution. A second solution that
        // is built but fails the residual check below still makes the whole call fail.
        if (s) second = std::move(*s);
    }
    if (second) {
        if (auto ok = check_series_residual(pc, qc, rc, *second, n); !ok) return std::unexpected(ok.error());
        out.solutions.push_back(std::move(*second));
    }
    return out;
}

ExprId power_factor_expr(ExprId t, const Rational& sigma, const ExprPool& pool) {
    if (sgn(sigma) == 0) return pool.integer(1);
    if (sigma == 1) return t;
    return pool.pow(t, pool.number(sigma));
}

// Skips zero coefficients and, when landau is set, adds the O term: {1, 0, −1/2} at order 3 gives
// 1 − t²/2 + O(t³).
ExprId truncated_sum_expr(const std::vector<Rational>& coeffs, ExprId t, std::uint64_t order, bool landau,
                          const ExprPool& pool) {
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < order && i < coeffs.size(); ++i) {
        if (sgn(coeffs[i]) == 0) continue;
        ExprId c = pool.number(coeffs[i]);
        if (i == 0) terms.push_back(c);
        else if (i == 1) terms.push_back(poly::mul_by_coeff(c, t, pool));
        else terms.push_back(poly::mul_by_coeff(c, pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(i))), pool));
    }
    if (landau) {
        // order is at most kMaxSeriesSolveOrder here, or any word from a
        // direct caller: the exponent node holds it exactly.
        terms.push_back(pool.big_o(pool.pow(t, pool.integer_big(mpz_class(std::to_string(order))))));
    }
    // Reached with no terms only when landau is off and the coefficients used are all zero.
    if (terms.empty()) return pool.integer(0);
    return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId series_solve_to_expr(const SeriesSolution& solution, ExprId x, ExprId x0, std::uint64_t order,
                            const ExprPool& pool) {
    // With x₀ the integer 0 the variable stays x, which avoids a sum with a zero term in each
    // power.
    ExprId t = kernel::is_integer_zero(pool, x0) ? x : pool.add({x, pool.mul({pool.integer(-1), x0})});
    // The factor t^σ multiplies the O term as well, so the error order of the whole is σ + order.
    ExprId main = poly::mul_by_coeff(power_factor_expr(t, solution.exponent, pool),
                                     truncated_sum_expr(solution.coeffs, t, order, true, pool), pool);
    if (!solution.has_log()) return main;
    // The log base is written without an O term; the one in main is the only one in the result.
    ExprId base = poly::mul_by_coeff(power_factor_expr(t, solution.log_base_exponent, pool),
                                     truncated_sum_expr(*solution.log_base_coeffs, t, order, false, pool), pool);
    ExprId k = poly::mul_by_coeff(pool.number(*solution.log_coeff), pool.mul({base, pool.func(Head::Ln, {t})}), pool);
    return pool.add({k, main});
}

}  // namespace quenlith::ode
