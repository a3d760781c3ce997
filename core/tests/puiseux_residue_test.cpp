/*
 * Checks integral bases for y^n = P(x) and the residues of differentials (w₀ + w₁·y + …)·dx on
 * such curves. Basis tests compare the trace-form determinant with the discriminant of 1, y, …;
 * residue tests use a fixed table and the rule that the residues of a differential add up to zero.
 * Poles at rational places are listed one by one, while simple poles under irrational places are
 * grouped by the polynomial that defines them. A divisor has to pass the completeness test before
 * its sum says anything, so the random test filters on that first.
 */
#include <gtest/gtest.h>

#include <random>

#include "integrate/algebraic/integral_basis.hpp"
#include "integrate/algebraic/residues.hpp"
#include "puiseux/curve.hpp"
#include "puiseux_basis_util.hpp"
#include "risch_alg_test_util.hpp"

namespace quenlith::integrate::algebraic {
namespace {

using field::testing::R;
using W = std::vector<RatFn>;

// mpq_class does not reduce n/d by itself, so pass lowest terms and a positive d; equality on
// other fractions isn't reliable.
mpq_class Q(long n, long d = 1) { return mpq_class(n, d); }
RatFn over(const QPoly& num, const QPoly& den) { return RatFn::create(num, den); }
QPoly xpow(std::uint32_t k) {
    QPoly p(k + 1);
    p[k] = 1;
    return p;
}

TEST(PuiseuxIntegralBasis, SquarefreeExamples) {
    EXPECT_TRUE(qpoly_squarefree({}).empty());
    EXPECT_TRUE(qpoly_squarefree({5}).empty());
    // Entry i holds the factors of multiplicity i + 1, with 1 in the gaps: x³ gives 1, 1, x, and
    // (x − 1)²·(x + 2) gives x + 2, then x − 1.
    EXPECT_EQ(qpoly_squarefree(xpow(3)), (std::vector<QPoly>{{1}, {1}, {0, 1}}));
    EXPECT_EQ(qpoly_squarefree(poly::qpoly_mul(poly::qpoly_pow({-1, 1}, 2), {2, 1})),
              (std::vector<QPoly>{{2, 1}, {-1, 1}}));
    EXPECT_EQ(qpoly_squarefree({-2, 0, 2}), (std::vector<QPoly>{{-2, 0, 2}}));
}

TEST(PuiseuxIntegralBasis, RadicalBasisExamples) {
    EXPECT_FALSE(radical_integral_basis(1, {0, 1}).has_value());
    EXPECT_FALSE(radical_integral_basis(0, {0, 1}).has_value());
    // y² = x³ allows y/x, since (y/x)² = x is a polynomial.
    auto b = radical_integral_basis(2, xpow(3));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->at(1).coeffs, (W{RatFn::from_i64(0), over({1}, {0, 1})}));
    // y³ = x²·(x − 1): y can't be divided by x, but y² can, as the cube of y²/x is x⁴·(x − 1)²/x³
    // = x·(x − 1)², a polynomial.
    auto c = radical_integral_basis(3, poly::qpoly_mul(xpow(2), {-1, 1}));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->at(1).coeffs, (W{RatFn::from_i64(0), RatFn::from_i64(1)}));
    EXPECT_EQ(c->at(2).coeffs, (W{RatFn::from_i64(0), RatFn::from_i64(0), over({1}, {0, 1})}));
    auto d = radical_integral_basis(3, {7});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->at(2).coeffs.back(), RatFn::from_i64(1));

    const AlgElem y_over_x{W{RatFn::from_i64(0), over({1}, {0, 1})}};
    // With y² = x² − x, (y/x)² = 1 − 1/x has a pole, so y/x isn't integral; with y² = x³ that
    // square is x.
    EXPECT_FALSE(is_integral_element(std::vector<QPoly>{{0, 1, -1}, {}, {1}}, y_over_x));
    EXPECT_TRUE(is_integral_element(std::vector<QPoly>{{0, 0, 0, -1}, {}, {1}}, y_over_x));

    const QPoly p{1, 2, 0, 3};
    EXPECT_EQ(power_basis_discriminant(std::vector<QPoly>{poly::qpoly_scale(p, -1), {}, {1}}), poly::qpoly_scale(p, 4));
    EXPECT_EQ(power_basis_discriminant(std::vector<QPoly>{poly::qpoly_scale(p, -1), {}, {}, {1}}),
              poly::qpoly_scale(poly::qpoly_mul(p, p), -27));
    EXPECT_EQ(power_basis_discriminant(std::vector<QPoly>{{1, 1}}), QPoly{1});
}

