/*
 * Checks solvers for y' + f·y = g, first over Q(x) and then over K(z) with K = Q(√2), and the
 * search for a constant c that makes a − c·w the derivative of a rational function. Results come
 * in two layers: the outer one is an error when the linear system would pass a size limit, the
 * inner one is empty when there is no solution to return. Random tests build g from a known y,
 * solve, and put the answer back into the equation.
 */
#include <gtest/gtest.h>

#include <random>

#include "field/alg_field.hpp"
#include "integrate/errors.hpp"
#include "integrate/risch/rational_rde.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::poly;
using quenlith::integrate::IntegrationError;

namespace {
using V = std::vector<mpq_class>;
const mpq_class half(1, 2);
const RatFnField QX;

// A size error is recorded as a test failure before nullopt is returned, so it cannot pass for the
// "no solution" that some cases expect.
std::optional<QFraction> ok(const RationalRdeResult& r) {
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
}
std::optional<KFraction> ok(const KRdeResult& r) {
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
}

QPoly x_pow(std::size_t n) {
    QPoly p(n + 1);
    p.back() = 1;
    return p;
}

// y' + f·y − g in Q(x), computed with RatFn arithmetic alone.
RatFn residual(const QFraction& y, const RatFn& f, const RatFn& g) {
    // y comes as a bare pair, so create normalises it; the result is zero exactly when y solves
    // the equation.
    RatFn yy = RatFn::create(y.first, y.second);
    return QX.sub(QX.add(RatFn::derivative(yy), QX.mul(f, yy)), g);
}

QPoly random_poly(std::mt19937& rng, int deg) {
    QPoly p(deg + 1);
    for (auto& c : p) {
        c = mpq_class(int(rng() % 9) - 4, 1 + rng() % 3);
        c.canonicalize();
    }
    // Keeps the degree exact and the polynomial non-zero, as its use in denominators requires.
    if (p.back() == 0) p.back() = 1;
    return p;
}
}  // namespace

