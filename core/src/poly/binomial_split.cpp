#include "poly/binomial_split.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "base/cancel.hpp"
#include "base/panic.hpp"

namespace quenlith::poly {

namespace {

using flint::FlintInteger;
using flint::FlintPoly;
using Factors = std::vector<std::pair<FlintPoly, std::uint32_t>>;

// phi[d] for d <= n, by a sieve.
std::vector<std::uint32_t> totients(std::size_t n) {
    std::vector<std::uint32_t> phi(n + 1);
    for (std::size_t i = 0; i <= n; ++i) phi[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = 2; i <= n; ++i)
        if (phi[i] == i)
            for (std::size_t j = i; j <= n; j += i) phi[j] -= phi[j] / static_cast<std::uint32_t>(i);
    return phi;
}

// The coefficients of f as doubles, all scaled by one power of two so that
// the largest is near 1: huge coefficients neither overflow nor lose their
// ratios to each other.
struct ScaledCoefficients {
    std::vector<double> c;
    double abs_sum = 0;

    explicit ScaledCoefficients(const FlintPoly& f) {
        const slong len = f.length();
        std::vector<slong> e(static_cast<std::size_t>(len), 0);
        c.assign(static_cast<std::size_t>(len), 0.0);
        slong top = LONG_MIN;
        for (slong i = 0; i < len; ++i) {
            const fmpz* x = fmpz_poly_get_coeff_ptr(f.raw(), i);
            if (fmpz_is_zero(x)) continue;
            c[i] = fmpz_get_d_2exp(&e[i], x);
            top = std::max(top, e[i]);
        }
        for (slong i = 0; i < len; ++i) {
            if (c[i] != 0.0) c[i] = std::ldexp(c[i], static_cast<int>(std::max<slong>(e[i] - top, -2000)));
            abs_sum += std::fabs(c[i]);
        }
    }

