#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/views.hpp"

using namespace quenlith;
using namespace quenlith::kernel;

TEST(Pool, InterningIsDenseAndShared) {
    ExprPool pool;
    EXPECT_TRUE(pool.is_empty());
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 1u);
    EXPECT_EQ(pool.symbol("x", Domain::Real), x);
    EXPECT_EQ(pool.len(), 2u);
    ExprId s = pool.add({y, x});
    EXPECT_EQ(s, 2u);
    EXPECT_GT(s, x);
    EXPECT_EQ(pool.add({x, y}), s);
    EXPECT_EQ(pool.len(), 3u);
}

TEST(Pool, LookupOutOfRangePanics) {
    ExprPool pool;
    pool.integer(1);
    try {
        pool.get(1);
        FAIL();
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "ExprPool: ExprId out of range");
    }
}

TEST(Pool, EqualityRulesOfLeaves) {
    ExprPool pool;
    EXPECT_NE(pool.integer(2), pool.rational(2, 1));
    EXPECT_NE(pool.integer(1), pool.float_(1.0, 53));
    EXPECT_NE(pool.float_(1.0, 53), pool.float_(1.0, 64));
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(pool.float_(nan, 53), pool.float_(-nan, 53));
    // +0 and -0 are two values (atan2 and the printers tell them apart).
    EXPECT_NE(pool.float_(0.0, 53), pool.float_(-0.0, 53));
    EXPECT_NE(pool.symbol("x", Domain::Real), pool.symbol("x", Domain::Complex));
    ExprId nc = pool.intern(Symbol{"x", Domain::Real, false});
    EXPECT_NE(nc, pool.symbol("x", Domain::Real));
    // Names compare byte for byte: a precomposed and a decomposed "é" differ.
    EXPECT_NE(pool.symbol("\xc3\xa9", Domain::Real), pool.symbol("e\xcc\x81", Domain::Real));
    // Big integers by value.
    mpz_class big("123456789012345678901234567890");
    EXPECT_EQ(pool.integer_big(big), pool.integer_big(big));
    EXPECT_NE(pool.integer_big(big), pool.integer_big(big + 1));
}

TEST(Pool, DirectInternKeepsOrderAndEmptyLists) {
    ExprPool pool;
    ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
    EXPECT_NE(pool.intern(Add{{a, b}}), pool.intern(Add{{b, a}}));
    ExprId empty = pool.add({});
    EXPECT_TRUE(std::get<Add>(pool.node(empty)).terms.empty());
    ExprId one = pool.add({a});
    EXPECT_NE(one, a);
}

TEST(Constructors, CanonicalOrders) {
    ExprPool pool;
    ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
    ExprId n = pool.intern(Symbol{"n", Domain::Real, false});
    EXPECT_EQ(pool.mul({b, a}), pool.mul({a, b}));
    ExprId ab = pool.mul({n, a}), ba = pool.mul({a, n});
    EXPECT_NE(ab, ba);
    EXPECT_EQ(std::get<Mul>(pool.node(ab)).factors, (std::vector<ExprId>{n, a}));
    EXPECT_EQ(std::get<Add>(pool.node(pool.add({b, a, b}))).terms, (std::vector<ExprId>{a, b, b}));
    // Non-commutativity propagates through compound factors.
    ExprId fn = pool.func("f", {n});
    EXPECT_FALSE(pool.is_commutative(fn));
    EXPECT_TRUE(has_noncommutative_symbol(pool.pow(fn, a), pool));
    // The bound variable of a RootSum is not looked at.
    EXPECT_TRUE(pool.is_commutative(pool.root_sum(a, n, b)));
    EXPECT_FALSE(pool.is_commutative(pool.forall(n, a)));
}

