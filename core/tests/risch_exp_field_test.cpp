/*
 * Checks the steps that prepare an integrand containing an exponential θ: splitting it by powers
 * of θ, classifying its constant radicals, converting expressions to polynomials and fractions
 * over a number field and back, and solving for the coefficient of one power of θ. Each test owns
 * a fresh pool through Fx. Expressions are compared by id, so an expected value must be built in
 * that same pool and in the shape the tested routine builds. Refusals come back as an empty
 * optional or the Unsupported tag, not as a panic.
 */
#include <gtest/gtest.h>

#include <string>

#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/exp_case_rde.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/rule_table.hpp"
#include "parse/parser.hpp"
#include "poly/qpoly_expr.hpp"
#include "risch_exp_fixture.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using kernel::DerivationLog;
using kernel::ExprId;

namespace {

// The base is constructed first, so the pool and variable map already exist when the initialiser
// of th calls e().
struct Fx : test_support::RischExpPool {
    ExprId th = e("exp(x)");
    ExprId i(long n) { return p.integer_i64(n); }
};

// A bare braced list cannot be a macro argument; this call gives it parentheses and a type.
// Coefficients run from the constant term up.
NfElem q(std::initializer_list<mpq_class> v) { return NfElem(v); }

}  // namespace

// Entry i of the result is the coefficient of θ^i. A coefficient that was found is a sum started
// from zero, which is why the expected ids are spelt add({zero, ...}) and not as the bare term.
TEST(RischExpSplit, LinearIn) {
    Fx t;
    auto& p = t.p;
    const ExprId th = t.th, x = t.x, zero = t.i(0);
    auto split = [&](ExprId e) { return split_linear_in(e, th, p); };
    EXPECT_EQ(*split(x), (std::vector<ExprId>{p.add({zero, x})}));
    EXPECT_EQ(*split(th), (std::vector<ExprId>{zero, p.add({zero, t.i(1)})}));
    // 3θ² + x gives three entries: x, then plain zero for the missing first power, then 3.
    auto c = split(p.add({p.mul({t.i(3), p.pow(th, t.i(2))}), x}));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 3u);
    EXPECT_EQ((*c)[1], zero);
    EXPECT_EQ((*c)[2], p.add({zero, t.i(3)}));
    // Refused here are negative and fractional powers of θ, θ inside a function standing alone,
    // and an unexpanded power of a sum. In the last product the exponents add up to 2^62 + 2^62 =
    // 2^63, one more than int64 holds.
    for (ExprId none : {p.pow(th, t.i(-1)), p.mul({x, p.pow(th, t.i(-1))}), p.pow(th, p.rational(1, 2)),
                        p.func("sqrt", {th}), p.pow(p.add({t.i(1), th}), t.i(2)), p.func("sin", {th}),
                        // Powers past the degree bound, and sums that overflow.
                        p.pow(th, t.i(4000000000L)), p.mul({p.pow(th, t.i(1L << 62)), p.pow(th, t.i(1L << 62))})})
        EXPECT_FALSE(split(none)) << t.show(none);
    // A product in which no factor is θ or a power of it goes whole into entry 0, even if θ sits
    // deeper inside a factor. Entry 0 is therefore not guaranteed to be free of θ.
    const ExprId xsin = p.mul({x, p.func("sin", {th})});
    EXPECT_EQ(*split(xsin), (std::vector<ExprId>{p.add({zero, xsin})}));
    const ExprId unexpanded = p.mul({x, p.add({th, t.i(1)})});
    EXPECT_EQ(*split(unexpanded), (std::vector<ExprId>{p.add({zero, unexpanded})}));
    // Nineteen nested sums holding θ are read, twenty are not.
    ExprId nest = th;
    for (int d = 1; d <= 20; ++d) {
        nest = p.add({nest, p.pow(x, t.i(d))});
        EXPECT_EQ(split(nest).has_value(), d <= 19) << d;
    }
    // Fifty nested sums without θ are still accepted, so the nesting limit above applies to sums
    // that hold θ.
    ExprId free_nest = x;
    for (int d = 0; d < 50; ++d) free_nest = p.add({free_nest, t.i(d + 2)});
    EXPECT_TRUE(split(free_nest));
}

