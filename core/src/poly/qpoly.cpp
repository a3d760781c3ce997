/*
 * Does exact arithmetic on polynomials held as coefficient vectors over Q. Steps that go by length
 * rely on the trimmed form, in which an empty vector is zero and back() is the leading
 * coefficient. Division is the core: qpoly_quo, qpoly_exquo, qpoly_lcm and qpoly_xgcd all go
 * through qpoly_divrem. Short products and divisions run in loops here and longer ones go to
 * FLINT, while the plain gcd goes to FLINT at every length.
 */
#include "poly/qpoly.hpp"

#include <algorithm>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/poly.hpp"

namespace quenlith::poly {

QPoly qpoly_trim(QPoly p) {
    while (!p.empty() && p.back() == 0) p.pop_back();
    return p;
}

// Scans down from the top for a nonzero entry, so an untrimmed vector still gets its true degree:
// {1, 2, 0} gives 1.
std::int64_t qpoly_degree(const QPoly& p) {
    for (std::size_t i = p.size(); i > 0; --i)
        if (p[i - 1] != 0) return static_cast<std::int64_t>(i - 1);
    return -1;
}

QPoly qpoly_one() { return QPoly{mpq_class(1)}; }

QPoly qpoly_constant(mpq_class c) {
    if (c == 0) return {};
    return QPoly{std::move(c)};
}

// Reads the last stored entry, so p must be trimmed: {1, 0} would give 0.
mpq_class qpoly_lc(const QPoly& p) { return p.empty() ? mpq_class(0) : p.back(); }

mpq_class qpoly_coeff(const QPoly& p, std::int64_t i) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= p.size()) return mpq_class(0);
    return p[static_cast<std::size_t>(i)];
}

mpq_class qpoly_eval(const QPoly& p, const mpq_class& x) {
    mpq_class acc = 0;
    // For p = {1, 2, 3} and x = 2, acc runs through 3, 8 and 17.
    for (std::size_t i = p.size(); i-- > 0;) acc = acc * x + p[i];
    return acc;
}

QPoly qpoly_add(const QPoly& a, const QPoly& b) {
    QPoly r(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) r[i] += a[i];
    for (std::size_t i = 0; i < b.size(); ++i) r[i] += b[i];
    // Leading terms can cancel: {1, 1} + {2, -1} leaves {3}.
    return qpoly_trim(std::move(r));
}

QPoly qpoly_sub(const QPoly& a, const QPoly& b) { return qpoly_add(a, qpoly_scale(b, mpq_class(-1))); }

QPoly qpoly_scale(const QPoly& a, const mpq_class& c) {
    if (c == 0 || a.empty()) return {};
    if (c == 1) return qpoly_trim(a);
    QPoly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] * c;
    return qpoly_trim(std::move(r));
}

// Below these sizes the conversion to FLINT costs more than the schoolbook
// loop over GMP rationals saves; above them FLINT's arithmetic over one common
// denominator wins by far.
inline constexpr std::size_t kFlintMulMinLength = 3;
inline constexpr std::size_t kFlintDivremMinQuotient = 3;

QPoly qpoly_mul(const QPoly& a, const QPoly& b) {
    if (a.empty() || b.empty()) return {};
    if (std::min(a.size(), b.size()) >= kFlintMulMinLength) return flint::rational_poly_mul(a, b);
    QPoly r(a.size() + b.size() - 1);
    mpq_class t;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Polled once per row, so a long product can be cancelled without a check at each
        // coefficient.
        poll_cancel();
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < b.size(); ++j) {
            t = a[i] * b[j];
            r[i + j] += t;
        }
    }
    return qpoly_trim(std::move(r));
}

QPoly qpoly_pow(const QPoly& p, std::uint32_t n) {
    // With n = 0 the result is 1, even for the zero polynomial.
    QPoly r = qpoly_one();
    for (std::uint32_t k = 0; k < n; ++k) r = qpoly_mul(r, p);
    return r;
}

QPoly qpoly_derivative(const QPoly& p) {
    if (p.size() <= 1) return {};
    QPoly r(p.size() - 1);
    for (std::size_t k = 1; k < p.size(); ++k) r[k - 1] = p[k] * mpq_class(static_cast<unsigned long>(k));
    return qpoly_trim(std::move(r));
}

QPoly qpoly_integrate(const QPoly& p) {
    QPoly a = qpoly_trim(p);
    if (a.empty()) return {};
    // Index 0 stays 0, the constant of integration: {3, 4} becomes {0, 3, 2}.
    QPoly r(a.size() + 1);
    for (std::size_t k = 0; k < a.size(); ++k) r[k + 1] = a[k] / mpq_class(static_cast<unsigned long>(k + 1));
    return qpoly_trim(std::move(r));
}

