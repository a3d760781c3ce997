/*
 * Interpolates polynomials modulo a prime from an oracle's values and compares the terms found
 * with those the oracle was built from. Most oracles evaluate a known term list, so an answer can
 * be checked exactly, in one variable or several. Bounds on terms (T) and degree (D) are tried
 * both sufficient and too small: the first must give the polynomial back, the second an error
 * rather than a wrong answer. Counted oracle calls show what an answer or a refusal costs.
 */
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "modular/interp.hpp"

using namespace quenlith::modular;
using namespace quenlith::poly;
using namespace quenlith::fp;

namespace {
using Sparse = std::vector<std::pair<u64, u64>>;  // (coefficient, exponent)
u64 eval_sparse(const Sparse& f, u64 x, u64 p) {
    u64 v = 0;
    for (auto [c, e] : f) v = fp_add(v, fp_mul(c % p, fp_pow(x, e, p), p), p);
    return v;
}
// A failed interpolation is recorded and then returned as an empty list, so a caller that expects
// an empty result relies on the check in here to tell the two apart.
InterpTerms run(const Sparse& f, u64 T, u64 p, int* calls = nullptr) {
    auto r = sparse_interp_univariate(
        [&](u64 x) {
            if (calls) ++*calls;
            return eval_sparse(f, x, p);
        },
        T, p);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : InterpTerms{};
}
using Multi = std::vector<std::pair<u64, ExpKey>>;
// A key may be shorter than the point, never longer: the variables it leaves out have exponent 0,
// and the empty key is the constant term.
u64 eval_multi(const Multi& f, const std::vector<u64>& pt, u64 p) {
    u64 v = 0;
    for (const auto& [c, k] : f) {
        u64 t = c % p;
        for (std::size_t i = 0; i < k.size(); ++i) t = fp_mul(t, fp_pow(pt[i], k[i], p), p);
        v = fp_add(v, t, p);
    }
    return v;
}
}  // namespace

TEST(SparseInterpUni, ExamplesOfTheMethod) {
    int calls = 0;
    // The constant 1, with a count. It does get called for T = 0, where the check points must
    // catch it, so the count is reset before the refusals that must cost no call.
    auto never = [&](u64) -> u64 { ++calls; return 1; };
    // T = 0 claims the zero polynomial, which the check points test.
    EXPECT_TRUE(sparse_interp_univariate([](u64) { return 0; }, 0, 2)->empty());
    EXPECT_EQ(sparse_interp_univariate(never, 0, 2).error().kind, SparseInterpError::Kind::CheckFailed);
    calls = 0;
    EXPECT_EQ(sparse_interp_univariate(never, 1, 4).error().display(), "invalid prime 4: must be a prime \u2265 3");
    EXPECT_EQ(sparse_interp_univariate(never, 4, 7).error().kind, SparseInterpError::Kind::PrimeTooSmall);
    EXPECT_EQ(sparse_interp_univariate(never, ~0ULL, 7).error().kind, SparseInterpError::Kind::PrimeTooSmall);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(run({}, 3, 7).empty());
    EXPECT_EQ(run({{5, 0}}, 1, 101), (InterpTerms{{5, 0}}));
    EXPECT_EQ(run({{3, 5}, {2, 0}}, 2, 101, &calls), (InterpTerms{{2, 0}, {3, 5}}));
    // 2T = 4 values for the recurrence, then the check points.
    EXPECT_EQ(calls, 4 + kInterpCheckPoints);
    EXPECT_EQ(run({{3, 5}, {2, 0}}, 5, 101), (InterpTerms{{2, 0}, {3, 5}}));
    // By Fermat x^100 is 1 at nonzero x modulo 101, so the values are those of the constant 2:
    // exponents are told apart only modulo p − 1.
    EXPECT_EQ(run({{1, 100}, {1, 0}}, 2, 101), (InterpTerms{{2, 0}}));
    EXPECT_EQ(run({{3, 5}, {2, 0}, {7, 40000}}, 10, 1000003), (InterpTerms{{2, 0}, {7, 40000}, {3, 5}}));
    // Oracle values outside [0, p) are read modulo p.
    auto wide = sparse_interp_univariate([](u64 x) { return x + 101; }, 1, 101);
    EXPECT_EQ(*wide, (InterpTerms{{1, 1}}));
}

TEST(SparseInterpUni, RecoversRandomSparsePolynomials) {
    std::mt19937_64 rng(11);
    const u64 p = 1000003;
    for (int it = 0; it < 20; ++it) {
        Sparse f;
        std::set<u64> used;
        const int t = 1 + rng() % 8;
        while (int(f.size()) < t) {
            u64 e = rng() % 100000;
            // Distinct exponents and nonzero coefficients keep f at exactly t terms, at most 8,
            // within the bound of 10 passed below.
            if (used.insert(e).second) f.push_back({1 + rng() % (p - 1), e});
        }
        auto got = run(f, 10, p);
        // Compared before the maps are built, which would hide a repeated exponent.
        ASSERT_EQ(got.size(), f.size());
        std::map<u64, u64> want, have;
        for (auto [c, e] : f) want[e] = c;
        for (auto [c, e] : got) have[e] = c;
        EXPECT_EQ(have, want);
    }
}

