#include "poly/univariate_factor.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly {

namespace {

using flint::FlintInteger;
using flint::FlintPoly;
using Factors = std::vector<std::pair<FlintPoly, std::uint32_t>>;

std::int64_t nonzero_terms(const FlintPoly& f) {
    std::int64_t n = 0;
    for (slong i = 0; i < f.length(); ++i) n += !fmpz_is_zero(f.raw()->coeffs + i);
    return n;
}

double max_bits(const FlintPoly& f) { return static_cast<double>(std::labs(fmpz_poly_max_bits(f.raw()))); }

FlintPoly primitive(FlintPoly f) {
    const FlintInteger c = f.content();
    if (fmpz_is_one(c.raw()) || c.is_zero()) return f;
    return FlintPoly::scalar_divexact(f, c);
}

// ---- (x + r/s)^n·a + b ----------------------------------------------------

// f primitive with a positive leading coefficient. When f = a·(x + r/s)^n + b
// with r ≠ 0, s^n·f((y - r)/s) = a·y^n + b·s^n is a binomial: its factors
// G(y) give f's as the primitive parts of G(s·x + r), irreducible since
// x -> s·x + r is invertible over Q.
std::optional<Factors> factor_shifted_binomial(const FlintPoly& f) {
    const slong n = f.degree();
    const fmpz* a = f.raw()->coeffs;
    if (n < 3 || fmpz_is_zero(a + n - 1)) return std::nullopt;
    const mpz_class an = flint::fmpz_to_mpz(a + n), an1 = flint::fmpz_to_mpz(a + n - 1),
                    an2 = flint::fmpz_to_mpz(a + n - 2);
    // The shift that clears x^(n-1) is -c with c = a_(n-1) / (n·a_n); then
    // a_(n-2) must be a_n·n(n-1)/2·c^2, as in (x + c)^n.
    mpq_class c(an1, an * n);
    c.canonicalize();
    const mpz_class r = c.get_num(), s = c.get_den();
    if (2 * an2 * s * s != an * n * (n - 1) * r * r) return std::nullopt;
    // The scaled and shifted coefficients grow by about n·(bits(s) + bits(r))
    // before the binomial shows; past the factoriser's bound the route is
    // not taken.
    const double growth = static_cast<double>(n) * static_cast<double>(mpz_sizeinbase(s.get_mpz_t(), 2) +
                                                                          mpz_sizeinbase(r.get_mpz_t(), 2) + 1);
    if (growth + max_bits(f) > static_cast<double>(kMaxFactorCoefficientBits)) return std::nullopt;

    FlintPoly scaled;
    fmpz_poly_fit_length(scaled.raw(), n + 1);
    FlintInteger sp = FlintInteger::from_i64(1);
    const FlintInteger fs = FlintInteger::from_integer(s);
    for (slong i = n; i >= 0; --i) {
        fmpz_poly_set_coeff_fmpz(scaled.raw(), i, FlintInteger::mul(f.coefficient(i), sp).raw());
        sp = FlintInteger::mul(sp, fs);
    }
    poll_cancel();
    FlintPoly shifted = FlintPoly::taylor_shift(scaled, FlintInteger::from_integer(-r));
    for (slong i = 1; i < n; ++i)
        if (!fmpz_is_zero(shifted.raw()->coeffs + i)) return std::nullopt;

    auto parts = factor_splitting_binomials(shifted);
    if (!parts) panic("factor_shifted_binomial: the binomial is zero");
    const FlintInteger fr = FlintInteger::from_integer(r);
    Factors out;
    for (auto& [g, k] : parts->second) {
        FlintPoly back = FlintPoly::taylor_shift(g, fr);
        if (s != 1) {
            FlintInteger si = FlintInteger::from_i64(1);
            for (slong i = 0; i < back.length(); ++i) {
                fmpz_mul(back.raw()->coeffs + i, back.raw()->coeffs + i, si.raw());
                si = FlintInteger::mul(si, fs);
            }
        }
        out.emplace_back(primitive(std::move(back)), k);
    }
    return out;
}

}  // namespace

std::optional<FlintFactorization> factor_univariate_z(const FlintPoly& p) {
    if (p.is_zero()) return std::nullopt;
    if (p.degree() < kBinomialSplitMinDegree || nonzero_terms(p) <= 2) return factor_splitting_binomials(p);
    FlintInteger unit = p.content();
    if (fmpz_sgn(p.raw()->coeffs + p.degree()) < 0) fmpz_neg(unit.raw(), unit.raw());
    const FlintPoly f = FlintPoly::scalar_divexact(p, unit);
    std::optional<Factors> found = factor_shifted_binomial(f);
    if (!found) return factor_splitting_binomials(p);
    // f is primitive with a positive leading coefficient, and so is the
    // product of the factors found (Gauss): they multiply to f exactly.
    order_like_split(*found);
    return FlintFactorization(std::move(unit), std::move(*found));
}

}  // namespace quenlith::poly
