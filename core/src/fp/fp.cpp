/*
 * Arithmetic modulo a word-sized prime p, built in layers: scalar powers and inverses, dense
 * polynomials, linear systems with interpolation on top, and discrete logarithms. Polynomials are
 * coefficient vectors with the constant term first; results are trimmed, so zero is {0} and
 * otherwise the last entry is nonzero. Both interpolation routines only build a matrix and leave
 * the solving to one shared elimination. The discrete logarithm factors p − 1, solves a small
 * problem for each prime in the order of the base, and joins the answers by CRT. Division relies
 * on p being prime, since it inverts whatever nonzero leading coefficient or pivot it meets.
 */
#include "fp/fp.hpp"

#include "base/hash_map.hpp"
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/panic.hpp"

namespace quenlith::fp {

// Square and multiply from the low bit of e. For 3^5 mod 7, e = 101b: r becomes 3, b runs 3, 2, 4,
// and the last bit gives 3·4 = 12 = 5. Starting from 1 % p makes the result 0 for p = 1, and 0^0
// is 1 for larger p.
u64 fp_pow(u64 a, u64 e, u64 p) {
    u64 r = 1 % p, b = a % p;
    while (e > 0) {
        if (e & 1) r = fp_mul(r, b, p);
        b = fp_mul(b, b, p);
        e >>= 1;
    }
    return r;
}

// Extended Euclid keeping only the cofactor of a, with s0·a ≡ r0 (mod p) throughout. For a = 3, p
// = 7 it ends with s0 = −2, returned as 5, and 3·5 = 15 ≡ 1. The modulus need not be prime, only
// coprime to a: discrete_log_u64 passes prime powers. For a = 0 the result is 0, which is no
// inverse, so callers rule that out first.
u64 fp_inverse(u64 a, u64 p) {
    // The remainders stay below 2^64, so only the cofactors need 128 bits
    // and the divisions are word divisions.
    u64 r0 = a, r1 = p;
    __int128 s0 = 1, s1 = 0;
    while (r1 != 0) {
        const u64 q = r0 / r1;
        const u64 r = r0 - q * r1;
        r0 = r1;
        r1 = r;
        const __int128 t = s0 - static_cast<__int128>(q) * s1;
        s0 = s1;
        s1 = t;
    }
    __int128 m = static_cast<__int128>(p);
    // % keeps the sign of s0, so m is added before the second reduction to land in [0, p).
    return static_cast<u64>(((s0 % m) + m) % m);
}

// Miller–Rabin with n − 1 = d·2^s and fixed bases, which gives a proven answer for every 64-bit n.
// For n = 13, d = 3 and s = 2: base 2 gives 8, whose square is 12 = n − 1, so it passes. For n =
// 49 base 2 gives 8, 15, 29, 8 and never 48, so 49 is composite.
bool is_prime_u64(u64 n) {
    if (n <= 7) return n == 2 || n == 3 || n == 5 || n == 7;
    if (n % 2 == 0 || n % 3 == 0 || n % 5 == 0) return false;
    u64 d = n - 1;
    int s = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        ++s;
    }
    static constexpr u64 kSmall[] = {2, 3, 5, 7};
    static constexpr u64 kFull[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    // 3215031751 is the smallest composite that passes for 2, 3, 5 and 7 together, so the
    // comparison must stay strict.
    const bool small = n < 3215031751ULL;
    const u64* bases = small ? kSmall : kFull;
    const int count = small ? 4 : 12;
    for (int i = 0; i < count; ++i) {
        const u64 a = bases[i];
        if (a >= n) continue;
        u64 x = fp_pow(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool pass = false;
        // Starts at 1 because a^d itself was tested above; only the s − 1 further squarings
        // remain.
        for (int r = 1; r < s; ++r) {
            x = fp_mul(x, x, n);
            if (x == n - 1) {
                pass = true;
                break;
            }
        }
        if (!pass) return false;
    }
    return true;
}

// Floor division puts the residue in [0, m) for negative c too: −3 modulo 7 gives 4. m must not be
// zero.
u64 residue_u64(const mpz_class& c, u64 m) {
    mpz_class mm;
    mpz_import(mm.get_mpz_t(), 1, 1, sizeof(u64), 0, 0, &m);
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), c.get_mpz_t(), mm.get_mpz_t());
    // mpz_export writes no word for a zero value, so the result relies on this initial 0.
    u64 out = 0;
    mpz_export(&out, nullptr, 1, sizeof(u64), 0, 0, r.get_mpz_t());
    return out;
}

