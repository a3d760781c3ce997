#include <gtest/gtest.h>

#include <random>

#include "integrate/algebraic/elliptic.hpp"

namespace quenlith::integrate::algebraic {
namespace {

using Q = mpq_class;

Q q(const char* s) { return Q(s); }
EcPoint pt(Q x, Q y) { return EcPoint::affine(std::move(x), std::move(y)); }
EcPoint O() { return EcPoint::identity(); }

// The model must be the curve itself: every image of a rational point of
// y² = P lies on Y² = X³ + aX + b.
bool on_model(const ShortWeierstrass& w, const Q& u, const Q& v) {
    return EcPoint::is_on_curve(w.a, w.b, pt(w.scale * u + w.shift / 3, w.scale * v));
}

TEST(AlgebraicWeierstrass, CubicModels) {
    struct Case {
        QPoly c;
        std::optional<ShortWeierstrass> want;
    };
    const std::vector<Case> cases = {
        {{0, -1, 0, 1}, ShortWeierstrass{-1, 0, 1, 0}},
        {{1, 0, 0, 2}, ShortWeierstrass{0, 4, 2, 0}},
        {{0, 0, 0, 1}, std::nullopt},  // y² = x³ is singular
        {{1, 2, 3, 0}, std::nullopt},  // degree 2 after trimming
        {{1, 2, 3, 4, 5}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cubic_to_weierstrass(c.c), c.want);
}

TEST(AlgebraicWeierstrass, CubicModelCarriesPoints) {
    // y² = 3x³ − 2x² + x + 4 holds (0, ±2); every small rational point found
    // by search must land on the model.
    const QPoly c{4, 1, -2, 3};
    auto w = cubic_to_weierstrass(c);
    ASSERT_TRUE(w);
    int found = 0;
    for (int num = -30; num <= 30; ++num)
        for (int den = 1; den <= 6; ++den) {
            Q x(num, den);
            x.canonicalize();
            Q val = ((c[3] * x + c[2]) * x + c[1]) * x + c[0];
            val.canonicalize();
            if (val < 0) continue;
            mpz_class n = val.get_num(), d = val.get_den();
            if (!mpz_perfect_square_p(n.get_mpz_t()) || !mpz_perfect_square_p(d.get_mpz_t())) continue;
            Q y(mpz_class(sqrt(n)), mpz_class(sqrt(d)));
            EXPECT_TRUE(on_model(*w, x, y));
            EXPECT_TRUE(on_model(*w, x, -y));
            ++found;
        }
    EXPECT_GE(found, 1);
}

TEST(AlgebraicWeierstrass, QuarticThroughRoot) {
    auto cubic = quartic_to_cubic({-1, 0, 0, 0, 1}, Q(1));
    ASSERT_TRUE(cubic);
    EXPECT_EQ(*cubic, (std::vector<Q>{1, 4, 6, 4}));
    EXPECT_EQ(weierstrass_model({-1, 0, 0, 0, 1}, Q(1)), (WeierstrassCurve{4, 0, 1, 4, 6}));
    EXPECT_FALSE(quartic_to_cubic({-1, 0, 0, 0, 1}, Q(2)));  // remainder 15
    EXPECT_FALSE(weierstrass_model({0, 1, 1, 1}, Q(0)));      // not a quartic
    // A double root leaves R3 = P'(x0) = 0: no model.
    const QPoly twice = poly::qpoly_mul(poly::qpoly_mul({-1, 1}, {-1, 1}), {1, 0, 1});
    EXPECT_FALSE(weierstrass_model(twice, Q(1)));
}

TEST(AlgebraicWeierstrass, QuarticThroughRootCarriesPoints) {
    // y² = (x − 1)(x³ + x − 4) holds (0, ±2) besides its root.
    const QPoly p = poly::qpoly_mul({-1, 1}, {-4, 1, 0, 1});
    auto m = weierstrass_model(p, Q(1));
    ASSERT_TRUE(m);
    const ShortWeierstrass w{m->a, m->b, m->scale, m->shift};
    int found = 0;
    for (int num = -40; num <= 40; ++num)
        for (int den = 1; den <= 5; ++den) {
            Q x(num, den);
            x.canonicalize();
            if (x == 1) continue;
            Q val = 0;
            for (std::size_t i = p.size(); i-- > 0;) val = val * x + p[i];
            if (val < 0) continue;
            mpz_class n = val.get_num(), d = val.get_den();
            if (!mpz_perfect_square_p(n.get_mpz_t()) || !mpz_perfect_square_p(d.get_mpz_t())) continue;
            const Q y(mpz_class(sqrt(n)), mpz_class(sqrt(d)));
            const Q u = 1 / (x - 1);
            EXPECT_TRUE(on_model(w, u, y * u * u));
            ++found;
        }
    EXPECT_GE(found, 1);
}

TEST(AlgebraicWeierstrass, QuarticThroughPoint) {
    const QPoly p{1, 1, 0, 0, 1};  // y² = x⁴ + x + 1
    auto m = quartic_weierstrass_map(p, Q(0), Q(1));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->alpha, q("1/2"));
    EXPECT_EQ(m->cubic, (std::vector<Q>{1, 8, 0, -8}));
    auto on_cubic = [&](const QuarticCubicMap& mm, const std::pair<Q, Q>& uv) {
        const auto& s = mm.cubic;
        return uv.second * uv.second == ((s[3] * uv.first + s[2]) * uv.first + s[1]) * uv.first + s[0];
    };
    EXPECT_EQ(quartic_point_to_cubic(*m, Q(-1), Q(1)), (std::pair{q("1/2"), Q(2)}));
    EXPECT_EQ(quartic_point_to_cubic(*m, Q(-1), Q(-1)), (std::pair{q("-3/2"), Q(-4)}));
    EXPECT_FALSE(quartic_point_to_cubic(*m, Q(0), Q(-1)));  // x = e
    for (auto [x, y] : std::vector<std::pair<Q, Q>>{{-1, 1}, {-1, -1}}) EXPECT_TRUE(on_cubic(*m, *quartic_point_to_cubic(*m, x, y)));

    auto m2 = quartic_weierstrass_map(p, Q(-1), Q(1));
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->cubic, (std::vector<Q>{1, -16, 24, -8}));
    EXPECT_EQ(quartic_point_to_cubic(*m2, Q(0), Q(1)), (std::pair{q("3/2"), Q(2)}));