// Unlike split_linear_in, this split accepts negative powers: terms c·θ^k become (c, k) pairs and
// what remains is returned as rest.
TEST(RischExpSplit, ThetaPowerTerms) {
    Fx t;
    auto& p = t.p;
    const ExprId th = t.th, x = t.x;
    auto s = split_theta_power_terms(p.add({th, p.mul({x, p.pow(th, t.i(-2))}), x}), th, p);
    EXPECT_EQ(s.rest, x);
    // The Add's stored order is by id: θ was interned before x·θ^-2.
    EXPECT_EQ(s.monomials, (std::vector<ThetaMonomial>{{t.i(1), 1}, {x, -2}}));
    // The exponents within a product are added first: 1 − 1 = 0 leaves no power of θ, so there is
    // no monomial.
    auto cancel = split_theta_power_terms(p.mul({th, p.pow(th, t.i(-1)), x}), th, p);
    EXPECT_TRUE(cancel.monomials.empty());
    EXPECT_TRUE(split_theta_power_terms(p.pow(th, t.i(0)), th, p).monomials.empty());
    // Like powers are not merged: 2θ + 3θ yields two monomials, so a consumer must expect the same
    // exponent more than once.
    auto two = split_theta_power_terms(p.add({p.mul({t.i(2), th}), p.mul({t.i(3), th})}), th, p);
    ASSERT_EQ(two.monomials.size(), 2u);
    EXPECT_EQ(two.rest, t.i(0));
    // The exponent sum 2^63 does not fit in int64 and must be refused, not wrapped to a negative
    // power.
    EXPECT_FALSE(as_coeff_theta_power(p.mul({p.pow(th, t.i(1L << 62)), p.pow(th, t.i(1L << 62))}), th, p));
}

