// Each allocation of a piece of work fails in turn, by operator new and in
// the allocator of GMP and FLINT alike, and the work must end with its
// answer or std::bad_alloc, leaving nothing half-built behind: an owner of
// FLINT or GMP values that frees one never made, or keeps one, shows under
// AddressSanitizer (configure a build with -fsanitize=address to see it).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "base/cancel.hpp"
#include "base/out_of_memory.hpp"
#include "calculus/fps.hpp"
#include "flint/allocator.hpp"
#include "flint/mat.hpp"
#include "flint/poly.hpp"
#include "flint/stoppable.hpp"
#include "kernel/pool.hpp"
#include "logic/formula.hpp"
#include "poly/multipoly.hpp"
#include "poly/sparse_poly.hpp"
#include "real/cad.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace {

// Requests until the one that fails; negative when none is to.
std::atomic<long> g_countdown{-1};
// Requests of operator new so far.
std::atomic<long> g_new_requests{0};

bool fail_now() {
    if (g_countdown.load(std::memory_order_relaxed) < 0) return false;
    return g_countdown.fetch_sub(1, std::memory_order_relaxed) == 0;
}

void* allocate_or_throw(std::size_t n) {
    g_new_requests.fetch_add(1, std::memory_order_relaxed);
    if (fail_now()) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned_or_throw(std::size_t n, std::align_val_t a) {
    g_new_requests.fetch_add(1, std::memory_order_relaxed);
    if (fail_now()) throw std::bad_alloc();
    const auto align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned_or_throw(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned_or_throw(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace quenlith;
using kernel::Domain;
using kernel::ExprId;
using kernel::ExprPool;

namespace {

struct Outcome {
    long requests = 0;  // of the whole work
    long answered = 0;
    long refused = 0;
};

// Runs `work` once with every request passing, counting them, then once
// for each k with the k-th failing. `work` checks its answer itself.
Outcome fail_each(const std::function<void()>& work) {
    flint::install_allocator();
    quenlith::detail::set_refuse_request([](std::size_t) { return fail_now(); });
    Outcome out;
    for (long k = 0;; ++k) {
        bool refused = false, reached = false;
        {
            MemoryCall call;
            g_countdown.store(k, std::memory_order_relaxed);
            try {
                work();
            } catch (const std::bad_alloc&) {
                refused = true;
            }
            reached = g_countdown.exchange(-1, std::memory_order_relaxed) < 0;
        }
        if (!reached) {
            out.requests = k;
            break;
        }
        (refused ? out.refused : out.answered) += 1;
    }
    quenlith::detail::set_refuse_request(nullptr);
    return out;
}

mpz_class big(std::mt19937& rng, int bits) {
    mpz_class v = 1;
    for (int i = 0; i < bits; i += 31) v = (v << 31) + rng() % (1u << 31);
    return rng() % 2 ? v : mpz_class(-v);
}

poly::SparsePoly random_sparse(std::mt19937& rng, int terms, int vars) {
    poly::SparsePoly p;
    std::vector<poly::SparsePoly::Power> powers;
    for (int t = 0; t < terms; ++t) {
        powers.clear();
        // Distinct powers: the term's index in base 3 over the variables.
        for (int v = 0, rest = t + 1; v < vars && rest != 0; ++v, rest /= 3)
            if (rest % 3 != 0) powers.push_back({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(rest % 3)});
        p.append(powers, big(rng, 40 + static_cast<int>(rng() % 100)));
    }
    return p;
}

}  // namespace

TEST(MemoryFaults, SparseProductsAnswerOrRefuse) {
    std::mt19937 rng(81);
    const poly::SparsePoly a = random_sparse(rng, 30, 5), b = random_sparse(rng, 25, 5), one = random_sparse(rng, 1, 5);
    const poly::SparsePoly want = *poly::SparsePoly::mul(a, b), want_one = *poly::SparsePoly::mul(a, one);
    auto same = [](const poly::SparsePoly& x, const poly::SparsePoly& y) {
        if (x.size() != y.size()) return false;
        const auto ox = x.lex_order(), oy = y.lex_order();
        for (std::size_t i = 0; i < ox.size(); ++i)
            if (!std::ranges::equal(x.powers(ox[i]), y.powers(oy[i])) ||
                !fmpz_equal(x.coefficient(ox[i]), y.coefficient(oy[i])))
                return false;
        return true;
    };
    const Outcome o = fail_each([&] {
        auto r = poly::SparsePoly::mul(a, b);
        auto s = poly::SparsePoly::mul(a, one);
        poly::SparsePoly sum = r->clone();
        sum.add(*s);
        sum.scale(mpz_class(3));
        sum.divide_exact(mpz_class(3));
        EXPECT_TRUE(same(*r, want) && same(*s, want_one));
    });
    EXPECT_GT(o.requests, 10);
    EXPECT_GT(o.refused, 0);
}

TEST(MemoryFaults, ExpansionsAnswerOrRefuse) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Complex), y = pool.symbol("y", Domain::Complex);
    std::vector<ExprId> factors;
    for (int j = 1; j <= 12; ++j) {
        const ExprId c = j % 3 == 0 ? pool.rational(1, j) : pool.integer_big(mpz_class(1) << (60 + j));
        factors.push_back(pool.add({j % 2 ? x : y, c}));
    }
    const ExprId product = pool.mul(factors);
    const auto want = simplify::try_simplify_expanded(product, pool);
    ASSERT_TRUE(want.has_value());
    const Outcome o = fail_each([&] {
        auto got = simplify::try_simplify_expanded(product, pool);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->value, want->value);
    });
    EXPECT_GT(o.requests, 10);
    EXPECT_GT(o.refused, 0);
}

TEST(MemoryFaults, FlintOwnersAnswerOrRefuse) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Complex), y = pool.symbol("y", Domain::Complex);
    // (x^2 - 2)(x^3 + x + 7)^2 through FLINT's factorisation, a 5×5 inverse by
    // p-adic lifting and a multivariate factorisation.
    const flint::FlintPoly f = flint::FlintPoly::mul(
        flint::FlintPoly::from_coefficients(std::vector<std::int64_t>{-2, 0, 1}),
        flint::FlintPoly::pow(flint::FlintPoly::from_coefficients(std::vector<std::int64_t>{7, 1, 0, 1}), 2));
    flint::RationalRows rows(5, std::vector<mpq_class>(5));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) rows[i][j] = mpq_class((i + 1) * (j + 2) % 7 + (i == j ? 5 : 0), j + 1);
    const flint::ClearedRows cleared = flint::cleared_rows(rows, 5);
    const ExprId m = pool.mul({pool.add({x, y, pool.integer(3)}), pool.add({pool.mul({x, y}), pool.integer(-5)})});
    const auto want_inverse = flint::inverse(cleared);
    ASSERT_TRUE(want_inverse.has_value());
    const Outcome o = fail_each([&] {
        auto factors = f.factor();
        ASSERT_TRUE(factors.has_value());
        EXPECT_EQ(factors->second.size(), 2u);
        EXPECT_EQ(flint::inverse(cleared), want_inverse);
        auto mp = poly::MultiPoly::from_symbolic(m, {x, y}, pool);
        ASSERT_TRUE(mp.has_value());
        auto fz = mp->factor_z();
        ASSERT_TRUE(fz.has_value());
        EXPECT_EQ(fz->factors.size(), 2u);
    });
    EXPECT_GT(o.requests, 10);
    EXPECT_GT(o.refused, 0);
}

