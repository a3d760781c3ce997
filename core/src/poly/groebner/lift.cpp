#include "poly/groebner/lift.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/compat.hpp"
#include "flint/integer.hpp"
#include "flint/poly.hpp"
#include "flint/stoppable.hpp"
#include "fp/fp.hpp"
#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/f4.hpp"
#include "poly/groebner/f5.hpp"
#include "poly/groebner/fglm.hpp"
#include "poly/groebner/modular.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly::groebner {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Candidates that the exact proof refuses before the method gives up: a
// refusal means that several primes agreed on a wrong basis, which takes
// an input built against the primes.
constexpr int kMaxProofAttempts = 3;

// Word primes from the largest below kMaxF4Prime + 1 down. Every lift
// takes the first few, which are found once per process.
class PrimeSource {
public:
    u32 next() {
        static const std::array<u32, kSharedPrimes> shared = [] {
            std::array<u32, kSharedPrimes> a{};
            u64 q = u64{kMaxF4Prime} + 1;
            for (u32& p : a) p = static_cast<u32>(q = below(q));
            return a;
        }();
        if (taken_ < shared.size()) return static_cast<u32>(last_ = shared[taken_++]);
        return static_cast<u32>(last_ = below(last_));
    }

private:
    static constexpr std::size_t kSharedPrimes = 32;

    static u64 below(u64 q) {
        do {
            if (q <= 3) panic("lift: out of word primes");
            --q;
        } while (!fp::is_prime_u64(q));
        return q;
    }

    std::size_t taken_ = 0;
    u64 last_ = u64{kMaxF4Prime} + 1;
};

bool is_homogeneous(const ZPoly& f) {
    return std::all_of(f.degs.begin(), f.degs.end(), [&](u64 d) { return d == f.degs.front(); });
}

// f with a last variable t making every term of f's total degree. Under
// GRevLex with t last the terms keep their order.
ZPoly homogenize(const ZPoly& f, std::size_t n) {
    const u64 d = f.total_degree();
    ZPoly h;
    h.exps.reserve(f.size() * (n + 1));
    for (std::size_t i = 0; i < f.size(); ++i) {
        const u32* m = f.mono(i, n);
        h.exps.insert(h.exps.end(), m, m + n);
        h.exps.push_back(static_cast<u32>(d - f.degs[i]));
    }
    h.degs.assign(f.size(), d);
    h.coeffs = f.coeffs;
    h.sugar = d;
    return h;
}

template <class P>
P dehomogenize(const P& h, std::size_t n, bool with_coeffs = true) {
    P f;
    f.exps.reserve(h.size() * n);
    for (std::size_t i = 0; i < h.size(); ++i) {
        const u32* m = h.exps.data() + i * (n + 1);
        f.exps.insert(f.exps.end(), m, m + n);
        f.degs.push_back(h.degs[i] - m[n]);
    }
    if (with_coeffs) f.coeffs = h.coeffs;
    return f;
}

// The terms of f in the order of `ring` (f's own order may be another).
ZPoly sorted_in(const ZPoly& f, const Ring& ring) {
    const std::size_t n = ring.n();
    std::vector<std::size_t> idx(f.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        return ring.compare(f.mono(a, n), f.degs[a], f.mono(b, n), f.degs[b]) > 0;
    });
    ZPoly g;
    g.exps.reserve(f.exps.size());
    for (std::size_t i : idx) {
        g.exps.insert(g.exps.end(), f.mono(i, n), f.mono(i, n) + n);
        g.degs.push_back(f.degs[i]);
        g.coeffs.push_back(f.coeffs[i]);
    }
    g.sugar = f.sugar;
    make_primitive(g);
    return g;
}

std::optional<std::vector<ModPoly>> images(const std::vector<ZPoly>& f, std::size_t n, u32 p) {
    std::vector<ModPoly> out;
    out.reserve(f.size());
    for (const ZPoly& g : f) {
        auto im = mod_image(g, n, p);
        if (!im) return std::nullopt;
        out.push_back(std::move(*im));
    }
    return out;
}

// The leading monomials of a basis, one after the other.
std::vector<u32> signature(const std::vector<ModPoly>& basis, std::size_t n) {
    std::vector<u32> s;
    s.reserve(basis.size() * n);
    for (const ModPoly& g : basis) s.insert(s.end(), g.exps.begin(), g.exps.begin() + static_cast<std::ptrdiff_t>(n));
    return s;
}

u64 mpz_bytes(const mpz_class& z) { return sizeof(mpz_class) + mpz_size(z.get_mpz_t()) * sizeof(mp_limb_t); }

static_assert(sizeof(mp_limb_t) == sizeof(u64), "residues held as 64-bit limbs");

// The bases of one set of leading monomials, combined by Chinese
// remaindering: per polynomial the union of the primes' supports, a term
// missing from one prime's image having the residue 0 there.
class Accumulator {
public:
    explicit Accumulator(Ring ring) : ring_(ring) {}

    std::size_t primes() const { return primes_; }
    // Whether every coefficient of the last reconstruction, as the fraction
    // n/d it was read off, left kSlackBits of the modulus M unused
    // (|n|·d < M/2^16 about). A residue with no such fraction behind it
    // still has one with probability about 2^-10 for the moduli of one
    // word, less for larger ones: a wrong candidate rarely has them all.
    bool slack() const { return slack_; }
    u64 bytes() const { return bytes_; }

