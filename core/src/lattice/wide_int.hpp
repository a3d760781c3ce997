#pragma once

// An exact integer held in a signed 128-bit word while it fits, and in a GMP
// integer beyond. The reducer's basis entries and Gram entries stay within a
// word or two for the lattices it meets most, where one GMP call costs more
// than the arithmetic; every operation checks for overflow and moves to GMP,
// and updates a GMP integer in place.

#include <gmp.h>
#include <gmpxx.h>

#include <algorithm>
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
    explicit WideInt(long v) noexcept { put(v); }
    explicit WideInt(const mpz_class& z) { set(z.get_mpz_t()); }
    static WideInt from_word(__int128 v) noexcept {
        WideInt w;
        w.put(v);
        return w;
    }
    WideInt(const WideInt& o) : lo_(o.lo_), hi_(o.hi_) {
        if (o.z_) {
            z_ = fresh();
            mpz_set(z_, o.z_);
        }
    }
    WideInt(WideInt&& o) noexcept : lo_(o.lo_), hi_(o.hi_), z_(o.z_) {
        o.z_ = nullptr;
        o.lo_ = o.hi_ = 0;
    }
    WideInt& operator=(const WideInt& o) {
        if (this == &o) return *this;
        if (!o.z_) {
            release();
            lo_ = o.lo_;
            hi_ = o.hi_;
        } else {
            if (!z_) z_ = fresh();
            mpz_set(z_, o.z_);
            lo_ = hi_ = 0;
        }
        return *this;
    }
    WideInt& operator=(WideInt&& o) noexcept {
        swap(o);
        return *this;
    }
    ~WideInt() {
        if (z_) release();
    }

    void swap(WideInt& o) noexcept {
        std::swap(lo_, o.lo_);
        std::swap(hi_, o.hi_);
        std::swap(z_, o.z_);
    }

    bool is_word() const noexcept { return z_ == nullptr; }
    __int128 word() const noexcept { return w(); }
    mpz_srcptr big() const noexcept { return z_; }

    int sign() const noexcept {
        if (z_) return mpz_sgn(z_);
        __int128 s = w();
        return (s > 0) - (s < 0);
    }
    bool is_zero() const noexcept { return !z_ && lo_ == 0 && hi_ == 0; }
    // Bits of |x|; 0 for 0.
    std::size_t bits() const noexcept {
        if (z_) return mpz_sizeinbase(z_, 2);
        __int128 s = w();
        unsigned __int128 a = s < 0 ? -static_cast<unsigned __int128>(s) : static_cast<unsigned __int128>(s);
        auto hi = static_cast<std::uint64_t>(a >> 64), lo = static_cast<std::uint64_t>(a);
        if (hi) return 128 - static_cast<std::size_t>(__builtin_clzll(hi));
        return lo ? 64 - static_cast<std::size_t>(__builtin_clzll(lo)) : 0;
    }

    void set(mpz_srcptr z) {
        if (fits_word(z)) {
            release();
            put(read_word(z));
        } else {
            if (!z_) z_ = fresh();
            mpz_set(z_, z);
            lo_ = hi_ = 0;
        }
    }
    void get(mpz_ptr out) const {
        if (z_) {
            mpz_set(out, z_);
            return;
        }
        set_mpz(out, w());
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
            if (y.small() && c.small()) {
                p = static_cast<__int128>(y.low()) * c.low();
                if (!__builtin_sub_overflow(w(), p, &r)) {
                    put(r);
                    return;
                }
            } else if (!__builtin_mul_overflow(y.w(), c.w(), &p) && !__builtin_sub_overflow(w(), p, &r)) {
                put(r);
                return;
            }
        }
        slow(y, c, false);
    }
    // this −= y·c for a multiplier that fits in a long.
    void submul(long y, const WideInt& c) {
        if (!z_ && !c.z_) [[likely]] {
            __int128 p, r;
            if (c.small()) [[likely]] {
                p = static_cast<__int128>(y) * c.low();
                if (!__builtin_sub_overflow(w(), p, &r)) [[likely]] {
                    put(r);
                    return;
                }
            } else if (!__builtin_mul_overflow(static_cast<__int128>(y), c.w(), &p) &&
                       !__builtin_sub_overflow(w(), p, &r)) {
                put(r);
                return;
            }
        }
        submul_long_slow(y, c);
    }
    // The multiplier as a long, when it is one.
    bool as_long(long& y) const noexcept {
        if (z_ || !small()) return false;
        y = low();
        return true;
    }
    // this += y·c
    void addmul(const WideInt& y, const WideInt& c) {
        if (!z_ && !y.z_ && !c.z_) {
            __int128 p, r;
            if (y.small() && c.small()) {
                p = static_cast<__int128>(y.low()) * c.low();
                if (!__builtin_add_overflow(w(), p, &r)) {
                    put(r);
                    return;
                }
            } else if (!__builtin_mul_overflow(y.w(), c.w(), &p) && !__builtin_add_overflow(w(), p, &r)) {
                put(r);
                return;
            }
        }
        slow(y, c, true);
    }
    void add(const WideInt& y) {
        if (!z_ && !y.z_) {
            __int128 r;
            if (!__builtin_add_overflow(w(), y.w(), &r)) {
                put(r);
                return;
            }
        }
        if (&y == this) {
            WideInt t(y);
            add(t);
            return;
        }
        promote();
        if (y.z_) {
            mpz_add(z_, z_, y.z_);
        } else {
            mpz_ptr t = scratch(0);
            set_mpz(t, y.w());
            mpz_add(z_, z_, t);
        }
        demote();
    }

    // The nearest float of type T below |x|·(1 + 2^(1−digits)) in magnitude,
    // with rad ≥ |x − value|; ±inf when x is beyond T's range.
    template <class T>
    T approx(T& rad) const {
        constexpr int digits = std::numeric_limits<T>::digits;
        if (!z_) {
            if (small()) {
                // One conversion instruction, and exact below 2^digits.
                long s = low();
                T v = static_cast<T>(s);
                if constexpr (digits >= 64) {
                    rad = 0;
                } else {
                    unsigned long a = s < 0 ? 0UL - static_cast<unsigned long>(s) : static_cast<unsigned long>(s);
                    rad = (a >> digits) == 0 ? T(0) : std::fabs(v) * std::numeric_limits<T>::epsilon();
                }
                return v;
            }
            __int128 s = w();
            unsigned __int128 a = s < 0 ? -static_cast<unsigned __int128>(s) : static_cast<unsigned __int128>(s);
            T v = static_cast<T>(a);
            rad = (a >> digits) == 0 ? T(0) : v * std::numeric_limits<T>::epsilon();
            return s < 0 ? -v : v;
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
            w.put(static_cast<long>(v));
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

    // Kernels on whole rows of entries. A row is small when its bit length
    // (the largest of its entries) is at most kSmallBits: every entry is then
    // a word that fits a long, and the kernels below touch nothing else.
    static constexpr std::size_t kSmallBits = 63;
    static std::size_t row_bits(const WideInt* x, std::size_t m) noexcept {
        std::uint64_t acc = 0;
        std::size_t wide = 0;
        for (std::size_t t = 0; t < m; ++t) {
            if (!x[t].z_ && x[t].small()) acc |= magnitude(x[t].low());
            else wide = std::max(wide, x[t].bits());
        }
        return std::max<std::size_t>(bit_length(acc), wide);
    }
    // x_t −= Σ_i y_i·c_it over count ≤ kSmallBatch rows c_i, in one sweep,
    // for rows of bit lengths bx ≤ 60 and bc_i with |y_i| < 2^by_i and
    // by_i + bc_i ≤ 59: every partial sum stays below 2^60 + 4·2^59 < 2^62,
    // so nothing overflows. The bit length of the new x.
    static constexpr std::size_t kSmallBatch = 4;
    static std::size_t submul_small(WideInt* x, const long* y, const WideInt* const* c, std::size_t count,
                                    std::size_t m) noexcept {
        switch (count) {
            case 1: return submul_small_n<1>(x, y, c, m);
            case 2: return submul_small_n<2>(x, y, c, m);
            case 3: return submul_small_n<3>(x, y, c, m);
            default: return submul_small_n<4>(x, y, c, m);
        }
    }
    // The entries of a small row as floats, each within half an ulp.
    template <class T>
    static void small_to_float(const WideInt* x, std::size_t m, T* out) noexcept {
        for (std::size_t t = 0; t < m; ++t) out[t] = static_cast<T>(x[t].low());
    }
    template <std::size_t N>
    static std::size_t submul_small_n(WideInt* x, const long* y, const WideInt* const* c, std::size_t m) noexcept {
        std::uint64_t acc = 0;
        for (std::size_t t = 0; t < m; ++t) {
            long v = x[t].low();
            for (std::size_t i = 0; i < N; ++i) v -= y[i] * c[i][t].low();
            x[t].lo_ = static_cast<std::uint64_t>(v);
            x[t].hi_ = static_cast<std::uint64_t>(v >> 63);
            acc |= magnitude(v);
        }
        return bit_length(acc);
    }
    static std::size_t bit_length(std::uint64_t a) noexcept {
        return a ? 64 - static_cast<std::size_t>(__builtin_clzll(a)) : 0;
    }
    static std::uint64_t magnitude(long v) noexcept {
        return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    }

    bool operator==(const WideInt& o) const {
        if (!z_ && !o.z_) return lo_ == o.lo_ && hi_ == o.hi_;
        mpz_class a = get(), b = o.get();
        return a == b;
    }

private:
    __int128 w() const noexcept {
        return static_cast<__int128>((static_cast<unsigned __int128>(hi_) << 64) | lo_);
    }
    void put(__int128 v) noexcept {
        auto u = static_cast<unsigned __int128>(v);
        lo_ = static_cast<std::uint64_t>(u);
        hi_ = static_cast<std::uint64_t>(u >> 64);
    }
    // Whether the word fits in a long, read off its halves.
    bool small() const noexcept { return hi_ == static_cast<std::uint64_t>(static_cast<long>(lo_) >> 63); }
    long low() const noexcept { return static_cast<long>(lo_); }

    static void set_mpz(mpz_ptr out, __int128 s) {
        unsigned __int128 a = s < 0 ? -static_cast<unsigned __int128>(s) : static_cast<unsigned __int128>(s);
        mp_limb_t* d = mpz_limbs_write(out, 2);
        d[0] = static_cast<mp_limb_t>(a);
        d[1] = static_cast<mp_limb_t>(a >> 64);
        mp_size_t n = d[1] ? 2 : d[0] ? 1 : 0;
        mpz_limbs_finish(out, s < 0 ? -n : n);
    }
    // GMP integers given up by values that went back to a word, kept with
    // their limbs for the next value that outgrows one: a value that moves
    // about the edge of a word would otherwise allocate and free at every
    // operation.
    struct Spares {
        static constexpr std::size_t kKeep = 64;
        // Limbs of the largest integer kept.
        static constexpr long kKeepLimbs = 16;
        mpz_ptr z[kKeep];
        std::size_t n = 0;
        ~Spares() {
            for (std::size_t i = 0; i < n; ++i) {
                mpz_clear(z[i]);
                delete z[i];
            }
        }
    };
    static Spares& spares() {
        thread_local Spares s;
        return s;
    }
    static mpz_ptr fresh() {
        Spares& s = spares();
        if (s.n > 0) return s.z[--s.n];
        mpz_ptr z = new __mpz_struct;
        mpz_init2(z, 256);
        return z;
    }
    void release() noexcept {
        if (!z_) return;
        Spares& s = spares();
        if (s.n < Spares::kKeep && z_->_mp_alloc <= Spares::kKeepLimbs) {
            s.z[s.n++] = z_;
        } else {
            mpz_clear(z_);
            delete z_;
        }
        z_ = nullptr;
    }
    // Whether z lies in (−2^127, 2^127), read off its limbs.
    static bool fits_word(mpz_srcptr z) noexcept {
        std::size_t n = mpz_size(z);
        return n < 2 || (n == 2 && (mpz_getlimbn(z, 1) >> 63) == 0);
    }
    static __int128 read_word(mpz_srcptr z) noexcept {
        std::size_t n = mpz_size(z);
        unsigned __int128 a = 0;
        if (n > 0) a = mpz_getlimbn(z, 0);
        if (n > 1) a |= static_cast<unsigned __int128>(mpz_getlimbn(z, 1)) << 64;
        return mpz_sgn(z) < 0 ? -static_cast<__int128>(a) : static_cast<__int128>(a);
    }
    // Moves a word value into the GMP integer, which the operation that
    // overflowed then updates in place.
    void promote() {
        if (z_) return;
        z_ = fresh();
        set_mpz(z_, w());
        lo_ = hi_ = 0;
    }
    // Back to a word once the value fits one again.
    void demote() noexcept {
        if (!fits_word(z_)) return;
        put(read_word(z_));
        release();
    }
    // Temporaries for operands held as words; two, since both operands of
    // one product may be.
    static mpz_ptr scratch(int i) {
        thread_local struct Temps {
            mpz_t z[2];
            Temps() {
                mpz_init2(z[0], 256);
                mpz_init2(z[1], 256);
            }
            ~Temps() {
                mpz_clear(z[0]);
                mpz_clear(z[1]);
            }
        } temps;
        return temps.z[i];
    }
    // this ±= y·c in place, where the word arithmetic overflowed or an
    // operand is a GMP integer.
    [[gnu::noinline]] void slow(const WideInt& y, const WideInt& c, bool add) {
        if (&y == this || &c == this) {
            WideInt yy(y), cc(c);
            slow(yy, cc, add);
            return;
        }
        promote();
        const WideInt& big = y.z_ ? y : c;
        const WideInt& other = y.z_ ? c : y;
        if (!big.z_) {
            // Both words, whose product or sum overflowed.
            mpz_ptr t = scratch(0);
            set_mpz(t, y.w());
            if (c.small()) {
                mul_long(t, c.low(), add);
            } else {
                mpz_ptr u = scratch(1);
                set_mpz(u, c.w());
                if (add) mpz_addmul(z_, t, u);
                else mpz_submul(z_, t, u);
            }
        } else if (other.z_) {
            if (add) mpz_addmul(z_, big.z_, other.z_);
            else mpz_submul(z_, big.z_, other.z_);
        } else if (other.small()) {
            mul_long(big.z_, other.low(), add);
        } else {
            mpz_ptr t = scratch(0);
            set_mpz(t, other.w());
            if (add) mpz_addmul(z_, big.z_, t);
            else mpz_submul(z_, big.z_, t);
        }
        demote();
    }
    [[gnu::noinline]] void submul_long_slow(long y, const WideInt& c) {
        if (z_ && c.z_) {
            mul_long(c.z_, y, false);
            demote();
            return;
        }
        slow(WideInt(y), c, false);
    }
    // z ±= x·v.
    void mul_long(mpz_srcptr x, long v, bool add) {
        unsigned long a = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        if ((v < 0) != add) mpz_addmul_ui(z_, x, a);
        else mpz_submul_ui(z_, x, a);
    }

    // The word as two halves: a 16-byte member would be moved through the
    // vector registers, and a value just computed in a pair of general
    // registers would go through memory on its way there.
    std::uint64_t lo_ = 0, hi_ = 0;
    mpz_ptr z_ = nullptr;
};

}  // namespace quenlith::lattice
