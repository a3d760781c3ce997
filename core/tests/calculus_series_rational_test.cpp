/*
 * Checks series expansions with rational and with symbolic coefficients, the detection of singular
 * points, and the QSeries arithmetic on top of FLINT. The expansion tests run tables of
 * expressions and compare the status first; lowest exponent and coefficients count only when it is
 * Ok. The QSeries tests run FLINT's own routine on the raw polynomials and demand an equal
 * polynomial from the QSeries method, whichever route that takes for the length and shape of its
 * input. One test reads lazy Fps reversions and compositions in different orders. Expressions are
 * ids into the pool of an Env, so a test builds and expands them with the same Env.
 */
#include <gtest/gtest.h>

#include "base/panic.hpp"
#include "calculus/fps.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "calculus/series_rational.hpp"
#include "flint/qseries.hpp"
#include "kernel/views.hpp"

using namespace quenlith;
using namespace quenlith::calculus;
using kernel::Domain;
using Status = RationalExpansion::Status;

namespace {

// The pool is declared first because members are initialised in order and the symbols are created
// in it.
struct Env {
    kernel::ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
    ExprId i(int n) const { return pool.integer(n); }
    ExprId q(int a, int b) const { return pool.rational(a, b); }
    ExprId f(const char* name, ExprId a) const { return pool.func(name, {a}); }
    ExprId pow(ExprId b, ExprId e) const { return pool.pow(b, e); }
    ExprId add(std::vector<ExprId> t) const { return pool.add(std::move(t)); }
    ExprId mul(std::vector<ExprId> t) const { return pool.mul(std::move(t)); }
    ExprId neg(ExprId a) const { return mul({i(-1), a}); }
};

// Gives a braced list the type the comparisons need. The parentheses of the call also keep the
// commas in the list from splitting the arguments of a test macro.
std::vector<mpq_class> qs(std::initializer_list<mpq_class> v) { return v; }

}  // namespace

TEST(SeriesRational, StatusAndCoefficientTable) {
    Env e;
    const ExprId x = e.x;
    struct Case {
        const char* name;
        ExprId expr;
        std::uint32_t order;
        Status status;
        // Exponent of the first entry of coeffs. It stays 0 when the series starts later, as for
        // abs(x^2 - x^3), whose list begins with two zeros.
        std::int64_t low;
        std::vector<mpq_class> coeffs;
    };
    const ExprId sinx = e.f("sin", x), cosx = e.f("cos", x);
    // The order counts coefficients from low upwards; it is no bound on the exponent. For 1/(sin x
    // - x) the denominator is -x^3/6 + x^5/120 - .., so the result is -6 x^-3 (1 + x^2/20 + ..),
    // and the three coefficients from x^-3 on are -6, 0 and -6/20 = -3/10. For (1 + x)^(10^9) the
    // third is 10^9 (10^9 - 1)/2. Singular marks a branch point, a division by zero or a log of
    // zero at the point; Outside marks input this method does not take, such as irrational
    // constants or a second symbol.
    const std::vector<Case> cases = {
        {"exp(sin x)", e.f("exp", sinx), 5, Status::Ok, 0, qs({1, 1, mpq_class(1, 2), 0, mpq_class(-1, 8)})},
        {"sec x", e.pow(cosx, e.i(-1)), 5, Status::Ok, 0, qs({1, 0, mpq_class(1, 2), 0, mpq_class(5, 24)})},
        {"1/(sin x - x)", e.pow(e.add({sinx, e.neg(x)}), e.i(-1)), 3, Status::Ok, -3,
         qs({-6, 0, mpq_class(-3, 10)})},
        {"sqrt(x)^2 + x^0", e.add({e.pow(e.f("sqrt", x), e.i(2)), e.pow(x, e.i(0))}), 3, Status::Ok, 0,
         qs({1, 1, 0})},
        {"(1 + x)^(10^9)", e.pow(e.add({e.i(1), x}), e.i(1000000000)), 3, Status::Ok, 0,
         qs({1, 1000000000, mpq_class(mpz_class("499999999500000000"))})},
        {"x^(10^9) + 1", e.add({e.pow(x, e.i(1000000000)), e.i(1)}), 3, Status::Ok, 0, qs({1, 0, 0})},
        {"cosh^2 - sinh^2 - 1", e.add({e.pow(e.f("cosh", x), e.i(2)), e.neg(e.pow(e.f("sinh", x), e.i(2))), e.i(-1)}),
         4, Status::Ok, 0, qs({0, 0, 0, 0})},
        {"abs(x^2 - x^3)", e.f("abs", e.add({e.pow(x, e.i(2)), e.neg(e.pow(x, e.i(3)))})), 4, Status::Ok, 0,
         qs({0, 0, 1, -1})},
        {"sqrt(x)", e.f("sqrt", x), 3, Status::Singular, 0, {}},
        {"x^(1/3) + x", e.add({e.pow(x, e.q(1, 3)), x}), 3, Status::Singular, 0, {}},
        {"1/(x - x)", e.pow(e.add({x, e.neg(x)}), e.i(-1)), 3, Status::Singular, 0, {}},
        {"log(x - x)", e.f("log", e.add({x, e.neg(x)})), 3, Status::Singular, 0, {}},
        {"exp(1/x)", e.f("exp", e.pow(x, e.i(-1))), 3, Status::Outside, 0, {}},
        {"exp(1 + x)", e.f("exp", e.add({e.i(1), x})), 3, Status::Outside, 0, {}},
        {"sqrt(2 + x)", e.f("sqrt", e.add({e.i(2), x})), 3, Status::Outside, 0, {}},
        {"sqrt(x^2)", e.f("sqrt", e.pow(x, e.i(2))), 3, Status::Outside, 0, {}},
        {"y x", e.mul({e.y, x}), 3, Status::Outside, 0, {}},
        {"x^y", e.pow(x, e.y), 3, Status::Outside, 0, {}},
        {"erf(x)", e.f("erf", x), 3, Status::Outside, 0, {}},
        {"2^(10^9) (1 + x)", e.mul({e.pow(e.i(2), e.i(1000000000)), e.add({e.i(1), x})}), 3, Status::Outside, 0, {}},
    };
    for (const Case& c : cases) {
        RationalExpansion r = rational_expansion(c.expr, x, c.order, e.pool);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Without an expansion on both sides there is nothing further to compare, and a wrong
        // status has been reported already.
        if (c.status != Status::Ok || r.status != Status::Ok) continue;
        EXPECT_EQ(r.low, c.low) << c.name;
        EXPECT_EQ(r.coeffs, c.coeffs) << c.name;
    }
}

