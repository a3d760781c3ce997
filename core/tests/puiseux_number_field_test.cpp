/*
 * Exercises the expansion of curves whose points or coefficients lie in a number field K =
 * Q[z]/(m): first curve and root operations over K, then extensions of K, then complete
 * expansions. A field element is a coefficient vector in z and the empty vector is zero. Where
 * values aren't fixed by hand, results are put back: branches are substituted into their curve by
 * exact arithmetic, and roots and factors are multiplied together and compared with the input. The
 * expansions differ on a root outside K: puiseux_expand counts it as lost, while puiseux_series_at
 * and puiseux_expand_all enlarge the field.
 */
#include <gtest/gtest.h>

#include <random>

#include "puiseux/expand.hpp"
#include "puiseux/expand_all.hpp"
#include "puiseux/extension.hpp"
#include "puiseux/kcurve.hpp"
#include "puiseux/kroots.hpp"
#include "puiseux/place.hpp"
#include "puiseux_test_util.hpp"

namespace quenlith::puiseux {
namespace {

using testing::Q;
using poly::qpoly_monic;
using poly::qpoly_trim;

NumberField field(QPoly m) { return NumberField(field::Rational{}, std::move(m)); }
const NumberField kSqrt2 = field({-2, 0, 1});
const NfElem z{0, 1};

// F(x, y(x)) over L for a branch with coefficients in L, exact: a map from
// the exponent of x to a nonzero element.
std::map<mpq_class, NfElem> substitute(const NumberField& l, const KCurve& f, const std::vector<KSeriesTerm>& y) {
    using Sum = std::map<mpq_class, NfElem>;
    auto mul = [&](const Sum& a, const Sum& b) {
        Sum r;
        for (const auto& [i, u] : a)
            for (const auto& [j, v] : b) r[i + j] = field::nf_add(l, r[i + j], field::nf_mul(l, u, v));
        // Cancelled terms must go: vanishes() reads the lowest key left as the order of the
        // remainder, and a stored zero there would fail a correct branch.
        std::erase_if(r, [](const auto& e) { return field::nf_is_zero(e.second); });
        return r;
    };
    Sum ys;
    for (const auto& t : y) ys[t.exponent] = field::nf_add(l, ys[t.exponent], t.coefficient);
    Sum out;
    for (const auto& [key, c] : f) {
        // Starts at c·x^e and multiplies by y(x) once per y degree, so a term without y passes
        // through unchanged.
        Sum p{{key.x_exponent, c}};
        for (std::uint32_t j = 0; j < key.y_degree; ++j) p = mul(p, ys);
        for (const auto& [k, v] : p) out[k] = field::nf_add(l, out[k], v);
    }
    std::erase_if(out, [](const auto& e) { return field::nf_is_zero(e.second); });
    return out;
}

bool vanishes(const NumberField& l, const KCurve& f, const std::vector<KSeriesTerm>& y,
              const std::optional<mpq_class>& precision) {
    auto rest = substitute(l, f, y);
    // No precision claims an exact branch, so nothing at all may remain. Otherwise the lowest
    // exponent left must reach the precision: y = z cut at precision 1 on the curve y = z + x
    // leaves −x, which passes.
    if (!precision) return rest.empty();
    return rest.empty() || rest.begin()->first >= *precision;
}

// Shifting x by the empty element, zero, lifts the rational coefficients into L and moves nothing.
KCurve over(const NumberField& l, const std::vector<CurveTerm>& curve) { return kcurve_translate_x(l, curve, {}); }

TEST(PuiseuxKCurve, Operations) {
    // (x + z)² = 2 + 2z·x + x², because z² = 2.
    KCurve t = kcurve_translate_x(kSqrt2, std::vector<CurveTerm>{{2, 0, 1}}, z);
    EXPECT_EQ(t, (KCurve{{{Q(0), 0}, {2}}, {{Q(1), 0}, {0, 2}}, {{Q(2), 0}, {1}}}));
    EXPECT_TRUE(kcurve_translate_x(kSqrt2, std::vector<CurveTerm>{{1, 1, 3}, {1, 1, -3}}, z).empty());
    EXPECT_EQ(kcurve_translate_x(kSqrt2, std::vector<CurveTerm>{{1, 1, 3}, {1, 1, 2}}, {}), (KCurve{{{Q(1), 1}, {5}}}));
    const NfElem b{1, 1};
    KCurve s = kcurve_shift_y(kSqrt2, KCurve{{{Q(0), 2}, {1}}}, b);
    EXPECT_EQ(s, (KCurve{{{Q(0), 0}, field::nf_mul(kSqrt2, b, b)}, {{Q(0), 1}, {2, 2}}, {{Q(0), 2}, {1}}}));
    KCurve d{{{Q(3, 2), 0}, {1}}, {{Q(2), 1}, {1}}};
    kcurve_drop_x_power(d);
    EXPECT_EQ(d, (KCurve{{{Q(0), 0}, {1}}, {{Q(1, 2), 1}, {1}}}));
    EXPECT_EQ(kdegree_map_to_kpoly(kSqrt2, {{0, {1}}, {3, {2}}}), (KPoly{{1}, {}, {}, {2}}));
    EXPECT_TRUE(kdegree_map_to_kpoly(kSqrt2, {}).empty());
    EXPECT_EQ(nf_pow(kSqrt2, {}, 0), NfElem{1});
    EXPECT_EQ(qpoly_eval_in_nf(kSqrt2, QPoly{3}, z), NfElem{3});
    EXPECT_TRUE(qpoly_eval_in_nf(kSqrt2, QPoly{}, z).empty());
    EXPECT_TRUE(kcurve_embed(kSqrt2, KCurve{{{Q(0), 0}, {}}}, z).empty());
}

TEST(PuiseuxKRoots, RootsInK) {
    struct Case {
        const char* name;
        KPoly g;
        std::vector<NfElem> roots;
        // Expected count of roots not returned. y² − 2 counts two here, although
        // kpoly_roots_and_factors below does return both for the same polynomial.
        std::uint64_t lost;
    };
    const std::vector<Case> cases = {
        {"zero", {{}, {}}, {}, 0},
        {"y^3", {{}, {}, {}, {1}}, {NfElem{}}, 0},
        {"y^2-2", {{-2}, {}, {1}}, {}, 2},
        {"y-z", {{0, -1}, {1}}, {z}, 0},
        {"y^2-2z", {{0, -2}, {}, {1}}, {}, 2},
        {"y(y-1)", {{}, {-1}, {1}}, {NfElem{}, NfElem{1}}, 0},
    };
    for (const auto& c : cases) {
        auto [roots, lost] = kpoly_roots_in_k(kSqrt2, c.g);
        EXPECT_EQ(roots, c.roots) << c.name;
        EXPECT_EQ(lost, c.lost) << c.name;
    }
    // The norm multiplies the conjugates: (y − √2)·(y + √2) = y² − 2. A constant goes the same
    // way, so 3 gives 9 and z gives −2.
    EXPECT_EQ(kpoly_norm(kSqrt2, KPoly{{0, -1}, {1}}), (QPoly{-2, 0, 1}));
    EXPECT_EQ(kpoly_norm(kSqrt2, KPoly{{3}}), (QPoly{9}));
    EXPECT_EQ(kpoly_norm(kSqrt2, KPoly{z}), (QPoly{-2}));
    EXPECT_EQ(qpoly_rem(QPoly{0, 0, 1}, QPoly{-1, 1}), QPoly{1});
    EXPECT_EQ(qpoly_rem(QPoly{1, 2, 0}, QPoly{0, 0, 0, 1}), (QPoly{1, 2}));
}

// Over 2z² − 1 the samples of z·y + 1 change degree in z (at y = 0 it is the
// constant 1): the norm is taken over the monic modulus, and −2z = −1/z is
// found.
TEST(PuiseuxKRoots, NonMonicModulus) {
    const NumberField k = field({-1, 0, 2});
    // g = z·y + 1 has the root −1/z, and 2z² = 1 makes that −2z. Its norm is 1 − y²/2, so the last
    // check makes it monic before comparing with y² − 2.
    const KPoly g{{1}, z};
    auto [roots, lost] = kpoly_roots_in_k(k, g);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], (NfElem{0, -2}));
    EXPECT_EQ(lost, 0u);
    EXPECT_TRUE(field::nf_is_zero(field::nf_add(k, field::nf_mul(k, z, roots[0]), {1})));
    EXPECT_EQ(qpoly_monic(*kpoly_norm(k, g)), (QPoly{-2, 0, 1}));
}

