#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flint/integer.hpp"
#include "flint/poly.hpp"
#include "poly/univariate_factor.hpp"

using namespace quenlith;
using flint::FlintInteger;
using flint::FlintPoly;

namespace {

FlintPoly P(std::vector<std::int64_t> c) { return FlintPoly::from_coefficients(c); }

FlintPoly plus(FlintPoly f, std::int64_t k) { return FlintPoly::add(f, P({k})); }

using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

Listing listing(const std::vector<std::pair<FlintPoly, std::uint32_t>>& fs) {
    Listing out;
    for (const auto& [g, k] : fs) out.emplace_back(g.fmt(), k);
    std::sort(out.begin(), out.end());
    return out;
}

struct Case {
    const char* name;
    FlintPoly p;
};

// Through a shift, and past it. FLINT's own factorisation of the whole input
// is the referee.
std::vector<Case> structured_cases() {
    std::vector<Case> out;
    out.push_back({"(x + 1)^64 - 1", plus(FlintPoly::pow(P({1, 1}), 64), -1)});
    out.push_back({"5 (3x - 2)^20 + 5", FlintPoly::scalar_mul(plus(FlintPoly::pow(P({-2, 3}), 20), 1),
                                                             FlintInteger::from_i64(5))});
    out.push_back({"no structure", FlintPoly::mul(P({3, -1, 4, 1, -5, 9, -2, 6, 5, -3, 5, 1}),
                                                  P({1, 0, 2, -7, 1, 1, 0, 0, 3, 1}))});
    return out;
}

}  // namespace

TEST(UnivariateFactor, MatchesFlintThroughShifts) {
    for (const auto& c : structured_cases()) {
        SCOPED_TRACE(c.name);
        auto got = poly::factor_univariate_z(c.p);
        auto want = c.p.factor();
        ASSERT_TRUE(got && want);
        EXPECT_TRUE(FlintInteger::eq(got->first, want->first));
        EXPECT_EQ(listing(got->second), listing(want->second));
        FlintPoly acc = P({1});
        for (const auto& [g, k] : got->second) acc = FlintPoly::mul(acc, FlintPoly::pow(g, k));
        EXPECT_TRUE(FlintPoly::eq(FlintPoly::scalar_mul(acc, got->first), c.p));
    }
    EXPECT_FALSE(poly::factor_univariate_z(FlintPoly()).has_value());
}