TEST(RischExpField, Classification) {
    Fx t;
    using Tag = ConstantRadicals::Tag;
    auto& p = t.p;
    auto root = [&](long a, int n) { return p.pow(t.i(a), p.rational(1, n)); };
    struct Case {
        ExprId expr;
        Tag tag;
        std::vector<mpq_class> modulus;
        bool reducible;
    };
    // Moduli are listed from the constant term up. For √a + √b the modulus is z⁴ − 2(a+b)z² +
    // (a−b)², so 2 and 8 give 36 and −20; it factors because 2·8 = 16 is a square. The fourth root
    // of 4 is reducible too, since z⁴ − 4 = (z² − 2)(z² + 2). A power 2^(1/2) is tagged Root while
    // a parsed sqrt is tagged Sqrt, and a mix of the two forms is Unsupported.
    const Case cases[] = {
        {t.e("sqrt(2)*x + sqrt(2)"), Tag::Sqrt, {-2, 0, 1}, false},
        {t.e("sqrt(2)*x + sqrt(8)*x^2"), Tag::SqrtPair, {36, 0, -20, 0, 1}, true},
        {t.e("sqrt(3) + sqrt(2)"), Tag::SqrtPair, {1, 0, -10, 0, 1}, false},
        {root(2, 2), Tag::Root, {-2, 0, 1}, false},
        {p.mul({p.func("cbrt", {t.i(5)}), t.x}), Tag::Root, {-5, 0, 0, 1}, false},
        {p.mul({root(5, 3), t.x}), Tag::Root, {-5, 0, 0, 1}, false},
        {root(4, 4), Tag::Root, {-4, 0, 0, 0, 1}, true},
        {t.e("exp(sqrt(3)*x)"), Tag::Sqrt, {-3, 0, 1}, false},
        {p.add({t.e("sqrt(4) + sqrt(x) + sqrt(-3)"), root(8, 3), p.func("cbrt", {t.i(8)})}), Tag::Unsupported, {}, false},
        {p.add({root(2, 2), t.e("sqrt(3)")}), Tag::Unsupported, {}, false},
        {t.e("sqrt(2 + sqrt(3))"), Tag::Unsupported, {}, false},
        {p.pow(t.i(5), p.rational(2, 3)), Tag::Unsupported, {}, false},
        // An index whose modulus would hold billions of entries.
        {root(2, 2147483647), Tag::Unsupported, {}, false},
    };
    for (const auto& c : cases) {
        const ConstantRadicals r = classify_constant_radicals(c.expr, t.p);
        EXPECT_EQ(r.tag, c.tag) << t.show(c.expr);
        // For Unsupported the modulus and reducible columns are mere fillers, so the tag is all
        // that is compared.
        if (r.tag == Tag::Unsupported) continue;
        EXPECT_EQ(r.minimal_polynomial().first, c.modulus) << t.show(c.expr);
        EXPECT_EQ(r.reducible(), c.reducible) << t.show(c.expr);
    }
    // With γ = √2 + √3, γ³ = 11√2 + 9√3. Hence √2 = (γ³ − 9γ)/2 and √3 = (11γ − γ³)/2, which are
    // the two images expected below.
    const ConstantRadicals pair = classify_constant_radicals(t.e("sqrt(3) + sqrt(2)"), t.p);
    auto [m, images] = pair.minimal_polynomial();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].node, t.e("sqrt(2)"));
    EXPECT_EQ(images[0].value, q({0, mpq_class(-9, 2), 0, mpq_class(1, 2)}));
    EXPECT_EQ(images[1].value, q({0, mpq_class(11, 2), 0, mpq_class(-1, 2)}));
    // Back to the radicals: γ³ − 9γ... read as √2 alone.
    EXPECT_EQ(nf_elem_to_expr(images[0].value, pair, t.p), t.e("sqrt(2)"));
    // Radicands near 2^63: the field's integers are exact.
    const ConstantRadicals big = classify_constant_radicals(
        t.p.add({t.p.func("sqrt", {t.i(9223372036854775783L)}), t.p.func("sqrt", {t.i(3)})}), t.p);
    ASSERT_EQ(big.tag, Tag::SqrtPair);
    // The constant term (a−b)² is near 2^126 here, so the expected value has to be computed with
    // big integers as well.
    const mpz_class dq = mpz_class(3) - mpz_class("9223372036854775783");
    EXPECT_EQ(big.minimal_polynomial().first[0], mpq_class(dq * dq));
    // This is the largest square in int64: 3037000500² = 9223372037000250000 already exceeds 2^63
    // − 1.
    EXPECT_TRUE(is_perfect_square_i64(9223372030926249001L));  // 3037000499²
    EXPECT_FALSE(is_perfect_square_i64(9223372036854775807L));
    EXPECT_TRUE(is_perfect_power_i64(243, 5));
    EXPECT_FALSE(is_perfect_power_i64(244, 5));
}

