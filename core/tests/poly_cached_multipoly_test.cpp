#include <gtest/gtest.h>

#include <random>

#include "poly/multipoly.hpp"

using namespace quenlith::poly;

namespace {

// A random polynomial over nvars variables with `terms` terms, exponents below
// max_exp and coefficients of up to `bits` bits of either sign.
MultiPoly random_poly(std::mt19937_64& rng, std::size_t nvars, std::size_t terms, std::uint32_t max_exp, int bits) {
    MultiPoly p{std::vector<ExprId>(nvars), {}};
    for (std::size_t t = 0; t < terms; ++t) {
        ExpKey k(nvars);
        for (auto& e : k) e = static_cast<std::uint32_t>(rng() % max_exp);
        while (!k.empty() && k.back() == 0) k.pop_back();
        mpz_class c = 0;
        for (int b = 0; b < bits; b += 60) c = (c << 60) + static_cast<unsigned long>(rng() >> 4);
        c >>= (bits + 59) / 60 * 60 - bits;
        if (rng() % 2) c = -c;
        if (c == 0) c = 1;
        p.terms[k] += c;
        if (p.terms[k] == 0) p.terms.erase(k);
    }
    return p;
}

// Both ways of multiplying agree on the result, or on the refusal.
void expect_same_product(const MultiPoly& a, const MultiPoly& b) {
    auto plain = MultiPoly::mul(a, b);
    auto cached = CachedMultiPoly::mul(CachedMultiPoly(a), CachedMultiPoly(b));
    ASSERT_EQ(plain.has_value(), cached.has_value());
    if (!plain) {
        EXPECT_EQ(plain.error().display(), cached.error().display());
        return;
    }
    EXPECT_EQ(plain->vars, cached->poly().vars);
    EXPECT_EQ(plain->terms, cached->poly().terms);
    EXPECT_EQ(plain->is_zero(), cached->is_zero());
}

}  // namespace

TEST(CachedMultiPoly, ProductsAgreeWithTheTermMapProduct) {
    std::mt19937_64 rng(20261215);
    for (int it = 0; it < 60; ++it) {
        const std::size_t nvars = rng() % 5;
        const std::size_t ta = rng() % 40, tb = rng() % 40;
        const auto ea = static_cast<std::uint32_t>(1 + rng() % 9), eb = static_cast<std::uint32_t>(1 + rng() % 9);
        const int bits = 1 + static_cast<int>(rng() % 150);
        expect_same_product(random_poly(rng, nvars, ta, ea, bits), random_poly(rng, nvars, tb, eb, bits));
    }
}

TEST(CachedMultiPoly, EdgeCases) {
    const std::vector<ExprId> v2(2), none;
    const MultiPoly zero{v2, {}}, minus_three = MultiPoly::constant(v2, -3), one = MultiPoly::constant(v2, 1);
    std::mt19937_64 rng(7);
    const MultiPoly big = random_poly(rng, 2, 30, 12, 80);
    for (const MultiPoly* a : {&zero, &minus_three, &one, &big})
        for (const MultiPoly* b : {&zero, &minus_three, &one, &big}) expect_same_product(*a, *b);
    // Constants over no variables still multiply (one-variable context).
    expect_same_product(MultiPoly::constant(none, 12), MultiPoly::constant(none, -18));
    // x^a - 1 and x^b + 1 over [x, y], large enough to go through FLINT.
    MultiPoly p{v2, {}}, q{v2, {}};
    for (std::uint32_t i = 0; i < 30; ++i) {
        p.terms[ExpKey{i, 1}] = static_cast<long>(i) - 15;
        q.terms[ExpKey{0, i + 1}] = 2 * static_cast<long>(i) + 1;
    }
    expect_same_product(p, q);
    // Products that cancel to zero and a shared factor.
    expect_same_product(MultiPoly::sub(p, p), q);
}

TEST(CachedMultiPoly, RefusalsMatch) {
    const std::vector<ExprId> v1(1);
    MultiPoly high{v1, {{ExpKey{0xF0000000u}, 1}, {ExpKey{}, 1}}};
    for (std::uint32_t i = 1; i < 20; ++i) high.terms[ExpKey{i}] = 3;
    MultiPoly low{v1, {{ExpKey{0x20000000u}, 5}}};
    for (std::uint32_t i = 1; i < 20; ++i) low.terms[ExpKey{i}] = -1;
    EXPECT_FALSE(MultiPoly::mul(high, low));
    expect_same_product(high, low);
    // One coefficient so large that the product estimate passes the bound.
    MultiPoly huge{v1, {}};
    for (std::uint32_t i = 1; i < 200; ++i) huge.terms[ExpKey{i}] = i;
    mpz_class c = 1;
    c <<= (1u << 24);
    huge.terms[ExpKey{}] = c;
    EXPECT_FALSE(MultiPoly::mul(huge, huge));
    expect_same_product(huge, huge);
}

TEST(CachedMultiPoly, ChainsStayInAgreement) {
    std::mt19937_64 rng(99);
    const MultiPoly f = random_poly(rng, 3, 25, 6, 40), g = random_poly(rng, 3, 25, 6, 40);
    // (f*g)*f with the inner product kept in FLINT form.
    auto fg = CachedMultiPoly::mul(CachedMultiPoly(f), CachedMultiPoly(g));
    ASSERT_TRUE(fg);
    auto fgf = CachedMultiPoly::mul(*fg, CachedMultiPoly(f));
    auto plain_fg = MultiPoly::mul(f, g);
    ASSERT_TRUE(fgf && plain_fg);
    auto plain_fgf = MultiPoly::mul(*plain_fg, f);
    ASSERT_TRUE(plain_fgf);
    EXPECT_EQ(fgf->poly().terms, plain_fgf->terms);
    // The same operand on both sides, and again after its terms were read.
    auto sq = CachedMultiPoly::mul(*fg, *fg);
    ASSERT_TRUE(sq);
    EXPECT_EQ(fg->poly().terms, plain_fg->terms);
    auto sq2 = CachedMultiPoly::mul(*fg, *fg);
    auto plain_sq = MultiPoly::mul(*plain_fg, *plain_fg);
    ASSERT_TRUE(sq2 && plain_sq);
    EXPECT_EQ(sq->poly().terms, plain_sq->terms);
    EXPECT_EQ(sq2->poly().terms, plain_sq->terms);
}