TEST(SeriesRational, VariableMayBeAnyNode) {
    // The Gruntz step expands in an exponential node.
    Env e;
    // With w for the whole node exp(-x), the expression is 1/(1 + w) = 1 - w + w^2 - .., although
    // x itself still occurs inside w.
    ExprId w = e.f("exp", e.neg(e.x));
    RationalExpansion r = rational_expansion(e.pow(e.add({e.i(1), w}), e.i(-1)), w, 3, e.pool);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.coeffs, qs({1, -1, 1}));
}

TEST(SeriesRational, SingularPointsUseTheZeroDecision) {
    Env e;
    zero::ZeroDecider zd(e.pool);
    ExprId sqrt0 = e.f("sqrt", e.i(0));
    // The base sqrt(0) is not written as the number 0, so the pole is found only by deciding that
    // the base is zero.
    EXPECT_TRUE(has_singular_point(e.pow(sqrt0, e.i(-1)), e.pool, &zd));
    EXPECT_TRUE(has_singular_point(e.pow(e.f("tanh", e.i(0)), e.i(-2)), e.pool, &zd));
    EXPECT_TRUE(has_singular_point(e.f("log", e.add({e.q(1, 4), e.q(-1, 4)})), e.pool, &zd));
    // The two terms cancel for every y, so this is zero under a fractional power, which counts as
    // singular just as a pole does.
    EXPECT_TRUE(has_singular_point(e.pow(e.add({e.mul({e.q(1, 4), e.y}), e.mul({e.q(-1, 4), e.y})}), e.q(1, 2)),
                                   e.pool, &zd));
    // The base is cos(0) = 1, so a negative power alone does not make a point singular.
    EXPECT_FALSE(has_singular_point(e.pow(e.f("cos", e.i(0)), e.i(-1)), e.pool, &zd));
    // Unknown is not zero.
    EXPECT_FALSE(has_singular_point(e.pow(e.y, e.i(-1)), e.pool, &zd));
}