// In a KPoly the outer index is the power of x and the inner index the power of the field
// generator, here α = √2. So {{2}, {0, 2}, {1}} reads 2 + 2√2·x + x².
TEST(RischExpField, Conversions) {
    Fx t;
    auto& p = t.p;
    const ExprId x = t.x, s2 = t.e("sqrt(2)");
    const NumberField K(Rational{}, {-2, 0, 1});
    const NfElem one{1}, alpha{0, 1};
    auto kp = [&](const std::string& e) { return expr_to_kpoly_gen(t.e(e), x, s2, K, p); };
    EXPECT_EQ(*kp("sqrt(2)*x"), (KPoly{{}, alpha}));
    EXPECT_EQ(*kp("(x + sqrt(2))^2"), (KPoly{{2}, {0, 2}, one}));
    EXPECT_EQ(*kp("1/sqrt(2)"), (KPoly{{0, mpq_class(1, 2)}}));
    EXPECT_EQ(*kp("x^0"), (KPoly{one}));
    // A polynomial result has no place for x in a denominator, an unknown symbol or a function of
    // x. The huge powers are refused instead of expanded: (1/3)^1000000000 is a constant, but its
    // denominator would take over a billion bits.
    for (const char* none : {"1/x", "0^(-1)", "y", "exp(x)", "1.5*x", "(x + sqrt(2))^1000000000",
                             "(1/3)^1000000000", "x^1099511627776"})
        EXPECT_FALSE(kp(none)) << none;
    // An integer node beyond int64 is refused, while a rational node with the same numerator is
    // accepted.
    const mpz_class two63 = mpz_class(1) << 63;
    EXPECT_FALSE(expr_to_kpoly_gen(p.mul({p.integer_big(two63), x}), x, s2, K, p));
    EXPECT_TRUE(expr_to_kpoly_gen(p.mul({p.rational_big(two63, 7), x}), x, s2, K, p));
    auto kr = expr_to_kratfn_gen(t.e("1/x"), x, s2, K, p);
    ASSERT_TRUE(kr);
    EXPECT_EQ(kr->first, KPoly{one});
    EXPECT_EQ(kr->second, (KPoly{{}, one}));
    EXPECT_FALSE(expr_to_kratfn_gen(t.e("0^(-1)"), x, s2, K, p));
    // Several radicals may share one generator, each with its own image: √8 maps to 2α. A radical
    // without an image, such as √3, makes the conversion fail.
    const std::vector<RadicalImage> images{{s2, alpha}, {t.e("sqrt(8)"), {0, 2}}};
    EXPECT_EQ(*expr_to_kpoly_images(t.e("sqrt(8)*x"), x, images, K, p), (KPoly{{}, {0, 2}}));
    EXPECT_FALSE(expr_to_kpoly_images(t.e("sqrt(3)*x"), x, images, K, p));
    // expr_to_kpoly returns numerator and denominator, so x + 1/x comes back as (x² + 1)/x.
    auto xr = expr_to_kpoly(t.e("x + 1/x"), x, images, K, p);
    ASSERT_TRUE(xr);
    EXPECT_EQ(xr->first, (KPoly{one, {}, one}));
    EXPECT_EQ(xr->second, (KPoly{{}, one}));

    // In Q[z]/((z² − 2)(z² − 18)) the two factors are zero divisors: their
    // reciprocals are fractions, their product's reciprocal is none.
    const NumberField ring(Rational{}, {36, 0, -20, 0, 1});
    const ExprId a = t.e("a"), b = t.e("b");
    // The symbols a and b merely carry the two factors into the ring. Their product is the modulus
    // itself, which reduces to zero and cannot serve as a denominator.
    const std::vector<RadicalImage> divisors{{a, {-2, 0, 1}}, {b, {-18, 0, 1}}};
    EXPECT_TRUE(expr_to_kpoly(p.pow(a, t.i(-1)), x, divisors, ring, p));
    EXPECT_FALSE(expr_to_kpoly(p.mul({p.pow(a, t.i(-1)), p.pow(b, t.i(-1))}), x, divisors, ring, p));

    // Back to expressions: constants 1 leave no factor, other denominators
    // are written as a power −1.
    EXPECT_EQ(kpoly_to_expr_gen(KPoly{one, alpha}, x, s2, p), p.add({t.i(1), p.mul({s2, x})}));
    // The denominator {1, 0} has a trailing zero and must still be recognised as the constant 1.
    EXPECT_EQ(kratfn_to_expr_gen(KPoly{alpha}, KPoly{{1, 0}}, x, s2, p), s2);
    EXPECT_EQ(kratfn_to_expr_gen(KPoly{alpha}, KPoly{{2}}, x, s2, p), p.mul({s2, p.pow(t.i(2), t.i(-1))}));
    const std::vector<mpq_class> n1{0, 1}, d1{1, 0}, d2{2};
    EXPECT_EQ(ratfn_to_expr(n1, d1, x, p), x);
    EXPECT_EQ(ratfn_to_expr(n1, d2, x, p), p.mul({x, p.pow(t.i(2), t.i(-1))}));
    // Powers 0 and 1 reuse the constant 1 and θ itself; the power −2 is written as a new
    // exponential with the factor moved into the exponent.
    EXPECT_EQ(exp_power_expr(0, x, t.th, p), t.i(1));
    EXPECT_EQ(exp_power_expr(1, x, t.th, p), t.th);
    EXPECT_EQ(exp_power_expr(-2, x, t.th, p), p.func("exp", {p.mul({t.i(-2), x})}));
}

