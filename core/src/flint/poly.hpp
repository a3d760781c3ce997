#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flint/integer.hpp"

namespace quenlith::flint {

class FlintPolyFactor;

// Owner of one dense FLINT integer polynomial (coefficient of degree i at
// index i). Moved, never shared; copies only by clone().
class FlintPoly {
public:
    FlintPoly() { fmpz_poly_init(p_); }
    ~FlintPoly() { fmpz_poly_clear(p_); }
    FlintPoly(FlintPoly&& o) noexcept {
        fmpz_poly_init(p_);
        fmpz_poly_swap(p_, o.p_);
    }
    FlintPoly& operator=(FlintPoly&& o) noexcept {
        fmpz_poly_swap(p_, o.p_);
        return *this;
    }
    FlintPoly(const FlintPoly&) = delete;
    FlintPoly& operator=(const FlintPoly&) = delete;

    static FlintPoly from_coefficients(std::span<const std::int64_t> c);
    static FlintPoly from_integers(std::span<const mpz_class> c);
    static FlintPoly cyclotomic(std::uint64_t n);
    static FlintPoly swinnerton_dyer(std::uint64_t n);
    FlintPoly clone() const;

    FlintInteger coefficient(std::int64_t i) const;
    void set_coefficient(std::int64_t i, const FlintInteger& c) { fmpz_poly_set_coeff_fmpz(p_, i, c.raw()); }
    std::int64_t coefficient_i64(std::int64_t i) const { return fmpz_poly_get_coeff_si(p_, i); }
    std::vector<std::int64_t> coefficients_i64() const;
    std::int64_t degree() const { return fmpz_poly_degree(p_); }
    std::int64_t length() const { return fmpz_poly_length(p_); }
    bool is_zero() const { return length() == 0; }
    FlintInteger leading_coefficient() const;
    // The gcd of the coefficients, never negative; 0 for zero.
    FlintInteger content() const;

    static FlintPoly add(const FlintPoly& a, const FlintPoly& b);
    static FlintPoly sub(const FlintPoly& a, const FlintPoly& b);
    static FlintPoly mul(const FlintPoly& a, const FlintPoly& b);
    static FlintPoly add(FlintPoly&& a, FlintPoly&& b) { return add(static_cast<const FlintPoly&>(a), b); }
    static FlintPoly sub(FlintPoly&& a, FlintPoly&& b) { return sub(static_cast<const FlintPoly&>(a), b); }
    static FlintPoly mul(FlintPoly&& a, FlintPoly&& b) { return mul(static_cast<const FlintPoly&>(a), b); }
    static FlintPoly neg(const FlintPoly& a);
    static FlintPoly scalar_mul(const FlintPoly& a, const FlintInteger& c);
    // c must be nonzero and divide every coefficient.
    static FlintPoly scalar_divexact(const FlintPoly& a, const FlintInteger& c);
    static FlintPoly gcd(const FlintPoly& a, const FlintPoly& b);
    // Quotient of a by b; b must be nonzero (FLINT aborts otherwise).
    static FlintPoly div(const FlintPoly& a, const FlintPoly& b);
    // The exact quotient a / b when b divides a; nothing otherwise or for b = 0.
    static std::optional<FlintPoly> divides(const FlintPoly& a, const FlintPoly& b);
    static FlintPoly pow(const FlintPoly& a, std::uint32_t e);
    // a(b(x)).
    static FlintPoly compose(const FlintPoly& a, const FlintPoly& b);
    // a(x + c).
    static FlintPoly taylor_shift(const FlintPoly& a, const FlintInteger& c);
    struct PseudoDivrem;
    // b must be nonzero (FLINT aborts otherwise).
    static PseudoDivrem pseudo_divrem(const FlintPoly& a, const FlintPoly& b);
    static FlintInteger resultant(const FlintPoly& a, const FlintPoly& b);
    static bool eq(const FlintPoly& a, const FlintPoly& b) { return fmpz_poly_equal(a.p_, b.p_); }

    FlintPoly derivative() const;
    // Content (sign of the leading coefficient times the coefficient gcd) and
    // irreducible primitive factors with multiplicities; nothing for zero.
    std::optional<std::pair<FlintInteger, std::vector<std::pair<FlintPoly, std::uint32_t>>>> factor() const;