TEST(QSeries, RespacingAndPreconditions) {
    auto s = flint::QSeries::from_coefficients(qs({1, mpq_class(1, 2), 0, 3}));
    // Inflating by 3 moves the coefficient of x^k to x^(3k), so the 3 at x^3 goes to x^9.
    // Deflating by 3 undoes it.
    s.inflate(3);
    EXPECT_EQ(s.coefficients(), qs({1, 0, 0, mpq_class(1, 2), 0, 0, 0, 0, 0, 3}));
    s.deflate(3);
    EXPECT_EQ(s.coefficients(), qs({1, mpq_class(1, 2), 0, 3}));
    // Deflating by 2 needs every nonzero coefficient at an even exponent, and s has them at x^1
    // and x^3.
    EXPECT_THROW(s.deflate(2), Panic);
    // FLINT aborts on these; the owner refuses first.
    EXPECT_THROW(flint::QSeries::exp(s, 4), Panic);
    // The logarithm needs constant term 1, and an inverse a nonzero one.
    EXPECT_THROW(flint::QSeries::log(flint::QSeries::constant(2), 4), Panic);
    EXPECT_THROW(flint::QSeries::inverse(flint::QSeries(), 4), Panic);
    // Reversion needs a zero constant term and a nonzero linear one; here the linear term is
    // missing.
    EXPECT_THROW(flint::QSeries::revert(flint::QSeries::from_coefficients(qs({0, 0, 1})), 4), Panic);
    // The inner series of a composition must have constant term 0, and s has 1.
    EXPECT_THROW(flint::QSeries::compose(s, s, 4), Panic);
}

TEST(QSeries, ExponentialScaleAgreesWithFlint) {
    // Inputs with integer k!·a_k take the recurrences in that scale; the
    // others FLINT's own routes. Both must give FLINT's answers, at short
    // lengths too, where dense inputs with small denominators take the scale.
    using flint::QSeries;
    auto x = QSeries::from_coefficients(qs({0, 1}));
    for (const std::int64_t n : {6, 10, 17, 40}) {
        std::vector<QSeries> inputs;
        inputs.push_back(QSeries::elementary(QSeries::Fn::Cos, x, n));
        inputs.push_back(QSeries::elementary(QSeries::Fn::Sin, x, n));
        inputs.push_back(QSeries::elementary(QSeries::Fn::Cos, x, n));
        inputs.back().negate();
        inputs.push_back(QSeries::elementary(QSeries::Fn::Tan, x, n));
        // Integral in that scale: k!·a_k gives -1, 3, 1, 0 and 24 · 5/6 = 20. The next two inputs
        // are not, because 1/3 and -1/7 stand at k = 1, where k! is 1.
        inputs.push_back(QSeries::from_coefficients(qs({-1, 3, mpq_class(1, 2), 0, mpq_class(5, 6)})));
        inputs.push_back(QSeries::from_coefficients(qs({1, mpq_class(1, 3), 2})));
        inputs.push_back(QSeries::from_coefficients(qs({0, mpq_class(-1, 7), mpq_class(1, 2)})));
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const QSeries& a = inputs[i];
            QSeries want;
            // The constant term decides which functions are defined: inverse and logarithm need it
            // nonzero, the exponential needs it zero.
            if (a.coefficient_sign(0) != 0) {
                fmpq_poly_inv_series(want.raw(), a.raw(), n);
                EXPECT_TRUE(fmpq_poly_equal(QSeries::inverse(a, n).raw(), want.raw())) << i << ", length " << n;
                // The logarithm takes only constant term 1, so a copy is divided by its constant
                // term. The input itself stays as it is.
                QSeries unit = a.clone();
                unit.scale(1 / a.coefficient(0));
                fmpq_poly_log_series(want.raw(), unit.raw(), n);
                EXPECT_TRUE(fmpq_poly_equal(QSeries::log(unit, n).raw(), want.raw())) << i << ", length " << n;
            } else {
                fmpq_poly_exp_series(want.raw(), a.raw(), n);
                EXPECT_TRUE(fmpq_poly_equal(QSeries::exp(a, n).raw(), want.raw())) << i << ", length " << n;
            }
        }
    }
}