// An xorshift step, so the same starting state gives the same sequence. The state must not be
// zero: zero maps to itself, and next_nonzero would then never return.
u64 InterpRng::next() {
    u64 x = state_;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state_ = x;
    return x;
}

u64 InterpRng::next_nonzero(u64 p) {
    for (;;) {
        u64 v = next();
        if (v % p != 0) return v % p;
    }
}

std::vector<u64> InterpRng::distinct_nonzero(std::size_t count, u64 p) {
    // There are only p − 1 nonzero residues, so without this check the loop below would never end.
    // Asking for exactly p − 1 is allowed: p = 5 and count 4 give 1 to 4 in some order.
    if (p >= 2 && count > p - 1) panic("InterpRng::distinct_nonzero: more values asked than the field has");
    std::vector<u64> out;
    SafeHashMap<u64, bool> seen;
    while (out.size() < count) {
        u64 v = next_nonzero(p);
        if (seen.emplace(v, true).second) out.push_back(v);
    }
    return out;
}

FpPoly fp_poly_trim(FpPoly a) {
    while (a.size() > 1 && a.back() == 0) a.pop_back();
    // The result is never empty, which lets callers use back() without a check.
    if (a.empty()) a.push_back(0);
    return a;
}

// Scans from the top, so untrimmed input is accepted; −1 stands for the zero polynomial and for an
// empty vector.
std::int64_t fp_poly_degree(const FpPoly& a) {
    for (std::size_t i = a.size(); i > 0; --i)
        if (a[i - 1] != 0) return static_cast<std::int64_t>(i - 1);
    return -1;
}

bool fp_poly_is_zero(const FpPoly& a) { return fp_poly_degree(a) < 0; }

namespace {

FpPoly combine(const FpPoly& a, const FpPoly& b, u64 p, bool subtract) {
    FpPoly r(std::max(a.size(), b.size()), 0);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const u64 x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        r[i] = subtract ? fp_sub(x, y, p) : fp_add(x, y, p);
    }
    // Leading terms can cancel: {1, 1} + {1, 6} modulo 7 is {2, 0}, trimmed to {2}.
    return fp_poly_trim(std::move(r));
}

}  // namespace

FpPoly fp_poly_add(const FpPoly& a, const FpPoly& b, u64 p) { return combine(a, b, p, false); }
FpPoly fp_poly_sub(const FpPoly& a, const FpPoly& b, u64 p) { return combine(a, b, p, true); }

FpPoly fp_poly_scale(const FpPoly& a, u64 c, u64 p) {
    FpPoly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = fp_mul(a[i], c, p);
    return fp_poly_trim(std::move(r));
}

FpPoly fp_poly_mul(const FpPoly& a0, const FpPoly& b0, u64 p) {
    FpPoly a = fp_poly_trim(a0), b = fp_poly_trim(b0);
    if (fp_poly_is_zero(a) || fp_poly_is_zero(b)) return FpPoly{0};
    FpPoly prod(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < b.size(); ++j) prod[i + j] = fp_add(prod[i + j], fp_mul(a[i], b[j], p), p);
    }
    return fp_poly_trim(std::move(prod));
}

