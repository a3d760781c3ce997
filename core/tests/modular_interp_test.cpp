#include <gtest/gtest.h>

#include <random>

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
    auto never = [&](u64) -> u64 { ++calls; return 1; };
    EXPECT_TRUE(sparse_interp_univariate(never, 0, 2)->empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sparse_interp_univariate(never, 1, 4).error().display(), "invalid prime 4: must be a prime \u2265 3");
    EXPECT_EQ(sparse_interp_univariate(never, 4, 7).error().kind, SparseInterpError::Kind::PrimeTooSmall);
    EXPECT_EQ(sparse_interp_univariate(never, ~0ULL, 7).error().kind, SparseInterpError::Kind::PrimeTooSmall);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(run({}, 3, 7).empty());
    EXPECT_EQ(run({{5, 0}}, 1, 101), (InterpTerms{{5, 0}}));
    EXPECT_EQ(run({{3, 5}, {2, 0}}, 2, 101, &calls), (InterpTerms{{2, 0}, {3, 5}}));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(run({{3, 5}, {2, 0}}, 5, 101), (InterpTerms{{2, 0}, {3, 5}}));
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
            if (used.insert(e).second) f.push_back({1 + rng() % (p - 1), e});
        }
        auto got = run(f, 10, p);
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
    for (u64 T : {4ULL, 20ULL}) {
        auto r = sparse_interp([&](const std::vector<u64>& pt) { return eval_multi(f, pt, p); }, v3, T, 10, p, 0);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->terms, want) << T;
    }
    // Empty variable list: one call with the empty point.
    int calls = 0;
    auto c = sparse_interp([&](const std::vector<u64>& pt) { ++calls; EXPECT_TRUE(pt.empty()); return 9; }, {}, 3, 3,
                           101, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c->terms, (std::map<ExpKey, u64>{{{}, 9}}));
    // D = 0 sees only a constant.
    auto d0 = sparse_interp([&](const std::vector<u64>& pt) { return fp_add(fp_mul(pt[0], pt[1], p), 1, p); }, {1, 2},
                            3, 0, p, 5);
    EXPECT_EQ(d0->terms.size(), 1u);
    // Seeds 0 and 0xDEADBEEFCAFEBABE are the same generator.
    std::vector<std::vector<u64>> pts0, pts1;
    auto rec = [&](std::vector<std::vector<u64>>& log) {
        return [&](const std::vector<u64>& pt) { log.push_back(pt); return eval_multi(f, pt, p); };
    };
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
            k = trim_key(k);
            if (gw.count(k)) continue;
            u64 coef = 1 + rng() % (p - 1);
            gw[k] = coef;
            g.push_back({coef, k});
        }
        auto r = sparse_interp([&](const std::vector<u64>& pt) { return eval_multi(g, pt, p); }, {1, 2, 3, 4}, 6, 8,
                               p, it + 1);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->terms, gw);
    }
}

TEST(MultiPolyFpText, Format) {
    MultiPolyFp z{{1, 2}, 11, {}};
    EXPECT_EQ(z.fmt(), "0 (mod 11)");
    MultiPolyFp f{{1, 2}, 7, {{{2, 1}, 3}, {{}, 1}}};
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
    EXPECT_LE(calls, kMaxInterpWork / 64);
}