// det(Tr(b_i·b_j)) = disc(1, y, …)/Π d_i², and every element is integral.
TEST(PuiseuxIntegralBasis, RandomRadicalBasesAreIntegralWithTheRightDiscriminant) {
    std::mt19937 rng(12111);
    std::uniform_int_distribution<int> root(-3, 3), mult(1, 4), nd(2, 4), count(1, 3);
    for (int trial = 0; trial < 30; ++trial) {
        QPoly p{mpq_class(std::uniform_int_distribution<int>(1, 3)(rng))};
        // Repeated draws of a root add up, so a multiplicity can reach 12. A factor of
        // multiplicity e enters d_i to the power ⌊i·e/n⌋: e = 3, n = 2, i = 1 gives 1.
        for (int k = count(rng); k > 0; --k) p = poly::qpoly_mul(p, poly::qpoly_pow({mpq_class(root(rng)), 1}, mult(rng)));
        const auto n = static_cast<std::uint64_t>(nd(rng));
        std::vector<QPoly> modulus(n + 1);
        modulus[0] = poly::qpoly_scale(p, -1);
        modulus[n] = {1};
        auto basis = radical_integral_basis(n, p);
        ASSERT_TRUE(basis.has_value()) << trial;
        auto field = AlgField::create(modulus);
        ASSERT_TRUE(field.has_value());
        RatFn dsq = RatFn::from_i64(1);
        field::RatFnField f;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(is_integral_element(modulus, (*basis)[i]));
            // A basis element is y^i/d_i, so its last coefficient is 1/d_i, not d_i itself.
            const RatFn& di = (*basis)[i].coeffs.back();
            dsq = f.mul(dsq, f.mul(di, di));
        }
        const RatFn det = testing::trace_form_determinant(*field, *basis);
        // dsq = Π (1/d_i)².
        const RatFn want = f.mul(RatFn::from_poly(power_basis_discriminant(modulus)), dsq);
        EXPECT_EQ(det, want) << trial;
        // Traces of products of integral elements are polynomials, so a denominator here would
        // mean a basis element isn't integral.
        EXPECT_EQ(det.den, QPoly{1}) << trial;
    }
}

TEST(PuiseuxLogPart, Examples) {
    EXPECT_TRUE(log_part_residues(3, {0, 1}, W{RatFn::from_i64(0), over({1}, {-2, 0, 1})}).empty());
    // At x = α = √2 the simple pole leaves y/(2α), and 1/(2α) = α/4, hence {0, 1/4}. The value y =
    // √α is irrational, so the poles are grouped under x² − 2 and not listed as places.
    auto r = log_part_residues(2, {0, 1}, W{RatFn::from_i64(0), over({1}, {-2, 0, 1})});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].factor, (QPoly{-2, 0, 1}));
    EXPECT_EQ(r[0].degree, 2u);
    EXPECT_TRUE(r[0].a_residue.empty());
    EXPECT_EQ(r[0].b_residue, (field::NfElem{0, Q(1, 4)}));
    // P(0) = 1 is a square, so the places (0, ±1) are rational and give no entry here; below, P(0)
    // = 2 isn't a square and the pole appears.
    EXPECT_TRUE(log_part_residues(2, {1, 1}, W{RatFn::from_i64(0), over({1}, {0, 1})}).empty());
    auto s = log_part_residues(2, {2, 1}, W{RatFn::from_i64(0), over({1}, {0, 1})});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].b_residue, (field::NfElem{1}));
    // P vanishes at the pole, which gives no entry; neither does the double pole nor the
    // polynomial weight that follow.
    EXPECT_TRUE(log_part_residues(2, {-1, 1}, W{RatFn::from_i64(0), over({1}, {-1, 1})}).empty());
    EXPECT_TRUE(log_part_residues(2, {2, 1}, W{RatFn::from_i64(0), over({1}, xpow(2))}).empty());
    EXPECT_TRUE(log_part_residues(2, {2, 1}, W{RatFn::from_i64(0), RatFn::from_poly({1, 1})}).empty());
    auto t = log_part_residues(2, {2, 1}, W{over({1}, {3, 1}), RatFn::from_i64(0)});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].a_residue, (field::NfElem{1}));
    EXPECT_TRUE(t[0].b_residue.empty());
}