    // Whether f may vanish at exp(2πi/d): a filter only, each candidate is
    // confirmed by exact division. The rounding error of Horner's rule at a
    // point of the unit circle stays below (2·degree + 4)·ε times the sum of
    // the absolute coefficients, far under the threshold.
    bool may_vanish_at_root_of_unity(std::uint64_t d) const {
        const double t = 2 * std::numbers::pi / static_cast<double>(d);
        const double wr = std::cos(t), wi = std::sin(t);
        double ar = 0, ai = 0;
        for (std::size_t i = c.size(); i-- > 0;) {
            const double r = ar * wr - ai * wi + c[i];
            ai = ar * wi + ai * wr;
            ar = r;
        }
        return std::hypot(ar, ai) <= 1e-9 * abs_sum;
    }
};

// Divides every cyclotomic factor out of f (primitive, f(0) != 0) and
// appends it with its multiplicity, by increasing order d.
void split_cyclotomic(FlintPoly& f, Factors& out) {
    if (f.degree() < 1) return;
    // phi(d) > d/6 for every d below 2·10^8, far past any degree allowed
    // here, so phi(d) <= degree only for d < 6·degree.
    const auto dmax = static_cast<std::size_t>(6 * f.degree());
    const std::vector<std::uint32_t> phi = totients(dmax);
    ScaledCoefficients sc(f);
    for (std::size_t d = 1; d <= dmax && f.degree() >= 1; ++d) {
        poll_cancel();
        if (phi[d] > static_cast<std::uint64_t>(f.degree()) || !sc.may_vanish_at_root_of_unity(d)) continue;
        FlintPoly cyc = FlintPoly::cyclotomic(d);
        std::uint32_t k = 0;
        while (auto q = FlintPoly::divides(f, cyc)) {
            f = std::move(*q);
            ++k;
        }
        if (k == 0) continue;
        out.emplace_back(std::move(cyc), k);
        sc = ScaledCoefficients(f);
    }
}

bool is_power(const mpz_class& v, unsigned long p) {
    mpz_class r;
    return mpz_root(r.get_mpz_t(), v.get_mpz_t(), p) != 0;
}

// Whether num/den (in lowest terms, den > 0) is a p-th power in Q.
bool is_rational_power(const mpz_class& num, const mpz_class& den, unsigned long p) {
    if (p % 2 == 0 && sgn(num) < 0) return false;
    return is_power(abs(num), p) && is_power(den, p);
}

// Capelli's criterion for alpha·x^m + beta (alpha > 0, gcd(alpha, beta) = 1):
// x^m - a with a = -beta/alpha is reducible over Q exactly when a is a p-th
// power for a prime p dividing m, or 4 divides m and a = -4·b^4.
bool binomial_is_irreducible(const mpz_class& alpha, const mpz_class& beta, std::uint64_t m) {
    const mpz_class num = -beta;
    std::uint64_t r = m;
    for (std::uint64_t p = 2; r > 1; ++p) {
        if (p * p > r) p = r;
        if (r % p != 0) continue;
        while (r % p == 0) r /= p;
        if (is_rational_power(num, alpha, static_cast<unsigned long>(p))) return false;
    }
    if (m % 4 == 0 && sgn(beta) > 0) {
        mpq_class q(beta, 4 * alpha);
        q.canonicalize();
        if (is_rational_power(q.get_num(), q.get_den(), 4)) return false;
    }
    return true;
}

struct BinomialSplit {
    mpz_class alpha, beta;
    std::uint64_t m;
    FlintPoly cofactor;
};

// f = (alpha·x^m + beta)·g with deg g < m: then f's coefficients are beta·g
// below and alpha·g from x^m up, with nothing between. f is primitive with
// f(0) != 0 and a positive leading coefficient.
std::optional<BinomialSplit> split_binomial(const FlintPoly& f) {
    const slong n = f.degree();
    if (n < 2) return std::nullopt;
    const fmpz* c = f.raw()->coeffs;
    slong lo = 0;
    for (slong hi = 1; hi <= n; ++hi) {
        if (fmpz_is_zero(c + hi)) continue;
        if (lo + hi == n) {
            // Proportional halves: B·lc(A) = A·lc(B), A = f / x^hi, B = f mod x^hi.
            const fmpz* a = c + hi;
            const fmpz* lca = c + n;
            const fmpz* lcb = c + lo;
            bool ok = true;
            fmpz_t s, t;
            fmpz_init(s);
            fmpz_init(t);
            for (slong i = 0; i <= lo && ok; ++i) {
                fmpz_mul(s, c + i, lca);
                fmpz_mul(t, a + i, lcb);
                ok = fmpz_equal(s, t);
            }
            fmpz_clear(s);
            fmpz_clear(t);
            if (ok) {
                FlintPoly g;
                fmpz_poly_shift_right(g.raw(), f.raw(), hi);
                FlintInteger content;
                fmpz_poly_content(content.raw(), g.raw());
                g = FlintPoly::scalar_divexact(g, content);
                const mpz_class lcg = g.leading_coefficient().to_integer();
                BinomialSplit out{FlintInteger::to_integer(f.leading_coefficient()) / lcg,
                                  f.coefficient(lo).to_integer() / lcg, static_cast<std::uint64_t>(hi),
                                  std::move(g)};
                return out;
            }
        }
        lo = hi;
    }
    return std::nullopt;
}

FlintPoly binomial(const mpz_class& alpha, const mpz_class& beta, std::uint64_t m) {
    FlintPoly b;
    fmpz_poly_set_coeff_fmpz(b.raw(), static_cast<slong>(m), FlintInteger::from_integer(alpha).raw());
    fmpz_poly_set_coeff_fmpz(b.raw(), 0, FlintInteger::from_integer(beta).raw());
    return b;
}

// Adds g^k to the list, joining an equal factor already there.
void add_factor(Factors& out, FlintPoly g, std::uint32_t k) {
    for (auto& [h, e] : out)
        if (FlintPoly::eq(h, g)) {
            e += k;
            return;
        }
    out.emplace_back(std::move(g), k);
}

}  // namespace

std::optional<FlintFactorization> factor_splitting_binomials(const FlintPoly& p) {
    if (p.is_zero()) return std::nullopt;
    if (p.degree() < kBinomialSplitMinDegree) return p.factor();
    FlintInteger unit;
    fmpz_poly_content(unit.raw(), p.raw());
    if (fmpz_sgn(p.raw()->coeffs + p.degree()) < 0) fmpz_neg(unit.raw(), unit.raw());
    FlintPoly f = FlintPoly::scalar_divexact(p, unit);
    slong val = 0;
    while (fmpz_is_zero(f.raw()->coeffs + val)) ++val;
    fmpz_poly_shift_right(f.raw(), f.raw(), val);

    Factors found;
    split_cyclotomic(f, found);
    while (auto s = split_binomial(f)) {
        FlintPoly b = binomial(s->alpha, s->beta, s->m);
        f = std::move(s->cofactor);
        if (binomial_is_irreducible(s->alpha, s->beta, s->m)) {
            add_factor(found, std::move(b), 1);
            continue;
        }
        auto parts = b.factor();
        if (!parts) panic("factor_splitting_binomials: a binomial factor is zero");
        for (auto& [g, k] : parts->second) add_factor(found, std::move(g), k);
    }
    if (found.empty()) return p.factor();

    if (f.degree() >= 1) {
        auto rest = f.factor();
        if (!rest) panic("factor_splitting_binomials: the cofactor is zero");
        fmpz_mul(unit.raw(), unit.raw(), rest->first.raw());
        for (auto& [g, k] : rest->second) add_factor(found, std::move(g), k);
    }
    if (val > 0) {
        const std::int64_t x[] = {0, 1};
        found.emplace_back(FlintPoly::from_coefficients(x), static_cast<std::uint32_t>(val));
    }
    order_like_split(found);
    return FlintFactorization(std::move(unit), std::move(found));
}

void order_like_split(Factors& factors) {
    const auto is_x = [](const FlintPoly& g) {
        return g.degree() == 1 && fmpz_is_zero(g.raw()->coeffs) && fmpz_is_one(g.raw()->coeffs + 1);
    };
    std::stable_sort(factors.begin(), factors.end(), [&](const auto& a, const auto& b) {
        const bool xa = is_x(a.first), xb = is_x(b.first);
        if (xa != xb) return xa;
        return a.second != b.second ? a.second < b.second : a.first.degree() < b.first.degree();
    });
}

}  // namespace quenlith::poly