    EXPECT_FALSE(quartic_weierstrass_map(p, Q(0), Q(2)));  // not on the curve
    EXPECT_FALSE(quartic_weierstrass_map(p, Q(0), Q(0)));  // f = 0
    EXPECT_FALSE(quartic_weierstrass_map({1, 1, 1}, Q(0), Q(1)));
}

TEST(AlgebraicWeierstrass, Convolve) {
    EXPECT_EQ(coeff_convolve({1, 2}, {3, 0, 1}), (std::vector<Q>{3, 6, 1, 2}));
    EXPECT_TRUE(coeff_convolve({}, {1}).empty());
    EXPECT_EQ(ec_discriminant(Q(-1), Q(0)), Q(64));
    EXPECT_FALSE(ec_is_nonsingular(Q(-3), Q(2)));  // x³ − 3x + 2 = (x − 1)²(x + 2)
}

TEST(AlgebraicEcPoint, TorsionOrders) {
    struct Case {
        Q a, b;
        EcPoint p;
        std::optional<std::uint32_t> order;
    };
    const std::vector<Case> cases = {
        {-1, 0, pt(0, 0), 2},
        {0, 1, pt(2, 3), 6},
        {0, -2, pt(3, 5), std::nullopt},
        {0, 1, O(), 1},
        {-43, 166, pt(3, 8), 7},  // Y² = X³ − 43X + 166 has a point of order 7
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(EcPoint::is_on_curve(c.a, c.b, c.p));
        EXPECT_EQ(EcPoint::torsion_order(c.a, c.p), c.order);
    }
    // The order-6 orbit of (2, 3) on Y² = X³ + 1.
    const std::vector<EcPoint> orbit = {pt(2, 3), pt(0, 1), pt(-1, 0), pt(0, -1), pt(2, -3), O()};
    for (std::uint64_t k = 1; k <= 6; ++k) EXPECT_EQ(EcPoint::mul(0, k, pt(2, 3)), orbit[k - 1]) << k;
}

TEST(AlgebraicEcPoint, GroupLawAgainstRepeatedAddition) {
    // Y² = X³ − 2 with (3, 5) of infinite order: k·P by double-and-add
    // equals P added k times, stays on the curve, and is negated by −.
    const Q a = 0, b = -2;
    const EcPoint p = pt(3, 5);
    EcPoint acc = O();
    for (std::uint64_t k = 0; k <= 9; ++k) {
        auto m = EcPoint::mul(a, k, p);
        ASSERT_TRUE(m);
        EXPECT_EQ(*m, acc) << k;
        EXPECT_TRUE(EcPoint::is_on_curve(a, b, *m));
        EXPECT_EQ(*EcPoint::add(a, *m, EcPoint::neg(*m)), O());
        acc = *EcPoint::add(a, acc, p);
    }
    EXPECT_EQ(EcPoint::mul(a, 0, p), O());
    EXPECT_EQ(EcPoint::neg(O()), O());
    EXPECT_FALSE(EcPoint::is_on_curve(a, b, pt(3, 4)));
}

TEST(AlgebraicEcPoint, OffCurvePairsAreRefused) {
    // Equal X, neither equal nor opposite Y: no curve of this a holds both.
    EXPECT_FALSE(EcPoint::add(0, pt(1, 2), pt(1, 3)));
    EXPECT_FALSE(chord_line(0, pt(1, 2), pt(1, 3)));
    EXPECT_FALSE(divisor_function(0, {{pt(1, 2), 1}, {pt(1, 3), 1}}));
}

TEST(AlgebraicLines, TangentAndChord) {
    auto t = tangent_line(-1, pt(0, 0));
    EXPECT_EQ(t.numerator, (std::vector<LineFactor>{LineFactor::vertical(0)}));
    EXPECT_TRUE(t.denominator.empty());
    EXPECT_EQ(t.point, O());
    // Y² = X³ + 1: the chord through (0, 1) and (2, 3) is Y = X + 1, meeting
    // the curve again at (−1, 0), so the sum is (−1, 0) and the denominator
    // the vertical there.
    auto c = chord_line(0, pt(0, 1), pt(2, 3));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->numerator, (std::vector<LineFactor>{LineFactor::line(1, 1)}));
    EXPECT_EQ(c->denominator, (std::vector<LineFactor>{LineFactor::vertical(-1)}));
    EXPECT_EQ(c->point, pt(-1, 0));
}

