/*
 * Checks arithmetic modulo word-sized primes, and the polynomials, linear systems, discrete
 * logarithms and random nodes built on it. Where many inputs are swept, the expected value comes
 * from a slow loop or from multiplying back, not from a stored answer. Polynomials are coefficient
 * vectors with the constant term first, and {0} stands for zero. Random inputs come from fixed
 * seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "fp/fp.hpp"

using namespace quenlith::fp;

namespace {
// Multiplies by g until the power returns to 1 and counts the factors: for g = 3, p = 7 the powers
// 3, 2, 6, 4, 5, 1 give 6. A g divisible by p would stay at 0 and loop for ever, so callers pass g
// between 1 and p - 1.
u64 naive_order(u64 g, u64 p) {
    u64 v = g % p, k = 1;
    while (v != 1) {
        v = fp_mul(v, g, p);
        ++k;
    }
    return k;
}
}  // namespace

TEST(Fp, PrimalityAgreesWithTrialDivisionAndKnownValues) {
    for (u64 n = 0; n < 5000; ++n) {
        bool trial = n >= 2;
        for (u64 d = 2; d * d <= n; ++d)
            if (n % d == 0) trial = false;
        ASSERT_EQ(is_prime_u64(n), trial) << n;
    }
    EXPECT_FALSE(is_prime_u64(3215031751ULL));  // strong pseudoprime to 2, 3, 5, 7
    EXPECT_TRUE(is_prime_u64(18446744073709551557ULL));
    EXPECT_FALSE(is_prime_u64(18446744073709551557ULL - 2));
    EXPECT_EQ(residue_u64(mpz_class(-1), 7), 6u);
    EXPECT_EQ(residue_u64(mpz_class("123456789012345678901234567890"), 1000003), 
              static_cast<u64>(mpz_class(mpz_class("123456789012345678901234567890") % 1000003).get_ui()));
}

TEST(Fp, InversesOfResiduesAndZeroForMultiplesOfP) {
    // Small and word primes, the largest prime below 2^64 among them, and
    // residues given unreduced: each inverse is checked by multiplying back.
    std::mt19937_64 rng(7);
    for (u64 p : {2ULL, 3ULL, 65537ULL, 2147483629ULL, 4294967291ULL, 18446744073709551557ULL}) {
        std::vector<u64> as = {1, 2, p - 1, p + 1, 2 * p - 1, ~0ULL};
        for (int k = 0; k < 50; ++k) as.push_back(rng());
        for (u64 a : as) {
            if (a % p == 0) continue;
            const u64 inv = fp_inverse(a, p);
            EXPECT_LT(inv, p) << a << " mod " << p;
            EXPECT_EQ(fp_mul(a % p, inv, p), 1u % p) << a << " mod " << p;
        }
        // Zero and multiples of p have no inverse and yield 0. 3 * p fits in 64 bits for p up to
        // 2^62; for the largest prime it would wrap to a non-multiple, so p is used again.
        for (u64 a : {u64{0}, p, p > (1ULL << 62) ? p : 3 * p}) EXPECT_EQ(fp_inverse(a, p), 0u) << a << " mod " << p;
    }
}

TEST(Fp, PolynomialDivisionAndGcd) {
    const u64 p = 101;
    EXPECT_FALSE(fp_poly_divrem({5, 0, 0}, {0}, p).has_value());
    auto qr = fp_poly_divrem({1, 2}, {0, 0, 3}, p);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->first, FpPoly{0});
    EXPECT_EQ(qr->second, (FpPoly{1, 2}));
    EXPECT_EQ(fp_poly_gcd({0}, {0}, p), FpPoly{0});
    EXPECT_EQ(fp_poly_gcd({4, 2}, {0}, p), fp_poly_monic({4, 2}, p));
    // The zeroth power is 1 even modulo a nonzero constant, where an ordinary reduction would
    // leave 0.
    EXPECT_EQ(fp_poly_powmod({3, 1}, 0, {7}, p), FpPoly{1});
    // Random a = q·b + r must come back from the division.
    std::mt19937_64 rng(7);
    for (int it = 0; it < 50; ++it) {
        FpPoly a(1 + rng() % 9), b(1 + rng() % 5);
        for (auto& c : a) c = rng() % p;
        for (auto& c : b) c = rng() % p;
        b.back() = 1 + rng() % (p - 1);
        auto d = fp_poly_divrem(a, b, p);
        ASSERT_TRUE(d);
        // When b is a constant the remainder is zero, so the strict comparison needs
        // fp_poly_degree to put the zero polynomial below degree 0.
        ASSERT_LT(fp_poly_degree(d->second), fp_poly_degree(b));
        // q·b + r mod (x^100 − never reached) via mulmod by a modulus of high degree
        FpPoly big(40, 0);
        // The modulus is x^39, while q·b has degree at most 8, so the reduction leaves the product
        // unchanged.
        big.back() = 1;
        FpPoly qb = fp_poly_mulmod(d->first, b, big, p);
        qb.resize(std::max(qb.size(), d->second.size()), 0);
        for (std::size_t i = 0; i < d->second.size(); ++i) qb[i] = fp_add(qb[i], d->second[i], p);
        EXPECT_EQ(fp_poly_trim(qb), fp_poly_trim(a));
        // the gcd divides both
        FpPoly g = fp_poly_gcd(a, b, p);
        EXPECT_EQ(fp_poly_divrem(a, g, p)->second, FpPoly{0});
        EXPECT_EQ(fp_poly_divrem(b, g, p)->second, FpPoly{0});
        // s·a + t·b is that gcd, made monic.
        auto [h, s, t] = fp_poly_xgcd(a, b, p);
        EXPECT_EQ(h, g);
        EXPECT_EQ(fp_poly_add(fp_poly_mul(s, a, p), fp_poly_mul(t, b, p), p), g);
        EXPECT_EQ(fp_poly_scale(fp_poly_sub(a, a, p), 3, p), FpPoly{0});
    }
    auto [g0, s0, t0] = fp_poly_xgcd({0}, {0}, p);
    EXPECT_EQ(g0, FpPoly{0});
    EXPECT_EQ(fp_poly_mul({0, 1}, {0}, p), FpPoly{0});
}

TEST(Fp, LinearSystemsAndInterpolation) {
    const u64 p = 101;
    EXPECT_FALSE(solve_linear_mod_p({{0, 1}, {0, 2}}, {1, 1}, p).has_value());
    EXPECT_EQ(*solve_linear_mod_p({}, {4, 5}, p), (std::vector<u64>{4, 5}));
    // f = 3 + 5x^2 through x = 1..4
    std::vector<u64> vals;
    // The values are 8, 23, 48, 83, and entry i belongs to node i + 1. The result lists
    // (coefficient, exponent) pairs by ascending exponent, without the zero coefficients of x and
    // x^3.
    for (u64 x = 1; x <= 4; ++x) vals.push_back((3 + 5 * x * x) % p);
    auto pairs = dense_interp_mod_p(vals, p);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<u64, std::uint32_t>{3, 0}));
    EXPECT_EQ(pairs[1], (std::pair<u64, std::uint32_t>{5, 2}));
    EXPECT_TRUE(dense_interp_mod_p(std::vector<u64>(8, 1), 7).empty());  // nodes 1 and 8 coincide
    EXPECT_EQ(dense_interp_mod_p(std::vector<u64>(7, 2), 7).size(), 1u);
}

TEST(Fp, PrimitiveRootsAndDiscreteLogs) {
    const std::vector<std::pair<u64, u64>> roots = {{2, 1}, {3, 2}, {7, 3}, {23, 5}, {1000003, 2}};
    for (auto [p, g] : roots) EXPECT_EQ(primitive_root(p), g) << p;
    EXPECT_EQ(distinct_prime_factors_u64(360), (std::vector<u64>{2, 3, 5}));
    EXPECT_EQ(distinct_prime_factors_u64(1000002), (std::vector<u64>{2, 3, 166667}));
    EXPECT_EQ(distinct_prime_factors_u64(1ULL << 63), (std::vector<u64>{2}));
    EXPECT_TRUE(distinct_prime_factors_u64(1).empty());
    for (u64 p : {101ULL, 1009ULL, 65537ULL}) {
        const u64 g = primitive_root(p);
        EXPECT_EQ(naive_order(g, p), p - 1);
        for (u64 g2 = 2; g2 < g; ++g2) EXPECT_LT(naive_order(g2, p), p - 1);
    }
    // The result has two layers: the outer one fails when the search is refused, the inner one is
    // empty when no exponent exists. Powers of 3 never reach 0 modulo 7.
    EXPECT_FALSE(*bsgs_discrete_log(3, 0, 7));
    EXPECT_EQ(**bsgs_discrete_log(3, 1, 7), 0u);
    // Smallest exponent, also for bases that are not primitive.
    for (u64 p : {101ULL, 1009ULL}) {
        for (u64 g = 2; g < 30; ++g) {
            for (u64 t = 1; t < 60; t += 7) {
                std::optional<u64> want;
                u64 v = 1;
                // Powers of g repeat with a period dividing p - 1, so this range meets each
                // reachable t, and the first hit is the smallest exponent. want stays empty for a
                // t that is no power of g.
                for (u64 e = 0; e < p - 1; ++e) {
                    if (v == t) {
                        want = e;
                        break;
                    }
                    v = fp_mul(v, g, p);
                }
                auto got = discrete_log_u64(g, t, p);
                ASSERT_TRUE(got);
                EXPECT_EQ(*got, want) << g << " " << t << " " << p;
            }
        }
    }
    EXPECT_EQ(**discrete_log_u64(0, 1, 7), 0u);
    EXPECT_EQ(**discrete_log_u64(0, 0, 7), 1u);
    // A prime near 2^64: the logarithm of a known power comes back.
    const u64 big = 18446744073709551557ULL;
    const u64 g = primitive_root(big);
    auto r = discrete_log_u64(g, fp_pow(g, 123456789, big), big);
    // Both outcomes are accepted: a logarithm, or a refusal that names a factor above the limit.
    if (r) {
        ASSERT_TRUE(*r);
        EXPECT_EQ(fp_pow(g, **r, big), fp_pow(g, 123456789, big));
    } else {
        EXPECT_GT(r.error().factor, kMaxDlogPrimeFactor);
    }
}

TEST(Fp, RandomGenerator) {
    InterpRng a(0xDEADBEEFCAFEBABEULL);
    std::set<u64> seen;
    auto vals = a.distinct_nonzero(6, 7);
    for (u64 v : vals) {
        EXPECT_NE(v, 0u);
        EXPECT_LT(v, 7u);
        EXPECT_TRUE(seen.insert(v).second);
    }
    InterpRng b(1);
    // Seed 1 goes through one round of shifts 13, 7, 17: 8193, then 8257, then 1082269761. The
    // first output is the state after the round, not the seed.
    EXPECT_EQ(b.next(), (1ULL ^ (1ULL << 13)) ^ ((1ULL ^ (1ULL << 13)) >> 7) ^
                            (((1ULL ^ (1ULL << 13)) ^ ((1ULL ^ (1ULL << 13)) >> 7)) << 17));
}
