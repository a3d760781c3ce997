// Text rendering throughput: the plain text (what `str` shows, and what
// ordering by text writes at every comparison), and the Unicode and LaTeX
// texts, of a large expanded polynomial and of a wide mixed expression.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/latex.hpp"
#include "kernel/unicode.hpp"

using namespace quenlith::kernel;
using Clock = std::chrono::steady_clock;

namespace {

// A sum of 200,000 monomials c * x^a * y^b * z^-c over ten variables.
ExprId polynomial(ExprPool& pool, std::vector<ExprId>& terms) {
    std::mt19937_64 rng(7);
    std::vector<ExprId> vars;
    for (int i = 0; i < 10; ++i) vars.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
    for (int t = 0; t < 200'000; ++t) {
        std::vector<ExprId> f{pool.integer(static_cast<long>(rng() % 2001) - 1000)};
        for (int k = 0; k < 3; ++k) {
            long e = static_cast<long>(rng() % 9) - 3;
            if (e == 0) continue;
            f.push_back(pool.pow(vars[rng() % vars.size()], pool.integer(e)));
        }
        terms.push_back(pool.intern(Mul{std::move(f)}));
    }
    return pool.intern(Add{terms});
}

// Functions, rationals, roots and nested products, 100,000 terms.
ExprId mixed(ExprPool& pool) {
    std::mt19937_64 rng(11);
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("alpha", Domain::Real);
    const char* names[] = {"sin", "cos", "exp", "log", "sqrt", "f"};
    std::vector<ExprId> terms;
    for (int t = 0; t < 100'000; ++t) {
        ExprId arg = pool.intern(Add{{x, pool.rational(static_cast<long>(rng() % 7) + 1, 3)}});
        ExprId f = pool.func(names[rng() % 6], {arg});
        ExprId r = pool.pow(pool.intern(Mul{{y, pool.integer(-1)}}), pool.rational(1, 2));
        terms.push_back(pool.intern(Mul{{f, r, pool.pow(x, pool.integer(static_cast<long>(t % 5) + 1))}}));
    }
    return pool.intern(Add{std::move(terms)});
}

template <class F>
double best_ms(int reps, F&& f) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

// With the argument "plain", only the plain text is timed; with "once",
// each text is made once, for a run under an instruction counter.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool plain_only = mode == "plain";
    const int reps = mode == "once" ? 1 : 5;
    ExprPool pool;
    std::vector<ExprId> terms;
    ExprId poly = polynomial(pool, terms);
    ExprId mix = mixed(pool);
    std::size_t sink = 0;
    for (auto [name, e] : {std::pair{"polynomial", poly}, std::pair{"mixed", mix}}) {
        double plain = best_ms(reps + 2, [&] { sink += display(pool, e).size(); });
        double uni = plain_only ? 0 : best_ms(reps, [&] { sink += pool.display_unicode(e).size(); });
        double tex = plain_only ? 0 : best_ms(reps, [&] { sink += pool.display_latex(e).size(); });
        std::printf("%-10s plain %8.2f ms (%zu bytes)  unicode %8.2f ms  latex %8.2f ms\n", name, plain,
                    display(pool, e).size(), uni, tex);
    }
    // Ordering by text writes both texts at every comparison.
    std::vector<ExprId> order(terms.begin(), terms.begin() + 50'000);
    double sort = best_ms(mode == "once" ? 1 : 3, [&] {
        std::vector<ExprId> v = order;
        std::sort(v.begin(), v.end(), [&](ExprId a, ExprId b) { return cmp_by_display(pool, a, b); });
        sink += v.front();
    });
    std::printf("sorting 50,000 monomials by text: %.2f ms\n", sort);
    std::printf("(checksum %zu)\n", sink);
}
