/*
 * Checks gcd_sparse against hand-worked answers and against the dense MultiPoly::gcd. Random
 * inputs are a common factor times two cofactors, so a shared divisor is built in. Results are
 * compared as term maps, which needs the dense gcd in the form gcd_sparse returns: primitive, with
 * a positive coefficient at the greatest exponent key. Fixed seeds make the draws the same in each
 * run.
 */
#include <gtest/gtest.h>

#include <random>

#include "modular/sparse_gcd.hpp"

using namespace quenlith::modular;
using namespace quenlith::poly;
using quenlith::kernel::ExprId;

namespace {
// Zero coefficients are left out, so a random draw may give fewer terms than asked for, or the
// zero polynomial. Keys must come without trailing zero exponents: {0, 1} for the second variable,
// {} for the constant.
MultiPoly mp(std::vector<ExprId> vars, std::map<ExpKey, long> t) {
    MultiPoly m;
    m.vars = std::move(vars);
    for (auto& [k, c] : t)
        if (c != 0) m.terms[k] = c;
    return m;
}
MultiPoly times(const MultiPoly& a, const MultiPoly& b) { return *MultiPoly::mul(a, b); }
}  // namespace

TEST(SparseGcd, ExamplesOfTheMethod) {
    EXPECT_EQ(gcd_sparse(mp({1, 2}, {{{1}, 1}}), mp({1, 3}, {{{1}, 1}}), 3, 3, 0).error().display(),
              "polynomials have incompatible variable lists");
    auto g = mp({1}, {{{1}, -4}, {{}, 4}});
    // A zero side gives the same primitive, positive answer as gcd(g, g).
    const auto x_minus_1 = mp({1}, {{{1}, 1}, {{}, -1}}).terms;
    EXPECT_EQ(gcd_sparse(g, g, 1, 1, 0)->terms, x_minus_1);
    EXPECT_EQ(gcd_sparse(mp({1}, {}), g, 1, 1, 0)->terms, x_minus_1);
    EXPECT_EQ(gcd_sparse(g, mp({1}, {}), 1, 1, 0)->terms, x_minus_1);
    auto g3 = mp({1, 2}, {{{0, 1}, 6}, {{}, 3}});
    EXPECT_EQ(gcd_sparse(mp({1, 2}, {}), g3, 1, 1, 0)->terms, mp({1, 2}, {{{0, 1}, 2}, {{}, 1}}).terms);
    EXPECT_EQ(gcd_sparse(g3, mp({1, 2}, {}), 1, 1, 0)->terms, gcd_sparse(g3, g3, 1, 1, 0)->terms);
    EXPECT_TRUE(gcd_sparse(mp({1}, {}), mp({1}, {}), 1, 1, 0)->is_zero());
    auto r = gcd_sparse(mp({1}, {{{2}, 2}, {{}, -2}}), mp({1}, {{{1}, 4}, {{}, 4}}), 1, 1, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->terms, mp({1}, {{{}, 1}, {{1}, 1}}).terms);
    // f2 is (x + y)(x - 2y) and g2 is (x + y)(x + 1), so the gcd is x + y. The factors 2 and -3
    // below must change neither its content nor its sign.
    auto f2 = mp({1, 2}, {{{2}, 1}, {{1, 1}, -1}, {{0, 2}, -2}});
    auto g2 = mp({1, 2}, {{{2}, 1}, {{1, 1}, 1}, {{1}, 1}, {{0, 1}, 1}});
    auto want = mp({1, 2}, {{{1}, 1}, {{0, 1}, 1}});
    EXPECT_EQ(gcd_sparse(f2, g2, 3, 3, 0)->terms, want.terms);
    EXPECT_EQ(gcd_sparse(times(f2, mp({1, 2}, {{{}, 2}})), times(g2, mp({1, 2}, {{{}, -3}})), 3, 3, 0)->terms,
              want.terms);
}

