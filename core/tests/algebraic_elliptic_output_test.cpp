#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "algebraic_test_util.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "ball/ball_env.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::algebraic {
namespace {

using kernel::ExprId;
using testing::Alg;

TEST(AlgebraicNumeric, Roots) {
    EXPECT_FALSE(poly_roots_f64({}));
    EXPECT_TRUE(poly_roots_f64({5})->empty());
    auto split = classify_roots(*poly_roots_f64({1, 0, 1}));
    EXPECT_TRUE(split.reals.empty());
    ASSERT_EQ(split.pairs.size(), 1u);
    EXPECT_NEAR(split.pairs[0].first, 0, 1e-12);
    EXPECT_NEAR(split.pairs[0].second, 1, 1e-12);
    auto cube = classify_roots(*poly_roots_f64({-1, 0, 0, 1}));
    ASSERT_EQ(cube.reals.size(), 1u);
    EXPECT_NEAR(cube.reals[0], 1, 1e-12);
    ASSERT_EQ(cube.pairs.size(), 1u);
    EXPECT_NEAR(cube.pairs[0].first, -0.5, 1e-12);
    EXPECT_NEAR(cube.pairs[0].second, std::sqrt(3.0) / 2, 1e-12);
    // A lone non-real root with no conjugate near it is dropped.
    auto lone = classify_roots({{1.0, 2.0}, {3.0, 0.0}});
    EXPECT_TRUE(lone.pairs.empty());
    EXPECT_EQ(lone.reals, std::vector<double>{3.0});
}

TEST(AlgebraicNumeric, RootsFarFromTheUnitCircle) {
    // t^24 - (105569/250)t^21 + ... + 41753905413413116367045797/134217728000:
    // 24 roots of modulus about 2.58, where start points near the unit
    // circle threw the iteration past the doubles.
    std::vector<double> c(25, 0.0);
    c[0] = 41753905413413116367045797.0 / 134217728000.0;
    c[3] = 6859779824069400980869.0 / 1048576000.0;
    c[6] = -40046216487883059103.0 / 65536000.0;
    c[9] = -53579974755073013.0 / 4096000.0;
    c[12] = 990925645379981.0 / 409600.0;
    c[15] = 421467861613.0 / 64000.0;
    c[18] = 498233191.0 / 8000.0;
    c[21] = -105569.0 / 250.0;
    c[24] = 1.0;
    auto roots = poly_roots_f64(c);
    ASSERT_TRUE(roots);
    ASSERT_EQ(roots->size(), 24u);
    for (const auto& r : *roots) {
        ASSERT_TRUE(std::isfinite(r.real()) && std::isfinite(r.imag()));
        std::complex<double> v(0.0, 0.0), scale(0.0, 0.0);
        for (std::size_t i = c.size(); i-- > 0;) {
            v = v * r + c[i];
            scale = scale * std::abs(r) + std::fabs(c[i]);
        }
        EXPECT_LT(std::abs(v), 1e-10 * std::abs(scale));
    }
}

TEST(AlgebraicNumeric, Evaluators) {
    Alg a;
    EXPECT_NEAR(*eval_const_f64(a.pool.pow(a.pool.integer(2), a.pool.rational(1, 2)), a.pool), std::sqrt(2.0), 1e-15);
    EXPECT_FALSE(eval_const_f64(a.e("sin(1)"), a.pool));
    EXPECT_FALSE(eval_const_f64(a.pool.float_(1.5, 53), a.pool));
    auto nan = eval_point_f64(a.e("log(x - 2)"), a.x, 1.0, a.pool);
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_FALSE(eval_point_f64(a.pool.func("atan2", {a.x, a.pool.integer(1)}), a.x, 1.0, a.pool));
    EXPECT_EQ(eval_point_f64(a.x, a.x, 3.5, a.pool), 3.5);
    EXPECT_NEAR(*eval_point_f64(a.e("asin(x) + atan(x)"), a.x, 0.5, a.pool), std::asin(0.5) + std::atan(0.5), 1e-15);
    // Shared subexpressions are evaluated once: 40 levels of e·e finish at once.
    ExprId e = a.e("x + 1");
    for (int i = 0; i < 40; ++i) e = a.pool.mul({e, a.pool.pow(e, a.pool.integer(-1)), e});
    EXPECT_NEAR(*eval_point_f64(e, a.x, 0.0, a.pool), 1.0, 1e-12);
    ExprId deep = a.x;
    for (int i = 0; i < 100000; ++i) deep = a.pool.add({deep, a.pool.integer(1)});
    EXPECT_EQ(eval_point_f64(deep, a.x, 0.0, a.pool), 100000.0);
}

TEST(AlgebraicNumeric, DoublesAsExactNumbers) {
    Alg a;
    auto is_integer = [&](ExprId id, const char* v) {
        const auto* i = std::get_if<kernel::Integer>(&a.pool.node(id));
        return i != nullptr && i->value == mpz_class(v);
    };
    EXPECT_TRUE(is_integer(*f64_to_expr(3.0, a.pool), "3"));
    EXPECT_TRUE(is_integer(*f64_to_expr(-0.0, a.pool), "0"));
    EXPECT_EQ(*f64_to_expr(0.5, a.pool), a.pool.rational(1, 2));
    // Whole numbers past 32 bits are canonical Integers, not n/1 Rationals.
    EXPECT_TRUE(is_integer(*f64_to_expr(1e10, a.pool), "10000000000"));
    EXPECT_TRUE(is_integer(*f64_to_expr(-2147483648.0, a.pool), "-2147483648"));
    EXPECT_TRUE(is_integer(*f64_to_expr(std::ldexp(1.0, 80), a.pool), "1208925819614629174706176"));
    EXPECT_FALSE(f64_to_expr(std::numeric_limits<double>::quiet_NaN(), a.pool));
    EXPECT_FALSE(f64_to_expr(std::numeric_limits<double>::infinity(), a.pool));
}

TEST(AlgebraicNumeric, ExactRoots) {
    Alg a;
    // (x − 2)(x − 1)(x + 3): three rational roots.
    auto r = exact_roots({6, -7, 0, 1}, a.pool);
    ASSERT_TRUE(r);
    std::vector<mpq_class> got;
    for (const auto& e : r->reals) got.push_back(*e.rational);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<mpq_class>{-3, 1, 2}));
    // (x² − 2)(x² + 1): ±√2 exactly and the pair 0 ± i.
    auto q = exact_roots(poly::qpoly_mul({-2, 0, 1}, {1, 0, 1}), a.pool);
    ASSERT_TRUE(q);
    ASSERT_EQ(q->reals.size(), 2u);
    ASSERT_EQ(q->pairs.size(), 1u);
    for (const auto& e : q->reals) {
        EXPECT_FALSE(e.rational);
        EXPECT_NEAR(*eval_const_f64(a.pool.pow(e.expr, a.pool.integer(2)), a.pool), 2.0, 1e-14);
    }
    EXPECT_EQ(q->pairs[0].first.rational, mpq_class(0));
    EXPECT_EQ(q->pairs[0].second.rational, mpq_class(1));
    EXPECT_FALSE(exact_roots({1, 1, 0, 1}, a.pool));     // irreducible cubic
    EXPECT_FALSE(exact_roots({1, 0, 0, 0, 1}, a.pool));  // x⁴ + 1 is irreducible over Q
    EXPECT_FALSE(exact_roots({1, -2, 1}, a.pool));       // a repeated root
}

