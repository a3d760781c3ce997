/*
 * Recovers sparse polynomials over F_p from oracles that only evaluate them. sparse_interp
 * validates its input, then zippel_interp finds the exponents of the first variable with the
 * others held at random values and hands all the coefficient polynomials to zippel_interp_vector,
 * which peels off the remaining variables the same way. Every level rests on a univariate step,
 * either Ben-Or–Tiwari or dense interpolation. The recursive functions trust their caller for a
 * prime p, a primitive root omega and p > 2T. Work is metered through a thread-local counter that
 * sparse_interp installs, and random check points at the end catch wrong guesses made on the way.
 */
#include "modular/interp.hpp"

#include <algorithm>

#include "base/cancel.hpp"
#include "poly/limits.hpp"

namespace quenlith::modular {

using namespace fp;
using poly::SparseInterpError;
using poly::kMaxSparseExponent;

namespace {

std::unexpected<SparseInterpError> fail(SparseInterpError e) { return std::unexpected(std::move(e)); }

// Thrown by charge through the recursion and the oracle lambdas, which have no error channel of
// their own; sparse_interp turns it into a size_limit error.
struct OverBudget {};
// The work counter of the multivariate interpolation running on this thread.
thread_local u64* t_work = nullptr;

// Cancellation is polled even when no counter is installed, so sparse_interp_univariate called on
// its own can be stopped but has no work limit.
void charge(u64 units) {
    poll_cancel();
    if (t_work != nullptr && (*t_work += units) > kMaxInterpWork) throw OverBudget{};
}
void charge_solve(std::size_t n) { charge(static_cast<u64>(n) * n * n + 1); }

// No set of distinct nonzero points that large exists in F_p, so the system
// they would feed is singular.

}  // namespace

// Splits f recursively by random gcds and appends the roots to out, which may already hold some of
// them when an error comes back. The splitting relies on f being a product of distinct linear
// factors, as ben_or_tiwari arranges. A factor without roots in F_p adds nothing to out, and that
// alone is not an error.
std::expected<void, SparseInterpError> find_roots_mod_p(const FpPoly& f0, u64 p, InterpRng& rng,
                                                        std::vector<u64>& out) {
    const FpPoly f = fp_poly_monic(f0, p);
    const std::int64_t d = fp_poly_degree(f);
    if (d <= 0) return {};
    if (d == 1) {
        // The monic x + c has root −c; the outer reduction turns p into 0 when c is 0. With p = 7,
        // c = 3 gives 4.
        out.push_back((p - f[0]) % p);
        return {};
    }
    const std::size_t du = static_cast<std::size_t>(d);
    for (int attempt = 0; attempt < 256; ++attempt) {
        FpPoly a(du);
        bool all_zero = true;
        for (auto& c : a) {
            c = rng.next() % p;
            if (c != 0) all_zero = false;
        }
        // The zero polynomial takes the same value at every root and could not separate them, so
        // one random coefficient is made nonzero.
        if (all_zero) {
            const u64 v = rng.next_nonzero(p);
            const u64 y = rng.next();
            a[y % du] = v;
        }
        a = fp_poly_trim(std::move(a));
        // By Euler's criterion h is 1 at roots where a is a nonzero square, −1 where it is a
        // non-square and 0 where a vanishes. For p = 7, a value of 2 gives 2^3 = 1 and a value of
        // 3 gives 3^3 = 6 = −1. The gcds with h − 1 and h + 1 therefore each collect a random
        // share of the roots.
        FpPoly h = fp_poly_powmod(a, (p - 1) / 2, f, p);
        FpPoly hm = h, hp = h;
        hm[0] = fp_sub(hm[0], 1 % p, p);
        hp[0] = fp_add(hp[0], 1 % p, p);
        for (const FpPoly* cand : {&hm, &hp}) {
            FpPoly g = fp_poly_gcd(f, fp_poly_trim(*cand), p);
            const std::int64_t dg = fp_poly_degree(g);
            // Only a proper factor is used, so both recursive calls get a smaller degree and the
            // recursion ends. Roots outside g, including those where a vanishes, stay in the
            // quotient and are not lost.
            if (dg > 0 && dg < d) {
                auto qr = fp_poly_divrem(f, g, p);
                if (qr && fp_poly_is_zero(qr->second)) {
                    if (auto r = find_roots_mod_p(g, p, rng, out); !r) return r;
                    return find_roots_mod_p(fp_poly_monic(qr->first, p), p, rng, out);
                }
            }
        }
    }
    // When no random split worked, every residue is tried by Horner's rule, but only while p times
    // the degree stays within 2500000: a quadratic is scanned up to p = 1250000.
    const u128 work = static_cast<u128>(p) * du;
    if (work > 2500000) return fail(SparseInterpError::roots_not_found());
    for (u64 x = 0; x < p; ++x) {
        u64 v = 0;
        for (std::size_t i = f.size(); i > 0; --i) v = fp_add(fp_mul(v, x, p), f[i - 1], p);
        if (v == 0) out.push_back(x);
    }
    return {};
}

// Samples at omega^i for i < 2T obey a linear recurrence whose connection polynomial has the roots
// omega^(−e), one for each term. Take p = 7, omega = 3, T = 1 and 2x^2: the samples 2, 4 give C =
// 1 + 5x with root 4, whose inverse 2 is 3^2, so the exponent is 2, and the first sample gives the
// coefficient 2. With more than T terms the result can be wrong without an error here, so callers
// must check it.
std::expected<InterpTerms, SparseInterpError> ben_or_tiwari(const UniOracle& oracle, u64 T, u64 p, u64 omega,
                                                            InterpRng& rng) {
    if (T == 0) return InterpTerms{};
    if (T > kMaxFpSystemSize) return fail(SparseInterpError::size_limit(kMaxFpSystemSize));
    const std::size_t n2 = static_cast<std::size_t>(2 * T);
    std::vector<u64> s(n2);
    u64 pt = 1 % p;
    for (std::size_t i = 0; i < n2; ++i) {
        s[i] = oracle(pt) % p;
        pt = fp_mul(pt, omega, p);
    }
    // Berlekamp–Massey.
    FpPoly C{1}, B{1};
    // L is the length of the current recurrence, B the connection polynomial before the last
    // length change, b the discrepancy at that change and m the shift to apply to B.
    std::size_t L = 0, m = 1;
    u64 b = 1;
    for (std::size_t n = 0; n < n2; ++n) {
        u64 d = s[n];
        const std::size_t lim = std::min(C.size() - 1, L);
        for (std::size_t k = 1; k <= lim; ++k) d = fp_add(d, fp_mul(C[k], s[n - k], p), p);
        if (d == 0) {
            ++m;
            continue;
        }
        FpPoly Cp = C;
        const u64 c = fp_mul(d, fp_inverse(b, p), p);
        if (C.size() < B.size() + m) C.resize(B.size() + m, 0);
        for (std::size_t j = 0; j < B.size(); ++j) C[m + j] = fp_sub(C[m + j], fp_mul(c, B[j], p), p);
        // The recurrence grows only here. The copy taken before the update becomes the new B, so
        // it has to be made before C is changed.
        if (2 * L <= n) {
            L = n + 1 - L;
            B = std::move(Cp);
            b = d;
            m = 1;
        } else {
            ++m;
        }
    }
    // Trailing zeros in C count towards Lp but not towards the degree of the trimmed lambda, so
    // such a case ends with too few roots and is refused below. Lp is 0 only when every sample was
    // zero, which is read as the zero polynomial.
    const std::size_t Lp = C.size() - 1;
    if (Lp == 0) return InterpTerms{};
    FpPoly lambda = fp_poly_trim(C);
    std::vector<u64> roots;
    if (fp_poly_degree(lambda) >= 1) {
        lambda = fp_poly_monic(lambda, p);
        // Dividing by the gcd with the derivative until it is constant removes repeated factors,
        // which the random splitting could not separate.
        for (;;) {
            FpPoly der{0};
            if (lambda.size() > 1) {
                der.assign(lambda.size() - 1, 0);
                for (std::size_t i = 1; i < lambda.size(); ++i) der[i - 1] = fp_mul(static_cast<u64>(i) % p, lambda[i], p);
            }
            FpPoly g = fp_poly_gcd(lambda, fp_poly_trim(der), p);
            if (fp_poly_degree(g) >= 1) {
                lambda = fp_poly_monic(fp_poly_divrem(lambda, g, p)->first, p);
                continue;
            }
            break;
        }
        // x^p − x is the product of x − a over all a in F_p, so its gcd with lambda keeps just the
        // linear factors. It is computed modulo lambda to keep the degree small.
        FpPoly h = fp_poly_powmod({0, 1}, p, lambda, p);
        if (h.size() < 2) h.resize(2, 0);
        h[1] = fp_sub(h[1], 1, p);
        FpPoly G = fp_poly_gcd(lambda, fp_poly_trim(h), p);
        if (fp_poly_is_zero(G)) G = lambda;
        if (auto r = find_roots_mod_p(G, p, rng, roots); !r) return std::unexpected(r.error());
        std::sort(roots.begin(), roots.end());
        roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    }
    // Each term needs a root of its own; fewer roots than the recurrence length mean that the
    // samples do not fit a polynomial with Lp terms.
    if (roots.size() < Lp) return fail(SparseInterpError::roots_not_found());
    std::vector<std::uint32_t> exps;
    for (std::size_t i = 0; i < Lp; ++i) {
        if (roots[i] == 0) return fail(SparseInterpError::roots_not_found());
        // The logarithm fixes an exponent only modulo p − 1: with p = 7, x^8 and x^2 give the same
        // samples. An outer failure means the logarithm was too costly, an empty inner value that
        // there is none.
        auto e = bsgs_discrete_log(omega, fp_inverse(roots[i], p), p);
        if (!e) return fail(SparseInterpError::size_limit(kMaxDlogPrimeFactor));
        if (!*e) return fail(SparseInterpError::roots_not_found());
        // Terms hold 32-bit exponents; a wider one cut to its low bits would
        // feed the wrong power system and give garbage coefficients.
        if (**e > kMaxSparseExponent) return fail(SparseInterpError::size_limit(kMaxSparseExponent));
        exps.push_back(static_cast<std::uint32_t>(**e));
    }
    charge_solve(Lp);
    // The first Lp samples were taken at exactly these powers of omega, so the coefficients need
    // no further oracle calls.
    std::vector<u64> points(Lp);
    pt = 1 % p;
    for (std::size_t i = 0; i < Lp; ++i) {
        points[i] = pt;
        pt = fp_mul(pt, omega, p);
    }
    auto coeffs = solve_transposed_vandermonde(points, exps, std::vector<u64>(s.begin(), s.begin() + Lp), p);
    if (!coeffs) return fail(SparseInterpError::singular_vandermonde());
    InterpTerms out;
    for (std::size_t k = 0; k < Lp; ++k)
        if ((*coeffs)[k] != 0) out.emplace_back((*coeffs)[k], exps[k]);
    return out;
}

// Requiring p > 2T keeps the 2T powers of the primitive root distinct: p = 7 admits T = 3 but not
// T = 4. The generator is seeded from p alone, so runs repeat exactly for the same oracle. With T
// = 0 the oracle is still checked against the zero polynomial.
std::expected<InterpTerms, SparseInterpError> sparse_interp_univariate(const UniOracle& oracle, u64 T, u64 p) {
    if (!is_prime_u64(p)) return fail(SparseInterpError::invalid_prime(p));
    if (prime_too_small(p, T)) return fail(SparseInterpError::prime_too_small(p, T));
    InterpRng rng(p * 0x5851F42D4C957F2DULL);
    InterpTerms terms;
    if (T > 0) {
        auto r = ben_or_tiwari(oracle, T, p, primitive_root(p), rng);
        if (!r) return r;
        terms = std::move(*r);
    }
    // Exponents are found modulo p − 1, so the check points avoid 0.
    for (int i = 0; i < kInterpCheckPoints; ++i) {
        const u64 x = rng.next_nonzero(p);
        u64 v = 0;
        for (auto [c, e] : terms) v = fp_add(v, fp_mul(c, fp_pow(x, e, p), p), p);
        if (oracle(x) % p != v) return fail(SparseInterpError::check_failed());
    }
    return terms;
}

namespace {

// One variable: Ben-Or–Tiwari when the term bound is below the degree bound,
// dense interpolation otherwise.
std::expected<InterpTerms, SparseInterpError> univariate_step(const UniOracle& h, u64 T, std::uint32_t D, u64 p,
                                                              u64 omega, InterpRng& rng) {
    if (static_cast<std::uint32_t>(T) < D) return ben_or_tiwari(h, T, p, omega, rng);
    // Widened before adding, since a degree bound of 0xFFFFFFFF would wrap to 0 points in 32 bits.
    const u64 n = static_cast<u64>(D) + 1;
    if (n > kMaxFpSystemSize) return fail(SparseInterpError::size_limit(kMaxFpSystemSize));
    std::vector<u64> v(n);
    for (u64 x = 1; x <= n; ++x) v[x - 1] = h(x % p) % p;
    charge_solve(static_cast<std::size_t>(n));
    return dense_interp_mod_p(v, p);
}

ExpKey prepend(std::uint32_t e, const ExpKey& rest) {
    ExpKey k;
    k.reserve(rest.size() + 1);
    k.push_back(e);
    k.insert(k.end(), rest.begin(), rest.end());
    return k;
}

std::vector<u64> with_head(u64 head, const std::vector<u64>& tail) {
    std::vector<u64> pt;
    pt.reserve(tail.size() + 1);
    pt.push_back(head);
    pt.insert(pt.end(), tail.begin(), tail.end());
    return pt;
}

// A vector shorter than expected reads as zero in its missing components.
u64 component(const std::vector<u64>& v, std::size_t k, u64 p) { return k < v.size() ? v[k] % p : 0; }

}  // namespace

// Writes the polynomial as a sum of x1^e[l] times a coefficient polynomial in the other variables.
// The e[l] come from one univariate run at random anchors, and V then serves all the coefficients
// at once. A coefficient that happens to vanish at the anchors is missed, which is left to the
// final check in sparse_interp.
std::expected<FpTermMap, SparseInterpError> zippel_interp(const PointOracle& oracle, std::size_t n, u64 T,
                                                        std::uint32_t D, u64 p, u64 omega, InterpRng& rng) {
    FpTermMap out;
    if (n == 0) {
        const u64 v = oracle({}) % p;
        if (v != 0) out[{}] = v;
        return out;
    }
    if (n == 1) {
        auto pairs = univariate_step([&](u64 x) { return oracle({x}); }, T, D, p, omega, rng);
        if (!pairs) return std::unexpected(pairs.error());
        for (auto [c, e] : *pairs) out[{e}] = c;
        return out;
    }
    std::vector<u64> anchors(n - 1);
    for (auto& a : anchors) a = rng.next_nonzero(p);
    auto pairs = univariate_step([&](u64 x) { return oracle(with_head(x, anchors)); }, T, D, p, omega, rng);
    if (!pairs) return std::unexpected(pairs.error());
    const std::size_t w = pairs->size();
    if (w == 0) return out;
    std::vector<std::uint32_t> e;
    for (auto [c, ex] : *pairs) e.push_back(ex);
    if (w > kMaxFpSystemSize) return fail(SparseInterpError::size_limit(kMaxFpSystemSize));
    // Only p − 1 distinct nonzero points exist, and a repeated point would make two rows of the
    // system equal.
    if (w > p - 1) return fail(SparseInterpError::singular_vandermonde());
    const std::vector<u64> z = rng.distinct_nonzero(w, p);
    VectorOracle V = [&](const std::vector<u64>& y) {
        std::vector<u64> v(w);
        for (std::size_t j = 0; j < w; ++j) v[j] = oracle(with_head(z[j], y)) % p;
        charge_solve(w);
        auto sol = solve_transposed_vandermonde(z, e, v, p);
        // Distinct points can still give a singular system: modulo 7 the points 1 and 6 have equal
        // rows for exponents 0 and 2. Zeros are returned then, as a VectorOracle has no error
        // value.
        return sol ? *sol : std::vector<u64>(w, 0);
    };
    auto maps = zippel_interp_vector(V, n - 1, w, T, D, p, omega, rng);
    if (!maps) return std::unexpected(maps.error());
    for (std::size_t l = 0; l < w; ++l)
        for (const auto& [k, c] : (*maps)[l]) out[prepend(e[l], k)] = c;
    return out;
}

// Interpolates W polynomials in the same c variables, where one call of V gives all their values
// at a point. c must be at least 1, since c − 1 is unsigned; the callers here ensure it.
std::expected<std::vector<FpTermMap>, SparseInterpError> zippel_interp_vector(const VectorOracle& V, std::size_t c,
                                                                            std::size_t W, u64 T,
                                                                            std::uint32_t D, u64 p, u64 omega,
                                                                            InterpRng& rng) {
    std::vector<FpTermMap> maps(W);
    if (W == 0) return maps;
    if (c == 1) {
        for (std::size_t k = 0; k < W; ++k) {
            auto pairs = univariate_step([&](u64 x) { return component(V({x}), k, p); }, T, D, p, omega, rng);
            if (!pairs) return std::unexpected(pairs.error());
            for (auto [coef, e] : *pairs) maps[k][{e}] = coef;
        }
        return maps;
    }
    std::vector<u64> anchors(c - 1);
    for (auto& a : anchors) a = rng.next_nonzero(p);
    std::vector<InterpTerms> pairs(W);
    for (std::size_t k = 0; k < W; ++k) {
        auto r = univariate_step([&](u64 x) { return component(V(with_head(x, anchors)), k, p); }, T, D, p, omega,
                                 rng);
        if (!r) return std::unexpected(r.error());
        pairs[k] = std::move(*r);
    }
    // The union of all components' exponents lets one set of points serve every component: {0, 2}
    // and {2, 5} give {0, 2, 5}.
    std::vector<std::uint32_t> E;
    for (const auto& pk : pairs)
        for (auto [coef, e] : pk) E.push_back(e);
    std::sort(E.begin(), E.end());
    E.erase(std::unique(E.begin(), E.end()), E.end());
    const std::size_t m = E.size();
    if (m == 0) return maps;
    // The product is taken in 128 bits and saturated, then clamped: T = 10 gives 8192, T = 100
    // gives 51200 and T = 1000 gives 131072.
    const u128 t512 = static_cast<u128>(T) * 512;
    const u64 t512s = t512 > ~u64(0) ? ~u64(0) : static_cast<u64>(t512);
    const u64 budget = std::min<u64>(std::max<u64>(t512s, 8192), 131072);
    const u128 wm = static_cast<u128>(W) * m;
    // Past the budget the next vector would be too wide, so each coefficient is recovered by a
    // scalar recursion of its own. This saves width but repeats oracle calls, because S solves a
    // whole system and keeps only entry t.
    if (wm > budget) {
        for (std::size_t k = 0; k < W; ++k) {
            std::vector<std::uint32_t> f;
            for (auto [coef, e] : pairs[k]) f.push_back(e);
            const std::size_t q = f.size();
            if (q == 0) continue;
            if (q > kMaxFpSystemSize) return fail(SparseInterpError::size_limit(kMaxFpSystemSize));
            if (q > p - 1) return fail(SparseInterpError::singular_vandermonde());
            const std::vector<u64> z = rng.distinct_nonzero(q, p);
            for (std::size_t t = 0; t < q; ++t) {
                PointOracle S = [&](const std::vector<u64>& y) -> u64 {
                    std::vector<u64> v(q);
                    for (std::size_t j = 0; j < q; ++j) v[j] = component(V(with_head(z[j], y)), k, p);
                    charge_solve(q);
                    auto sol = solve_transposed_vandermonde(z, f, v, p);
                    return sol ? (*sol)[t] : 0;
                };
                auto mt = zippel_interp(S, c - 1, T, D, p, omega, rng);
                if (!mt) return std::unexpected(mt.error());
                for (const auto& [key, coef] : *mt) maps[k][prepend(f[t], key)] = coef;
            }
        }
        return maps;
    }
    if (m > kMaxFpSystemSize) return fail(SparseInterpError::size_limit(kMaxFpSystemSize));
    if (m > p - 1) return fail(SparseInterpError::singular_vandermonde());
    const std::vector<u64> z = rng.distinct_nonzero(m, p);
    // Entry k * m + t holds the coefficient of x^E[t] in component k; with m = 3, component 1 and
    // t = 2 land at 5. The m calls of V are shared by all components, and the loop that reads sub
    // back must use the same layout.
    VectorOracle J = [&](const std::vector<u64>& y) {
        std::vector<u64> out(W * m, 0);
        std::vector<std::vector<u64>> vals(m);
        for (std::size_t j = 0; j < m; ++j) vals[j] = V(with_head(z[j], y));
        for (std::size_t k = 0; k < W; ++k) {
            std::vector<u64> v(m);
            for (std::size_t j = 0; j < m; ++j) v[j] = component(vals[j], k, p);
            charge_solve(m);
            auto sol = solve_transposed_vandermonde(z, E, v, p);
            if (sol)
                for (std::size_t t = 0; t < m; ++t) out[k * m + t] = (*sol)[t];
        }
        return out;
    };
    auto sub = zippel_interp_vector(J, c - 1, W * m, T, D, p, omega, rng);
    if (!sub) return std::unexpected(sub.error());
    for (std::size_t k = 0; k < W; ++k)
        for (std::size_t t = 0; t < m; ++t)
            for (const auto& [key, coef] : (*sub)[k * m + t]) maps[k][prepend(E[t], key)] = coef;
    return maps;
}

// For terms {3, 2}, T = 4 and D = 10, s is 8 and the estimate 8 + 3·3·8 = 80. The last entry is
// not used, as no level lies below it.
double zippel_call_estimate(const std::vector<double>& terms, u64 T, std::uint32_t D) {
    if (terms.empty()) return 1;
    const double s = static_cast<std::uint32_t>(T) < D ? 2.0 * static_cast<double>(T) : static_cast<double>(D) + 1;
    // Every evaluation of a vector black box at a level costs the product of
    // the term counts above it in oracle calls, and each of its components
    // runs its own univariate step.
    double calls = s, width = 1;
    for (std::size_t i = 0; i + 1 < terms.size(); ++i) {
        width *= terms[i];
        calls += width * width * s;
    }
    return calls;
}

std::expected<MultiPolyFp, SparseInterpError> sparse_interp(const PointOracle& oracle,
                                                            const std::vector<kernel::ExprId>& vars, u64 T,
                                                            std::uint32_t D, u64 p, u64 seed, u64 oracle_cost) {
    if (!is_prime_u64(p)) return fail(SparseInterpError::invalid_prime(p));
    if (prime_too_small(p, T)) return fail(SparseInterpError::prime_too_small(p, T));
    if (vars.size() > kMaxInterpVariables) return fail(SparseInterpError::size_limit(kMaxInterpVariables));
    const u64 omega = primitive_root(p);
    InterpRng rng(seed == 0 ? 0xDEADBEEFCAFEBABEULL : seed);
    u64 work = 0;
    // Restores the previous counter on every exit, exceptions included, so t_work never points at
    // a dead local. An oracle that itself calls sparse_interp gets a separate budget for the inner
    // run.
    struct Scope {
        u64* saved;
        explicit Scope(u64* w) : saved(t_work) { t_work = w; }
        ~Scope() { t_work = saved; }
    } scope(&work);
    // Charging comes first, so a call that would exceed the budget is not made. At the default
    // cost of 64 the limit allows 15625000 calls, less whatever the solves use.
    const PointOracle counted = [&](const std::vector<u64>& pt) {
        charge(oracle_cost);
        return oracle(pt);
    };
    std::expected<FpTermMap, SparseInterpError> map;
    // Only OverBudget is caught; whatever else an oracle throws passes through to the caller.
    try {
        map = zippel_interp(counted, vars.size(), T, D, p, omega, rng);
    } catch (const OverBudget&) {
        return fail(SparseInterpError::size_limit(kMaxInterpWork));
    }
    if (!map) return std::unexpected(map.error());
    MultiPolyFp out = MultiPolyFp::from_terms(vars, p, *map);
    // One call with the empty point reads a constant exactly.
    if (!vars.empty()) {
        // The check calls the oracle directly and is not charged to the budget, so a run that just
        // fits can still be verified.
        std::vector<u64> pt(vars.size());
        for (int i = 0; i < kInterpCheckPoints; ++i) {
            for (auto& y : pt) y = rng.next_nonzero(p);
            const u64 v = out.evaluate(pt);
            poll_cancel();
            if (oracle(pt) % p != v) return fail(SparseInterpError::check_failed());
        }
    }
    return out;
}

}  // namespace quenlith::modular
