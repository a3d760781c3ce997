/*
 * Checks numeric::guess_integer_relation on inputs whose integer relations can be worked out by
 * hand. Doubles become MpFloats through floats, relation runs the search and turns the
 * coefficients into longs, and the small cases compare them with exact vectors, signs included.
 * The error and clamping tests call the search directly, because they need its error or the raw
 * coefficients.
 */
#include <gtest/gtest.h>

#include <mpfr.h>

#include <limits>

#include "numeric/pslq.hpp"

using namespace quenlith;
using numeric::PslqError;

namespace {

// A double has a 53-bit significand, so 53 bits hold each value exactly.
std::vector<MpFloat> floats(std::initializer_list<double> xs) {
    std::vector<MpFloat> v;
    for (double x : xs) v.emplace_back(x, 53);
    return v;
}

// The search result has two layers: an error, or a success that may hold no relation. Both come
// back as nullopt, but an error also fails the EXPECT_TRUE, so a test expecting nullopt cannot
// pass on one.
std::optional<std::vector<long>> relation(std::initializer_list<double> xs, std::uint32_t bits = 64,
                                          std::optional<numeric::U128> bound = std::nullopt) {
    auto r = numeric::guess_integer_relation(floats(xs), bits, bound);
    EXPECT_TRUE(r.has_value());
    if (!r || !r->has_value()) return std::nullopt;
    std::vector<long> out;
    for (const mpz_class& c : **r) out.push_back(c.get_si());
    return out;
}

}  // namespace

TEST(LatticeRelation, Errors) {
    using K = PslqError::Kind;
    // Both the count and the precision are too low here; the count is what gets reported.
    EXPECT_EQ(numeric::guess_integer_relation(floats({1.0}), 0, {}).error(), PslqError::too_few_constants());
    EXPECT_EQ(numeric::guess_integer_relation(floats({1.0, 2.0}), 32, {}).error(), PslqError::precision_too_low(32));
    EXPECT_EQ(PslqError::precision_too_low(32).display(), "precision_bits (32); require \u226564 MPFR bits");
    double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (auto xs : {floats({0.0, 0.0}), floats({nan, nan}), floats({1.0, nan}), floats({1.0, inf}), floats({inf, inf})})
        EXPECT_EQ(numeric::guess_integer_relation(xs, 64, {}).error().kind, K::ScaledMagnitudesVanished);
    auto wrapped = PslqError::from_lattice(lattice::LatticeError::swap_limit(2'000'001));
    EXPECT_EQ(wrapped.display(), lattice::LatticeError::swap_limit(2'000'001).display());
}

TEST(LatticeRelation, SmallRelations) {
    using V = std::vector<long>;
    EXPECT_EQ(relation({0.5, 0.75}), (V{3, -2}));
    EXPECT_EQ(relation({1, 2, 3}), (V{-1, -1, 1}));
    EXPECT_EQ(relation({3, 5}, 664), (V{-5, 3}));
    // The bound limits the size of the coefficients and is inclusive: (−5, 3) is rejected at 2 and
    // accepted at 5.
    EXPECT_EQ(relation({3, 5}, 664, 2), std::nullopt);
    EXPECT_EQ(relation({3, 5}, 664, 0), std::nullopt);
    EXPECT_EQ(relation({3, 5}, 664, 5), (V{-5, 3}));
    EXPECT_EQ(relation({0, 1}), (V{1, 0}));
    // The double nearest 1/3: at 64 bits the residual 2^−54 passes τ = 2^−47;
    // at 664 bits only the exact relation of the two binary values does.
    EXPECT_EQ(relation({1.0, 1.0 / 3}), (V{1, -3}));
    // The double is 6004799503160661/2^54 with an odd numerator, so the smallest exact relation
    // needs a coefficient of magnitude 2^54.
    auto exact = relation({1.0, 1.0 / 3}, 664);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->at(0) * 1.0 + exact->at(1) * (1.0 / 3), 0.0);
    EXPECT_EQ(std::abs(exact->at(1)), 1L << 54);
}

TEST(LatticeRelation, PrecisionIsClamped) {
    // π, log 2 and 3π − 7·log 2 at 20000 bits; above 16384 bits every
    // request works at 16384.
    mpfr_prec_t p = 20000;
    std::vector<MpFloat> xs;
    for (int i = 0; i < 3; ++i) xs.emplace_back(p);
    mpfr_const_pi(xs[0].get(), MPFR_RNDN);
    mpfr_const_log2(xs[1].get(), MPFR_RNDN);
    MpFloat t(p);
    mpfr_mul_ui(xs[2].get(), xs[0].get(), 3, MPFR_RNDN);
    mpfr_mul_ui(t.get(), xs[1].get(), 7, MPFR_RNDN);
    mpfr_sub(xs[2].get(), xs[2].get(), t.get(), MPFR_RNDN);
    auto at_16384 = numeric::guess_integer_relation(xs, 16384, {});
    auto at_100000 = numeric::guess_integer_relation(xs, 100000, {});
    ASSERT_TRUE(at_16384.has_value() && at_16384->has_value());
    EXPECT_EQ(*at_16384, *at_100000);
    const auto& c = **at_16384;
    // The overall sign is left open: c[2] = 1 gives (−3, 7, 1) and c[2] = −1 gives (3, −7, −1).
    EXPECT_EQ(abs(c[2]), 1);
    EXPECT_EQ(c[0], -3 * c[2]);
    EXPECT_EQ(c[1], 7 * c[2]);
}