    void add(const std::vector<ModPoly>& img, u32 p) {
        const std::size_t n = ring_.n();
        if (primes_ == 0) {
            for (const ModPoly& g : img) {
                Terms t{g.exps, g.degs, {}, {}};
                t.words.assign(g.coeffs.begin(), g.coeffs.end());
                polys_.push_back(std::move(t));
            }
            modulus_ = p;
            primes_ = 1;
            words_ = true;
            recount();
            return;
        }
        if (img.size() != polys_.size()) panic("lift: images of different shapes in one group");
        // The primes differ, so the product of the earlier ones is a unit.
        const u64 minv = fp::fp_inverse(mpz_fdiv_ui(modulus_.get_mpz_t(), p), p);
        if (words_ && add_in_words(img, p, minv)) return;
        to_integers();
        // Room for one limb more than the modulus has: the sum below stays
        // under the modulus times p.
        const std::size_t ml = mpz_size(modulus_.get_mpz_t());
        if (stride_ < ml + 1) widen(ml + 2);
        const mp_limb_t* mod = modulus_.get_mpz_t()->_mp_d;
        const std::size_t w = stride_;
        // c + M·t with t = (r − c)/M mod p: c mod p and c + M·t in place.
        const auto lift = [&](mp_limb_t* c, u64 r) {
            const u64 cm = mpn_mod_1(c, static_cast<mp_size_t>(ml), p);
            const u64 t = (r + p - cm) % p * minv % p;
            if (t != 0) c[ml] += mpn_addmul_1(c, mod, static_cast<mp_size_t>(ml), t);
        };
        for (std::size_t k = 0; k < img.size(); ++k) {
            poll_cancel();
            const ModPoly& g = img[k];
            Terms& a = polys_[k];
            if (a.exps == g.exps) {
                // The same support (mostly): each residue in place.
                for (std::size_t i = 0; i < g.size(); ++i) lift(a.limbs.data() + i * w, g.coeffs[i]);
                continue;
            }
            Terms out;
            out.exps.reserve(std::max(a.exps.size(), g.exps.size()));
            std::size_t i = 0, j = 0;
            while (i < a.degs.size() || j < g.size()) {
                int c = i == a.degs.size() ? -1
                        : j == g.size()    ? 1
                                           : ring_.compare(a.exps.data() + i * n, a.degs[i], g.exps.data() + j * n, g.degs[j]);
                const std::size_t at = out.limbs.size();
                if (c >= 0) {
                    out.exps.insert(out.exps.end(), a.exps.begin() + static_cast<std::ptrdiff_t>(i * n),
                                    a.exps.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
                    out.degs.push_back(a.degs[i]);
                    out.limbs.insert(out.limbs.end(), a.limbs.begin() + static_cast<std::ptrdiff_t>(i * w),
                                     a.limbs.begin() + static_cast<std::ptrdiff_t>((i + 1) * w));
                    lift(out.limbs.data() + at, c == 0 ? g.coeffs[j] : 0);
                    ++i;
                    if (c == 0) ++j;
                } else {
                    out.exps.insert(out.exps.end(), g.exps.begin() + static_cast<std::ptrdiff_t>(j * n),
                                    g.exps.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
                    out.degs.push_back(g.degs[j]);
                    out.limbs.resize(at + w, 0);
                    lift(out.limbs.data() + at, g.coeffs[j]);
                    ++j;
                }
            }
            a = std::move(out);
        }
        modulus_ *= p;
        ++primes_;
        recount();
    }

    // The rational coefficients with numerator and denominator below
    // √(M/2) for the product M of the primes, as primitive integer
    // polynomials; nothing when one has none. Coefficients of one
    // polynomial mostly share their denominators, so each is first tried
    // with the denominators found so far. The work is in FLINT integers,
    // which hold the residues of the first primes in a word.
    // With `strict`, each fraction found by a reconstruction of its own
    // must also leave a word's slack, |n|·d < M/2^32: most residues modulo M
    // have a fraction within the bound, few one that much shorter, so that
    // a try made with too few primes stops at the first coefficient not yet
    // determined.
    std::optional<std::vector<ZPoly>> reconstruct(bool strict) {
        slack_ = true;
        if (mpz_sizeinbase(modulus_.get_mpz_t(), 2) <= kWordModulusBits)
            if (auto out = reconstruct_in_words(strict)) return std::move(*out);
        to_integers();
        const std::size_t n = ring_.n();
        // The products and remainders in GMP integers whose storage the
        // loop reuses; the fractions from FLINT, bounded as
        // _fmpq_reconstruct_fmpz bounds them (|n|, d ≤ √((M−1)/2)), the
        // bound found once.
        mpz_class half = modulus_ / 2, bound, a, d, q;
        mpz_sqrt(bound.get_mpz_t(), half.get_mpz_t());
        flint::FlintInteger m, fbound, c, fnum, fden;
        flint::fmpz_set_mpz_class(m.raw(), modulus_);
        flint::fmpz_set_mpz_class(fbound.raw(), bound);
        const std::size_t mbits = mpz_sizeinbase(modulus_.get_mpz_t(), 2);
        std::vector<mpz_class> nums(max_terms()), dens(max_terms());
        const auto fraction = [&](mpz_srcptr r, mpz_class& num, mpz_class& den) {
            fmpz_set_mpz(c.raw(), r);
            if (!_fmpq_reconstruct_fmpz_2(fnum.raw(), fden.raw(), c.raw(), m.raw(), fbound.raw(), fbound.raw()))
                return false;
            if (strict && fmpz_bits(fnum.raw()) + fmpz_bits(fden.raw()) + 32 > mbits) return false;
            fmpz_get_mpz(num.get_mpz_t(), fnum.raw());
            fmpz_get_mpz(den.get_mpz_t(), fden.raw());
            return true;
        };
        // One coefficient first, the last of the last polynomial (the
        // constant term of the eliminant in lex, among the largest): while
        // the primes are too few it fails alone, at the cost of one.
        for (auto t = polys_.rbegin(); t != polys_.rend(); ++t) {
            std::size_t k = terms_of(*t);
            while (k > 0 && mpz_sgn(residue(*t, k - 1)) == 0) --k;
            if (k == 0) continue;
            if (!fraction(residue(*t, k - 1), nums[0], dens[0])) return std::nullopt;
            break;
        }
        std::vector<ZPoly> out;
        out.reserve(polys_.size());
        for (const Terms& t : polys_) {
            poll_cancel();
            d = 1;
            const std::size_t len = terms_of(t);
            for (std::size_t k = 0; k < len; ++k) {
                mpz_srcptr r = residue(t, k);
                if (mpz_sgn(r) == 0) {
                    nums[k] = 0;
                    continue;
                }
                // The residue times the denominator so far, centred.
                mpz_mul(a.get_mpz_t(), r, d.get_mpz_t());
                mpz_tdiv_r(a.get_mpz_t(), a.get_mpz_t(), modulus_.get_mpz_t());
                if (a > half) a -= modulus_;
                if (mpz_cmpabs(a.get_mpz_t(), bound.get_mpz_t()) <= 0 && d <= bound) {
                    mpz_swap(nums[k].get_mpz_t(), a.get_mpz_t());
                    dens[k] = d;
                } else {
                    if (!fraction(r, nums[k], dens[k])) return std::nullopt;
                    mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), dens[k].get_mpz_t());
                }
                if (slack_ && mpz_sizeinbase(nums[k].get_mpz_t(), 2) + mpz_sizeinbase(dens[k].get_mpz_t(), 2) + kSlackBits > mbits)
                    slack_ = false;
            }
            ZPoly z;
            z.exps.reserve(t.exps.size());
            z.degs.reserve(len);
            z.coeffs.reserve(len);
            for (std::size_t k = 0; k < len; ++k) {
                if (sgn(nums[k]) == 0) continue;
                z.exps.insert(z.exps.end(), t.exps.begin() + static_cast<std::ptrdiff_t>(k * n),
                              t.exps.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
                z.degs.push_back(t.degs[k]);
                mpz_divexact(q.get_mpz_t(), d.get_mpz_t(), dens[k].get_mpz_t());
                mpz_mul(z.coeffs.emplace_back().get_mpz_t(), q.get_mpz_t(), nums[k].get_mpz_t());
            }
            make_primitive(z);
            z.sugar = z.total_degree();
            out.push_back(std::move(z));
        }
        return out;
    }

private:
    struct Terms {
        std::vector<u32> exps;
        std::vector<u64> degs;
        std::vector<mp_limb_t> limbs;  // the residues, stride_ limbs each, unless words_
        std::vector<u64> words;        // the same, while words_
    };

    // Residue k of t (not words_) as a GMP integer over its limbs, valid
    // until the next add.
    mpz_srcptr residue(const Terms& t, std::size_t k) {
        const mp_limb_t* c = t.limbs.data() + k * stride_;
        std::size_t size = stride_;
        while (size > 0 && c[size - 1] == 0) --size;
        return mpz_roinit_n(view_, c, static_cast<mp_size_t>(size));
    }

    // Every residue to `stride` limbs.
    void widen(std::size_t stride) {
        for (Terms& t : polys_) {
            std::vector<mp_limb_t> wide(t.degs.size() * stride, 0);
            for (std::size_t k = 0; k < t.degs.size(); ++k)
                std::copy_n(t.limbs.begin() + static_cast<std::ptrdiff_t>(k * stride_), stride_,
                            wide.begin() + static_cast<std::ptrdiff_t>(k * stride));
            t.limbs = std::move(wide);
        }
        stride_ = stride;
    }

    static constexpr std::size_t kSlackBits = 16;

    // The product of two word primes is below 2^62.
    static constexpr std::size_t kWordModulusBits = 62;

    // The residues as words while the modulus is one (and every image has
    // the support of the first): false, nothing changed, otherwise.
    bool add_in_words(const std::vector<ModPoly>& img, u32 p, u64 minv) {
        const u64 m = mpz_get_ui(modulus_.get_mpz_t());
        if ((static_cast<unsigned __int128>(m) * p) >> kWordModulusBits != 0) return false;
        for (std::size_t k = 0; k < img.size(); ++k)
            if (polys_[k].exps != img[k].exps) return false;
        for (std::size_t k = 0; k < img.size(); ++k) {
            std::vector<u64>& w = polys_[k].words;
            const std::vector<u32>& r = img[k].coeffs;
            for (std::size_t i = 0; i < w.size(); ++i) w[i] += m * ((r[i] + p - w[i] % p) % p * minv % p);
        }
        modulus_ *= p;
        ++primes_;
        recount();
        return true;
    }

    // The residues as limbs, for the general path.
    void to_integers() {
        if (!words_) return;
        stride_ = 1;
        for (Terms& t : polys_) {
            t.limbs.assign(t.words.begin(), t.words.end());
            std::vector<u64>().swap(t.words);
        }
        words_ = false;
    }

    // Residue k of t, below a modulus of one word.
    u64 word_residue(const Terms& t, std::size_t k) const {
        return words_ ? t.words[k] : t.limbs[k * stride_];
    }
    std::size_t terms_of(const Terms& t) const { return t.degs.size(); }

    // The fraction n/d ≡ r with |n|, d ≤ bound (Wang's half extended
    // Euclid), as _fmpq_reconstruct_fmpz finds it.
    static bool word_fraction(u64 r, u64 m, u64 bound, std::int64_t& num, u64& den) {
        u64 r0 = m, r1 = r;
        std::int64_t t0 = 0, t1 = 1;
        while (r1 > bound) {
            const u64 q = r0 / r1;
            const u64 r2 = r0 - q * r1;
            const std::int64_t t2 = t0 - static_cast<std::int64_t>(q) * t1;
            r0 = r1;
            r1 = r2;
            t0 = t1;
            t1 = t2;
        }
        const u64 d = static_cast<u64>(t1 < 0 ? -t1 : t1);
        if (d == 0 || d > bound || std::gcd(r1, d) != 1) return false;
        num = t1 < 0 ? -static_cast<std::int64_t>(r1) : static_cast<std::int64_t>(r1);
        den = d;
        return true;
    }

    static unsigned bits(u64 x) { return x == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(x)); }