std::pair<QPoly, QPoly> qpoly_divrem(const QPoly& a, const QPoly& b) {
    QPoly d = qpoly_trim(b);
    if (d.empty()) throw Panic("qpoly_divrem: division by the zero polynomial");
    const std::int64_t db = static_cast<std::int64_t>(d.size()) - 1;
    const mpq_class lc = d.back();
    QPoly r = qpoly_trim(a);
    if (r.empty() || static_cast<std::int64_t>(r.size()) - 1 < db) return {QPoly{}, std::move(r)};
    // The quotient has r.size() - db coefficients, so both tests are on lengths, not degrees.
    if (r.size() - static_cast<std::size_t>(db) >= kFlintDivremMinQuotient && d.size() >= kFlintMulMinLength)
        return flint::rational_poly_divrem(r, d);
    // Long division that keeps a = q·d + r on every turn. For x^2 by x + 1, the first turn sets
    // q[1] = 1 and leaves r = {0, -1}, the second sets q[0] = -1 and leaves r = {1}.
    QPoly q(r.size() - static_cast<std::size_t>(db));
    mpq_class c, t;
    while (!r.empty() && static_cast<std::int64_t>(r.size()) - 1 >= db) {
        poll_cancel();
        const std::size_t s = r.size() - 1 - static_cast<std::size_t>(db);
        c = r.back() / lc;
        q[s] += c;
        for (std::size_t j = 0; j < d.size(); ++j) {
            t = c * d[j];
            r[s + j] -= t;
        }
        // The leading entry cancels exactly over Q, so the trim shortens r by at least one and the
        // loop must end.
        r = qpoly_trim(std::move(r));
    }
    return {qpoly_trim(std::move(q)), std::move(r)};
}

QPoly qpoly_quo(const QPoly& a, const QPoly& b) { return qpoly_divrem(a, b).first; }

QPoly qpoly_exquo(const QPoly& a, const QPoly& b) {
    auto [q, r] = qpoly_divrem(a, b);
    if (!r.empty()) throw Panic("qpoly_exquo: not divisible");
    return std::move(q);
}

QPoly qpoly_monic(const QPoly& p) {
    QPoly a = qpoly_trim(p);
    if (a.empty()) return a;
    const mpq_class inv = 1 / a.back();
    return qpoly_scale(a, inv);
}

// FLINT's multimodular gcd: the Euclidean remainder sequence over Q grows
// its coefficients far past the size of the result.
QPoly qpoly_gcd(const QPoly& a, const QPoly& b) { return flint::rational_poly_gcd(a, b); }

QPoly qpoly_lcm(const QPoly& a, const QPoly& b) {
    // A zero operand gives back the other one, so the gcd divided by below is never zero.
    if (qpoly_degree(a) < 0) return b;
    if (qpoly_degree(b) < 0) return a;
    return qpoly_quo(qpoly_mul(a, b), qpoly_gcd(a, b));
}

// The remainder sequence is run as a loop rather than by recursion on
// (b, a mod b): its length grows with the degree, which callers choose, and
// the cofactors of both forms are the same.
std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a, const QPoly& b) {
    QPoly r0 = qpoly_trim(a), r1 = qpoly_trim(b);
    // With both inputs zero, r0 would still be empty after the loop and have no leading
    // coefficient to divide by.
    if (r0.empty() && r1.empty()) return {QPoly{}, QPoly{}, qpoly_one()};
    QPoly s0 = qpoly_one(), s1, t0, t1 = qpoly_one();
    // Each turn keeps s0·a + t0·b = r0 and s1·a + t1·b = r1. For a = x and b = x + 1 the loop ends
    // with r0 = -1, s0 = 1, t0 = -1, and the scaling below gives (1, -1, 1).
    while (!r1.empty()) {
        auto [q, r] = qpoly_divrem(r0, r1);
        QPoly s2 = qpoly_sub(s0, qpoly_mul(q, s1));
        QPoly t2 = qpoly_sub(t0, qpoly_mul(q, t1));
        r0 = std::exchange(r1, std::move(r));
        s0 = std::exchange(s1, std::move(s2));
        t0 = std::exchange(t1, std::move(t2));
    }
    const mpq_class u = 1 / r0.back();
    return {qpoly_scale(r0, u), qpoly_scale(s0, u), qpoly_scale(t0, u)};
}

bool qpoly_eq(const QPoly& a, const QPoly& b) { return qpoly_trim(a) == qpoly_trim(b); }

std::vector<mpz_class> qpoly_integer_multiple(const QPoly& p) {
    mpz_class den = 1;
    for (const auto& c : p) den = lcm(den, mpz_class(c.get_den()));
    std::vector<mpz_class> out;
    out.reserve(p.size());
    // den is a multiple of each denominator, so c * den is whole and the conversion drops nothing:
    // {1/2, 1/3} gives {3, 2}.
    for (const auto& c : p) out.push_back(mpz_class(c * den));
    return out;
}

}  // namespace quenlith::poly
