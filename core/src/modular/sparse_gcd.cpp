#include "modular/sparse_gcd.hpp"

#include <algorithm>
#include <set>

#include "modular/modular.hpp"

namespace quenlith::poly {

using namespace modular;

FpPoly eval_all_but_first(const MultiPolyFp& F, const std::vector<u64>& y) {
    const u64 p = F.modulus;
    std::uint32_t d1 = 0;
    for (const auto& [k, c] : F.terms) d1 = std::max(d1, k.empty() ? 0u : k[0]);
    FpPoly out(static_cast<std::size_t>(d1) + 1, 0);
    for (const auto& [k, c] : F.terms) {
        u64 t = c % p;
        for (std::size_t i = 1; i < k.size() && t != 0; ++i) {
            const u64 yi = i - 1 < y.size() ? y[i - 1] % p : 0;
            t = fp_mul(t, fp_pow(yi, k[i], p), p);
        }
        const std::size_t e1 = k.empty() ? 0 : k[0];
        out[e1] = fp_add(out[e1], t, p);
    }
    return fp_poly_trim(std::move(out));
}

PointOracle gcd_coefficient_oracle(const MultiPolyFp& F, const MultiPolyFp& G, u64 p, std::size_t k) {
    return [&F, &G, p, k](const std::vector<u64>& y) -> u64 {
        FpPoly h = fp_poly_gcd(eval_all_but_first(F, y), eval_all_but_first(G, y), p);
        return k < h.size() ? h[k] : 0;
    };
}

namespace {

MultiPoly normalise(MultiPoly r) {
    if (!r.terms.empty() && r.terms.rbegin()->second < 0) r = MultiPoly::neg(std::move(r));
    return r.primitive_part();
}

std::expected<MultiPoly, SparseGcdError> modular_gcd(const MultiPoly& f, const MultiPoly& g, u64 T, std::uint32_t D,
                                                     u64 seed) {
    const mpz_class B = std::min(mignotte_bound(f), mignotte_bound(g));
    const mpz_class twoB = 2 * B;
    const mpz_class c = f.integer_content() * g.integer_content();
    const std::size_t n = f.vars.size();
    const std::vector<kernel::ExprId> others(f.vars.begin() + (n > 0 ? 1 : 0), f.vars.end());
    const u128 t2 = static_cast<u128>(T) * 2 + 2;
    const u64 first = std::max<u64>(t2 > ~u64(0) ? ~u64(0) : static_cast<u64>(t2), static_cast<u64>(D) + 2);
    u64 cand = first < 4 ? 3 : first;
    mpz_class M = 1;
    std::vector<std::pair<MultiPolyFp, u64>> images;
    std::set<u64> used;
    while (M <= twoB) {
        u64 p = cand;
        for (;;) {
            if (p == 0) return std::unexpected(SparseGcdError::from_crt(ModularError::invalid_modulus(0)));
            if (is_prime_u64(p) && !used.count(p) && (c == 0 || residue_u64(c, p) != 0)) break;
            ++p;
        }
        cand = p + 1;
        auto fp = modular_reduce(f, p), gp = modular_reduce(g, p);
        if (!fp || !gp || fp->terms.empty() || gp->terms.empty()) continue;
        used.insert(p);
        const u64 st = (p * 0x9E3779B97F4A7C15ULL) ^ (p + seed);
        InterpRng rng(st == 0 ? 0xDEADBEEFCAFEBABEULL : st);
        std::vector<u64> anchors(n > 0 ? n - 1 : 0);
        for (auto& a : anchors) a = rng.next_nonzero(p);
        FpPoly h = fp_poly_gcd(eval_all_but_first(*fp, anchors), eval_all_but_first(*gp, anchors), p);
        const std::int64_t d = std::max<std::int64_t>(fp_poly_degree(h), 0);
        MultiPolyFp img{f.vars, p, {}};
        if (n <= 1) {
            for (std::int64_t k = 0; k <= d; ++k)
                if (static_cast<std::size_t>(k) < h.size() && h[k] != 0)
                    img.terms[trim_key({static_cast<std::uint32_t>(k)})] = h[k];
        } else {
            for (std::int64_t k = 0; k <= d; ++k) {
                auto q = sparse_interp(gcd_coefficient_oracle(*fp, *gp, p, static_cast<std::size_t>(k)), others, T, D,
                                       p, static_cast<u64>(k) + p + seed + 1);
                if (!q) return std::unexpected(SparseGcdError::from_interp(q.error()));
                for (const auto& [key, coef] : q->terms) {
                    ExpKey full{static_cast<std::uint32_t>(k)};
                    full.insert(full.end(), key.begin(), key.end());
                    img.terms[trim_key(std::move(full))] = coef;
                }
            }
        }
        images.push_back({std::move(img), p});
        M *= mpz_from_u64(p);
    }
    auto r = lift_crt(images);
    if (!r) return std::unexpected(SparseGcdError::from_crt(r.error()));
    return normalise(std::move(*r));
}

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t T,
                                                    std::uint32_t D, std::uint64_t seed) {
    if (!same_vars(f.vars, g.vars)) return std::unexpected(SparseGcdError::incompatible_vars());
    if (f.is_zero()) return MultiPoly{f.vars, g.terms};
    if (g.is_zero()) return f;
    auto r = modular_gcd(f, g, T, D, seed);
    if (!r) return r;
    // Unlucky primes, anchors or points and bounds that are too small all
    // give a wrong candidate without an error: only a divisor of both is kept.
    if (!r->is_zero() && MultiPoly::exact_quotient(f, *r) && MultiPoly::exact_quotient(g, *r)) return r;
    auto dense = MultiPoly::gcd(f, g);
    if (!dense) return r;
    return normalise(std::move(*dense));
}

}  // namespace quenlith::poly