    std::string fmt() const;
    std::string fmt_debug() const { return "FlintPoly(" + fmt() + ")"; }

    fmpz_poly_struct* raw() { return p_; }
    const fmpz_poly_struct* raw() const { return p_; }

private:
    fmpz_poly_t p_;
};

struct FlintPoly::PseudoDivrem {
    FlintPoly q;
    FlintPoly r;
    std::uint64_t d;
};

// Owner of one FLINT integer-polynomial factorisation record.
class FlintPolyFactor {
public:
    FlintPolyFactor() { fmpz_poly_factor_init(f_); }
    ~FlintPolyFactor() { fmpz_poly_factor_clear(f_); }
    FlintPolyFactor(const FlintPolyFactor&) = delete;
    FlintPolyFactor& operator=(const FlintPolyFactor&) = delete;

    std::int64_t count() const { return f_->num < 0 ? 0 : f_->num; }
    FlintPoly factor(std::int64_t i) const;
    std::uint32_t exponent(std::int64_t i) const { return static_cast<std::uint32_t>(f_->exp[i]); }
    FlintInteger content() const;

    fmpz_poly_factor_struct* raw() { return f_; }

private:
    fmpz_poly_factor_t f_;
};

// Owner of one dense polynomial over Z/nZ with a word-size modulus fixed at
// creation.
class NmodPoly {
public:
    explicit NmodPoly(std::uint64_t modulus) : modulus_(modulus) { nmod_poly_init(p_, modulus); }
    ~NmodPoly() { nmod_poly_clear(p_); }
    NmodPoly(NmodPoly&& o) noexcept : modulus_(o.modulus_) {
        nmod_poly_init(p_, o.modulus_);
        nmod_poly_swap(p_, o.p_);
    }
    NmodPoly(const NmodPoly&) = delete;
    NmodPoly& operator=(const NmodPoly&) = delete;
    NmodPoly& operator=(NmodPoly&&) = delete;

    std::uint64_t modulus() const { return modulus_; }
    std::int64_t degree() const { return nmod_poly_degree(p_); }
    std::uint64_t coefficient(std::int64_t i) const { return nmod_poly_get_coeff_ui(p_, i); }
    // v must already be reduced below the modulus.
    void set_coefficient(std::int64_t i, std::uint64_t v) { nmod_poly_set_coeff_ui(p_, i, v); }

    nmod_poly_struct* raw() { return p_; }
    const nmod_poly_struct* raw() const { return p_; }

private:
    std::uint64_t modulus_;
    nmod_poly_t p_;
};

class NmodPolyFactor {
public:
    NmodPolyFactor() { nmod_poly_factor_init(f_); }
    ~NmodPolyFactor() { nmod_poly_factor_clear(f_); }
    NmodPolyFactor(const NmodPolyFactor&) = delete;
    NmodPolyFactor& operator=(const NmodPolyFactor&) = delete;

    // Fills the record with the monic irreducible factors of p and returns
    // p's leading coefficient. The modulus must be prime (FLINT aborts or
    // loops otherwise); callers check it.
    std::uint64_t factor(const NmodPoly& p);
    std::int64_t count() const { return f_->num < 0 ? 0 : f_->num; }
    NmodPoly factor_poly(std::int64_t i, std::uint64_t modulus) const;
    std::uint32_t exponent(std::int64_t i) const { return static_cast<std::uint32_t>(f_->exp[i]); }

private:
    nmod_poly_factor_t f_;
};

// The monic gcd of two dense rational polynomials (coefficient of degree i at
// index i, trailing zeros allowed), trimmed; empty when both are zero.
std::vector<mpq_class> rational_poly_gcd(std::span<const mpq_class> a, std::span<const mpq_class> b);
std::vector<mpq_class> rational_poly_mul(std::span<const mpq_class> a, std::span<const mpq_class> b);
// (quotient, remainder), trimmed; b must be nonzero (panics otherwise).
std::pair<std::vector<mpq_class>, std::vector<mpq_class>> rational_poly_divrem(std::span<const mpq_class> a,
                                                                              std::span<const mpq_class> b);

}  // namespace quenlith::flint
