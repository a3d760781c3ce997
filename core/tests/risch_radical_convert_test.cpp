/*
 * Reads expressions into elements of algebraic extensions of ℚ(x) and checks them against
 * coefficients worked out by hand. A test fixes the radicand and the field generated by its root,
 * builds an expression, and converts it with both; the radicand passed along has to be the one the
 * field was made from. An element lists its coefficients by rising power of the generator, and an
 * expression outside the field gives an empty optional. Exact square roots of rationals and
 * evaluation at a double are covered as well, along with very deep, shared or oversized inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "field/alg_field_expr.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/exp_case_sqrt.hpp"
#include "risch_alg_test_util.hpp"
#include "risch_exp_fixture.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::field::testing;
using kernel::ExprId;
using poly::QPoly;

namespace {

struct Fx : test_support::RischExpPool {
    // n and P describe the root, y^n = P, and k is the field built from the same two; the variable
    // is always x.
    std::optional<AlgElem> in(ExprId id, std::int64_t n, const QPoly& P, const AlgField& k) {
        return AlgElem::from_expr(id, n, P, k, x, p);
    }
    std::optional<AlgElem> in(const std::string& s, std::int64_t n, const QPoly& P, const AlgField& k) {
        return in(e(s), n, P, k);
    }
    // The parser reads 3/2 as a quotient and knows no cbrt; the nodes the
    // converters read are built directly.
    ExprId pw(const std::string& base, std::int64_t num, std::int64_t den) {
        return p.pow(e(base), p.rational_i64(num, den));
    }
    // Takes the numerator as text, for exponents that do not fit in 64 bits.
    ExprId pw_big(const std::string& base, const char* num, long den) {
        return p.pow(e(base), p.rational_big(mpz_class(num), mpz_class(den)));
    }
    ExprId cbrt(const std::string& arg) { return p.func("cbrt", {e(arg)}); }
};

}  // namespace

TEST(RischRadicalConvert, ExactRationalSqrt) {
    struct Row {
        mpq_class q;
        std::optional<mpq_class> root;
    };
    // A fraction in lowest terms has a rational root when numerator and denominator are both
    // squares: 9/4 gives 3/2, while 8/3 gives none. The long numerators exceed 64 bits and need
    // exact integers. The last one ends in 99, so it leaves remainder 3 on division by 4, which no
    // square does.
    const std::vector<Row> rows = {
        {mpq_class(9, 4), mpq_class(3, 2)}, {0, mpq_class(0)},         {2, std::nullopt},
        {mpq_class(8, 3), std::nullopt},    {-4, std::nullopt},        {mpq_class(1, 9), mpq_class(1, 3)},
        {mpq_class(mpz_class("100000000000000000000000000000000000000"), 49),
         mpq_class(mpz_class("10000000000000000000"), 7)},
        {mpq_class(mpz_class("99999999999999999999999999999999999999"), 1), std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(exact_rational_sqrt(r.q), r.root) << r.q.get_str();
        if (auto s = exact_rational_sqrt(r.q)) EXPECT_EQ(*s * *s, r.q);
    }
}

TEST(RischRadicalConvert, AlgElemFromExprTable) {
    Fx t;
    const QPoly P{1, 0, 1};
    const AlgField k = radical(2, P);
    struct Row {
        ExprId expr;
        std::optional<AlgElem> want;
    };
    // The generator is y = √(x² + 1), so (x² + 1)^(3/2) is (x² + 1)·y and 1/y is y/(x² + 1). √(2x²
    // + 2) is refused because its radicand is not P, and the factor 2 is not pulled out as √2. The
    // last two rows divide by something that cancels to zero.
    const std::vector<Row> rows = {
        {t.e("x/(x^2 + 1)"), E({R({0, 1}, {1, 0, 1})})},
        {t.e("x*sqrt(x^2 + 1) + 1"), E({R({1}), R({0, 1})})},
        {t.e("sqrt(x^2 + 1)^2"), E({R({1, 0, 1})})},
        {t.pw("x^2 + 1", 3, 2), E({R({0}), R({1, 0, 1})})},
        {t.e("1/sqrt(x^2 + 1)"), E({R({0}), R({1}, {1, 0, 1})})},
        {t.pw("x^2 + 1", -1, 2), E({R({0}), R({1}, {1, 0, 1})})},
        {t.e("sqrt(2*x^2 + 2)"), std::nullopt},
        {t.e("sqrt(x)"), std::nullopt},
        {t.cbrt("x^2 + 1"), std::nullopt},
        {t.e("exp(x)"), std::nullopt},
        {t.e("sin(x)"), std::nullopt},
        {t.e("1.5*x"), std::nullopt},
        {t.e("y*x"), std::nullopt},
        {t.pw("x^2 + 1", 1, 4), std::nullopt},
        {t.pw_big("x^2 + 1", "99999999999999999999999", 2), std::nullopt},
        {t.e("1/(x - x)"), std::nullopt},
        {t.e("1/(sqrt(x^2+1) - sqrt(x^2+1))"), std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(t.in(r.expr, 2, P, k), r.want) << t.show(r.expr);

    // With n = 6 a square root is y^3 and a cube root y^2; a fourth root is none.
    const QPoly X{0, 1};
    const AlgField k6 = radical(6, X);
    EXPECT_EQ(t.in("sqrt(x)", 6, X, k6), E({R({0}), R({0}), R({0}), R({1})}));
    EXPECT_EQ(t.in(t.cbrt("x"), 6, X, k6), E({R({0}), R({0}), R({1})}));
    EXPECT_EQ(t.in(t.pw("x", 1, 3), 6, X, k6), E({R({0}), R({0}), R({1})}));
    EXPECT_EQ(t.in(t.pw("x", 1, 4), 6, X, k6), std::nullopt);
}

TEST(RischRadicalConvert, AlgElemSizesAndSharing) {
    Fx t;
    const QPoly X{0, 1};
    const AlgField k = radical(2, X);
    // Powers whose degree would pass the conversion bound are refused before
    // they are formed; within it they are exact.
    EXPECT_FALSE(t.in("(sqrt(x) + 1)^1000000000000", 2, X, k));
    EXPECT_FALSE(t.in(t.pw("x", 1000000000001, 2), 2, X, k));
    EXPECT_FALSE(t.in(t.pw("x", INT64_MAX, 2), 2, X, k));
    auto sq = t.in("(sqrt(x) + 1)^2", 2, X, k);
    // (√x + 1)² = (x + 1) + 2·√x, and the first entry is the part without the root.
    EXPECT_EQ(sq, E({R({1, 1}), R({2})}));
    // A deep chain of shared sums: each node is read once, on an explicit stack.
    ExprId e = t.e("sqrt(x)");
    for (int i = 0; i < 20000; ++i) e = t.p.add({e, t.p.integer(1)});
    auto deep = AlgElem::from_expr(e, 2, X, k, t.x, t.p);
    ASSERT_TRUE(deep);
    // Each round adds 1, which leaves 20000 + √x.
    EXPECT_EQ(*deep, E({R({20000}), R({1})}));
    ExprId sq2 = t.e("x + sqrt(x)");
    for (int i = 0; i < 64; ++i) sq2 = t.p.mul({sq2, sq2});  // degree 2^64 unless refused
    EXPECT_FALSE(AlgElem::from_expr(sq2, 2, X, k, t.x, t.p));
    ExprId three = t.p.integer(3);
    for (int i = 0; i < 64; ++i) three = t.p.mul({three, three});  // 3^(2^64): bits, not degree
    EXPECT_FALSE(AlgElem::from_expr(t.p.add({three, t.e("sqrt(x)")}), 2, X, k, t.x, t.p));
    ExprId d = t.e("sqrt(x)");
    for (int i = 0; i < 200; ++i) d = t.p.add({d, d});  // 2^200 paths, 200 nodes
    auto doubled = AlgElem::from_expr(d, 2, X, k, t.x, t.p);
    ASSERT_TRUE(doubled);
    ASSERT_EQ(doubled->coeffs.size(), 2u);
    // Two hundred doublings give 2^200·√x. The degree does not grow, so the size stays well within
    // what can be converted.
    EXPECT_EQ(doubled->coeffs[1].num, QPoly{mpq_class(mpz_class(1) << 200)});
}

TEST(RischRadicalConvert, SqrtPair) {
    Fx t;
    // Q(x)(α), α = √x + √(x+1), α⁴ − (4x+2)·α² + 1 = 0, √x = (α³ − (4x+1)·α)/2.
    const QPoly P1{0, 1}, P2{1, 1};
    // The coefficients of the defining polynomial start at the constant term, and an empty entry
    // is a zero coefficient.
    auto k = AlgField::create(std::vector<QPoly>{{1}, {}, {-2, -4}, {}, {1}});
    ASSERT_TRUE(k);
    // E1 and E2 are the images of √x and √(x + 1) in powers of α. The second is ((4x + 3)·α -
    // α³)/2, so the cubic terms cancel in the sum and E1 + E2 = α.
    const AlgElem E1 = E({R({0}), R({-1, -4}, {2}), R({0}), R({1}, {2})});
    const AlgElem E2 = E({R({0}), R({3, 4}, {2}), R({0}), R({-1}, {2})});
    auto in = [&](const char* s) { return AlgElem::from_expr_sqrt_pair(t.e(s), P1, P2, E1, E2, *k, t.x, t.p); };
    EXPECT_EQ(in("sqrt(x)*sqrt(x+1)"), k->mul(E1, E2));
    auto in_id = [&](ExprId id) { return AlgElem::from_expr_sqrt_pair(id, P1, P2, E1, E2, *k, t.x, t.p); };
    // x^(3/2) is read as the cube of the image of √x, and (x + 1)^(-1/2) below goes through the
    // inverse of E2.
    EXPECT_EQ(in_id(t.pw("x", 3, 2)), *AlgElem::pow(*k, E1, 3));
    EXPECT_EQ(in_id(t.p.add({t.pw("x+1", -1, 2), t.p.integer(2)})), k->add(*k->inverse(E2), k->from_int(2)));
    // Only square roots have an image here, so a cube root is refused even though its radicand is
    // P1.
    EXPECT_FALSE(in_id(t.pw("x", 1, 3)));
    EXPECT_FALSE(in_id(t.cbrt("x")));
    EXPECT_FALSE(in("sqrt(x+2)"));
    // Equal radicands: the first image wins.
    EXPECT_EQ(AlgElem::from_expr_sqrt_pair(t.e("sqrt(x)"), P1, P1, E1, E2, *k, t.x, t.p), E1);
    // α² = 2x + 1 + 2√x√(x+1): the images multiply as the roots do.
    const AlgElem alpha = k->add(E1, E2);
    EXPECT_EQ(alpha, AlgElem::y());
    EXPECT_EQ(k->mul(E1, E1), E({R({0, 1})}));
    EXPECT_EQ(k->mul(E2, E2), E({R({1, 1})}));
}

TEST(RischRadicalConvert, EvalF64At) {
    Fx t;
    struct Row {
        const char* expr;
        double at;
        double want;
    };
    const std::vector<Row> rows = {
        {"x^2 + 3*x", 2.0, 10.0},
        {"exp(x) + log(x)", 1.0, std::exp(1.0)},
        {"2/3", 0.0, 2.0 / 3.0},
        {"1/x", 4.0, 0.25},
    };
    for (const auto& r : rows) {
        auto v = eval_f64_at(t.e(r.expr), t.x, r.at, t.p);
        ASSERT_TRUE(v) << r.expr;
        EXPECT_DOUBLE_EQ(*v, r.want) << r.expr;
    }
    EXPECT_DOUBLE_EQ(*eval_f64_at(t.p.mul({t.e("sqrt(x)"), t.cbrt("x")}), t.x, 4.0, t.p), 2.0 * std::cbrt(4.0));
    EXPECT_DOUBLE_EQ(*eval_f64_at(t.pw("x", 1, 3), t.x, 8.0, t.p), 2.0);
    // Rationals round toward zero, as GMP converts them.
    const mpq_class third(1, 3), minus(-1, 3);
    // Compared bit for bit: EXPECT_DOUBLE_EQ would allow a few units in the last place and hide a
    // difference in rounding.
    EXPECT_EQ(*eval_f64_at(t.p.rational(1, 3), t.x, 0, t.p), third.get_d());
    EXPECT_EQ(*eval_f64_at(t.p.rational(-1, 3), t.x, 0, t.p), minus.get_d());
    EXPECT_LE(third.get_d(), 1.0 / 3.0);
    // Outside a domain: NaN, not none.
    auto nan = eval_f64_at(t.e("sqrt(x)"), t.x, -1.0, t.p);
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    // No value at all, as opposed to NaN, for a symbol without a value, for sin and atan, for a
    // floating literal, and for exp with two arguments.
    for (const char* s : {"y + x", "sin(x)", "1.5", "exp(x, x)", "atan(x)"})
        EXPECT_FALSE(eval_f64_at(t.e(s), t.x, 1.0, t.p)) << s;
    // Deep and shared: no recursion, each node once.
    ExprId d = t.x;
    for (int i = 0; i < 100000; ++i) d = t.p.mul({d, t.p.integer(1)});
    EXPECT_EQ(*eval_f64_at(d, t.x, 3.0, t.p), 3.0);
    ExprId s = t.x;
    for (int i = 0; i < 64; ++i) s = t.p.add({s, s});
    // Each round doubles the value, and 2^64 is a power of two, so the double holds it exactly.
    EXPECT_EQ(*eval_f64_at(s, t.x, 1.0, t.p), std::ldexp(1.0, 64));
}