    static unsigned __int128 gcd128(unsigned __int128 a, unsigned __int128 b) {
        if ((a >> 64) == 0 && (b >> 64) == 0) return std::gcd(static_cast<u64>(a), static_cast<u64>(b));
        while (b != 0) {
            const unsigned __int128 t = a % b;
            a = b;
            b = t;
        }
        return a;
    }

    // reconstruct() for a modulus of one word. Nothing also where a common
    // denominator leaves the word; the general path then runs.
    std::optional<std::optional<std::vector<ZPoly>>> reconstruct_in_words(bool strict) {
        using u128 = unsigned __int128;
        const std::size_t n = ring_.n();
        const u64 m = mpz_get_ui(modulus_.get_mpz_t());
        const u64 half = m / 2;
        u64 bound = static_cast<u64>(std::sqrt(static_cast<double>(half)));
        while (u128{bound} * bound > half) --bound;
        while (u128{bound + 1} * (bound + 1) <= half) ++bound;
        const unsigned mbits = bits(m);
        const auto fraction = [&](u64 r, std::int64_t& num, u64& den) {
            return word_fraction(r, m, bound, num, den) &&
                   (!strict || bits(static_cast<u64>(num < 0 ? -num : num)) + bits(den) + 32 <= mbits);
        };
        for (auto t = polys_.rbegin(); t != polys_.rend(); ++t) {
            std::size_t k = terms_of(*t);
            while (k > 0 && word_residue(*t, k - 1) == 0) --k;
            if (k == 0) continue;
            std::int64_t num = 0;
            u64 den = 0;
            if (!fraction(word_residue(*t, k - 1), num, den)) return std::optional<std::vector<ZPoly>>{};
            break;
        }
        std::vector<std::int64_t> nums(max_terms());
        std::vector<u64> dens(max_terms());
        std::vector<u128> mags;
        std::vector<ZPoly> out;
        out.reserve(polys_.size());
        for (const Terms& t : polys_) {
            poll_cancel();
            u64 d = 1;
            const std::size_t len = terms_of(t);
            for (std::size_t k = 0; k < len; ++k) {
                const u64 r = word_residue(t, k);
                if (r == 0) {
                    nums[k] = 0;
                    continue;
                }
                // r·d centred modulo m, as the fraction with the
                // denominators so far.
                const u64 a = static_cast<u64>(u128{r} * d % m);
                const std::int64_t centred = a > half ? -static_cast<std::int64_t>(m - a) : static_cast<std::int64_t>(a);
                if (static_cast<u64>(centred < 0 ? -centred : centred) <= bound && d <= bound) {
                    nums[k] = centred;
                    dens[k] = d;
                } else {
                    if (!fraction(r, nums[k], dens[k])) return std::optional<std::vector<ZPoly>>{};
                    const u128 l = u128{d} / std::gcd(d, dens[k]) * dens[k];
                    if (l >> 62 != 0) return std::nullopt;
                    d = static_cast<u64>(l);
                }
                if (bits(static_cast<u64>(nums[k] < 0 ? -nums[k] : nums[k])) + bits(dens[k]) + kSlackBits > mbits) slack_ = false;
            }
            // The coefficients (d / den)·num, below 2^62·2^31, primitive
            // with a positive leading one.
            mags.clear();
            u128 g = 0;
            bool negate = false;
            for (std::size_t k = 0; k < len; ++k) {
                if (nums[k] == 0) continue;
                const u128 v = u128{d / dens[k]} * static_cast<u64>(nums[k] < 0 ? -nums[k] : nums[k]);
                if (mags.empty()) negate = nums[k] < 0;
                mags.push_back(v);
                g = gcd128(g, v);
            }
            ZPoly z;
            z.exps.reserve(t.exps.size());
            z.degs.reserve(mags.size());
            z.coeffs.reserve(mags.size());
            std::size_t i = 0;
            for (std::size_t k = 0; k < len; ++k) {
                if (nums[k] == 0) continue;
                z.exps.insert(z.exps.end(), t.exps.begin() + static_cast<std::ptrdiff_t>(k * n),
                              t.exps.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
                z.degs.push_back(t.degs[k]);
                const u128 v = mags[i++] / g;
                mpz_class& c = z.coeffs.emplace_back(static_cast<unsigned long>(v >> 64 != 0 ? v >> 64 : v));
                if (v >> 64 != 0) {
                    mpz_mul_2exp(c.get_mpz_t(), c.get_mpz_t(), 64);
                    mpz_add_ui(c.get_mpz_t(), c.get_mpz_t(), static_cast<unsigned long>(v));
                }
                if ((nums[k] < 0) != negate) mpz_neg(c.get_mpz_t(), c.get_mpz_t());
            }
            z.sugar = z.total_degree();
            out.push_back(std::move(z));
        }
        return std::optional<std::vector<ZPoly>>(std::move(out));
    }

    std::size_t max_terms() const {
        std::size_t k = 1;
        for (const Terms& t : polys_) k = std::max(k, terms_of(t));
        return k;
    }

    void recount() {
        bytes_ = mpz_bytes(modulus_);
        for (const Terms& t : polys_) {
            bytes_ += t.exps.size() * sizeof(u32) + t.degs.size() * sizeof(u64);
            bytes_ += (t.limbs.size() + t.words.size()) * sizeof(u64);
        }
    }

    Ring ring_;
    std::vector<Terms> polys_;
    mpz_class modulus_ = 1;
    std::size_t primes_ = 0;
    bool words_ = false;  // the residues in Terms::words
    std::size_t stride_ = 1;  // limbs per residue in Terms::limbs
    bool slack_ = false;      // of the last reconstruction (see slack())
    mpz_t view_;              // residue()'s
    u64 bytes_ = 0;
};

// Whether the candidate's image modulo p is the prime's basis.
bool agrees(const std::vector<ZPoly>& cand, const std::vector<ModPoly>& img, std::size_t n, u32 p) {
    if (cand.size() != img.size()) return false;
    for (std::size_t k = 0; k < cand.size(); ++k) {
        auto im = mod_image(cand[k], n, p);
        if (!im || im->coeffs != img[k].coeffs || im->exps != img[k].exps) return false;
    }
    return true;
}

// The number of standard monomials of a basis's leading monomials: those no
// leading monomial divides, grown from 1 by multiplying by each variable (a
// divisor of a standard monomial is standard). Nothing when some variable
// has no pure power among them or past `limit`.
std::optional<std::size_t> colength(const std::vector<ZPoly>& basis, std::size_t n, std::size_t limit) {
    std::vector<const u32*> lms;
    for (const ZPoly& g : basis) lms.push_back(g.mono(0, n));
    for (std::size_t v = 0; v < n; ++v) {
        bool pure = false;
        for (const u32* l : lms) {
            bool only_v = l[v] != 0;
            for (std::size_t q = 0; q < n && only_v; ++q) only_v = q == v || l[q] == 0;
            pure = pure || only_v;
        }
        if (!pure) return std::nullopt;
    }
    auto standard = [&](const Monomial& m) {
        return std::none_of(lms.begin(), lms.end(), [&](const u32* l) { return divides(l, m.data(), n); });
    };
    Monomial one(n, 0);
    if (!standard(one)) return 0;
    std::vector<Monomial> seen{one};
    SafeHashSet<Monomial> known;
    known.insert(Monomial(one));
    for (std::size_t k = 0; k < seen.size(); ++k) {
        poll_cancel();
        for (std::size_t v = 0; v < n; ++v) {
            Monomial m = seen[k];
            ++m[v];
            if (known.contains(m) || !standard(m)) continue;
            if (seen.size() >= limit) return std::nullopt;
            known.insert(Monomial(m));
            seen.push_back(std::move(m));
        }
    }
    return seen.size();
}

// The basis by the signature run over Q within `share` merged terms, or
// nothing once the run passes that or another bound.
std::optional<std::vector<ZPoly>> signature_over_q_within(const std::vector<ZPoly>& gens, const Ring& ring,
                                                          WorkMeter& meter, u64 share) {
    WorkMeter trial = meter.trial(kMaxGroebnerReductionSteps);
    trial.limit_merged(share);
    try {
        return f5_over_q(gens, ring, trial);
    } catch (const WorkBoundExceeded&) {
        return std::nullopt;
    } catch (const ExponentOverflow&) {
        return std::nullopt;
    }
}

// Whether some variable has no pure power among the leading monomials.
template <class P>
bool some_variable_free(const std::vector<P>& basis, std::size_t n) {
    for (std::size_t v = 0; v < n; ++v) {
        const bool pure = std::any_of(basis.begin(), basis.end(), [&](const P& g) {
            for (std::size_t q = 0; q < n; ++q)
                if ((g.exps[q] != 0) != (q == v)) return false;
            return true;
        });
        if (!pure) return true;
    }
    return false;
}

bool pairwise_coprime_leads(const std::vector<ZPoly>& basis, std::size_t n) {
    for (std::size_t i = 0; i < basis.size(); ++i)
        for (std::size_t j = i + 1; j < basis.size(); ++j)
            for (std::size_t q = 0; q < n; ++q)
                if (basis[i].mono(0, n)[q] != 0 && basis[j].mono(0, n)[q] != 0) return false;
    return true;
}

// A Lex basis in shape position: leading monomials x_0, …, x_{n−2} and a
// power of x_{n−1}, g_i = c_i·x_i − P_i(x_{n−1}) and r(x_{n−1}). Each
// generator lies in its ideal when f(P_0/c_0, …, P_{n−2}/c_{n−2}, x_{n−1}),
// cleared of its denominators, is divisible by r: a substitution and one
// division in one variable, where the reduction of f by g over Z would carry
// the powers of r's leading coefficient through every step. Nothing when
// the basis has another shape or the substitution would pass the bounds.
std::optional<bool> shape_members(const std::vector<ZPoly>& gens, const std::vector<ZPoly>& g, std::size_t n) {
    if (n < 2 || g.size() != n) return std::nullopt;
    const std::size_t last = n - 1;
    auto only_last = [&](const ZPoly& f, std::size_t from) {
        for (std::size_t t = from; t < f.size(); ++t)
            for (std::size_t q = 0; q < last; ++q)
                if (f.mono(t, n)[q] != 0) return false;
        return true;
    };
    auto dense = [&](const ZPoly& f, std::size_t from, bool negate) {
        std::uint64_t d = 0;
        for (std::size_t t = from; t < f.size(); ++t) d = std::max<std::uint64_t>(d, f.mono(t, n)[last]);
        std::vector<mpz_class> c(d + 1);
        for (std::size_t t = from; t < f.size(); ++t) c[f.mono(t, n)[last]] = negate ? mpz_class(-f.coeffs[t]) : f.coeffs[t];
        return flint::FlintPoly::from_integers(c);
    };
    std::vector<flint::FlintPoly> subst;
    std::vector<flint::FlintInteger> lead;
    std::uint64_t bits_max = 0;
    for (std::size_t i = 0; i < last; ++i) {
        const ZPoly& gi = g[i];
        for (std::size_t q = 0; q < n; ++q)
            if (gi.mono(0, n)[q] != (q == i ? 1u : 0u)) return std::nullopt;
        if (!only_last(gi, 1)) return std::nullopt;
        subst.push_back(dense(gi, 1, true));
        lead.push_back(flint::FlintInteger::from_integer(gi.coeffs.front()));
        for (const mpz_class& c : gi.coeffs) bits_max = std::max<std::uint64_t>(bits_max, mpz_sizeinbase(c.get_mpz_t(), 2));
    }
    if (!only_last(g[last], 0)) return std::nullopt;
    flint::FlintPoly r = dense(g[last], 0, false);
    const std::uint64_t dr = static_cast<std::uint64_t>(r.degree());
    for (const ZPoly& f : gens) {
        poll_cancel();
        std::vector<std::uint32_t> e(last, 0);
        for (std::size_t t = 0; t < f.size(); ++t)
            for (std::size_t q = 0; q < last; ++q) e[q] = std::max(e[q], f.mono(t, n)[q]);
        // Degree and size of the cleared substitution and of its quotient by
        // r, held to the bounds before FLINT allocates them.
        std::uint64_t deg = 0, bits = 64;
        for (std::size_t t = 0; t < f.size(); ++t) {
            deg = std::max<std::uint64_t>(deg, f.mono(t, n)[last]);
            bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(f.coeffs[t].get_mpz_t(), 2) + 64);
        }
        for (std::size_t q = 0; q < last; ++q) {
            deg += std::uint64_t{e[q]} * static_cast<std::uint64_t>(std::max<std::int64_t>(subst[q].degree(), 0));
            bits += std::uint64_t{e[q]} * (bits_max + 64);
        }
        if (deg > kMaxDenseDegree) return std::nullopt;
        // A factor of a polynomial of degree deg has coefficients at most
        // 2^deg times its norm (Mignotte).
        bits += deg;
        if ((deg + 1) * (bits / 8) > kMaxGroebnerBytes) return std::nullopt;
        flint::FlintPoly acc;
        for (std::size_t t = 0; t < f.size(); ++t) {
            poll_cancel();
            const std::uint32_t* m = f.mono(t, n);
            std::vector<mpz_class> xs(m[last] + 1);
            xs[m[last]] = f.coeffs[t];
            flint::FlintPoly term = flint::FlintPoly::from_integers(xs);
            for (std::size_t q = 0; q < last; ++q) {
                if (m[q] != 0) term = flint::FlintPoly::mul(term, flint::FlintPoly::pow(subst[q], m[q]));
                if (e[q] != m[q])
                    term = flint::FlintPoly::scalar_mul(term, flint::FlintInteger::pow_ui(lead[q], e[q] - m[q]));
            }
            acc = flint::FlintPoly::add(acc, term);
        }
        if (acc.is_zero()) continue;
        if (acc.degree() < r.degree()) return false;
        // r is primitive, so it divides acc over Q exactly when it does over
        // Z (Gauss's lemma).
        const double work = static_cast<double>(acc.degree() - r.degree() + 1) * static_cast<double>(dr + 1) *
                            static_cast<double>(bits / 64 + 1);
        const bool divides = flint::run_stoppable(
            work, [a = std::move(acc), b = r.clone()] { return flint::FlintPoly::divides(a, b).has_value(); });
        if (!divides) return false;
    }
    return true;
}

