#pragma once

#include <gmpxx.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "base/log_gamma.hpp"

namespace quenlith::poly {

// Dense univariate polynomials allocate one coefficient per degree, so the
// degree is bounded well below what would exhaust memory.
inline constexpr std::uint64_t kMaxDenseDegree = 1u << 24;

// Exponents of sparse multivariate terms are 32-bit; a sum past this is
// refused rather than wrapped.
inline constexpr std::uint64_t kMaxSparseExponent = 0xFFFFFFFFull;

// Products and powers whose coefficients would need more bits than this in
// total (an estimate from the operands, within a small factor of the truth)
// are refused before any work: FLINT aborts the process when an allocation
// fails.
inline constexpr std::uint64_t kMaxPolyBits = 1ull << 33;

// A conversion holds more than its result at the peak of a step: FLINT's product packs both operands and the result into integers
// of about the result's size (Kronecker substitution, or the Schönhage–
// Strassen transform with its padding), and the conversion keeps its own
// copy beside FLINT's. Measured peaks are about eight times the estimated
// result for a product, four for a power by repeated squaring and two for
// a power of a binomial (by the binomial theorem); it is that peak which
// is held to kMaxPolyBits.
inline constexpr double kProductPeakFactor = 8;
inline constexpr double kPowerPeakFactor = 4;
inline constexpr double kBinomialPowerPeakFactor = 2;

// Factorisation over Z or modulo a prime runs in time that grows with the
// cube of the degree or worse (x^4096 - 1 takes seconds over Z); past these
// the call is refused rather than left to run for minutes.
inline constexpr std::uint64_t kMaxFactorDegree = 2000;
inline constexpr std::uint64_t kMaxFactorCoefficientBits = 1u << 16;

// Real-root isolation: each pass of the continued-fraction search is a
// Taylor shift, quadratic in the degree and growing with the coefficients.
inline constexpr std::uint64_t kMaxRootIsolationDegree = 4096;
inline constexpr std::uint64_t kMaxRootCoefficientBits = 1u << 14;

// Resultants: an estimate of the work (Sylvester size squared, times the
// terms of the result, times the machine words of the coefficients) past
// which FLINT would run for minutes.
inline constexpr std::uint64_t kMaxResultantWork = 1u << 22;
// The subresultant sequence is built coefficient by coefficient; its work
// grows as n^2·(n + bits) for degree n.
inline constexpr std::uint64_t kMaxPrsWork = 1u << 27;

// Reducing a rational function takes the gcd of its numerator and
// denominator; past this degree in one variable FLINT's dense bivariate gcd
// runs for minutes (x^10000 - y^10000 over x - y), so the pair is refused
// unless one side is a constant.
inline constexpr std::uint64_t kMaxRatfnGcdDegree = 4096;


// The largest constant, in bits of numerator and denominator together, that
// the conversions from expressions to rational polynomials evaluate: a power
// such as 3^(10^9) is refused before it is formed.
inline constexpr std::uint64_t kMaxRatfnConstantBits = std::uint64_t{1} << 24;

namespace detail {
inline double log2_abs_computed(const mpz_t v) {
    if (mpz_sgn(v) == 0) return 0.0;
    long e = 0;
    double d = mpz_get_d_2exp(&e, v);
    return static_cast<double>(e) + std::log2(std::fabs(d));
}
}  // namespace detail

// log2 of |v|, 0 for 0 and for ±1.
inline double log2_abs(const mpz_class& v) {
    // Small coefficients are by far the most common: theirs are computed
    // once, by the same formula, so every answer is the same double.
    constexpr unsigned long kSmall = 64;
    static const std::array<double, kSmall> small = [] {
        std::array<double, kSmall> t{};
        mpz_t z;
        mpz_init(z);
        for (unsigned long i = 0; i < kSmall; ++i) {
            mpz_set_ui(z, i);
            t[i] = detail::log2_abs_computed(z);
        }
        mpz_clear(z);
        return t;
    }();
    if (mpz_cmpabs_ui(v.get_mpz_t(), kSmall - 1) <= 0) return small[mpz_getlimbn(v.get_mpz_t(), 0)];
    return detail::log2_abs_computed(v.get_mpz_t());
}
inline double log2_abs(const mpq_class& v) { return log2_abs(v.get_num()) + log2_abs(v.get_den()); }

namespace detail {
// log Γ(x) at whole x from 1 to kLogGammaTable, where the size estimates
// ask for it at every product of a conversion: the table holds what
// log_gamma gives there, so an estimate is the same double either way.
inline constexpr int kLogGammaTable = 4096;
inline double log_gamma_whole(double x) {
    static const std::array<double, kLogGammaTable + 1> table = [] {
        std::array<double, kLogGammaTable + 1> t{};
        for (int i = 1; i <= kLogGammaTable; ++i) t[i] = log_gamma(i);
        return t;
    }();
    if (x >= 1 && x <= kLogGammaTable && x == std::floor(x)) return table[static_cast<int>(x)];
    return log_gamma(x);
}
}  // namespace detail

// An upper estimate of C(n, k) in floating point.
inline double binomial_estimate(double n, double k) {
    if (k < 0 || k > n) return 0.0;
    return std::exp(detail::log_gamma_whole(n + 1) - detail::log_gamma_whole(k + 1) -
                    detail::log_gamma_whole(n - k + 1)) +
           1.0;
}

// Estimated total coefficient bits of a product of polynomials with ta and
// tb terms, largest coefficients of la and lb bits (log2 of the magnitude)
// and at most `terms_bound` distinct result monomials.
inline double product_bits_estimate(double ta, double tb, double la, double lb, double terms_bound) {
    double terms = ta * tb < terms_bound ? ta * tb : terms_bound;
    double small = ta < tb ? ta : tb;
    double bits = la + lb + (small > 1 ? __builtin_log2(small) : 0.0) + 1.0;
    return terms * bits;
}

// The same for the e-th power of a polynomial with k terms whose absolute
// coefficient sum has log2 ls, with at most `terms_bound` result monomials.
inline double power_bits_estimate(double e, double ls, double terms_bound) {
    return terms_bound * (e * ls + 1.0);
}

// Whether a product or a power through FLINT would pass kMaxPolyBits at
// its peak (the estimates above times the peak factors).
inline bool product_peak_too_large(double ta, double tb, double la, double lb, double terms_bound) {
    return kProductPeakFactor * product_bits_estimate(ta, tb, la, lb, terms_bound) > static_cast<double>(kMaxPolyBits);
}
inline bool power_peak_too_large(double k, double e, double ls, double terms_bound) {
    const double peak = k <= 2 ? kBinomialPowerPeakFactor : kPowerPeakFactor;
    return peak * power_bits_estimate(e, ls, terms_bound) > static_cast<double>(kMaxPolyBits);
}

}  // namespace quenlith::poly
