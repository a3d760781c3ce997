#include <gtest/gtest.h>

#include <cstdint>

#include "integrate/risch/alg_rde.hpp"
#include "risch_alg_test_util.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::poly;
using namespace quenlith::field::testing;

namespace {
bool solves(const AlgField& k, const AlgElem& f, const AlgElem& g, const AlgElem& v) {
    return k.add(k.derivative(v), k.mul(f, v)) == g;
}
}  // namespace

TEST(RischAlgRde, Table) {
    const AlgField sx = radical(2, QPoly{0, 1});     // y² = x
    const AlgField cb = radical(3, QPoly{1, 0, 1});  // y³ = x² + 1
    const AlgElem y = AlgElem::y();
    struct Case {
        const AlgField* k;
        AlgElem f, g;
        std::optional<AlgElem> want;  // nullopt: checked by substitution only
    };
    // (y/(x+1))' + (1/x)·y/(x+1) with y² = x.
    const AlgElem v3 = E({R({0}), R({1}, {1, 1})});
    const AlgElem f3 = E({R({1}, {0, 1})});
    const AlgElem g3 = sx.add(sx.derivative(v3), sx.mul(f3, v3));
    // (x·y + y²)' + y·(x·y + y²) in y³ = x² + 1: f has a y-term.
    const AlgElem v4 = E({R({0}), R({0, 1}), R({1})});
    const AlgElem g4 = cb.add(cb.derivative(v4), cb.mul(y, v4));
    const AlgElem v5 = E({R({0}), R({3, 1}, {0, 0, 1})});
    const AlgElem f5 = E({R({1, -1})});
    const AlgElem g5 = sx.add(sx.derivative(v5), sx.mul(f5, v5));
    const Case cases[] = {
        {&sx, {}, {}, AlgElem{}},
        {&sx, {}, E({R({0}), R({1}, {0, 2})}), y},
        {&sx, {}, E({R({1})}), E({R({0, 1})})},
        {&sx, f3, g3, v3},
        {&cb, y, g4, v4},
        // v = (x + 3)·y/x² with f = 1 − x: a denominator from the candidates.
        {&sx, f5, g5, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto v = solve_alg_rde(*c.k, c.f, c.g);
        ASSERT_TRUE(v) << "case " << i;
        EXPECT_TRUE(solves(*c.k, c.f, c.g, *v)) << "case " << i;
        if (c.want) EXPECT_EQ(*v, *c.want) << "case " << i;
    }
    EXPECT_EQ(alg_rde_degree_bound(sx, AlgElem{}, E({R({0}), R({1}, {0, 2})})), 3u);
    // A rational coefficient is embedded first.
    auto w = solve_alg_rde_ratfn_coeff(sx, R({1}, {0, 1}), g3);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, v3);
}

TEST(RischAlgRde, NoneOutsideTheBounds) {
    const AlgField sx = radical(2, QPoly{0, 1});
    // v' = 1/x needs a logarithm.
    EXPECT_FALSE(solve_alg_rde(sx, AlgElem{}, E({R({1}, {0, 1})})));
    // v = x^60 passes the x-degree bound of 48.
    QPoly x59(60), x60(61);
    x59[59] = 60;
    x60[60] = 1;
    EXPECT_FALSE(solve_alg_rde(sx, AlgElem{}, E({RatFn::from_poly(x59)})));
    // A modulus of y-degree 0, built by hand since create refuses it.
    const AlgField constant{{R({1})}, {}};
    EXPECT_FALSE(solve_alg_rde(constant, AlgElem{}, AlgElem{}));
}
