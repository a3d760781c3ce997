#include "flint/integer.hpp"

#include "base/out_of_memory.hpp"
#include "flint/stoppable.hpp"

#include <cstring>

namespace quenlith::flint {

bool valid_utf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int extra;
        if (*p < 0x80) extra = 0;
        else if ((*p & 0xE0) == 0xC0) extra = 1;
        else if ((*p & 0xF0) == 0xE0) extra = 2;
        else if ((*p & 0xF8) == 0xF0) extra = 3;
        else return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

// GMP's own limbs are handed over directly: exact like the decimal text
// the bridge could go through, without its quadratic cost on large values.
mpz_class fmpz_to_mpz(const fmpz* v) {
    mpz_class r;
    fmpz_get_mpz(r.get_mpz_t(), v);
    return r;
}

void fmpz_set_mpz_class(fmpz* out, const mpz_class& v) { fmpz_set_mpz(out, v.get_mpz_t()); }

FlintInteger FlintInteger::from_i64(std::int64_t v) {
    FlintInteger r;
    fmpz_set_si(r.v_, v);
    return r;
}

FlintInteger FlintInteger::from_integer(const mpz_class& v) {
    FlintInteger r;
    fmpz_set_mpz_class(r.v_, v);
    return r;
}

mpz_class FlintInteger::to_integer(const FlintInteger& v) { return fmpz_to_mpz(v.v_); }

FlintInteger FlintInteger::clone() const {
    FlintInteger r;
    fmpz_set(r.v_, v_);
    return r;
}

FlintInteger FlintInteger::gcd(const FlintInteger& a, const FlintInteger& b) {
    FlintInteger r;
    fmpz_gcd(r.v_, a.v_, b.v_);
    return r;
}

FlintInteger FlintInteger::pow_ui(const FlintInteger& a, std::uint64_t e) {
    FlintInteger r;
    fmpz_pow_ui(r.v_, a.v_, e);
    return r;
}

mpz_class pow_stoppable(const mpz_class& b, unsigned long e) {
    // A power of 0, 1 or -1 is a word whatever e is: no helper for it (the
    // monomials x^k of a dense polynomial each raise the coefficient 1).
    const double bits = mpz_cmpabs_ui(b.get_mpz_t(), 1) <= 0
                            ? 1.0
                            : static_cast<double>(mpz_sizeinbase(b.get_mpz_t(), 2)) * static_cast<double>(e);
    // The result and GMP's square of its half, in one block each: more than
    // the reserve covers once past a few million bits.
    require_memory(bits / 4);
    return run_stoppable(bits, [b, e] {
        mpz_class r;
        mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), e);
        return r;
    });
}

FlintInteger FlintInteger::add(const FlintInteger& a, const FlintInteger& b) {
    FlintInteger r;
    fmpz_add(r.v_, a.v_, b.v_);
    return r;
}

FlintInteger FlintInteger::sub(const FlintInteger& a, const FlintInteger& b) {
    FlintInteger r;
    fmpz_sub(r.v_, a.v_, b.v_);
    return r;
}

FlintInteger FlintInteger::mul(const FlintInteger& a, const FlintInteger& b) {
    FlintInteger r;
    fmpz_mul(r.v_, a.v_, b.v_);
    return r;
}

FlintInteger FlintInteger::div(const FlintInteger& a, const FlintInteger& b) {
    if (fmpz_is_zero(b.v_)) panic("FlintInteger: division by zero");
    FlintInteger r;
    fmpz_tdiv_q(r.v_, a.v_, b.v_);
    return r;
}

FlintInteger FlintInteger::rem(const FlintInteger& a, const FlintInteger& b) {
    if (fmpz_is_zero(b.v_)) panic("FlintInteger: division by zero");
    FlintInteger q, r;
    fmpz_tdiv_qr(q.v_, r.v_, a.v_, b.v_);
    return r;
}

FlintInteger FlintInteger::neg(const FlintInteger& a) {
    FlintInteger r;
    fmpz_neg(r.v_, a.v_);
    return r;
}

std::string FlintInteger::fmt() const {
    char* s = fmpz_get_str(nullptr, 10, v_);
    if (!s) return "<err>";
    std::string out = valid_utf8(s) ? std::string(s) : std::string("<utf8-err>");
    flint_free(s);
    return out;
}

FlintInteger FlintIntegerFactor::prime(std::int64_t i) const {
    FlintInteger r;
    fmpz_set(r.raw(), f_->p + i);
    return r;
}

}  // namespace quenlith::flint