// Long division keeping a = q·b + r with deg r < deg b; nothing is returned only for a zero
// divisor. Modulo 5, {1, 0, 1} by {1, 1} first takes t = 1 at x, leaving {1, 4}, then t = 4 at 1,
// leaving {2}: the quotient is {4, 1}.
std::optional<std::pair<FpPoly, FpPoly>> fp_poly_divrem(const FpPoly& a0, const FpPoly& b0, u64 p) {
    FpPoly a = fp_poly_trim(a0), b = fp_poly_trim(b0);
    const std::int64_t db = fp_poly_degree(b);
    if (db < 0) return std::nullopt;
    std::int64_t dr = fp_poly_degree(a);
    if (dr < db) return std::make_pair(FpPoly{0}, a);
    const u64 inv = fp_inverse(b[static_cast<std::size_t>(db)], p);
    FpPoly q(static_cast<std::size_t>(dr - db + 1), 0);
    FpPoly r = a;
    while (dr >= db) {
        const u64 t = fp_mul(inv, r[static_cast<std::size_t>(dr)], p);
        const std::size_t s = static_cast<std::size_t>(dr - db);
        q[s] = fp_add(q[s], t, p);
        // Runs up to j = db inclusive, so the leading term of r cancels exactly. The degree thus
        // falls on every pass, which is what ends the loop.
        for (std::int64_t j = 0; j <= db; ++j)
            r[s + j] = fp_sub(r[s + j], fp_mul(t, b[static_cast<std::size_t>(j)], p), p);
        r = fp_poly_trim(std::move(r));
        dr = fp_poly_degree(r);
    }
    return std::make_pair(fp_poly_trim(std::move(q)), fp_poly_trim(std::move(r)));
}

FpPoly fp_poly_mulmod(const FpPoly& a, const FpPoly& b, const FpPoly& m, u64 p) {
    // A zero modulus gives {0} here, where fp_poly_divrem gives nothing.
    auto qr = fp_poly_divrem(fp_poly_mul(a, b, p), m, p);
    if (!qr) return FpPoly{0};
    return std::move(qr->second);
}

FpPoly fp_poly_powmod(const FpPoly& base, u64 e, const FpPoly& m, u64 p) {
    if (fp_poly_is_zero(m)) return FpPoly{0};
    // Reducing the base first keeps the factors of every later product below the degree of m.
    auto qr = fp_poly_divrem(base, m, p);
    FpPoly b = qr ? qr->second : FpPoly{0};
    FpPoly result{1};
    while (e > 0) {
        if (e & 1) result = fp_poly_mulmod(result, b, m, p);
        b = fp_poly_mulmod(b, b, m, p);
        e >>= 1;
    }
    return result;
}

FpPoly fp_poly_monic(const FpPoly& a0, u64 p) {
    FpPoly a = fp_poly_trim(a0);
    // Zero has no leading coefficient to invert and is returned as {0}.
    if (a.back() == 0) return a;
    const u64 inv = fp_inverse(a.back(), p);
    for (u64& c : a) c = fp_mul(c, inv, p);
    return a;
}

FpPoly fp_poly_gcd(const FpPoly& a0, const FpPoly& b0, u64 p) {
    FpPoly a = fp_poly_trim(a0), b = fp_poly_trim(b0);
    while (!fp_poly_is_zero(b)) {
        // Dereferenced unchecked: the loop condition has just ruled out b = 0, the one case
        // without a result.
        FpPoly r = fp_poly_divrem(a, b, p)->second;
        a = std::move(b);
        b = std::move(r);
    }
    if (fp_poly_is_zero(a)) return FpPoly{0};
    // A gcd is fixed only up to a constant factor; making it monic gives one answer whatever the
    // operand order.
    return fp_poly_monic(a, p);
}

