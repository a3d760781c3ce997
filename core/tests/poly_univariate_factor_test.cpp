/*
 * Compares factor_univariate_z with FLINT's own factorisation on integer polynomials built to have
 * hidden structure, such as shifts and compositions. The small helpers build the inputs from
 * coefficient lists, and the test takes the cases one by one, matching content and factors and
 * then multiplying the factors back together. The zero polynomial, which has no factorisation,
 * must give no value.
 */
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

// Coefficients run from the constant term upwards: P({-2, 3}) is 3x - 2.
FlintPoly P(std::vector<std::int64_t> c) { return FlintPoly::from_coefficients(c); }

// Swinnerton-Dyer polynomials have degree 2^k and are irreducible over the integers, yet split
// into factors of degree at most 2 modulo every prime, a hard case for recombining modular
// factors.
FlintPoly sd(std::uint64_t k) { return FlintPoly::swinnerton_dyer(k); }

FlintPoly plus(FlintPoly f, std::int64_t k) { return FlintPoly::add(f, P({k})); }

using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

// Factors come in no agreed order, so both sides are sorted by their printed form, with the
// multiplicity kept beside it.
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

// Through a shift, a composition, the irreducibility proof of a piece, and
// the proof's failure on pieces that split. FLINT's own factorisation of
// the whole input is the referee.
std::vector<Case> structured_cases() {
    std::vector<Case> out;
    out.push_back({"(x + 1)^64 - 1", plus(FlintPoly::pow(P({1, 1}), 64), -1)});
    out.push_back({"5 (3x - 2)^20 + 5", FlintPoly::scalar_mul(plus(FlintPoly::pow(P({-2, 3}), 20), 1),
                                                             FlintInteger::from_i64(5))});
    out.push_back({"(x^48 - 1)(x^2 + x + 1)", FlintPoly::compose(plus(FlintPoly::pow(P({0, 1}), 48), -1), P({1, 1, 1}))});
    // Squaring the composition makes multiplicities matter: every factor of it must be reported
    // with an exponent of at least 2.
    out.push_back({"g(3x^2 - x)^2 g = y^9 - 2y + 7",
                   FlintPoly::pow(FlintPoly::compose(P({7, -2, 0, 0, 0, 0, 0, 0, 0, 1}), P({0, -1, 3})), 2)});
    out.push_back({"S_6", sd(6)});
    out.push_back({"S_5(x^2 + x)", FlintPoly::compose(sd(5), P({0, 1, 1}))});
    out.push_back({"-S_5(2x^2 - x + 3)", FlintPoly::neg(FlintPoly::compose(sd(5), P({3, -1, 2})))});
    out.push_back({"S_5(x + 1) S_5(-x)", FlintPoly::mul(FlintPoly::compose(sd(5), P({1, 1})),
                                                        FlintPoly::compose(sd(5), P({0, -1})))});
    out.push_back({"S_5(x + 2) S_5(2 - x)", FlintPoly::mul(FlintPoly::compose(sd(5), P({2, 1})),
                                                          FlintPoly::compose(sd(5), P({2, -1})))});
    out.push_back({"no structure", FlintPoly::mul(P({3, -1, 4, 1, -5, 9, -2, 6, 5, -3, 5, 1}),
                                                  P({1, 0, 2, -7, 1, 1, 0, 0, 3, 1}))});
    return out;
}

}  // namespace

TEST(UnivariateFactor, MatchesFlintThroughShiftsAndCompositions) {
    for (const auto& c : structured_cases()) {
        SCOPED_TRACE(c.name);
        auto got = poly::factor_univariate_z(c.p);
        auto want = c.p.factor();
        ASSERT_TRUE(got && want);
        EXPECT_TRUE(FlintInteger::eq(got->first, want->first));
        EXPECT_EQ(listing(got->second), listing(want->second));
        // Multiplying back starts from 1 and ends with the content got->first, which also carries
        // the sign, as in the negated case. This check does not depend on FLINT's factorisation.
        FlintPoly acc = P({1});
        for (const auto& [g, k] : got->second) acc = FlintPoly::mul(acc, FlintPoly::pow(g, k));
        EXPECT_TRUE(FlintPoly::eq(FlintPoly::scalar_mul(acc, got->first), c.p));
    }
    EXPECT_FALSE(poly::factor_univariate_z(FlintPoly()).has_value());
}