TEST(PuiseuxKRoots, RootsAndFactorsExamples) {
    auto a = kpoly_roots_and_factors(kSqrt2, KPoly{{-2}, {1}});
    EXPECT_EQ(a.roots, std::vector<NfElem>{NfElem{2}});
    EXPECT_TRUE(a.factors.empty());
    // y² − z has no root in K, since √(√2) has degree 4 over Q, so it comes back as one quadratic
    // factor.
    auto b = kpoly_roots_and_factors(kSqrt2, KPoly{{0, -1}, {}, {1}});
    EXPECT_TRUE(b.roots.empty());
    ASSERT_EQ(b.factors.size(), 1u);
    EXPECT_EQ(b.factors[0].degree, 2u);
    auto c = kpoly_roots_and_factors(kSqrt2, KPoly{{-2}, {}, {1}});
    EXPECT_EQ(c.roots.size(), 2u);
    EXPECT_TRUE(c.factors.empty());
    EXPECT_TRUE(kpoly_roots_and_factors(kSqrt2, KPoly{{}, {}}).roots.empty());
    EXPECT_EQ(kpoly_roots_and_factors(kSqrt2, KPoly{{}, {}, {}, {1}}).roots, std::vector<NfElem>{NfElem{}});
    // (y − 1)²·(y − z): the square-free part is split, not handed on whole.
    KPoly rep = field::kpoly_mul(kSqrt2, field::kpoly_pow(kSqrt2, KPoly{{-1}, {1}}, 2), KPoly{{0, -1}, {1}});
    auto d = kpoly_roots_and_factors(kSqrt2, rep);
    EXPECT_EQ(d.roots.size(), 2u);
    EXPECT_EQ(d.unsplit, 0u);
    EXPECT_EQ(kpoly_shift(kSqrt2, KPoly{{}, {}, {1}}, {1}), (KPoly{{1}, {2}, {1}}));
}