// Generators that are already a Gröbner basis of a zero-dimensional ideal
// under another order than the ring's, with the number of their standard
// monomials, the dimension of the quotient.
struct SourceBasis {
    std::vector<ZPoly> polys;  // sorted in `ring`'s order
    Ring ring;
    std::size_t colength = 0;
    // No term divisible by another element's leading monomial: the images
    // change order by FGLM modulo each prime.
    bool reduced = false;
};

// The generators as a Lex basis, when they are one of a zero-dimensional
// ideal: a reduced Lex basis given as the input. Homogenized, such
// generators of degree 42 in three variables (noon-3 with a cubed
// equation) span an ideal whose basis the primes reconstruct only after
// minutes; read as a Lex basis they need one exact S-pair check.
std::optional<SourceBasis> as_lex_basis(const std::vector<ZPoly>& gens, std::size_t n, WorkMeter& meter) {
    if (n < 2) return std::nullopt;
    SourceBasis b{{}, Ring(n, MonomialOrder::Lex), 0, false};
    for (const ZPoly& f : gens) b.polys.push_back(sorted_in(f, b.ring));
    for (std::size_t i = 0; i < b.polys.size(); ++i)
        for (std::size_t j = 0; j < b.polys.size(); ++j)
            if (i != j && divides(b.polys[i].mono(0, n), b.polys[j].mono(0, n), n)) return std::nullopt;
    auto d = colength(b.polys, n, kMaxFglmDimension);
    if (!d || *d == 0) return std::nullopt;
    b.colength = *d;
    b.reduced = true;
    for (const ZPoly& f : b.polys)
        for (std::size_t t = 1; t < f.size() && b.reduced; ++t)
            for (const ZPoly& g : b.polys)
                if (divides(g.mono(0, n), f.mono(t, n), n)) b.reduced = false;
    WorkMeter trial = meter.trial(kMaxGroebnerReductionSteps);
    bool basis = false;
    try {
        basis = f4_is_groebner_basis(b.polys, b.ring, trial);
    } catch (const WorkBoundExceeded&) {
        if (!meter.is_own_bound(trial)) throw;
    }
    meter.absorb(trial);
    if (!basis) return std::nullopt;
    return b;
}

