/*
 * Checks the closed forms for ∫ B·√P with P linear or quadratic, together with the small
 * expression readers and the linear form p + q·√s. A case parses its weight and radicand into a
 * pool, builds y = √P over that same radicand node, and calls the integrator with a derivation
 * log. A success is checked by the name of the logged step and mostly by differentiating the
 * answer at sample points; a refusal is checked mostly by its message. Several checks compare node
 * ids, so the written shape of an answer counts there as well as its value.
 */
#include <gtest/gtest.h>

#include <limits>

#include "algebraic_test_util.hpp"
#include "diff/diff.hpp"
#include "integrate/algebraic/closed_forms.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/expr_tests.hpp"
#include "integrate/risch/linear_form.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::algebraic {
namespace {

using kernel::ExprId;
using testing::Alg;

// d/dx of the closed form, simplified first, against B·√P; complex forms
// (a < 0) are checked in the Python tests with mpmath.
void expect_closed_form(Alg& a, ExprId big_f, ExprId b, ExprId y, std::initializer_list<double> at) {
    // The integrand is rebuilt as the product of b and y, so y has to be the root the closed form
    // was made with. The points in `at` must keep the radicand positive, since only real forms are
    // compared here.
    testing::expect_derivative(a, simplify::simplify(big_f, a.pool).value, a.pool.mul({b, y}), at);
}

TEST(AlgebraicClosedForms, LinearRadicand) {
    Alg a;
    struct Case {
        std::string p, b;
        const char* step;  // nullptr: the "with P linear" text
    };
    // Weights that are polynomials in x with integer coefficients are rewritten in powers of P.
    // For P = 3x, x^2 is P^2/9, a single power, while for P = 2x + 1 the substitution x = (P −
    // 1)/2 gives several.
    const std::vector<Case> cases = {
        {"2*x + 1", "x^3 + 2*x", "alg_poly_linear"},
        {"3*x", "x^2", "alg_poly_linear"},  // b = 0: only j = k
        {"x + 1", "x - x", "alg_poly_linear"},
        {"x + 1", "x/2", nullptr},  // not an integer polynomial, x is no power of P
        {"x + 1", "sin(x)", nullptr},
    };
    for (const auto& c : cases) {
        const ExprId p = a.e(c.p), b = a.e(c.b), y = a.pool.func("sqrt", {p});
        kernel::DerivationLog log;
        auto r = alg_sqrt_linear(b, p, y, a.x, a.pool, log);
        // Refused cases leave the loop here, because the checks below dereference r. The message
        // must match as a whole, including the printed weight, so a change in how fmt_plain writes
        // B shows up here too.
        if (c.step == nullptr) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message,
                      "\u222b B(x)\u00b7sqrt(P(x)) with P linear: B = " + quenlith::integrate::fmt_plain(a.pool, b) + " not handled");
            continue;
        }
        ASSERT_TRUE(r) << c.b;
        // The log is fresh in each round, so a size of 1 means that the call recorded exactly one
        // step.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rule, c.step);
        // All three points are positive, which keeps 2x + 1, 3x and x + 1 above zero; a negative
        // point would make √(3x) imaginary.
        expect_closed_form(a, *r, b, y, {0.3, 1.1, 2.7});
    }
    // x − x has an empty coefficient list: the sum is the Integer 0.
    const ExprId p = a.e("x + 1"), y = a.pool.func("sqrt", {p});
    kernel::DerivationLog log;
    auto zero = alg_sqrt_linear(a.e("x - x"), p, y, a.x, a.pool, log);
    ASSERT_TRUE(zero);
    // Compared as a node without simplifying. The expected product goes through the same pool
    // call, so the test fixes the integer zero as the factor beside y.
    EXPECT_EQ(*zero, a.pool.mul({a.pool.integer(0), y}));
}

