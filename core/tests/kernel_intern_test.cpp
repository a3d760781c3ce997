// Interning from parts (spans, braced lists, machine integers) against
// interning the built node, and the simplifier's id map.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "kernel/pool.hpp"
#include "simplify/engine.hpp"

using namespace quenlith;
using namespace quenlith::kernel;

namespace {

// Every path that builds a node from its parts must find the node built
// whole, and add nothing when it is there.
TEST(InternFromParts, AgreesWithTheBuiltNodeAndAddsNothingOnAHit) {
    ExprPool parts, whole;
    std::mt19937 rng(7);
    std::vector<ExprId> leaves;
    for (int i = 0; i < 6; ++i) {
        ExprId a = parts.symbol("s" + std::to_string(i), Domain::Real);
        ExprId b = whole.symbol("s" + std::to_string(i), Domain::Real);
        ASSERT_EQ(a, b);
        leaves.push_back(a);
    }
    for (int round = 0; round < 400; ++round) {
        std::vector<ExprId> kids;
        std::size_t n = rng() % 20;  // past the 16 children sorted on the stack
        for (std::size_t k = 0; k < n; ++k) kids.push_back(leaves[rng() % leaves.size()]);
        std::vector<ExprId> sorted = kids;
        std::sort(sorted.begin(), sorted.end());
        ExprId id;
        ExprId want;
        switch (round % 5) {
            case 0: id = parts.add(std::span<const ExprId>(kids)); want = whole.intern(Add{sorted}); break;
            case 1: id = parts.mul(kids); want = whole.intern(Mul{sorted}); break;
            case 2: id = parts.mul(std::vector<ExprId>(kids)); want = whole.intern(Mul{sorted}); break;
            case 3: id = parts.func("f", std::span<const ExprId>(kids)); want = whole.intern(Func{"f", kids}); break;
            default:
                id = parts.pow(kids.empty() ? leaves[0] : kids[0], leaves[1]);
                want = whole.intern(Pow{kids.empty() ? leaves[0] : kids[0], leaves[1]});
        }
        ASSERT_EQ(id, want) << round;
        ASSERT_EQ(parts.len(), whole.len());
        // Built whole in the parts pool, and from parts in the whole one.
        EXPECT_EQ(parts.intern(whole.get(want)), id);
        EXPECT_EQ(parts.len(), whole.len());
        leaves.push_back(id);
    }
    EXPECT_EQ(parts.func("g", {leaves[0]}), parts.func_owned("g", {leaves[0]}));
    EXPECT_EQ(parts.func("g", {leaves[0]}), parts.func_string(std::string("g"), {leaves[0]}));
}

TEST(InternFromParts, MachineIntegersAndTheSmallIntegerCache) {
    ExprPool pool, whole;
    const std::vector<std::int64_t> values = {0, 1, -1, 2, -32, -33, 95, 96, 1000, -1000,
                                              std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max(),
                                              std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max()};
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t v : values) {
            mpz_class z;
            mpz_set_si(z.get_mpz_t(), static_cast<long>(v));
            ExprId want = whole.intern(Integer{z});
            ExprId got = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()
                             ? pool.integer(static_cast<std::int32_t>(v))
                             : pool.integer_i64(v);
            ASSERT_EQ(got, want) << v;
            EXPECT_EQ(pool.integer_i64(v), want);
            EXPECT_EQ(pool.integer_big(z), want);
            EXPECT_EQ(std::get<Integer>(pool.node(got)).value, z);
        }
        // The second pass finds everything: nothing new.
        EXPECT_EQ(pool.len(), values.size());
    }
}

