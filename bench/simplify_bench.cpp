// Timings of the rule-based simplifier on the three benchmark shapes; the
// Python benchmark bench/simplify_peers.py sets them against sympy and
// symengine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "kernel/pool.hpp"
#include "simplify/engine.hpp"

using namespace quenlith::kernel;
using namespace quenlith::simplify;

namespace {

// Returns the fastest of reps runs, the one least disturbed by other load. The callables below
// create their pool inside f, so no run finds expressions left by an earlier one, and building the
// input counts in the time.
template <class F>
double best_ms(int reps, F&& f) {
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
    }
    return best;
}

// A coefficient from -9 to 9, possibly 0, times a power from 0 to 3 of each variable: 4 with
// exponents 2, 0, 1 gives 4·x^2·z. Three variables allow 4^3 = 64 monomials, so thousands of terms
// collect into at most 64.
ExprId random_term(ExprPool& p, std::mt19937& rng, const std::vector<ExprId>& vars) {
    std::vector<ExprId> f{p.integer(std::uniform_int_distribution<int>(-9, 9)(rng))};
    for (ExprId v : vars) {
        int e = std::uniform_int_distribution<int>(0, 3)(rng);
        if (e == 1) f.push_back(v);
        else if (e > 1) f.push_back(p.pow(v, p.integer(e)));
    }
    return p.mul(std::move(f));
}

// A tree of about `budget` nodes: the budget is split among the children.
ExprId random_nested(ExprPool& p, std::mt19937& rng, const std::vector<ExprId>& vars, int budget) {
    if (budget <= 1) {
        // 0 to 2 select a variable, so vars needs at least three entries; 3 and 4 give the
        // integers -2 and -1.
        int k = std::uniform_int_distribution<int>(0, 4)(rng);
        return k < 3 ? vars[k] : p.integer(k - 5);
    }
    int kind = std::uniform_int_distribution<int>(0, 4)(rng);
    if (kind == 4) return p.pow(random_nested(p, rng, vars, budget - 1), p.integer(std::uniform_int_distribution<int>(0, 3)(rng)));
    int n = std::uniform_int_distribution<int>(2, 3)(rng);
    std::vector<int> cuts;
    // One node is spent on the operator and budget - 1 is cut into n parts. With budget 10 and
    // cuts 7 and 3 the bounds are 0, 3, 7, 9 and the children get 3, 4 and 2.
    for (int i = 0; i < n - 1; ++i) cuts.push_back(std::uniform_int_distribution<int>(1, budget - 1)(rng));
    std::sort(cuts.begin(), cuts.end());
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(budget - 1);
    std::vector<ExprId> args;
    // Equal cuts leave a share of 0, raised to 1 for a leaf, so the tree can exceed its budget. No
    // share passes budget - 1, which ends the recursion.
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) args.push_back(random_nested(p, rng, vars, std::max(cuts[i + 1] - cuts[i], 1)));
    return kind % 2 == 0 ? p.add(std::move(args)) : p.mul(std::move(args));
}

}  // namespace

int main() {
    {
        double ms = best_ms(5, [] {
            ExprPool p;
            std::mt19937 rng(1);
            std::vector<ExprId> vars{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.symbol("z", Domain::Real)};
            std::vector<ExprId> terms;
            for (int i = 0; i < 10000; ++i) terms.push_back(random_term(p, rng, vars));
            simplify(p.add(std::move(terms)), p);
        });
        std::printf("(a) collect 10^4 random terms (flat sum): %.2f ms\n", ms);
    }
    {
        double ms = best_ms(3, [] {
            ExprPool p;
            std::mt19937 rng(1);
            std::vector<ExprId> vars{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.symbol("z", Domain::Real)};
            ExprId acc = random_term(p, rng, vars);
            // Starts at 1 because acc already holds the first term. The seed is that of (a), so
            // these are its first 9000 terms.
            for (int i = 1; i < 9000; ++i) acc = p.add({acc, random_term(p, rng, vars)});
            simplify(acc, p);
        });
        std::printf("(a') collect 9000 random terms (sum built by +): %.2f ms\n", ms);
    }
    {
        double ms = best_ms(5, [] {
            ExprPool p;
            ExprId s = p.add({p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.symbol("z", Domain::Real)});
            std::vector<ExprId> f;
            for (int k = 1; k <= 12; ++k) f.push_back(p.add({s, p.integer(k)}));
            auto r = simplify_expanded(p.mul(std::move(f)), p);
            // Expanded, the product is a sum of C(15, 3) = 455 monomials, so another tag at the
            // root means that it was not multiplied out.
            if (p.tag(r.value) != Tag::Add) std::printf("unexpected result\n");
        });
        std::printf("(b) simplify_expanded of (x+y+z+1)...(x+y+z+12): %.2f ms\n", ms);
    }
    {
        double ms = best_ms(5, [] {
            ExprPool p;
            std::mt19937 rng(7);
            std::vector<ExprId> vars{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.symbol("z", Domain::Real)};
            simplify(random_nested(p, rng, vars, 10000), p);
        });
        std::printf("(c) simplify a random nested expression of 10^4 nodes: %.2f ms\n", ms);
    }
}
