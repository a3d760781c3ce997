/*
 * Checks the sparse polynomial form against the dense one, which acts as the referee throughout.
 * Random term maps are turned into sparse polynomials, combined, then listed back in map order for
 * comparison with the map's own arithmetic. Whole expressions go through poly_normal and through
 * MultiPoly, and must agree in result or refusal, and in the number of pool nodes left behind.
 * Generators take fixed seeds, so a failing round can be repeated from its label.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "flint/integer.hpp"
#include "poly/multipoly.hpp"
#include "poly/sparse_poly.hpp"

using namespace quenlith;
using namespace quenlith::kernel;
using poly::ExpKey;
using poly::MultiPoly;
using poly::SparsePoly;
using poly::TermMap;

namespace {

// Builds up to `terms` random terms; equal keys merge, so the map may hold fewer. Trailing zero
// exponents are stripped from a key, so one monomial has one spelling: {1, 0, 0} and {1} would
// otherwise be two map entries for the same term.
TermMap random_terms(std::mt19937& rng, std::size_t vars, std::size_t terms) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    TermMap out;
    for (std::size_t t = 0; t < terms; ++t) {
        ExpKey key(vars, 0);
        // An exponent is nonzero one time in four (1/3 for drawing it, 3/4 for the draw not being
        // 0), which keeps most keys thin.
        for (auto& k : key) k = pick(3) == 0 ? static_cast<std::uint32_t>(pick(4)) : 0;
        while (!key.empty() && key.back() == 0) key.pop_back();
        // The shift binds tighter than the conditional, so it applies to the second arm alone:
        // small values from -9 to 9, or -3 to 3 times a power of two from 2^40 to 2^139, beyond
        // one machine word.
        mpz_class c = pick(2) ? mpz_class(pick(19) - 9) : mpz_class(pick(7) - 3) << (40 + pick(100));
        if (c == 0) c = 1;
        out[key] += c;
    }
    // Merging above can cancel, as when 4 and -4 land on one key. A zero entry left here would
    // show up in the listings as a term the polynomial does not have.
    std::erase_if(out, [](const auto& kv) { return kv.second == 0; });
    return out;
}

// Each dense key becomes the list of its nonzero powers in ascending variable order, {0, 2} giving
// the single power {1, 2}. The empty key, the constant term, gives an empty list. Terms are
// appended in the map's own order.
SparsePoly sparse_of(const TermMap& m) {
    SparsePoly p;
    std::vector<SparsePoly::Power> powers;
    for (const auto& [k, c] : m) {
        powers.clear();
        for (std::size_t i = 0; i < k.size(); ++i)
            if (k[i] != 0) powers.push_back({static_cast<std::uint32_t>(i), k[i]});
        p.append(powers, c);
    }
    return p;
}

// The terms in lex_order, as a term map would list them.
std::vector<std::pair<ExpKey, mpz_class>> listed(const SparsePoly& p) {
    // The inverse of sparse_of, used to compare through plain vectors.
    std::vector<std::pair<ExpKey, mpz_class>> out;
    for (std::uint32_t t : p.lex_order()) {
        ExpKey key;
        for (const auto& q : p.powers(t)) {
            // Growing the key fills skipped variables with 0, so {1, 2} becomes {0, 2} again. This
            // needs the powers in ascending variable order: a smaller variable coming later would
            // cut the key short.
            key.resize(q.var + 1, 0);
            key[q.var] = q.exp;
        }
        out.emplace_back(std::move(key), flint::fmpz_to_mpz(p.coefficient(t)));
    }
    return out;
}

std::vector<std::pair<ExpKey, mpz_class>> listed(const TermMap& m) { return {m.begin(), m.end()}; }

// poly_normal gives the dense conversion's layout node for node, making no
// node it does not make, or its refusal.
void expect_dense_layout(ExprId e, const std::vector<ExprId>& vars, ExprPool& pool, const std::string& label) {
    // The dense conversion has to run first, to_expr included, so that every node it makes is
    // already in the pool when the length is taken below.
    auto dense = MultiPoly::from_symbolic(e, vars, pool);
    auto want = dense ? std::expected<ExprId, poly::ConversionError>(dense->to_expr(pool))
                      : std::expected<ExprId, poly::ConversionError>(std::unexpected(dense.error()));
    // After this point poly_normal may only find nodes, not add them; one extra intermediate node
    // changes the length and fails the check.
    const std::uint64_t nodes = pool.len();
    auto got = poly::poly_normal(e, vars, pool);
    // A fatal failure here leaves this helper only, so the caller's loop goes on to its next
    // expression.
    ASSERT_EQ(got.has_value(), want.has_value()) << label;
    if (got) {
        EXPECT_EQ(*got, *want) << label;
        EXPECT_EQ(pool.len(), nodes) << label;
    } else {
        EXPECT_EQ(got.error(), want.error()) << label;
    }
}

}  // namespace

// Sums and products against the dense term maps, in the maps' order.
TEST(SparsePoly, AgreesWithTermMaps) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // The sizes cycle at different rates to mix shapes: round 10 has 5 variables, 11 terms in
        // a and 1 + 70 % 30 = 11 in b.
        const std::size_t vars = 1 + round % 6;
        const TermMap a = random_terms(rng, vars, 1 + round % 40), b = random_terms(rng, vars, 1 + (round * 7) % 30);
        SparsePoly pa = sparse_of(a), pb = sparse_of(b);
        EXPECT_EQ(listed(pa), listed(a));
        auto product = SparsePoly::mul(pa, pb);
        ASSERT_TRUE(product.has_value());
        auto want = MultiPoly::mul_terms(a, b);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(listed(*product), listed(*want)) << round;
        // a + b - a is b, the cancelled terms dropped.
        SparsePoly sum = pa.clone();
        // add changes its left operand, hence the clone: pa itself stays equal to a.
        sum.add(pb);
        TermMap minus_a = a;
        for (auto& [k, c] : minus_a) c = -c;
        sum.add(sparse_of(minus_a));
        sum.compact();
        EXPECT_EQ(listed(sum), listed(b)) << round;
        // The greatest exponent of each variable.
        std::vector<SparsePoly::Power> top;
        for (std::size_t i = 0; i < vars; ++i) {
            std::uint32_t most = 0;
            // Keys are stripped of trailing zeros, so a variable past a key's end has exponent 0
            // there. A variable absent from all of b gets no entry in the expected list.
            for (const auto& [k, c] : b) most = std::max(most, i < k.size() ? k[i] : 0u);
            if (most != 0) top.push_back({static_cast<std::uint32_t>(i), most});
        }
        EXPECT_EQ(pb.top(), top);
    }
    // Exponents are 32 bits wide: 0xFFFFFFFF + 1 does not fit, and the product must be refused
    // instead of wrapping to 0.
    SparsePoly big = SparsePoly::power(0, 0xFFFFFFFFu);
    EXPECT_FALSE(SparsePoly::mul(big, SparsePoly::power(0, 1)).has_value());
}

// poly_normal over many variables, where the terms list only the variables
// they hold, gives the dense conversion's layout node for node, and its
// refusals.
TEST(SparsePoly, PolyNormalOverManyVariablesMatchesTheDenseConversion) {
    std::mt19937 rng(11);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 300; ++round) {
        ExprPool pool;
        std::vector<ExprId> vars;
        for (int i = 0; i < 20; ++i) vars.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
        const ExprId stranger = pool.symbol("w", Domain::Real);
        std::vector<ExprId> made;
        // Recursion ends because the budget shrinks at each step: a sum or product of n children
        // passes on budget / n with n at least 2, a power passes budget - 1.
        std::function<ExprId(int)> node = [&](int budget) -> ExprId {
            if (budget <= 0 || pick(5) == 0) {
                // Reusing an earlier node makes the expression a graph with shared parts, not just
                // a tree.
                if (!made.empty() && pick(3) == 0) return made[pick(static_cast<int>(made.size()))];
                switch (pick(20)) {
                    case 0: return pool.rational_i64(1, 2);
                    case 1: return stranger;
                    case 2: return pool.func("sin", {vars[pick(20)]});
                    case 3: return pool.pow(vars[pick(20)], pool.integer_i64(pick(2) ? 3 : 0));
                    // 4294967295 is the largest 32-bit exponent, so a further factor of the same
                    // variable takes it out of range; -1 is a power no polynomial has.
                    case 4: return pool.pow(vars[pick(20)], pool.integer_i64(pick(2) ? -1 : 4294967295));
                    case 5: case 6: case 7: return pool.integer_i64(pick(9) - 4);
                    default: return vars[pick(20)];
                }
            }
            ExprId out;
            std::vector<ExprId> kids;
            switch (pick(5)) {
                case 0: case 1:
                    for (int i = 0, n = 2 + pick(4); i < n; ++i) kids.push_back(node(budget / n));
                    out = pool.add(std::move(kids));
                    break;
                case 2: case 3:
                    for (int i = 0, n = 2 + pick(2); i < n; ++i) kids.push_back(node(budget / n));
                    out = pool.mul(std::move(kids));
                    break;
                default: out = pool.pow(node(budget - 1), pool.integer_i64(pick(3)));
            }
            made.push_back(out);
            return out;
        };
        const ExprId e = node(2 + round % 12);
        expect_dense_layout(e, vars, pool, std::to_string(round));
    }
}

// The same on either side of the variable counts where products and powers
// change route (products of more than 256 pairs of terms go through FLINT
// up to 32 variables, a power of a sum up to 32 as well): random
// expressions with coefficients of one and several words, the product of
// two sums of distinct variables, of two sums of all of them, powers of
// sums, cancellations, refusals, and one that only the expansion estimate
// makes. Made first in a pool of their own, the
// nodes of either conversion have the same ids.
TEST(SparsePoly, PolyNormalMatchesTheDenseConversionAtEveryRouteBoundary) {
    struct Cases {
        std::vector<ExprId> vars;
        std::vector<std::pair<std::string, ExprId>> list;
    };
    auto build = [](ExprPool& pool, int count) {
        // The seed depends on the count alone, so two builds for one count make the same calls in
        // the same order. The comparison of ids across two pools rests on this.
        std::mt19937 rng(23 + count);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        Cases c;
        std::vector<ExprId>& vars = c.vars;
        for (int i = 0; i < count; ++i) vars.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
        auto integer = [&](std::int64_t v) { return pool.integer_i64(v); };
        // Gives sign times 2^bits; big(70, -1) is -2^70, too large for a 64-bit word.
        auto big = [&](int bits, int sign) { return pool.integer_big(mpz_class(sign) << bits); };
        // Adds the variables with indices in [from, to) and one extra term. An empty range leaves
        // the extra term alone, as for the first half when there is one variable.
        auto sum = [&](std::size_t from, std::size_t to, ExprId extra) {
            std::vector<ExprId> t(vars.begin() + static_cast<std::ptrdiff_t>(from), vars.begin() + static_cast<std::ptrdiff_t>(to));
            t.push_back(extra);
            return pool.add(std::move(t));
        };
        const std::size_t half = vars.size() / 2;
        const ExprId all = sum(0, vars.size(), integer(1));
        // With S the sum of the variables, all is S + 1 and all_minus is S - 1. Their product is
        // S^2 - 1, so the linear terms have to cancel during the multiplication.
        const ExprId all_minus = sum(0, vars.size(), integer(-1));
        c.list = {
            {"halves", pool.mul({sum(0, half, integer(0)), sum(half, vars.size(), integer(0))})},
            {"all by all", pool.mul({all, all_minus})},
            {"all squared", pool.pow(all, integer(2))},
            {"all squared by halves", pool.mul({pool.pow(all_minus, integer(2)), sum(0, half, integer(2))})},
            {"big coefficients", pool.mul({sum(0, vars.size(), big(70, -1)), sum(0, half, big(40, 1))})},
            {"word coefficients", pool.mul({sum(0, vars.size(), integer(3000000000LL)), all_minus})},
            {"cancels", pool.add({pool.mul({all, all_minus}), pool.mul({integer(-1), all, all_minus})})},
            {"size refusal", pool.pow(all, integer(1 << 20))},
            // The estimate counts the terms before they cancel.
            {"estimate refusal", pool.pow(pool.add({vars[0], integer(1), integer(-1)}), integer(1 << 20))},
            {"exponent refusal",
             pool.mul({pool.pow(vars[0], integer(2147483648LL)), pool.pow(vars[0], integer(2147483648LL))})},
        };
        std::vector<ExprId> made;
        std::function<ExprId(int)> node = [&](int budget) -> ExprId {
            if (budget <= 0 || pick(5) == 0) {
                if (!made.empty() && pick(3) == 0) return made[pick(static_cast<int>(made.size()))];
                switch (pick(16)) {
                    case 0: return pool.pow(vars[pick(count)], integer(pick(4)));
                    case 1: return big(40 + pick(60), pick(2) ? 1 : -1);
                    case 2: case 3: case 4: return integer(pick(9) - 4);
                    default: return vars[pick(count)];
                }
            }
            std::vector<ExprId> kids;
            ExprId out;
            switch (pick(5)) {
                case 0: case 1:
                    for (int i = 0, n = 2 + pick(4); i < n; ++i) kids.push_back(node(budget / n));
                    out = pool.add(std::move(kids));
                    break;
                case 2: case 3:
                    for (int i = 0, n = 2 + pick(2); i < n; ++i) kids.push_back(node(budget / n));
                    out = pool.mul(std::move(kids));
                    break;
                default: out = pool.pow(node(budget - 1), integer(pick(3)));
            }
            made.push_back(out);
            return out;
        };
        // Each expression shares nodes within itself only, so that none
        // holds the expansion of all before it.
        for (int round = 0; round < 50; ++round) {
            made.clear();
            c.list.emplace_back("random " + std::to_string(round), node(3 + round % 9));
        }
        return c;
    };
    // The counts sit around both limits. All by all has 16 * 16 = 256 pairs at 15 variables and 17
    // * 17 = 289 at 16; the halves have 16 * 16 = 256 at 32 and 16 * 17 = 272 at 33, where the
    // 32-variable limit is passed too.
    for (const int count : {1, 2, 3, 15, 16, 17, 31, 32, 33}) {
        const std::string at = std::to_string(count) + " variables, ";
        {
            ExprPool pool;
            const Cases c = build(pool, count);
            for (const auto& [label, e] : c.list) expect_dense_layout(e, c.vars, pool, at + label);
        }
        // Separate pools show what each conversion makes by itself. In a shared pool, whichever
        // ran second would find the other's nodes already there.
        ExprPool sparse_pool, dense_pool;
        const Cases s = build(sparse_pool, count), d = build(dense_pool, count);
        for (std::size_t i = 0; i < s.list.size(); ++i) {
            auto got = poly::poly_normal(s.list[i].second, s.vars, sparse_pool);
            auto want = MultiPoly::from_symbolic(d.list[i].second, d.vars, dense_pool);
            ASSERT_EQ(got.has_value(), want.has_value()) << at << s.list[i].first;
            if (got) EXPECT_EQ(*got, want->to_expr(dense_pool)) << at << s.list[i].first;
            // Compared after refusals as well, so both must have made equally many nodes before
            // giving up. The pools live through the whole list, and a difference would carry over
            // into the later ids.
            EXPECT_EQ(sparse_pool.len(), dense_pool.len()) << at << s.list[i].first;
        }
    }
}
