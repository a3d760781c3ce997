#include <gtest/gtest.h>

#include <random>

#include "poly/qpoly.hpp"

using namespace quenlith::poly;

namespace {

mpq_class eval(const QPoly& p, const mpq_class& x) {
    mpq_class r = 0;
    for (std::size_t i = p.size(); i > 0; --i) r = r * x + p[i - 1];
    return r;
}

QPoly random_poly(std::mt19937_64& rng, int max_degree) {
    std::uniform_int_distribution<int> deg(-1, max_degree), c(-4, 4), d(1, 3);
    QPoly p(static_cast<std::size_t>(deg(rng) + 1));
    for (auto& x : p) {
        x = mpq_class(c(rng), d(rng));
        x.canonicalize();
    }
    return qpoly_trim(std::move(p));
}

}  // namespace

// Trailing zeros are not part of a polynomial: x² − 1 and x + 1 as stored
// with zeros above their degree.
TEST(QPolyXgcd, UntrimmedOperands) {
    auto [g, s, t] = qpoly_xgcd({-1, 0, 1, 0, 0}, {1, 1, 0});
    EXPECT_EQ(g, (QPoly{1, 1}));
    EXPECT_EQ(s, QPoly{});
    EXPECT_EQ(t, QPoly{1});
}

// The remainder-sequence cofactors are the unique smallest ones: besides the
// Bézout identity at points, deg s < deg b − deg g and deg t < deg a − deg g.
TEST(QPolyXgcd, CofactorsAreTheSmallest) {
    std::mt19937_64 rng(7001);
    for (int it = 0; it < 300; ++it) {
        QPoly a = random_poly(rng, 6), b = random_poly(rng, 5);
        if (it % 5 == 0) {
            const QPoly f = random_poly(rng, 2);
            a = qpoly_mul(a, f);
            b = qpoly_mul(b, f);
        }
        auto [g, s, t] = qpoly_xgcd(a, b);
        EXPECT_EQ(g, qpoly_gcd(a, b));
        for (int x = -3; x <= 3; ++x) {
            mpq_class X(x, 2);
            X.canonicalize();
            EXPECT_EQ(eval(s, X) * eval(a, X) + eval(t, X) * eval(b, X), eval(g, X));
        }
        const std::int64_t dg = qpoly_degree(g), da = qpoly_degree(a), db = qpoly_degree(b);
        if (da > dg && db > dg) {
            EXPECT_LT(qpoly_degree(s), db - dg);
            EXPECT_LT(qpoly_degree(t), da - dg);
        }
    }
}
