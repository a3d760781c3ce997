// The exponential case of the Risch algorithm on the integrands of
// risch_exp_cases.txt (path as the first argument): per case the outcome and
// the best time over several runs, each on a fresh pool, so parsing and
// simplifying the integrand are outside the timing. The radical stages are
// tried first, in the order the dispatcher tries them, then
// integrate_exp_tower.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "integrate/front_end/integrate.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/exp_case_driver.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "parse/parser.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

using namespace quenlith;
using namespace quenlith::integrate::risch;
using Clock = std::chrono::steady_clock;

namespace {

// Rewrites ** as ^ for the parser, so x**2 becomes x^2. Each search restarts at the front, and the
// loop ends because every replacement shortens the string.
std::string caret(std::string s) {
    for (std::size_t at; (at = s.find("**")) != std::string::npos;) s.replace(at, 2, "^");
    return s;
}

struct Run {
    double micros;
    const char* outcome;
};

// Only a NonElementary error counts as a verdict on the integrand; every other error kind is
// reported as not implemented. The results are string literals, so they outlive the pool of the
// run.
template <class Result>
const char* outcome_of(const Result& r) {
    return r ? "solved"
             : r.error().kind == integrate::IntegrationError::Kind::NonElementary ? "non-elementary"
                                                                                  : "not implemented";
}

const char* run_stages(kernel::ExprId f, kernel::ExprId x, const kernel::ExprPool& pool) {
    // An empty return passes the integrand on to the next stage. One that holds a result ends the
    // search even if that result is an error, so a non-elementary answer here is final.
    if (auto a = risch_radical_over_transcendental(f, x, pool, &integrate::front_end::integrate)) return outcome_of(*a);
    if (auto a = try_exp_times_radical(f, x, pool)) return outcome_of(*a);
    if (auto a = risch_exp_of_algebraic(f, x, pool)) return outcome_of(*a);
    const auto gens = collect_exp_log_generators(f, x, pool);
    const TowerGenerator* outer = nullptr;
    // Picks the first exponential that occurs in no generator's argument. With exp(x) and
    // exp(exp(x)) as generators, exp(x) is passed over because the other's argument contains it,
    // and exp(exp(x)) is taken.
    for (const auto& g : gens)
        if (g.kind == TowerGenerator::Exp &&
            std::none_of(gens.begin(), gens.end(),
                         [&](const TowerGenerator& h) { return poly::depends_on(h.argument, g.node, pool); })) {
            outer = &g;
            break;
        }
    // Also reached when each exponential lies inside another generator's argument, as exp(x) does
    // in log(1 + exp(x)).
    if (outer == nullptr) return "no exp";
    kernel::DerivationLog log;
    return outcome_of(integrate_exp_tower(f, *outer, x, pool, log));
}

Run time_case(const std::string& text) {
    double best = 1e300;
    const char* outcome = "error";
    for (int rep = 0; rep < 7; ++rep) {
        kernel::ExprPool pool;
        parse::VarMap vars;
        auto parsed = parse::parse(caret(text), pool, vars);
        // Parsed with the same pool and variable map as the integrand, so that both refer to one
        // x.
        auto x = parse::parse("x", pool, vars);
        // The time of 0 means that nothing was measured.
        if (!parsed || !x) return {0, "unparsed"};
        const kernel::ExprId f = simplify::simplify(*parsed, pool).value;
        const auto t0 = Clock::now();
        auto r = run_stages(f, *x, pool);
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        outcome = r;
    }
    return {best, outcome};
}

}  // namespace

int main(int argc, char** argv) {
    std::ifstream in(argc > 1 ? argv[1] : "bench/risch_exp_cases.txt");
    if (!in) {
        std::fprintf(stderr, "usage: risch_exp_bench bench/risch_exp_cases.txt\n");
        return 2;
    }
    std::printf("%-56s %-16s %12s\n", "integrand", "outcome", "best µs");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const Run r = time_case(line);
        std::printf("%-56s %-16s %12.1f\n", line.c_str(), r.outcome, r.micros);
    }
}