TEST(SparseInterpUni, HugePrimeGivesAnAnswerOrAClearLimit) {
    // p − 1 for this prime has a large prime factor; the work stays bounded.
    const u64 p = 18446744073709551557ULL;
    auto r = sparse_interp_univariate([&](u64 x) { return fp_add(fp_mul(3, x, p), 1, p); }, 2, p);
    if (r) {
        EXPECT_EQ(*r, (InterpTerms{{1, 0}, {3, 1}}));
    } else {
        EXPECT_EQ(r.error().kind, SparseInterpError::Kind::SizeLimit);
    }
    EXPECT_EQ(sparse_interp_univariate([](u64) { return 0; }, 1ULL << 40, p).error().kind,
              SparseInterpError::Kind::SizeLimit);
}

TEST(SparseInterpMulti, ExamplesAndRandomPolynomials) {
    const u64 p = 1000003;
    const std::vector<quenlith::kernel::ExprId> v3 = {1, 2, 3};
    const Multi f = {{3, {5, 2}}, {2, {}}, {7, {0, 1, 3}}, {5, {1}}};
    std::map<ExpKey, u64> want = {{{5, 2}, 3}, {{}, 2}, {{0, 1, 3}, 7}, {{1}, 5}};
    // 4 is the exact number of terms; with 20, 2T = 40 is well over the D + 1 = 11 points that
    // determine a polynomial of degree 10. The answer must be the same.
    for (u64 T : {4ULL, 20ULL}) {
        auto r = sparse_interp([&](const std::vector<u64>& pt) { return eval_multi(f, pt, p); }, v3, T, 10, p, 0);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->terms(), want) << T;
    }
    // Empty variable list: one call with the empty point.
    int calls = 0;
    auto c = sparse_interp([&](const std::vector<u64>& pt) { ++calls; EXPECT_TRUE(pt.empty()); return 9; }, {}, 3, 3,
                           101, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c->terms(), (std::map<ExpKey, u64>{{{}, 9}}));
    // D = 0 sees only a constant, which the check points refuse.
    auto d0 = sparse_interp([&](const std::vector<u64>& pt) { return fp_add(fp_mul(pt[0], pt[1], p), 1, p); }, {1, 2},
                            3, 0, p, 5);
    EXPECT_EQ(d0.error().kind, SparseInterpError::Kind::CheckFailed);
    // Seeds 0 and 0xDEADBEEFCAFEBABE are the same generator.
    std::vector<std::vector<u64>> pts0, pts1;
    auto rec = [&](std::vector<std::vector<u64>>& log) {
        return [&](const std::vector<u64>& pt) { log.push_back(pt); return eval_multi(f, pt, p); };
    };
    // The polynomials returned are dropped: what counts is that both runs ask for the same points
    // in the same order.
    sparse_interp(rec(pts0), v3, 4, 10, p, 0);
    sparse_interp(rec(pts1), v3, 4, 10, p, 0xDEADBEEFCAFEBABEULL);
    EXPECT_EQ(pts0, pts1);
    // Random sparse polynomials in four variables come back exactly.
    std::mt19937_64 rng(5);
    for (int it = 0; it < 6; ++it) {
        Multi g;
        std::map<ExpKey, u64> gw;
        while (gw.size() < 5) {
            ExpKey k(4);
            for (auto& e : k) e = rng() % 6;
            // Trailing zeros are cut so that equal monomials get equal keys, both for the
            // duplicate test and for the comparison with terms().
            k = trim_key(k);
            if (gw.count(k)) continue;
            u64 coef = 1 + rng() % (p - 1);
            gw[k] = coef;
            g.push_back({coef, k});
        }
        auto r = sparse_interp([&](const std::vector<u64>& pt) { return eval_multi(g, pt, p); }, {1, 2, 3, 4}, 6, 8,
                               p, it + 1);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->terms(), gw);
    }
}

TEST(MultiPolyFpText, Format) {
    MultiPolyFp z({1, 2}, 11);
    EXPECT_EQ(z.fmt(), "0 (mod 11)");
    MultiPolyFp f = MultiPolyFp::from_terms({1, 2}, 7, {{{2, 1}, 3}, {{}, 1}});
    EXPECT_EQ(f.fmt(), "1 + 3*x0^2*x1 (mod 7)");
    EXPECT_EQ(f.total_degree(), 3u);
}

TEST(SparseInterpMulti, HugeBoundsInManyVariablesAreRefused) {
    // Dense steps of 1000 points in four variables would need ~10^12 calls
    // and solves of 1000 unknowns at every point.
    std::uint64_t calls = 0;
    auto r = sparse_interp([&](const std::vector<u64>& pt) { ++calls; return pt[0] % 7; }, {1, 2, 3, 4}, 5000, 999,
                           1000003, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SparseInterpError::Kind::SizeLimit);
    // Some calls may come before the refusal, but they must stay a small part of the work limit.
    EXPECT_LE(calls, kMaxInterpWork / 64);
}