TEST(PuiseuxKRoots, RandomSplitsMultiplyBack) {
    std::mt19937 rng(12132);
    std::uniform_int_distribution<int> c(-3, 3);
    const NumberField k = field({-3, 0, 1});
    for (int trial = 0; trial < 25; ++trial) {
        KPoly g{{1}};
        const int lin = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int i = 0; i < lin; ++i) g = field::kpoly_mul(k, g, KPoly{{mpq_class(c(rng)), mpq_class(c(rng))}, {1}});
        // y² − (a + z): irreducible over Q(√3) for most a.
        g = field::kpoly_mul(k, g, KPoly{{mpq_class(c(rng)), -1}, {}, {1}});
        auto split = kpoly_roots_and_factors(k, g);
        ASSERT_EQ(split.unsplit, 0u) << trial;
        KPoly prod{{1}};
        for (const auto& r : split.roots) {
            NfElem v;
            for (std::size_t i = g.size(); i-- > 0;) v = field::nf_add(k, field::nf_mul(k, v, r), g[i]);
            EXPECT_TRUE(field::nf_is_zero(v)) << trial;
            prod = field::kpoly_mul(k, prod, KPoly{field::nf_neg(k, r), {1}});
        }
        for (const auto& f : split.factors) prod = field::kpoly_mul(k, prod, f.factor);
        auto gm = *field::kpoly_monic(k, g);
        // Dividing g by gcd(g, g′) strips repeats, because the split lists a repeated root once.
        // Multiplicities left in would make the two products differ.
        auto sf = *field::kpoly_exquo(k, gm, *field::kpoly_gcd(k, gm, field::kpoly_derivative(k, gm)));
        EXPECT_TRUE(field::kpoly_eq(prod, *field::kpoly_monic(k, sf))) << trial;
    }
}

TEST(PuiseuxExtension, PrimitiveElement) {
    auto e = nf_primitive_extension(kSqrt2, KPoly{{0, -1}, {}, {1}});
    ASSERT_TRUE(e.has_value());
    // This is the minimal polynomial of θ = β + √2 with β² = √2: squaring θ² + 2 = √2·(2θ + 1)
    // gives θ⁴ − 4θ² − 8θ + 2 = 0. The next checks confirm both images inside the new field: β² is
    // the old generator, and the square of that is 2.
    EXPECT_EQ(e->modulus, (QPoly{2, -8, -4, 0, 1}));
    const NumberField l = field(e->modulus);
    EXPECT_EQ(field::nf_mul(l, e->root_image, e->root_image), e->generator_image);
    EXPECT_EQ(field::nf_mul(l, e->generator_image, e->generator_image), NfElem{2});
    EXPECT_FALSE(nf_primitive_extension(kSqrt2, KPoly{{-1}, {1}}).has_value());
    KPoly nine(10);
    nine[0] = {0, -1};
    // y⁹ − z would make a field of degree 2·9 = 18 and is refused; the quartic over k4 below, of
    // degree 4·4 = 16, is accepted.
    nine[9] = {1};
    EXPECT_FALSE(nf_primitive_extension(kSqrt2, nine).has_value());
    // y² − 2 splits over Q(√2): no field rests on it.
    EXPECT_FALSE(nf_primitive_extension(kSqrt2, KPoly{{-2}, {}, {1}}).has_value());
    const NumberField k4 = field({-2, 0, 0, 0, 1});
    KPoly quartic{{0, -1}, {}, {}, {}, {1}};
    auto e16 = nf_primitive_extension(k4, quartic);
    ASSERT_TRUE(e16.has_value());
    EXPECT_EQ(e16->modulus.size(), 17u);
    EXPECT_FALSE(qmatrix_solve({{0, 0}, {0, 1}}, {1, 1}, 2).has_value());
    EXPECT_EQ(qmatrix_solve({{1, 0}, {0, 1}}, {3, 4}, 2), (std::vector<mpq_class>{3, 4}));
}