// The flags a node caches are the same however it was interned, also once
// the pool holds a non-commuting symbol or a division by zero.
TEST(InternFromParts, CachedFlagsMatchTheWalks) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId zero = pool.integer(0), minus_one = pool.integer(-1);
    ExprId xx = pool.mul({x, x});
    EXPECT_TRUE(pool.is_commutative(xx));
    EXPECT_EQ(pool.known_division_by_zero(xx), false);
    ExprId pole = pool.pow(zero, minus_one);
    EXPECT_EQ(pool.known_division_by_zero(pole), true);
    ExprId n = pool.intern(Symbol{"n", Domain::Real, false});
    ExprId s = pool.add({x, pole});
    EXPECT_EQ(pool.known_division_by_zero(s), true);
    EXPECT_EQ(pool.known_division_by_zero(pool.func("sin", {s})), true);
    EXPECT_EQ(pool.known_division_by_zero(pool.add({x, xx})), false);
    ExprId nx = pool.mul({n, x}), xn = pool.mul({x, n});
    EXPECT_NE(nx, xn);
    EXPECT_FALSE(pool.is_commutative(nx));
    EXPECT_TRUE(pool.is_commutative(pool.mul({xx, x})));
    // Sorted only when every factor commutes.
    EXPECT_EQ(std::get<Mul>(pool.node(pool.mul({xx, x}))).factors, (std::vector<ExprId>{x, xx}));
    // A child not in the pool yet leaves both flags unknown.
    ExprId later = static_cast<ExprId>(pool.len() + 5);
    ExprId open = pool.add({x, later});
    EXPECT_EQ(pool.known_division_by_zero(open), std::nullopt);
    // An unknown factor of a product panics as before, with the pool sound.
    EXPECT_THROW(pool.mul({x, later}), Panic);
    EXPECT_FALSE(pool.is_poisoned());
}

TEST(InternFromParts, ConcurrentSmallIntegersAndSpansAgree) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    constexpr int kThreads = 6, kRounds = 2000;
    std::vector<std::vector<ExprId>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                ExprId k = pool.integer(i % 200 - 60);
                std::array<ExprId, 2> fs{k, x};
                ids[t].push_back(k);
                ids[t].push_back(pool.mul(std::span<const ExprId>(fs)));
                ids[t].push_back(pool.add({pool.integer(i), x}));
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
    for (std::size_t i = 0; i < ids[0].size(); i += 3) {
        const auto& fs = std::get<Mul>(pool.node(ids[0][i + 1])).factors;
        EXPECT_EQ(fs, (std::vector<ExprId>{std::min(ids[0][i], x), std::max(ids[0][i], x)}));
    }
}

TEST(SimplifyIdMap, FindsWhatItHoldsThroughGrowth) {
    simplify::IdMap<ExprId> map;
    EXPECT_EQ(map.find(3), nullptr);
    constexpr ExprId kTop = std::numeric_limits<ExprId>::max();
    std::mt19937 rng(11);
    std::vector<ExprId> keys{0, kTop, kTop - 1};
    for (int i = 0; i < 5000; ++i) keys.push_back(static_cast<ExprId>(rng()));
    for (ExprId k : keys) map.emplace(k, k ^ 0x5a5a5a5au);
    for (ExprId k : keys) {
        ASSERT_NE(map.find(k), nullptr) << k;
        EXPECT_EQ(*map.find(k), k ^ 0x5a5a5a5au);
    }
    // emplace keeps the first value; operator[] reads and writes it.
    EXPECT_FALSE(map.emplace(kTop, 1));
    EXPECT_EQ(*map.find(kTop), kTop ^ 0x5a5a5a5au);
    map[kTop] = 7;
    EXPECT_EQ(*map.find(kTop), 7u);
    EXPECT_EQ(map.find(12345u) != nullptr, std::find(keys.begin(), keys.end(), 12345u) != keys.end());
}

// A value wider than the key, whose default is not all zero bytes: a new key
// reads as the default even where an earlier table held garbage, and stored
// values move with their keys through every growth.
TEST(SimplifyIdMap, WideValuesStartAsDefaultAndSurviveGrowth) {
    struct Est {
        double degree;
        double bits;
    };
    simplify::IdMap<std::optional<Est>> map;
    for (ExprId k = 0; k < 3000; ++k) {
        std::optional<Est>& v = map[k * 7];
        ASSERT_FALSE(v.has_value()) << k;
        if (k % 3 != 0) v = Est{static_cast<double>(k), -static_cast<double>(k)};
    }
    for (ExprId k = 0; k < 3000; ++k) {
        const std::optional<Est>* v = map.find(k * 7);
        ASSERT_NE(v, nullptr) << k;
        ASSERT_EQ(v->has_value(), k % 3 != 0) << k;
        if (v->has_value()) {
            EXPECT_EQ((*v)->degree, static_cast<double>(k));
            EXPECT_EQ((*v)->bits, -static_cast<double>(k));
        }
        EXPECT_EQ(map.find(k * 7 + 1), nullptr) << k;
    }
}

}  // namespace
