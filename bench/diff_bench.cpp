// Times of symbolic differentiation on the shapes of bench/diff_peers.py,
// read from a recipe file of stack operations (one per line: x, y, an
// integer, add, mul, sin, cos, exp), so that a profiler sees only the core.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "kernel/pool.hpp"

using namespace quenlith::kernel;

namespace {

// Evaluates the recipe in postfix order: operands are pushed, an operator replaces its operands by
// the result, and the last top is the expression. "x", "2", "mul", "sin" gives sin(x * 2). A word
// that matches nothing else goes to stoi, which throws unless it starts with an integer.
ExprId build(const ExprPool& p, const std::vector<std::string>& ops) {
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real);
    std::vector<ExprId> st;
    for (const auto& op : ops) {
        if (op == "x") st.push_back(x);
        else if (op == "y") st.push_back(y);
        else if (op == "z") st.push_back(z);
        else if (op == "add" || op == "mul") {
            // The top of the stack is the second operand, so it is popped first and "x", "y",
            // "add" keeps x on the left.
            ExprId b = st.back();
            st.pop_back();
            ExprId a = st.back();
            st.pop_back();
            st.push_back(op == "add" ? p.add({a, b}) : p.mul({a, b}));
        } else if (op == "sin" || op == "cos" || op == "exp") {
            ExprId a = st.back();
            st.pop_back();
            st.push_back(p.func(op, {a}));
        } else {
            st.push_back(p.integer(std::stoi(op)));
        }
    }
    return st.back();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<std::string> ops;
    std::string kind = argv[1];
    int reps = argc > 2 ? std::stoi(argv[2]) : 5;
    if (kind == "nested") {
        ops.push_back("x");
        // The first sin is innermost and the last cos, at i = 499, outermost, giving a chain 500
        // deep.
        for (int i = 0; i < 500; ++i) ops.push_back(i % 2 == 0 ? "sin" : "cos");
    } else {
        std::ifstream in(kind);
        for (std::string line; std::getline(in, line);) ops.push_back(line);
    }
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        // A new pool for each run keeps derivative nodes interned by one run from serving the
        // next. Building stays outside the clock.
        ExprPool p;
        ExprId e = build(p, ops);
        // Interning returns the id that build used for x, so this is the same variable.
        ExprId x = p.symbol("x", Domain::Real);
        auto t0 = std::chrono::steady_clock::now();
        auto d = quenlith::diff::diff(e, x, p);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
        if (r == 0) std::printf("value %u nodes %zu steps %zu\n", d->value, p.len(), d->steps.size());
    }
    std::printf("best %.3f ms\n", best);
}
