#include "number_theory/number_theory.hpp"

#include <flint/fmpz.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/cancel.hpp"
#include "base/out_of_memory.hpp"
#include "flint/factor.hpp"
#include "flint/integer.hpp"
#include "flint/stoppable.hpp"
#include "fp/fp.hpp"

namespace quenlith::number_theory {

using flint::FlintInteger;

namespace {

const char* const kParse = "invalid decimal integer string";

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || (c >= 0x1C && c <= 0x1F);
}

// Decodes the code point starting at i; length 0 for a malformed sequence.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    len = 0;
    if (n == 0 || i + n > s.size()) return 0;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    len = static_cast<std::size_t>(n);
    return c;
}

std::string_view trim_unicode(std::string_view s) {
    // Leading.
    for (;;) {
        if (s.empty()) return s;
        std::size_t len;
        char32_t c = decode_at(s, 0, len);
        if (len == 0 || !unicode_space(c)) break;
        s.remove_prefix(len);
    }
    // Trailing: step back over continuation bytes to a lead byte.
    for (;;) {
        if (s.empty()) return s;
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
        std::size_t len;
        char32_t c = decode_at(s, start, len);
        if (len == 0 || start + len != s.size() || !unicode_space(c)) break;
        s.remove_suffix(len);
    }
    return s;
}

NumberTheoryError invalid(std::string m) { return NumberTheoryError::invalid_argument(std::move(m)); }

// An argument that must be positive.
NtResult<mpz_class> read_positive(std::string_view text) {
    auto v = parse_decimal_integer(text);
    if (!v) return v;
    if (*v < 0) return std::unexpected(invalid("expected a non-negative integer"));
    if (*v == 0) return std::unexpected(invalid("expected a positive integer"));
    return v;
}

std::size_t bits(const mpz_class& n) { return mpz_sizeinbase(n.get_mpz_t(), 2); }

// A primality proof, a factorisation or a prime search in FLINT cannot poll
// for Ctrl-C and runs for seconds near the bounds; it goes to a helper
// thread (flint/stoppable.hpp) once its estimate, at least the cube of the
// size, is worth the hand-over.
double flint_work(const mpz_class& n) {
    const double b = static_cast<double>(bits(n));
    return b * b * b;
}

// What FLINT holds at the peak of a proof of primality: 13 MB with a 4 MB
// request at 1024 bits, growing with the square of the bits. Asked of the
// memory budget before the call (base/out_of_memory.hpp).
double proof_peak_bytes(const mpz_class& n) {
    const double b = static_cast<double>(bits(n));
    return std::max(13.0 * b * b, static_cast<double>(2 << 20));
}

const std::vector<std::uint32_t>& small_primes() {
    static const std::vector<std::uint32_t> primes = [] {
        std::vector<bool> composite(kTrialDivisionLimit, false);
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 2; i < kTrialDivisionLimit; ++i) {
            if (composite[i]) continue;
            out.push_back(i);
            for (std::uint64_t j = std::uint64_t(i) * i; j < kTrialDivisionLimit; j += i) composite[j] = true;
        }
        return out;
    }();
    return primes;
}

// n > 0 as the prime powers below kTrialDivisionLimit, ascending, and the
// cofactor free of them.
struct TrialSplit {
    std::vector<std::pair<mpz_class, unsigned>> primes;
    mpz_class rest;
};
TrialSplit trial_split(mpz_class n) {
    TrialSplit out;
    mpz_class p;
    for (std::uint32_t q : small_primes()) {
        if (n == 1) break;
        poll_cancel();
        if (!mpz_divisible_ui_p(n.get_mpz_t(), q)) continue;
        // All of q at once: one division per factor would make 3^(10^6)
        // cost a million passes over a million bits.
        p = q;
        const mp_bitcnt_t k = mpz_remove(n.get_mpz_t(), n.get_mpz_t(), p.get_mpz_t());
        out.primes.emplace_back(p, static_cast<unsigned>(k));
    }
    out.rest = std::move(n);
    return out;
}

bool probable_prime(const mpz_class& n) {
    const FlintInteger f = FlintInteger::from_integer(n);
    return fmpz_is_probabprime(f.raw()) != 0;
}

// Whether a cofactor free of small primes and not a perfect power can be
// split in bounded time.
bool factorable_rest(const mpz_class& rest) {
    const std::size_t b = bits(rest);
    return rest == 1 || b <= kMaxFactorBits || (b <= kMaxPrimalityProofBits && probable_prime(rest));
}