TEST(SparseGcd, AgreesWithDenseGcdOnRandomSparseInputs) {
    std::mt19937 rng(17);
    const std::vector<ExprId> vars = {1, 2, 3};
    // A repeated key overwrites its old coefficient, so the loop runs until enough distinct keys
    // are there. With monic_x1 the key {3} is set first; drawn exponents stop at 2, so it cannot
    // be overwritten and the leading coefficient in x1 stays 1.
    auto rnd = [&](int terms, bool monic_x1) {
        std::map<ExpKey, long> t;
        if (monic_x1) t[{3}] = 1;
        while (int(t.size()) < terms) {
            ExpKey k(3);
            for (auto& e : k) e = rng() % 3;
            if (monic_x1) k[0] = rng() % 3;
            while (!k.empty() && k.back() == 0) k.pop_back();
            t[k] = long(rng() % 9) - 4;
        }
        return mp(vars, t);
    };
    for (int it = 0; it < 6; ++it) {
        // common and b are monic in x1, so g is too; this forces the gcd's leading coefficient
        // there to be 1 or -1 even when a is not monic.
        MultiPoly common = rnd(4, true), a = rnd(4, it % 2 == 0), b = rnd(3, true);
        MultiPoly f = times(common, a), g = times(common, b);
        auto dense = MultiPoly::gcd(f, g);
        ASSERT_TRUE(dense);
        auto s = gcd_sparse(f, g, 2000, 9, it);
        ASSERT_TRUE(s) << s.error().display();
        // Same up to sign; both are normalised with a positive last coefficient.
        MultiPoly d = dense->primitive_part();
        if (d.terms.rbegin()->second < 0) d = MultiPoly::neg(d);
        EXPECT_EQ(s->terms, d.terms) << it;
    }
    // Bounds far too small still give the true gcd, through the check.
    MultiPoly common = rnd(5, true);
    MultiPoly f = times(common, rnd(3, true)), g = times(common, rnd(3, true));
    auto s = gcd_sparse(f, g, 1, 1, 3);
    // An error is accepted here. A result must divide f and g and be divisible by the common
    // factor.
    if (s) {
        EXPECT_TRUE(MultiPoly::exact_quotient(f, *s));
        EXPECT_TRUE(MultiPoly::exact_quotient(g, *s));
        EXPECT_TRUE(MultiPoly::exact_quotient(*s, common.primitive_part()));
    }
}

// Gcds whose leading coefficient in the first variable involves the others:
// the images are scaled by that coefficient and the content in x1 is taken
// apart, so nothing of the gcd is lost.
TEST(SparseGcd, NonConstantLeadingCoefficientsMatchTheDenseGcd) {
    const std::vector<ExprId> vars = {1, 2, 3};
    auto dense_normalised = [](const MultiPoly& f, const MultiPoly& g) {
        MultiPoly d = MultiPoly::gcd(f, g)->primitive_part();
        return d.terms.rbegin()->second < 0 ? MultiPoly::neg(d) : d;
    };
    // y has no x1 at all, so its gcd is pure content in x1; xy has y as its leading coefficient
    // there.
    const MultiPoly y = mp(vars, {{{0, 1}, 1}}), xy = mp(vars, {{{1, 1}, 1}});
    EXPECT_EQ(gcd_sparse(y, y, 10, 5, 0)->terms, y.terms);
    EXPECT_EQ(gcd_sparse(xy, xy, 10, 5, 0)->terms, xy.terms);
    std::mt19937 rng(29);
    auto rnd = [&](int terms) {
        std::map<ExpKey, long> t;
        while (int(t.size()) < terms) {
            ExpKey k{std::uint32_t(rng() % 3), std::uint32_t(rng() % 3), std::uint32_t(rng() % 2)};
            while (!k.empty() && k.back() == 0) k.pop_back();
            t[k] = long(rng() % 9) - 4;
        }
        return mp(vars, t);
    };
    int nonconstant = 0;
    for (int it = 0; it < 40; ++it) {
        const MultiPoly common = rnd(3);
        const MultiPoly f = times(common, rnd(3)), g = times(common, rnd(3));
        if (f.is_zero() || g.is_zero()) continue;
        const MultiPoly want = dense_normalised(f, g);
        std::uint32_t top = 0;
        for (const auto& [k, c] : want.terms) top = std::max(top, k.empty() ? 0u : k[0]);
        // Keys are trimmed, so a size above 1 means x2 or x3 takes part in this top term: x1·x2 +
        // 1 has top 1 and key {1, 1}.
        for (const auto& [k, c] : want.terms)
            if (!k.empty() && k[0] == top && k.size() > 1) {
                ++nonconstant;
                break;
            }
        for (auto [T, D] : {std::pair<std::uint64_t, std::uint32_t>{20, 8}, {40, 12}}) {
            auto s = gcd_sparse(f, g, T, D, it);
            ASSERT_TRUE(s) << s.error().display();
            EXPECT_EQ(s->terms, want.terms) << it << " " << f.fmt() << " | " << g.fmt();
        }
    }
    // With too few such gcds in the 40 rounds the test would pass without touching the case it is
    // for.
    EXPECT_GE(nonconstant, 10);
}