TEST(AlgebraicLines, DivisorFunctions) {
    const Q a = 0;  // Y² = X³ + 1
    const EcPoint p = pt(2, 3), mp = pt(2, -3);
    struct Case {
        std::vector<std::pair<EcPoint, std::int64_t>> terms;
        std::optional<LineFunction> want;
    };
    const std::vector<Case> cases = {
        {{{p, 1}, {mp, 1}}, LineFunction{{LineFactor::vertical(2)}, {}}},
        {{{p, 1}}, std::nullopt},
        {{{p, -1}}, std::nullopt},
        {{{p, 1}, {p, -1}}, LineFunction{}},
        {{{p, 0}}, LineFunction{}},
        {{{p, std::int64_t{1} << 62}}, std::nullopt},  // past the chord-step bound, not a hang
    };
    for (const auto& c : cases) EXPECT_EQ(divisor_function(a, c.terms), c.want);
    // 6·(P) − 6·(O) is principal since P has order 6.
    auto f = divisor_function(a, {{p, 6}});
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->numerator.empty());
}

TEST(AlgebraicLines, CancelAndMiller) {
    LineFunction f{{LineFactor::vertical(1), LineFactor::line(2, 3), LineFactor::vertical(1)},
                   {LineFactor::vertical(1)}};
    cancel_line_factors(f);
    EXPECT_EQ(f, (LineFunction{{LineFactor::line(2, 3), LineFactor::vertical(1)}, {}}));
    EXPECT_EQ(miller_function(0, pt(2, 3), 0), LineFunction{});
    EXPECT_EQ(miller_function(0, pt(2, 3), 1), LineFunction{});
    auto m2 = miller_function(0, pt(2, 3), 2);
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->numerator, tangent_line(0, pt(2, 3)).numerator);
    EXPECT_EQ(m2->denominator, tangent_line(0, pt(2, 3)).denominator);
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
