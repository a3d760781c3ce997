/*
 * Checks that reducing an integrand f = Σ f_i·y^i on an algebraic curve splits it exactly into
 * D(first) + second, with repeated poles moved out of second. The routine for y^n = P is run on
 * known answers and on seeded random input; each split is checked by differentiating first with
 * the written-out radical formula and adding second. The routine that takes the curve's defining
 * polynomial in y is compared with it on y² = x³ + 1, then checked through the field's own
 * derivative on a curve that is not radical. Coefficient lists run from the lowest power up, in x
 * as in y.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "integrate/algebraic/hermite_curve.hpp"
#include "integrate/algebraic/integral_basis.hpp"

namespace {

using namespace quenlith::integrate::algebraic;
using quenlith::field::AlgElem;
using quenlith::field::AlgField;
using quenlith::field::RatFn;
using quenlith::field::RatFnField;
using quenlith::poly::QPoly;
namespace pl = quenlith::poly;

// Coefficients are parsed from strings as exact rationals, constant term first: {"-1", "2"} is 2x
// − 1.
QPoly P(std::initializer_list<const char*> cs) {
    QPoly p;
    for (const char* c : cs) p.emplace_back(c);
    return p;
}
RatFn R(QPoly n, QPoly d = {mpq_class(1)}) { return RatFn::create(std::move(n), std::move(d)); }
const RatFn kZero = RatFn::from_i64(0);
RatFn mul(const RatFn& a, const RatFn& b) { return RatFnField{}.mul(a, b); }
// Taking the maximum means a vector is lengthened but never cut, so a surplus coordinate still
// shows up in a comparison.
std::vector<RatFn> pad(std::vector<RatFn> v, std::size_t n) {
    v.resize(std::max(v.size(), n), kZero);
    return v;
}

// D(Σ a_i·y^i) on y^n = P, written out: (a_i′ + a_i·i·P′/(n·P))·y^i.
std::vector<RatFn> derivative_on_radical(std::uint64_t n, const QPoly& p, const std::vector<RatFn>& a) {
    std::vector<RatFn> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // For i = 0 this factor is zero and only a_0′ remains. With n = 2, i = 1 and P = x³ + 1 it
        // is 3x²/(2(x³ + 1)), so a_1 = 1/x yields 3x/(2(x³ + 1)) − 1/x². The casts pick a
        // constructor that mpq_class has on platforms where the 64-bit types are not unsigned
        // long.
        const RatFn log_y = R(pl::qpoly_scale(pl::qpoly_derivative(p), mpq_class(static_cast<unsigned long>(i))),
                              pl::qpoly_scale(p, mpq_class(static_cast<unsigned long>(n))));
        out.push_back(RatFn::add(RatFn::derivative(a[i]), mul(a[i], log_y)));
    }
    return out;
}

// A repeated factor survives in the gcd with the derivative: x² and 2x share x, so 1/x² is
// rejected. A constant denominator passes, its gcd being constant.
bool squarefree_den(const RatFn& r) { return pl::qpoly_degree(pl::qpoly_gcd(r.den, pl::qpoly_derivative(r.den))) <= 0; }

void expect_split(std::uint64_t n, const QPoly& p, const std::vector<RatFn>& f,
                  const std::pair<std::vector<RatFn>, std::vector<RatFn>>& s) {
    // The size checks must come first because the loop indexes both halves up to n. A failed
    // ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(s.first.size(), n);
    ASSERT_EQ(s.second.size(), n);
    const std::vector<RatFn> d = derivative_on_radical(n, p, s.first);
    for (std::size_t i = 0; i < n; ++i) {
        // An integrand may list fewer than n coordinates; the absent ones count as zero.
        const RatFn fi = i < f.size() ? f[i] : kZero;
        EXPECT_EQ(RatFn::add(d[i], s.second[i]), fi) << "coordinate " << i;
        EXPECT_TRUE(squarefree_den(s.second[i])) << "coordinate " << i;
    }
}

// Factors as (x + 1)(x² − x + 1) with no repeated root, so P′/P adds only simple poles when y is
// differentiated.
const QPoly kX3p1 = P({"1", "0", "0", "1"});

TEST(AlgebraicHermite, RadicalCurveExamples) {
    struct Case {
        const char* name;
        std::vector<RatFn> f;
        std::vector<RatFn> alg, rem;
    };
    // In the case with a pole on a root of P, D(−2y/(x + 1)) has the coordinate 2/(x + 1)² −
    // 3x²/((x + 1)(x³ + 1)). Taking that from 1/(x + 1)² leaves (2x² + x − 1)/((x + 1)(x³ + 1)),
    // which cancels to (2x − 1)/(x³ + 1).
    const std::vector<Case> cases = {
        // D(y/x)
        {"D(y/x)",
         {kZero, RatFn::add(R(P({"0", "3"}), pl::qpoly_scale(kX3p1, 2)), RatFn::neg(R(P({"1"}), P({"0", "0", "1"}))))},
         {kZero, R(P({"1"}), P({"0", "1"}))},
         {kZero, kZero}},
        // V = x + 1 divides P: the denominator stops shrinking after one pass.
        {"pole on a root of P",
         {kZero, R(P({"1"}), P({"1", "2", "1"}))},
         {kZero, R(P({"-2"}), P({"1", "1"}))},
         {kZero, R(P({"-1", "2"}), kX3p1)}},
        {"square-free already", {kZero, R(P({"1"}), P({"0", "1"}))}, {kZero, kZero}, {kZero, R(P({"1"}), P({"0", "1"}))}},
        {"rational Hermite", {R(P({"1"}), P({"0", "0", "1"})), kZero}, {R(P({"-1"}), P({"0", "1"})), kZero}, {kZero, kZero}},
        {"empty", {}, {kZero, kZero}, {kZero, kZero}},
        {"zero", {kZero, kZero}, {kZero, kZero}, {kZero, kZero}},
    };
    for (const Case& c : cases) {
        auto s = hermite_reduce_on_curve(2, kX3p1, c.f);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->first, c.alg) << c.name;
        EXPECT_EQ(s->second, c.rem) << c.name;
        expect_split(2, kX3p1, c.f, *s);
    }
    // An entry past the root index is not reduced and fails the check.
    EXPECT_FALSE(hermite_reduce_on_curve(2, kX3p1, std::vector<RatFn>{kZero, kZero, RatFn::from_i64(1)}));
    EXPECT_FALSE(hermite_reduce_on_curve(0, kX3p1, std::vector<RatFn>{RatFn::from_i64(1)}));
    EXPECT_FALSE(hermite_reduce_on_curve(1, kX3p1, std::vector<RatFn>{RatFn::from_i64(1)}));
}

// Random rational functions with denominator factors of multiplicity up to
// two; higher ones are cancelled one power per pass, and a pass that raises
// the denominator degree (e brings the poles of P) ends the reduction.
RatFn random_ratfn(std::mt19937_64& rng) {
    auto coeff = [&] {
        mpq_class c(static_cast<long>(rng() % 7) - 3, 1 + static_cast<long>(rng() % 3));
        // The two-argument mpq_class constructor does not reduce, and GMP arithmetic expects
        // canonical operands, so a draw such as 3/3 has to become 1 here.
        c.canonicalize();
        return c;
    };
    // Up to three coefficients, any of which may be zero, so the numerator and with it the whole
    // function can vanish.
    QPoly num(1 + rng() % 3);
    for (auto& c : num) c = coeff();
    QPoly den{mpq_class(1)};
    const int factors = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < factors; ++k) {
        // Monic, hence never zero. Two draws may pick the same root, and then the powers add up,
        // to (x + 1)⁴ at most for x + 1.
        QPoly lin{mpq_class(static_cast<long>(rng() % 5) - 2), mpq_class(1)};
        den = pl::qpoly_mul(den, pl::qpoly_pow(lin, 1 + static_cast<std::uint32_t>(rng() % 2)));
    }
    return R(num, den);
}

TEST(AlgebraicHermite, RandomIntegrandsSplitExactly) {
    std::mt19937_64 rng(4242);
    struct Curve {
        std::uint64_t n;
        QPoly p;
    };
    // x⁵ + x + 1, a cubic root of x²(x + 1) (integral basis y²/x), and
    // x⁴ − 2 for the square root.
    const std::vector<Curve> curves = {
        {2, P({"1", "1", "0", "0", "0", "1"})}, {3, P({"0", "0", "1", "1"})}, {2, P({"-2", "0", "0", "0", "1"})}};
    int reduced = 0;
    for (const Curve& c : curves)
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<RatFn> f;
            for (std::uint64_t i = 0; i < c.n; ++i) f.push_back(random_ratfn(rng));
            auto s = hermite_reduce_on_curve(c.n, c.p, f);
            // The radical reduction may decline an integrand; such a trial is skipped, not failed.
            if (!s) continue;
            ++reduced;
            expect_split(c.n, c.p, f, *s);
        }
    // Keeps the skips from emptying the test: of 3 · 6 = 18 trials at least 12 must really have
    // been reduced.
    EXPECT_GE(reduced, 12);
}

TEST(AlgebraicHermite, GeneralBasisAgreesOnRadicalCurves) {
    const std::vector<QPoly> q{pl::qpoly_scale(kX3p1, -1), {}, P({"1"})};  // y² − (x³ + 1)
    const std::vector<RatFn> d_y_over_x{
        kZero, RatFn::add(R(P({"0", "3"}), pl::qpoly_scale(kX3p1, 2)), RatFn::neg(R(P({"1"}), P({"0", "0", "1"}))))};
    auto radical = hermite_reduce_on_curve(2, kX3p1, d_y_over_x);
    auto general = hermite_curve_core(q, d_y_over_x);
    ASSERT_TRUE(radical && general);
    EXPECT_EQ(general->first, radical->first);
    EXPECT_EQ(general->second, radical->second);
    std::mt19937_64 rng(99);
    // The discriminant of y² − P is 4P, so of the linear factors random_ratfn draws only x + 1
    // divides it.
    const QPoly disc = power_basis_discriminant(q);
    for (int trial = 0; trial < 6; ++trial) {
        const std::vector<RatFn> f{random_ratfn(rng), random_ratfn(rng)};
        auto g = hermite_curve_core(q, f);
        // Unlike the radical routine, this one has to succeed on every trial.
        ASSERT_TRUE(g) << trial;
        const std::vector<RatFn> back = derivative_on_radical(2, kX3p1, pad(g->first, 2));
        for (std::size_t i = 0; i < 2; ++i) {
            const RatFn ri = pad(g->second, 2)[i];
            EXPECT_EQ(RatFn::add(back[i], ri), f[i]) << trial;
            // A repeated factor may stay only where it divides the discriminant.
            const QPoly rep = pl::qpoly_gcd(ri.den, pl::qpoly_derivative(ri.den));
            // Equal degrees mean that rep divides disc. A double pole at x = −1 gives rep = x + 1
            // and passes; a triple one gives (x + 1)², which does not divide x³ + 1, and fails.
            EXPECT_EQ(pl::qpoly_degree(pl::qpoly_gcd(rep, disc)), pl::qpoly_degree(rep)) << trial;
        }
        // Away from the discriminant the radical reduction leaves the same
        // logarithmic part.
        auto r = hermite_reduce_on_curve(2, kX3p1, f);
        // Compared only if the radical routine gave a result and both denominators are coprime to
        // the discriminant, since elsewhere the general one may keep a double pole.
        if (r && pl::qpoly_degree(pl::qpoly_gcd(f[0].den, disc)) <= 0 &&
            pl::qpoly_degree(pl::qpoly_gcd(f[1].den, disc)) <= 0) {
            EXPECT_EQ(r->second, pad(g->second, 2)) << trial;
        }
    }
}

TEST(AlgebraicHermite, GeneralBasisOnAPlaneCurve) {
    // y² + x·y − x³ − 1, not a radical presentation.
    const std::vector<QPoly> q{P({"-1", "0", "0", "-1"}), P({"0", "1"}), P({"1"})};
    auto field = AlgField::create(q);
    ASSERT_TRUE(field);
    // f = D(y/x²) + 1/(x − 2) · y.
    const AlgElem g{{kZero, R(P({"1"}), P({"0", "0", "1"}))}};
    // The discriminant here is x² + 4(x³ + 1), which is 4 at x = 0 and 40 at x = 2, so both chosen
    // poles lie away from it.
    const AlgElem f = field->add(field->derivative(g), AlgElem{{kZero, R(P({"1"}), P({"-2", "1"}))}});
    auto s = hermite_curve_core(q, f.coeffs);
    ASSERT_TRUE(s);
    EXPECT_TRUE(field->eq(field->add(field->derivative(AlgElem{s->first}), AlgElem{s->second}), f));
    // Stronger than the identity above: the algebraic part must be y/x² itself, which leaves y/(x
    // − 2) as the remainder.
    EXPECT_TRUE(field->eq(AlgElem{s->first}, g));
    // Degree 1 in y gives no reduction; zero gives zero.
    EXPECT_FALSE(hermite_curve_core(std::vector<QPoly>{P({"0", "-1"}), P({"1"})}, std::vector<RatFn>{kZero}));
    auto z = hermite_curve_core(q, {});
    ASSERT_TRUE(z);
    // Even an empty integrand yields one entry for each power of y below the curve's degree, here
    // two.
    EXPECT_EQ(z->first, (std::vector<RatFn>{kZero, kZero}));
    EXPECT_EQ(z->second, (std::vector<RatFn>{kZero, kZero}));
}

}  // namespace
