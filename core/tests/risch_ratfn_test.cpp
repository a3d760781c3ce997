/*
 * Checks that RatFn::create brings a quotient of polynomials over Q to a unique normal form, in
 * lowest terms with a monic denominator and zero as {}/1. Field operations and the derivative are
 * checked by comparing such forms directly, which works only because equal values share one form.
 * The table uses fixed inputs, the second test random ones written in two ways.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "field/alg_field.hpp"

using namespace quenlith::field;
using namespace quenlith::poly;

namespace {
QPoly Q(std::initializer_list<mpq_class> c) { return QPoly(c); }
// Fills numerator and denominator without going through create, so expected values must already be
// written in normal form.
RatFn R(std::initializer_list<mpq_class> n, std::initializer_list<mpq_class> d) { return {Q(n), Q(d)}; }

QPoly random_poly(std::mt19937& rng, int deg) {
    QPoly p(deg + 1);
    for (auto& c : p) {
        // The cast to int comes before the subtraction; in unsigned arithmetic 0 − 7 would wrap
        // around. GMP does not reduce a fraction built from two integers, hence canonicalize.
        c = mpq_class(int(rng() % 15) - 7, 1 + rng() % 4);
        c.canonicalize();
    }
    // A non-zero leading coefficient keeps the degree exactly deg and the polynomial non-zero, so
    // it can serve as a denominator.
    if (p.back() == 0) p.back() = 1;
    return p;
}
}  // namespace

TEST(RischRatFn, Table) {
    struct Case {
        RatFn got, want;
    };
    const RatFnField F;
    // For example (2 + 2x)/(4x) is divided by 4 to make the denominator monic: (1/2 + x/2)/x. In
    // 6/(−3x²) the zero x³ coefficient is dropped first, which leaves −2/x².
    const Case cases[] = {
        {RatFn::create(Q({2, 2}), Q({0, 4})), R({mpq_class(1, 2), mpq_class(1, 2)}, {0, 1})},
        {RatFn::create(Q({0, 0}), Q({3})), R({}, {1})},
        {RatFn::create(Q({-1, 0, 1}), Q({-1, 1})), R({1, 1}, {1})},
        {RatFn::create(Q({6}), Q({0, 0, -3, 0})), R({-2}, {0, 0, 1})},
        {RatFn::from_i64(0), F.zero()},
        {RatFn::from_i64(-3), R({-3}, {1})},
        {RatFn::from_i64(INT64_MIN), R({mpq_class(mpz_class("-9223372036854775808"))}, {1})},
        {RatFn::from_poly(Q({1, 2, 0})), R({1, 2}, {1})},
        {*F.inverse(R({0, 2}, {1})), R({mpq_class(1, 2)}, {0, 1})},
        {RatFn::derivative(R({5}, {1})), R({}, {1})},
        {RatFn::derivative(R({1}, {0, 1})), R({-1}, {0, 0, 1})},
        {RatFn::add(R({1}, {0, 1}), R({-1}, {0, 1})), R({}, {1})},
        {F.sub(R({1}, {1, 1}), R({1}, {-1, 1})), R({-2}, {-1, 0, 1})},
        {F.mul(R({0, 1}, {1, 1}), R({1, 1}, {0, 0, 1})), R({1}, {0, 1})},
        {RatFn::neg(R({1, 1}, {0, 1})), R({-1, -1}, {0, 1})},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].got, cases[k].want) << "case " << k;
    EXPECT_FALSE(F.inverse(F.zero()));
    EXPECT_TRUE(F.is_zero(RatFn::create(Q({0}), Q({7}))));
    try {
        // A denominator of explicit zeros counts as zero just as an empty one would.
        RatFn::create(Q({1}), Q({0, 0}));
        FAIL() << "no panic";
    } catch (const quenlith::Panic& p) {
        EXPECT_EQ(p.message(), "RatFn: zero denominator");
    }
}

TEST(RischRatFn, NormalFormIsUniqueOnRandomInputs) {
    std::mt19937 rng(11);
    const RatFnField F;
    for (int it = 0; it < 40; ++it) {
        QPoly n = random_poly(rng, rng() % 5), d = random_poly(rng, rng() % 4), c = random_poly(rng, 1 + rng() % 3);
        RatFn a = RatFn::create(n, d);
        // The same value written with a common factor and a scaled denominator.
        RatFn b = RatFn::create(qpoly_scale(qpoly_mul(n, c), 3), qpoly_scale(qpoly_mul(d, c), 3));
        EXPECT_EQ(a, b);
        ASSERT_FALSE(a.den.empty());
        EXPECT_EQ(a.den.back(), 1);
        // The gcd of an empty numerator and den is den itself, so its degree is expected then;
        // otherwise the two are coprime.
        EXPECT_EQ(qpoly_degree(qpoly_gcd(a.num, a.den)), a.num.empty() ? qpoly_degree(a.den) : 0);
        // Cross-multiplication agrees with the stored value.
        EXPECT_TRUE(qpoly_eq(qpoly_mul(a.num, d), qpoly_mul(n, a.den)));
        // Field laws: a·(1/a) = 1, (a + b') − b' = a, (a·b')' = a'·b' + a·b''.
        RatFn e = RatFn::create(random_poly(rng, rng() % 4), random_poly(rng, rng() % 3));
        if (!F.is_zero(a)) {
            EXPECT_EQ(F.mul(a, *F.inverse(a)), F.one());
        }
        EXPECT_EQ(F.sub(F.add(a, e), e), a);
        EXPECT_EQ(RatFn::derivative(F.mul(a, e)),
                  F.add(F.mul(RatFn::derivative(a), e), F.mul(a, RatFn::derivative(e))));
    }
}
