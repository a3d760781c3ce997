// Equality-saturation engine on the simplifier's own program texts:
//   (a) a sum of 500 random trig/log terms, default configuration;
//   (b) a random 10,000-node term (the run node_limit=None allows).
// Writes each program text to the working directory (egraph_bench_a.egg,
// egraph_bench_b.egg) so bench/egraph_vs_egglog.py can run the same texts
// through egglog.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "egraph/engine.hpp"
#include "kernel/pool.hpp"
#include "simplify/egraph/program_text.hpp"
#include "simplify/egraph/term_writer.hpp"

using namespace quenlith::kernel;
using namespace quenlith::simplify;
using Clock = std::chrono::steady_clock;

namespace {

// Draws one of eight shapes, nearly all with a shorter equal form, such as sin(x)^2 + cos(x)^2 = 1
// or exp(log(x*y)). Both variables are drawn even where a shape uses one, so x and y may also
// coincide.
ExprId trig_log_term(const ExprPool& p, std::mt19937_64& rng, const std::vector<ExprId>& vars) {
    ExprId x = vars[rng() % vars.size()];
    ExprId y = vars[rng() % vars.size()];
    ExprId two = p.integer(2);
    switch (rng() % 8) {
        case 0: return p.add({p.pow(p.func("sin", {x}), two), p.pow(p.func("cos", {x}), two)});
        case 1: return p.func("exp", {p.func("log", {p.mul({x, y})})});
        case 2: return p.func("log", {p.func("exp", {p.add({x, p.integer(0)})})});
        // The coefficient runs from -3 to 3, zero included.
        case 3: return p.mul({p.integer(static_cast<int>(rng() % 7) - 3), p.func("sin", {y})});
        case 4: return p.mul({p.func("cos", {x}), p.pow(p.func("cos", {x}), p.integer(-1))});
        case 5:
            return p.add({p.mul({p.func("sin", {x}), p.func("sin", {x})}), p.mul({p.func("cos", {x}), p.func("cos", {x})})});
        case 6: return p.mul({p.integer(-1), p.mul({p.integer(-1), p.func("log", {y})})});
        default: return p.pow(p.func("sqrt", {x}), p.integer(1));
    }
}

// A random tree (no shared sub-terms) of `budget` nodes, built from a work
// list so that deep trees stay off the native stack.
ExprId random_tree(const ExprPool& p, std::mt19937_64& rng, const std::vector<ExprId>& vars, int budget) {
    std::vector<ExprId> open;
    // A budget of 10,000 gives 2,500 leaves. Joining them takes 2,499 binary nodes, which leaves
    // 5,001 nodes for the unary steps.
    const int leaves = budget / 4;
    for (int i = 0; i < leaves; ++i)
        open.push_back(rng() % 3 == 0 ? p.integer(static_cast<int>(rng() % 5)) : vars[rng() % vars.size()]);
    int made = leaves;
    // Removes a random open term in constant time by moving the last one into its slot; the order
    // of open carries no meaning.
    auto take = [&]() {
        std::size_t j = rng() % open.size();
        ExprId e = open[j];
        open[j] = open.back();
        open.pop_back();
        return e;
    };
    while (open.size() > 1 || made < budget) {
        // Binary nodes must still join every open term; the rest are unary.
        bool unary = open.size() == 1 || (made + static_cast<int>(open.size()) < budget && rng() % 2 == 0);
        ExprId a = take();
        ExprId r;
        if (!unary) {
            ExprId b = take();
            r = rng() % 2 ? p.add({a, b}) : p.mul({a, b});
            made += 1;
        } else {
            // A cost of 2 counts the wrapping node and its integer leaf; a function adds only
            // itself. Multiplying by 1 and adding 0 plant identities for the simplifier to remove.
            switch (rng() % 4) {
                case 0: r = p.pow(a, p.integer(static_cast<int>(rng() % 3))); made += 2; break;
                case 1: r = p.func(rng() % 2 ? "sin" : "exp", {a}); made += 1; break;
                case 2: r = p.mul({a, p.integer(1)}); made += 2; break;
                default: r = p.add({a, p.integer(0)}); made += 2; break;
            }
        }
        open.push_back(r);
    }
    return open[0];
}

void bench(const char* label, const std::string& program, const char* file, int reps) {
    // The temporary stream closes at the end of this statement, so the file is written out before
    // any run is timed.
    std::ofstream(file) << program;
    double best = 1e30;
    std::size_t nodes = 0;
    std::string out;
    for (int r = 0; r < reps; ++r) {
        // Each run gets an empty engine, since a second run on the same e-graph would start from
        // what the first had built. Construction is not timed.
        quenlith::egraph::Engine engine;
        auto t0 = Clock::now();
        auto res = engine.run_program(program);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // One failed run ends the whole case, with the error printed in place of a time.
        if (!res) {
            std::printf("%s: engine failed: %s\n", label, res.error().display().c_str());
            return;
        }
        best = std::min(best, ms);
        // The node count and output come from the last run, whichever run was fastest.
        nodes = engine.egraph().node_count();
        out = res->back();
    }
    std::printf("%s: %.2f ms (best of %d), %zu e-nodes, program %zu bytes, extracted %zu bytes\n", label, best, reps,
                nodes, program.size(), out.size());
}

}  // namespace

int main() {
    ExprPool pool;
    // One generator feeds both terms in turn, so a change in how many draws trig_log_term makes
    // also changes the tree of (b).
    std::mt19937_64 rng(7);
    std::vector<ExprId> vars;
    for (int i = 0; i < 20; ++i) vars.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));

    std::vector<ExprId> terms;
    for (int i = 0; i < 500; ++i) terms.push_back(trig_log_term(pool, rng, vars));
    ExprId a = pool.add(terms);
    EgraphSideTable ta;
    bench("(a) 500 trig/log terms", egraph_program_text(write_egraph_term(a, pool, ta), EgraphConfig{}),
          "egraph_bench_a.egg", 20);

    ExprId b = random_tree(pool, rng, vars, 10000);
    // The pool interns equal nodes once, so the 2,500 leaves, drawn from 20 symbols and five
    // integers, collapse and the distinct count falls well below the tree size.
    quenlith::SafeHashSet<ExprId> seen;
    count_dag_nodes(b, pool, seen);
    std::printf("(b) term: %zu distinct nodes, tree size %llu\n", seen.size(),
                static_cast<unsigned long long>(egraph_tree_size(b, pool)));
    EgraphSideTable tb;
    bench("(b) 10,000-node term", egraph_program_text(write_egraph_term(b, pool, tb), EgraphConfig{}),
          "egraph_bench_b.egg", 10);
    return 0;
}