// Deep and heavily shared inputs cost one visit per node.
TEST(RischExpField, DeepAndSharedInputs) {
    Fx t;
    auto& p = t.p;
    const NumberField K(Rational{}, {-2, 0, 1});
    const ExprId s2 = t.e("sqrt(2)");
    ExprId deep = t.x;
    // A chain of 100000 sums would put a recursive walk at risk of exhausting the stack.
    for (int d = 0; d < 100000; ++d) deep = p.add({deep, t.i(1)});
    auto r = expr_to_kpoly_gen(deep, t.x, s2, K, p);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], (NfElem{100000}));
    ExprId shared = p.add({t.x, s2});
    // Each round doubles the value but adds just one sum, so walking this as a tree would reach
    // 2^64 copies of x + √2. The coefficients 2^64 also exceed any 64-bit integer.
    for (int d = 0; d < 64; ++d) shared = p.add({shared, shared});
    auto big = expr_to_kpoly_gen(shared, t.x, s2, K, p);
    ASSERT_TRUE(big);
    const mpq_class two64(mpz_class(1) << 64);
    EXPECT_EQ(*big, (KPoly{{0, two64}, {two64}}));
    EXPECT_EQ(classify_constant_radicals(shared, p).tag, ConstantRadicals::Tag::Sqrt);
}

// The solver looks for y with y' + k·η·y = a and returns y·θ^k. Here η = 2x is the derivative of
// the exponent x², passed both as polynomial and as expression, and the two must agree. For a = x
// and k = 1, y = 1/2 fits because 2x·1/2 = x.
TEST(RischExpCoefficientRde, AssemblyAndLog) {
    Fx t;
    auto& p = t.p;
    const ExprId x = t.x, x2 = t.e("x^2"), th = t.e("exp(x^2)");
    const poly::QPoly eta_p{0, 2};
    const ExprId eta_e = t.e("2*x");
    DerivationLog log;
    auto r = risch_exp_coefficient_rde(x, 1, eta_p, eta_e, x2, th, x, p, log);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, p.mul({p.rational(1, 2), th}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rule, "risch_exp_rde");
    EXPECT_EQ(log[0].before, x);
    // A constant factor is put back around the answer for the rest.
    const ExprId a = p.mul({t.i(3), t.e("y"), x});
    auto c = risch_exp_coefficient_rde(a, 1, eta_p, eta_e, x2, th, x, p, log);
    ASSERT_TRUE(c);
    EXPECT_EQ(log.back().before, a);
    EXPECT_EQ(*c, poly::mul_by_coeff(poly::split_constant_factor(a, x, p).first, *r, p));
    // k = −2 writes θ^k as a new exponential; a failure leaves the log alone.
    auto m = risch_exp_coefficient_rde(x, -2, eta_p, eta_e, x2, th, x, p, log);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, p.mul({p.rational(-1, 4), p.func("exp", {p.mul({t.i(-2), x2})})}));
    const std::size_t before = log.size();
    // y' + 2x·y = 1 has no polynomial solution, since 2x·y has degree at least 1 for nonzero y and
    // exceeds the degree of y'.
    EXPECT_FALSE(risch_exp_coefficient_rde(t.i(1), 1, eta_p, eta_e, x2, th, x, p, log));
    EXPECT_FALSE(risch_exp_coefficient_rde(t.e("sin(x)"), 1, eta_p, eta_e, x2, th, x, p, log));
    EXPECT_EQ(log.size(), before);
}
