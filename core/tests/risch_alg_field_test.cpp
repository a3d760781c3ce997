/*
 * Tests arithmetic and differentiation in K = Q(x)[y]/(q), where elements are coefficient lists in
 * rising powers of y. Fixed examples pin the stored modulus, the derivative of y and powers;
 * refusals cover moduli that are not squarefree, have y-degree 0 or are too large. Random elements
 * then check the derivation laws, which rest on the y' computed when the field is created.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "field/alg_field.hpp"
#include "risch_alg_test_util.hpp"

using namespace quenlith::field;
using namespace quenlith::poly;
using namespace quenlith::field::testing;

namespace {
const QPoly kX{0, 1};

// The numerator may come out as zero, so the zero function is among the samples.
RatFn random_ratfn(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> c(-4, 4), deg(0, 2);
    QPoly n(deg(rng) + 1), d(deg(rng) + 1);
    for (auto& x : n) x = c(rng);
    for (auto& x : d) x = c(rng);
    // The mask maps negative draws into 0..3 as well (−1 gives 3), so the leading coefficient lies
    // in 1..4 and the denominator is never zero.
    d.back() = 1 + (c(rng) & 3);
    return RatFn::create(n, d);
}

AlgElem random_elem(const AlgField& k, std::mt19937_64& rng) {
    std::vector<RatFn> c;
    for (std::int64_t i = 0; i < k.degree(); ++i) c.push_back(random_ratfn(rng));
    // The top coefficients can be drawn as zero; adding the zero element sends the raw list
    // through the field's own add before use.
    return k.add(AlgElem{}, E(std::move(c)));
}
}  // namespace

TEST(RischAlgField, Table) {
    const AlgField k = radical(2, kX);
    EXPECT_EQ(k.modulus, (std::vector<RatFn>{R({0, -1}), R({0}), R({1})}));
    // From y² = x, 2y·y' = 1, so y' = 1/(2y) = y/(2x).
    EXPECT_EQ(k.y_prime, E({R({0}), R({1}, {0, 2})}));
    EXPECT_EQ(k.derivative(AlgElem::y()), E({R({0}), R({1}, {0, 2})}));
    // y − (x² + 1): y' = 2x.
    const AlgField k1 = radical(1, QPoly{1, 0, 1});
    EXPECT_EQ(k1.modulus.size(), 2u);
    EXPECT_EQ(k1.y_prime, E({R({0, 2})}));
    // Constants differentiate coefficient-wise; zero stays zero.
    EXPECT_EQ(k.derivative(E({R({0, 0, 1}, {1, 1})})), E({RatFn::derivative(R({0, 0, 1}, {1, 1}))}));
    EXPECT_EQ(k.derivative(AlgElem{}), AlgElem{});
    // Powers.
    EXPECT_EQ(*AlgElem::pow(k, AlgElem{}, 0), E({R({1})}));
    EXPECT_FALSE(AlgElem::pow(k, AlgElem{}, -1));
    EXPECT_EQ(*AlgElem::pow(k, AlgElem::y(), -1), E({R({0}), R({1}, {0, 1})}));
    // y⁵ = (y²)²·y = x²·y, so the result is reduced below y-degree 2.
    EXPECT_EQ(*AlgElem::pow(k, AlgElem::y(), 5), E({R({0}), R({0, 0, 1})}));
    // Trailing zeros of q are dropped first.
    auto a = AlgField::create(std::vector<QPoly>{{0, -1}, {}, {1}, {}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->modulus, k.modulus);
    EXPECT_EQ(a->y_prime, k.y_prime);
    EXPECT_EQ(AlgElem::from_ratfn(k, R({0})), AlgElem{});
    EXPECT_EQ(AlgElem::from_ratfn(k, R({3}, {0, 1})), E({R({3}, {0, 1})}));
    // A non-monic cubic: 2y³ − x = 0 gives y' = y/(3x).
    auto c = AlgField::create(std::vector<QPoly>{{0, -1}, {}, {}, {2}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->y_prime, E({R({0}), R({1}, {0, 3})}));
}

TEST(RischAlgField, RefusesWhatIsNoField) {
    // √(a + √b) with a² = b: y⁴ − 2a·y² + (a² − b) = y²(y² − 2a) is not squarefree.
    const QPoly a{0, 1}, b{0, 0, 1};
    EXPECT_FALSE(AlgField::create(std::vector<QPoly>{qpoly_sub(qpoly_mul(a, a), b), {}, qpoly_scale(a, -2), {}, {1}}));
    EXPECT_FALSE(AlgField::radical(2, QPoly{}));
    EXPECT_FALSE(AlgField::radical(3, QPoly{}));
    // For n = 1 the modulus is just y, which is squarefree even with a zero radicand; y² and y³
    // above are not.
    EXPECT_TRUE(AlgField::radical(1, QPoly{}));
    EXPECT_FALSE(AlgField::radical(0, kX));
    EXPECT_FALSE(AlgField::create(std::vector<QPoly>{}));
    EXPECT_FALSE(AlgField::create(std::vector<QPoly>{{1, 1}, {}}));
    // x**(1/10**9) would need 10^9 coefficients.
    EXPECT_FALSE(AlgField::radical(1'000'000'000, kX));
    EXPECT_FALSE(AlgField::radical(kMaxAlgRadicalIndex + 1, kX));
    EXPECT_TRUE(AlgField::radical(kMaxAlgRadicalIndex, kX));
    const AlgField k = radical(2, kX);
    // INT64_MIN has no int64 negation, so it cannot be handled by inverting and flipping the sign;
    // both extremes must come back empty.
    EXPECT_FALSE(AlgElem::pow(k, AlgElem::y(), INT64_MIN));
    EXPECT_FALSE(AlgElem::pow(k, AlgElem::y(), INT64_MAX));
}

// y' from implicit differentiation must satisfy q_x + q_y·y' = 0, and D must be
// a derivation: D(ab) = D(a)·b + a·D(b), D(a + b) = D(a) + D(b).
TEST(RischAlgField, DerivationIsLeibnizOnRandomElements) {
    std::mt19937_64 rng(0x19a1);
    std::vector<AlgField> fields{radical(2, kX), radical(3, QPoly{1, 0, 1}), radical(5, QPoly{-2, 1})};
    // Equals (y² − x − 1)(y² − x + 1): squarefree, yet with zero divisors, so a nonzero element
    // may lack an inverse. This is one reason why the inverse is tested only when present.
    auto quartic = AlgField::create(std::vector<QPoly>{{-1, 0, 1}, {}, {0, -2}, {}, {1}});  // y⁴ − 2x·y² + x² − 1
    ASSERT_TRUE(quartic);
    fields.push_back(*quartic);
    for (const AlgField& k : fields) {
        const AlgElem y = AlgElem::y();
        for (int t = 0; t < 6; ++t) {
            const AlgElem a = random_elem(k, rng), b = random_elem(k, rng);
            EXPECT_EQ(k.derivative(k.mul(a, b)), k.add(k.mul(k.derivative(a), b), k.mul(a, k.derivative(b))));
            EXPECT_EQ(k.derivative(k.add(a, b)), k.add(k.derivative(a), k.derivative(b)));
            if (auto inv = k.inverse(a)) EXPECT_EQ(k.mul(a, *inv), k.from_int(1));
        }
        // D(q(x, y)) = 0 in K: Σ c_i'·y^i + c_i·D(y^i) vanishes.
        AlgElem dq, p = k.from_int(1);
        for (const RatFn& c : k.modulus) {
            dq = k.add(dq, k.add(k.mul(E({RatFn::derivative(c)}), p), k.mul(E({c}), k.derivative(p))));
            p = k.mul(p, y);
        }
        EXPECT_EQ(dq, AlgElem{});
    }
}
