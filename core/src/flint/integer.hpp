#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flint/compat.hpp"
#include "base/panic.hpp"

namespace quenlith::flint {

// Owner of one FLINT integer. Moved, never shared; copies only by clone().
class FlintInteger {
public:
    FlintInteger() { fmpz_init(v_); }
    ~FlintInteger() { fmpz_clear(v_); }
    FlintInteger(FlintInteger&& o) noexcept {
        fmpz_init(v_);
        fmpz_swap(v_, o.v_);
    }
    FlintInteger& operator=(FlintInteger&& o) noexcept {
        fmpz_swap(v_, o.v_);
        return *this;
    }
    FlintInteger(const FlintInteger&) = delete;
    FlintInteger& operator=(const FlintInteger&) = delete;

    static FlintInteger from_i64(std::int64_t v);
    // The bridge to the system's big integers (GMP's), exact for every value.
    static FlintInteger from_integer(const mpz_class& v);
    static mpz_class to_integer(const FlintInteger& v);
    mpz_class to_integer() const { return to_integer(*this); }

    std::int64_t to_i64() const { return fmpz_get_si(v_); }
    FlintInteger clone() const;
    static bool eq(const FlintInteger& a, const FlintInteger& b) { return fmpz_equal(a.v_, b.v_); }
    static FlintInteger gcd(const FlintInteger& a, const FlintInteger& b);
    static FlintInteger pow_ui(const FlintInteger& a, std::uint64_t e);

    static FlintInteger add(const FlintInteger& a, const FlintInteger& b);
    static FlintInteger sub(const FlintInteger& a, const FlintInteger& b);
    static FlintInteger mul(const FlintInteger& a, const FlintInteger& b);
    // Quotient rounded toward zero; the divisor must be nonzero.
    static FlintInteger div(const FlintInteger& a, const FlintInteger& b);
    // Remainder with the sign of the dividend; the divisor must be nonzero.
    static FlintInteger rem(const FlintInteger& a, const FlintInteger& b);
    static FlintInteger neg(const FlintInteger& a);
    static FlintInteger add(FlintInteger&& a, FlintInteger&& b) { return add(static_cast<const FlintInteger&>(a), b); }
    static FlintInteger sub(FlintInteger&& a, FlintInteger&& b) { return sub(static_cast<const FlintInteger&>(a), b); }
    static FlintInteger mul(FlintInteger&& a, FlintInteger&& b) { return mul(static_cast<const FlintInteger&>(a), b); }
    static FlintInteger div(FlintInteger&& a, FlintInteger&& b) { return div(static_cast<const FlintInteger&>(a), b); }
    static FlintInteger rem(FlintInteger&& a, FlintInteger&& b) { return rem(static_cast<const FlintInteger&>(a), b); }
    static FlintInteger neg(FlintInteger&& a) { return neg(static_cast<const FlintInteger&>(a)); }

    bool is_zero() const { return fmpz_is_zero(v_); }
    int sign() const { return fmpz_sgn(v_); }

    std::string fmt() const;
    std::string fmt_debug() const { return "FlintInteger(" + fmt() + ")"; }

    fmpz* raw() { return v_; }
    const fmpz* raw() const { return v_; }

private:
    fmpz_t v_;
};

// b^e by GMP; a power of a billion bits takes seconds, so a large one runs
// as a stoppable job (flint/stoppable.hpp) and Ctrl-C can stop it.
mpz_class pow_stoppable(const mpz_class& b, unsigned long e);

// Owner of one FLINT integer factorisation record.
class FlintIntegerFactor {
public:
    FlintIntegerFactor() { fmpz_factor_init(f_); }
    ~FlintIntegerFactor() { fmpz_factor_clear(f_); }
    FlintIntegerFactor(const FlintIntegerFactor&) = delete;
    FlintIntegerFactor& operator=(const FlintIntegerFactor&) = delete;

    std::int64_t count() const { return f_->num < 0 ? 0 : f_->num; }
    FlintInteger prime(std::int64_t i) const;
    std::uint64_t exponent(std::int64_t i) const { return f_->exp[i]; }
    int sign() const { return f_->sign; }

    fmpz_factor_struct* raw() { return f_; }

private:
    fmpz_factor_t f_;
};

// Owner of a FLINT comb of word-size primes and its scratch, for reducing
// integers modulo all of them at once and recombining residues by the
// Chinese remainder theorem (fmpz_multi_mod_ui, fmpz_multi_CRT_ui).
struct PrimeComb {
    fmpz_comb_t comb;
    fmpz_comb_temp_t temp;
    explicit PrimeComb(const std::vector<flint_ulong>& primes) {
        fmpz_comb_init(comb, primes.data(), static_cast<slong>(primes.size()));
        fmpz_comb_temp_init(temp, comb);
    }
    ~PrimeComb() {
        fmpz_comb_temp_clear(temp);
        fmpz_comb_clear(comb);
    }
    PrimeComb(const PrimeComb&) = delete;
    PrimeComb& operator=(const PrimeComb&) = delete;
};

// Whether a UTF-8 check passes; FLINT's text is ASCII in practice.
bool valid_utf8(const char* s);

// The two directions of the integer bridge on raw FLINT integers, used by
// the polynomial conversions; exact for every value.
mpz_class fmpz_to_mpz(const fmpz* v);
void fmpz_set_mpz_class(fmpz* out, const mpz_class& v);

}  // namespace quenlith::flint
