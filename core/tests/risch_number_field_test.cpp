/*
 * Checks the arithmetic that the other layers rest on: polynomials over a field, extensions by a
 * modulus, number fields over the rationals, and polynomials whose coefficients are number field
 * elements. Elements at every level are coefficient vectors from the constant term up, with the
 * empty vector as zero. Tables pin exact results and failure modes, and seeded random tests check
 * identities such as a = q·b + r. Moduli that factor are included on purpose, because there a
 * nonzero element can lack an inverse.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "field/number_field.hpp"

using namespace quenlith::field;
using quenlith::poly::QPoly;

namespace {
using V = std::vector<mpq_class>;
const Rational QQ;
const mpq_class half(1, 2);

// The two-argument mpq_class constructor does not reduce the fraction, and GMP comparisons need
// canonical form. The top coefficient may be zero, so results can be untrimmed.
V random_vec(std::mt19937& rng, int len) {
    V v(len);
    for (auto& c : v) {
        c = mpq_class(int(rng() % 13) - 6, 1 + rng() % 3);
        c.canonicalize();
    }
    return v;
}

// Returns a marker when nothing is thrown, so a missing panic shows up as a plain text mismatch.
// Other exceptions pass through.
template <class F>
std::string panic_text(F&& f) {
    try {
        f();
    } catch (const quenlith::Panic& p) {
        return p.message();
    }
    return "no panic";
}
}  // namespace

TEST(RischFieldPoly, TableOverQAndQx) {
    // The leading terms cancel, and the expected {4} shows that results are trimmed.
    EXPECT_EQ(fpoly_add(QQ, V{1, 2}, V{3, -2}), V{4});
    EXPECT_TRUE(fpoly_sub(QQ, V{1, 2, 3}, V{1, 2, 3}).empty());
    EXPECT_TRUE(fpoly_mul(QQ, V{}, V{1, 2}).empty());
    EXPECT_EQ(fpoly_mul(QQ, V{0, 0, 1}, V{1, 1}), (V{0, 0, 1, 1}));
    EXPECT_EQ(fpoly_mul(QQ, V{1, 0}, V{1}), V{1});
    EXPECT_TRUE(fpoly_scale(QQ, V{1, 2}, mpq_class(0)).empty());
    auto [q0, r0] = fpoly_divrem(QQ, V{1}, V{0, 1});
    EXPECT_TRUE(q0.empty());
    EXPECT_EQ(r0, V{1});
    auto [q1, r1] = fpoly_divrem(QQ, V{}, V{0, 1});
    EXPECT_TRUE(q1.empty() && r1.empty());
    // The divisor carries a trailing zero that must be ignored: (x² − 1)/(2x − 2) = x/2 + 1/2.
    auto [q2, r2] = fpoly_divrem(QQ, V{-1, 0, 1}, V{-2, 2, 0});
    EXPECT_EQ(q2, (V{half, half}));
    EXPECT_TRUE(r2.empty());
    // The gcd is monic, x − 1 and not 2x − 2. The cofactors are checked through the identity s·a +
    // t·b = g.
    auto [g, s, t] = fpoly_xgcd(QQ, V{-1, 0, 1}, V{-2, 2});
    EXPECT_EQ(g, (V{-1, 1}));
    EXPECT_TRUE(fpoly_eq(QQ, fpoly_add(QQ, fpoly_mul(QQ, s, V{-1, 0, 1}), fpoly_mul(QQ, t, V{-2, 2})), g));
    EXPECT_EQ(std::get<0>(fpoly_xgcd(QQ, V{3}, V{1, 5, 1})), V{1});
    // With both inputs zero the gcd is zero with cofactors 1 and 0. With one zero input the other
    // is made monic, so 2x gives x with cofactor 1/2.
    EXPECT_EQ(fpoly_xgcd(QQ, V{}, V{}), (std::tuple{V{}, V{1}, V{}}));
    EXPECT_EQ(fpoly_xgcd(QQ, V{0, 2}, V{}), (std::tuple{V{0, 1}, V{half}, V{}}));
    EXPECT_TRUE(fpoly_eq(QQ, V{1}, V{1, 0}));
    EXPECT_TRUE(fpoly_eq(QQ, V{}, V{}));
    const RatFnField F;
    RatFn a = RatFn::create(QPoly{0, 1}, QPoly{1, 1});
    EXPECT_EQ(*F.inverse(a), RatFn::create(QPoly{1, 1}, QPoly{0, 1}));
    EXPECT_FALSE(F.inverse(F.zero()));
    // Over Q(x): (y − x)(y + x) divided by y − x.
    FieldPoly<RatFnField> ymx{RatFn::create(QPoly{0, -1}, QPoly{1}), F.one()};
    FieldPoly<RatFnField> ypx{RatFn::from_poly(QPoly{0, 1}), F.one()};
    auto [qq, rr] = fpoly_divrem(F, fpoly_mul(F, ymx, ypx), ymx);
    EXPECT_TRUE(fpoly_eq(F, qq, ypx));
    EXPECT_TRUE(rr.empty());
    // A zero divisor is a caller bug: a panic, not undefined behaviour.
    EXPECT_EQ(panic_text([] { fpoly_divrem(QQ, V{1, 2}, V{0, 0}); }), "fpoly_divrem: division by the zero polynomial");
}

TEST(RischFieldPoly, DivremAndXgcdOnRandomInputs) {
    std::mt19937 rng(5);
    for (int it = 0; it < 40; ++it) {
        V a = fpoly_trim(QQ, random_vec(rng, rng() % 7)), b = fpoly_trim(QQ, random_vec(rng, 1 + rng() % 5));
        V c = random_vec(rng, 1 + rng() % 3);
        // The leading 1 gives c degree at least 1, so the products a·c and b·c share a real
        // factor, which the gcd must contain.
        c.push_back(1);
        // Division by zero panics, so a zero b is replaced. This also keeps the gcd below nonzero.
        if (b.empty()) b = V{1};
        auto [q, r] = fpoly_divrem(QQ, a, b);
        EXPECT_TRUE(r.size() < b.size());
        EXPECT_TRUE(fpoly_eq(QQ, fpoly_add(QQ, fpoly_mul(QQ, q, b), r), a));
        V ac = fpoly_mul(QQ, a, c), bc = fpoly_mul(QQ, b, c);
        auto [g, s, t] = fpoly_xgcd(QQ, ac, bc);
        EXPECT_TRUE(fpoly_eq(QQ, fpoly_add(QQ, fpoly_mul(QQ, s, ac), fpoly_mul(QQ, t, bc)), g));
        ASSERT_FALSE(g.empty());
        EXPECT_EQ(g.back(), 1);
        EXPECT_TRUE(fpoly_divrem(QQ, ac, g).second.empty());
        EXPECT_TRUE(fpoly_divrem(QQ, bc, g).second.empty());
        EXPECT_TRUE(fpoly_divrem(QQ, g, c).second.empty());
    }
}

TEST(RischAlgExt, TableOverQ) {
    const AlgExt<Rational> E(QQ, V{1, 0, 1});  // y^2 + 1
    EXPECT_EQ(E.mul(V{0, 1}, V{0, 1}), V{-1});
    // Even an addition reduces by the modulus: y² becomes −1.
    EXPECT_EQ(E.add(V{0, 0, 1}, V{}), V{-1});
    EXPECT_EQ(E.inverse(V{0, 1}), (V{0, -1}));
    EXPECT_FALSE(E.inverse(V{}));
    EXPECT_EQ(E.inverse(V{3}), V{mpq_class(1, 3)});
    EXPECT_EQ(E.neg(V{1, 2}), (V{-1, -2}));
    EXPECT_TRUE(E.from_int(0).empty());
    EXPECT_EQ(E.from_int(3), V{3});
    EXPECT_EQ(E.from_base(mpq_class(2, 3)), V{mpq_class(2, 3)});
    EXPECT_EQ(E.pow(V{0, 1}, 3), (V{0, -1}));
    // The zero element to the power 0 is 1, while a negative power of it has no value.
    EXPECT_EQ(E.pow(V{}, 0), V{1});
    EXPECT_FALSE(E.pow(V{}, -1));
    EXPECT_EQ(E.pow(V{0, 1}, -2), V{-1});
    // The exponent is bounded; INT64_MIN has no negation and is refused too.
    EXPECT_EQ(E.pow(V{0, 1}, std::int64_t(kMaxAlgExtPowExponent)), V{1});
    EXPECT_FALSE(E.pow(V{0, 1}, std::int64_t(kMaxAlgExtPowExponent) + 1));
    EXPECT_FALSE(E.pow(V{0, 1}, INT64_MIN));
    EXPECT_FALSE(E.pow(V{0, 1}, INT64_MAX));
    // The modulus is used as if monic, so 2y² + 2 gives the same products as y² + 1.
    const AlgExt<Rational> nonmonic(QQ, V{2, 0, 2});
    EXPECT_EQ(nonmonic.mul(V{0, 1}, V{0, 1}), V{-1});
    const AlgExt<Rational> reducible(QQ, V{-1, 0, 1});
    // (y − 1)(y + 1) = 0 in this ring, so y − 1 has no inverse, whereas y·y = 1 makes y its own
    // inverse.
    EXPECT_FALSE(reducible.inverse(V{-1, 1}));
    EXPECT_EQ(reducible.inverse(V{0, 1}), (V{0, 1}));
    EXPECT_EQ(panic_text([] { AlgExt<Rational>(QQ, V{3, 0}); }), "AlgExt: the modulus must have degree at least 1");
}

TEST(RischAlgExt, PowersAgreeWithRepeatedProductsAndInversesOverQx) {
    std::mt19937 rng(9);
    const AlgExt<Rational> E(QQ, V{-3, 1, 0, 1});  // y^3 + y − 3, irreducible
    for (int it = 0; it < 20; ++it) {
        V a = random_vec(rng, 3);
        std::int64_t k = int(rng() % 9) - 4;
        auto p = E.pow(a, k);
        // The modulus is irreducible, so a negative power can fail on the zero element alone.
        if (fpoly_trim(QQ, a).empty() && k < 0) {
            EXPECT_FALSE(p);
            continue;
        }
        ASSERT_TRUE(p);
        V acc = E.from_int(1);
        // A negative power is compared with |k| products of the inverse.
        V base = k < 0 ? *E.inverse(a) : a;
        for (std::int64_t j = 0; j < (k < 0 ? -k : k); ++j) acc = E.mul(acc, base);
        EXPECT_EQ(*p, acc);
    }
    // Q(x)[y]/(y^2 − x): y·y = x and 1/y = y/x.
    const RatFnField F;
    const AlgExt<RatFnField> A(F, {RatFn::create(QPoly{0, -1}, QPoly{1}), F.zero(), F.one()});
    FieldPoly<RatFnField> y{F.zero(), F.one()};
    EXPECT_TRUE(fpoly_eq(F, A.mul(y, y), {RatFn::from_poly(QPoly{0, 1})}));
    auto inv = A.inverse(y);
    ASSERT_TRUE(inv);
    EXPECT_TRUE(fpoly_eq(F, A.mul(*inv, y), A.from_int(1)));
    // From y² = x follows y^-4 = 1/x².
    EXPECT_TRUE(fpoly_eq(F, *A.pow(y, -4), {RatFn::create(QPoly{1}, QPoly{0, 0, 1})}));
}

TEST(RischNumberField, Table) {
    const NumberField K(QQ, V{-2, 0, 1});
    EXPECT_EQ(nf_mul(K, V{0, 1}, V{0, 1}), V{2});
    EXPECT_EQ(nf_inverse(K, V{0, 1}), (V{0, half}));
    // Column j holds the coefficients of a·y^j. For a = 1 + √2, a·1 gives (1, 1) and a·√2 = 2 + √2
    // gives (2, 1); the diagonal sums to the trace 2.
    EXPECT_EQ(nf_mul_matrix(K, V{1, 1}), (std::vector<V>{{1, 2}, {1, 1}}));
    EXPECT_EQ(nf_trace(K, V{1, 1}), 2);
    EXPECT_EQ(nf_trace(K, V{0, 1}), 0);
    EXPECT_EQ(nf_trace(K, V{1}), 2);
    EXPECT_EQ(nf_mul(NumberField(QQ, V{-1, 0, 2}), V{0, 1}, V{0, 1}), V{half});
    const NumberField R(QQ, V{-1, 0, 1});
    EXPECT_FALSE(nf_inverse(R, V{-1, 1}));
    EXPECT_EQ(nf_inverse(R, V{0, 1}), (V{0, 1}));
    EXPECT_FALSE(nf_inverse(K, V{}));
    EXPECT_FALSE(nf_inverse(K, V{0, 0}));
    EXPECT_TRUE(nf_from_int(K, 0).empty());
    EXPECT_EQ(nf_from_int(K, -5), V{-5});
    // INT64_MIN has no positive counterpart in 64 bits, so the conversion must not negate it in
    // that type.
    EXPECT_EQ(nf_from_int(K, INT64_MIN), V{mpq_class(mpz_class("-9223372036854775808"))});
    EXPECT_TRUE(nf_neg(K, V{}).empty());
    EXPECT_TRUE(nf_sub(K, V{1, 3}, V{1, 3}).empty());
    EXPECT_TRUE(nf_is_zero(V{}));
    EXPECT_TRUE(nf_is_zero(V{0, 0}));
    // nf_is_zero gets no field and looks at the raw coefficients, so the modulus counts as nonzero
    // although it reduces to zero. Callers with unreduced input must reduce first, as the random
    // test below does.
    EXPECT_FALSE(nf_is_zero(K.modulus()));
    EXPECT_EQ(nf_add(K, V{0, 0, 1}, V{}), V{2});
    // A trailing zero in the modulus does not raise the degree.
    const NumberField T(QQ, V{-2, 0, 1, 0});
    EXPECT_EQ(T.degree(), 2);
    EXPECT_EQ(nf_mul(T, V{0, 1}, V{0, 1}), V{2});
}

TEST(RischNumberField, InverseTimesElementIsOneAndTraceIsLinear) {
    std::mt19937 rng(21);
    const NumberField K(QQ, V{-2, 2, 0, 0, 1});  // y^4 + 2y − 2, irreducible by Eisenstein at 2
    for (int it = 0; it < 30; ++it) {
        // Up to six coefficients over a field of degree 4 make the operations reduce their input
        // as well as their results.
        V a = random_vec(rng, 1 + rng() % 6), b = random_vec(rng, 1 + rng() % 4);
        if (nf_is_zero(K.reduce(a))) continue;
        auto inv = nf_inverse(K, a);
        ASSERT_TRUE(inv);
        EXPECT_EQ(nf_mul(K, *inv, a), V{1});
        EXPECT_EQ(nf_trace(K, nf_add(K, a, b)), nf_trace(K, a) + nf_trace(K, b));
        // The matrix of a·b is the product of the matrices.
        auto ma = nf_mul_matrix(K, a), mb = nf_mul_matrix(K, b), mab = nf_mul_matrix(K, nf_mul(K, a, b));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                mpq_class s = 0;
                for (int l = 0; l < 4; ++l) s += ma[i][l] * mb[l][j];
                EXPECT_EQ(s, mab[i][j]);
            }
    }
}

namespace {
// The outer list runs over powers of z and each inner list is one field element, so {{0, -1}, {1}}
// is z − √2.
KPoly KP(std::initializer_list<V> c) { return KPoly(c); }
}  // namespace

TEST(RischKPoly, Table) {
    const NumberField K(QQ, V{-2, 0, 1});
    const KPoly z2m2 = KP({{-2}, {}, {1}}), zmy = KP({{0, -1}, {1}});
    EXPECT_EQ(kpoly_divrem(K, z2m2, zmy), (std::pair{KP({{0, 1}, {1}}), KPoly{}}));
    EXPECT_EQ(kpoly_gcd(K, z2m2, zmy), zmy);
    EXPECT_EQ(kpoly_exquo(K, z2m2, zmy), KP({{0, 1}, {1}}));
    // z² leaves the remainder 2 on division by z − √2, and an inexact quotient is refused.
    EXPECT_FALSE(kpoly_exquo(K, KP({{}, {}, {1}}), zmy));
    EXPECT_EQ(kpoly_monic(K, KP({{1}, {0, 1}})), KP({{0, half}, {1}}));
    // z·z/2 = z²/2, which is 1 modulo z² − 2.
    EXPECT_EQ(kpoly_invert_mod(K, KP({{}, {1}}), z2m2), KP({{}, {half}}));
    EXPECT_EQ(kpoly_derivative(K, KP({{}, {1}, {0, 1}})), KP({{1}, {0, 2}}));
    EXPECT_EQ(kpoly_integrate(K, KP({{1}})), KP({{}, {1}}));
    // kpoly_gcd reports failure for two zero polynomials, while kpoly_xgcd below returns zero with
    // cofactors 1 and 0.
    EXPECT_FALSE(kpoly_gcd(K, {}, {}));
    EXPECT_EQ(kpoly_gcd(K, {}, KP({{2}, {0, 2}})), KP({{0, half}, {1}}));
    EXPECT_EQ(kpoly_xgcd(K, {}, {}), (std::tuple{KPoly{}, KP({{1}}), KPoly{}}));
    // The three spellings of the zero divisor are all refused with an empty optional, unlike
    // fpoly_divrem, which panics.
    EXPECT_FALSE(kpoly_divrem(K, z2m2, {}));
    EXPECT_FALSE(kpoly_divrem(K, z2m2, KP({{}})));
    EXPECT_FALSE(kpoly_divrem(K, z2m2, KP({{0}})));
    EXPECT_FALSE(kpoly_invert_mod(K, z2m2, {}));
    // Modulo a nonzero constant every polynomial is zero, so the inverse is the zero polynomial
    // and not a failure.
    EXPECT_EQ(kpoly_invert_mod(K, z2m2, KP({{3}})), KPoly{});
    EXPECT_EQ(kpoly_monic(K, {}), KPoly{});
    EXPECT_EQ(kpoly_pow(K, zmy, 0), KP({{1}}));
    EXPECT_EQ(kpoly_pow(K, {}, 0), KP({{1}}));
    EXPECT_EQ(kpoly_pow(K, {}, 3), KPoly{});
    EXPECT_EQ(kpoly_pow(K, zmy, 2), kpoly_mul(K, zmy, zmy));
    EXPECT_EQ(kpoly_degree({}), -1);
    EXPECT_EQ(kpoly_degree(KP({{0}, {}})), -1);
    // kpoly_eq ignores trailing zeros at both levels; a plain vector comparison would not.
    EXPECT_TRUE(kpoly_eq(KP({{1}, {}}), KP({{1, 0}})));
    EXPECT_EQ(kpoly_derivative(K, KP({{5}})), KPoly{});
    EXPECT_EQ(kpoly_integrate(K, {}), KPoly{});
    EXPECT_EQ(kpoly_scale(K, zmy, {}), KPoly{});
    // A reducible modulus: y − 1 has no inverse in Q[y]/(y^2 − 1).
    const NumberField R(QQ, V{-1, 0, 1});
    // Both calls need the inverse of the leading coefficient y − 1, which does not exist here.
    EXPECT_FALSE(kpoly_monic(R, KP({{1}, {-1, 1}})));
    EXPECT_FALSE(kpoly_divrem(R, KP({{1}, {1}}), KP({{1}, {-1, 1}})));
}

TEST(RischKPoly, DivremGcdAndInverseModOnRandomInputs) {
    std::mt19937 rng(33);
    const NumberField K(QQ, V{-2, 0, 1});
    // The appended 1 makes the polynomial nonzero with degree exactly len, so it can be used as a
    // divisor. Adding zero brings the random coefficients to reduced form.
    auto rnd = [&](int len) {
        KPoly p(len);
        for (auto& c : p) c = nf_add(K, random_vec(rng, 2), {});
        p.push_back({1});
        return p;
    };
    for (int it = 0; it < 25; ++it) {
        KPoly a = rnd(rng() % 4), b = rnd(rng() % 3), c = rnd(1 + rng() % 2);
        auto qr = kpoly_divrem(K, a, b);
        ASSERT_TRUE(qr);
        EXPECT_LT(kpoly_degree(qr->second), kpoly_degree(b));
        EXPECT_TRUE(kpoly_eq(kpoly_add(K, kpoly_mul(K, qr->first, b), qr->second), a));
        KPoly ac = kpoly_mul(K, a, c), bc = kpoly_mul(K, b, c);
        auto g = kpoly_gcd(K, ac, bc);
        ASSERT_TRUE(g);
        EXPECT_TRUE(kpoly_exquo(K, ac, *g));
        EXPECT_TRUE(kpoly_exquo(K, bc, *g));
        EXPECT_TRUE(kpoly_exquo(K, *g, c));
        auto x = kpoly_xgcd(K, ac, bc);
        ASSERT_TRUE(x);
        auto& [gg, s, t] = *x;
        EXPECT_TRUE(kpoly_eq(kpoly_add(K, kpoly_mul(K, s, ac), kpoly_mul(K, t, bc)), gg));
        // a and b may share a factor, in which case there is no inverse to check. If b is a
        // constant, the remainder is zero instead of 1.
        if (auto u = kpoly_invert_mod(K, a, b)) {
            EXPECT_TRUE(kpoly_eq(*kpoly_rem(K, kpoly_mul(K, *u, a), b), kpoly_degree(b) > 0 ? KP({{1}}) : KPoly{}));
        }
        EXPECT_TRUE(kpoly_eq(kpoly_derivative(K, kpoly_integrate(K, a)), a));
    }
}