// Sums and products of commuting children are stored in id order whatever
// order they come in: lists shorter and longer than the pool sorts on its
// stack, with repeated children, each checked against std::sort and found
// again by the list in order.
TEST(Constructors, UnorderedListsAreStoredInIdOrder) {
    ExprPool pool;
    std::vector<ExprId> leaves;
    for (int i = 0; i < 12; ++i) leaves.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
    std::mt19937 rng(5);
    for (std::size_t len : {2u, 3u, 5u, 15u, 16u, 17u, 40u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<ExprId> kids;
            for (std::size_t k = 0; k < len; ++k) kids.push_back(leaves[rng() % leaves.size()]);
            std::vector<ExprId> sorted = kids;
            std::sort(sorted.begin(), sorted.end());
            const ExprId s = pool.add(std::span<const ExprId>(kids));
            const ExprId p = pool.mul(std::span<const ExprId>(kids));
            EXPECT_EQ(std::get<Add>(pool.node(s)).terms, sorted) << len;
            EXPECT_EQ(std::get<Mul>(pool.node(p)).factors, sorted) << len;
            EXPECT_EQ(pool.add(std::span<const ExprId>(sorted)), s);
            EXPECT_EQ(pool.mul(std::span<const ExprId>(sorted)), p);
        }
    }
}

TEST(Constructors, Numbers) {
    ExprPool pool;
    const auto& q = std::get<Rational>(pool.node(pool.rational_i64(4, 2))).value;
    EXPECT_EQ(q, mpq_class(2));
    EXPECT_NE(pool.rational_i64(4, 2), pool.integer(2));
    EXPECT_EQ(std::get<Rational>(pool.node(pool.rational_i64(0, 7))).value.get_den(), 1);
    EXPECT_EQ(std::get<Rational>(pool.node(pool.rational_i64(1, -2))).value, mpq_class(-1, 2));
    EXPECT_THROW(pool.rational_i64(1, 0), Panic);
    ExprId mn = pool.integer_i64(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(std::get<Integer>(pool.node(mn)).value, mpz_class("-9223372036854775808"));
    EXPECT_EQ(std::get<Rational>(pool.node(pool.neg_rational(mpz_class(3), mpz_class(-6)))).value, mpq_class(1, 2));
    EXPECT_EQ(mpfr_get_d(std::get<Float>(pool.node(pool.float_(0.1, 53))).value.get(), MPFR_RNDN), 0.1);
    const auto& f10 = std::get<Float>(pool.node(pool.float_(0.1, 10)));
    EXPECT_EQ(f10.prec, 10u);
    EXPECT_EQ(mpfr_get_d(f10.value.get(), MPFR_RNDN), 0.0999755859375);
    auto panic_text = [&](std::uint32_t p) {
        try {
            pool.float_(1.0, p);
        } catch (const Panic& e) {
            return e.message();
        }
        return std::string("none");
    };
    EXPECT_EQ(panic_text(0), "precision out of range");
    EXPECT_EQ(panic_text(1u << 31), "overflow");
    EXPECT_EQ(panic_text((1u << 31) - 1), "precision out of range");
}

TEST(Constructors, NumbersFromGmpRationalsShareNodes) {
    // number() takes rationals in any form and skips the gcd only for those
    // already in lowest terms; either way an equal value finds the same node.
    ExprPool pool;
    const ExprId half = pool.rational(1, 2), three = pool.integer(3);
    EXPECT_EQ(pool.number(mpq_class(1, 2)), half);
    EXPECT_EQ(pool.number(mpq_class(6, 12)), half);
    EXPECT_EQ(pool.number(mpq_class(-6, -12)), half);
    EXPECT_EQ(pool.number(mpq_class(9, 3)), three);
    EXPECT_EQ(pool.number(mpq_class(0, 5)), pool.integer(0));
    EXPECT_EQ(pool.number(mpq_class(-1, 2)), pool.rational(-1, 2));
    EXPECT_EQ(pool.canonical_number(mpq_class(3)), three);
    EXPECT_EQ(pool.canonical_number(mpq_class(1, 2)), half);
    const mpz_class b = mpz_class(1) << 70;
    EXPECT_EQ(pool.number(mpq_class(b * 3, b * 5)), pool.rational(3, 5));
    EXPECT_EQ(pool.number(mpq_class(b + 1, b)), pool.rational_big(b + 1, b));
    EXPECT_EQ(pool.canonical_number(mpq_class(b * 7)), pool.integer_big(b * 7));
    EXPECT_THROW(pool.canonical_number(mpq_class(1, -2)), Panic);
}

TEST(Constructors, SymbolsAndPredicates) {
    ExprPool pool;
    EXPECT_EQ(pool.pos_infinity(), pool.pos_infinity());
    EXPECT_EQ(pool.pos_infinity(), pool.symbol("\u221e", Domain::Positive));
    EXPECT_TRUE(pool.is_imaginary_unit(pool.intern(Symbol{"I", Domain::Complex, false})));
    EXPECT_FALSE(pool.is_imaginary_unit(pool.symbol("I", Domain::Real)));
    const auto& p = std::get<Predicate>(pool.node(pool.pred_and({})));
    EXPECT_EQ(p.kind, PredicateKind::And);
    EXPECT_TRUE(p.args.empty());
    EXPECT_NE(pool.pred_and({}), pool.pred_true());
}

TEST(Pool, PoisonedIndexStillReads) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    // A node whose commutativity walk reaches an id not in the pool is fine;
    // a Mul of it is not (mul looks at its factors right away).
    EXPECT_THROW(pool.mul({x, 99}), Panic);
    EXPECT_FALSE(pool.is_poisoned());
    EXPECT_EQ(pool.get(x).index(), 0u);
}