TEST(QSeries, TrigonometricRecurrencesAgreeWithFlint) {
    // Dense arguments with integer k!·a_k take the recurrences in that
    // scale from a few terms on, short ones and the others FLINT's routes;
    // both must give FLINT's answers, across the lengths where the route
    // changes (FLINT 2.9 changes its own at 20).
    using flint::QSeries;
    using Fn = QSeries::Fn;
    auto x = QSeries::from_coefficients(qs({0, 1}));
    const std::vector<std::int64_t> lengths{3, 5, 8, 17, 20, 64, 65, 129};
    for (std::int64_t n : lengths) {
        std::vector<QSeries> inputs;
        inputs.push_back(x.clone());
        inputs.push_back(QSeries::from_coefficients(qs({0, 1, 1})));
        // Integral in the exponential scale: k!·a_k gives 0, -2, 0, 18 and 12.
        inputs.push_back(QSeries::from_coefficients(qs({0, -2, 0, 3, mpq_class(1, 2)})));
        // Sine of sine stays integral in that scale, since substituting one such series without
        // constant term into another keeps k!·a_k integers.
        inputs.push_back(QSeries::elementary(Fn::Sin, QSeries::elementary(Fn::Sin, x, n), n));
        inputs.push_back(QSeries::elementary(Fn::Tanh, x, n));
        // Not integral in the exponential scale.
        inputs.push_back(QSeries::from_coefficients(qs({0, mpq_class(1, 3), 0, mpq_class(-2, 7), 1, 1, 1})));
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const QSeries& a = inputs[i];
            // The inputs all have constant term 0, which FLINT's series for these functions
            // require.
            for (Fn f : {Fn::Sin, Fn::Cos, Fn::Sinh, Fn::Cosh, Fn::Tanh, Fn::Tan}) {
                QSeries want;
                switch (f) {
                    case Fn::Sin: fmpq_poly_sin_series(want.raw(), a.raw(), n); break;
                    case Fn::Cos: fmpq_poly_cos_series(want.raw(), a.raw(), n); break;
                    case Fn::Sinh: fmpq_poly_sinh_series(want.raw(), a.raw(), n); break;
                    case Fn::Cosh: fmpq_poly_cosh_series(want.raw(), a.raw(), n); break;
                    case Fn::Tanh: fmpq_poly_tanh_series(want.raw(), a.raw(), n); break;
                    default: fmpq_poly_tan_series(want.raw(), a.raw(), n); break;
                }
                EXPECT_TRUE(fmpq_poly_equal(QSeries::elementary(f, a, n).raw(), want.raw()))
                    << "input " << i << ", length " << n << ", function " << static_cast<int>(f);
            }
        }
    }
}

TEST(QSeries, ModularCompositionAndReversionAgreeWithFlint) {
    // Operands with integer k!·a_k and a large common denominator are
    // composed and reverted modulo primes; FLINT's rational routines are the
    // referee. Large scaled coefficients, zeros, a scaled linear term of -1
    // and a constant term of the outer series test the size bounds.
    using flint::QSeries;
    gmp_randclass rng(gmp_randinit_default);
    // The fixed seed makes a failing input come back on the next run.
    rng.seed(59);
    auto x = QSeries::from_coefficients(qs({0, 1}));
    const std::int64_t n = 90;
    // Builds a series whose coefficient of x^k is e/k! with a random integer e, so it is integral
    // in the exponential scale by construction.
    auto scaled = [&](int bits, bool unit_linear, bool constant) {
        std::vector<mpq_class> c(n);
        mpz_class f = 1;
        for (std::int64_t k = 0; k < n; ++k) {
            // f holds k! at this point; 0 and 1 are skipped because 0! = 1! = 1.
            if (k > 1) f *= k;
            // The difference of two draws covers both signs: with 3 bits, e lies between -7 and 7.
            mpz_class e = rng.get_z_bits(bits) - rng.get_z_bits(bits);
            if (k % 5 == 3) e = 0;
            // These assignments come last so that they override the draw. The constant term must
            // be 0 for a series used as inner operand, and the linear term -1 makes it revertible,
            // which a random one that happens to be 0 would not be.
            if (k == 0) e = constant ? mpz_class(7) : mpz_class(0);
            if (k == 1 && unit_linear) e = -1;
            c[k] = mpq_class(e, f);
            c[k].canonicalize();
        }
        return QSeries::from_coefficients(c);
    };
    std::vector<QSeries> outer, inner;
    outer.push_back(QSeries::exp(x, n));
    outer.push_back(scaled(100, false, true));
    outer.push_back(scaled(3, false, false));
    // The inner series are also reverted below, so each has constant term 0 and a nonzero linear
    // term.
    inner.push_back(QSeries::elementary(QSeries::Fn::Sin, x, n));
    inner.push_back(scaled(2, true, false));
    inner.push_back(scaled(60, true, false));
    for (std::size_t i = 0; i < outer.size(); ++i)
        for (std::size_t j = 0; j < inner.size(); ++j) {
            QSeries want;
            fmpq_poly_compose_series(want.raw(), outer[i].raw(), inner[j].raw(), n);
            EXPECT_TRUE(fmpq_poly_equal(QSeries::compose(outer[i], inner[j], n).raw(), want.raw())) << i << j;
        }
    for (std::size_t j = 0; j < inner.size(); ++j) {
        QSeries want;
        fmpq_poly_revert_series(want.raw(), inner[j].raw(), n);
        EXPECT_TRUE(fmpq_poly_equal(QSeries::revert(inner[j], n).raw(), want.raw())) << j;
    }
}

