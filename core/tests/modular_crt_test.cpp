/*
 * Takes integer polynomials to their images modulo primes and back, and checks the number theory
 * around that path. Images from modular_reduce, paired with their primes, go into lift_crt, which
 * must return signed coefficients; bad moduli and mismatched images must come back as error kinds.
 * The second test covers choosing a prime and recovering a fraction from its residue.
 */
#include <gtest/gtest.h>

#include <random>

#include "modular/modular.hpp"

using namespace quenlith::fp;
using namespace quenlith::modular;
using quenlith::poly::MultiPoly;

namespace {
MultiPoly mp(std::vector<quenlith::kernel::ExprId> vars, std::map<ExpKey, long> t) {
    MultiPoly m;
    m.vars = std::move(vars);
    for (auto& [k, c] : t) m.terms[k] = c;
    return m;
}
}  // namespace

TEST(Modular, ReduceLiftAndBounds) {
    // 10x + 3 modulo 5: the 10 vanishes and its key must go with it, leaving the constant alone.
    auto f = mp({1}, {{{1}, 10}, {{}, 3}});
    auto r5 = modular_reduce(f, 5);
    ASSERT_TRUE(r5);
    EXPECT_EQ(r5->terms(), (std::map<ExpKey, u64>{{{}, 3}}));
    EXPECT_EQ(modular_reduce(f, 4).error().display(), "invalid modulus 4: must be prime \u2265 2");
    EXPECT_EQ(modular_reduce(f, 1).error().kind, ModularError::Kind::InvalidModulus);
    auto m1 = modular_reduce(mp({1}, {{{}, -1}}), 7);
    EXPECT_EQ(m1->terms().at({}), 6u);
    EXPECT_EQ(lift_crt({{*m1, 7}})->terms.at({}), -1);
    const MultiPolyFp a = MultiPolyFp::from_terms({1}, 3, {{{}, 2}}), b = MultiPolyFp::from_terms({1}, 5, {{{}, 3}});
    // 2 mod 3 and 3 mod 5 meet at 8 mod 15, which the symmetric range turns into 8 − 15 = −7.
    EXPECT_EQ(lift_crt({{a, 3}, {b, 5}})->terms.at({}), -7);
    EXPECT_EQ(lift_crt({}).error().kind, ModularError::Kind::NoImages);
    // Primes are checked: repeated, composite, or not the image's modulus.
    for (auto bad : std::vector<std::vector<std::pair<MultiPolyFp, u64>>>{
             {{a, 3}, {a, 3}}, {{a, 3}, {b, 7}}, {{MultiPolyFp({1}, 4), 4}}, {{a, 0}},
             {{a, 3}, {MultiPolyFp({2}, 5), 5}}})
        EXPECT_EQ(lift_crt(bad).error().kind, ModularError::Kind::IncompatibleImages);
    // Random polynomials reduce and lift back when the primes cover 2·max|c|.
    std::mt19937_64 rng(9);
    for (int it = 0; it < 20; ++it) {
        std::map<ExpKey, long> t;
        for (int j = 0; j < 5; ++j) t[trim_key({std::uint32_t(rng() % 3), std::uint32_t(rng() % 3)})] =
                                        long(rng() % 2000001) - 1000000;
        std::erase_if(t, [](auto& e) { return e.second == 0; });
        auto g = mp({1, 2}, t);
        std::vector<std::pair<MultiPolyFp, u64>> imgs;
        // Coefficients run from −10^6 to 10^6, which 1000003 alone cannot tell apart; the product,
        // about 10^12, can.
        for (u64 p : {1000003ULL, 1000033ULL}) imgs.push_back({*modular_reduce(g, p), p});
        EXPECT_EQ(lift_crt(imgs)->terms, g.terms);
    }
    EXPECT_EQ(mignotte_bound(mp({1, 2}, {})), 1);
    EXPECT_EQ(mignotte_bound(mp({1, 2}, {{{1, 1}, 3}, {{}, -2}})), 20);
}

TEST(Modular, LuckyPrimesAndReconstruction) {
    EXPECT_EQ(select_lucky_prime(0, {}), 2u);
    EXPECT_EQ(select_lucky_prime(6, {5}), 7u);
    mpz_class primorial = 1;
    for (u64 p = 2; p < 100; ++p)
        if (is_prime_u64(p)) primorial *= static_cast<unsigned long>(p);
    EXPECT_EQ(select_lucky_prime(primorial, {}), 101u);
    EXPECT_FALSE(rational_reconstruction(5, 1));
    EXPECT_EQ(rational_reconstruction(0, 7), (std::pair<mpz_class, mpz_class>{0, 1}));
    EXPECT_EQ(rational_reconstruction(6, 11), (std::pair<mpz_class, mpz_class>{1, 2}));
    EXPECT_FALSE(rational_reconstruction(3, 7));
    // 3/3 meets 3 ≡ 3·9 (mod 24) but is no fraction congruent to 9.
    EXPECT_FALSE(rational_reconstruction(9, 24));
    // 95 is 23 mod 36 and 23·3 = 69 ≡ −3, but −3/3 is −1, not 23: the denominator shares a factor
    // with 36.
    EXPECT_FALSE(rational_reconstruction(95, 36));
    // a/b is found back from its image modulo a large M.
    const mpz_class M = mpz_class("1000000007") * mpz_class("998244353");
    for (auto [a, b] : std::vector<std::pair<long, long>>{{-3, 7}, {12345, 678}, {1, 99991}}) {
        mpz_class inv;
        mpz_class bb = b;
        mpz_invert(inv.get_mpz_t(), bb.get_mpz_t(), M.get_mpz_t());
        // The remainder takes the sign of the dividend, so −3/7 hands over a negative n.
        mpz_class n = (mpz_class(a) * inv) % M;
        auto r = rational_reconstruction(n, M);
        ASSERT_TRUE(r);
        // Cross products, since 12345/678 reduces by 3 and the answer may come in lower terms.
        EXPECT_EQ(r->first * b, r->second * a);
    }
}
