#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/panic.hpp"
#include "fp/multipoly_fp.hpp"

using namespace quenlith;
using fp::ExpKey;
using fp::FpTermMap;
using fp::MultiPolyFp;
using fp::MultiPolyFpBuilder;
using u64 = std::uint64_t;

namespace {

u64 mul_mod(u64 a, u64 b, u64 p) { return static_cast<u64>(static_cast<unsigned __int128>(a) * b % p); }

u64 add_mod(u64 a, u64 b, u64 p) { return static_cast<u64>((static_cast<unsigned __int128>(a) + b) % p); }

u64 pow_mod(u64 b, u64 e, u64 p) {
    u64 r = 1 % p;
    for (b %= p; e > 0; e >>= 1, b = mul_mod(b, b, p))
        if (e & 1) r = mul_mod(r, b, p);
    return r;
}

// The value of a term map at a point, the missing coordinates 0.
u64 value_at(const FpTermMap& terms, const std::vector<u64>& point, u64 p) {
    u64 sum = 0;
    for (const auto& [k, c] : terms) {
        u64 t = c % p;
        for (std::size_t v = 0; v < k.size(); ++v) t = mul_mod(t, pow_mod(v < point.size() ? point[v] : 0, k[v], p), p);
        sum = add_mod(sum, t, p);
    }
    return sum;
}

}  // namespace

// The FLINT-held polynomial reads as the term map the sum of its terms
// makes: like terms added modulo p, zero ones dropped, trailing zero
// exponents trimmed, whatever the order and multiplicity the terms come in,
// for moduli from 2 to the largest word prime and contexts of no variables
// up to several.
TEST(MultiPolyFp, AgreesWithTheTermMapOfItsTerms) {
    std::mt19937_64 rng(17);
    for (u64 p : {u64{2}, u64{4}, u64{1000003}, u64{2147483629}, u64{18446744073709551557ull}}) {
        for (std::size_t nvars : {0u, 1u, 3u, 7u}) {
            for (int round = 0; round < 6; ++round) {
                std::vector<kernel::ExprId> vars;
                for (std::size_t v = 0; v < nvars; ++v) vars.push_back(kernel::ExprId(static_cast<std::uint32_t>(v + 1)));
                const std::size_t width = std::max<std::size_t>(nvars, 1);
                // Few distinct monomials, so that many terms meet; some
                // exponents near 2^32 and some coefficients multiples of p.
                std::vector<ExpKey> monomials;
                for (int m = 0; m < 5; ++m) {
                    ExpKey k(rng() % (width + 1));
                    for (auto& e : k) e = rng() % 4 == 0 ? 0xfffffff0u + rng() % 15 : rng() % 4;
                    monomials.push_back(k);
                }
                FpTermMap reference;
                MultiPolyFpBuilder b(vars, p);
                for (int t = 0; t < 12; ++t) {
                    const ExpKey& k = monomials[rng() % monomials.size()];
                    const u64 c = rng() % 3 == 0 ? p * (rng() % 2) : rng();
                    b.add(k, c);
                    u64& r = reference[fp::trim_key(k)];
                    r = add_mod(r, c % p, p);
                }
                std::erase_if(reference, [](const auto& kv) { return kv.second == 0; });
                const MultiPolyFp f = std::move(b).finish();

                EXPECT_EQ(f.modulus(), p);
                EXPECT_EQ(f.vars(), vars);
                EXPECT_EQ(f.terms(), reference);
                EXPECT_EQ(f.term_count(), reference.size());
                EXPECT_EQ(f.is_zero(), reference.empty());
                EXPECT_EQ(f.total_degree(), fp::max_total_degree(reference));
                EXPECT_EQ(MultiPolyFp::from_terms(vars, p, reference), f);
                for (int k = 0; k < 3; ++k) {
                    std::vector<u64> point(nvars);
                    for (auto& x : point) x = rng();
                    EXPECT_EQ(f.evaluate(point), value_at(reference, point, p));
                }
                // The terms in decreasing order, each as terms() has it.
                std::vector<std::pair<ExpKey, u64>> seen;
                f.for_each_term([&](std::span<const flint::flint_ulong> e, u64 c) {
                    ASSERT_EQ(e.size(), width);
                    seen.emplace_back(fp::trim_key(ExpKey(e.begin(), e.end())), c);
                });
                EXPECT_TRUE(std::equal(seen.begin(), seen.end(), reference.rbegin(), reference.rend(),
                                       [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));

                // A copy is a value of its own: reassigning the original
                // leaves it as it was.
                MultiPolyFp g = f;
                MultiPolyFp h = f;
                h = MultiPolyFp(vars, p);
                EXPECT_EQ(g.terms(), reference);
                EXPECT_TRUE(h.is_zero());
                EXPECT_EQ(h == f, reference.empty());
            }
        }
    }
}

TEST(MultiPolyFp, EqualityAndMisuse) {
    const MultiPolyFp a = MultiPolyFp::from_terms({1, 2}, 7, {{{1}, 3}});
    EXPECT_EQ(a, MultiPolyFp::from_terms({1, 2}, 7, {{{1, 0}, 10}}));
    EXPECT_FALSE(a == MultiPolyFp::from_terms({1, 2}, 11, {{{1}, 3}}));
    EXPECT_FALSE(a == MultiPolyFp::from_terms({1, 3}, 7, {{{1}, 3}}));
    EXPECT_FALSE(a == MultiPolyFp::from_terms({1, 2}, 7, {{{0, 1}, 3}}));
    // A modulus FLINT would divide by zero for, and a key past the
    // variables, are refused before FLINT sees them.
    EXPECT_THROW(MultiPolyFp({1}, 0), Panic);
    EXPECT_THROW(MultiPolyFp({1}, 1), Panic);
    EXPECT_THROW(MultiPolyFp::from_terms({1}, 7, {{{1, 1}, 1}}), Panic);
    EXPECT_THROW(MultiPolyFp::from_terms({}, 7, {{{0, 1}, 1}}), Panic);
}
