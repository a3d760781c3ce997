#include <gtest/gtest.h>

#include <random>

#include "field/number_field.hpp"
#include "flint/mat.hpp"

using namespace quenlith::field;

namespace {
using V = std::vector<mpq_class>;

V random_vec(std::mt19937& rng, std::size_t len) {
    V v(len);
    for (auto& c : v) {
        c = mpq_class(int(rng() % 13) - 6, 1 + rng() % 4);
        c.canonicalize();
    }
    return v;
}

// det(x·I − M) of the multiplication matrix by FLINT: a computation that
// shares nothing with the traces and Newton's identities.
V matrix_char_poly(const NumberField& k, const NfElem& alpha) {
    const auto m = nf_mul_matrix(k, alpha);
    auto cleared = quenlith::flint::cleared_rows(m, m.size());
    const mpz_class d = quenlith::flint::make_common(cleared);
    return quenlith::flint::charpoly(cleared.b, d);
}
}  // namespace

TEST(FieldCharPoly, Table) {
    const Rational q;
    // sqrt(2), 1 + sqrt(2), the double root 1 of (t - 1)^2 and the constant 3
    // over a cubic.
    EXPECT_EQ(nf_char_poly(NumberField(q, V{-2, 0, 1}), V{0, 1}), (V{-2, 0, 1}));
    EXPECT_EQ(nf_char_poly(NumberField(q, V{-2, 0, 1}), V{1, 1}), (V{-1, -2, 1}));
    EXPECT_EQ(nf_char_poly(NumberField(q, V{1, -2, 1}), V{0, 1}), (V{1, -2, 1}));
    EXPECT_EQ(nf_char_poly(NumberField(q, V{5, 1, 0, 1}), V{3}), (V{-27, 27, -9, 1}));
    // An element given unreduced: t^3 is 2t over t^2 = 2, whose conjugates
    // are ±2·sqrt(2).
    EXPECT_EQ(nf_char_poly(NumberField(q, V{-2, 0, 1}), V{0, 0, 0, 1}), (V{-8, 0, 1}));
}

TEST(FieldCharPoly, AgreesWithTheMultiplicationMatrixOnRandomElements) {
    std::mt19937 rng(90);
    const Rational q;
    for (int trial = 0; trial < 200; ++trial) {
        // Any modulus of degree 1 to 6, monic or not, reducible or not.
        const std::size_t n = 1 + rng() % 6;
        V m = random_vec(rng, n + 1);
        if (m.back() == 0) m.back() = 1 + int(rng() % 3);
        const NumberField k(q, m);
        const NfElem alpha = random_vec(rng, 1 + rng() % (2 * n));
        const V got = nf_char_poly(k, alpha);
        ASSERT_EQ(got.size(), n + 1) << "trial " << trial;
        EXPECT_EQ(got.back(), 1) << "trial " << trial;
        EXPECT_EQ(got, matrix_char_poly(k, alpha)) << "trial " << trial;
    }
}