TEST(QSeries, BoundedCompositionAndReversionRefuseOnlyPastTheirBudget) {
    // On the modular route (the series of the elementary functions) and on
    // FLINT's rational one (small denominators): a budget of one bit refuses,
    // a budget of a gigabyte gives FLINT's own result.
    using flint::QSeries;
    const std::int64_t n = 60;
    auto x = QSeries::from_coefficients(qs({0, 1}));
    struct Case {
        QSeries outer, inner;
    };
    std::vector<Case> cases;
    cases.push_back({QSeries::exp(x, n), QSeries::elementary(QSeries::Fn::Sin, x, n)});
    cases.push_back({QSeries::from_coefficients(qs({1, 2, mpq_class(1, 3), 4})),
                     QSeries::from_coefficients(qs({0, mpq_class(2, 5), 7}))});
    // The budget is counted in bits: 2^33 bits are 2^30 bytes.
    const std::uint64_t gigabyte = std::uint64_t{1} << 33;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QSeries want;
        fmpq_poly_compose_series(want.raw(), c.outer.raw(), c.inner.raw(), n);
        // With a budget as fourth argument the result may be empty, so a refusal is an ordinary
        // return value and not a panic.
        EXPECT_FALSE(QSeries::compose(c.outer, c.inner, n, 1)) << i;
        auto got = QSeries::compose(c.outer, c.inner, n, gigabyte);
        ASSERT_TRUE(got) << i;
        EXPECT_TRUE(fmpq_poly_equal(got->raw(), want.raw())) << i;
        fmpq_poly_revert_series(want.raw(), c.inner.raw(), n);
        EXPECT_FALSE(QSeries::revert(c.inner, n, 1)) << i;
        auto rev = QSeries::revert(c.inner, n, gigabyte);
        ASSERT_TRUE(rev) << i;
        EXPECT_TRUE(fmpq_poly_equal(rev->raw(), want.raw())) << i;
    }
}

TEST(FpsBatch, RevertAndComposeAgreeAtEveryReadingOrder) {
    // Constant term 0 and linear term 1, as reversion needs. The x^2 term keeps the series from
    // being odd, so even coefficients are tested too.
    Fps f = Fps::sin_series().add(Fps::from_coeffs(qs({0, 0, 1})));
    auto r = f.revert();
    ASSERT_TRUE(r);
    auto back = f.compose(*r);
    ASSERT_TRUE(back);
    // Read from the top first, then one by one from a fresh copy.
    auto all = back->coeffs(60);
    ASSERT_TRUE(all);
    // A series composed with its reversion is x itself: 60 zeros with a 1 at index 1.
    std::vector<mpq_class> x(60);
    x[1] = 1;
    EXPECT_EQ(*all, x);
    // A second reversion of the same f has no coefficients read yet, while r was already read
    // through the composition. Both must give the same values.
    auto r2 = f.revert();
    for (std::uint64_t i = 0; i < 60; ++i) EXPECT_EQ(*r2->coeff(i), *r->coeff(i)) << i;
    // An index past the bound comes back as an error value, even on a series that has been read
    // successfully.
    EXPECT_EQ(r->coeff(kMaxFpsPowerIndex + 1).error().kind, FpsError::Kind::IndexTooLarge);
}