// FGLM over Q costs about D³ products of numbers as long as the entries of
// its elimination (D standard monomials); modulo primes it makes D³ word
// operations per prime, a prime per 31 bits of the Lex basis's
// coefficients, and a fixed cost per prime with the reconstruction and the
// proof. Over Q is the cheaper only for the smallest quotients: Trinks
// (D = 10) 2.1 ms over Q against 3.0 ms modulo primes, Arnborg-Lazard
// (D = 20) 3.7 ms against 2.1 ms, cyclic-5 (D = 70) 4.5 ms against 4.0 ms,
// noon-5 (D = 233) 1.6 s against 0.43 s. Their entries' length is only known
// as they grow: the run over Q also gives up past kFglmOverQBits bits.
constexpr std::size_t kFglmOverQDimension = 16;
constexpr u64 kFglmOverQBits = 10000;

// How the primes' bases are found and the candidate proven.
enum class Mode : std::uint8_t {
    // Under GRevLex: the generators, homogenized when they are not
    // homogeneous, by the prime engine.
    Graded,
    // Homogeneous generators, or a positive-dimensional ideal, under the
    // target order by the prime engine.
    Direct,
    // A zero-dimensional ideal: the images of its proven GRevLex basis,
    // changed to the target order by FGLM.
    ChangeOfOrder,
    // Generators that are a zero-dimensional basis under another order
    // (SourceBasis): their images changed to the target order by FGLM when
    // they are reduced and the staircase allows, by the prime engine
    // otherwise.
    FromBasis,
};