TEST(AlgebraicSnap, Coefficients) {
    struct Case {
        double y;
        std::optional<mpq_class> want;
    };
    const std::vector<Case> cases = {
        {0.3333333333334, mpq_class(1, 3)},  // the fraction itself, not the double nearest it
        {0.5000000000002, mpq_class(1, 2)},
        {2e-13, mpq_class(0)},
        {-2.75, mpq_class(-11, 4)},
        {5e-10, std::nullopt},     // t = 0 is too far from y to be exact
        {0.123456789, std::nullopt},  // no denominator up to 60
        {1.0 / 3 + 5e-10, std::nullopt},  // first denominator qualifies loosely only
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_coefficient(c.y), c.want) << c.y;
}

TEST(AlgebraicFit, RowsAndRank) {
    Alg a;
    // ∫ 3x²/(2√(x³ + 1)) = √(x³ + 1): a basis of one term fits exactly.
    const std::vector<double> p{1, 0, 0, 1}, n{0, 0, 3}, d{2, 0, 0, 2};
    const ExprId sp = a.sqrt("x^3 + 1");
    auto f = elliptic_ansatz_fit({sp}, sample_points(d), p, n, d, a.x, a.pool);
    ASSERT_TRUE(f);
    EXPECT_TRUE(ball_check_antiderivative(*f, a.pool.mul({a.e("3*x^2/(2*x^3 + 2)"), sp}), a.x, a.pool));
    EXPECT_TRUE(check_ratfn_antiderivative(*f, p, n, d, a.x, a.pool));
    // One usable sample for one term: rows must outnumber the terms.
    EXPECT_FALSE(elliptic_ansatz_fit({sp}, {1.0}, p, n, d, a.x, a.pool));
    // Proportional derivatives: the least-squares system is singular.
    EXPECT_FALSE(
        elliptic_ansatz_fit({sp, a.pool.mul({a.pool.integer(2), sp})}, sample_points(d), p, n, d, a.x, a.pool));
    // A wrong candidate fails the check.
    EXPECT_FALSE(check_ratfn_antiderivative(a.pool.mul({a.pool.integer(2), sp}), p, n, d, a.x, a.pool));
    EXPECT_EQ(sample_points({1}).size(), 73u);
}

