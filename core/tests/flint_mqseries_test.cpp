/*
 * Tests power series whose coefficients are rational polynomials in several variables, mostly by
 * comparing two routes to the same value. Random polynomials are built into series, an operation
 * runs on the symbolic series and on its image at a rational point, and the two results are
 * compared coefficient by coefficient. The polynomial layer is tested through round trips, exact
 * division and a second representation given as a list of terms. Budgets are passed into the
 * costly operations: one that would exceed its bounds returns an empty optional, while a broken
 * precondition throws Panic.
 */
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

// Roomy bounds, so that an empty result in the agreement tests is a failure. The bounds test
// copies these and lowers one field at a time, which keeps the other limits from causing the
// refusal.
constexpr MQBounds kWide{1u << 16, 1u << 14, 1u << 22, 1u << 28, 1u << 26};

// The value of p at the point, read term by term off the public form.
mpq_class value_at(const MQPoly& p, const std::vector<mpq_class>& point) {
    mpq_class sum = 0;
    for (std::size_t t = 0; t < p.terms(); ++t) {
        // Integer coefficients are the true ones divided by the content, so the content is
        // multiplied back once at the end. For 3/4·y − 1/2 the content is 1/4 and the integers are
        // 3 and −2; at y = 2 that gives (6 − 2)/4 = 1.
        mpq_class term = p.integer_coefficient(t);
        std::vector<std::uint64_t> e = p.exponents(t);
        for (std::size_t v = 0; v < e.size(); ++v)
            for (std::uint64_t k = 0; k < e[v]; ++k) term *= point[v];
        sum += term;
    }
    return sum * p.content();
}

// Evaluation at a point respects sums and products, which is what lets a symbolic result be
// compared with a purely rational computation.
QSeries specialise(const MQSeries& s, const std::vector<mpq_class>& point) {
    std::vector<mpq_class> c;
    for (std::int64_t i = 0; i < s.length(); ++i) c.push_back(value_at(s.coefficient(i), point));
    return QSeries::from_coefficients(c);
}

// Reads exactly n coefficients, including those past the end of a short series, so two series that
// differ only in stored length compare equal.
std::vector<mpq_class> coefficients(const QSeries& q, std::int64_t n) {
    std::vector<mpq_class> c(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) c[static_cast<std::size_t>(i)] = q.coefficient(i);
    return c;
}