TEST(AlgebraicClosedForms, LinearPowersAndLargeDenominators) {
    Alg a;
    const ExprId p = a.e("x + 1"), y = a.pool.func("sqrt", {p});
    struct Case {
        ExprId b;
        const char* step;
    };
    // The integrand is a constant times P^(n + 1/2), whose integral has the factor 2/(2n + 3); 2n
    // + 3 is odd, so the divisor is not zero for any integer n. For n = 3 the result is 2/9·(x +
    // 1)^(9/2). A bare power and one with a constant factor are expected under different step
    // names, and the factor may be a symbol.
    const std::vector<Case> cases = {
        {a.pool.pow(p, a.pool.integer(-1)), "alg_p_power_linear"},
        {a.pool.pow(p, a.pool.integer(3)), "alg_p_power_linear"},
        {a.pool.mul({a.pool.integer(3), a.pool.pow(p, a.pool.integer(2))}), "alg_rational_linear"},
        {a.pool.mul({a.pool.symbol("c", kernel::Domain::Real), a.pool.pow(p, a.pool.integer(-3))}),
         "alg_rational_linear"},
    };
    for (const auto& c : cases) {
        kernel::DerivationLog log;
        auto r = alg_sqrt_linear(c.b, p, y, a.x, a.pool, log);
        ASSERT_TRUE(r);
        EXPECT_EQ(log.back().rule, c.step);
    }
    kernel::DerivationLog log;
    auto r = alg_sqrt_linear(a.pool.pow(p, a.pool.integer(-1)), p, y, a.x, a.pool, log);
    // (x + 1)^(−1)·√(x + 1) is (x + 1)^(−1/2), with integral 2·√(x + 1). Both sides are simplified
    // first, since the comparison is between nodes and not values.
    EXPECT_EQ(simplify::simplify(*r, a.pool).value, simplify::simplify(a.pool.mul({a.pool.integer(2), y}), a.pool).value);
    // x^63 on 2x + 1: the denominators (2j + 3)·2^64 of the terms, in lowest
    // terms, pass 64 bits and are kept exactly.
    const ExprId p2 = a.e("2*x + 1"), y2 = a.pool.func("sqrt", {p2});
    // With x = (P − 1)/2 the binomials C(63, j) multiply the terms. They are all odd, so no power
    // of two cancels out of the denominators.
    auto r63 = alg_sqrt_linear(a.e("x^63"), p2, y2, a.x, a.pool, log);
    ASSERT_TRUE(r63);
    const std::string text = quenlith::integrate::fmt_plain(a.pool, *r63);
    bool wide = false;
    // Reads the run of digits after each slash of the printed answer. The bound 2^63 is the first
    // value a signed 64-bit integer cannot hold.
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
        // A slash followed by something other than a digit leaves end at at + 1 and is skipped;
        // without that test mpz_class would be given an empty string and throw.
        if (end > at + 1 && mpz_class(text.substr(at + 1, end - at - 1)) >= mpz_class(1) << 63) wide = true;
    }
    EXPECT_TRUE(wide) << text;
    expect_closed_form(a, *r63, a.e("x^63"), y2, {0.1, 0.3});
    // A power whose 2n + 3 passes 64 bits is refused with the text, not wrapped.
    const ExprId huge = a.pool.pow(p, a.pool.integer_i64(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(alg_sqrt_linear(huge, p, y, a.x, a.pool, log));
}

TEST(AlgebraicClosedForms, LinearCoefficientsThatAreWholeAreIntegers) {
    // ∫ 3x·√(x + 1) = −2(x + 1)^(3/2) + 6/5·(x + 1)^(5/2): the −6/3 of the
    // first term is the Integer −2, not a Rational with denominator 1, so
    // the closed form is the very node built from the exact coefficients.
    Alg a;
    const ExprId p = a.e("x + 1"), y = a.pool.func("sqrt", {p});
    kernel::DerivationLog log;
    auto r = alg_sqrt_linear(a.e("3*x"), p, y, a.x, a.pool, log);
    ASSERT_TRUE(r);
    // From 3x = 3P − 3 the integral is 6/5·P^(5/2) − 2·P^(3/2). Taking out y = P^(1/2) leaves P^2
    // and P, the two terms written here. The check below compares ids, so an equal value in
    // another shape fails.
    const ExprId want = a.pool.mul({a.pool.add({a.pool.mul({a.pool.integer(-2), p}),
                                                a.pool.mul({a.pool.rational(6, 5), a.pool.pow(p, a.pool.integer(2))})}),
                                    y});
    EXPECT_EQ(*r, want) << quenlith::integrate::fmt_plain(a.pool, *r);
}

TEST(AlgebraicClosedForms, PolynomialWeightDegreeCap) {
    // The expansion has O(m²) big-integer terms: past the reader's degree
    // bound the weight is not handled.
    Alg a;
    const ExprId p = a.e("x + 1"), y = a.pool.func("sqrt", {p});
    kernel::DerivationLog log;
    const ExprId big = a.pool.add({a.pool.pow(a.x, a.pool.integer_i64(poly::kMaxRatfnDegree + 1)), a.x});
    auto r = alg_sqrt_linear(big, p, y, a.x, a.pool, log);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("with P linear"), std::string::npos);
    // Degree 40 is still integrated, which ties the refusal above to the size of the degree.
    EXPECT_TRUE(alg_sqrt_linear(a.pool.pow(a.x, a.pool.integer(40)), p, y, a.x, a.pool, log));
}