// One lift: primes' bases grouped by their leading monomials, the largest
// group reconstructed and, once a further prime of it agrees, proven.
class Lifter {
public:
    Lifter(const std::vector<ZPoly>& gens, const Ring& ring, PrimeEngine engine, WorkMeter& meter, Mode mode,
           const std::vector<ZPoly>* grevlex, const SourceBasis* source = nullptr, bool over_q = false)
        : gens_(gens), ring_(ring), engine_(engine), meter_(meter), mode_(mode), grevlex_(grevlex), source_(source),
          over_q_(over_q && mode == Mode::Graded), mons_(ring), hmons_(Ring(ring.n() + 1, MonomialOrder::GRevLex)) {
        if (engine_ == PrimeEngine::Auto) {
            engine_ = PrimeEngine::F4;
            on_trial_ = true;
        }
        homogeneous_ = std::all_of(gens.begin(), gens.end(), is_homogeneous);
        homogenized_ = mode == Mode::Graded && !homogeneous_;
        traced_ = mode != Mode::ChangeOfOrder;
        if (homogenized_)
            for (const ZPoly& g : gens_) hgens_.push_back(homogenize(g, ring.n()));
        // Under Lex the primes start from the GRevLex basis rather than the
        // generators: the same ideal, and its pairs take about half the
        // degree steps (the one-dimensional lex system: 10 against 20).
        if (mode == Mode::Direct && grevlex)
            for (const ZPoly& g : *grevlex) start_.push_back(sorted_in(g, ring));
    }
    Lifter(const Lifter&) = delete;
    Lifter& operator=(const Lifter&) = delete;
    ~Lifter() { meter_.release(held_); }

    std::optional<std::vector<ZPoly>> run() {
        const std::size_t n = ring_.n();
        int refused = 0;
        for (std::size_t used = 0; used < kMaxLiftPrimes; ++used) {
            poll_cancel();
            if (used == kPrimesBeforeSignatureOverQ && over_q_)
                if (auto b = signature_over_q()) return b;
            const u32 p = primes_.next();
            Image im;
            const Outcome outcome = compute(im, p);
            hold_tables();
            switch (outcome) {
                case Outcome::Skip: continue;
                case Outcome::Decline: return std::nullopt;
                case Outcome::Done: break;
            }
            const bool with_h = !im.t_free;
            Group& grp = group_for(signature(with_h ? im.homog : im.basis, with_h ? n + 1 : n), im.t_free);
            if (grp.candidate && agrees(*grp.candidate, im.basis, n, p) &&
                (!with_h || agrees(*grp.homog_candidate, im.homog, n + 1, p))) {
                const bool proven = prove(grp);
                hold_tables();
                if (proven) return std::move(*grp.candidate);
                if (++refused >= kMaxProofAttempts) return std::nullopt;
                // The images may all repeat one unlucky prime's run: the
                // rest of the lift runs each prime in full, from scratch.
                if (traced_) {
                    traced_ = false;
                    release(trace_.bytes() + sig_trace_.bytes() + reduce_trace_.bytes());
                    trace_.clear();
                    sig_trace_.clear();
                    reduce_trace_.clear();
                    for (Group& g : groups_) release(g.bytes());
                    groups_.clear();
                    continue;
                }
            }
            grp.candidate.reset();
            grp.homog_candidate.reset();
            release(grp.bytes());
            grp.basis.add(im.basis, p);
            if (with_h) grp.homog.add(im.homog, p);
            hold(grp.bytes());
            // Reconstruction is tried after each of the first primes, then
            // once the count has grown by a sixteenth: the tries cost about
            // sixteen times the last one, the primes they skip at most a
            // sixteenth more, and a failed try mostly costs one coefficient.
            const std::size_t k = grp.basis.primes();
            if (&grp != leader() || k < grp.next_try) continue;
            grp.next_try = k + std::max<std::size_t>(1, k / 16);
            grp.candidate = grp.basis.reconstruct(k > 16);
            if (grp.candidate && with_h) {
                grp.homog_candidate = grp.homog.reconstruct(false);
                if (!grp.homog_candidate) grp.candidate.reset();
            }
            // A candidate whose fractions all left slack goes to the proof
            // now rather than once another prime agrees with it (noon-5:
            // two primes, not three; cyclic-5: one, not two). Should that
            // proof fail, candidates wait for the agreement again.
            if (grp.candidate && early_proofs_ && grp.basis.slack() && (!with_h || grp.homog.slack())) {
                const bool proven = prove(grp);
                hold_tables();
                if (proven) return std::move(*grp.candidate);
                early_proofs_ = false;
                grp.candidate.reset();
                grp.homog_candidate.reset();
            }
        }
        return std::nullopt;
    }

private:
    struct Image {
        std::vector<ModPoly> basis;  // the reduced basis in the target order
        std::vector<ModPoly> homog;  // of the homogenized images, when one of its leading monomials holds t
        bool t_free = true;
    };

    struct Group {
        std::vector<u32> lms;
        bool t_free;
        Accumulator basis;
        Accumulator homog;
        std::optional<std::vector<ZPoly>> candidate;
        std::optional<std::vector<ZPoly>> homog_candidate;
        std::size_t next_try = 1;
        u64 bytes() const { return basis.bytes() + homog.bytes(); }
    };

    enum class Outcome : std::uint8_t { Done, Skip, Decline };

