/*
 * Checks the expansion of plane curves into rational branches from the bottom up: divisors,
 * rational roots and factors first, then Newton polygons, then whole branches and the local series
 * built from them. Fixed inputs pin exact values and also their order, since list comparisons fail
 * on a reordered result. Where no value is known beforehand, the tests derive one another way: a
 * plain divisor search gives the expected roots, and random branches are put back into their
 * curve. Polynomials are coefficient vectors from the constant term up; a curve term is {x degree,
 * y degree, coefficient}.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/panic.hpp"
#include "puiseux/curve.hpp"
#include "puiseux/local_series.hpp"
#include "puiseux/newton.hpp"
#include "puiseux_test_util.hpp"

namespace quenlith::puiseux {
namespace {

using testing::Q;
using poly::qpoly_mul;
using poly::qpoly_pow;

std::vector<mpz_class> Z(std::initializer_list<long> v) { return {v.begin(), v.end()}; }
std::vector<mpq_class> Qs(std::initializer_list<mpq_class> v) { return {v.begin(), v.end()}; }

TEST(PuiseuxCurve, BinomialAndDivisors) {
    EXPECT_EQ(binomial_integer(5, 2), 10);
    EXPECT_EQ(binomial_integer(3, 5), 0);
    EXPECT_EQ(binomial_integer(0, 0), 1);
    struct Case {
        long n;
        std::vector<mpz_class> want;
    };
    // Divisors come in pairs d, |n|/d with d rising, so 12 gives 1, 12, 2, 6, 3, 4. The root of a
    // square appears once (6 for 36), the sign is dropped, and 0 yields just 1.
    for (const Case& c : {Case{12, Z({1, 12, 2, 6, 3, 4})}, Case{-9, Z({1, 9, 3})}, Case{0, Z({1})},
                          Case{1, Z({1})}, Case{36, Z({1, 36, 2, 18, 3, 12, 4, 9, 6})}})
        EXPECT_EQ(integer_divisors(mpz_class(c.n)), c.want) << c.n;
    // A 120-bit semiprime is factored, not walked up to its square root.
    mpz_class p = mpz_class(1) << 59, q = mpz_class(1) << 60;
    mpz_nextprime(p.get_mpz_t(), p.get_mpz_t());
    mpz_nextprime(q.get_mpz_t(), q.get_mpz_t());
    EXPECT_EQ(integer_divisors(p * q), (std::vector<mpz_class>{1, p * q, p, q}));
    mpz_class big = mpz_class(1) << 200;
    EXPECT_FALSE(integer_divisors(big + 1).has_value());
}

TEST(PuiseuxCurve, RationalRootsAndFactors) {
    // x³ − x: the root 0 leads, then 1 before −1. Below, a polynomial without rational roots, even
    // the zero polynomial, must give an empty list and not a missing value.
    EXPECT_EQ(qpoly_rational_roots(Qs({0, -1, 0, 1})), Qs({0, 1, -1}));
    EXPECT_EQ(qpoly_rational_roots(Qs({-1, 0, 2})), Qs({}));
    EXPECT_EQ(qpoly_rational_roots(Qs({0, 0, 0, 0, 5})), Qs({0}));
    EXPECT_EQ(qpoly_rational_roots(Qs({7})), Qs({}));
    EXPECT_EQ(qpoly_rational_roots(Qs({})), Qs({}));
    // x³ + 10³⁹: the root −10¹³ is found without enumerating divisors of 10³⁹.
    QPoly huge{mpq_class(mpz_class("1000000000000000000000000000000000000000")), 0, 0, 1};
    EXPECT_EQ(qpoly_rational_roots(huge), Qs({mpq_class(mpz_class("-10000000000000"))}));

    // The product is x²·(x − 1)²·(x + 2). Two factors are expected, so the power of x is left out
    // and the repeated x − 1 is listed once; a pure power such as 3x² below gives an empty list.
    auto f = qpoly_factor(qpoly_mul(qpoly_mul(QPoly{0, 0, 1}, qpoly_pow(QPoly{-1, 1}, 2)), QPoly{2, 1}));
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->size(), 2u);
    for (const auto& q : *f) EXPECT_EQ(q.degree, 1u);
    EXPECT_TRUE(qpoly_factor(Qs({3}))->empty());
    EXPECT_TRUE(qpoly_factor(Qs({0, 0, 3}))->empty());
}

// The order of the divisor search: ±p/q over p | b₀ (outer), q | b_m
// (inner), + before −, each root where first met.
std::vector<mpq_class> roots_by_search(const std::vector<long>& b) {
    std::vector<mpq_class> out;
    // Skips the power of x, so that p runs over the divisors of a nonzero coefficient. At least
    // one entry of b must be nonzero, or the loop below runs off the end.
    std::size_t low = 0;
    while (b[low] == 0) ++low;
    if (low > 0) out.emplace_back(0);
    const auto ps = *integer_divisors(mpz_class(b[low])), qs = *integer_divisors(mpz_class(b.back()));
    for (const auto& p : ps)
        for (const auto& q : qs)
            for (int s : {1, -1}) {
                mpq_class c{mpz_class(p * s), q};
                // Without lowest terms 2/4 and 1/2 would not compare equal, and the duplicate
                // check would let the same root in twice.
                c.canonicalize();
                if (std::find(out.begin(), out.end(), c) != out.end()) continue;
                mpq_class v = 0;
                for (std::size_t i = b.size(); i-- > 0;) v = v * c + b[i];
                if (v == 0) out.push_back(c);
            }
    return out;
}

TEST(PuiseuxCurve, RationalRootOrderMatchesDivisorSearch) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> num(-6, 6), den(1, 4), count(1, 4);
    for (int trial = 0; trial < 200; ++trial) {
        QPoly p{mpq_class(std::uniform_int_distribution<int>(1, 3)(rng))};
        const int k = count(rng);
        for (int i = 0; i < k; ++i) {
            mpq_class r(num(rng), den(rng));
            r.canonicalize();
            // For r = n/d this is the factor d·x − n, for instance 2x − 3 for 3/2. Integer
            // coefficients matter because the loop below reads numerators only and would lose a
            // denominator.
            p = qpoly_mul(p, QPoly{-r * r.get_den(), mpq_class(r.get_den())});
        }
        p = qpoly_mul(p, QPoly{mpq_class(std::uniform_int_distribution<int>(1, 5)(rng)), 0, 1});
        std::vector<long> b;
        for (const auto& c : p) b.push_back(c.get_num().get_si());
        EXPECT_EQ(*qpoly_rational_roots(p), roots_by_search(b)) << trial;
    }
}

TEST(PuiseuxNewton, Polygon) {
    auto pts = [](std::initializer_list<std::pair<long, std::uint32_t>> v) {
        std::vector<CurveExponent> out;
        for (auto [e, j] : v) out.push_back({mpq_class(e), j});
        return out;
    };
    // An edge needs two different y degrees, with the x exponent falling as the y degree rises. No
    // point, a single point, one shared y degree and the rising pair (0, 0), (1, 1) therefore give
    // none.
    EXPECT_TRUE(newton_polygon({}).empty());
    EXPECT_TRUE(newton_polygon(pts({{1, 2}})).empty());
    EXPECT_TRUE(newton_polygon(pts({{1, 2}, {0, 2}})).empty());
    EXPECT_TRUE(newton_polygon(pts({{0, 0}, {1, 1}})).empty());
    // gamma is the drop in x exponent divided by the gain in y degree: from (1, 0) to (0, 2) that
    // is 1/2, the exponent of y in y² = x.
    auto e1 = newton_polygon(pts({{1, 0}, {0, 2}}));
    ASSERT_EQ(e1.size(), 1u);
    EXPECT_EQ(e1[0].gamma, Q(1, 2));
    auto e2 = newton_polygon(pts({{2, 0}, {1, 1}, {0, 2}}));
    ASSERT_EQ(e2.size(), 1u);
    EXPECT_EQ(e2[0].gamma, 1);
    EXPECT_EQ(e2[0].points.size(), 3u);
    auto e3 = newton_polygon(pts({{3, 0}, {1, 1}, {0, 3}}));
    ASSERT_EQ(e3.size(), 2u);
    EXPECT_EQ(e3[0].gamma, 2);
    EXPECT_EQ(e3[1].gamma, Q(1, 2));
    auto e4 = newton_polygon(pts({{1, 1}, {4, 1}, {0, 2}}));
    ASSERT_EQ(e4.size(), 1u);
    EXPECT_EQ(e4[0].gamma, 1);
    EXPECT_EQ(e4[0].points, pts({{1, 1}, {0, 2}}));
}

TEST(PuiseuxNewton, CollectEdgeTerms) {
    TermMap m{{{Q(0), 1}, Q(3)}, {{Q(0), 2}, Q(5)}};
    EXPECT_TRUE(collect_edge_terms({}, m).empty());
    auto r = collect_edge_terms({{Q(0), 2}, {Q(0), 1}, {Q(0), 2}}, m);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].second, 5);
    EXPECT_EQ(r[1].second, 3);
    EXPECT_EQ(r[2].second, 5);
    try {
        collect_edge_terms({{Q(1), 1}}, m);
        FAIL();
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "no entry found for key");
    }
}

struct BranchCase {
    const char* name;
    std::vector<CurveTerm> curve;
    mpq_class at;
    std::uint32_t precision;
    std::vector<std::vector<std::pair<mpq_class, mpq_class>>> terms;
    std::uint64_t ramification;
    std::optional<mpq_class> precision_out;
};

TEST(PuiseuxCurve, RationalBranchExamples) {
    // In y² = x at 1, with t = x − 1, y = ±(1 + t/2 − t²/8 + …); precision 3 keeps exponents below
    // 3 and is reported back. A branch that ends exactly, like y = x² + x³, reports no precision.
    // y² = 2 + x gives no branch, as √2 is irrational.
    const std::vector<BranchCase> cases = {
        {"y2-x3", {{0, 2, 1}, {3, 0, -1}}, 0, 5, {{{Q(3, 2), 1}}, {{Q(3, 2), -1}}}, 2, std::nullopt},
        {"y-x2-x3", {{0, 1, 1}, {2, 0, -1}, {3, 0, -1}}, 0, 5, {{{2, 1}, {3, 1}}}, 1, std::nullopt},
        {"y2-x at 1", {{0, 2, 1}, {1, 0, -1}}, 1, 3,
         {{{0, 1}, {1, Q(1, 2)}, {2, Q(-1, 8)}}, {{0, -1}, {1, Q(-1, 2)}, {2, Q(1, 8)}}}, 1, Q(3)},
        {"y2-x2+x at 1", {{0, 2, 1}, {2, 0, -1}, {1, 0, 1}}, 1, 3,
         {{{Q(1, 2), 1}, {Q(3, 2), Q(1, 2)}, {Q(5, 2), Q(-1, 8)}}, {{Q(1, 2), -1}, {Q(3, 2), Q(-1, 2)}, {Q(5, 2), Q(1, 8)}}},
         2, Q(3)},
        {"y2-2-x", {{0, 2, 1}, {0, 0, -2}, {1, 0, -1}}, 0, 3, {}, 1, std::nullopt},
        {"y3-x", {{0, 3, 1}, {1, 0, -1}}, 0, 4, {{{Q(1, 3), 1}}}, 3, std::nullopt},
        {"x2+x3", {{2, 0, 1}, {3, 0, 1}}, 0, 4, {}, 1, std::nullopt},
        {"y-1 precision 0", {{0, 1, 1}, {0, 0, -1}}, 0, 0, {{{0, 1}}}, 1, std::nullopt},
        {"empty", {{2, 1, 3}, {2, 1, -3}}, 0, 3, {}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = curve_translate(c.curve, c.at, c.precision);
        ASSERT_EQ(got.size(), c.terms.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].terms.size(), c.terms[i].size()) << c.name;
            for (std::size_t k = 0; k < got[i].terms.size(); ++k) {
                EXPECT_EQ(got[i].terms[k].exponent, c.terms[i][k].first) << c.name;
                EXPECT_EQ(got[i].terms[k].coefficient, c.terms[i][k].second) << c.name;
            }
            EXPECT_EQ(got[i].ramification, c.ramification) << c.name;
            EXPECT_EQ(got[i].precision, c.precision_out) << c.name;
        }
    }
}

// Branches that the recursion gives up on (its depth limit) claim only the
// terms they have: (1 − x)·y = x has y = x + x² + …, one level per term.
TEST(PuiseuxCurve, DepthLimitedBranchClaimsOnlyWhatItFound) {
    std::vector<CurveTerm> curve{{0, 1, 1}, {1, 1, -1}, {1, 0, -1}};
    auto got = rational_branches_at_origin(curve, 200);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].precision.has_value());
    EXPECT_LT(*got[0].precision, 200);
    EXPECT_EQ(got[0].terms.size(), kMaxPuiseuxDepth);
    EXPECT_TRUE(testing::vanishes_to_precision(curve, got[0]));
}

TEST(PuiseuxCurve, WideDenominatorsEndTheBranch) {
    // 2⁴⁰ and 3³⁰ are coprime and 3³⁰ is above 2⁴⁷, so their lcm is above 2⁸⁷ and can't serve as a
    // 64-bit ramification.
    const mpz_class two40 = mpz_class(1) << 40, three30 = [] {
        mpz_class r;
        mpz_ui_pow_ui(r.get_mpz_t(), 3, 30);
        return r;
    }();
    RationalBranch b = make_rational_branch({{mpq_class(1, two40), 1}, {mpq_class(1, three30), 2}, {2, 3}}, std::nullopt);
    // Sorted, 1/3³⁰ comes first; with 1/2⁴⁰ the lcm passes 64 bits.
    EXPECT_EQ(b.ramification, three30.get_ui());
    EXPECT_EQ(b.terms.size(), 1u);
    ASSERT_TRUE(b.precision.has_value());
    // The precision is the exponent of the first term dropped, so the branch stays true below it.
    // The later term 3x² goes too, although its exponent fits.
    EXPECT_EQ(*b.precision, mpq_class(1, two40));
    // An exponent whose key t^(e·r) does not fit in 64 bits ends it too.
    RationalBranch c = make_rational_branch({{1, 1}, {mpq_class(mpz_class(1) << 70), 1}}, std::nullopt);
    EXPECT_EQ(c.terms.size(), 1u);
    EXPECT_EQ(c.precision, mpq_class(mpz_class(1) << 70));
    EXPECT_EQ(make_rational_branch({{Q(1, 2), 1}, {Q(2, 3), 1}}, std::nullopt).ramification, 6u);
}

TEST(PuiseuxCurve, RandomBranchesVanishOnTheirCurves) {
    std::mt19937 rng(12101);
    std::uniform_int_distribution<int> coef(-3, 3), deg(0, 4), ydeg(1, 3), at(-2, 2);
    int checked = 0;
    for (int trial = 0; trial < 150; ++trial) {
        // (y − r(x))·G(x, y) + x^k·H(x): rational branches through chosen points.
        std::vector<CurveTerm> curve;
        const int terms = 2 + deg(rng);
        for (int i = 0; i < terms; ++i)
            curve.push_back({static_cast<std::uint32_t>(deg(rng)), static_cast<std::uint32_t>(ydeg(rng) - 1),
                             mpq_class(coef(rng))});
        curve.push_back({0, static_cast<std::uint32_t>(ydeg(rng)), mpq_class(1)});
        const mpq_class a(at(rng));
        const std::uint32_t prec = 1 + static_cast<std::uint32_t>(deg(rng));
        for (const auto& b : curve_translate(curve, a, prec)) {
            std::vector<CurveTerm> moved;
            // The branch is in x − a: test it on F(x + a, y).
            for (const auto& t : curve)
                for (std::uint32_t i = 0; i <= t.x_degree; ++i) {
                    // Binomial expansion: c·x^d becomes the sum of c·C(d, i)·a^(d − i)·x^i, and
                    // the inner loop multiplies by a exactly d − i times. With a = 2, x² turns
                    // into 4 + 4x + x². At a = 0 only i = d survives the zero test.
                    mpq_class v = t.coefficient * mpq_class(binomial_integer(t.x_degree, i));
                    for (std::uint32_t r = i; r < t.x_degree; ++r) v *= a;
                    if (v != 0) moved.push_back({i, t.y_degree, v});
                }
            EXPECT_TRUE(testing::vanishes_to_precision(moved, b)) << trial;
            ++checked;
        }
    }
    // The check above runs only for branches found, so an expansion that returned none would pass
    // without this floor.
    EXPECT_GT(checked, 50);
}

TEST(PuiseuxSeries, LocalSeriesExamples) {
    EXPECT_TRUE(poly_series_at_point(QPoly{}, 1, 1, 5).empty());
    EXPECT_TRUE(poly_series_at_point(QPoly{1, 1}, 1, 1, 0).empty());
    // The arguments after the polynomial are the point, the ramification and the precision. With x
    // = 1 + s², x² − 1 = 2s² + s⁴.
    EXPECT_EQ(poly_series_at_point(QPoly{-1, 0, 1}, 1, 2, 10), (LocalSeries{{2, 2}, {4, 1}}));
    EXPECT_FALSE(series_inverse({}, 3).has_value());
    EXPECT_EQ(*series_inverse({{0, 2}}, 3), (LocalSeries{{0, Q(1, 2)}}));
    // 1/(x⁻¹ + 1) = x − x² + …, and precision 2 keeps just the exponent 1. The empty series above
    // is zero and has no inverse.
    EXPECT_EQ(*series_inverse({{-1, 1}, {0, 1}}, 2), (LocalSeries{{1, 1}}));
    EXPECT_EQ(*series_inverse({{2, 1}}, 0), (LocalSeries{{-2, 1}}));
    EXPECT_EQ(series_mul({{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, 2), (LocalSeries{{0, 1}, {1, 2}}));
    RationalBranch br{{{Q(1, 2), 3}, {1, -1}}, 2, std::nullopt};
    EXPECT_EQ(branch_series(br), (LocalSeries{{1, 3}, {2, -1}}));
    const RatFn zero = RatFn::from_i64(0), one = RatFn::from_i64(1);
    const LocalSeries ys{{1, 3}, {5, 1}};
    // The weights are the coefficients of 1, y, …, so {0, 1} returns y itself, with s⁵ cut off by
    // precision 4.
    EXPECT_EQ(series_at_place(std::vector<RatFn>{zero, one}, 0, 1, 4, ys), (LocalSeries{{1, 3}}));
    EXPECT_EQ(series_at_place(std::vector<RatFn>{one}, 0, 1, 4, ys), (LocalSeries{{0, 1}}));
    EXPECT_TRUE(series_at_place(std::vector<RatFn>{zero, zero}, 0, 1, 4, ys).empty());
    // 1/(1 − x) at 0 times (1 − x) is 1 to the precision.
    const RatFn geo = RatFn::create(QPoly{1}, QPoly{1, -1});
    auto s = series_at_place(std::vector<RatFn>{geo}, 0, 1, 6, {});
    EXPECT_EQ(series_mul(s, poly_series_at_point(QPoly{1, -1}, 0, 1, 6), 6), (LocalSeries{{0, 1}}));
}

}  // namespace
}  // namespace quenlith::puiseux