TEST(AlgebraicClosedForms, QuadraticRadicand) {
    Alg a;
    const ExprId p = a.e("x^2 + x + 1"), y = a.pool.func("sqrt", {p});
    struct Case {
        ExprId b;
        const char* step;  // nullptr: the "sqrt(quadratic)" text
    };
    // x^2 + x + 1 has discriminant −3 and is positive for all real x, so the negative sample point
    // below is allowed. Exponents 0 and 1 are built as power nodes on purpose: P^0 takes a
    // different step from the constant 5, and P^1 is accepted where the plain sum P is refused.
    const std::vector<Case> cases = {
        {a.e("5"), "alg_const_sqrt_quad"},
        {a.e("3*x + 2"), "alg_linear_sqrt_quad"},
        {a.pool.pow(p, a.pool.integer(-1)), "alg_j0_quad"},
        {a.pool.pow(p, a.pool.integer(0)), "alg_sqrt_quad_base"},
        {a.pool.pow(p, a.pool.integer(1)), "alg_p_3_2_quad"},
        {a.pool.mul({a.pool.integer(7), a.pool.pow(p, a.pool.integer(-1))}), "alg_j0_quad"},
        {p, nullptr},  // an Add, not a power node
        {a.pool.pow(p, a.pool.integer(2)), nullptr},
        {a.e("x^2"), nullptr},
    };
    for (const auto& c : cases) {
        kernel::DerivationLog log;
        auto r = alg_sqrt_quadratic(c.b, p, y, a.x, a.pool, log);
        if (c.step == nullptr) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message,
                      "\u222b B(x)\u00b7sqrt(quadratic): B = " + quenlith::integrate::fmt_plain(a.pool, c.b) + " not handled");
            continue;
        }
        ASSERT_TRUE(r) << quenlith::integrate::fmt_plain(a.pool, c.b);
        EXPECT_EQ(log.back().rule, c.step);
        expect_closed_form(a, *r, c.b, y, {-1.3, 0.4, 2.2});
    }
    kernel::DerivationLog log;
    // Called directly because the dispatcher refuses P^2 with its own text, as the table above
    // shows. The three ones are the coefficients of x^2 + x + 1.
    auto bad = alg_sqrt_quad_base(2, p, y, a.x, a.e("1"), a.e("1"), a.e("1"), a.pool, log);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "\u222b P^2\u00b7sqrt(P) with quadratic P: higher powers not implemented");
    // The coefficient 1/2 is not an integer, so reading the radicand fails. That y is the root of
    // another polynomial does not affect the expected error.
    EXPECT_FALSE(alg_sqrt_quadratic(a.e("1"), a.e("x/2 + x^2"), y, a.x, a.pool, log));
    EXPECT_EQ(alg_sqrt_quadratic(a.e("1"), a.e("x/2 + x^2"), y, a.x, a.pool, log).error().message,
              "quadratic radicand extraction failed");
    EXPECT_EQ(alg_sqrt_linear(a.e("1"), a.e("x/2 + 1"), y, a.x, a.pool, log).error().message,
              "linear radicand extraction failed");
}

TEST(AlgebraicClosedForms, NodeHelpers) {
    Alg a;
    // Exponents 0 and 1 are folded to the integer 1 and to the base itself, unlike the power nodes
    // the quadratic cases build through the pool.
    EXPECT_EQ(pow_node(a.x, 0, a.pool), a.pool.integer(1));
    EXPECT_EQ(pow_node(a.x, 1, a.pool), a.x);
    EXPECT_EQ(pow_node(a.x, -2, a.pool), a.pool.pow(a.x, a.pool.integer(-2)));
}