struct Place {
    mpq_class x, y, residue;
    bool at_infinity;
};

std::vector<Place> places_of(std::uint64_t n, const QPoly& p, const W& w) {
    std::vector<Place> out;
    for (const auto& [y, pl] : residue_divisor(n, p, w)) out.push_back({pl.x, y, pl.residue, pl.at_infinity});
    return out;
}

void expect_places(const std::vector<Place>& got, const std::vector<Place>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << name;
        EXPECT_EQ(got[i].y, want[i].y) << name;
        EXPECT_EQ(got[i].residue, want[i].residue) << name;
        EXPECT_EQ(got[i].at_infinity, want[i].at_infinity) << name;
    }
}

// Residues of B·√P·dx, the values from sympy once, e.g.
// series(sqrt(x**2+2*x+4)*(1/x**3+1/x), x, 0, 1).coeff(x, -1) = 35/16.
TEST(PuiseuxResidues, Table) {
    struct Case {
        const char* name;
        QPoly p;
        W weights;
        std::vector<Place> want;
    };
    // On x² + 1 the weight 1/x has residue 1 at (0, ±1) and −1 at both places at infinity, which
    // sum to zero. Places at infinity carry x = y = 0, so the flag is what tells them apart. For
    // (x − 2)⁻² the residue is y′(2) = 3·2²/(2·3) = 2.
    const std::vector<Case> cases = {
        {"1/x on x^2+1", {1, 0, 1}, W{over({1}, {0, 1})},
         {{0, 1, 1, false}, {0, -1, 1, false}, {0, 0, -1, true}, {0, 0, -1, true}}},
        {"x^-3+x^-1 on x^2+2x+4", {4, 2, 1}, W{RatFn::from_i64(0), over({1, 0, 1}, xpow(3))},
         {{0, 2, Q(35, 16), false}, {0, -2, Q(-35, 16), false}, {0, 0, -1, true}, {0, 0, 1, true}}},
        {"(x-2)^-2 on x^3+1", {1, 0, 0, 1}, W{RatFn::from_i64(0), over({1}, {4, -4, 1})},
         {{2, 3, 2, false}, {2, -3, -2, false}}},
        // A pole of order six: the series must reach t^−6 (residues ±1/2).
        {"x^-6 on x^5+1", {1, 0, 0, 0, 0, 1}, W{RatFn::from_i64(0), over({1}, xpow(6))},
         {{0, 1, Q(1, 2), false}, {0, -1, Q(-1, 2), false}}},
        // A pole of order 19 at 0 and a numerator of degree twenty at
        // infinity (residues ∓3/2); x = −1 has irrational places.
        {"(x^20+1)/(x^20+x^19) on x^2+1", {1, 0, 1},
         W{RatFn::from_i64(0), over(poly::qpoly_add(xpow(20), {1}), poly::qpoly_add(xpow(20), xpow(19)))},
         {{0, 1, Q(93009, 65536), false}, {0, -1, Q(-93009, 65536), false}, {0, 0, Q(-3, 2), true},
          {0, 0, Q(3, 2), true}}},
        {"no rational branch at 0 of x^3-x", {0, -1, 0, 1}, W{RatFn::from_i64(0), over({1}, {0, 1})}, {}},
        {"zero weights", {1, 0, 1}, W{RatFn::from_i64(0), RatFn::from_i64(0)}, {}},
    };
    for (const auto& c : cases) {
        expect_places(places_of(2, c.p, c.weights), c.want, c.name);
    }
    EXPECT_TRUE(residue_divisor_finite(1, {1, 1}, W{over({1}, {0, 1})}).empty());
    EXPECT_TRUE(residue_divisor_infinite(2, {}, W{over({1}, {0, 1})}).empty());
    EXPECT_EQ(residue_divisor_defect(2, {1, 0, 1}, W{over({1}, {0, 1})}), 0);
    EXPECT_EQ(divisor_residue_sum(residue_divisor_places(2, {1, 0, 1}, W{over({1}, {0, 1})})), 0);
}