const std::string kFactorBoundText =
    fmt::format("more than {} bits remain after removing the prime factors below {} and taking the root of a "
                "perfect power",
                kMaxFactorBits, kTrialDivisionLimit);

NumberTheoryError too_hard_to_factor() {
    return NumberTheoryError::factor_limit("integer too hard to factor: " + kFactorBoundText);
}

NumberTheoryError too_hard_to_factor_order() {
    return NumberTheoryError::factor_limit("discrete logarithm needs modulus \u2212 1 factored: " + kFactorBoundText);
}

NumberTheoryError no_sieve(const flint::SieveUnavailable& why) {
    return NumberTheoryError::sieve_unavailable(
        "cannot factor: the quadratic sieve has no directory for its file: " + why.reason);
}

// n > 0 as its prime powers, ascending, as far as the bounds allow: the
// primes below kTrialDivisionLimit by trial division; what remains, r^k with
// k as large as possible, by FLINT when r has at most kMaxFactorBits bits or
// is a provable prime. Past that, `rest` keeps the unsplit r^k (1 otherwise).
struct Factored {
    std::vector<std::pair<mpz_class, std::uint64_t>> primes;
    mpz_class rest = 1;
};
NtResult<Factored> factor_within_bounds(const mpz_class& n) {
    TrialSplit t = trial_split(n);
    Factored out;
    for (auto& [p, e] : t.primes) out.primes.emplace_back(std::move(p), e);
    if (t.rest == 1) return out;
    // The search for a perfect power is quadratic in the size of the rest
    // and takes seconds from about 10^5 digits on.
    const double b = static_cast<double>(bits(t.rest));
    auto [r, k] = flint::run_stoppable(b * b, [rest = t.rest] {
        FlintInteger root = FlintInteger::from_integer(rest), next;
        std::uint64_t k = 1;
        // FLINT gives some exponent of a perfect power, not always the largest.
        while (int j = fmpz_is_perfect_power(next.raw(), root.raw())) {
            fmpz_swap(root.raw(), next.raw());
            k *= static_cast<std::uint64_t>(j);
        }
        return std::make_pair(root.to_integer(), k);
    });
    if (!factorable_rest(r)) {
        out.rest = std::move(t.rest);
        return out;
    }
    auto split = flint::factor_integer(r);
    if (!split) return std::unexpected(no_sieve(split.error()));
    // Every prime here lies past the trial bound: the whole list ascends.
    for (auto& [p, e] : *split) out.primes.emplace_back(std::move(p), e * k);
    return out;
}

NumberTheoryError proof_too_large() {
    return invalid(fmt::format("primality proof is limited to {} bits", kMaxPrimalityProofBits));
}

// A proven answer; past the proof bound only a composite can be answered.
NtResult<bool> is_prime(const mpz_class& n) {
    if (n < 2) return false;
    if (bits(n) > kMaxPrimalityProofBits) {
        const TrialSplit t = trial_split(n);
        if (!t.primes.empty()) return false;
        if (bits(n) <= kMaxProbablePrimeBits && !probable_prime(n)) return false;
        return std::unexpected(proof_too_large());
    }
    require_memory(proof_peak_bytes(n));
    return flint::run_stoppable(flint_work(n), [n] {
        const FlintInteger f = FlintInteger::from_integer(n);
        return fmpz_is_prime(f.raw()) != 0;
    });
}

mpz_class u64_to_mpz(std::uint64_t v) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
    return z;
}

std::uint64_t mpz_to_u64(const mpz_class& z) {
    std::uint64_t v = 0;
    mpz_export(&v, nullptr, 1, sizeof v, 0, 0, z.get_mpz_t());
    return v;
}

NumberTheoryError dlog_factor_too_large() {
    return invalid("discrete logarithm needs modulus \u2212 1 free of prime factors above 2^42");
}