TEST(AlgebraicEllipticOutput, FirstKindExactNumbers) {
    Alg a;
    const ExprId p = a.e("x^3 - 7*x + 6");
    const ExprId b = a.pool.mul({a.pool.integer(2), a.pool.pow(p, a.pool.integer(-1))});
    auto f = elliptic_firstkind_output(a.pool.integer(0), b, p, a.x, a.pool);
    ASSERT_TRUE(f);
    // The parameter is the Rational 4/5 and the factor 2·(−2/√5) = −4/√5.
    std::vector<ExprId> stack{*f};
    std::optional<ExprId> m, k;
    while (!stack.empty()) {
        const ExprId e = stack.back();
        stack.pop_back();
        if (const auto* fn = std::get_if<kernel::Func>(&a.pool.node(e)); fn && fn->name == "EllipticF") m = fn->args[1];
        for (ExprId c : kernel::children(a.pool, e)) stack.push_back(c);
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, a.pool.rational(4, 5));
    // k: the answer with its EllipticF node replaced by 1.
    std::optional<ExprId> fnode;
    stack = {*f};
    while (!stack.empty()) {
        const ExprId e = stack.back();
        stack.pop_back();
        if (const auto* fn = std::get_if<kernel::Func>(&a.pool.node(e)); fn && fn->name == "EllipticF") fnode = e;
        for (ExprId c : kernel::children(a.pool, e)) stack.push_back(c);
    }
    k = kernel::subs(*f, {{*fnode, a.pool.integer(1)}}, a.pool);
    auto kv = eval_const_f64(*k, a.pool);
    ASSERT_TRUE(kv);
    EXPECT_NEAR(*kv, -4 / std::sqrt(5.0), 1e-15);
    const ExprId integrand = a.pool.mul({b, a.pool.func("sqrt", {p})});
    EXPECT_TRUE(ball_check_antiderivative(*f, integrand, a.x, a.pool));
    // The same answer with the double nearest 0.8 for m agrees in double
    // precision only, and fails the 200-bit check.
    const auto& fn = std::get<kernel::Func>(a.pool.node(*fnode));
    const ExprId dyadic =
        kernel::subs(*f, {{*fnode, a.pool.func("EllipticF", {fn.args[0], *f64_to_expr(0.8, a.pool)})}}, a.pool);
    EXPECT_FALSE(ball_check_antiderivative(dyadic, integrand, a.x, a.pool));
}

TEST(AlgebraicEllipticOutput, FirstKindDeclines) {
    Alg a;
    const ExprId zero = a.pool.integer(0);
    struct Case {
        ExprId a, b, p;
        bool higher_declines = true;
    };
    auto inv = [&](ExprId e) { return a.pool.pow(e, a.pool.integer(-1)); };
    const ExprId cubic = a.e("x^3 - 7*x + 6");
    const std::vector<Case> cases = {
        {a.pool.integer(1), inv(a.e("x^3 + 1")), a.e("x^3 + 1")},           // A not zero
        {zero, a.pool.mul({a.x, inv(cubic)}), cubic, false},                // B·P depends on x: higher kinds
        {zero, inv(a.e("x^2 + 1")), a.e("x^2 + 1")},                        // degree 2
        {zero, inv(a.e("x^5 + 1")), a.e("x^5 + 1")},                        // degree 5
        {zero, a.pool.mul({a.e("sin(1)"), inv(cubic)}), cubic},             // constant without a value
        {zero, inv(a.e("x^3 + x + 1")), a.e("x^3 + x + 1")},                // irreducible cubic: no exact roots
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(elliptic_firstkind_output(c.a, c.b, c.p, a.x, a.pool)) << quenlith::integrate::fmt_plain(a.pool, c.b);
        if (c.higher_declines)
            EXPECT_FALSE(elliptic_higherkind_output(c.a, c.b, c.p, a.x, a.pool)) << quenlith::integrate::fmt_plain(a.pool, c.b);
    }
}

TEST(AlgebraicEllipticOutput, HigherKinds) {
    Alg a;
    struct Case {
        std::string p, b;
    };
    const std::vector<Case> cases = {
        {"x^3 - x", "1"},
        {"x^3 - x", "x/(x^3 - x)"},
        {"x^3 - x", "1/((x - 3)*(x^3 - x))"},  // a third-kind term at the pole 3
        {"x^3 - 7*x + 6", "x^2/(x^3 - 7*x + 6)"},
        {"x^4 - 5*x^2 + 4", "1/(x^4 - 5*x^2 + 4)"},
    };
    for (const auto& c : cases) {
        const ExprId p = a.e(c.p), b = a.e(c.b);
        auto f = elliptic_higherkind_output(a.pool.integer(0), b, p, a.x, a.pool);
        ASSERT_TRUE(f) << c.p << " " << c.b;
        EXPECT_TRUE(ball_check_antiderivative(*f, a.pool.mul({b, a.pool.func("sqrt", {p})}), a.x, a.pool));
    }
}

