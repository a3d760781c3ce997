// Interning throughput: re-interning existing nodes (hash + probe hit) and
// interning new Add/Mul nodes (hash + probe miss + append). The lists are
// lent to the pool, which copies one only into a new node; the copies row
// hands each over as a fresh vector instead, as callers that build one do.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "kernel/pool.hpp"

using namespace quenlith::kernel;
using Clock = std::chrono::steady_clock;

int main() {
    constexpr int kNodes = 1'000'000;
    ExprPool pool;
    std::vector<ExprId> leaves;
    for (int i = 0; i < 1000; ++i) leaves.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
    for (int i = 0; i < 1000; ++i) leaves.push_back(pool.integer(i));

    std::mt19937_64 rng(42);
    std::vector<std::vector<ExprId>> lists;
    lists.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        int n = 2 + static_cast<int>(rng() % 3);
        std::vector<ExprId> l;
        for (int k = 0; k < n; ++k) l.push_back(leaves[rng() % leaves.size()]);
        lists.push_back(std::move(l));
    }

    auto t0 = Clock::now();
    std::vector<ExprId> ids;
    ids.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) ids.push_back(i % 2 ? pool.add(lists[i]) : pool.mul(lists[i]));
    auto t1 = Clock::now();
    std::uint64_t check = 0;
    for (int i = 0; i < kNodes; ++i) check += i % 2 ? pool.add(lists[i]) : pool.mul(lists[i]);
    auto t2 = Clock::now();
    // Re-interning leaves (symbols with names, integers).
    for (int r = 0; r < kNodes / 2000; ++r)
        for (int i = 0; i < 1000; ++i) check += pool.symbol("x" + std::to_string(i), Domain::Real) + pool.integer(i);
    auto t3 = Clock::now();
    for (int i = 0; i < kNodes; ++i) {
        std::vector<ExprId> copy = lists[i];
        check += i % 2 ? pool.add(std::move(copy)) : pool.mul(std::move(copy));
    }
    auto t4 = Clock::now();
    // The small integers the rules ask for over and over.
    for (int i = 0; i < kNodes; ++i) check += pool.integer(i % 128 - 32);
    auto t5 = Clock::now();

    auto rate = [](auto a, auto b, double n) { return n / std::chrono::duration<double>(b - a).count(); };
    std::printf("new Add/Mul nodes:      %.2f M nodes/s (%llu nodes in pool)\n", rate(t0, t1, kNodes) / 1e6,
                static_cast<unsigned long long>(pool.len()));
    std::printf("re-intern Add/Mul:      %.2f M nodes/s\n", rate(t1, t2, kNodes) / 1e6);
    std::printf("re-intern leaves:       %.2f M nodes/s\n", rate(t2, t3, kNodes) / 1e6);
    std::printf("re-intern Add/Mul, own: %.2f M nodes/s\n", rate(t3, t4, kNodes) / 1e6);
    std::printf("small integers:         %.2f M nodes/s\n", rate(t4, t5, kNodes) / 1e6);
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(check));
}