TEST(Pool, ConcurrentInterningAgrees) {
    ExprPool pool;
    constexpr int kThreads = 6, kNodes = 3000;
    std::vector<std::vector<ExprId>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNodes; ++i) {
                ExprId shared = pool.integer(i);
                ExprId own = pool.symbol("s" + std::to_string(t) + "_" + std::to_string(i), Domain::Real);
                ids[t].push_back(pool.add({shared, own}));
                ids[t].push_back(shared);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) {
        for (int i = 0; i < kNodes; ++i) EXPECT_EQ(ids[t][2 * i + 1], ids[0][2 * i + 1]);
    }
    EXPECT_EQ(pool.len(), static_cast<std::uint64_t>(kNodes + 2 * kThreads * kNodes));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kNodes; ++i) {
            const auto& terms = std::get<Add>(pool.node(ids[t][2 * i])).terms;
            EXPECT_EQ(terms[0], ids[t][2 * i + 1]);
            EXPECT_EQ(*symbol_name_opt(pool, terms[1]), "s" + std::to_string(t) + "_" + std::to_string(i));
        }
    }
}

TEST(Pool, ThreadsRacingToAddTheSameNodesGetOneIdEach) {
    // Every thread interns the same new nodes, each from another starting
    // point and half of them by the node itself, so that inserts of equal
    // nodes race while the index grows; each node must end up stored once,
    // under one id that every thread gets, with the content it was made from.
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    constexpr int kThreads = 8, kNodes = 20000;
    std::vector<std::vector<ExprId>> ids(kThreads, std::vector<ExprId>(2 * kNodes));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kNodes; ++k) {
                const int i = (k + t * (kNodes / kThreads)) % kNodes;
                const ExprId n = pool.integer_i64(1000 + i);
                ids[t][2 * i] = t % 2 ? pool.mul({x, n}) : pool.intern(Mul{{x, n}});
                ids[t][2 * i + 1] = pool.func("f", {ids[t][2 * i], n});
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]) << "thread " << t;
    EXPECT_EQ(pool.len(), static_cast<std::uint64_t>(1 + 3 * kNodes));
    for (int i = 0; i < kNodes; ++i) {
        const ExprId n = pool.integer_i64(1000 + i);
        EXPECT_EQ(std::get<Mul>(pool.node(ids[0][2 * i])).factors, (std::vector<ExprId>{x, n}));
        const auto& f = std::get<Func>(pool.node(ids[0][2 * i + 1]));
        EXPECT_EQ(f.args, (std::vector<ExprId>{ids[0][2 * i], n}));
    }
}