// The hash tables of a simplification and of a zero decision (the rules'
// memos, the decider's atoms, identities and normal forms) take their
// growth from the reserve when a request fails: the call ends at its next
// poll, and no table is left with a capacity it has no storage for.
TEST(MemoryFaults, TablesOfWalksAnswerOrRefuse) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    const ExprId two = pool.integer(2);
    std::vector<ExprId> terms;
    for (int j = 1; j <= 4; ++j) {
        const ExprId u = pool.add({pool.mul({pool.integer(j), x}), y});
        terms.push_back(pool.pow(pool.func("sin", {u}), two));
        terms.push_back(pool.pow(pool.func("cos", {u}), two));
        terms.push_back(pool.mul({pool.integer(j), pool.func("exp", {pool.func("log", {pool.add({u, two})})})}));
    }
    const ExprId sum = pool.add(terms);
    // The sum less its value: 4 + sum_j j (j x + y + 2).
    std::vector<ExprId> value{sum, pool.integer(-4)};
    for (int j = 1; j <= 4; ++j)
        value.push_back(pool.mul({pool.integer(-j), pool.add({pool.mul({pool.integer(j), x}), y, two})}));
    const ExprId difference = pool.add(value);
    const auto want = simplify::try_simplify(sum, pool);
    ASSERT_TRUE(want.has_value());
    ASSERT_EQ(zero::decide_zero(difference, pool), zero::ZeroAnswer::Zero);
    const Outcome o = fail_each([&] {
        EXPECT_EQ(zero::decide_zero(difference, pool), zero::ZeroAnswer::Zero);
        auto got = simplify::try_simplify(sum, pool);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->value, want->value);
    });
    EXPECT_GT(o.requests, 10);
    EXPECT_GT(o.refused, 0);
}

