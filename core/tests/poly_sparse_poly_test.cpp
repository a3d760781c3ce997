#include <gtest/gtest.h>

#include <random>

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

TermMap random_terms(std::mt19937& rng, std::size_t vars, std::size_t terms) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    TermMap out;
    for (std::size_t t = 0; t < terms; ++t) {
        ExpKey key(vars, 0);
        for (auto& k : key) k = pick(3) == 0 ? static_cast<std::uint32_t>(pick(4)) : 0;
        while (!key.empty() && key.back() == 0) key.pop_back();
        mpz_class c = pick(2) ? mpz_class(pick(19) - 9) : mpz_class(pick(7) - 3) << (40 + pick(100));
        if (c == 0) c = 1;
        out[key] += c;
    }
    std::erase_if(out, [](const auto& kv) { return kv.second == 0; });
    return out;
}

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
    std::vector<std::pair<ExpKey, mpz_class>> out;
    for (std::uint32_t t : p.lex_order()) {
        ExpKey key;
        for (const auto& q : p.powers(t)) {
            key.resize(q.var + 1, 0);
            key[q.var] = q.exp;
        }
        out.emplace_back(std::move(key), flint::fmpz_to_mpz(p.coefficient(t)));
    }
    return out;
}

std::vector<std::pair<ExpKey, mpz_class>> listed(const TermMap& m) { return {m.begin(), m.end()}; }

}  // namespace

// Sums and products against the dense term maps, in the maps' order.
TEST(SparsePoly, AgreesWithTermMaps) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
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
            for (const auto& [k, c] : b) most = std::max(most, i < k.size() ? k[i] : 0u);
            if (most != 0) top.push_back({static_cast<std::uint32_t>(i), most});
        }
        EXPECT_EQ(pb.top(), top);
    }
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
        std::function<ExprId(int)> node = [&](int budget) -> ExprId {
            if (budget <= 0 || pick(5) == 0) {
                if (!made.empty() && pick(3) == 0) return made[pick(static_cast<int>(made.size()))];
                switch (pick(20)) {
                    case 0: return pool.rational_i64(1, 2);
                    case 1: return stranger;
                    case 2: return pool.func("sin", {vars[pick(20)]});
                    case 3: return pool.pow(vars[pick(20)], pool.integer_i64(pick(2) ? 3 : 0));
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
        auto dense = MultiPoly::from_symbolic(e, vars, pool);
        auto want = dense ? std::expected<ExprId, poly::ConversionError>(dense->to_expr(pool))
                          : std::expected<ExprId, poly::ConversionError>(std::unexpected(dense.error()));
        const std::uint64_t nodes = pool.len();
        auto got = poly::poly_normal(e, vars, pool);
        ASSERT_EQ(got.has_value(), want.has_value()) << round;
        if (got) {
            EXPECT_EQ(*got, *want) << round;
            EXPECT_EQ(pool.len(), nodes) << round;
        } else {
            EXPECT_EQ(got.error(), want.error()) << round;
        }
    }
}
