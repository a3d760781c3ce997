/*
 * Tests integral bases of algebraic curves from the bottom up: the rational linear solver and root
 * finder first, then series arithmetic over Q(√2), then whole bases. A curve is a list of
 * polynomials in x indexed by the power of y, and a basis element lists rational functions in the
 * same order. Fixed curves are held against exact bases, random radical curves against the radical
 * basis through trace form determinants. An empty result means that no basis is claimed.
 */
#include <gtest/gtest.h>

#include <random>

#include "integrate/algebraic/vanhoeij.hpp"
#include "puiseux/klocal_series.hpp"
#include "puiseux_basis_util.hpp"

namespace quenlith::integrate::algebraic {
namespace {

namespace pz = puiseux;
using W = std::vector<RatFn>;
using M = std::vector<QPoly>;

// The constructor does not reduce the fraction, and GMP comparisons expect canonical values, so
// n/d must be given in lowest terms with d positive.
mpq_class Q(long n, long d = 1) { return mpq_class(n, d); }

TEST(PuiseuxVanHoeij, Helpers) {
    EXPECT_EQ(vanhoeij_linear_solve_q({}, {}, 2), (std::vector<mpq_class>{0, 0}));
    // The row reads 0·u + 0·v = 1, which is inconsistent, so there is no solution at all rather
    // than a zero vector.
    EXPECT_FALSE(vanhoeij_linear_solve_q({{0, 0}}, {1}, 2).has_value());
    // For u + v = 2 the free unknown is set to 0, which makes the answer a definite (2, 0).
    EXPECT_EQ(vanhoeij_linear_solve_q({{1, 1}}, {2}, 2), (std::vector<mpq_class>{2, 0}));
    EXPECT_EQ(vanhoeij_linear_solve_q({{0, 2}, {0, 1}}, {4, 2}, 2), (std::vector<mpq_class>{0, 2}));
    auto x2x13 = poly::qpoly_mul(QPoly{0, 0, 1}, poly::qpoly_pow({-1, 1}, 3));
    EXPECT_EQ(rational_multiple_roots(x2x13), (std::vector<mpq_class>{0, 1}));
    EXPECT_EQ(rational_multiple_roots(poly::qpoly_mul(QPoly{0, 0, 1}, poly::qpoly_pow({-2, 1}, 2))),
              (std::vector<mpq_class>{0, 2}));
    // x² + 1 has no repeated root: the result is present but empty, which differs from a missing
    // one.
    EXPECT_TRUE(rational_multiple_roots({1, 0, 1})->empty());
}

TEST(PuiseuxVanHoeij, LocalSeriesOverK) {
    const pz::NumberField k(field::Rational{}, QPoly{-2, 0, 1});
    const pz::NfElem a{0, 1};
    // Pairs are exponent and coefficient, the latter in the basis 1, √2, so s is 1 + √2·t + 3t⁴.
    const pz::KLocalSeries s{{0, {1}}, {1, {0, 1}}, {4, {3}}};
    EXPECT_EQ(pz::series_mul_k(k, {{0, {1}}}, s, 2), (pz::KLocalSeries{{0, {1}}, {1, {0, 1}}}));
    EXPECT_TRUE(pz::series_mul_k(k, {}, s, 5).empty());
    EXPECT_EQ(pz::poly_series_at_point_k(k, QPoly{5}, a, 1, 3), (pz::KLocalSeries{{0, {5}}}));
    EXPECT_EQ(pz::poly_series_at_point_k(k, QPoly{0, 1}, a, 2, 3), (pz::KLocalSeries{{0, a}, {2, {1}}}));
    // With x = √2 + t, x² = 2 + 2√2·t + t². Precision 2 drops the t² term, so the bound is
    // exclusive.
    EXPECT_EQ(pz::poly_series_at_point_k(k, QPoly{0, 0, 1}, a, 1, 2), (pz::KLocalSeries{{0, {2}}, {1, {0, 2}}}));
    const AlgElem one{W{RatFn::from_i64(1)}}, y{W{RatFn::from_i64(0), RatFn::from_i64(1)}};
    const AlgElem inv_x{W{RatFn::create(QPoly{1}, QPoly{0, 1})}};
    EXPECT_EQ(pz::series_at_place_k(k, one, a, 1, 3, s), (pz::KLocalSeries{{0, {1}}}));
    EXPECT_EQ(pz::series_at_place_k(k, y, a, 1, 3, s), (pz::KLocalSeries{{0, {1}}, {1, {0, 1}}}));
    // 1/x at √2: α⁻¹, −α⁻², α⁻³ = √2/2, −1/2, √2/4.
    EXPECT_EQ(pz::series_at_place_k(k, inv_x, a, 1, 3, {}),
              (pz::KLocalSeries{{0, {0, Q(1, 2)}}, {1, {Q(-1, 2)}}, {2, {0, Q(1, 4)}}}));
    const AlgElem skip{W{RatFn::from_i64(0), RatFn::from_i64(1)}};
    EXPECT_EQ(pz::series_at_place_k(k, skip, a, 1, 1, s), (pz::KLocalSeries{{0, {1}}}));
    // The arguments after s are an exponent and a position in its coefficient; a position past the
    // end or an absent exponent reads as 0.
    EXPECT_EQ(pz::series_coordinate_k(s, 1, 1), 1);
    EXPECT_EQ(pz::series_coordinate_k(s, 1, 2), 0);
    EXPECT_EQ(pz::series_coordinate_k(s, 2, 0), 0);
}

TEST(PuiseuxVanHoeij, Bases) {
    const RatFn zero = RatFn::from_i64(0), one = RatFn::from_i64(1);
    auto over = [](const QPoly& d) { return RatFn::create(QPoly{1}, d); };
    struct Case {
        const char* name;
        M q;
        std::vector<W> want;
    };
    // Holds −x³, the constant term in y, so that {x3, {}, {1}} reads y² − x³. There (y/x)² = x,
    // which is why y/x belongs to the basis.
    const QPoly x3{0, 0, 0, -1};
    const QPoly sq2{-2, 0, 1};
    const std::vector<Case> cases = {
        {"y^2 - x^3 (radical)", {x3, {}, {1}}, {W{one}, W{zero, over({0, 1})}}},
        {"y^2 - x^3, trailing zero", {x3, {}, {1}, {}}, {W{one}, W{zero, over({0, 1})}}},
        {"degree 1", {{0, 1}, {1}}, {W{one}}},
        {"y^2 + y - x", {{0, -1}, {1}, {1}}, {W{one}, W{zero, one}}},
        {"node y^2 - x^2 (x + 1)", {{0, 0, -1, -1}, {}, {1}, {}}, {W{one}, W{zero, over({0, 1})}}},
        // y² = (x² − 2)²·(2x + 3): the place over x² − 2 has its series in
        // Q(√2), since 3 + 2√2 = (1 + √2)².
        {"place over x^2 - 2", {poly::qpoly_scale(poly::qpoly_mul(poly::qpoly_mul(sq2, sq2), {3, 2}), -1), {}, {1}, {}},
         {W{one}, W{zero, over(sq2)}}},
    };
    for (const auto& c : cases) {
        auto got = vanhoeij_integral_basis(c.q);
        ASSERT_TRUE(got.has_value()) << c.name;
        ASSERT_EQ(got->size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got->size(); ++i) {
            W want = c.want[i];
            EXPECT_EQ((*got)[i].coeffs, want) << c.name << " element " << i;
            EXPECT_TRUE(is_integral_element(c.q, (*got)[i])) << c.name;
        }
    }
    EXPECT_FALSE(vanhoeij_integral_basis(M{{1}}).has_value());
}

// When a place needs a field beyond Q(α), or a rational place has series
// that are not rational, no basis is claimed.
TEST(PuiseuxVanHoeij, IncompletePlacesAnswerNone) {
    const QPoly sq2{-2, 0, 1};
    // y² = (x² − 2)³: √((2α)³) is not in Q(√2).
    M outside{poly::qpoly_scale(poly::qpoly_pow(sq2, 3), -1), {}, {1}, {}};
    EXPECT_FALSE(vanhoeij_integral_basis(outside).has_value());
    // y² = 2x³: the series ±√2·x^(3/2) at 0 are irrational.
    M irrational{{0, 0, 0, -2}, {}, {1}, {}};
    EXPECT_FALSE(vanhoeij_integral_basis(irrational).has_value());
}

// On radical curves passed without the shortcut the answer, when there is
// one, is as large as the radical basis: the discriminants agree.
TEST(PuiseuxVanHoeij, AgreesWithRadicalBases) {
    std::mt19937 rng(12141);
    std::uniform_int_distribution<int> root(-2, 2), mult(1, 3), nd(2, 3);
    int answered = 0;
    for (int trial = 0; trial < 20; ++trial) {
        QPoly p{1};
        for (int k = 0; k < 2; ++k) p = poly::qpoly_mul(p, poly::qpoly_pow({mpq_class(root(rng)), 1}, mult(rng)));
        const auto n = static_cast<std::size_t>(nd(rng));
        // One slot more than degree n needs: q[n + 1] stays the zero polynomial, and qr below
        // leaves it out.
        M q(n + 2);
        q[0] = poly::qpoly_scale(p, -1);
        q[n] = {1};
        auto vh = vanhoeij_integral_basis(q);
        if (!vh) continue;
        ++answered;
        auto rad = *radical_integral_basis(n, p);
        M qr(q.begin(), q.end() - 1);
        const AlgField field = *AlgField::create(qr);
        RatFn a = testing::trace_form_determinant(field, *vh), b = testing::trace_form_determinant(field, rad);
        // A change of basis multiplies the determinant by the square of its own determinant.
        // Rescaling elements by rationals therefore alters only a constant factor, which making
        // the numerators monic removes.
        EXPECT_EQ(poly::qpoly_monic(a.num), poly::qpoly_monic(b.num)) << trial;
        for (const auto& e : *vh) EXPECT_TRUE(is_integral_element(q, e)) << trial;
    }
    // Curves without an answer are skipped above, so this floor of 9 out of 20 keeps the test from
    // passing on skips alone.
    EXPECT_GT(answered, 8);
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