    void hold(u64 b) {
        meter_.hold(b);
        held_ += b;
        meter_.check(0);
    }
    void release(u64 b) {
        meter_.release(b);
        held_ -= std::min(b, held_);
    }
    // The monomial tables, which grow with each run, held as they are now.
    void hold_tables() {
        release(tables_);
        tables_ = mons_.bytes() + hmons_.bytes();
        hold(tables_);
    }

    Group& group_for(std::vector<u32> lms, bool t_free) {
        for (Group& g : groups_)
            if (g.lms == lms && g.t_free == t_free) return g;
        groups_.push_back(Group{std::move(lms), t_free, Accumulator(ring_), Accumulator(Ring(ring_.n() + 1, ring_.order())), {}, {}});
        return groups_.back();
    }

    Group* leader() {
        Group* best = nullptr;
        for (Group& g : groups_)
            if (!best || g.basis.primes() > best->basis.primes()) best = &g;
        return best;
    }

    // The basis by the signature run over Q within its share, or nothing
    // once the run passes that or another bound; the lift then goes on.
    std::optional<std::vector<ZPoly>> signature_over_q() {
        return signature_over_q_within(gens_, ring_, meter_, kMaxF5OverQMergedTerms);
    }

    // The prime's reduced basis, on a meter of its own steps: past them, or
    // past the storage bound, the lift declines and the caller computes over
    // Q. A prime that divides a leading coefficient is skipped.
    Outcome compute(Image& im, u32 p) {
        const std::size_t n = ring_.n();
        WorkMeter trial = meter_.trial(kMaxGroebnerReductionSteps);
        try {
            if (mode_ == Mode::ChangeOfOrder) {
                auto img = images(*grevlex_, n, p);
                if (!img) return Outcome::Skip;
                auto b = fglm_mod_p(*img, n, ring_.order(), p, trial);
                if (!b) return Outcome::Decline;
                im.basis = std::move(*b);
                return Outcome::Done;
            }
            if (mode_ == Mode::FromBasis && source_->reduced && fglm_images_) {
                auto img = images(source_->polys, n, p);
                if (!img) return Outcome::Skip;
                if (auto b = fglm_mod_p(*img, n, ring_.order(), p, trial, source_->ring.order())) {
                    im.basis = std::move(*b);
                    return Outcome::Done;
                }
                fglm_images_ = false;
            }
            const Ring hring(n + 1, MonomialOrder::GRevLex);
            const Ring& r = homogenized_ ? hring : ring_;
            auto img = images(homogenized_ ? hgens_ : !start_.empty() ? start_ : gens_, r.n(), p);
            if (!img) return Outcome::Skip;
            std::vector<ModPoly> b;
            F4Monomials* mons = homogenized_ ? &hmons_ : &mons_;
            if (engine_ == PrimeEngine::F4 && on_trial_) {
                // Until the first prime's run ends within its trial, the
                // signature run stands ready in its place.
                WorkMeter first = trial.trial(kF4TrialSteps, kF4TrialBytes);
                try {
                    b = f4_basis(*img, r, p, first, traced_ ? &trace_ : nullptr, mons);
                    trial.absorb(first);
                    hold(trace_.bytes());
                    on_trial_ = false;
                } catch (const WorkBoundExceeded&) {
                    if (!trial.is_own_bound(first)) throw;
                    release(trace_.bytes());
                    trace_.clear();
                    engine_ = PrimeEngine::Signature;
                    on_trial_ = false;
                    b = f5_mod_p(*img, r, p, trial, traced_ ? &sig_trace_ : nullptr);
                    hold(sig_trace_.bytes());
                }
            } else if (engine_ == PrimeEngine::F4) {
                const u64 before = trace_.bytes();
                b = f4_basis(*img, r, p, trial, traced_ ? &trace_ : nullptr, mons);
                release(before);
                hold(trace_.bytes());
            } else {
                const u64 before = sig_trace_.bytes();
                b = f5_mod_p(*img, r, p, trial, traced_ ? &sig_trace_ : nullptr);
                release(before);
                hold(sig_trace_.bytes());
            }
            if (!homogenized_) {
                im.basis = std::move(b);
                return Outcome::Done;
            }
            im.t_free = std::none_of(b.begin(), b.end(), [&](const ModPoly& h) { return h.exps[n] != 0; });
            for (const ModPoly& h : b) im.basis.push_back(dehomogenize(h, n));
            if (!im.t_free) {
                const u64 before = reduce_trace_.bytes();
                im.basis = f4_reduce_basis(im.basis, ring_, p, trial, traced_ ? &reduce_trace_ : nullptr, &mons_);
                release(before);
                hold(reduce_trace_.bytes());
                im.homog = std::move(b);
            }
            return Outcome::Done;
        } catch (const WorkBoundExceeded&) {
            return Outcome::Decline;
        }
    }

    // The exact proof for the candidate of a group (see lift.hpp).
    bool prove(Group& grp) {
        const std::size_t n = ring_.n();
        const std::vector<ZPoly>& g = *grp.candidate;
        if (mode_ == Mode::FromBasis) {
            // (G) ⊆ I gives dim Q[x]/(G) ≥ dim Q[x]/I, and G's standard
            // monomials bound the first from above: as many as I has make
            // (G) = I, and G a Gröbner basis of it.
            auto dg = colength(g, n, kMaxFglmDimension);
            if (!dg || *dg != source_->colength) return false;
            std::vector<ZPoly> in_source;
            for (const ZPoly& f : g) in_source.push_back(sorted_in(f, source_->ring));
            return f4_reduces_to_zero(in_source, source_->polys, source_->ring, meter_);
        }
        if (mode_ == Mode::Graded || homogeneous_) {
            if (grp.t_free)
                return f4_is_groebner_basis(g, ring_, meter_, &mons_, &gens_);
            // The homogenized candidate is proven; G must lie in the ideal
            // its dehomogenization generates, which is that of the
            // generators.
            std::vector<ZPoly>& h = *grp.homog_candidate;
            const Ring hring(n + 1, MonomialOrder::GRevLex);
            if (!f4_is_groebner_basis(h, hring, meter_, &hmons_, &hgens_)) return false;
            // Past this the homogenized candidate is not needed: its
            // coefficients move to the dehomogenized one.
            std::vector<ZPoly> dh;
            for (ZPoly& f : h) {
                ZPoly d = dehomogenize(f, n, false);
                d.coeffs = std::move(f.coeffs);
                d.sugar = d.total_degree();
                dh.push_back(std::move(d));
            }
            grp.homog_candidate.reset();
            return f4_reduces_to_zero(g, dh, ring_, meter_, &mons_);
        }
        // Against the proven GRevLex basis B of the same ideal.
        const std::vector<ZPoly>& b = *grevlex_;
        const Ring grevlex(n, MonomialOrder::GRevLex);
        if (mode_ == Mode::ChangeOfOrder) {
            // Finitely many standard monomials, as many as B has: G is the
            // basis once I ⊆ (G) and G is a Gröbner basis, or once G ⊆ I.
            auto dg = colength(g, n, kMaxFglmDimension), db = colength(b, n, kMaxFglmDimension);
            if (!dg || !db || *dg != *db) return false;
            if (pairwise_coprime_leads(g, n)) {
                if (ring_.order() == MonomialOrder::Lex)
                    if (auto shape = shape_members(gens_, g, n)) return *shape;
                return f4_reduces_to_zero(gens_, g, ring_, meter_, &mons_);
            }
            std::vector<ZPoly> in_grevlex;
            for (const ZPoly& f : g) in_grevlex.push_back(sorted_in(f, grevlex));
            return f4_reduces_to_zero(in_grevlex, b, grevlex, meter_);
        }
        // The generators span the ideal of B and are mostly fewer and
        // shorter than its elements: they are what G must hold.
        std::vector<ZPoly> in_grevlex;
        for (const ZPoly& f : g) in_grevlex.push_back(sorted_in(f, grevlex));
        return f4_reduces_to_zero(in_grevlex, b, grevlex, meter_) && f4_is_groebner_basis(g, ring_, meter_, &mons_, &gens_);
    }