TEST(PuiseuxExpand, Examples) {
    const std::vector<CurveTerm> y_minus_2{{0, 1, 1}, {0, 0, -2}}, y_minus_x{{0, 1, 1}, {1, 0, -1}};
    const QPoly p{-2, 0, 1};
    auto [a, la] = puiseux_expand(y_minus_2, p, 3);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].terms.size(), 1u);
    EXPECT_EQ(a[0].terms[0].coefficient, NfElem{2});
    EXPECT_FALSE(a[0].precision.has_value());
    // At α = √2, y = x is α + (x − α), which ends after two terms and is exact. At precision 1 the
    // second term is cut, and the branch reports precision 1.
    auto [b, lb] = puiseux_expand(y_minus_x, p, 2);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0].terms.size(), 2u);
    EXPECT_EQ(b[0].terms[0].coefficient, z);
    EXPECT_FALSE(b[0].precision.has_value());
    auto [c, lc] = puiseux_expand(y_minus_x, p, 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].terms.size(), 1u);
    EXPECT_EQ(c[0].precision, Q(1));
    // y² = x² − 2 at x = α + t is 2αt + t², so the leading coefficient would be √(2α), outside K.
    // Both branches are counted as lost.
    auto [d, ld] = puiseux_expand(std::vector<CurveTerm>{{0, 2, 1}, {2, 0, -1}, {0, 0, 2}}, p, 3);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(ld, 2u);
    auto [e, le] = puiseux_expand(std::vector<CurveTerm>{{0, 2, 1}, {1, 0, -1}}, p, 3);
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(le, 2u);
    // A modulus with a trailing zero is accepted: place keeps the four entries as given, while
    // field_degree is that of the trimmed polynomial.
    auto [f, lf] = puiseux_expand(y_minus_x, QPoly{-2, 0, 1, 0}, 2);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].place.size(), 4u);
    EXPECT_EQ(f[0].field_degree, 2u);
    auto [g, lg] = puiseux_expand(std::vector<CurveTerm>{{0, 2, 1}, {1, 0, -1}}, QPoly{-2, 1}, 2);
    EXPECT_EQ(g.size(), 0u);  // √(x) at 2 is irrational
}

TEST(PuiseuxPlace, Examples) {
    const QPoly p{-2, 0, 1};
    // Here y starts at √α, so K grows from degree 2 to 4 and the modulus has five coefficients.
    // One entry stands for the conjugate branches ±√α, and none is lost.
    auto [a, la] = puiseux_series_at(std::vector<CurveTerm>{{0, 2, 1}, {1, 0, -1}}, p, 2);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(la, 0u);
    EXPECT_EQ(a[0].branch.field_degree, 4u);
    EXPECT_EQ(a[0].coefficient_field.size(), 5u);
    EXPECT_TRUE(a[0].branch.precision.has_value());
    // y·(y − x): the root 0 is exact with no terms, α gives α + (x − α).
    auto [b, lb] = puiseux_series_at(std::vector<CurveTerm>{{0, 2, 1}, {1, 1, -1}}, p, 3);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_TRUE(b[0].branch.terms.empty());
    EXPECT_FALSE(b[0].branch.precision.has_value());
    ASSERT_EQ(b[1].branch.terms.size(), 2u);
    EXPECT_EQ(b[1].branch.terms[0].coefficient, z);
    EXPECT_EQ(b[1].coefficient_field, p);
    auto [c, lc] = puiseux_series_at(std::vector<CurveTerm>{{0, 1, 1}, {0, 0, -2}}, QPoly{-2, 0, 1, 0}, 0);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].branch.place.size(), 4u);
    EXPECT_EQ(c[0].coefficient_field, p);
    // The branches that stay in K vanish on F(x + α, y) over K.
    const std::vector<CurveTerm> curve{{0, 3, 1}, {1, 1, -1}, {2, 0, 1}, {0, 0, -2}};
    auto [br, l] = puiseux_series_at(curve, p, 4);
    const KCurve moved = kcurve_translate_x(kSqrt2, curve, z);
    // moved has coefficients in K, so branches over a larger field can't be put into it directly
    // and are left out.
    for (const auto& pb : br)
        if (pb.coefficient_field == p) EXPECT_TRUE(vanishes(kSqrt2, moved, pb.branch.terms, pb.branch.precision));
}