// Returns (g, s, t) with s·a + t·b = g and g monic. Each remainder keeps its own pair of
// cofactors, r0 = s0·a + t0·b and likewise for r1. For a = x, b = x + 1 modulo 5 it ends at r0 =
// 4, s0 = 1, t0 = 4; scaling by 4 gives 4·x + 1·(x + 1) = 1.
std::tuple<FpPoly, FpPoly, FpPoly> fp_poly_xgcd(const FpPoly& a, const FpPoly& b, u64 p) {
    FpPoly r0 = fp_poly_trim(a), r1 = fp_poly_trim(b), s0{1}, s1{0}, t0{0}, t1{1};
    while (!fp_poly_is_zero(r1)) {
        auto [q, r] = *fp_poly_divrem(r0, r1, p);
        r0 = std::exchange(r1, std::move(r));
        // The new s1 is computed from the old s0 and s1 before either is overwritten.
        s0 = std::exchange(s1, fp_poly_sub(s0, fp_poly_mul(q, s1, p), p));
        t0 = std::exchange(t1, fp_poly_sub(t0, fp_poly_mul(q, t1, p), p));
    }
    if (fp_poly_is_zero(r0)) return {FpPoly{0}, FpPoly{0}, FpPoly{0}};
    const u64 c = fp_inverse(r0[static_cast<std::size_t>(fp_poly_degree(r0))], p);
    // All three are scaled by the same constant, or the identity would no longer hold.
    return {fp_poly_scale(r0, c, p), fp_poly_scale(s0, c, p), fp_poly_scale(t0, c, p)};
}

// Gauss–Jordan elimination on a square system, working on its own copies of rows and rhs. A
// singular matrix gives nothing, even where solutions exist. Arithmetic is exact, so the first
// nonzero pivot is as good as another.
std::optional<std::vector<u64>> solve_linear_mod_p(std::vector<std::vector<u64>> rows, std::vector<u64> rhs, u64 p) {
    const std::size_t n = rows.size();
    if (n > kMaxFpSystemSize) panic("solve_linear_mod_p: system larger than the size limit");
    for (std::size_t f = 0; f < n; ++f) {
        std::size_t i = f;
        while (i < n && rows[i][f] == 0) ++i;
        if (i == n) return std::nullopt;
        std::swap(rows[f], rows[i]);
        std::swap(rhs[f], rhs[i]);
        const u64 inv = fp_inverse(rows[f][f], p);
        for (std::size_t c = f; c < rows[f].size(); ++c) rows[f][c] = fp_mul(rows[f][c], inv, p);
        rhs[f] = fp_mul(rhs[f], inv, p);
        // Rows above the pivot are cleared too, so rhs ends up as the solution without back
        // substitution.
        for (std::size_t j = 0; j < n; ++j) {
            if (j == f) continue;
            // Copied out because the first step of the column loop sets rows[j][f] to zero while
            // the factor is still needed.
            const u64 k = rows[j][f];
            if (k == 0) continue;
            for (std::size_t c = f; c < rows[j].size(); ++c)
                rows[j][c] = fp_sub(rows[j][c], fp_mul(k, rows[f][c], p), p);
            rhs[j] = fp_sub(rhs[j], fp_mul(k, rhs[f], p), p);
        }
    }
    return rhs;
}

std::optional<std::vector<u64>> solve_transposed_vandermonde(const std::vector<u64>& points,
                                                             const std::vector<std::uint32_t>& exponents,
                                                             const std::vector<u64>& values, u64 p) {
    // Finds c with the sum of c[k]·points[r]^exponents[k] equal to values[r] for each r; the other
    // two vectors need as many entries as points. Distinct points are not enough: 1 and 6 modulo 7
    // with exponents 0 and 2 give two equal rows, hence no result.
    const std::size_t n = points.size();
    std::vector<std::vector<u64>> m(n, std::vector<u64>(n));
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t k = 0; k < n; ++k) m[r][k] = fp_pow(points[r] % p, exponents[k], p);
    return solve_linear_mod_p(std::move(m), values, p);
}