// A random polynomial in the first `vars` variables of ctx.
MQPoly random_poly(const MQContext& ctx, std::mt19937& rng, std::size_t vars) {
    MQPoly p(ctx);
    // A budget of its own, so that building inputs does not draw on the one the calling test is
    // measuring.
    MQBudget b(kWide);
    std::uniform_int_distribution<int> coef(-5, 5), den(1, 4), deg(0, 2);
    for (int t = 0; t < 3; ++t) {
        // The numerator may be drawn as 0 and two draws may share a monomial, so the result has at
        // most three terms and can be zero. Callers that divide have to allow for that.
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
    // The third coordinate is 1/(13/5) = 5/13, so w·(y + 2) equals 1 at this point although w is
    // an independent variable to the polynomial arithmetic. The inverse check below holds only at
    // points that satisfy this relation.
    const std::vector<mpq_class> point{mpq_class(3, 5), mpq_class(-2), 1 / (mpq_class(3, 5) + 2)};
    std::mt19937 rng(7);
    // Longer than either input, yet short enough to truncate: a has 6 coefficients and b has 5, so
    // their product has 10 and loses its last one.
    const std::int64_t n = 9;
    MQBudget budget(kWide);
    const MQPoly one = MQPoly::constant(ctx, mpq_class(1));
    for (int round = 0; round < 6; ++round) {
        MQSeries a = random_series(ctx, rng, 6, 2), b = random_series(ctx, rng, 5, 2);
        // Zero and unit constant terms for exp, sin, log and powers.
        MQSeries a0 = a.clone(), a1 = a.clone();
        // With a nonzero constant term c the exponential would contain exp(c), which is not a
        // rational polynomial. Likewise log needs the constant term 1, whose logarithm is 0.
        a0.set_coefficient(0, MQPoly(ctx));
        a1.set_coefficient(0, one.clone());
        const QSeries qa = specialise(a, point), qb = specialise(b, point), qa0 = specialise(a0, point),
                      qa1 = specialise(a1, point);
        // The ASSERT here leaves only the lambda, so a refused operation is reported and the
        // remaining operations of the round still run.
        auto expect_same = [&](const std::optional<MQSeries>& got, const QSeries& want, const char* what) {
            ASSERT_TRUE(got) << what;
            EXPECT_EQ(coefficients(specialise(*got, point), n), coefficients(want, n)) << what << " " << round;
        };
        expect_same(MQSeries::mul(a, b, n, budget), QSeries::mul(qa, qb, n), "mul");
        expect_same(MQSeries::add(a, b, budget), QSeries::add(qa, qb), "add");
        expect_same(MQSeries::pow(a, 3, n, budget), QSeries::pow(qa, 3, n), "pow");
        expect_same(MQSeries::exp(a0, n, budget), QSeries::exp(qa0, n), "exp");
        expect_same(MQSeries::log(a1, n, budget), QSeries::log(qa1, n), "log");
        // The expected power comes from a^r = exp(r·log a) with r = −2/3. The logarithm has
        // constant term 0 and scaling keeps it so, hence exp accepts it.
        QSeries lg = QSeries::log(qa1, n);
        lg.scale(mpq_class(-2, 3));
        expect_same(MQSeries::power(a1, mpq_class(-2, 3), n, budget), QSeries::exp(lg, n), "power");
        auto sc = MQSeries::sin_cos(a0, n, false, budget);
        ASSERT_TRUE(sc);
        expect_same(std::move(sc->first), QSeries::elementary(QSeries::Fn::Sin, qa0, n), "sin");
        expect_same(std::move(sc->second), QSeries::elementary(QSeries::Fn::Cos, qa0, n), "cos");
        // The flag selects the hyperbolic pair; false above gave the circular one.
        auto sch = MQSeries::sin_cos(a0, n, true, budget);
        ASSERT_TRUE(sch);
        expect_same(std::move(sch->first), QSeries::elementary(QSeries::Fn::Sinh, qa0, n), "sinh");
        expect_same(std::move(sch->second), QSeries::elementary(QSeries::Fn::Cosh, qa0, n), "cosh");
        // 1/(y + 2 + ...) from the variable that stands for 1/(y + 2).
        MQSeries c = a.clone();
        c.set_coefficient(0, MQPoly::add(MQPoly::generator(ctx, 0), MQPoly::constant(ctx, mpq_class(2))));
        // The inverse of the constant term is supplied by the caller as w, and the expected side
        // inverts the number 13/5 directly.
        expect_same(MQSeries::inverse(c, MQPoly::generator(ctx, 2), n, budget),
                    QSeries::inverse(specialise(c, point), n), "inverse");
        // d/dx and its inverse.
        expect_same(a.derivative().integral(), [&] {
            QSeries q = qa.clone();
            // Differentiation drops the constant term and integration puts 0 in its place, so the
            // expected series is a copy of qa with that coefficient cleared.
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
        // A zero divisor has no quotient to recover, so such a round is skipped.
        if (b.is_zero()) continue;
        EXPECT_TRUE(MQPoly::sub(MQPoly::from_terms(ctx, a.rational_terms()), a).is_zero());
        // a = sum_k a_k y^k, read back by Horner.
        std::vector<MQPoly> parts = a.coefficients_in(0);
        MQPoly back(ctx);
        // Works from the highest power down: for 3y^2 + z the parts are z, 0, 3, and back goes 3,
        // 3y, 3y^2 + z. The decrement inside the condition lets the unsigned index reach 0 without
        // wrapping.
        for (std::size_t k = parts.size(); k-- > 0;) back = MQPoly::add(*MQPoly::mul(back, y, budget), parts[k]);
        EXPECT_TRUE(MQPoly::sub(back, a).is_zero());
        for (const MQPoly& c : parts)
            EXPECT_TRUE(c.used_variables().empty() || c.used_variables().front() != 0);
        auto ab = MQPoly::mul(a, b, budget);
        // The quotient call takes no budget, so its cost is charged separately beforehand.
        EXPECT_TRUE(MQPoly::charge_division(*ab, b, budget));
        auto q = MQPoly::exact_quotient(*ab, b);
        ASSERT_TRUE(q);
        EXPECT_TRUE(MQPoly::sub(*q, a).is_zero());
    }
    // y + 1 does not divide y^2.
    EXPECT_FALSE(MQPoly::exact_quotient(*MQPoly::mul(y, y, budget), MQPoly::add(y, MQPoly::constant(ctx, 1))));
    // Division by the zero polynomial yields an empty result, not a Panic.
    EXPECT_FALSE(MQPoly::exact_quotient(y, MQPoly(ctx)));
}

// A polynomial kept as its list of terms reads as the same one in FLINT's
// form, through every reader and after arithmetic has made FLINT's form of
// it; writing through raw() leaves the list behind.
TEST(MQSeries, ListedTermsReadAsFlintsForm) {
    MQContext ctx(4);
    std::mt19937 rng(11);
    MQBudget budget(kWide);
    std::vector<MQPoly> cases;
    cases.emplace_back(ctx);
    cases.push_back(MQPoly::constant(ctx, mpq_class(-3, 4)));
    cases.push_back(MQPoly::constant(ctx, mpq_class(1)));
    cases.push_back(*MQPoly::mul(MQPoly::constant(ctx, mpq_class(-2, 7)), MQPoly::generator(ctx, 2), budget));
    // Uses one to four variables, two cases of each, so some polynomials leave trailing variables
    // unused.
    for (int k = 0; k < 8; ++k) cases.push_back(random_poly(ctx, rng, 1 + k % 4));
    const std::vector<mpq_class> point{mpq_class(2, 3), mpq_class(-5), mpq_class(7, 2), mpq_class(1, 9)};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const MQPoly& f = cases[c];
        std::vector<mpq_class> coeffs;
        // Exponents are flattened into one array, a row of ctx.width() words per term in the order
        // of the coefficients. The row e is sized beforehand and reused for each term.
        std::vector<flint::flint_ulong> exps, e(ctx.width());
        for (std::size_t t = 0; t < f.terms(); ++t) {
            coeffs.push_back(f.term_coefficient(t));
            f.term_exponents(t, e);
            exps.insert(exps.end(), e.begin(), e.end());
        }
        const MQPoly l = MQPoly::from_sorted_terms(ctx, coeffs, exps);
        auto same_readings = [&](const MQPoly& g, const char* when) {
            SCOPED_TRACE(testing::Message() << "case " << c << ", " << when);
            EXPECT_EQ(g.is_zero(), f.is_zero());
            EXPECT_EQ(g.is_one(), f.is_one());
            EXPECT_EQ(g.rational(), f.rational());
            EXPECT_EQ(g.terms(), f.terms());
            EXPECT_EQ(g.bits(), f.bits());
            EXPECT_EQ(g.degree(), f.degree());
            EXPECT_EQ(g.used_variables(), f.used_variables());
            EXPECT_EQ(g.content(), f.content());
            EXPECT_EQ(g.rational_terms(), f.rational_terms());
            for (std::size_t t = 0; t < f.terms(); ++t) {
                EXPECT_EQ(g.integer_coefficient(t), f.integer_coefficient(t));
                EXPECT_EQ(g.exponents(t), f.exponents(t));
            }
            EXPECT_EQ(value_at(g, point), value_at(f, point));
            const std::vector<MQPoly> gp = g.coefficients_in(1), fp = f.coefficients_in(1);
            ASSERT_EQ(gp.size(), fp.size());
            for (std::size_t k = 0; k < gp.size(); ++k) EXPECT_TRUE(MQPoly::sub(gp[k], fp[k]).is_zero());
        };
        // These two readings come before the raw() call below, which makes FLINT's form; moved
        // after it, they would no longer exercise the bare list.
        same_readings(l, "listed");
        same_readings(l.clone(), "clone");
        // FLINT's form made from the list is canonical and equal to f.
        EXPECT_TRUE(fmpq_mpoly_is_canonical(l.raw(), ctx.raw()));
        EXPECT_TRUE(fmpq_mpoly_equal(l.raw(), f.raw(), ctx.raw()));
        same_readings(l, "after FLINT's form");
        const MQPoly g = random_poly(ctx, rng, 3);
        EXPECT_TRUE(MQPoly::sub(*MQPoly::mul(l, g, budget), *MQPoly::mul(f, g, budget)).is_zero());
        EXPECT_TRUE(MQPoly::sub(MQPoly::add(g, l), MQPoly::add(g, f)).is_zero());
        if (!f.is_zero()) {
            auto q = MQPoly::exact_quotient(*MQPoly::mul(g, f, budget), l);
            ASSERT_TRUE(q);
            EXPECT_TRUE(MQPoly::sub(*q, g).is_zero());
        }
        // Negated in place: every reader follows FLINT's form, not the list.
        MQPoly w = MQPoly::from_sorted_terms(ctx, coeffs, exps);
        fmpq_mpoly_neg(w.raw(), w.raw(), ctx.raw());
        EXPECT_TRUE(MQPoly::add(w, f).is_zero());
        if (!f.is_zero()) {
            EXPECT_EQ(w.term_coefficient(0), -f.term_coefficient(0));
            // The content carries the sign: negating −3/4 turns content −3/4 into 3/4 and leaves
            // the integer coefficient at 1.
            EXPECT_EQ(w.content(), -f.content());
        }
    }
    // Lists FLINT's form could not take as they are are refused.
    const MQPoly y = MQPoly::generator(ctx, 0);
    std::vector<flint::flint_ulong> one(ctx.width()), two(ctx.width());
    one[0] = 1;
    two[0] = 2;
    // The first list runs y, y^2, which is increasing where decreasing order is required; the
    // second names y twice.
    std::vector<flint::flint_ulong> up = one, same = one;
    up.insert(up.end(), two.begin(), two.end());
    same.insert(same.end(), one.begin(), one.end());
    EXPECT_THROW(MQPoly::from_sorted_terms(ctx, {1, 1}, up), Panic);
    EXPECT_THROW(MQPoly::from_sorted_terms(ctx, {1, 1}, same), Panic);
    EXPECT_THROW(MQPoly::from_sorted_terms(ctx, {0}, one), Panic);
    // One coefficient against two rows of exponents: the lengths must match.
    EXPECT_THROW(MQPoly::from_sorted_terms(ctx, {1}, up), Panic);
    // The well-formed counterpart is accepted, so the refusals above are due to the defects in the
    // lists.
    EXPECT_TRUE(MQPoly::sub(MQPoly::from_sorted_terms(ctx, {1}, one), y).is_zero());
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
    // The full power would have 202·201/2 = 20301 terms. The series is constant in x, so
    // truncation to length 4 cannot hold that growth back.
    EXPECT_FALSE(MQSeries::pow(s, 200, 4, budget));
    EXPECT_GT(budget.work(), 0u);
    // The refused step must not push the counter beyond its bound.
    EXPECT_LE(budget.work(), tight.work);
    // A division past the work bound is refused before it is tried.
    MQBounds two = kWide;
    two.work = 2;
    MQBudget b1(two);
    EXPECT_FALSE(MQPoly::charge_division(s.coefficient(0), y, b1));
    // Runs on the budget that has just refused, showing that a refusal leaves room for a smaller
    // division.
    EXPECT_TRUE(MQPoly::charge_division(y, y, b1));
    // A degree past its bound is refused, not allocated.
    MQBounds low = kWide;
    // The bound is inclusive: y^10 passes and y^11 does not.
    low.degree = 10;
    MQBudget b2(low);
    EXPECT_FALSE(MQSeries::pow(MQSeries::constant(y.clone()), 11, 4, b2));
    EXPECT_TRUE(MQSeries::pow(MQSeries::constant(y.clone()), 10, 4, b2));
    // FLINT would misread these; the owner refuses first.
    MQBudget b3(kWide);
    EXPECT_THROW(MQSeries::exp(MQSeries::constant(y.clone()), 4, b3), Panic);
    EXPECT_THROW(MQSeries::log(MQSeries::constant(y.clone()), 4, b3), Panic);
    // A zero constant term has no inverse, whatever is passed as one.
    EXPECT_THROW(MQSeries::inverse(MQSeries(ctx), y, 4, b3), Panic);
    MQSeries odd(ctx);
    // Deflating by 2 needs nonzero coefficients at even powers only, and this one sits at power 1.
    odd.set_coefficient(1, y.clone());
    EXPECT_THROW(odd.deflate(2), Panic);
}