TEST(SparseInterp, BoundsTooSmallAreRefusedNotAnsweredWrongly) {
    // (polynomial, T, p): more terms than T; the same with a bound that fits
    // comes back exactly.
    const std::vector<std::tuple<Sparse, u64, u64>> uni = {
        {{{1, 3}, {1, 1}, {5, 0}}, 2, 101},
        {{{2, 7}, {3, 4}}, 1, 1000003},
        {{{1, 1}}, 0, 7},
        {{{3, 5}, {2, 0}, {7, 40000}, {1, 9}}, 3, 1000003},
    };
    for (const auto& [f, T, p] : uni) {
        auto oracle = [&f = f, p = p](u64 x) { return eval_sparse(f, x, p); };
        auto bad = sparse_interp_univariate(oracle, T, p);
        ASSERT_FALSE(bad) << T;
        // A sequence no short recurrence fits is refused before the check.
        if (bad.error().kind != SparseInterpError::Kind::RootsNotFound)
            EXPECT_EQ(bad.error().display(),
                      "interpolated polynomial disagrees with the oracle at a check point; the term or degree bound "
                      "is too small");
        auto good = sparse_interp_univariate(oracle, f.size(), p);
        ASSERT_TRUE(good) << good.error().display();
        for (u64 x : {u64{2}, u64{3}, p - 1}) {
            u64 v = 0;
            for (auto [c, e] : *good) v = fp_add(v, fp_mul(c, fp_pow(x, e, p), p), p);
            EXPECT_EQ(v, oracle(x));
        }
    }
    // (polynomial, T, D): terms or degrees past the bounds in two variables.
    const u64 p = 101;
    const std::vector<std::tuple<Multi, u64, std::uint32_t>> multi = {
        {{{1, {3}}, {1, {0, 1}}}, 1, 5},
        {{{1, {7, 1}}, {4, {}}}, 9, 3},
        {{{2, {1, 1}}, {1, {}}}, 3, 0},
    };
    // The first row breaks T (x0^3 + x1 has two terms, T = 1), the others D: 7 over 3, then 1 over
    // 0. T = 4 and D = 10 cover all three.
    for (const auto& [f, T, D] : multi) {
        auto oracle = [&f = f](const std::vector<u64>& pt) { return eval_multi(f, pt, p); };
        auto bad = sparse_interp(oracle, {1, 2}, T, D, p, 3);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind, SparseInterpError::Kind::CheckFailed);
        auto good = sparse_interp(oracle, {1, 2}, 4, 10, p, 3);
        ASSERT_TRUE(good) << good.error().display();
        std::map<ExpKey, u64> want;
        for (const auto& [c, k] : f) want[k] = c;
        EXPECT_EQ(good->terms(), want);
    }
}

TEST(SparseInterp, CallEstimateCoversTheCallsMade) {
    // The estimate is what a sparse gcd checks before it interpolates: given
    // the terms each univariate step finds, it is no less than the calls
    // made, for Ben-Or-Tiwari and dense steps alike.
    const u64 p = 1000003;
    // Five terms, yet T = 4 below must be enough: the distinct exponents are 0, 1, 2 and 5 in x0,
    // and three each in x1 and x2, so no single variable shows more than four.
    const Multi f = {{3, {5, 2}}, {2, {}}, {7, {0, 1, 3}}, {5, {1}}, {1, {2, 2, 1}}};
    // 2T stays within D + 1 for the first two pairs (8 ≤ 11, 12 ≤ 13) and exceeds it for the last
    // two (40 > 7, 16 > 9), which weighs sparse against dense steps both ways.
    for (auto [T, D] : {std::pair<u64, std::uint32_t>{4, 10}, {6, 12}, {20, 6}, {8, 8}}) {
        std::uint64_t calls = 0;
        auto r = sparse_interp([&](const std::vector<u64>& pt) { ++calls; return eval_multi(f, pt, p); }, {1, 2, 3},
                               T, D, p, 7);
        ASSERT_TRUE(r) << r.error().display();
        std::vector<double> terms;
        // 5, 2 and 3 are the highest exponents of f in x0, x1 and x2. A step finds at most deg + 1
        // terms, and no more than T: 4, 3 and 4 for the first pair.
        for (std::uint32_t deg : {5u, 2u, 3u}) terms.push_back(std::min<double>(std::min<double>(T, deg + 1.0), D + 1.0));
        const double est = zippel_call_estimate(terms, T, D);
        // The check points are added here because the estimate is not required to cover them; the
        // factor of 64 below keeps it from being uselessly high.
        EXPECT_GE(est + kInterpCheckPoints, static_cast<double>(calls)) << T << " " << D;
        EXPECT_LE(est, 64.0 * static_cast<double>(calls)) << T << " " << D;
    }
}
