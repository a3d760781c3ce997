/*
 * Compares the predicted size of an expanded expression with the expansion itself. A Reader tells
 * expansion_refusal how to treat each node, and its product and power hooks may refuse a step; the
 * resulting TermShape is then set against figures counted from MultiPoly::from_symbolic. The
 * estimate may be too large but never too small, since limits are decided from it before anything
 * is expanded.
 */
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/expansion_size.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"

using namespace quenlith::poly;
using quenlith::kernel::Domain;
using quenlith::kernel::ExprId;
using quenlith::kernel::ExprPool;

namespace {

// Reads variables, integers, sums, products and powers; refuses nothing.
struct Reader {
    using Refusal = int;
    const ExprPool& pool;
    std::vector<ExprId> vars;
    // The variable list is searched first, so a symbol outside it falls through to stop, as
    // functions do. Zero is flagged separately because it has no logarithm to serve as its size.
    ExpansionRole role(ExprId id) const {
        if (std::find(vars.begin(), vars.end(), id) != vars.end()) return ExpansionRole::atom(id);
        const auto& node = pool.node(id);
        if (const auto* i = std::get_if<quenlith::kernel::Integer>(&node))
            return ExpansionRole::number(log2_abs(i->value), 0, sgn(i->value) == 0);
        if (std::holds_alternative<quenlith::kernel::Add>(node) || std::holds_alternative<quenlith::kernel::Mul>(node) ||
            std::holds_alternative<quenlith::kernel::Pow>(node))
            return ExpansionRole::arith();
        return ExpansionRole::stop();
    }
    // An empty result lets the product go ahead; a value would end the estimate and become its
    // answer.
    std::optional<int> product(const TermShape&, const TermShape&) { return std::nullopt; }
    std::optional<int> power(const TermShape&, std::uint64_t) { return std::nullopt; }
};

// Exact figures kept as doubles, so they compare directly with the estimate. Here bits is the
// base-2 logarithm of the largest absolute coefficient.
struct Truth {
    double terms = 0, degree = 0, low = 0, bits = 0;
};

Truth truth_of(ExprId e, const std::vector<ExprId>& vars, const ExprPool& pool) {
    auto m = MultiPoly::from_symbolic(e, vars, pool);
    EXPECT_TRUE(m);
    Truth t;
    // The least degree must start from the first term, because a starting value of 0 would win
    // against each later minimum.
    bool first = true;
    for (const auto& [k, c] : m->terms) {
        double d = 0;
        for (auto x : k) d += x;
        t.terms += 1;
        t.degree = std::max(t.degree, d);
        t.low = first ? d : std::min(t.low, d);
        t.bits = std::max(t.bits, log2_abs(c));
        first = false;
    }
    return t;
}

// Random expressions over x, y, z with shared subexpressions: each new node
// combines earlier ones.
ExprId random_expr(std::mt19937& rng, ExprPool& pool, const std::vector<ExprId>& vars, int nodes) {
    std::vector<ExprId> made(vars.begin(), vars.end());
    for (int c : {-3, -1, 1, 2, 5}) made.push_back(pool.integer(c));
    // Picks from everything made so far, so a node can be used repeatedly and the result is a
    // shared graph and not a tree.
    auto pick = [&] { return made[std::uniform_int_distribution<std::size_t>(0, made.size() - 1)(rng)]; };
    for (int i = 0; i < nodes; ++i) {
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0: made.push_back(pool.add({pick(), pick()})); break;
            case 1: made.push_back(pool.add({pick(), pick(), pick()})); break;
            case 2: made.push_back(pool.mul({pick(), pick()})); break;
            default: made.push_back(pool.pow(pick(), pool.integer(std::uniform_int_distribution<int>(0, 3)(rng))));
        }
    }
    return made.back();
}

}  // namespace