TEST(AlgebraicEllipticOutput, FirstKindForms) {
    Alg a;
    // Every configuration with exact roots gives a form whose derivative
    // is 1/√P where the amplitude is real.
    const std::vector<QPoly> radicands = {
        {6, -7, 0, 1},                                    // three real roots
        {1, 0, 0, 1},                                     // one real root and a pair
        {4, 0, -5, 0, 1},                                 // four real roots
        poly::qpoly_mul({1, 0, 1}, {4, 0, 1}),            // two pairs
        poly::qpoly_mul({-2, 0, 1}, {3, 0, 1}),           // ±√2 and ±i√3: two reals and a pair
        poly::qpoly_mul({2, 0, -1}, {3, 0, 1}),           // the same, positive between the real roots
    };
    const std::vector<bool> has_form = {true, true, true, true, true, true};
    for (std::size_t i = 0; i < radicands.size(); ++i) {
        auto form = elliptic_first_kind_form(radicands[i], a.x, a.pool);
        ASSERT_EQ(form.has_value(), has_form[i]) << i;
        if (!form) continue;
        EXPECT_GT(form->m.approx, 0);
        EXPECT_LT(form->m.approx, 1);
        const ExprId pe = poly::qpoly_to_expr(radicands[i], a.x, a.pool);
        const ExprId big_f = simplify::simplify(
            a.pool.mul({form->scale.expr, a.pool.func("EllipticF", {form->amplitude, form->m.expr})}), a.pool).value;
        const ExprId f = a.pool.pow(pe, a.pool.rational(-1, 2));
        const ExprId negf = a.pool.mul({a.pool.integer(-1), f});
        EXPECT_TRUE(ball_check_antiderivative(big_f, f, a.x, a.pool) || ball_check_antiderivative(big_f, negf, a.x, a.pool))
            << i;
    }
}

// Two real roots and a conjugate pair, with the radicand positive outside
// the real roots (lead > 0) or between them (lead < 0): c·F(φ, m) has the
// derivative c/√P itself, on every interval where P > 0, in 200-bit balls.
TEST(AlgebraicEllipticOutput, FirstKindTwoRealRootsAndAPair) {
    Alg a;
    struct Case {
        const char* p;
        const char* c;
        std::vector<double> at;  // points where P > 0 on every side of the real roots
    };
    const std::vector<Case> cases = {
        {"x^4 - 1", "1", {-3.0, -1.2, 1.2, 3.0}},
        {"1 - x^4", "1", {-0.7, 0.0, 0.6}},
        {"2*x^4 - 2", "3", {-2.5, 1.7}},
        {"(x^2 - 2)*(x^2 + 3)", "1", {-2.4, -1.6, 1.5, 4.0}},
        {"(2 - x^2)*(x^2 + 3)", "-5/2", {-1.3, 0.2, 1.1}},
        {"(x - 2)*(x + 1)*(x^2 + 2*x + 5)", "1", {-4.0, -1.3, 2.3, 5.0}},
        {"(2 - x)*(x + 1)*(x^2 + 2*x + 5)", "1", {-0.8, 0.5, 1.8}},
    };
    for (const auto& c : cases) {
        const ExprId p = a.e(c.p), k = a.e(c.c);
        const ExprId b = a.pool.mul({k, a.pool.pow(p, a.pool.integer(-1))});
        auto f = elliptic_firstkind_output(a.pool.integer(0), b, p, a.x, a.pool);
        ASSERT_TRUE(f) << c.p;
        const ExprId integrand = a.pool.mul({k, a.pool.pow(p, a.pool.rational(-1, 2))});
        EXPECT_TRUE(ball_check_antiderivative(*f, integrand, a.x, a.pool)) << c.p;
        auto d = diff::diff(*f, a.x, a.pool);
        ASSERT_TRUE(d);
        for (double t : c.at) {
            ball::BallEnv env(200, true);
            env.bind(a.x, ball::ArbBall::from_rational(mpq_class(t), 200));
            auto got = env.eval(d->value, a.pool), want = env.eval(integrand, a.pool);
            ASSERT_TRUE(got && want) << c.p << " at " << t;
            EXPECT_LT(std::fabs(got->mid_f64() - want->mid_f64()) + got->rad_f64(), 1e-40) << c.p << " at " << t;
        }
    }
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
