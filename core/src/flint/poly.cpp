/*
 * Puts FLINT's dense integer polynomials, factorisation records and a few rational polynomial
 * helpers behind owning C++ types. Operations write into a fresh result and leave their operands
 * alone. Those that can run long, such as gcd, compose, taylor_shift and factor, first estimate
 * their work from lengths and coefficient bits and pass it with the FLINT call to
 * run_stoppable_on, while resultant runs its own loop over primes and polls for cancellation
 * there. The rational helpers convert to QSeries, compute, and convert back to coefficient lists.
 */
#include "flint/poly.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/qseries.hpp"
#include "flint/stoppable.hpp"

namespace quenlith::flint {

FlintPoly FlintPoly::from_coefficients(std::span<const std::int64_t> c) {
    FlintPoly r;
    // Zeros at the top are not stored, so {1, 0, 2, 0} gives length 3 and an empty list gives the
    // zero polynomial.
    for (std::size_t i = 0; i < c.size(); ++i) fmpz_poly_set_coeff_si(r.p_, static_cast<slong>(i), c[i]);
    return r;
}

FlintPoly FlintPoly::from_integers(std::span<const mpz_class> c) {
    FlintPoly r;
    for (std::size_t i = 0; i < c.size(); ++i)
        fmpz_poly_set_coeff_fmpz(r.p_, static_cast<slong>(i), FlintInteger::from_integer(c[i]).raw());
    return r;
}

FlintPoly FlintPoly::cyclotomic(std::uint64_t n) {
    FlintPoly r;
    fmpz_poly_cyclotomic(r.p_, n);
    return r;
}

// The degree is 2^n, so it doubles with each step of n.
FlintPoly FlintPoly::swinnerton_dyer(std::uint64_t n) {
    FlintPoly r;
    fmpz_poly_swinnerton_dyer(r.p_, n);
    return r;
}

FlintPoly FlintPoly::clone() const {
    FlintPoly r;
    fmpz_poly_set(r.p_, p_);
    return r;
}

// An index at or past the length reads as 0.
FlintInteger FlintPoly::coefficient(std::int64_t i) const {
    FlintInteger r;
    fmpz_poly_get_coeff_fmpz(r.raw(), p_, i);
    return r;
}

// Each coefficient must fit a signed word, as FLINT's getter does not report one that does not.
std::vector<std::int64_t> FlintPoly::coefficients_i64() const {
    std::vector<std::int64_t> out(static_cast<std::size_t>(length()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = fmpz_poly_get_coeff_si(p_, static_cast<slong>(i));
    return out;
}

FlintInteger FlintPoly::leading_coefficient() const {
    FlintInteger r;
    slong d = fmpz_poly_degree(p_);
    // The zero polynomial has degree -1, hence no coefficient to read.
    if (d < 0) fmpz_set_si(r.raw(), 0);
    else fmpz_poly_get_coeff_fmpz(r.raw(), p_, d);
    return r;
}

FlintInteger FlintPoly::content() const {
    FlintInteger r;
    fmpz_poly_content(r.raw(), p_);
    fmpz_abs(r.raw(), r.raw());
    return r;
}

FlintPoly FlintPoly::add(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly r;
    fmpz_poly_add(r.p_, a.p_, b.p_);
    return r;
}

FlintPoly FlintPoly::sub(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly r;
    fmpz_poly_sub(r.p_, a.p_, b.p_);
    return r;
}

FlintPoly FlintPoly::mul(const FlintPoly& a, const FlintPoly& b) {
    FlintPoly r;
    fmpz_poly_mul(r.p_, a.p_, b.p_);
    return r;
}

FlintPoly FlintPoly::neg(const FlintPoly& a) {
    FlintPoly r;
    fmpz_poly_neg(r.p_, a.p_);
    return r;
}

FlintPoly FlintPoly::scalar_mul(const FlintPoly& a, const FlintInteger& c) {
    FlintPoly r;
    fmpz_poly_scalar_mul_fmpz(r.p_, a.p_, c.raw());
    return r;
}

// Divisibility is up to the caller: FLINT's exact division does not detect a remainder.
FlintPoly FlintPoly::scalar_divexact(const FlintPoly& a, const FlintInteger& c) {
    if (c.is_zero()) panic("FlintPoly: exact division by zero");
    FlintPoly r;
    fmpz_poly_scalar_divexact_fmpz(r.p_, a.p_, c.raw());
    return r;
}

namespace {

// FLINT returns the bit count negated when some coefficient is negative; for 3x - 5 it is -3, and
// the size wanted here is 3.
double max_bits(const fmpz_poly_t p) { return static_cast<double>(std::abs(fmpz_poly_max_bits(p))); }

}  // namespace

FlintPoly FlintPoly::gcd(const FlintPoly& a, const FlintPoly& b) {
    // Multimodular: a word-size image of both operands for each prime, as
    // many primes as the coefficients have words.
    const double n = static_cast<double>(a.length() + b.length());
    // Two operands of length 100 with 64-bit coefficients give 200^2 · (1 + 2) = 120000.
    const double work = n * n * (1.0 + (max_bits(a.p_) + max_bits(b.p_)) / 64.0);
    return run_stoppable_on(
        work,
        [](const FlintPoly& x, const FlintPoly& y) {
            FlintPoly r;
            fmpz_poly_gcd(r.p_, x.p_, y.p_);
            return r;
        },
        a, b);
}

FlintPoly FlintPoly::compose(const FlintPoly& a, const FlintPoly& b) {
    // Horner's rule: deg a products growing to the length of the result.
    const double da = static_cast<double>(std::max<slong>(a.degree(), 0));
    // Degrees are clamped at 0 because the zero polynomial reports -1.
    const double db = static_cast<double>(std::max<slong>(b.degree(), 0));
    // With da = 10, db = 4, 64-bit a and 32-bit b this is 400 · (1 + 384/64) = 2800.
    const double work = da * da * db * (1.0 + (max_bits(a.p_) + da * max_bits(b.p_)) / 64.0);
    return run_stoppable_on(
        work,
        [](const FlintPoly& x, const FlintPoly& y) {
            FlintPoly r;
            fmpz_poly_compose(r.p_, x.p_, y.p_);
            return r;
        },
        a, b);
}

FlintPoly FlintPoly::taylor_shift(const FlintPoly& a, const FlintInteger& c) {
    // n^2 additions of coefficients that grow by the bits of c at each step.
    const double n = static_cast<double>(a.length());
    // For n = 100, 28-bit coefficients and c = 5 (3 bits), this is 28 + 300 = 328 bits.
    const double bits = max_bits(a.p_) + n * static_cast<double>(fmpz_bits(c.raw()));
    return run_stoppable_on(
        n * n * (1.0 + bits / 64.0),
        [](const FlintPoly& x, const FlintInteger& shift) {
            FlintPoly r;
            fmpz_poly_taylor_shift(r.p_, x.p_, shift.raw());
            return r;
        },
        a, c);
}

// The quotient stays in Z[x]. It agrees with the one over Q when b's leading coefficient is ±1 or
// the division is exact; otherwise use divides() or pseudo_divrem().
FlintPoly FlintPoly::div(const FlintPoly& a, const FlintPoly& b) {
    if (b.is_zero()) panic("FlintPoly: division by zero");
    FlintPoly r;
    fmpz_poly_div(r.p_, a.p_, b.p_);
    return r;
}

std::optional<FlintPoly> FlintPoly::divides(const FlintPoly& a, const FlintPoly& b) {
    // Unlike in div, a zero b is an ordinary negative answer, even when a is zero too.
    if (b.is_zero()) return std::nullopt;
    FlintPoly q;
    if (!fmpz_poly_divides(q.p_, a.p_, b.p_)) return std::nullopt;
    return q;
}

// e = 0 gives 1, also for the zero polynomial.
FlintPoly FlintPoly::pow(const FlintPoly& a, std::uint32_t e) {
    FlintPoly r;
    fmpz_poly_pow(r.p_, a.p_, e);
    return r;
}


// Finds q, r and d with lc(b)^d · a = q·b + r and deg r < deg b, which avoids fractions. For a =
// x^2 and b = 2x + 1: 4x^2 = (2x - 1)(2x + 1) + 1, so d = 2, q = 2x - 1 and r = 1.
FlintPoly::PseudoDivrem FlintPoly::pseudo_divrem(const FlintPoly& a, const FlintPoly& b) {
    if (b.is_zero()) panic("FlintPoly: division by zero");
    PseudoDivrem out{FlintPoly(), FlintPoly(), 0};
    flint_ulong d = 0;
    fmpz_poly_pseudo_divrem(out.q.p_, out.r.p_, &d, a.p_, b.p_);
    out.d = d;
    return out;
}

namespace {

// Bits of an upper bound of log2 ‖p‖₂, twice over: the bits of Σ p_i².
double twice_log2_norm(const fmpz_poly_t p) {
    // For 3x + 4 the sum is 25, of 5 bits, and 2·log2(5) is about 4.64, so the bit count errs on
    // the high side.
    FlintInteger s;
    for (slong i = 0; i < p->length; ++i) fmpz_addmul(s.raw(), p->coeffs + i, p->coeffs + i);
    return static_cast<double>(fmpz_bits(s.raw()));
}

}  // namespace

FlintInteger FlintPoly::resultant(const FlintPoly& a, const FlintPoly& b) {
    FlintInteger r;
    // Constants and zero go straight to FLINT; a zero operand has no leading coefficient for the
    // pointers below.
    if (a.length() < 2 || b.length() < 2) {
        fmpz_poly_resultant(r.raw(), a.p_, b.p_);
        return r;
    }
    // Multimodular: |res| ≤ ‖a‖^deg b · ‖b‖^deg a (Hadamard), so word primes
    // whose product passes twice that bound give it by the symmetric CRT.
    // The leading coefficients stay nonzero modulo each prime, which keeps
    // the degrees and so the resultant of the images. Each image costs one
    // Euclidean remainder sequence, a few milliseconds at the lengths the
    // callers bound (in FLINT 2.9 the Euclidean sequence beats the half-gcd
    // one up to lengths in the thousands, and its own multimodular
    // resultant takes two to three times as long as this loop); Ctrl-C is
    // polled between primes.
    const double bound_bits = (static_cast<double>(b.degree()) * twice_log2_norm(a.p_) +
                               static_cast<double>(a.degree()) * twice_log2_norm(b.p_)) / 2 + 2;
    const fmpz* lc_a = a.p_->coeffs + a.length() - 1;
    const fmpz* lc_b = b.p_->coeffs + b.length() - 1;
    // Modulo 1 nothing is known about r yet, so the first prime alone determines it.
    FlintInteger modulus = FlintInteger::from_i64(1), next;
    flint_ulong p = UWORD(1) << 62;
    double covered = 0;  // bits of the product of the primes so far, at least
    nmod_poly_t x, y;
    while (covered <= bound_bits) {
        // Polled while x and y are not initialised, so a poll that throws leaks neither.
        poll_cancel();
        p = n_nextprime(p, 1);
        // A skipped prime adds nothing to covered; p has already advanced, so the next round tries
        // another.
        if (fmpz_fdiv_ui(lc_a, p) == 0 || fmpz_fdiv_ui(lc_b, p) == 0) continue;
        // Set up anew in each round, since an nmod_poly is tied to its modulus.
        nmod_poly_init(x, p);
        nmod_poly_init(y, p);
        fmpz_poly_get_nmod_poly(x, a.p_);
        fmpz_poly_get_nmod_poly(y, b.p_);
        const flint_ulong rp = nmod_poly_resultant_euclidean(x, y);
        nmod_poly_clear(x);
        nmod_poly_clear(y);
        // The final 1 asks for the representative nearest 0, so a residue of p - 3 at the first
        // prime gives -3. The modulus must still be the product without p here, so it is
        // multiplied only afterwards.
        fmpz_CRT_ui(next.raw(), r.raw(), modulus.raw(), rp, p, 1);
        fmpz_swap(r.raw(), next.raw());
        fmpz_mul_ui(modulus.raw(), modulus.raw(), p);
        covered += 62;  // each prime exceeds 2^62
    }
    return r;
}

// Coefficient i times i moves to index i - 1: 3x^2 + 2x + 5 gives 2 at index 0 and 6 at index 1.
// For constants and zero the loop does not run and the result is zero.
FlintPoly FlintPoly::derivative() const {
    FlintPoly r;
    slong n = degree();
    for (slong i = 1; i <= n; ++i) {
        mpz_class c = coefficient(i).to_integer();
        c *= static_cast<long>(i);
        fmpz_poly_set_coeff_fmpz(r.p_, i - 1, FlintInteger::from_integer(c).raw());
    }
    return r;
}

std::optional<std::pair<FlintInteger, std::vector<std::pair<FlintPoly, std::uint32_t>>>> FlintPoly::factor() const {
    if (length() == 0) return std::nullopt;
    // Zassenhaus and van Hoeij grow with the degree times the number of
    // modular factors, at most the degree.
    const double d = static_cast<double>(degree());
    // Degree 10 with 64-bit coefficients is estimated at 1000 · 2 = 2000, a constant at 0.
    const double bits = max_bits(p_);
    return run_stoppable_on(d * d * d * (1.0 + bits / 64.0), [](const FlintPoly& f) {
        FlintPolyFactor rec;
        fmpz_poly_factor(rec.raw(), f.raw());
        std::vector<std::pair<FlintPoly, std::uint32_t>> factors;
        // The factors are copied out, because rec frees its own when the lambda returns.
        for (std::int64_t i = 0; i < rec.count(); ++i) factors.emplace_back(rec.factor(i), rec.exponent(i));
        return std::make_pair(rec.content(), std::move(factors));
    }, *this);
}

std::string FlintPoly::fmt() const {
    if (length() == 0) return "0";
    // The string belongs to FLINT's allocator, so it is copied into out and then released with
    // flint_free, not free or delete.
    char* s = fmpz_poly_get_str_pretty(p_, "x");
    if (!s) return "0";
    std::string out = valid_utf8(s) ? std::string(s) : std::string("<utf8-err>");
    flint_free(s);
    return out;
}

FlintPoly FlintPolyFactor::factor(std::int64_t i) const {
    FlintPoly r;
    fmpz_poly_factor_get_fmpz_poly(r.raw(), f_, i);
    return r;
}

FlintInteger FlintPolyFactor::content() const {
    FlintInteger r;
    fmpz_poly_factor_get_fmpz(r.raw(), f_);
    return r;
}

std::uint64_t NmodPolyFactor::factor(const NmodPoly& p) { return nmod_poly_factor(f_, p.raw()); }

// The modulus must be the one of the factored polynomial: the result is created with it and
// reports it afterwards.
NmodPoly NmodPolyFactor::factor_poly(std::int64_t i, std::uint64_t modulus) const {
    NmodPoly r(modulus);
    nmod_poly_factor_get_poly(r.raw(), f_, i);
    return r;
}

// The gcd of x^2 - 1 and 2x + 2 comes back as {1, 1}, the monic x + 1.
std::vector<mpq_class> rational_poly_gcd(std::span<const mpq_class> a, std::span<const mpq_class> b) {
    const QSeries fa = QSeries::from_coefficients(a), fb = QSeries::from_coefficients(b);
    QSeries g;
    fmpq_poly_gcd(g.raw(), fa.raw(), fb.raw());
    return g.coefficients();
}

// For example, {1/2, 1} times {2, 4} gives {1, 4, 4}.
std::vector<mpq_class> rational_poly_mul(std::span<const mpq_class> a, std::span<const mpq_class> b) {
    const QSeries fa = QSeries::from_coefficients(a), fb = QSeries::from_coefficients(b);
    QSeries r;
    fmpq_poly_mul(r.raw(), fa.raw(), fb.raw());
    return r.coefficients();
}

std::pair<std::vector<mpq_class>, std::vector<mpq_class>> rational_poly_divrem(std::span<const mpq_class> a,
                                                                              std::span<const mpq_class> b) {
    const QSeries fa = QSeries::from_coefficients(a), fb = QSeries::from_coefficients(b);
    // Tested after the conversion, so a list of nothing but zeros is caught as well as an empty
    // one.
    if (fb.is_zero()) panic("rational_poly_divrem: division by the zero polynomial");
    QSeries q, r;
    // x^2 + 1 by 2x gives the quotient {0, 1/2} and the remainder {1}; when a has the lower
    // degree, the quotient is empty and the remainder is a.
    fmpq_poly_divrem(q.raw(), r.raw(), fa.raw(), fb.raw());
    return {q.coefficients(), r.coefficients()};
}

}  // namespace quenlith::flint