// Takes values[r] as the value at r + 1 and returns the nonzero (coefficient, exponent) pairs,
// lowest exponent first: {3, 5, 7} modulo 11 gives (1, 0) and (2, 1), that is 1 + 2x. With more
// than p values the nodes repeat and the system is singular. The result is empty then, as it is
// for the zero polynomial.
std::vector<std::pair<u64, std::uint32_t>> dense_interp_mod_p(const std::vector<u64>& values, u64 p) {
    const std::size_t n = values.size();
    std::vector<std::vector<u64>> m(n, std::vector<u64>(n));
    for (std::size_t r = 0; r < n; ++r) {
        const u64 node = (static_cast<u64>(r) + 1) % p;
        u64 v = 1 % p;
        for (std::size_t j = 0; j < n; ++j) {
            m[r][j] = v;
            v = fp_mul(v, node, p);
        }
    }
    std::vector<std::pair<u64, std::uint32_t>> out;
    auto c = solve_linear_mod_p(std::move(m), values, p);
    if (!c) return out;
    for (std::size_t j = 0; j < n; ++j)
        if ((*c)[j] != 0) out.emplace_back((*c)[j], static_cast<std::uint32_t>(j));
    return out;
}

namespace {

struct PrimePower {
    u64 q;
    unsigned k;
};

std::vector<PrimePower> factor_u64(u64 n) {
    std::vector<PrimePower> out;
    if (n < 2) return out;
    n_factor_t fac;
    n_factor_init(&fac);
    n_factor(&fac, n, 1);
    for (int i = 0; i < fac.num; ++i) out.push_back({fac.p[i], static_cast<unsigned>(fac.exp[i])});
    std::sort(out.begin(), out.end(), [](const PrimePower& a, const PrimePower& b) { return a.q < b.q; });
    return out;
}

}  // namespace

std::vector<u64> distinct_prime_factors_u64(u64 n) {
    std::vector<u64> out;
    for (const auto& f : factor_u64(n)) out.push_back(f.q);
    return out;
}

// Smallest g whose power (p − 1)/q differs from 1 for every prime q dividing p − 1. For p = 7, 2
// fails since 2^3 = 1, while 3 gives 3^3 = 6 and 3^2 = 2 and is returned. p = 2 needs its own
// answer, as the search starts at 2.
u64 primitive_root(u64 p) {
    if (p == 2) return 1;
    if (p == 3) return 2;
    const std::vector<u64> qs = distinct_prime_factors_u64(p - 1);
    for (u64 g = 2; g < p; ++g) {
        bool ok = true;
        for (u64 q : qs)
            if (fp_pow(g, (p - 1) / q, p) == 1) {
                ok = false;
                break;
            }
        if (ok) return g;
    }
    panic("primitive_root: no root found for prime " + std::to_string(p));
}

namespace {

// The x in [0, q) with h^x = t, where h has prime order q, or none.
std::optional<u64> bsgs_prime_order(u64 h, u64 t, u64 q, u64 p) {
    // The square root is taken in double and may be rounded low for large q, so the loop after it
    // raises m until m·m ≥ q.
    u64 m = static_cast<u64>(std::ceil(std::sqrt(static_cast<double>(q))));
    while (static_cast<u128>(m) * m < q) ++m;
    SafeHashMap<u64, u64> baby;
    baby.reserve(m);
    u64 v = 1;
    for (u64 j = 0; j < m; ++j) {
        baby.try_emplace(v, j);  // keep the smallest j
        v = fp_mul(v, h, p);
    }
    // Multiplying by h^(−m) steps t back until it meets a baby step h^j, and then x = i·m + j.
    // With p = 23, h = 2, q = 11, t = 13, m is 4; 13 is no baby step, 13·13 = 8 = 2^3 is, so x = 4
    // + 3 = 7.
    const u64 giant = fp_inverse(fp_pow(h, m, p), p);
    u64 y = t;
    for (u64 i = 0; i <= m; ++i) {
        auto it = baby.find(y);
        if (it != baby.end()) {
            const u128 x = static_cast<u128>(i) * m + it->second;
            if (x < q) return static_cast<u64>(x);
        }
        y = fp_mul(y, giant, p);
    }
    return std::nullopt;
}

}  // namespace

