#include "modular/modular.hpp"

#include <algorithm>
#include <bit>
#include <set>
#include <vector>

#include "base/cancel.hpp"

namespace quenlith::modular {

using namespace fp;

mpz_class mpz_from_u64(u64 v) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
    return z;
}

std::expected<MultiPolyFp, ModularError> modular_reduce(const poly::MultiPoly& poly, u64 p) {
    if (!is_prime_u64(p)) return std::unexpected(ModularError::invalid_modulus(p));
    return poly::reduce_mod(poly, p);
}

std::expected<poly::MultiPoly, ModularError> lift_crt(const std::vector<std::pair<MultiPolyFp, u64>>& images) {
    if (images.empty()) return std::unexpected(ModularError::no_images());
    const auto& vars = images.front().first.vars();
    std::set<u64> primes;
    for (const auto& [img, p] : images) {
        if (img.vars() != vars) return std::unexpected(ModularError::incompatible_images());
        // A repeated prime has no inverse in the combination step, and an
        // image reduced by another modulus would lift to garbage.
        if (!is_prime_u64(p) || img.modulus() != p || !primes.insert(p).second)
            return std::unexpected(ModularError::incompatible_images());
    }
    // Each image's terms in increasing order, read by a cursor that the
    // keys, taken in the same order, move forward.
    std::vector<FpTermMap> terms;
    terms.reserve(images.size());
    std::set<ExpKey> keys;
    for (const auto& [img, p] : images) {
        poll_cancel();
        terms.push_back(img.terms());
        for (const auto& [k, c] : terms.back()) keys.insert(k);
    }
    std::vector<FpTermMap::const_iterator> at;
    at.reserve(terms.size());
    for (const FpTermMap& t : terms) at.push_back(t.begin());
    // The inverse of the product of the earlier primes modulo each prime is
    // the same for every coefficient: found once, not once per term.
    std::vector<u64> inverse(images.size(), 0);
    {
        mpz_class M = mpz_from_u64(images[0].second);
        for (std::size_t i = 1; i < images.size(); ++i) {
            poll_cancel();
            const u64 m = images[i].second;
            inverse[i] = m == 1 ? 0 : fp_inverse(residue_u64(M, m), m);
            M *= mpz_from_u64(m);
        }
    }
    poly::MultiPoly out;
    out.vars = vars;
    for (const auto& k : keys) {
        auto coef = [&](std::size_t i) -> u64 {
            if (at[i] == terms[i].end() || at[i]->first != k) return 0;
            return (at[i]++)->second;
        };
        mpz_class c = mpz_from_u64(coef(0) % images[0].second);
        mpz_class M = mpz_from_u64(images[0].second);
        for (std::size_t i = 1; i < images.size(); ++i) {
            poll_cancel();
            const u64 m = images[i].second;
            const u64 r = coef(i) % m;
            const u64 cm = residue_u64(c, m);
            const u64 t = static_cast<u64>((static_cast<u128>(r) + m - cm) % m);
            const u64 w = fp_mul(inverse[i], t, m);
            c += M * mpz_from_u64(w);
            M *= mpz_from_u64(m);
        }
        mpz_class h = M / 2;
        if (c > h) c -= M;
        if (c != 0) out.terms.emplace(k, c);
    }
    return out;
}

mpz_class mignotte_bound(const poly::MultiPoly& poly) {
    if (poly.is_zero()) return 1;
    mpz_class s = 0;
    std::size_t done = 0;
    for (const auto& [k, c] : poly.terms) {
        if (++done % 4096 == 0) poll_cancel();
        s += abs(c);
    }
    mpz_class r;
    mpz_mul_2exp(r.get_mpz_t(), s.get_mpz_t(), static_cast<mp_bitcnt_t>(poly.total_degree()));
    return r;
}

std::expected<mpz_class, ModularError> mignotte_bound_checked(const poly::MultiPoly& poly) {
    // The sum of the coefficients has at most log2 of their count more bits
    // than the largest.
    std::uint64_t bits = 0;
    for (const auto& [k, c] : poly.terms) bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_mpz_t(), 2));
    bits += poly.total_degree() + static_cast<std::uint64_t>(std::bit_width(poly.terms.size()));
    if (bits > kMaxMignotteBits) return std::unexpected(ModularError::size_limit(kMaxMignotteBits));
    return mignotte_bound(poly);
}

std::optional<u64> select_lucky_prime(const mpz_class& avoid, const std::vector<u64>& used) {
    const std::set<u64> u(used.begin(), used.end());
    for (u64 p = 2; p <= kLuckyPrimeLimit; ++p) {
        if (!is_prime_u64(p) || u.count(p)) continue;
        if (avoid == 0 || residue_u64(avoid, p) != 0) return p;
    }
    return std::nullopt;
}

std::optional<std::pair<mpz_class, mpz_class>> rational_reconstruction(const mpz_class& n, const mpz_class& m) {
    if (m < 2) return std::nullopt;
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), n.get_mpz_t(), m.get_mpz_t());
    if (r == 0) return std::make_pair(mpz_class(0), mpz_class(1));
    mpz_class half = m / 2, B;
    mpz_sqrt(B.get_mpz_t(), half.get_mpz_t());
    mpz_class r0 = m, r1 = r, t0 = 0, t1 = 1;
    while (r1 > B) {
        mpz_class q;
        mpz_tdiv_q(q.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
        mpz_class r2 = r0 - q * r1;
        r0 = r1;
        r1 = r2;
        mpz_class t2 = t0 - q * t1;
        t0 = t1;
        t1 = t2;
    }
    if (r1 == 0 || t1 == 0 || abs(t1) > B) return std::nullopt;
    // r1 ≡ t1·n holds for every pair the Euclidean steps reach, but r1/t1
    // stands for n only when t1 is a unit modulo m: 3/3 would pass for 9
    // modulo 24. When the last pair fails that, no fraction within the
    // bound exists, as such a fraction is the pair the steps stop at.
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), t1.get_mpz_t(), m.get_mpz_t());
    if (g != 1) return std::nullopt;
    if (t1 < 0) return std::make_pair(mpz_class(-r1), mpz_class(-t1));
    return std::make_pair(r1, t1);
}

}  // namespace quenlith::modular