TEST(PuiseuxResidues, Completeness) {
    const RatFn zero = RatFn::from_i64(0);
    struct Case {
        const char* name;
        std::uint64_t n;
        QPoly p;
        W weights;
        bool complete;
    };
    // 1/x³ on 2x² + 1 is complete since the weight times y falls off like x⁻² and has no pole at
    // infinity, while with 1/x the product tends to a constant and dx brings a pole there.
    const std::vector<Case> cases = {
        // √(x⁵+2)/x⁶: the places (0, ±√2) are irrational and the pole is
        // not simple; the residue sum is 0 but the divisor is not known.
        {"sqrt(x^5+2)/x^6", 2, {2, 0, 0, 0, 0, 1}, W{zero, over({1}, xpow(6))}, false},
        {"1/sqrt(2x^5+1)", 2, {1, 0, 0, 0, 0, 2}, W{zero, over({1}, {1, 0, 0, 0, 0, 2})}, true},
        {"1/x on x^2+1", 2, {1, 0, 1}, W{zero, over({1}, {0, 1})}, true},
        {"x^-6 on x^5+1", 2, {1, 0, 0, 0, 0, 1}, W{zero, over({1}, xpow(6))}, true},
        {"1/(x^2-2) on x, listed", 2, {0, 1}, W{zero, over({1}, {-2, 0, 1})}, true},
        // Two places swapped by y ↦ −y above a double root of P: residues
        // ±√2, not zero.
        {"1/x^2 on x^2(x+2)", 2, {0, 0, 2, 1}, W{zero, over({1}, xpow(2))}, false},
        {"1/x on x(x+1)", 2, {0, 1, 1}, W{zero, over({1}, {0, 1})}, true},
        // Even degree with a non-square leading coefficient: the places at
        // infinity are conjugate; only a weight with no pole there is safe.
        {"1/x on 2x^2+1", 2, {1, 0, 2}, W{zero, over({1}, {0, 1})}, false},
        {"1/x^3 on 2x^2+1", 2, {1, 0, 2}, W{zero, over({1}, xpow(3))}, true},
        {"n = 3", 3, {1, 1}, W{zero, over({1}, {0, 1})}, false},
        {"w0 nonzero", 2, {1, 0, 1}, W{over({1}, {0, 1}), over({1}, {0, 1})}, false},
        {"B zero", 2, {1, 0, 1}, W{zero, zero}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(residue_divisor_is_complete(c.n, c.p, c.weights), c.complete) << c.name;
}

// By the residue theorem a complete divisor's residues sum to zero; the
// places found carry exact residues whatever the pole order.
TEST(PuiseuxResidues, CompleteDivisorsSumToZero) {
    std::mt19937 rng(12112);
    std::uniform_int_distribution<int> coef(-3, 3), pd(1, 5), at(-2, 2), order(1, 5);
    int complete = 0;
    for (int trial = 0; trial < 80; ++trial) {
        QPoly p;
        const int d = pd(rng);
        for (int i = 0; i <= d; ++i) p.emplace_back(coef(rng));
        p.back() = mpq_class(1 + (trial % 3 == 0 ? 0 : 3));  // leading 1 or 4: squares
        // P(0) is 1 or 4, a square, so poles at x = 0 lie under rational places. d is at least 1,
        // so this can't overwrite the leading coefficient.
        p[0] = mpq_class(std::uniform_int_distribution<int>(0, 1)(rng) ? 1 : 4);
        QPoly den{1};
        for (int k = std::uniform_int_distribution<int>(1, 2)(rng); k > 0; --k)
            den = poly::qpoly_mul(den, poly::qpoly_pow({mpq_class(-at(rng)), 1}, order(rng)));
        QPoly num;
        for (int i = 0; i < 3; ++i) num.emplace_back(coef(rng));
        num = poly::qpoly_trim(num);
        if (num.empty()) continue;
        const W w{RatFn::from_i64(0), over(num, den)};
        if (!residue_divisor_is_complete(2, p, w)) continue;
        ++complete;
        EXPECT_EQ(residue_divisor_defect(2, p, w), 0) << trial;
        // A nonempty log part holds residues that the listed places leave out, so the plain sum is
        // expected to be zero only without it; the defect is checked either way.
        if (log_part_residues(2, p, w).empty())
            EXPECT_EQ(divisor_residue_sum(residue_divisor_places(2, p, w)), 0) << trial;
    }
    // Skipped trials check nothing, so a completeness test that kept answering no would pass
    // without this floor.
    EXPECT_GT(complete, 20);
}

}  // namespace
}  // namespace quenlith::integrate::algebraic