TEST(AlgebraicExpressionTests, SharedReaders) {
    Alg a;
    EXPECT_EQ(poly_degree_in(a.e("x*x*x"), a.x, a.pool), 3u);
    EXPECT_EQ(poly_degree_in(a.pool.mul({a.pool.symbol("a", kernel::Domain::Real), a.x}), a.x, a.pool), 1u);
    // The degree is read from the written structure, without expanding or cancelling. A power of a
    // sum has none, and x^2 − x^2 + 1 further down reports 2, so the result is an upper bound
    // rather than the true degree.
    EXPECT_FALSE(poly_degree_in(a.e("(x + 1)^2"), a.x, a.pool));
    EXPECT_FALSE(poly_degree_in(a.pool.pow(a.x, a.pool.integer(-1)), a.x, a.pool));
    EXPECT_FALSE(poly_degree_in(a.e("sin(x)"), a.x, a.pool));
    EXPECT_EQ(poly_degree_in(a.e("sin(2)"), a.x, a.pool), 0u);
    EXPECT_EQ(poly_degree_in(a.e("x^2 - x^2 + 1"), a.x, a.pool), 2u);
    EXPECT_TRUE(is_numeric_zero(a.pool.rational(0, 1), a.pool));
    // Only a numeric node counts as zero here; x − x would first have to be simplified.
    EXPECT_FALSE(is_numeric_zero(a.e("x - x"), a.pool));
    EXPECT_FALSE(kernel::free_of(a.pool, a.x, a.x, kernel::Through::Operators));
    EXPECT_FALSE(linear_int_coeffs(a.e("3"), a.x, a.pool));
    // The coefficients are collected before the leading one is tested, so cancelled squares leave
    // no quadratic even though the structural degree is 2.
    EXPECT_FALSE(quadratic_int_coeffs(a.e("x^2 - x^2 + x"), a.x, a.pool));
    auto abc = quadratic_int_coeffs(a.e("3*x^2 - x + 2"), a.x, a.pool);
    ASSERT_TRUE(abc);
    EXPECT_EQ(*abc, std::make_tuple(a.pool.integer(3), a.pool.integer(-1), a.pool.integer(2)));
}

// The linear form over y = √s reduces powers of y with y² = s and keeps y
// out of both parts; an inverse over a conjugate that is zero (s the square
// of p/q) is no form, so no 0^-1 reaches an answer.
TEST(AlgebraicExpressionTests, LinearFormOverASquareRoot) {
    Alg a;
    struct Case {
        const char* s;
        const char* e;  // in y
        std::optional<std::pair<const char*, const char*>> form;
    };
    // With y^2 = s, x·y^3 becomes x·s·y. An inverse uses the conjugate: 1/(1 + y) = (1 − y)/(1 −
    // s). For s = 9 the product (3 + y)(3 − y) is 9 − 9 = 0, so there is no form; for 4*x^2 the
    // same product cancels only symbolically.
    const std::vector<Case> cases = {
        {"x^3 + 1", "3 + x*y^3", std::pair{"3", "x*(x^3 + 1)"}},
        {"x^3 + 1", "1/(1 + y)", std::pair{"1/(1 - (x^3 + 1))", "-1/(1 - (x^3 + 1))"}},
        {"x^3 + 1", "1/y", std::pair{"0", "1/(x^3 + 1)"}},
        {"x^3 + 1", "sin(y)", std::nullopt},
        {"1", "1/(1 + y)", std::nullopt},
        {"9", "x/(3 + y)", std::nullopt},
        {"4*x^2", "1/(2*x + y)", std::nullopt},
        {"0", "1/y + x", std::nullopt},
        {"x - x", "1/y", std::nullopt},
    };
    for (const auto& c : cases) {
        const ExprId s = a.e(c.s), y = a.pool.func("sqrt", {s});
        // Binds the name y to the current root before c.e is parsed. Each case has its own s, so
        // the earlier binding must be replaced.
        a.vars.insert_or_assign("y", y);
        auto lf = risch::linear_form(a.e(c.e), y, s, a.pool);
        ASSERT_EQ(lf.has_value(), c.form.has_value()) << c.e << " over " << c.s;
        if (!lf) continue;
        EXPECT_TRUE(kernel::free_of(a.pool, lf->p, y, kernel::Through::Operators) &&
                    kernel::free_of(a.pool, lf->q, y, kernel::Through::Operators))
            << c.e;
        // The parts may be written differently from the expected text, so equality is decided
        // exactly. An Unknown answer fails the test as well.
        EXPECT_EQ(zero::decide_equal(lf->p, a.e(c.form->first), a.pool), zero::ZeroAnswer::Zero) << c.e;
        EXPECT_EQ(zero::decide_equal(lf->q, a.e(c.form->second), a.pool), zero::ZeroAnswer::Zero) << c.e;
    }
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
