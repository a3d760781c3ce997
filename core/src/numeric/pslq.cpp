/*
 * Looks for small integers c with Σ c_i·x_i close to zero by reducing a lattice. The constants are
 * rounded to the working precision and divided by the largest magnitude, then scaled to integers
 * in the last column beside an identity matrix. After reduction the first n columns of each row
 * are candidate coefficients, and each candidate is measured again in floating point before the
 * best one is accepted.
 */
#include "numeric/pslq.hpp"

#include <mpfr.h>

#include <algorithm>

#include "lattice/lll.hpp"

namespace quenlith::numeric {

namespace {

// The value goes over in two 64-bit halves because the GMP calls take unsigned long, which must be
// 64 bits wide here. For v = 2^64 + 5 the high half 1 is shifted to 2^64 and then 5 is added.
mpz_class to_mpz(U128 v) {
    mpz_class z(static_cast<unsigned long>(v >> 64));
    mpz_mul_2exp(z.get_mpz_t(), z.get_mpz_t(), 64);
    mpz_add_ui(z.get_mpz_t(), z.get_mpz_t(), static_cast<unsigned long>(v & ~std::uint64_t{0}));
    return z;
}

}  // namespace

std::expected<std::optional<std::vector<mpz_class>>, PslqError> guess_integer_relation(
    std::span<const MpFloat> constants, std::uint32_t precision_bits, std::optional<U128> max_abs_coeff) {
    std::size_t n = constants.size();
    if (n < 2) return std::unexpected(PslqError::too_few_constants());
    if (n > kMaxRelationConstants) return std::unexpected(PslqError::too_many_constants(n));
    if (precision_bits < kMinRelationPrecisionBits) return std::unexpected(PslqError::precision_too_low(precision_bits));
    const mpfr_prec_t p = std::min(precision_bits, kMaxRelationPrecisionBits);

    std::vector<MpFloat> x;
    x.reserve(n);
    for (const MpFloat& c : constants) {
        x.emplace_back(p);
        mpfr_set(x.back().get(), c.get(), MPFR_RNDN);
    }
    MpFloat max_abs(p);
    MpFloat a(p);
    for (const MpFloat& xi : x) {
        // A NaN is skipped here but still refused by the mpfr_number_p test below, as is an
        // infinity, which becomes NaN when divided by itself.
        if (xi.is_nan()) continue;
        mpfr_abs(a.get(), xi.get(), MPFR_RNDN);
        if (mpfr_greater_p(a.get(), max_abs.get())) mpfr_set(max_abs.get(), a.get(), MPFR_RNDN);
    }
    if (mpfr_zero_p(max_abs.get())) return std::unexpected(PslqError::scaled_magnitudes_vanished());
    for (MpFloat& xi : x) mpfr_div(xi.get(), xi.get(), max_abs.get(), MPFR_RNDN);

    // At p = 64 both exponents are 48. At p = 16384 tol_exp is 12288 while scale stops at 1536, so
    // acceptance stays stricter than the lattice can resolve.
    const long tol_exp = static_cast<long>(0.75 * static_cast<double>(p));
    const long scale = std::min<long>(tol_exp, kMaxRelationScaleBits);
    lattice::Basis rows(n, lattice::LatticeRow(n + 1, mpz_class(0)));
    for (std::size_t i = 0; i < n; ++i) {
        // The identity block records which combination of the constants each reduced row stands
        // for.
        rows[i][i] = 1;
        mpfr_mul_2si(a.get(), x[i].get(), scale, MPFR_RNDN);
        if (mpfr_number_p(a.get()) == 0) return std::unexpected(PslqError::scaled_magnitudes_vanished());
        mpfr_get_z(rows[i][n].get_mpz_t(), a.get(), MPFR_RNDN);
    }
    auto reduced = lattice::lll_reduce_rows(rows);
    if (!reduced) return std::unexpected(PslqError::from_lattice(std::move(reduced.error())));

    MpFloat tau(p);
    mpfr_set_ui(tau.get(), static_cast<unsigned long>(n), MPFR_RNDN);
    mpfr_mul_2si(tau.get(), tau.get(), -tol_exp, MPFR_RNDN);
    std::optional<mpz_class> bound;
    if (max_abs_coeff) bound = to_mpz(*max_abs_coeff);

    const lattice::LatticeRow* best = nullptr;
    MpFloat best_rho(p);
    MpFloat rho(p);
    MpFloat c(p);
    for (const lattice::LatticeRow& row : *reduced) {
        auto coeffs = std::span(row).first(n);
        if (std::all_of(coeffs.begin(), coeffs.end(), [](const mpz_class& z) { return sgn(z) == 0; })) continue;
        if (bound && std::any_of(coeffs.begin(), coeffs.end(), [&](const mpz_class& z) {
                return mpz_cmpabs(z.get_mpz_t(), bound->get_mpz_t()) > 0;
            }))
            continue;
        mpfr_set_zero(rho.get(), 1);
        for (std::size_t i = 0; i < n; ++i) {
            mpfr_set_z(c.get(), coeffs[i].get_mpz_t(), MPFR_RNDN);
            mpfr_mul(c.get(), c.get(), x[i].get(), MPFR_RNDN);
            mpfr_add(rho.get(), rho.get(), c.get(), MPFR_RNDN);
        }
        mpfr_abs(rho.get(), rho.get(), MPFR_RNDN);
        // On a tie the earlier row stays. The pointer refers into reduced, which must outlive it.
        if (best == nullptr || mpfr_less_p(rho.get(), best_rho.get())) {
            best = &row;
            mpfr_set(best_rho.get(), rho.get(), MPFR_RNDN);
        }
    }
    if (best == nullptr || mpfr_greater_p(best_rho.get(), tau.get())) return std::optional<std::vector<mpz_class>>{};
    return std::optional<std::vector<mpz_class>>(std::vector<mpz_class>(best->begin(), best->begin() + n));
}

}  // namespace quenlith::numeric