// GMP's allocation that fails is answered from the reserve, and the call
// ends at its next poll; a helper's mark goes to the call it works for.
TEST(MemoryFaults, AFailedRequestInsideGmpEndsTheCallAtItsPoll) {
    flint::install_allocator();
    ASSERT_TRUE(flint::allocator_installed());
    quenlith::detail::set_refuse_request([](std::size_t) { return fail_now(); });
    {
        MemoryCall call;
        ASSERT_TRUE(memory_reserve_held());
        mpz_class v = 3;
        g_countdown.store(0, std::memory_order_relaxed);
        mpz_pow_ui(v.get_mpz_t(), v.get_mpz_t(), 1000);
        EXPECT_EQ(g_countdown.exchange(-1), -1);
        EXPECT_FALSE(memory_reserve_held());
        EXPECT_EQ(mpz_sizeinbase(v.get_mpz_t(), 3), 1001u);
        EXPECT_THROW(poll_cancel(), std::bad_alloc);
        EXPECT_NO_THROW(poll_cancel());
    }
    {
        MemoryCall again;
        EXPECT_TRUE(memory_reserve_held());
        EXPECT_NO_THROW(poll_cancel());
        CancelWatch watch;
        // Work enough for a helper thread, whose request fails there.
        auto job = [] {
            mpz_class v = 7;
            g_countdown.store(0, std::memory_order_relaxed);
            mpz_pow_ui(v.get_mpz_t(), v.get_mpz_t(), 5000);
            return mpz_sizeinbase(v.get_mpz_t(), 7);
        };
        EXPECT_THROW(flint::run_stoppable(flint::kDrainWaitMinWork, job), std::bad_alloc);
        g_countdown.store(-1);
        EXPECT_NO_THROW(poll_cancel());
    }
    quenlith::detail::set_refuse_request(nullptr);
}

// A destructor may run where no memory is left (a value freed by the
// interpreter, or unwinding from a failed request): freeing a series and a
// formula, each a long chain and a bushy tree, asks for none, and the work
// that builds them, failed at each of its requests in turn, still unwinds
// (an allocation in a destructor during that unwinding would end the
// process).
TEST(MemoryFaults, DestructorsAskForNoMemory) {
    using calculus::Fps;
    using logic::Formula;
    auto freed_without_requests = [](auto value) {
        const long before = g_new_requests.load();
        { auto dying = std::move(value); }
        return g_new_requests.load() == before;
    };
    Fps chain = Fps::exp_series().mul(Fps::sin_series());
    ASSERT_TRUE(chain.coeffs(5).has_value());
    for (int i = 0; i < 100000; ++i) chain = (i % 2 ? chain.add(Fps::x()) : chain.integral());
    Fps bushy = Fps::cos_series();
    for (int i = 0; i < 12; ++i) bushy = bushy.mul(bushy.add(Fps::exp_series()));
    ASSERT_TRUE(bushy.coeffs(4).has_value());
    EXPECT_TRUE(freed_without_requests(std::move(chain)));
    EXPECT_TRUE(freed_without_requests(std::move(bushy)));

    const Formula atom = Formula::atom(kernel::PredicateKind::True, {});
    Formula left = atom.clone(), right = atom.clone();
    for (int i = 0; i < 100000; ++i) {
        left = Formula::and_(std::move(left), atom.clone());
        right = Formula::or_(atom.clone(), std::move(right));
    }
    Formula balanced = atom.clone();
    for (int i = 0; i < 14; ++i) balanced = Formula::and_(balanced.clone(), Formula::not_(balanced.clone()));
    EXPECT_TRUE(freed_without_requests(std::move(left)));
    EXPECT_TRUE(freed_without_requests(std::move(right)));
    EXPECT_TRUE(freed_without_requests(std::move(balanced)));

    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real), zero = pool.integer(0);
    const ExprId p = pool.add({pool.pow(x, pool.integer(5)), pool.mul({pool.integer(-3), x}), pool.integer(1)});
    const ExprId sentence = pool.exists(x, pool.pred_and({pool.lt(p, zero), pool.gt(x, zero)}));
    ASSERT_TRUE(real::decide(pool, sentence).has_value());
    const Outcome o = fail_each([&] {
        const Fps f = Fps::exp_series().mul(Fps::sin_series());
        auto c = f.coeffs(5);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ((*c)[3], mpq_class(1, 3));
        auto d = real::decide(pool, sentence);
        ASSERT_TRUE(d.has_value());
    });
    EXPECT_GT(o.refused, 0);
}
