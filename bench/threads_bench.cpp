// The core side of bench/threads_pool.py, without the interpreter: the same
// mix of read-mostly calls (simplify, diff, series, a symbolic determinant,
// small integrals) on one shared pool from 1, 2, 4 and 8 threads, and in 2
// threads on two pools, for a fixed time a row. Prints the calls done, the
// speed-up over one thread, cpu/wall, the calls per cpu-second against one
// thread's and the voluntary context switches per thousand calls, and checks
// every answer against the one a single thread computed first. On a machine
// that other processes load, cpu/wall stays below the thread count however
// well the threads scale; threads that wait for each other show as
// voluntary switches (a lock slept on) or as fewer calls per cpu-second
// (a contended cache line).
//
//   build/dev/bench/threads_bench [SECONDS] [THREADS ...]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "calculus/series.hpp"
#include "diff/diff.hpp"
#include "integrate/front_end/integrate.hpp"
#include "kernel/pool.hpp"
#include "matrix/matrix.hpp"
#include "simplify/engine.hpp"

using namespace quenlith;
using kernel::Domain;
using kernel::ExprId;
using kernel::ExprPool;

namespace {

using Call = std::function<ExprId()>;

std::vector<Call> make_calls(const ExprPool& p) {
    const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real);
    auto i = [&](int n) { return p.integer(n); };
    auto add = [&](std::vector<ExprId> v) { return p.add(std::move(v)); };
    auto mul = [&](std::vector<ExprId> v) { return p.mul(std::move(v)); };
    auto pw = [&](ExprId b, int n) { return p.pow(b, i(n)); };
    auto f = [&](const char* name, ExprId a) { return p.func(name, {a}); };
    const ExprId e1 = add({mul({pw(add({x, i(1)}), 6), pw(add({y, i(-2)}), 3)}), mul({f("sin", x), f("cos", y)})});
    const ExprId e2 = add({mul({f("exp", mul({x, y})), pw(f("sin", add({x, z})), 3)}), mul({pw(x, 5), y})});
    const ExprId e3 = mul({f("log", add({i(1), x})), f("exp", x)});
    std::vector<std::vector<ExprId>> rows = {{x, y, i(1), z}, {i(2), add({x, y}), z, x}, {z, i(3), mul({x, y}), y},
                                             {y, x, i(5), add({x, z})}};
    const matrix::Matrix m = *matrix::Matrix::from_rows(rows);
    const ExprId big = add({mul({e1, e2}), mul({e1, e3})});
    const ExprId power = pw(add({x, y, z, i(1)}), 5);
    const ExprId prod = mul({e1, e2, e3});
    const ExprId sine = add({f("sin", mul({e1, e2})), e3});
    const ExprId ser = mul({e3, f("sin", x)});
    const ExprId part = mul({pw(x, 3), f("exp", x)});
    const ExprId ratf = pw(add({pw(x, 2), mul({i(3), x}), i(2)}), -1);
    const ExprPool* pp = &p;
    return {
        [=] { return simplify::simplify(big, *pp).value; },
        [=] { return simplify::simplify_expanded(power, *pp).value; },
        [=] { return diff::diff(prod, x, *pp)->value; },
        [=] { return diff::diff(sine, y, *pp)->value; },
        [=] { return *calculus::series(ser, x, pp->integer(0), 8, *pp); },
        [=] { return *matrix::Matrix::det(m, *pp); },
        [=] { return integrate::front_end::integrate(part, x, *pp)->value; },
        [=] { return integrate::front_end::integrate(ratf, x, *pp)->value; },
    };
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

long voluntary_switches() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

struct Row {
    long calls;
    double wall, cpu;
    long switches;
};

Row run_row(const std::vector<const ExprPool*>& pools, const std::vector<std::vector<ExprId>>& want, int threads,
            double seconds) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<int> ready{0};
    std::vector<long> counts(threads, 0);
    std::atomic<bool> wrong{false};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([&, t] {
            const std::size_t k = t % pools.size();
            auto calls = make_calls(*pools[k]);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            for (std::size_t j = t; !stop.load(std::memory_order_relaxed); ++j) {
                const std::size_t c = j % calls.size();
                if (calls[c]() != want[k][c]) wrong.store(true);
                ++counts[t];
            }
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    auto w0 = std::chrono::steady_clock::now();
    double c0 = cpu_seconds();
    long s0 = voluntary_switches();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (auto& th : ts) th.join();
    Row r{0, std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), cpu_seconds() - c0,
          voluntary_switches() - s0};
    for (long c : counts) r.calls += c;
    if (wrong.load()) {
        std::printf("answers differ from the single-thread run\n");
        std::exit(1);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    std::vector<int> counts;
    for (int a = 2; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
    if (counts.empty()) counts = {1, 2, 4, 8};
    ExprPool shared, second;
    std::vector<std::vector<ExprId>> want(2);
    for (int k = 0; k < 2; ++k) {
        const ExprPool& p = k == 0 ? shared : second;
        for (int round = 0; round < 2; ++round) {
            want[k].clear();
            for (auto& c : make_calls(p)) want[k].push_back(c());
        }
    }
    double load[1];
    getloadavg(load, 1);
    std::printf("core mix on one pool, %g s a row, %u cpus, load average %.1f at the start\n", seconds,
                std::thread::hardware_concurrency(), load[0]);
    std::printf("    %-24s %8s %9s %9s %9s %9s %9s\n", "row", "calls", "calls/s", "speed-up", "cpu/wall", "per-cpu",
                "vcsw/1k");
    double base = 0, base_cpu = 0;
    auto print = [&](const std::string& label, const Row& r) {
        double rate = r.calls / r.wall, per_cpu = r.calls / r.cpu;
        if (base == 0) {
            base = rate;
            base_cpu = per_cpu;
        }
        std::printf("    %-24s %8ld %9.0f %8.2fx %9.2f %8.2fx %9.1f\n", label.c_str(), r.calls, rate, rate / base,
                    r.cpu / r.wall, per_cpu / base_cpu, 1000.0 * r.switches / r.calls);
    };
    for (int n : counts)
        print(std::to_string(n) + (n > 1 ? " threads" : " thread") + ", one pool", run_row({&shared}, {want[0]}, n, seconds));
    print("2 threads, two pools", run_row({&shared, &second}, want, 2, seconds));
    getloadavg(load, 1);
    std::printf("    load average %.1f at the end\n", load[0]);
}