TEST(PuiseuxExpandAll, Examples) {
    struct Case {
        const char* name;
        std::vector<CurveTerm> curve;
        std::uint32_t precision;
        std::size_t branches;
        std::uint64_t field_degree;  // of the last branch
    };
    // y² = x³ has two rational branches. y² = 2 has none, and its conjugate pair is one entry with
    // field degree 2; terms that cancel leave no curve and no branch.
    const std::vector<Case> cases = {
        {"y2-x3", {{0, 2, 1}, {3, 0, -1}}, 5, 2, 1},
        {"y2-2", {{0, 2, 1}, {0, 0, -2}}, 3, 1, 2},
        {"y2-2x2", {{0, 2, 1}, {2, 0, -2}}, 3, 1, 2},
        {"y2-2x2-x3", {{0, 2, 1}, {2, 0, -2}, {3, 0, -1}}, 3, 1, 2},
        {"y-1-x", {{0, 1, 1}, {0, 0, -1}, {1, 0, -1}}, 3, 1, 1},
        {"empty", {{1, 1, 2}, {1, 1, -2}}, 3, 0, 0},
    };
    for (const auto& c : cases) {
        auto got = puiseux_expand_all(c.curve, c.precision);
        ASSERT_EQ(got.size(), c.branches) << c.name;
        if (!got.empty()) EXPECT_EQ(got.back().field_degree, c.field_degree) << c.name;
        for (const auto& b : got) {
            // A missing coefficient field means Q, written here as Q[z]/(z) so that the same check
            // serves both cases.
            const NumberField l = b.coefficient_field ? field(qpoly_trim(*b.coefficient_field)) : field({0, 1});
            EXPECT_TRUE(vanishes(l, over(l, c.curve), b.terms, b.precision)) << c.name;
        }
    }
    // (1 − x)·y = x descends one rational level per term: the search for
    // branches leaving Q stops at the depth limit too.
    auto deep = puiseux_expand_all(std::vector<CurveTerm>{{0, 1, 1}, {1, 1, -1}, {1, 0, -1}}, 500);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_FALSE(deep[0].coefficient_field.has_value());
    EXPECT_LT(*deep[0].precision, 500);
    // y = ±√2·x begins at exponent 1, which precision 1 cuts off: the branch is kept with no
    // terms.
    auto low = puiseux_expand_all(std::vector<CurveTerm>{{0, 2, 1}, {2, 0, -2}}, 1);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_TRUE(low[0].terms.empty());
    EXPECT_EQ(low[0].precision, Q(1));
    // y = √2·x·√(1 + x/2) = √2·(x + x²/4 − …), so the second coefficient is z/4.
    auto sq = puiseux_expand_all(std::vector<CurveTerm>{{0, 2, 1}, {2, 0, -2}, {3, 0, -1}}, 3);
    ASSERT_EQ(sq[0].terms.size(), 2u);
    EXPECT_EQ(sq[0].terms[1].exponent, 2);
    EXPECT_EQ(sq[0].terms[1].coefficient, (NfElem{0, Q(1, 4)}));
}

TEST(PuiseuxExpandAll, RandomBranchesVanishOverTheirFields) {
    std::mt19937 rng(12103);
    std::uniform_int_distribution<int> coef(-3, 3), deg(0, 3), ydeg(0, 2);
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<CurveTerm> curve{{0, 2 + static_cast<std::uint32_t>(trial % 2), mpq_class(1)}};
        for (int i = 0; i < 3; ++i)
            curve.push_back({static_cast<std::uint32_t>(deg(rng)), static_cast<std::uint32_t>(ydeg(rng)),
                             mpq_class(coef(rng))});
        for (const auto& b : puiseux_expand_all(curve, 3)) {
            const NumberField l = b.coefficient_field ? field(qpoly_trim(*b.coefficient_field)) : field({0, 1});
            EXPECT_TRUE(vanishes(l, over(l, curve), b.terms, b.precision)) << trial;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace quenlith::puiseux