// Smallest x ≥ 0 with g^x = t. An empty optional means no such x exists; the error means that the
// order of g has a prime factor too large to search. For g = 3, t = 6, p = 7 the order is 6, the
// parts are x = 1 mod 2 and x = 0 mod 3, and CRT joins them to 3.
std::expected<std::optional<u64>, DlogTooLarge> discrete_log_u64(u64 g, u64 t, u64 p) {
    g %= p;
    t %= p;
    if (t == 1 % p) return std::optional<u64>(0);
    if (g == 0) return t == 0 ? std::optional<u64>(1) : std::nullopt;
    if (t == 0) return std::optional<u64>();
    // The order of g divides p − 1; strip the factors it does not need.
    std::vector<PrimePower> fs = factor_u64(p - 1);
    u64 ord = p - 1;
    for (auto& f : fs) {
        unsigned k = 0;
        while (k < f.k && fp_pow(g, ord / f.q, p) == 1) {
            ord /= f.q;
            ++k;
        }
        f.k -= k;
    }
    // The group is cyclic, so t is a power of g exactly when t^ord = 1. Testing this before the
    // size limit answers unsolvable cases even when the order has a large prime factor.
    if (fp_pow(t, ord, p) != 1) return std::optional<u64>();
    for (const auto& f : fs)
        if (f.k > 0 && f.q > kMaxDlogPrimeFactor) return std::unexpected(DlogTooLarge{f.q});
    // Pohlig–Hellman: x mod q^k digit by digit, then CRT.
    u128 x = 0, modulus = 1;
    for (const auto& f : fs) {
        if (f.k == 0) continue;
        u64 qk = 1;
        for (unsigned i = 0; i < f.k; ++i) qk *= f.q;
        const u64 cof = ord / qk;
        const u64 gi = fp_pow(g, cof, p), ti = fp_pow(t, cof, p);
        // Every digit search uses this one base: the exponent e below lifts the remaining part of
        // t into the subgroup that h generates.
        const u64 h = fp_pow(gi, qk / f.q, p);  // order q
        const u64 gi_inv = fp_inverse(gi, p);
        u64 xi = 0, qpow = 1;
        for (unsigned j = 0; j < f.k; ++j) {
            // (ti · gi^(−xi))^(q^(k−1−j)) = h^(d_j)
            u64 rest = fp_mul(ti, fp_pow(gi_inv, xi, p), p);
            u64 e = 1;
            for (unsigned i = 0; i + 1 + j < f.k; ++i) e *= f.q;
            const u64 target = fp_pow(rest, e, p);
            auto d = bsgs_prime_order(h, target, f.q, p);
            if (!d) return std::optional<u64>();
            xi += *d * qpow;
            qpow *= f.q;
        }
        // Combine x mod `modulus` with xi mod qk.
        const u64 mr = static_cast<u64>(modulus % qk);
        const u64 diff = (xi + qk - static_cast<u64>(x % qk)) % qk;
        // mr is invertible because the prime powers are coprime to one another. In the first round
        // modulus is 1, so s is simply xi.
        const u64 inv = mr == 0 ? 0 : (qk == 1 ? 0 : fp_inverse(mr, qk));
        const u64 s = static_cast<u64>((static_cast<u128>(diff) * inv) % qk);
        // x must be updated while modulus still holds the old product; x then stays below the new
        // one.
        x += modulus * s;
        modulus *= qk;
    }
    return std::optional<u64>(static_cast<u64>(x % ord));
}

std::expected<std::optional<u64>, DlogTooLarge> bsgs_discrete_log(u64 g, u64 t, u64 p) {
    // Zero is answered here as having no logarithm, also for g ≡ 0, where discrete_log_u64 would
    // return 1.
    if (t % p == 0) return std::optional<u64>();
    return discrete_log_u64(g, t, p);
}

}  // namespace quenlith::fp
