#include "modular/sparse_gcd.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "poly/limits.hpp"
#include "modular/modular.hpp"

namespace quenlith::modular {

using namespace fp;
using poly::MultiPoly;
using poly::SparseGcdError;
using poly::same_vars;

FpPoly eval_all_but_first(const MultiPolyFp& F, const std::vector<u64>& y) {
    const u64 p = F.modulus();
    if (F.is_zero()) return {};
    // The first term has the largest first exponent (variable 0 is the most
    // significant in the terms' order).
    std::size_t d1 = 0;
    FpPoly out;
    F.for_each_term([&](std::span<const flint::flint_ulong> k, u64 c) {
        if (out.empty()) {
            d1 = static_cast<std::size_t>(k[0]);
            out.assign(d1 + 1, 0);
        }
        u64 t = c % p;
        for (std::size_t i = 1; i < k.size() && t != 0; ++i) {
            if (k[i] == 0) continue;
            const u64 yi = i - 1 < y.size() ? y[i - 1] % p : 0;
            t = fp_mul(t, fp_pow(yi, k[i], p), p);
        }
        const auto e1 = static_cast<std::size_t>(k[0]);
        out[e1] = fp_add(out[e1], t, p);
    });
    return fp_poly_trim(std::move(out));
}

PointOracle gcd_coefficient_oracle(const MultiPolyFp& F, const MultiPolyFp& G, u64 p, std::size_t k) {
    return [&F, &G, p, k](const std::vector<u64>& y) -> u64 {
        poll_cancel();
        FpPoly h = fp_poly_gcd(eval_all_but_first(F, y), eval_all_but_first(G, y), p);
        return k < h.size() ? h[k] : 0;
    };
}

namespace {

MultiPoly normalise(MultiPoly r) {
    if (!r.terms.empty() && r.terms.rbegin()->second < 0) r = MultiPoly::neg(std::move(r));
    return r.primitive_part();
}

std::uint32_t degree_in(const MultiPoly& p, std::size_t i) {
    std::uint32_t d = 0;
    for (const auto& [k, c] : p.terms)
        if (i < k.size()) d = std::max(d, k[i]);
    return d;
}

std::uint32_t first_degree(const MultiPoly& f) { return degree_in(f, 0); }

// The coefficient of x1^e, as a polynomial over the same variables.
MultiPoly first_coefficient(const MultiPoly& f, std::uint32_t e) {
    MultiPoly out{f.vars, {}};
    for (const auto& [k, c] : f.terms)
        if ((k.empty() ? 0u : k[0]) == e) {
            ExpKey key = k;
            if (!key.empty()) key[0] = 0;
            out.terms[trim_key(std::move(key))] = c;
        }
    return out;
}

// The gcd of the coefficients in the first variable, without its integer
// content; none when the dense gcd gives up.
std::optional<MultiPoly> content_in_first(const MultiPoly& f) {
    std::map<std::uint32_t, bool> exps;
    for (const auto& [k, c] : f.terms) exps[k.empty() ? 0u : k[0]] = true;
    std::optional<MultiPoly> g;
    for (const auto& [e, unused] : exps) {
        MultiPoly c = first_coefficient(f, e);
        if (!g) {
            g = std::move(c);
        } else if (!(g = MultiPoly::gcd(*g, c))) {
            return std::nullopt;
        }
        if (g->terms.size() == 1 && g->terms.begin()->first.empty()) break;
    }
    if (!g) return MultiPoly::constant(f.vars, 1);
    return normalise(std::move(*g));
}

struct Split {
    MultiPoly content, f, g;
    // A multiple of the leading coefficient in x1 of the gcd of f and g.
    MultiPoly gamma;
};

// gcd(f, g) = gcd(contents) · gcd(primitive parts); the leading coefficient
// of the second divides gamma, which scales every modular image so that it
// is the image of one polynomial over the integers.
std::optional<Split> split_contents(const MultiPoly& f, const MultiPoly& g) {
    auto cf = content_in_first(f), cg = content_in_first(g);
    if (!cf || !cg) return std::nullopt;
    auto c = MultiPoly::gcd(*cf, *cg);
    auto pf = MultiPoly::exact_quotient(f, *cf), pg = MultiPoly::exact_quotient(g, *cg);
    if (!c || !pf || !pg) return std::nullopt;
    const MultiPoly lf = first_coefficient(*pf, first_degree(*pf)), lg = first_coefficient(*pg, first_degree(*pg));
    auto gamma = MultiPoly::gcd(lf, lg);
    if (!gamma) return std::nullopt;
    mpz_class ic;
    mpz_gcd(ic.get_mpz_t(), lf.integer_content().get_mpz_t(), lg.integer_content().get_mpz_t());
    MultiPoly gm = normalise(std::move(*gamma));
    for (auto& [k, v] : gm.terms) v *= ic;
    return Split{normalise(std::move(*c)), std::move(*pf), std::move(*pg), std::move(gm)};
}

bool is_one(const MultiPoly& p) { return p.terms.size() == 1 && p.terms.begin()->first.empty() && p.terms.begin()->second == 1; }

std::uint32_t max_exponent(const MultiPoly& p) {
    std::uint32_t d = 0;
    for (const auto& [k, c] : p.terms)
        for (auto e : k) d = std::max(d, e);
    return d;
}

// Word operations of one call of the coefficient oracle: both inputs
// evaluated at a point, then a Euclidean gcd in x1.
double oracle_work(const MultiPoly& f, const MultiPoly& g, const MultiPoly& gamma, bool scaled) {
    double w = static_cast<double>(first_degree(f) + 1) * static_cast<double>(first_degree(g) + 1);
    for (const MultiPoly* m : {&f, &g, scaled ? &gamma : nullptr}) {
        if (m == nullptr) continue;
        for (const auto& [k, c] : m->terms) {
            w += 1;
            for (std::size_t i = 1; i < k.size(); ++i) w += std::bit_width(k[i]);
        }
    }
    return w;
}

// The primitive gcd of f and g, both primitive in x1, with the leading
// coefficient multiple gamma; none when the images gave a candidate that is
// not the gcd.
std::expected<std::optional<MultiPoly>, SparseGcdError> modular_gcd(const MultiPoly& f, const MultiPoly& g,
                                                                    const MultiPoly& gamma, u64 T0,
                                                                    std::uint32_t D0, u64 seed) {
    // The scaled coefficients are those of the gcd times a divisor of gamma.
    const bool scaled = !is_one(gamma);
    const u128 tg = static_cast<u128>(T0) * gamma.terms.size();
    const u64 T = tg > ~u64(0) ? ~u64(0) : static_cast<u64>(tg);
    const u64 dg = static_cast<u64>(D0) + max_exponent(gamma);
    const std::uint32_t D = dg > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dg);
    // Each image is a Euclidean gcd of dense images in x1, quadratic in
    // their degrees; past the bound the dense gcd over Z is the faster.
    const std::uint64_t df = first_degree(f), dg1 = first_degree(g);
    if (static_cast<double>(df + dg1 + 1) * static_cast<double>(std::min(df, dg1) + 1) > kMaxSparseGcdImageWork)
        return std::nullopt;
    // The passes over the terms below take tens of milliseconds each on
    // large operands: a stop is answered between them.
    poll_cancel();
    auto bf = mignotte_bound_checked(f), bg = mignotte_bound_checked(g);
    poll_cancel();
    if (!bf && !bg) return std::nullopt;
    mpz_class B = !bf ? *bg : !bg ? *bf : std::min(*bf, *bg);
    if (scaled) {
        auto bgam = mignotte_bound_checked(gamma);
        if (!bgam) return std::nullopt;
        B *= *bgam;
    }
    const mpz_class twoB = 2 * B;
    poll_cancel();
    const mpz_class c = f.integer_content() * g.integer_content();
    poll_cancel();
    const std::size_t n = f.vars.size();
    const std::vector<kernel::ExprId> others(f.vars.begin() + (n > 0 ? 1 : 0), f.vars.end());
    const u128 t2 = static_cast<u128>(T) * 2 + 2;
    const u64 first = std::max<u64>(t2 > ~u64(0) ? ~u64(0) : static_cast<u64>(t2), static_cast<u64>(D) + 2);
    u64 cand = first < 4 ? 3 : first;
    const u64 call_cost = static_cast<u64>(std::min(oracle_work(f, g, gamma, scaled), 1e15)) + kOracleCallWork;
    if (n > 1) {
        // The gcd's degree in each variable is at most that of both inputs
        // (and of gamma, which scales the images), which caps the terms each
        // univariate step can find.
        std::vector<double> terms;
        for (std::size_t i = 1; i < n; ++i) {
            poll_cancel();
            double t = std::min(degree_in(f, i), degree_in(g, i)) + 1.0 + (scaled ? degree_in(gamma, i) : 0);
            t = std::min(t, static_cast<double>(T));
            if (static_cast<std::uint32_t>(T) >= D) t = std::min(t, static_cast<double>(D) + 1);
            terms.push_back(std::max(t, 1.0));
        }
        const double primes = std::floor(static_cast<double>(mpz_sizeinbase(twoB.get_mpz_t(), 2)) /
                                         std::log2(static_cast<double>(std::max<u64>(cand, 3)))) + 1;
        const double coefficients = static_cast<double>(std::min(first_degree(f), first_degree(g))) + 1;
        if (primes * coefficients * zippel_call_estimate(terms, T, D) * static_cast<double>(call_cost) >
            kMaxSparseGcdWork)
            return std::nullopt;
    }
    mpz_class M = 1;
    std::vector<std::pair<MultiPolyFp, u64>> images;
    std::set<u64> used;
    std::int64_t dmin = -1;
    while (M <= twoB) {
        poll_cancel();
        u64 p = cand;
        for (;;) {
            if (p == 0) return std::unexpected(SparseGcdError::from_crt(ModularError::invalid_modulus(0)));
            if (is_prime_u64(p) && !used.count(p) && (c == 0 || residue_u64(c, p) != 0)) break;
            ++p;
        }
        cand = p + 1;
        auto fp = modular_reduce(f, p), gp = modular_reduce(g, p), gam = modular_reduce(gamma, p);
        if (!fp || !gp || !gam || fp->is_zero() || gp->is_zero() || gam->is_zero()) continue;
        used.insert(p);
        const u64 st = (p * 0x9E3779B97F4A7C15ULL) ^ (p + seed);
        InterpRng rng(st == 0 ? 0xDEADBEEFCAFEBABEULL : st);
        // Where gamma vanishes the image can lose degree: the anchors avoid it.
        std::vector<u64> anchors(n > 0 ? n - 1 : 0);
        bool lucky = false;
        for (int attempt = 0; attempt < 16 && !lucky; ++attempt) {
            for (auto& a : anchors) a = rng.next_nonzero(p);
            lucky = !fp_poly_is_zero(eval_all_but_first(*gam, anchors));
        }
        if (!lucky) continue;
        FpPoly h = fp_poly_gcd(eval_all_but_first(*fp, anchors), eval_all_but_first(*gp, anchors), p);
        const std::int64_t d = std::max<std::int64_t>(fp_poly_degree(h), 0);
        // An image of larger degree comes from an unlucky prime; a smaller
        // one shows that every earlier image was unlucky.
        if (dmin >= 0 && d > dmin) continue;
        if (d < dmin) {
            images.clear();
            M = 1;
        }
        dmin = d;
        MultiPolyFpBuilder img(f.vars, p);
        if (n <= 1) {
            const u64 s = scaled ? eval_all_but_first(*gam, anchors)[0] : 1;
            for (std::int64_t k = 0; k <= d; ++k)
                if (static_cast<std::size_t>(k) < h.size() && h[k] != 0)
                    img.add(trim_key({static_cast<std::uint32_t>(k)}), fp_mul(h[k], s, p));
        } else {
            for (std::int64_t k = 0; k <= d; ++k) {
                PointOracle coefficient = gcd_coefficient_oracle(*fp, *gp, p, static_cast<std::size_t>(k));
                if (scaled)
                    coefficient = [inner = std::move(coefficient), &gam = *gam, p](const std::vector<u64>& y) {
                        return fp_mul(inner(y), eval_all_but_first(gam, y)[0], p);
                    };
                auto q = sparse_interp(coefficient, others, T, D, p, static_cast<u64>(k) + p + seed + 1, call_cost);
                // Unlucky points, bounds that are too small or an estimate that
                // was short: the dense gcd still answers.
                if (!q && (q.error().kind == SparseInterpError::Kind::SizeLimit ||
                           q.error().kind == SparseInterpError::Kind::CheckFailed))
                    return std::nullopt;
                if (!q) return std::unexpected(SparseGcdError::from_interp(q.error()));
                std::vector<flint::flint_ulong> full(n);
                full[0] = static_cast<flint::flint_ulong>(k);
                q->for_each_term([&](std::span<const flint::flint_ulong> key, u64 coef) {
                    std::copy(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(n - 1), full.begin() + 1);
                    img.add(std::span<const flint::flint_ulong>(full), coef);
                });
            }
        }
        images.push_back({std::move(img).finish(), p});
        M *= mpz_from_u64(p);
    }
    auto r = lift_crt(images);
    if (!r) return std::unexpected(SparseGcdError::from_crt(r.error()));
    if (r->is_zero()) return std::nullopt;
    auto rc = content_in_first(*r);
    if (!rc) return std::nullopt;
    auto pr = MultiPoly::exact_quotient(*r, *rc);
    // The anchor images bound the degree of the gcd from above, so a common
    // divisor of that degree in x1, primitive in x1, is the gcd.
    if (!pr || static_cast<std::int64_t>(first_degree(*pr)) != dmin || !MultiPoly::exact_quotient(f, *pr) ||
        !MultiPoly::exact_quotient(g, *pr))
        return std::nullopt;
    return normalise(std::move(*pr));
}

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t T,
                                                    std::uint32_t D, std::uint64_t seed) {
    if (!same_vars(f.vars, g.vars)) return std::unexpected(SparseGcdError::incompatible_vars());
    // gcd(0, g) is g up to its content and sign, which every other answer
    // removes.
    if (f.is_zero()) return normalise(MultiPoly{f.vars, g.terms});
    if (g.is_zero()) return normalise(f);
    if (MultiPoly::gcd_too_large(f, g))
        return std::unexpected(SparseGcdError::from_interp(SparseInterpError::size_limit(poly::kMaxDenseDegree)));
    if (auto parts = split_contents(f, g)) {
        auto r = modular_gcd(parts->f, parts->g, parts->gamma, T, D, seed);
        if (!r) return std::unexpected(r.error());
        if (*r) {
            auto whole = MultiPoly::mul(parts->content, **r);
            if (whole) return normalise(std::move(*whole));
        }
    }
    // Unlucky primes, anchors or points and bounds that are too small give a
    // candidate that fails the check: the dense gcd answers instead.
    auto dense = MultiPoly::gcd(f, g);
    if (!dense) throw Panic("gcd_sparse: the dense gcd of nonzero polynomials failed");
    return normalise(std::move(*dense));
}

}  // namespace quenlith::modular