TEST(RischRationalRde, TableOverQx) {
    struct Case {
        // The equation is y' + (p/q)·y = r/s.
        QPoly p, q, r, s;
        std::optional<QFraction> want;
    };
    // Case 0 is y' = 1/x², solved by −1/x. Case 2 is y' = 1/x, whose antiderivative is a
    // logarithm, so there is no rational solution. Case 4, y' + y/x = 1, has y = x/2 because 1/2 +
    // 1/2 = 1. A zero q or s, empty or written as zeros, yields no solution instead of a panic.
    const Case cases[] = {
        {{}, {1}, {1}, {0, 0, 1}, QFraction{{-1}, {0, 1}}},
        {{}, {1}, {0, 2}, {1}, QFraction{{0, 0, 1}, {1}}},
        {{}, {1}, {1}, {0, 1}, std::nullopt},
        {{1}, {1}, {1}, {1}, QFraction{{1}, {1}}},
        {{1}, {0, 1}, {1}, {1}, QFraction{{0, half}, {1}}},
        {{1}, {0, 1}, {}, {}, QFraction{{}, {1}}},
        {{0, 1}, {1, 1}, {0, 0}, {3}, QFraction{{}, {1}}},
        {{1}, {}, {1}, {1}, std::nullopt},
        {{1}, {0, 0}, {}, {1}, std::nullopt},
        {{2}, {2, 0, 0}, {1}, {1}, QFraction{{1}, {1}}},
        {{0, 0, 1}, {0, 1}, {0, 1}, {1}, QFraction{{1}, {1}}},
        {{1}, {1}, {1}, {0, 0}, std::nullopt},
        // y' + y/x = 3x: y = x^2, through the reduced general path.
        {{2}, {0, 2}, {0, 3}, {1}, QFraction{{0, 0, 1}, {1}}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        EXPECT_EQ(ok(solve_rational_rde(c.p, c.q, c.r, c.s)), c.want) << "case " << k;
    }
    // The same equation as case 0, through the entry point that takes f as a polynomial.
    EXPECT_EQ(ok(solve_rational_rde_poly_coeff({}, {1}, {0, 0, 1})), (QFraction{{-1}, {0, 1}}));
    EXPECT_EQ(rde_degree_bound(2, 5, 1, -1), 6);
    EXPECT_EQ(rde_degree_bound(0, -1, -1, 3), 5);
}

TEST(RischRationalRde, SystemsPastTheLimitAreASizeResultNotNone) {
    // 1/x^50000 would need about 5·10^4 unknowns.
    auto r = solve_rational_rde_poly_coeff({}, {1}, x_pow(50000));
    ASSERT_FALSE(r.has_value());
    EXPECT_GT(r.error().unknowns, kMaxRdeUnknowns);
    IntegrationError e = r.error().to_integration_error();
    EXPECT_EQ(e.kind, IntegrationError::Kind::NotImplemented);
    EXPECT_EQ(e.display(), "integrate: not implemented: " + r.error().display());
    EXPECT_NE(e.display().find("50002 unknowns"), std::string::npos) << e.display();
    QPoly s = qpoly_pow(QPoly{1, 1}, 300);
    // Here f = 1/x has a denominator, so the limit is checked on the solver for rational f as
    // well.
    EXPECT_FALSE(solve_rational_rde({1}, {0, 1}, {1}, s).has_value());
    // Many equations with few unknowns: a squarefree denominator of high degree.
    QPoly sq = qpoly_add(x_pow(1500), QPoly{1});
    // x^1500 + 1 has no repeated root, and a pole of y would become at least a double pole in y'.
    // So y can have no pole, which keeps the unknowns few while the equations stay many.
    auto wide = solve_rational_rde_poly_coeff({}, {1}, sq);
    ASSERT_FALSE(wide.has_value());
    EXPECT_GT(wide.error().equations, kMaxRdeEquations);
    // Just inside the limit the solver answers.
    EXPECT_EQ(ok(solve_rational_rde_poly_coeff({}, {-100}, x_pow(101))), (QFraction{{1}, x_pow(100)}));
}

TEST(RischRationalRde, EverySolutionSatisfiesItsEquation) {
    std::mt19937 rng(7);
    int found_general = 0;
    for (int it = 0; it < 30; ++it) {
        // g built from a known y, with a polynomial f: a solution must exist.
        QPoly yd = qpoly_mul(random_poly(rng, rng() % 2), qpoly_pow(random_poly(rng, 1), 1 + rng() % 2));
        RatFn y = RatFn::create(random_poly(rng, rng() % 4), yd);
        // An empty f turns the equation into plain integration.
        QPoly fp = rng() % 4 == 0 ? QPoly{} : random_poly(rng, rng() % 3);
        RatFn f = RatFn::from_poly(fp);
        RatFn g = QX.add(RatFn::derivative(y), QX.mul(f, y));
        auto sol = ok(solve_rational_rde_poly_coeff(fp, g.num, g.den));
        ASSERT_TRUE(sol) << it;
        // With f = 0 a constant can be added to y, so the answer is put into the equation and not
        // compared with the y drawn above.
        EXPECT_TRUE(QX.is_zero(residual(*sol, f, g))) << it;
        EXPECT_EQ(sol->second.back(), 1);
        // The answer must also be in lowest terms; for y = 0 the gcd is the denominator itself.
        EXPECT_EQ(qpoly_degree(qpoly_gcd(sol->first, sol->second)), sol->first.empty() ? qpoly_degree(sol->second) : 0);
        // A rational f = p/q: whatever comes back satisfies the equation.
        RatFn fr = RatFn::create(random_poly(rng, rng() % 3), random_poly(rng, 1 + rng() % 2));
        RatFn gr = QX.add(RatFn::derivative(y), QX.mul(fr, y));
        if (auto s2 = ok(solve_rational_rde(fr.num, fr.den, gr.num, gr.den))) {
            // Counted because the check below is skipped when nothing comes back; the final
            // expectation shows that it ran at least once.
            ++found_general;
            EXPECT_TRUE(QX.is_zero(residual(*s2, fr, gr))) << it;
        }
        // A perturbed right-hand side: none, or a true solution.
        RatFn g3 = QX.add(gr, RatFn::create(QPoly{1}, random_poly(rng, 1)));
        if (auto s3 = ok(solve_rational_rde(fr.num, fr.den, g3.num, g3.den)))
            EXPECT_TRUE(QX.is_zero(residual(*s3, fr, g3))) << it;
    }
    EXPECT_GT(found_general, 0);
}

namespace {
// The outer index is the power of z and the inner list an element of K, so KP({{}, {0, 1}}) is
// √2·z.
KPoly KP(std::initializer_list<V> c) { return KPoly(c); }
const NumberField& sqrt2() {
    // The polynomial t² − 2 defines K, with θ its root: {a, b} means a + b·θ, and θ² = 2.
    static const NumberField K(Rational{}, V{-2, 0, 1});
    return K;
}

// Whether y = n/d solves y' + f·y = gn/gd, by cross-multiplication in K[z].
bool satisfies(const NumberField& K, const KFraction& y, const KPoly& f, const KPoly& gn, const KPoly& gd) {
    // Multiplying y' + f·y = gn/gd by d²·gd gives (n'·d − n·d')·gd + f·n·d·gd = gn·d², which needs
    // no division.
    const auto& [n, d] = y;
    KPoly lhs = kpoly_mul(K, kpoly_sub(K, kpoly_mul(K, kpoly_derivative(K, n), d), kpoly_mul(K, n, kpoly_derivative(K, d))), gd);
    lhs = kpoly_add(K, lhs, kpoly_mul(K, kpoly_mul(K, kpoly_mul(K, f, n), d), gd));
    return kpoly_eq(lhs, kpoly_mul(K, gn, kpoly_mul(K, d, d)));
}
}  // namespace

TEST(RischRdeOverK, Table) {
    const NumberField& K = sqrt2();
    EXPECT_EQ(ok(solve_rde_over_k(K, {}, KP({{0, 1}}), KP({{1}}))), (KFraction{KP({{}, {0, 1}}), KP({{1}})}));
    EXPECT_EQ(ok(solve_rde_over_k(K, {}, KP({{1}}), KP({{}, {}, {1}}))), (KFraction{KP({{-1}}), KP({{}, {1}})}));
    // A zero right-hand numerator gives y = 0 even when the denominator is empty; the next line
    // shows that a non-zero one gives no solution.
    EXPECT_EQ(ok(solve_rde_over_k(K, {}, {}, {})), (KFraction{{}, KP({{1}})}));
    EXPECT_EQ(ok(solve_rde_over_k(K, {}, KP({{1}}), {})), std::nullopt);
    EXPECT_EQ(ok(solve_rde_over_k(K, {}, KP({{1}}), KP({{}, {1}}))), std::nullopt);
    // y' + θ·y = θ·z + 1: y = z.
    EXPECT_EQ(ok(solve_rde_over_k(K, KP({{0, 1}}), KP({{1}, {0, 1}}), KP({{1}}))), (KFraction{KP({{}, {1}}), KP({{1}})}));
    // Default coefficients are empty, hence zero, and this is z^300.
    KPoly z300(301);
    z300.back() = {1};
    auto big = solve_rde_over_k(K, {}, KP({{1}}), z300);
    ASSERT_FALSE(big.has_value());
    EXPECT_GT(big.error().unknowns, kMaxRdeUnknowns);
}

TEST(RischLimitedIntegration, OutcomesTable) {
    const NumberField& K = sqrt2();
    const KPoly one = KP({{1}}), z = KP({{}, {1}}), z2 = KP({{}, {}, {1}}), zp1 = KP({{1}, {1}});
    using L = LimitedIntegration;
    const L na{LimitedOutcome::NotApplicable, {}}, fail{LimitedOutcome::Failure, {}};
    struct Case {
        // With a = an/ad and w = wn/wd, the constant c sought makes a − (k + 1)·c·w the derivative
        // of a rational function.
        KPoly an, ad, wn, wd;
        std::int64_t k;
        L want;
    };
    // 1/z² is already a derivative, so c = 0, written as an empty element. The pole of 1/(z + 1)
    // cannot be cancelled by w = 1/z, which is a failure. k = −1 removes the w term altogether and
    // is not applicable. A zero a with a valid denominator gives c = 0 even if wd is empty, but an
    // empty ad is a failure.
    const Case cases[] = {
        {one, z, one, z, 0, L{LimitedOutcome::Constant, V{1}}},
        {one, z2, one, z, 0, L{LimitedOutcome::Constant, {}}},
        {one, zp1, one, z, 0, fail},
        {one, z, one, zp1, 0, fail},
        // No w term: not applicable, never failure.
        {one, z, one, z, -1, na},
        {one, z, {}, z, 0, na},
        {one, z, one, {}, 0, na},
        {one, z, KP({{0}}), KP({{}}), 3, na},
        {{}, z, one, {}, 0, L{LimitedOutcome::Constant, {}}},
        {one, {}, one, z, 0, fail},
        {{}, {}, one, z, 0, fail},
        // θ/z with w = 1/z and k = 1: 2c = θ, c = θ/2.
        {KP({{0, 1}}), z, one, z, 1, L{LimitedOutcome::Constant, V{0, half}}},
        // k + 1 past the 64-bit range is still formed exactly.
        {one, z, one, z, INT64_MAX,
         L{LimitedOutcome::Constant, V{mpq_class(mpz_class(1), mpz_class("9223372036854775808"))}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto got = limited_integrate_over_k(K, c.an, c.ad, c.wn, c.wd, c.k);
        ASSERT_TRUE(got.has_value()) << i;
        EXPECT_EQ(*got, c.want) << "case " << i;
    }
    KPoly z300(301);
    z300.back() = {1};
    auto big = limited_integrate_over_k(K, one, z300, one, z, 0);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().to_integration_error().kind, IntegrationError::Kind::NotImplemented);
}

TEST(RischRdeOverK, EverySolutionSatisfiesItsEquation) {
    const NumberField& K = sqrt2();
    std::mt19937 rng(13);
    auto elem = [&] {
        // The second entry can come out as 2/2 or −2/2, so it is reduced before use.
        V v{mpq_class(int(rng() % 7) - 3), mpq_class(int(rng() % 5) - 2, 2)};
        v[1].canonicalize();
        // Adding zero keeps the value and passes it through K's own arithmetic.
        return nf_add(K, v, {});
    };
    auto rnd = [&](int deg) {
        KPoly p;
        for (int i = 0; i < deg; ++i) p.push_back(elem());
        // The leading coefficient 1 makes the polynomial monic of degree deg; rnd(0) is the
        // constant 1.
        p.push_back({1});
        return p;
    };
    int limited = 0;
    for (int it = 0; it < 15; ++it) {
        KPoly yn = rnd(rng() % 3), yd = kpoly_mul(K, rnd(rng() % 2), kpoly_pow(K, rnd(1), 1 + rng() % 2));
        // y is brought to lowest terms before g is formed from it, so a common factor does not
        // inflate yd².
        auto y0 = *kpoly_gcd(K, yn, yd);
        yn = *kpoly_exquo(K, yn, y0);
        yd = *kpoly_exquo(K, yd, y0);
        KPoly f = rng() % 3 == 0 ? KPoly{} : rnd(rng() % 2);
        // g = y' + f·y = (yn'·yd − yn·yd' + f·yn·yd) / yd².
        KPoly gn = kpoly_add(K, kpoly_sub(K, kpoly_mul(K, kpoly_derivative(K, yn), yd), kpoly_mul(K, yn, kpoly_derivative(K, yd))),
                             kpoly_mul(K, kpoly_mul(K, f, yn), yd));
        KPoly gd = kpoly_mul(K, yd, yd);
        auto sol = ok(solve_rde_over_k(K, f, gn, gd));
        ASSERT_TRUE(sol) << it;
        EXPECT_TRUE(satisfies(K, *sol, f, gn, gd)) << it;
        // The denominator returned must be monic, as over Q(x).
        EXPECT_EQ(sol->second.back(), V{1});
        // Limited integration of a = y' + c·w for a known constant c.
        NfElem c = elem();
        KPoly wn = rnd(0), wd = rnd(1 + rng() % 2);
        // gn/gd + c·wn/wd over the common denominator gd·wd.
        KPoly an = kpoly_add(K, kpoly_mul(K, gn, wd), kpoly_mul(K, kpoly_scale(K, wn, c), gd));
        KPoly ad = kpoly_mul(K, gd, wd);
        // Only with f = 0 is gn/gd equal to y'. Otherwise a would contain f·y as well, and no
        // suitable constant need exist.
        if (kpoly_degree(f) >= 0) continue;
        auto li = limited_integrate_over_k(K, an, ad, wn, wd, 0);
        ASSERT_TRUE(li.has_value());
        ++limited;
        // The constant may differ from the one drawn: if wd is a square such as (z + 1)², w itself
        // is a derivative and any c works. So the returned c is tested by solving for y.
        ASSERT_EQ(li->outcome, LimitedOutcome::Constant) << it;
        {
            // y' = a − c·w must have a rational solution for the returned c.
            KPoly rn = kpoly_sub(K, kpoly_mul(K, an, wd), kpoly_mul(K, kpoly_scale(K, wn, li->c), ad));
            // This denominator is not reduced, so the solver also has to cope with common factors.
            KPoly rd = kpoly_mul(K, ad, wd);
            auto y = ok(solve_rde_over_k(K, {}, rn, rd));
            ASSERT_TRUE(y) << it;
            EXPECT_TRUE(satisfies(K, *y, {}, rn, rd)) << it;
        }
    }
    // Rounds with a non-zero f skip the limited integration, so this makes sure that at least
    // three reached it.
    EXPECT_GT(limited, 2);
}
