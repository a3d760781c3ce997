#pragma once

// An exact integer held in a signed 128-bit word while it fits, and in a GMP
// integer beyond. The reducer's basis entries and Gram entries stay within a
// word or two for the lattices it meets most, where one GMP call costs more
// than the arithmetic; every operation checks for overflow and moves to GMP.

#include <gmp.h>
#include <gmpxx.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace quenlith::lattice {

static_assert(GMP_NUMB_BITS == 64, "the word conversions read 64-bit limbs");

class WideInt {
public:
    WideInt() noexcept = default;
    explicit WideInt(long v) noexcept : s_(v) {}
    explicit WideInt(const mpz_class& z) { set(z.get_mpz_t()); }
    static WideInt from_word(__int128 v) noexcept {
        WideInt w;
        w.s_ = v;
        return w;
    }
    WideInt(const WideInt& o) : s_(o.s_) {
        if (o.z_) {
            z_ = new __mpz_struct;
            mpz_init_set(z_, o.z_);
        }
    }
    WideInt(WideInt&& o) noexcept : s_(o.s_), z_(o.z_) {
        o.z_ = nullptr;
        o.s_ = 0;
    }
    WideInt& operator=(const WideInt& o) {
        if (this != &o) {
            WideInt t(o);
            swap(t);
        }
        return *this;
    }
    WideInt& operator=(WideInt&& o) noexcept {
        swap(o);
        return *this;
    }
    ~WideInt() { release(); }

    void swap(WideInt& o) noexcept {
        std::swap(s_, o.s_);
        std::swap(z_, o.z_);
    }

    bool is_word() const noexcept { return z_ == nullptr; }
    __int128 word() const noexcept { return s_; }
    mpz_srcptr big() const noexcept { return z_; }

    int sign() const noexcept { return z_ ? mpz_sgn(z_) : (s_ > 0) - (s_ < 0); }
    bool is_zero() const noexcept { return !z_ && s_ == 0; }
    // Bits of |x|; 0 for 0.
    std::size_t bits() const noexcept {
        if (z_) return mpz_sizeinbase(z_, 2);
        unsigned __int128 a = s_ < 0 ? -static_cast<unsigned __int128>(s_) : static_cast<unsigned __int128>(s_);
        auto hi = static_cast<std::uint64_t>(a >> 64), lo = static_cast<std::uint64_t>(a);
        if (hi) return 128 - static_cast<std::size_t>(__builtin_clzll(hi));
        return lo ? 64 - static_cast<std::size_t>(__builtin_clzll(lo)) : 0;
    }

    void set(mpz_srcptr z) {
        if (mpz_sizeinbase(z, 2) <= 127) {
            release();
            unsigned __int128 a = 0;
            std::size_t n = mpz_size(z);
            if (n > 0) a = mpz_getlimbn(z, 0);
            if (n > 1) a |= static_cast<unsigned __int128>(mpz_getlimbn(z, 1)) << 64;
            s_ = mpz_sgn(z) < 0 ? -static_cast<__int128>(a) : static_cast<__int128>(a);
        } else {
            if (!z_) {
                z_ = new __mpz_struct;
                mpz_init(z_);
            }
            mpz_set(z_, z);
            s_ = 0;
        }
    }
    void get(mpz_ptr out) const {
        if (z_) {
            mpz_set(out, z_);
            return;
        }
        set_mpz(out, s_);
    }
    mpz_class get() const {
        mpz_class z;
        get(z.get_mpz_t());
        return z;
    }

    // this −= y·c
    void submul(const WideInt& y, const WideInt& c) {
        if (!z_ && !y.z_ && !c.z_) {
            __int128 p, r;
            if (fits_long(y.s_) && fits_long(c.s_)) {
                p = static_cast<__int128>(static_cast<long>(y.s_)) * static_cast<long>(c.s_);
                if (!__builtin_sub_overflow(s_, p, &r)) {
                    s_ = r;
                    return;
                }
            } else if (!__builtin_mul_overflow(y.s_, c.s_, &p) && !__builtin_sub_overflow(s_, p, &r)) {
                s_ = r;
                return;
            }
        }
        slow(y, c, false);
    }
    // this −= y·c for a multiplier that fits in a long.
    void submul(long y, const WideInt& c) {
        if (!z_ && !c.z_ && fits_long(c.s_)) {
            __int128 p = static_cast<__int128>(y) * static_cast<long>(c.s_), r;
            if (!__builtin_sub_overflow(s_, p, &r)) {
                s_ = r;
                return;
            }
        }
        submul(WideInt(y), c);
    }
    // The multiplier as a long, when it is one.
    bool as_long(long& y) const noexcept {
        if (z_ || !fits_long(s_)) return false;
        y = static_cast<long>(s_);
        return true;
    }
    // this += y·c
    void addmul(const WideInt& y, const WideInt& c) {
        if (!z_ && !y.z_ && !c.z_) {
            __int128 p, r;
            if (!__builtin_mul_overflow(y.s_, c.s_, &p) && !__builtin_add_overflow(s_, p, &r)) {
                s_ = r;
                return;
            }
        }
        slow(y, c, true);
    }
    void add(const WideInt& y) {
        if (!z_ && !y.z_) {
            __int128 r;
            if (!__builtin_add_overflow(s_, y.s_, &r)) {
                s_ = r;
                return;
            }
        }
        slow(y, WideInt(1), true);
    }

