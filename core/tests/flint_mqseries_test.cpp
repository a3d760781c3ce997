#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "flint/mqseries.hpp"
#include "flint/qseries.hpp"

using namespace quenlith;
using flint::MQBounds;
using flint::MQBudget;
using flint::MQContext;
using flint::MQPoly;
using flint::MQSeries;
using flint::QSeries;

namespace {

constexpr MQBounds kWide{1u << 16, 1u << 14, 1u << 22, 1u << 28, 1u << 26};

// The value of p at the point, read term by term off the public form.
mpq_class value_at(const MQPoly& p, const std::vector<mpq_class>& point) {
    mpq_class sum = 0;
    for (std::size_t t = 0; t < p.terms(); ++t) {
        mpq_class term = p.integer_coefficient(t);
        std::vector<std::uint64_t> e = p.exponents(t);
        for (std::size_t v = 0; v < e.size(); ++v)
            for (std::uint64_t k = 0; k < e[v]; ++k) term *= point[v];
        sum += term;
    }
    return sum * p.content();
}

QSeries specialise(const MQSeries& s, const std::vector<mpq_class>& point) {
    std::vector<mpq_class> c;
    for (std::int64_t i = 0; i < s.length(); ++i) c.push_back(value_at(s.coefficient(i), point));
    return QSeries::from_coefficients(c);
}

std::vector<mpq_class> coefficients(const QSeries& q, std::int64_t n) {
    std::vector<mpq_class> c(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) c[static_cast<std::size_t>(i)] = q.coefficient(i);
    return c;
}

// A random polynomial in the first `vars` variables of ctx.
MQPoly random_poly(const MQContext& ctx, std::mt19937& rng, std::size_t vars) {
    MQPoly p(ctx);
    MQBudget b(kWide);
    std::uniform_int_distribution<int> coef(-5, 5), den(1, 4), deg(0, 2);
    for (int t = 0; t < 3; ++t) {
        MQPoly m = MQPoly::constant(ctx, mpq_class(coef(rng), den(rng)));
        for (std::size_t v = 0; v < vars; ++v)
            for (int k = deg(rng); k > 0; --k) m = *MQPoly::mul(m, MQPoly::generator(ctx, v), b);
        p = MQPoly::add(p, m);
    }
    return p;
}

MQSeries random_series(const MQContext& ctx, std::mt19937& rng, std::int64_t len, std::size_t vars) {
    MQSeries s(ctx);
    for (std::int64_t i = 0; i < len; ++i) s.set_coefficient(i, random_poly(ctx, rng, vars));
    return s;
}

}  // namespace

// Every operation commutes with giving the variables rational values: the
// result, specialised, is FLINT's series operation on the specialised input.
TEST(MQSeries, SpecialisationAgreesWithRationalSeries) {
    // Variables y, z, and w standing for 1/(y + 2).
    MQContext ctx(3);
    const std::vector<mpq_class> point{mpq_class(3, 5), mpq_class(-2), 1 / (mpq_class(3, 5) + 2)};
    std::mt19937 rng(7);
    const std::int64_t n = 9;
    MQBudget budget(kWide);
    const MQPoly one = MQPoly::constant(ctx, mpq_class(1));
    for (int round = 0; round < 6; ++round) {
        MQSeries a = random_series(ctx, rng, 6, 2), b = random_series(ctx, rng, 5, 2);
        // Zero and unit constant terms for exp, sin, log and powers.
        MQSeries a0 = a.clone(), a1 = a.clone();
        a0.set_coefficient(0, MQPoly(ctx));
        a1.set_coefficient(0, one.clone());
        const QSeries qa = specialise(a, point), qb = specialise(b, point), qa0 = specialise(a0, point),
                      qa1 = specialise(a1, point);
        auto expect_same = [&](const std::optional<MQSeries>& got, const QSeries& want, const char* what) {
            ASSERT_TRUE(got) << what;
            EXPECT_EQ(coefficients(specialise(*got, point), n), coefficients(want, n)) << what << " " << round;
        };
        expect_same(MQSeries::mul(a, b, n, budget), QSeries::mul(qa, qb, n), "mul");
        expect_same(MQSeries::add(a, b, budget), QSeries::add(qa, qb), "add");
        expect_same(MQSeries::pow(a, 3, n, budget), QSeries::pow(qa, 3, n), "pow");
        expect_same(MQSeries::exp(a0, n, budget), QSeries::exp(qa0, n), "exp");
        expect_same(MQSeries::log(a1, n, budget), QSeries::log(qa1, n), "log");
        QSeries lg = QSeries::log(qa1, n);
        lg.scale(mpq_class(-2, 3));
        expect_same(MQSeries::power(a1, mpq_class(-2, 3), n, budget), QSeries::exp(lg, n), "power");
        auto sc = MQSeries::sin_cos(a0, n, false, budget);
        ASSERT_TRUE(sc);
        expect_same(std::move(sc->first), QSeries::elementary(QSeries::Fn::Sin, qa0, n), "sin");
        expect_same(std::move(sc->second), QSeries::elementary(QSeries::Fn::Cos, qa0, n), "cos");
        auto sch = MQSeries::sin_cos(a0, n, true, budget);
        ASSERT_TRUE(sch);
        expect_same(std::move(sch->first), QSeries::elementary(QSeries::Fn::Sinh, qa0, n), "sinh");
        expect_same(std::move(sch->second), QSeries::elementary(QSeries::Fn::Cosh, qa0, n), "cosh");
        // 1/(y + 2 + ...) from the variable that stands for 1/(y + 2).
        MQSeries c = a.clone();
        c.set_coefficient(0, MQPoly::add(MQPoly::generator(ctx, 0), MQPoly::constant(ctx, mpq_class(2))));
        expect_same(MQSeries::inverse(c, MQPoly::generator(ctx, 2), n, budget),
                    QSeries::inverse(specialise(c, point), n), "inverse");
        // d/dx and its inverse.
        expect_same(a.derivative().integral(), [&] {
            QSeries q = qa.clone();
            fmpq_poly_set_coeff_si(q.raw(), 0, 0);
            return q;
        }(), "integral");
    }
}