mpz_class powm(const mpz_class& b, const mpz_class& e, const mpz_class& m) {
    mpz_class r;
    mpz_powm(r.get_mpz_t(), b.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
    return r;
}

std::uint64_t low_word(const mpz_class& x) { return static_cast<std::uint64_t>(mpz_getlimbn(x.get_mpz_t(), 0)); }

// d in [0, q) with h^d ≡ t (mod p), h of prime order q ≤ kMaxDlogPrimeFactor.
// The baby steps are keyed by their low word; every hit is checked.
std::optional<std::uint64_t> bsgs_prime_order_mpz(const mpz_class& h, const mpz_class& t, std::uint64_t q,
                                                  const mpz_class& p) {
    std::uint64_t m = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(q)));
    while (m * m < q) ++m;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> baby;
    baby.reserve(m);
    mpz_class x = 1;
    // Up to 2^21 steps of each kind, some tenths of a second.
    constexpr std::uint64_t kPollEvery = 1 << 12;
    for (std::uint64_t j = 0; j < m; ++j) {
        if (j % kPollEvery == 0) poll_cancel();
        baby.emplace_back(low_word(x), j);
        x = x * h % p;
    }
    std::sort(baby.begin(), baby.end());
    mpz_class stride = x;  // h^m
    if (mpz_invert(stride.get_mpz_t(), stride.get_mpz_t(), p.get_mpz_t()) == 0) return std::nullopt;
    mpz_class y = t;
    for (std::uint64_t i = 0; i <= m; ++i) {
        if (i % kPollEvery == 0) poll_cancel();
        const std::uint64_t key = low_word(y);
        auto it = std::lower_bound(baby.begin(), baby.end(), std::pair<std::uint64_t, std::uint64_t>{key, 0});
        for (; it != baby.end() && it->first == key; ++it) {
            const std::uint64_t d = i * m + it->second;
            if (d < q && powm(h, mpz_class(d), p) == t) return d;
        }
        y = y * stride % p;
    }
    return std::nullopt;
}

// The prime powers of p − 1; a cofactor that cannot be split in bounded time
// stays whole, with exponent 0.
NtResult<std::vector<std::pair<mpz_class, unsigned>>> factor_group_order(const mpz_class& p) {
    auto f = factor_within_bounds(p - 1);
    if (!f) return std::unexpected(std::move(f.error()));
    std::vector<std::pair<mpz_class, unsigned>> out;
    for (auto& [q, e] : f->primes) out.emplace_back(std::move(q), static_cast<unsigned>(e));
    if (f->rest != 1) out.emplace_back(std::move(f->rest), 0);
    return out;
}

// The smallest e ≥ 0 with g^e ≡ t (mod p) for a prime p, by Pohlig–Hellman
// over the prime powers of the order of g; g and t reduced.
NtResult<std::optional<mpz_class>> discrete_log_mpz(const mpz_class& g, const mpz_class& t, const mpz_class& p) {
    if (t == 1) return std::optional<mpz_class>(0);
    if (g == 0) return t == 0 ? std::optional<mpz_class>(1) : std::nullopt;
    if (t == 0) return std::optional<mpz_class>();
    auto order = factor_group_order(p);
    if (!order) return std::unexpected(std::move(order.error()));
    auto& fs = *order;
    mpz_class ord = p - 1;
    for (auto& [q, k] : fs) {
        if (k == 0) {
            // The unsplit cofactor: the order of g must avoid all of it.
            if (powm(g, ord / q, p) != 1) return std::unexpected(too_hard_to_factor_order());
            ord /= q;
            continue;
        }
        unsigned dropped = 0;
        while (dropped < k && powm(g, ord / q, p) == 1) {
            ord /= q;
            ++dropped;
        }
        k -= dropped;
    }
    if (powm(t, ord, p) != 1) return std::optional<mpz_class>();
    for (const auto& [q, k] : fs)
        if (k > 0 && q > fp::kMaxDlogPrimeFactor) return std::unexpected(dlog_factor_too_large());
    mpz_class x = 0, modulus = 1;
    for (const auto& [q, k] : fs) {
        if (k == 0) continue;
        const std::uint64_t qw = mpz_to_u64(q);
        mpz_class qk;
        mpz_pow_ui(qk.get_mpz_t(), q.get_mpz_t(), k);
        const mpz_class gi = powm(g, ord / qk, p), ti = powm(t, ord / qk, p);
        const mpz_class h = powm(gi, qk / q, p);  // of order q
        mpz_class gi_inv;
        mpz_invert(gi_inv.get_mpz_t(), gi.get_mpz_t(), p.get_mpz_t());
        mpz_class xi = 0, qpow = 1, e;
        for (unsigned j = 0; j < k; ++j) {
            // (ti · gi^(−xi))^(q^(k−1−j)) = h^(digit j)
            mpz_pow_ui(e.get_mpz_t(), q.get_mpz_t(), k - 1 - j);
            const mpz_class target = powm(ti * powm(gi_inv, xi, p) % p, e, p);
            auto d = bsgs_prime_order_mpz(h, target, qw, p);
            if (!d) return std::optional<mpz_class>();
            xi += u64_to_mpz(*d) * qpow;
            qpow *= q;
        }
        // x ≡ x (mod modulus) and x ≡ xi (mod qk).
        mpz_class inv, s;
        mpz_class mr = modulus % qk;
        mpz_invert(inv.get_mpz_t(), mr.get_mpz_t(), qk.get_mpz_t());
        mpz_fdiv_r(s.get_mpz_t(), mpz_class((xi - x) * inv).get_mpz_t(), qk.get_mpz_t());
        x += modulus * s;
        modulus *= qk;
    }
    mpz_class out;
    mpz_fdiv_r(out.get_mpz_t(), x.get_mpz_t(), ord.get_mpz_t());
    return std::optional<mpz_class>(std::move(out));
}

}  // namespace