    // The nearest float of type T below |x|·(1 + 2^(1−digits)) in magnitude,
    // with rad ≥ |x − value|; ±inf when x is beyond T's range.
    template <class T>
    T approx(T& rad) const {
        constexpr int digits = std::numeric_limits<T>::digits;
        if (!z_) {
            unsigned __int128 a = s_ < 0 ? -static_cast<unsigned __int128>(s_) : static_cast<unsigned __int128>(s_);
            T v = static_cast<T>(a);
            rad = (a >> digits) == 0 ? T(0) : v * std::numeric_limits<T>::epsilon();
            return s_ < 0 ? -v : v;
        }
        // The top 64 bits, truncated.
        std::size_t n = mpz_size(z_);
        std::uint64_t hi = mpz_getlimbn(z_, n - 1), lo = mpz_getlimbn(z_, n - 2);
        int lz = __builtin_clzll(hi);
        std::uint64_t top = lz ? (hi << lz) | (lo >> (64 - lz)) : hi;
        long shift = 64 * static_cast<long>(n) - lz - 64;
        if (shift > std::numeric_limits<T>::max_exponent - 66) {
            rad = std::numeric_limits<T>::infinity();
            return std::numeric_limits<T>::infinity();
        }
        T v = std::ldexp(static_cast<T>(top), static_cast<int>(shift));
        rad = 4 * v * std::numeric_limits<T>::epsilon();
        return mpz_sgn(z_) < 0 ? -v : v;
    }

    // The integer-valued float v, exactly.
    template <class T>
    static WideInt from_float(T v) {
        WideInt w;
        if (std::fabs(v) < T(0x1p62)) {
            w.s_ = static_cast<long>(v);
            return w;
        }
        static_assert(std::numeric_limits<T>::digits <= 64);
        int e;
        T f = std::frexp(std::fabs(v), &e);
        mpz_class z(static_cast<unsigned long>(std::ldexp(f, 64)));
        int sh = e - 64;
        if (sh > 0) mpz_mul_2exp(z.get_mpz_t(), z.get_mpz_t(), static_cast<mp_bitcnt_t>(sh));
        else mpz_tdiv_q_2exp(z.get_mpz_t(), z.get_mpz_t(), static_cast<mp_bitcnt_t>(-sh));
        if (v < 0) mpz_neg(z.get_mpz_t(), z.get_mpz_t());
        w.set(z.get_mpz_t());
        return w;
    }

    bool operator==(const WideInt& o) const {
        if (!z_ && !o.z_) return s_ == o.s_;
        mpz_class a = get(), b = o.get();
        return a == b;
    }

private:
    static bool fits_long(__int128 v) noexcept { return v == static_cast<long>(v); }
    static void set_mpz(mpz_ptr out, __int128 s) {
        unsigned __int128 a = s < 0 ? -static_cast<unsigned __int128>(s) : static_cast<unsigned __int128>(s);
        mpz_set_ui(out, static_cast<unsigned long>(a >> 64));
        mpz_mul_2exp(out, out, 64);
        mpz_add_ui(out, out, static_cast<unsigned long>(a));
        if (s < 0) mpz_neg(out, out);
    }
    void release() noexcept {
        if (z_) {
            mpz_clear(z_);
            delete z_;
            z_ = nullptr;
        }
    }
    void slow(const WideInt& y, const WideInt& c, bool add) {
        thread_local mpz_class a, yy, cc;
        get(a.get_mpz_t());
        y.get(yy.get_mpz_t());
        c.get(cc.get_mpz_t());
        if (add) mpz_addmul(a.get_mpz_t(), yy.get_mpz_t(), cc.get_mpz_t());
        else mpz_submul(a.get_mpz_t(), yy.get_mpz_t(), cc.get_mpz_t());
        set(a.get_mpz_t());
    }

    __int128 s_ = 0;
    mpz_ptr z_ = nullptr;
};

}  // namespace quenlith::lattice