    const std::vector<ZPoly>& gens_;
    Ring ring_;
    PrimeEngine engine_;
    WorkMeter& meter_;
    Mode mode_;
    const std::vector<ZPoly>* grevlex_;
    const SourceBasis* source_;
    bool over_q_;
    bool homogeneous_ = false;
    bool homogenized_ = false;
    std::vector<ZPoly> hgens_;
    // The monomials of the runs in the ring and in the homogenized one.
    F4Monomials mons_;
    F4Monomials hmons_;
    u64 tables_ = 0;
    std::vector<ZPoly> start_;  // the primes' input in Direct mode, when not the generators
    PrimeSource primes_;
    // The first prime's run, which the others repeat.
    F4Trace trace_;
    SignatureTrace sig_trace_;
    F4Trace reduce_trace_;  // the interreduction of the dehomogenized images
    bool traced_ = false;
    bool on_trial_ = false;  // Auto, before its first prime's F4 run has ended
    bool fglm_images_ = true;  // FromBasis, until the staircase declines FGLM
    bool early_proofs_ = true;  // until a candidate proven before agreeing fails
    std::vector<Group> groups_;
    u64 held_ = 0;
};

}  // namespace

std::optional<std::vector<ZPoly>> lifted_basis(const std::vector<ZPoly>& gens, const Ring& ring, PrimeEngine engine,
                                               WorkMeter& meter, const std::vector<ZPoly>* grevlex,
                                               bool signature_over_q, bool change_of_order) {
    if (gens.empty()) return std::vector<ZPoly>{};
    for (const ZPoly& g : gens) {
        if (g.total_degree() > kMaxLiftDegree) return std::nullopt;
        for (const mpz_class& c : g.coeffs)
            if (mpz_sizeinbase(c.get_mpz_t(), 2) > kMaxLiftCoefficientBits) return std::nullopt;
    }
    const std::size_t n = ring.n();
    const bool homogeneous = std::all_of(gens.begin(), gens.end(), is_homogeneous);
    if (ring.order() == MonomialOrder::GRevLex) {
        if (!homogeneous)
            if (auto lex = as_lex_basis(gens, n, meter))
                return Lifter(gens, ring, engine, meter, Mode::FromBasis, nullptr, &*lex).run();
        return Lifter(gens, ring, engine, meter, Mode::Graded, nullptr, nullptr, signature_over_q).run();
    }
    if (homogeneous) return Lifter(gens, ring, engine, meter, Mode::Direct, nullptr).run();
    std::optional<std::vector<ZPoly>> own;
    if (!grevlex) {
        const Ring g(n, MonomialOrder::GRevLex);
        std::vector<ZPoly> in_grevlex;
        for (const ZPoly& f : gens) in_grevlex.push_back(sorted_in(f, g));
        own = lifted_basis(in_grevlex, g, engine, meter, nullptr, signature_over_q);
        if (!own) return std::nullopt;
        grevlex = &*own;
    }
    const std::optional<std::size_t> d =
        change_of_order ? colength(*grevlex, n, kMaxFglmDimension) : std::optional<std::size_t>{};
    if (signature_over_q && some_variable_free(*grevlex, n))
        if (auto b = signature_over_q_within(gens, ring, meter, kMaxF5OverQPositiveDimensionalMergedTerms)) return b;
    if (d && *d <= kFglmOverQDimension && ring.order() == MonomialOrder::Lex) {
        const Ring g(n, MonomialOrder::GRevLex);
        std::vector<GbPoly> b;
        for (const ZPoly& f : *grevlex) b.push_back(zpoly_to_gbpoly(f, g));
        // Past its own bounds the run over Q gives way to the primes.
        WorkMeter trial = meter.trial(kMaxGroebnerReductionSteps);
        if (auto l = fglm(b, n, trial, kFglmOverQBits)) {
            std::vector<ZPoly> out;
            for (const GbPoly& f : *l) out.push_back(zpoly_from(f, ring));
            std::sort(out.begin(), out.end(), [&](const ZPoly& a, const ZPoly& c) {
                return ring.compare(a.mono(0, n), a.degs[0], c.mono(0, n), c.degs[0]) > 0;
            });
            return out;
        }
    }
    return Lifter(gens, ring, engine, meter, d ? Mode::ChangeOfOrder : Mode::Direct, grevlex).run();
}

std::optional<std::vector<ZPoly>> positive_dimensional_over_q(const std::vector<ZPoly>& gens, const Ring& ring,
                                                               WorkMeter& meter, bool& tried) {
    tried = false;
    const std::size_t n = ring.n();
    if (gens.empty() || n < 2 || ring.order() == MonomialOrder::GRevLex) return std::nullopt;
    const Ring grevlex(n, MonomialOrder::GRevLex);
    std::vector<ZPoly> in_grevlex;
    for (const ZPoly& f : gens) in_grevlex.push_back(sorted_in(f, grevlex));
    const u32 p = PrimeSource().next();
    auto img = images(in_grevlex, n, p);
    if (!img) return std::nullopt;
    WorkMeter trial = meter.trial(kF4TrialSteps, kF4TrialBytes);
    bool free = false;
    try {
        free = some_variable_free(f4_basis(*img, grevlex, p, trial), n);
    } catch (const WorkBoundExceeded&) {
        if (!meter.is_own_bound(trial)) throw;
    }
    meter.absorb(trial);
    if (!free) return std::nullopt;
    tried = true;
    return signature_over_q_within(gens, ring, meter, kMaxF5OverQPositiveDimensionalMergedTerms);
}

}  // namespace quenlith::poly::groebner
