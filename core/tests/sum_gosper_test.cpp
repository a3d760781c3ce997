/*
 * Tests the fractions of polynomials that Gosper summation works with, then the algorithm itself:
 * normal form, dispersion and certificate. The input is the ratio r(k) = t(k+1)/t(k) of a term t,
 * and the certificate R makes F = R·t its antidifference. Coefficient lists run from the constant
 * term upwards, so {"1", "1"} over {"0", "1"} is (k + 1)/k. The result of gosper has two layers:
 * the outer one fails when the search limit is passed, the inner one is empty when no certificate
 * exists within the search.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/panic.hpp"
#include "sum/gosper.hpp"
#include "sum/limits.hpp"
#include "sum_test_util.hpp"

using namespace quenlith;
using sum::RatUniFrac;

namespace {

using sum_test::eval;
using sum_test::P;

// Builds the fraction directly, without create, so expected values have to be written in normal
// form already: no common factor and a monic denominator.
RatUniFrac F(std::vector<std::string> num, std::vector<std::string> den) { return {P(num), P(den)}; }

}  // namespace

TEST(SumRatUniFrac, NormalForms) {
    EXPECT_EQ(RatUniFrac::create(P({}), P({"3", "7"})), RatUniFrac::zero());
    EXPECT_EQ(RatUniFrac::create(P({"2", "2"}), P({"4", "4"})), F({"1/2"}, {"1"}));
    EXPECT_EQ(RatUniFrac::create(P({"-1", "0", "1"}), P({"-1", "1"})), F({"1", "1"}, {"1"}));
    // Dividing 2k/(2 + 4k) through by the leading coefficient 4 gives (k/2)/(1/2 + k).
    EXPECT_EQ(RatUniFrac::create(P({"0", "2"}), P({"2", "4"})), F({"0", "1/2"}, {"1/2", "1"}));
    EXPECT_EQ(RatUniFrac::create(P({"3"}), P({"0", "6"})), F({"1/2"}, {"0", "1"}));
    EXPECT_FALSE(RatUniFrac::recip(RatUniFrac::zero()));
    EXPECT_EQ(*RatUniFrac::recip(F({"0", "1"}, {"1"})), F({"1"}, {"0", "1"}));
    // The reciprocal is normalized again: (1 + k)/2 is stored as 1/2 + k/2 over 1.
    EXPECT_EQ(*RatUniFrac::recip(F({"2"}, {"1", "1"})), F({"1/2", "1/2"}, {"1"}));
    EXPECT_EQ(RatUniFrac::mul(F({"5", "1"}, {"0", "1"}), RatUniFrac::zero()), RatUniFrac::zero());
    // Substitutes k + 1 for k, so (k + 1)/k becomes (k + 2)/(k + 1).
    EXPECT_EQ(RatUniFrac::compose_linear(F({"1", "1"}, {"0", "1"}), 1, 1), F({"2", "1"}, {"1", "1"}));
    // Indices outside the stored coefficients, negative ones included, read as 0.
    EXPECT_EQ(poly::qpoly_coeff(P({"1", "2"}), -1), 0);
    EXPECT_EQ(poly::qpoly_coeff(P({"1", "2"}), 2), 0);
    EXPECT_EQ(*sum::rat_poly_exact_div(P({"-1", "0", "1"}), P({"-1", "1"})), P({"1", "1"}));
    // k divided by k + 1 leaves a remainder, and division by the zero polynomial is refused in the
    // same way, with no value.
    EXPECT_FALSE(sum::rat_poly_exact_div(P({"0", "1"}), P({"1", "1"})));
    EXPECT_FALSE(sum::rat_poly_exact_div(P({"0", "1"}), P({})));
    EXPECT_TRUE(poly::qpoly_scale(P({"1", "2"}), 0).empty());
    EXPECT_EQ(sum::rat_poly_compose_linear(P({"7/3"}), mpq_class(5, 2), -4), P({"7/3"}));
}

// p(α·k + β) agrees with p evaluated at α·x + β, and the arithmetic of the
// fractions with that of their values.
TEST(SumRatUniFrac, AgreesWithEvaluationOnRandomInputs) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> c(-6, 6), deg(0, 5);
    // Draws one to six coefficients; trimming removes leading zeros, so the degree can be lower
    // and the polynomial can even be empty, that is zero.
    auto rnd = [&] {
        std::vector<mpq_class> v(static_cast<std::size_t>(deg(rng) + 1));
        for (auto& x : v) x = c(rng);
        return poly::qpoly_trim(std::move(v));
    };
    for (int round = 0; round < 200; ++round) {
        poly::QPoly p = rnd(), q = rnd();
        if (q.empty()) continue;
        mpq_class a(c(rng), 3), b(c(rng), 2);
        // mpq_class does not reduce a fraction built from two integers, and GMP expects canonical
        // operands: 6/3 has to become 2 before it is used or compared.
        a.canonicalize();
        b.canonicalize();
        for (int xi = -3; xi <= 3; ++xi) {
            mpq_class x(xi * 2 + 1, 5);
            x.canonicalize();
            EXPECT_EQ(eval(sum::rat_poly_compose_linear(p, a, b), x), eval(p, a * x + b));
        }
        RatUniFrac f = RatUniFrac::create(p, q);
        // Zero is exempt here and below, as it has a fixed form of its own.
        if (!f.is_zero()) EXPECT_EQ(poly::qpoly_lc(f.den), 1);
        poly::QPoly g = poly::qpoly_gcd(f.num, f.den);
        if (!f.is_zero()) EXPECT_EQ(poly::qpoly_degree(g), 0);
        for (int xi = -3; xi <= 3; ++xi) {
            mpq_class x(xi * 2 + 1, 7);
            x.canonicalize();
            // At a root of q the original fraction is undefined, even where the reduced one is not
            // because the factor cancelled.
            if (eval(q, x) == 0 || eval(f.den, x) == 0) continue;
            EXPECT_EQ(eval(f.num, x) / eval(f.den, x), eval(p, x) / eval(q, x));
        }
    }
}

TEST(SumGosper, NormalForms) {
    struct Case {
        RatUniFrac ratio;
        poly::QPoly a, b, c;
    } cases[] = {
        {F({"1"}, {"1"}), P({"1"}), P({"1"}), P({"1"})},
        {F({"1", "1"}, {"0", "1"}), P({"1"}), P({"1"}), P({"0", "1"})},
        {F({"0", "1"}, {"2", "1"}), P({"0", "1"}), P({"2", "1"}), P({"1"})},
        {F({"2", "2"}, {"0", "1"}), P({"2"}), P({"1"}), P({"0", "1"})},
        {F({"3", "1"}, {"0", "1"}), P({"1"}), P({"1"}), P({"0", "2", "3", "1"})},
        {F({"1", "2", "1"}, {"0", "0", "1"}), P({"1"}), P({"1"}), P({"0", "0", "1"})},
        // Shifts above the bound L = 34 are not looked for.
        {F({"40", "1"}, {"0", "1"}), P({"40", "1"}), P({"0", "1"}), P({"1"})},
    };
    for (const auto& [r, a, b, c] : cases) {
        // The form means r(k) = a(k)/b(k) · c(k+1)/c(k). For (k + 3)/k the shift 3 is absorbed by
        // c = k(k + 1)(k + 2) = 2k + 3k² + k³, leaving a = b = 1. In k/(k + 2) the shift goes the
        // other way and stays in a and b.
        auto form = sum::gosper_normal_form(r.num, r.den);
        EXPECT_EQ(form.a, a);
        EXPECT_EQ(form.b, b);
        EXPECT_EQ(form.c, c);
    }
    // A zero ratio drops its denominator: k + 1 turns into b = 1.
    auto z = sum::gosper_normal_form(P({}), P({"1", "1"}));
    EXPECT_TRUE(z.a.empty());
    EXPECT_EQ(z.b, P({"1"}));
    // A zero denominator breaks the precondition and panics, where other failures in these tests
    // come back as values.
    EXPECT_THROW(sum::gosper_normal_form(P({"1"}), P({})), Panic);
}

TEST(SumGosper, Dispersion) {
    // The result is the largest h for which the first polynomial shares a factor with the second
    // shifted by h. Unlike the normal form, this search finds the shift 40.
    EXPECT_EQ(sum::dispersion(P({"40", "1"}), P({"0", "1"})), mpz_class(40));
    EXPECT_EQ(sum::dispersion(P({"81", "2"}), P({"1", "2"})), mpz_class(40));
    // k² + 6k + 10 = (k + 3)² + 1.
    EXPECT_EQ(sum::dispersion(P({"10", "6", "1"}), P({"1", "0", "1"})), mpz_class(3));
    // The largest of several shifts.
    EXPECT_EQ(sum::dispersion(P({"0", "7", "1"}), P({"-2", "1"})), mpz_class(9));
    // k and k + 1 match only at the shift -1, which does not count; a constant has no root to
    // match.
    EXPECT_FALSE(sum::dispersion(P({"0", "1"}), P({"1", "1"})).has_value());
    EXPECT_FALSE(sum::dispersion(P({"1"}), P({"0", "1"})).has_value());
    EXPECT_FALSE(sum::dispersion(P({"2", "0", "1"}), P({"1", "0", "1"})).has_value());
}

TEST(SumGosper, Certificates) {
    struct Case {
        RatUniFrac ratio;
        std::optional<RatUniFrac> cert;
    } cases[] = {
        {F({"1"}, {"1"}), F({"0", "1"}, {"1"})},
        {F({"1", "1"}, {"0", "1"}), F({"-1/2", "1/2"}, {"1"})},
        {F({"0", "1"}, {"2", "1"}), F({"-1", "-1"}, {"1"})},
        {F({"2", "2"}, {"0", "1"}), F({"-2", "1"}, {"0", "1"})},
        {F({"1", "2", "1"}, {"0", "0", "1"}), F({"1/6", "-1/2", "1/3"}, {"0", "1"})},
        {F({"1", "1"}, {"1"}), std::nullopt},
        {F({"1", "2", "1"}, {"0", "1"}), F({"1"}, {"0", "1"})},
        {RatUniFrac::zero(), RatUniFrac::zero()},
    };
    // Two rows to trace: t = k has R = (k - 1)/2 and F = k(k - 1)/2, and t = k·k! has R = 1/k and
    // F = k!. The ratio k + 1 belongs to k!, which has no such antidifference, so its inner value
    // is empty while the outer one is present.
    for (const auto& [r, want] : cases) {
        auto got = sum::gosper(r);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, want);
    }
}

// Each certificate solves the key equation: R(k+1)·r(k) − R(k) = 1, the
// statement F(k+1) − F(k) = t(k) divided by t(k).
TEST(SumGosper, CertificatesSatisfyTheTelescopingIdentity) {
    std::vector<RatUniFrac> ratios = {
        F({"1", "1"}, {"0", "1"}),                  // k
        F({"1", "2", "1"}, {"0", "0", "1"}),        // k^2
        F({"0", "1"}, {"3", "1"}),                  // 1/(k(k+1)(k+2))
        F({"1", "3", "3", "1"}, {"0", "0", "0", "1"}),  // k^3
        F({"1", "2", "1"}, {"0", "1"}),             // k·k!
    };
    for (const auto& r : ratios) {
        auto cert = sum::gosper(r);
        ASSERT_TRUE(cert && *cert);
        const RatUniFrac& R = **cert;
        // From 2 on none of the ratios' denominators is zero. For t = k at k = 2, R(3)·3/2 - R(2)
        // = 3/2 - 1/2 = 1.
        for (int k = 2; k <= 12; ++k) {
            mpq_class x(k);
            mpq_class lhs = eval(R.num, x + 1) / eval(R.den, x + 1) * eval(r.num, x) / eval(r.den, x) -
                            eval(R.num, x) / eval(R.den, x);
            EXPECT_EQ(lhs, 1);
        }
    }
}

TEST(SumGosper, SearchLimitIsAnErrorNotARefusal) {
    // k²/((k+1)(k+10⁶)): the candidate degree is 999999.
    auto r = sum::gosper(F({"0", "0", "1"}, {"1000000", "1000001", "1"}));
    // The failure sits in the outer layer, so a caller can tell a search that was not carried out
    // from one that found nothing.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), sum::SumError::degree_bound(999999, sum::kMaxGosperDegree));
    EXPECT_EQ(r.error().display(), "sum: Gosper search limit exceeded: degree 999999 above 64");
    // k²/((k+1)(k+65)) has the candidate 64: every degree up to the limit is
    // tried and none solves; one more and the search refuses to start.
    auto full = sum::gosper(F({"0", "0", "1"}, {"65", "66", "1"}));
    ASSERT_TRUE(full.has_value());
    EXPECT_FALSE(*full);
    auto past = sum::gosper(F({"0", "0", "1"}, {"66", "67", "1"}));
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error(), sum::SumError::degree_bound(65, sum::kMaxGosperDegree));
}