TEST(MQSeries, TermsCoefficientsAndExactDivision) {
    MQContext ctx(2);
    std::mt19937 rng(3);
    MQBudget budget(kWide);
    const MQPoly y = MQPoly::generator(ctx, 0);
    for (int round = 0; round < 5; ++round) {
        MQPoly a = random_poly(ctx, rng, 2), b = random_poly(ctx, rng, 2);
        if (b.is_zero()) continue;
        EXPECT_TRUE(MQPoly::sub(MQPoly::from_terms(ctx, a.rational_terms()), a).is_zero());
        // a = sum_k a_k y^k, read back by Horner.
        std::vector<MQPoly> parts = a.coefficients_in(0);
        MQPoly back(ctx);
        for (std::size_t k = parts.size(); k-- > 0;) back = MQPoly::add(*MQPoly::mul(back, y, budget), parts[k]);
        EXPECT_TRUE(MQPoly::sub(back, a).is_zero());
        for (const MQPoly& c : parts) EXPECT_FALSE(c.used_variables()[0]);
        auto ab = MQPoly::mul(a, b, budget);
        auto q = MQPoly::divide(*ab, b, budget);
        ASSERT_TRUE(q);
        EXPECT_TRUE(MQPoly::sub(*q, a).is_zero());
    }
    // y + 1 does not divide y^2.
    EXPECT_FALSE(MQPoly::divide(*MQPoly::mul(y, y, budget), MQPoly::add(y, MQPoly::constant(ctx, 1)), budget));
    EXPECT_FALSE(MQPoly::divide(y, MQPoly(ctx), budget));
}

TEST(MQSeries, BoundsActBeforeTheWork) {
    MQContext ctx(2);
    const MQPoly y = MQPoly::generator(ctx, 0), z = MQPoly::generator(ctx, 1);
    // (1 + y + z)^k in x-free form: a constant series whose powers grow in
    // terms; the work bound stops them before the product is formed.
    MQBounds tight = kWide;
    tight.work = 1000;
    MQBudget budget(tight);
    MQSeries s = MQSeries::constant(MQPoly::add(MQPoly::add(MQPoly::constant(ctx, 1), y), z));
    EXPECT_FALSE(MQSeries::pow(s, 200, 4, budget));
    EXPECT_GT(budget.work(), 0u);
    EXPECT_LE(budget.work(), tight.work);
    // A degree past its bound is refused, not allocated.
    MQBounds low = kWide;
    low.degree = 10;
    MQBudget b2(low);
    EXPECT_FALSE(MQSeries::pow(MQSeries::constant(y.clone()), 11, 4, b2));
    EXPECT_TRUE(MQSeries::pow(MQSeries::constant(y.clone()), 10, 4, b2));
    // FLINT would misread these; the owner refuses first.
    MQBudget b3(kWide);
    EXPECT_THROW(MQSeries::exp(MQSeries::constant(y.clone()), 4, b3), Panic);
    EXPECT_THROW(MQSeries::log(MQSeries::constant(y.clone()), 4, b3), Panic);
    EXPECT_THROW(MQSeries::inverse(MQSeries(ctx), y, 4, b3), Panic);
    MQSeries odd(ctx);
    odd.set_coefficient(1, y.clone());
    EXPECT_THROW(odd.deflate(2), Panic);
}