TEST(Pool, ThreadsRacingToAddTheSameFunctionsByOwnedNameGetOneIdEach) {
    // A name handed over is short enough to live inside the string, so a
    // move out of it before the look again under the lock would leave that
    // look comparing with an emptied name, and store the node twice.
    ExprPool pool;
    constexpr int kThreads = 8, kNodes = 20000;
    std::vector<std::vector<ExprId>> ids(kThreads, std::vector<ExprId>(kNodes));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kNodes; ++k) {
                const int i = (k + t * (kNodes / kThreads)) % kNodes;
                ids[t][i] = pool.func_owned("g" + std::to_string(i % 7), {pool.integer_i64(1000 + i)});
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]) << "thread " << t;
    EXPECT_EQ(pool.len(), static_cast<std::uint64_t>(2 * kNodes));
    for (int i = 0; i < kNodes; ++i) {
        const auto& f = std::get<Func>(pool.node(ids[0][i]));
        EXPECT_EQ(f.name, "g" + std::to_string(i % 7));
        EXPECT_EQ(f.args, (std::vector<ExprId>{pool.integer_i64(1000 + i)}));
    }
}

// The append lock is also held through long insertions (a child list of
// millions of ids is copied under it), past the time a waiter spins: threads
// that wait that long still get in one at a time, and each node is stored
// once, under one id.
TEST(Pool, ThreadsWaitingOutLongInsertionsGetOneIdEach) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    constexpr int kWaiters = 4, kNodes = 3000, kLong = 3;
    constexpr std::size_t kLongList = std::size_t{1} << 21;
    std::vector<ExprId> long_ids(kLong);
    std::vector<std::vector<ExprId>> ids(kWaiters, std::vector<ExprId>(2 * kNodes));
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int k = 0; k < kLong; ++k) {
            std::vector<ExprId> terms(kLongList, x);
            terms.back() = pool.integer_i64(-1 - k);
            long_ids[k] = pool.add(terms);
        }
    });
    for (int t = 0; t < kWaiters; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kNodes; ++k) {
                const int i = (k + t * (kNodes / kWaiters)) % kNodes;
                ids[t][2 * i] = pool.mul({x, pool.integer_i64(5000 + i)});
                ids[t][2 * i + 1] = pool.func("w" + std::to_string(t), {ids[t][2 * i]});
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(pool.len(), static_cast<std::uint64_t>(1 + 2 * kLong + 2 * kNodes + kWaiters * kNodes));
    for (int i = 0; i < kNodes; ++i) {
        const ExprId m = ids[0][2 * i];
        EXPECT_EQ(std::get<Mul>(pool.node(m)).factors, (std::vector<ExprId>{x, pool.integer_i64(5000 + i)}));
        for (int t = 0; t < kWaiters; ++t) {
            EXPECT_EQ(ids[t][2 * i], m) << "thread " << t;
            EXPECT_EQ(std::get<Func>(pool.node(ids[t][2 * i + 1])).args, (std::vector<ExprId>{m}));
        }
    }
    for (int k = 0; k < kLong; ++k) {
        const auto& terms = std::get<Add>(pool.node(long_ids[k])).terms;
        ASSERT_EQ(terms.size(), kLongList);
        EXPECT_EQ(std::count(terms.begin(), terms.end(), x), static_cast<std::ptrdiff_t>(kLongList - 1));
        EXPECT_EQ(terms.back(), pool.integer_i64(-1 - k));
    }
}