// The estimate holds the real expansion: no more terms, no higher degree,
// no larger coefficients, no lower least degree than it says.
TEST(ExpansionSize, EstimateBoundsTheExpansion) {
    ExprPool pool;
    std::vector<ExprId> vars = {pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real),
                                pool.symbol("z", Domain::Real)};
    std::mt19937 rng(20251216);
    int compared = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        ExprId e = random_expr(rng, pool, vars, 12);
        Reader reader{pool, vars};
        // The negative start values let the check on terms below show that the estimate was really
        // written.
        TermShape s{-1, -1, -1, 0, -1};
        EXPECT_FALSE(expansion_refusal(e, pool, reader, &s));
        ASSERT_GE(s.terms, 0) << trial;
        Truth t = truth_of(e, vars, pool);
        // Very large expansions are left out, and the count after the loop makes sure that enough
        // trials were still compared.
        if (t.terms > 5000) continue;
        ++compared;
        // The slack absorbs rounding in the floating-point estimate.
        EXPECT_GE(s.terms + 1e-6, t.terms) << trial;
        // The zero polynomial has no least degree; its figure stays 0 and could wrongly fall below
        // the estimate's.
        if (t.terms == 0) continue;
        EXPECT_GE(s.degree, t.degree) << trial;
        EXPECT_LE(s.low, t.low) << trial;
        EXPECT_GE(s.bits + 1e-6, t.bits) << trial;
    }
    EXPECT_GT(compared, 1500);
}

// A chain p = p·x + 1 keeps its small coefficients in the estimate, and a
// DAG shared with itself sixty times is estimated in sixty steps.
TEST(ExpansionSize, ChainsAndSharedSquares) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId p = x;
    for (int i = 0; i < 100000; ++i) p = pool.add({pool.mul({p, x}), pool.integer(1)});
    Reader reader{pool, {x}};
    TermShape s;
    EXPECT_FALSE(expansion_refusal(p, pool, reader, &s));
    // Multiplying by x keeps the number of terms and adding 1 brings one more, so x grows to 1 +
    // 100000 terms.
    EXPECT_EQ(s.terms, 100001);
    EXPECT_EQ(s.degree, 100001);
    EXPECT_LT(s.bits, 20);

    ExprId r = x;
    for (int i = 0; i < 60; ++i) r = pool.add({pool.mul({r, r}), r});
    EXPECT_FALSE(expansion_refusal(r, pool, reader, &s));
    // Each step squares the leading power, so the degree doubles sixty times, while the added r
    // keeps the least degree at 1. The exponents 1 to 2^60 then bound the term count, which
    // multiplying counts alone would overstate.
    EXPECT_EQ(s.degree, std::ldexp(1.0, 60));
    EXPECT_EQ(s.low, 1);
    EXPECT_EQ(s.terms, std::ldexp(1.0, 60));
}

// The first refusal is that of the first product past the bound, and a node
// the conversion refuses itself ends the estimate without one.
TEST(ExpansionSize, RefusesAtTheFirstProductPastTheBound) {
    // This product hides the one in Reader without being virtual, so the refusal works only
    // because expansion_refusal uses the reader under its own type.
    struct Bounded : Reader {
        std::optional<int> product(const TermShape& a, const TermShape& b) {
            if (a.terms * b.terms > 1000) return static_cast<int>(a.terms);
            return std::nullopt;
        }
    };
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId r = x;
    for (int i = 0; i < 60; ++i) r = pool.add({pool.mul({r, r}), r});
    Bounded b{{pool, {x}}};
    // The term counts run 1, 2, 4, 8, 16, 32. Squaring 16 terms gives 256, which passes, and 32 *
    // 32 = 1024 is the first product above 1000.
    EXPECT_EQ(expansion_refusal(r, pool, b), std::optional<int>(32));
    // The sine stops the estimate at the top, so the oversized argument is not reported.
    EXPECT_FALSE(expansion_refusal(pool.func("sin", {r}), pool, b));
}
