/*
 * Checks exact arithmetic and differentiation in the field Q(x)(θ), with θ an exponential or a
 * logarithm over Q(x), and then what is built on it: polynomials and algebraic extensions over the
 * field, rational linear systems, and the search for y with y' + f·y = g. An element is a fraction
 * of two coefficient lists in θ, lowest power first, whose entries are rational functions of x.
 * Elements compare by their stored lists, so the tests rely on one reduced form with a monic
 * denominator. Solutions of the equation are mostly checked by substituting them back.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "integrate/risch/tower_field.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::poly;

namespace {

using V = std::vector<RatFn>;

// Coefficients run from the constant term up: R({1}, {0, 1}) is 1/x, and R({}) is zero.
RatFn R(std::initializer_list<mpq_class> n, std::initializer_list<mpq_class> d = {1}) {
    return RatFn::create(QPoly(n), QPoly(d));
}
// The entries are the coefficients of θ^0, θ^1 and so on, so T({R({2}), R({3}), R({1})}) is 2 + 3θ
// + θ².
TExpr T(V n, V d = {R({1})}) { return TExpr::create(std::move(n), std::move(d)); }
TExpr C(std::initializer_list<mpq_class> n, std::initializer_list<mpq_class> d = {1}) {
    return TExpr::from_ratfn(R(n, d));
}
// The same element serves all the fields below. Sums and products do not ask what θ is; only the
// field passed to derivative tells an exponential from a logarithm.
const TExpr kTheta = TExpr::theta();
const TExpr kZero = TExpr::from_i64(0);
TExpr add(const TExpr& a, const TExpr& b) { return TExpr::add(a, b); }
TExpr mul(const TExpr& a, const TExpr& b) { return TExpr::mul(a, b); }
TExpr sub(const TExpr& a, const TExpr& b) { return TExpr::add(a, TExpr::neg(b)); }

// The stored function is θ'/θ for an exponential and θ' for a logarithm, so exp(x²) is given by 2x
// and log(x) by 1/x.
const TowerField<Exp> kExpX{R({1})};       // θ = exp(x)
const TowerField<Log> kLogX{R({1}, {0, 1})};  // θ = log(x)
const TowerField<Exp> kExpX2{R({0, 2})};   // θ = exp(x²)
const TowerField<Log> kLogX1{R({1}, {1, 1})};  // θ = log(x + 1)

RatFn random_ratfn(std::mt19937& rng) {
    auto poly = [&](int deg) {
        QPoly p(deg + 1);
        for (auto& c : p) {
            c = mpq_class(int(rng() % 9) - 4, 1 + rng() % 3);
            // GMP compares and computes correctly only on reduced fractions, and building one from
            // two integers does not reduce it: 2/2 has to become 1 first.
            c.canonicalize();
        }
        // A nonzero leading coefficient keeps the polynomial from being zero, which the
        // denominator must never be.
        if (p.back() == 0) p.back() = 1;
        return p;
    };
    return RatFn::create(poly(int(rng() % 2)), poly(int(rng() % 2)));
}

TExpr random_texpr(std::mt19937& rng) {
    V n, d;
    for (unsigned i = 0, k = 1 + rng() % 2; i < k; ++i) n.push_back(random_ratfn(rng));
    for (unsigned i = 0, k = 1 + rng() % 2; i < k; ++i) d.push_back(random_ratfn(rng));
    if (d.back().num.empty()) d.back() = R({1});
    return T(std::move(n), std::move(d));
}

// The left side y' + f·y of the equation. Comparing it with g accepts whichever solution the
// search picked.
template <class F>
TExpr residual(const F& field, const TExpr& f, const TExpr& y) {
    return add(TExpr::derivative<typename F::Kind>(field, y), mul(f, y));
}

}  // namespace

// A row fails even for an equal value if its form is not the reduced one, since numerator and
// denominator are compared list by list.
TEST(RischTowerField, ElementTable) {
    struct Case {
        TExpr got;
        V num, den;
    };
    // The denominator of whatever is a polynomial in θ; zero too is stored over 1, with an empty
    // numerator.
    const V one{R({1})};
    // Worked rows: 3/(2x) keeps its x inside the coefficient (3/2)/x. Under exp(x), (1/θ)' = −θ/θ²
    // = −1/θ; under log(x), (x·θ)' = θ + x/x = 1 + θ. The last row has the denominator 1/(x + 1) +
    // θ and the numerator 1/x; multiplying by x(x + 1) clears both, which gives x + (x + x²)·θ.
    const Case cases[] = {
        {T({R({})}, {R({0, 1})}), {}, one},
        {T({R({3})}, {R({0, 2})}), {R({mpq_class(3, 2)}, {0, 1})}, one},
        // 1 + x·θ is made monic: [1/x, 1].
        {T({R({2})}, {R({1}), R({0, 1})}), {R({2}, {0, 1})}, {R({1}, {0, 1}), R({1})}},
        // (1 + θ)(2 + θ) / ((1 + θ)·x·θ)
        {T({R({2}), R({3}), R({1})}, {R({}), R({0, 1}), R({0, 1})}), {R({2}, {0, 1}), R({1}, {0, 1})},
         {R({}), R({1})}},
        {*TExpr::inverse(kTheta), one, {R({}), R({1})}},
        {TExpr::monomial(2, 3, 5), {R({}), R({}), R({0, 0, 0, 5})}, one},
        {TExpr::monomial(0, 0, 0), {}, one},
        {TExpr::derivative<Exp>(kExpX, kTheta), {R({}), R({1})}, one},
        {TExpr::derivative<Exp>(kExpX2, mul(kTheta, kTheta)), {R({}), R({}), R({0, 4})}, one},
        {TExpr::derivative<Exp>(kExpX, *TExpr::inverse(kTheta)), {R({-1})}, {R({}), R({1})}},
        {TExpr::derivative<Log>(kLogX, kTheta), {R({1}, {0, 1})}, one},
        {TExpr::derivative<Log>(kLogX, mul(kTheta, kTheta)), {R({}), R({2}, {0, 1})}, one},
        {TExpr::derivative<Log>(kLogX, mul(C({0, 1}), kTheta)), {R({1}), R({1})}, one},
        {TExpr::derivative<Log>(kLogX, kZero), {}, one},
        {TExpr::derivative<Exp>(kExpX, C({1}, {0, 1})), {R({-1}, {0, 0, 1})}, one},
        {*TExpr::log_derivative<Exp>(kExpX2, kTheta), {R({0, 2})}, one},
        {TExpr::clearing_denominator(T({R({1}, {0, 1})}, {R({1}, {1, 1}), R({1})})), {R({0, 1}), R({0, 1, 1})}, one},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(cases[k].got.num, cases[k].num) << "case " << k;
        EXPECT_EQ(cases[k].got.den, cases[k].den) << "case " << k;
    }
    // Zero has no inverse and no logarithmic derivative, and both calls answer with an empty
    // optional, while a zero denominator below panics.
    EXPECT_FALSE(TExpr::inverse(kZero));
    EXPECT_FALSE(TExpr::log_derivative<Log>(kLogX, kZero));
    // An empty list and a list of zero coefficients are the same zero polynomial, so both must be
    // caught.
    for (const V& den : {V{}, V{R({}), R({})}}) {
        try {
            TExpr::create({R({1})}, den);
            FAIL() << "no panic";
        } catch (const quenlith::Panic& p) {
            EXPECT_EQ(p.message(), "TExpr: zero denominator");
        }
    }
}

TEST(RischTowerField, FieldLawsAndLeibnizOnRandomElements) {
    std::mt19937 rng(140);
    for (int it = 0; it < 4; ++it) {
        const TExpr a = random_texpr(rng), b = random_texpr(rng), c = random_texpr(rng);
        // Adding b brings its denominator in; a comes back in its own form only if the common
        // factor is cancelled again.
        EXPECT_EQ(sub(add(a, b), b), a);
        EXPECT_EQ(mul(add(a, b), c), add(mul(a, c), mul(b, c)));
        if (!a.is_zero()) EXPECT_EQ(mul(a, *TExpr::inverse(a)), TExpr::from_i64(1));
        // Takes the kind from the field's type, so the same a and b go through the exponential and
        // the logarithmic derivation.
        auto leibniz = [&](const auto& field) {
            using K = typename std::decay_t<decltype(field)>::Kind;
            auto D = [&](const TExpr& e) { return TExpr::derivative<K>(field, e); };
            EXPECT_EQ(D(mul(a, b)), add(mul(D(a), b), mul(a, D(b))));
            EXPECT_EQ(D(add(a, b)), add(D(a), D(b)));
        };
        leibniz(kExpX2);
        leibniz(kLogX1);
    }
}

TEST(RischTowerField, GenericPolynomialsAndExtensionsOverALevel) {
    const TowerField<Exp> F = kExpX;
    // Over Q(x)(θ): (y − θ)(y + θ) divided by 2y − 2θ.
    const FieldPoly<TowerField<Exp>> a{TExpr::neg(mul(kTheta, kTheta)), kZero, TExpr::from_i64(1)};
    const FieldPoly<TowerField<Exp>> b{TExpr::neg(add(kTheta, kTheta)), TExpr::from_i64(2)};
    // The quotient is (y + θ)/2, because (2y − 2θ)(y + θ)/2 = y² − θ².
    auto [q, r] = fpoly_divrem(F, a, b);
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(fpoly_eq(F, fpoly_mul(F, q, b), a));
    // b divides a, so the gcd is b made monic, y − θ. The cofactors are not unique and are checked
    // only through s·a + t·b = g.
    auto [g, s, t] = fpoly_xgcd(F, a, b);
    EXPECT_TRUE(fpoly_eq(F, g, FieldPoly<TowerField<Exp>>{TExpr::neg(kTheta), TExpr::from_i64(1)}));
    EXPECT_TRUE(fpoly_eq(F, fpoly_add(F, fpoly_mul(F, s, a), fpoly_mul(F, t, b)), g));
    // The zero polynomial is the empty list, so coefficients that cancel must be trimmed away.
    EXPECT_TRUE(fpoly_sub(F, a, a).empty());
    EXPECT_TRUE(fpoly_scale(F, a, kZero).empty());

    // y² = θ over θ = log x: y·y = θ, 1/y = y/θ, y^−3 = y/θ².
    const AlgExt<TowerField<Log>> E(kLogX, {TExpr::neg(kTheta), kZero, TExpr::from_i64(1)});
    const FieldPoly<TowerField<Log>> y{kZero, TExpr::from_i64(1)};
    EXPECT_EQ(E.mul(y, y), FieldPoly<TowerField<Log>>{kTheta});
    EXPECT_EQ(*E.inverse(y), (FieldPoly<TowerField<Log>>{kZero, *TExpr::inverse(kTheta)}));
    EXPECT_EQ(E.mul(*E.pow(y, -3), *E.pow(y, 3)), E.from_int(1));
    EXPECT_FALSE(E.inverse({}));
    EXPECT_EQ(E.from_int(0), FieldPoly<TowerField<Log>>{});
}

TEST(RischTowerLinear, Table) {
    using Sys = std::pair<QRows, std::vector<mpq_class>>;
    struct Case {
        Sys sys;
        // Passed separately because a system without rows does not show how many unknowns it has.
        std::size_t ncols;
        std::optional<std::vector<mpq_class>> want;
    };
    // Unknowns left free are set to 0: c1 + c2 = 1 together with its double gives {1, 0}. A
    // contradiction gives no answer, also when there are no unknowns and a row reads 0 = 1.
    const Case cases[] = {
        {{{}, {}}, 2, std::vector<mpq_class>{0, 0}},
        {{{{1, 2}, {3, 4}}, {0, 0}}, 2, std::vector<mpq_class>{0, 0}},
        {{{{1, 1}, {1, 1}}, {1, 2}}, 2, std::nullopt},
        {{{{1, 1}, {2, 2}}, {1, 2}}, 2, std::vector<mpq_class>{1, 0}},
        {{{{0, 1, 0}, {0, 0, 2}}, {5, 4}}, 3, std::vector<mpq_class>{0, 5, 2}},
        {{{{}, {}}, {0, 1}}, 0, std::nullopt},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(tower_linear_solve_q(cases[k].sys.first, cases[k].sys.second, cases[k].ncols), cases[k].want)
            << "case " << k;

    // c1·θ + c2·x·θ = 2θ + 3x·θ
    const TExpr terms1[] = {kTheta, mul(C({0, 1}), kTheta)};
    // The unknowns are rational constants, so each power product of x and θ gives its own
    // equation: θ gives c1 = 2 and x·θ gives c2 = 3.
    auto s1 = tower_coefficient_system(terms1, add(mul(C({2}), kTheta), mul(C({0, 3}), kTheta)));
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->rows, (QRows{{1, 0}, {0, 1}}));
    EXPECT_EQ(s1->rhs, (std::vector<mpq_class>{2, 3}));
    // 1/θ and 1 against 1/θ + 1: common denominator θ.
    const TExpr terms2[] = {*TExpr::inverse(kTheta), TExpr::from_i64(1)};
    auto s2 = tower_coefficient_system(terms2, add(*TExpr::inverse(kTheta), TExpr::from_i64(1)));
    ASSERT_TRUE(s2);
    // After multiplying by θ the equation is c1 + c2·θ = 1 + θ. Only the solution is fixed here,
    // not the order of the rows.
    EXPECT_EQ(tower_linear_solve_q(s2->rows, s2->rhs, 2), (std::vector<mpq_class>{1, 1}));
    // Per coordinate: (θ, 0) and (0, x) against (2θ, 3x).
    const std::vector<TExpr> rterms[] = {{kTheta}, {kZero, C({0, 1})}};
    const TExpr rrhs[] = {add(kTheta, kTheta), C({0, 3})};
    // The first term lists one coordinate of the two, and the missing one counts as zero. Both
    // coordinates constrain the same unknowns.
    auto s3 = radical_coefficient_system(rterms, rrhs, 2);
    ASSERT_TRUE(s3);
    EXPECT_EQ(tower_linear_solve_q(s3->rows, s3->rhs, 2), (std::vector<mpq_class>{2, 3}));

    EXPECT_EQ(theta_poly_lcm({}, V{R({1}), R({1})}), (V{R({1}), R({1})}));
    // x^3000·θ has more rows than the bound.
    QPoly big(3001);
    big[3000] = 1;
    const TExpr bigterm[] = {mul(TExpr::from_ratfn(RatFn::from_poly(big)), kTheta)};
    // The size limit wins even though the right side is zero and c = 0 would solve the system.
    EXPECT_FALSE(tower_coefficient_system(bigterm, kZero));
}

TEST(RischTowerRde, AnsatzTable) {
    struct ExpCase {
        TExpr f, g;
        // False means that the ansatz finds nothing, not that no solution exists: y = θ⁴ solves y'
        // = 4θ⁴, but the form tried does not reach it.
        bool solvable;
    };
    // θ = exp(x)
    const ExpCase exp_cases[] = {
        {kZero, kZero, true},
        {kZero, kTheta, true},
        {kZero, mul(C({4}), mul(mul(kTheta, kTheta), mul(kTheta, kTheta))), false},
        // y = x/(1 + θ): a denominator taken from g.
        {kZero, TExpr::derivative<Exp>(kExpX, T({R({0, 1})}, {R({1}), R({1})})), true},
        // y = x/2 + (1 − 1/x)·θ: the denominator x comes from f.
        {C({1}, {0, 1}), add(TExpr::from_i64(1), kTheta), true},
    };
    for (std::size_t k = 0; k < std::size(exp_cases); ++k) {
        const auto& c = exp_cases[k];
        auto y = tower_rde_ansatz<Exp>(kExpX, c.f, c.g, false, 0);
        ASSERT_EQ(y.has_value(), c.solvable) << "case " << k;
        if (y) EXPECT_EQ(residual(kExpX, c.f, *y), c.g) << "case " << k;
    }
    // With f = 0 a constant could be added to y; these two lines fix that none is.
    EXPECT_EQ(*tower_rde_ansatz<Exp>(kExpX, kZero, kZero, true, 7), kZero);
    EXPECT_EQ(*tower_rde_ansatz<Exp>(kExpX, kZero, kTheta, false, 0), kTheta);
    // θ = log x: ∫θ = x·θ − x.
    auto yl = tower_rde_ansatz<Log>(kLogX, kZero, kTheta, true, tower_x_degree_bound(kZero, kTheta, 1));
    ASSERT_TRUE(yl);
    EXPECT_EQ(*yl, sub(mul(C({0, 1}), kTheta), C({0, 1})));
    EXPECT_EQ(residual(kLogX, kZero, *yl), kTheta);
    // x^30·θ needs x-degree 31: beyond the fixed form, within the bounded one.
    QPoly x30(31);
    x30[30] = 1;
    const TExpr g30 = mul(TExpr::from_ratfn(RatFn::from_poly(x30)), kTheta);
    // The last argument does not widen the fixed form: even 1000 leaves this unsolved.
    EXPECT_FALSE(tower_rde_ansatz<Log>(kLogX, kZero, g30, false, 1000));
    auto y30 = tower_rde_ansatz<Log>(kLogX, kZero, g30, true, tower_x_degree_bound(kZero, g30, 1));
    ASSERT_TRUE(y30);
    // One solution is x^31·θ/31 − x^31/961: the derivative of its second part cancels the x^30/31
    // that θ' = 1/x brings in.
    EXPECT_EQ(residual(kLogX, kZero, *y30), g30);
}

TEST(RischTowerRde, BoundsAndCandidates) {
    EXPECT_EQ(tower_x_degree_bound(kTheta, C({3}), -1), 2u);
    EXPECT_EQ(tower_x_degree_bound(C({0, 0, 1}), C({1}, {0, 1, 0, 1}), 4), 9u);
    // Neither side has a denominator in θ, so 1 is the only candidate.
    EXPECT_EQ(tower_denominator_candidates<Exp>(kTheta, kTheta), std::vector<TExpr>{TExpr::from_i64(1)});
    const TExpr f = T({R({1})}, {R({1}), R({1})});  // 1/(1 + θ)
    const TExpr df = T({R({1}), R({1})});
    const TExpr one = TExpr::from_i64(1);
    // The order and the repeats are part of the expected result; 1 and 1 + θ appear twice before
    // the square.
    EXPECT_EQ(tower_denominator_candidates<Log>(f, kTheta), (std::vector<TExpr>{one, df, one, df, mul(df, df)}));
}