// Pools that end leave their storage to the pools made after them: a pool
// made after large ones, in this thread or another, while other pools come
// and go, starts empty, hands out dense ids again and finds nothing of the
// nodes of the pools before it.
TEST(Pool, PoolsMadeAfterLargeOnesStartEmpty) {
    constexpr int kNodes = 30000;
    auto fill = [](const ExprPool& pool, int salt) {
        const ExprId x = pool.symbol("x", Domain::Real);
        std::vector<ExprId> ids;
        for (int i = 0; i < kNodes; ++i) {
            const ExprId n = pool.integer_i64(salt + i);
            ids.push_back(pool.func("f", {pool.mul({x, n}), pool.add({x, n, n})}));
        }
        return ids;
    };
    std::vector<ExprId> first;
    {
        ExprPool pool;
        first = fill(pool, 0);
    }
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                ExprPool pool;
                // Another content each time: a stale index entry would find it.
                const std::vector<ExprId> ids = fill(pool, (t + 1) * 1000 + round);
                if (ids != first || pool.len() != static_cast<std::uint64_t>(1 + 4 * kNodes)) ++bad[t];
                const auto& f = std::get<Func>(pool.node(ids.back()));
                const auto& m = std::get<Mul>(pool.node(f.args[0]));
                if (as_integer(pool, m.factors[1]) != mpz_class((t + 1) * 1000 + round + kNodes - 1)) ++bad[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
    ExprPool fresh;
    EXPECT_TRUE(fresh.is_empty());
    EXPECT_EQ(fresh.symbol("y", Domain::Real), 0u);
    EXPECT_EQ(fresh.integer(7), 1u);
    EXPECT_EQ(fresh.len(), 2u);
}

// A node's child list is read in place for the life of the pool: lists taken
// early still hold their ids after many more nodes (short lists and ones
// longer than an arena block) were added, and a node built outside the pool
// owns its list and interns to the stored node.
TEST(Pool, ChildListsStayPutWhileThePoolGrows) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    std::vector<std::pair<std::span<const ExprId>, std::vector<ExprId>>> taken;
    std::vector<ExprData> copies;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 500; ++i) {
            std::vector<ExprId> kids{x, pool.integer(round * 1000 + i)};
            if (i % 97 == 0)
                for (int k = 0; k < (round % 10 == 0 ? 20000 : 2000); ++k)
                    kids.push_back(pool.integer(-k - 1 - 20000 * (round * 6 + i / 97)));
            const ExprId id = i % 3 == 0 ? pool.add(kids) : i % 3 == 1 ? pool.mul(kids) : pool.func("f", kids);
            if (i % 50 == 0) {
                const ExprData& d = pool.node(id);
                const std::span<const ExprId> s = i % 3 == 0   ? std::span<const ExprId>(std::get<Add>(d).terms)
                                                  : i % 3 == 1 ? std::span<const ExprId>(std::get<Mul>(d).factors)
                                                               : std::span<const ExprId>(std::get<Func>(d).args);
                std::vector<ExprId> want(s.begin(), s.end());
                std::sort(kids.begin(), kids.end());
                std::vector<ExprId> sorted = want;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(sorted, kids);
                taken.emplace_back(s, std::move(want));
                copies.push_back(pool.get(id));
            }
        }
    }
    for (const auto& [s, want] : taken) EXPECT_TRUE(std::equal(s.begin(), s.end(), want.begin(), want.end()));
    for (const ExprData& d : copies) EXPECT_EQ(pool.intern(d), pool.intern(ExprData(d)));
    const ExprId n = pool.integer(7);
    ExprData outside = Func{"g", std::vector<ExprId>{n, x}};
    const ExprId g = pool.intern(outside);
    EXPECT_EQ(g, pool.func("g", {n, x}));
    EXPECT_EQ(std::get<Func>(outside).args, std::get<Func>(pool.node(g)).args);
    EXPECT_NE(std::get<Func>(outside).args.data(), std::get<Func>(pool.node(g)).args.data());
}