NtResult<mpz_class> parse_decimal_integer(std::string_view text) {
    std::string_view s = trim_unicode(text);
    std::string digits;
    bool negative = false, sign_seen = false, digit_seen = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            digit_seen = true;
        } else if (ascii_space(c)) {
            continue;
        } else if (!digit_seen && (c == '+' || c == '-') && !sign_seen) {
            sign_seen = true;
            negative = c == '-';
        } else if (digit_seen && c == '_') {
            continue;
        } else {
            return std::unexpected(NumberTheoryError::parse(kParse));
        }
    }
    if (!digit_seen) return std::unexpected(NumberTheoryError::parse(kParse));
    mpz_class v(digits, 10);
    if (negative) v = -v;
    return v;
}

std::string integer_to_string(const mpz_class& n) { return n.get_str(10); }

NtResult<bool> nt_isprime(std::string_view n) {
    auto v = parse_decimal_integer(n);
    if (!v) return std::unexpected(v.error());
    if (*v <= 0) return std::unexpected(invalid("isprime expects a positive integer"));
    return is_prime(*v);
}

NtResult<std::string> nt_nextprime(std::string_view n, bool proved) {
    auto v = parse_decimal_integer(n);
    if (!v) return std::unexpected(v.error());
    if (*v < 2) return std::string("2");
    const std::uint64_t limit = proved ? kMaxPrimalityProofBits : kMaxProbablePrimeBits;
    if (bits(*v) > limit)
        return std::unexpected(invalid(fmt::format("nextprime{} is limited to {} bits",
                                                   proved ? " with proved=True" : "", limit)));
    const double work = flint_work(*v);
    if (proved) require_memory(proof_peak_bytes(*v));
    mpz_class next = flint::run_stoppable(work, [v = std::move(*v), proved] {
        const FlintInteger in = FlintInteger::from_integer(v);
        FlintInteger out;
        fmpz_nextprime(out.raw(), in.raw(), proved ? 1 : 0);
        return out.to_integer();
    });
    return integer_to_string(next);
}

NtResult<std::pair<std::int32_t, std::vector<std::pair<std::string, std::uint64_t>>>> nt_factorint(
    std::string_view n) {
    auto v = parse_decimal_integer(n);
    if (!v) return std::unexpected(v.error());
    if (*v == 0) return std::unexpected(invalid("factorint(0) is undefined"));
    auto f = factor_within_bounds(abs(*v));
    if (!f) return std::unexpected(std::move(f.error()));
    if (f->rest != 1) return std::unexpected(too_hard_to_factor());
    std::pair<std::int32_t, std::vector<std::pair<std::string, std::uint64_t>>> out;
    out.first = *v < 0 ? -1 : 1;
    for (const auto& [p, e] : f->primes) out.second.emplace_back(integer_to_string(p), e);
    return out;
}

NtResult<std::string> nt_totient(std::string_view n) {
    auto v = read_positive(n);
    if (!v) return std::unexpected(v.error());
    auto f = factor_within_bounds(*v);
    if (!f) return std::unexpected(std::move(f.error()));
    if (f->rest != 1) return std::unexpected(too_hard_to_factor());
    mpz_class phi = 1, pk;
    for (const auto& [p, e] : f->primes) {
        mpz_pow_ui(pk.get_mpz_t(), p.get_mpz_t(), static_cast<unsigned long>(e - 1));
        phi *= pk * (p - 1);
    }
    return integer_to_string(phi);
}

NtResult<std::int32_t> nt_jacobi(std::string_view a, std::string_view n) {
    auto av = parse_decimal_integer(a);
    if (!av) return std::unexpected(av.error());
    auto nv = read_positive(n);
    if (!nv) return std::unexpected(nv.error());
    if (*nv == 1 || mpz_even_p(nv->get_mpz_t()))
        return std::unexpected(invalid("Jacobi denominator must be odd and greater than 1"));
    // The symbol depends only on a mod n; FLINT is handed the reduced value.
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), av->get_mpz_t(), nv->get_mpz_t());
    const FlintInteger fa = FlintInteger::from_integer(r), fn = FlintInteger::from_integer(*nv);
    return static_cast<std::int32_t>(fmpz_jacobi(fa.raw(), fn.raw()));
}