TEST(SeriesSymbolic, ParametersStatusesAndBounds) {
    Env e;
    const ExprId x = e.x;
    struct Case {
        const char* name;
        ExprId expr;
        // Whether the variable may be taken as positive, which settles signs the expression leaves
        // open.
        bool positive;
        Status status;
        std::int64_t low;
    };
    std::vector<ExprId> many;
    // The loop runs up to and including the bound, so the sum has one parameter too many. The
    // exponents k + 1 differ, which keeps the parameters in separate coefficients.
    for (int k = 0; k <= static_cast<int>(kMaxSeriesParameters); ++k)
        many.push_back(e.mul({e.pool.symbol("p" + std::to_string(k), Domain::Real), e.pow(x, e.i(k + 1))}));
    // Constants such as sin(3) or log(3) are allowed here, where the rational expansion gives
    // Outside. In 1/(y x + x^2) = x^-1/(y + x) the symbol y is divided by as a nonzero parameter,
    // so low is -1. Positivity decides sqrt(x^2) = x and abs(x^3) = x^3, and it picks the limit
    // pi/2 for atan(1/x), which has no single value at 0 when both signs are possible.
    const std::vector<Case> cases = {
        {"sin(x + 3)", e.f("sin", e.add({x, e.i(3)})), false, Status::Ok, 0},
        {"log(3 + x^2)/x^2", e.mul({e.f("log", e.add({e.i(3), e.pow(x, e.i(2))})), e.pow(x, e.i(-2))}), false,
         Status::Ok, -2},
        {"1/(y x + x^2)", e.pow(e.add({e.mul({e.y, x}), e.pow(x, e.i(2))}), e.i(-1)), false, Status::Ok, -1},
        {"sqrt(y x)", e.f("sqrt", e.mul({e.y, x})), false, Status::Singular, 0},
        {"sqrt(x^2), x > 0", e.f("sqrt", e.pow(x, e.i(2))), true, Status::Ok, 0},
        {"abs(x^3), x > 0", e.f("abs", e.pow(x, e.i(3))), true, Status::Ok, 0},
        {"atan(1/x), x > 0", e.f("atan", e.pow(x, e.i(-1))), true, Status::Ok, 0},
        {"atan(1/x)", e.f("atan", e.pow(x, e.i(-1))), false, Status::Outside, 0},
        {"asin(1 + 0 x)", e.f("asin", e.mul({x, e.pow(x, e.i(-1))})), false, Status::Ok, 0},
        // No parameter is taken for a float or an undecided divisor.
        {"x/(x (erf(1000) - 1))",
         e.mul({x, e.pow(e.mul({x, e.add({e.f("erf", e.i(1000)), e.i(-1)})}), e.i(-1))}), false, Status::Outside, 0},
        // asin(3) is complex and shown nonzero, so the divisor is decided.
        {"x/(x asin(3))", e.mul({x, e.pow(e.mul({x, e.f("asin", e.i(3))}), e.i(-1))}), false, Status::Ok, 0},
        {"0.5 + x", e.add({e.pool.float_(0.5, 53), x}), false, Status::Outside, 0},
        {"33 parameters", e.add(many), false, Status::Outside, 0},
    };
    for (const Case& c : cases) {
        SymbolicExpansion r = symbolic_expansion(c.expr, x, 4, e.pool, c.positive);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == Status::Ok && r.status == Status::Ok) {
            // The count is the order 4 wherever the series starts: log(3 + x^2)/x^2 gives the
            // coefficients of x^-2 to x^1.
            EXPECT_EQ(r.low, c.low) << c.name;
            EXPECT_EQ(r.coeffs.size(), 4u) << c.name;
        }
    }
    // The expansion of exp(y sin x) needs the parameter only: coefficient
    // x^3 is (y^3 - y)/6.
    SymbolicExpansion r = symbolic_expansion(e.f("exp", e.mul({e.y, e.f("sin", x)})), x, 4, e.pool);
    ASSERT_EQ(r.status, Status::Ok);
    zero::ZeroDecider zd(e.pool);
    ExprId want = e.mul({e.q(1, 6), e.add({e.pow(e.y, e.i(3)), e.neg(e.y)})});
    // The coefficient may be written differently from want, so the two are compared by value
    // through the zero decision and not by id.
    EXPECT_EQ(zd.decide_equal(r.coeffs[3], want), zero::ZeroAnswer::Zero);
}