NtResult<std::string> nt_nthroot_mod(std::string_view a, std::uint64_t k, std::string_view p) {
    if (k == 0) return std::unexpected(invalid("root degree must be \u2265 1"));
    auto pv = read_positive(p);
    if (!pv) return std::unexpected(pv.error());
    auto prime = is_prime(*pv);
    if (!prime) return std::unexpected(prime.error());
    if (!*prime) return std::unexpected(NumberTheoryError::not_prime());
    auto av = parse_decimal_integer(a);
    if (!av) return std::unexpected(av.error());
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), av->get_mpz_t(), pv->get_mpz_t());
    // Modulo 2 every power map is the identity: the root of a is a itself.
    if (*pv == 2) return integer_to_string(r);
    if (k == 2) {
        const FlintInteger fa = FlintInteger::from_integer(r), fp = FlintInteger::from_integer(*pv);
        FlintInteger out;
        if (fmpz_sqrtmod(out.raw(), fa.raw(), fp.raw()) == 0) return std::unexpected(NumberTheoryError::no_solution());
        return integer_to_string(out.to_integer());
    }
    const mpz_class pm1 = *pv - 1;
    const mpz_class kk = u64_to_mpz(k);
    mpz_class g, s;
    mpz_gcdext(g.get_mpz_t(), s.get_mpz_t(), nullptr, kk.get_mpz_t(), pm1.get_mpz_t());
    if (g != 1) return std::unexpected(NumberTheoryError::unsupported_root_degree());
    mpz_class e;
    mpz_fdiv_r(e.get_mpz_t(), s.get_mpz_t(), pm1.get_mpz_t());
    mpz_class out;
    mpz_powm(out.get_mpz_t(), r.get_mpz_t(), e.get_mpz_t(), pv->get_mpz_t());
    return integer_to_string(out);
}

NtResult<std::string> nt_discrete_log(std::string_view residue, std::string_view base, std::string_view modulus) {
    auto mv = read_positive(modulus);
    if (!mv) return std::unexpected(mv.error());
    if (*mv == 1) return std::unexpected(invalid("modulus must be at least 2"));
    auto prime = is_prime(*mv);
    if (!prime) return std::unexpected(prime.error());
    if (!*prime) return std::unexpected(NumberTheoryError::not_prime());
    auto bv = parse_decimal_integer(base);
    if (!bv) return std::unexpected(bv.error());
    auto rv = parse_decimal_integer(residue);
    if (!rv) return std::unexpected(rv.error());
    mpz_class b, r;
    mpz_fdiv_r(b.get_mpz_t(), bv->get_mpz_t(), mv->get_mpz_t());
    mpz_fdiv_r(r.get_mpz_t(), rv->get_mpz_t(), mv->get_mpz_t());
    if (bits(*mv) > 64) {
        auto e = discrete_log_mpz(b, r, *mv);
        if (!e) return std::unexpected(e.error());
        if (!*e) return std::unexpected(NumberTheoryError::no_solution());
        return integer_to_string(**e);
    }
    const std::uint64_t m = mpz_to_u64(*mv);
    auto e = fp::discrete_log_u64(mpz_to_u64(b), mpz_to_u64(r), m);
    if (!e) return std::unexpected(dlog_factor_too_large());
    if (!*e) return std::unexpected(NumberTheoryError::no_solution());
    return integer_to_string(u64_to_mpz(**e));
}

NtResult<DirichletChi> DirichletChi::make(std::string_view conductor) {
    auto q = read_positive(conductor);
    if (!q) return std::unexpected(q.error());
    if (*q < 3 || mpz_even_p(q->get_mpz_t()))
        return std::unexpected(invalid("quadratic Dirichlet conductor must be odd and \u2265 3"));
    auto f = nt_factorint(conductor);
    if (!f) return std::unexpected(f.error());
    for (const auto& [p, e] : f->second)
        if (e != 1) return std::unexpected(invalid("conductor must be square-free"));
    return DirichletChi(std::move(*q));
}

NtResult<std::int32_t> DirichletChi::eval(std::string_view n) const { return nt_jacobi(n, integer_to_string(q_)); }

}  // namespace quenlith::number_theory
