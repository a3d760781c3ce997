#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "kernel/matcher_views.hpp"
#include "kernel/views.hpp"
#include "pattern/matcher.hpp"

using namespace quenlith::kernel;
using quenlith::pattern::Bindings;
using quenlith::pattern::PatternError;
namespace pat = quenlith::pattern;

namespace {

// Subject symbols are made before the wildcards, so in a sorted sum they
// stand first; the order of the wildcards among themselves is a, b, c.
struct Fx {
    ExprPool p;
    ExprId K = p.symbol("K", Domain::Real);  // a literal even with wildcards on
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId z = p.symbol("z", Domain::Real);
    ExprId a = p.symbol("a", Domain::Real);
    ExprId b = p.symbol("b", Domain::Real);
    ExprId c = p.symbol("c", Domain::Real);
    ExprId one = p.integer(1);
    ExprId two = p.integer(2);
    ExprId add(std::vector<ExprId> v) { return p.add(std::move(v)); }
    ExprId mul(std::vector<ExprId> v) { return p.mul(std::move(v)); }
    ExprId f(ExprId v) { return p.func("f", {v}); }
    std::vector<Bindings> matches(ExprId pattern, ExprId e, bool wildcards = true) {
        auto r = pat::match_pattern(pattern, e, p, wildcards);
        EXPECT_TRUE(r.has_value());
        return r ? *r : std::vector<Bindings>{};
    }
};

ExprId power_of_two(const ExprPool& p, unsigned k) { return p.integer_big(mpz_class(1) << k); }

}  // namespace

TEST(PatternMatch, TableOfMatches) {
    Fx t;
    auto& p = t.p;
    ExprId xy = t.add({t.x, t.y});
    ExprId xa = t.add({t.x, t.a});
    ExprId big70 = power_of_two(p, 70), big80 = power_of_two(p, 80);
    ExprId min64 = p.integer_i64(INT64_MIN);
    struct Case {
        const char* what;
        ExprId pattern, expr;
        bool wildcards;
        std::vector<Bindings> want;
    };
    std::vector<Case> cases = {
        {"identity permutation first", t.add({t.a, t.b}), xy, true, {{{"a", t.x}, {"b", t.y}}}},
        {"trailing wildcard takes the rest", t.add({t.a, t.b}), t.add({t.x, t.y, t.z}), true,
         {{{"a", t.x}, {"b", t.add({t.y, t.z})}}}},
        {"rest of a product", t.mul({t.K, t.a}), t.mul({t.K, t.x, t.y}), true,
         {{{"a", t.mul({t.x, t.y})}}}},
        {"repeated wildcard agrees", t.add({t.a, t.a}), t.add({t.x, t.x}), true, {{{"a", t.x}}}},
        {"repeated wildcard disagrees", t.add({t.a, t.a}), xy, true, {}},
        {"commutative placement", t.add({t.f(t.a), t.K}), t.add({t.f(t.x), t.K}), true, {{{"a", t.x}}}},
        {"trailing non-wildcard takes no rest", t.add({t.a, t.two}), t.add({t.x, t.y, t.two}), true, {}},
        {"literal sum, wildcards off", xa, xa, false, {{}}},
        {"literal sum does not match another", xa, xy, false, {}},
        {"wildcards on, any two-term sum", xa, xy, true, {{{"x", t.x}, {"a", t.y}}}},
        {"integer", t.two, t.add({t.two, t.x}), true, {{}}},
        {"integer of another value", t.two, t.add({t.one, t.x}), true, {}},
        {"rational by identity", p.rational(1, 2), t.add({p.rational(1, 2), t.x}), true, {{}}},
        {"big integers compare exactly", big70, t.add({big80, t.x}), true, {}},
        {"big integer against the 64-bit minimum", big70, t.add({min64, t.x}), true, {}},
        {"big integer matches itself", big70, t.add({big70, t.x}), true, {{}}},
        {"arity must agree", p.func("f", {t.a, t.b}), t.f(t.x), true, {}},
        {"name must agree", p.func("f", {t.a, t.b}), p.func("g", {t.x, t.y}), true, {}},
        {"function argument", p.func("sin", {t.a}), p.func("sin", {t.add({t.x, t.one})}), true,
         {{{"a", t.add({t.x, t.one})}}}},
        {"power", p.pow(t.a, t.two), p.pow(xy, t.two), true, {{{"a", xy}}}},
        {"power exponent sees base's binding", p.pow(t.a, t.a), p.pow(t.x, t.y), true, {}},
        {"pre-order, outer first", t.f(t.a), t.f(t.f(t.x)), true, {{{"a", t.f(t.x)}}, {{"a", t.x}}}},
        {"single wildcard at every position", t.x, t.mul({t.x, t.x}), true,
         {{{"x", t.mul({t.x, t.x})}}, {{"x", t.x}}, {{"x", t.x}}}},
        {"single literal, wildcards off", t.x, t.mul({t.x, t.y}), false, {{}}},
        {"piecewise is not entered", t.f(t.a), p.piecewise({{p.lt(t.x, t.one), t.f(t.x)}}, t.one), true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(t.matches(c.pattern, c.expr, c.wildcards), c.want) << c.what;
}

TEST(PatternMatch, WildcardNames) {
    for (const char* n : {"x", "\u00e4", "\u03b1", "\u00b5"}) EXPECT_TRUE(pat::is_wildcard_name(n, true)) << n;
    for (const char* n : {"X", "1x", "_x", "", "\u221e"}) EXPECT_FALSE(pat::is_wildcard_name(n, true)) << n;
    EXPECT_FALSE(pat::is_wildcard_name("x", false));
}

TEST(PatternMatch, AcOnlyAboveTheDepthLimit) {
    // A two-term sum whose stored order is opposite to the subject's: it
    // matches only by swapping, which is allowed above the depth limit.
    ExprPool p;
    ExprId hz = p.func("h", {p.symbol("z", Domain::Real)});
    ExprId lit = p.func("k", {p.integer(1)});
    ExprId ha = p.func("h", {p.symbol("a", Domain::Real)});
    ExprId pattern = p.add({lit, ha});  // [k(1), h(a)]
    ExprId subject = p.add({hz, lit});  // [h(z), k(1)]
    auto wrap = [&](ExprId e, int levels) {
        for (int i = 0; i < levels; ++i) e = p.func("w", {e});
        return e;
    };
    for (int d = 0; d <= 7; ++d) {
        auto r = pat::match_node(wrap(pattern, d), wrap(subject, d), {}, p, 0, true);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->has_value(), d < 6) << "depth " << d;
    }
}

TEST(PatternMatch, PrunedSearchAgreesWithPlainPermutations) {
    // The first matching permutation in lexicographic order, each tried from
    // scratch, must be what the pruned search finds.
    ExprPool p;
    std::vector<ExprId> subj{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.integer(2),
                             p.symbol("z", Domain::Real)};
    std::vector<ExprId> wild{p.symbol("a", Domain::Real), p.symbol("b", Domain::Real), p.symbol("c", Domain::Real)};
    std::mt19937 rng(12345);
    auto pick = [&](const std::vector<ExprId>& v) { return v[rng() % v.size()]; };
    auto term = [&](const std::vector<ExprId>& leaves) -> ExprId {
        switch (rng() % 4) {
            case 0: return pick(leaves);
            case 1: return p.func("f", {pick(leaves)});
            case 2: return p.func("f", {pick(leaves), pick(leaves)});
            default: return p.pow(pick(leaves), pick(leaves));
        }
    };
    int matched = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::size_t n = 2 + rng() % 3;
        std::vector<ExprId> E, P;
        for (std::size_t k = 0; k < n; ++k) E.push_back(term(subj));
        std::vector<ExprId> pleaves = wild;
        pleaves.push_back(subj[rng() % subj.size()]);
        for (std::size_t k = 0; k < n; ++k) P.push_back(term(pleaves));
        ExprId e = p.add(E), pt = p.add(P);
        const auto& Es = std::get<Add>(p.node(e)).terms;
        const auto& Ps = std::get<Add>(p.node(pt)).terms;
        std::optional<Bindings> want;
        std::vector<std::size_t> perm(n);
        std::iota(perm.begin(), perm.end(), 0);
        do {
            std::optional<Bindings> b = Bindings{};
            for (std::size_t k = 0; k < n && b; ++k) b = *pat::match_node(Ps[k], Es[perm[k]], *b, p, 1, true);
            if (b) {
                want = b;
                break;
            }
        } while (std::next_permutation(perm.begin(), perm.end()));
        auto got = pat::match_node(pt, e, {}, p, 0, true);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, want);
        matched += want.has_value();
    }
    EXPECT_GT(matched, 100);  // the random cases do exercise successful matches
}

TEST(PatternMatch, TwelveTermSumReturnsAtOnce) {
    // Eleven wildcards and a literal that the twelve-term sum lacks.
    for (bool literal_first : {true, false}) {
        ExprPool p;
        std::vector<ExprId> terms;
        for (int i = 0; i < 12; ++i) terms.push_back(p.symbol("X" + std::to_string(i), Domain::Real));
        ExprId expr = p.add(terms);
        std::vector<ExprId> pt;
        if (literal_first) pt.push_back(p.symbol("Q", Domain::Real));
        for (int i = 0; i < 11; ++i) pt.push_back(p.symbol(std::string(1, char('a' + i)), Domain::Real));
        if (!literal_first) pt.push_back(p.symbol("Q", Domain::Real));
        auto start = std::chrono::steady_clock::now();
        auto r = pat::match_pattern(p.add(pt), expr, p);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(secs, 5.0);
        if (literal_first) {
            // The failing prefix is pruned at once: no match, no error.
            ASSERT_TRUE(r.has_value());
            EXPECT_TRUE(r->empty());
        } else {
            // Every prefix of wildcards succeeds, so only the bound ends it.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, PatternError::Kind::MatchTooLarge);
            EXPECT_NE(r.error().display().find("too large"), std::string::npos);
        }
    }
}

TEST(PatternMatch, RuleMatcherIsOrdered) {
    Fx t;
    auto& p = t.p;
    // Same length needed: a + b does not match three terms.
    EXPECT_FALSE(pat::match_rule_pattern(t.add({t.a, t.b}), t.add({t.x, t.y, t.z}), {}, p));
    // Stored order decides: [K, f(a)] against [f(x), K] fails in order,
    // while the AC matcher swaps.
    ExprId fx = t.f(t.x);
    ExprId pattern = t.add({t.K, t.f(t.a)}), subject = t.add({fx, t.K});
    ASSERT_EQ(std::get<Add>(p.node(subject)).terms[0], t.K);
    ExprId hz = p.func("h", {t.z});
    ExprId lit = p.func("k", {t.one});
    ExprId ordered_pattern = t.add({lit, p.func("h", {t.a})});  // [k(1), h(a)]
    ExprId swapped_subject = t.add({hz, lit});                   // [h(z), k(1)]
    EXPECT_FALSE(pat::match_rule_pattern(ordered_pattern, swapped_subject, {}, p));
    EXPECT_EQ(pat::match_pattern(ordered_pattern, swapped_subject, p)->size(), 1u);
    EXPECT_TRUE(pat::match_rule_pattern(pattern, subject, {}, p));
    // Big integers compare exactly here too.
    EXPECT_FALSE(pat::match_rule_pattern(power_of_two(p, 70), power_of_two(p, 80), {}, p));
    EXPECT_TRUE(pat::match_rule_pattern(power_of_two(p, 70), power_of_two(p, 70), {}, p));
    // Bindings handed in are respected.
    EXPECT_FALSE(pat::match_rule_pattern(t.f(t.a), t.f(t.x), Bindings{{"a", t.y}}, p));
    EXPECT_FALSE(pat::match_rule_args({t.a}, {t.x, t.y}, {}, p));
}

TEST(PatternMatch, InstantiateRoundTrip) {
    Fx t;
    auto& p = t.p;
    // A rule match filled back into its own pattern gives the expression.
    std::vector<std::pair<ExprId, ExprId>> cases = {
        {t.add({t.mul({t.a, t.b}), t.mul({t.a, t.c})}), t.add({t.mul({t.x, t.y}), t.mul({t.x, t.z})})},
        {p.pow(t.f(t.a), t.b), p.pow(t.f(t.add({t.x, t.one})), t.two)},
        {p.func("g", {t.a, t.a, t.b}), p.func("g", {t.x, t.x, t.mul({t.y, t.z})})},
    };
    for (auto [pattern, expr] : cases) {
        auto b = pat::match_rule_pattern(pattern, expr, {}, p);
        ASSERT_TRUE(b);
        EXPECT_EQ(pat::instantiate_pattern(pattern, *b, p), expr);
    }
    // Unbound wildcards and literal symbols stay as they are.
    EXPECT_EQ(pat::instantiate_pattern(t.add({t.a, t.c}), {{"a", t.x}}, p), t.add({t.x, t.c}));
    ExprId upper = p.symbol("Y", Domain::Real);
    EXPECT_EQ(pat::instantiate_pattern(t.f(upper), {{"Y", t.x}}, p), t.f(upper));
}

TEST(PatternMatch, DeepExpressionsUseNoStack) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), a = p.symbol("a", Domain::Real);
    constexpr int kDepth = 200'000;
    ExprId e = x, pe = a;
    for (int i = 0; i < kDepth; ++i) {
        e = p.func("f", {e});
        pe = p.func("f", {pe});
    }
    auto all = pat::match_pattern(p.func("f", {a}), e, p);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), static_cast<std::size_t>(kDepth));
    auto b = pat::match_rule_pattern(pe, e, {}, p);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->at("a"), x);
    // Past the AC levels the deep pattern is matched by the ordered walk.
    auto top = pat::match_node(pe, e, {}, p, 0, true);
    ASSERT_TRUE(top.has_value() && top->has_value());
    EXPECT_EQ(pat::instantiate_pattern(pe, {{"a", x}}, p), e);
}

TEST(PatternMatch, SharedSubexpressionsAreNotWalkedPerPath) {
    // f(e, e) nested 64 times: 2^64 paths through 65 nodes.
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), a = p.symbol("a", Domain::Real);
    ExprId e = x, pe = a;
    for (int i = 0; i < 64; ++i) {
        e = p.func("f", {e, e});
        pe = p.func("f", {pe, pe});
    }
    auto b = pat::match_rule_pattern(pe, e, {}, p);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->at("a"), x);
    EXPECT_EQ(pat::instantiate_pattern(pe, *b, p), e);
    auto top = pat::match_node(pe, e, {}, p, 0, true);
    ASSERT_TRUE(top.has_value() && top->has_value());
    // Every path is a position of match_pattern, so the search is refused.
    auto all = pat::match_pattern(p.func("f", {a, a}), e, p);
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().kind, PatternError::Kind::TooManyPositions);
    EXPECT_NE(all.error().display().find("too large"), std::string::npos);
}

TEST(PatternMatch, WideSharedFunctionsStayWithinTheBudget) {
    // g(p, p, ..., p) with 200 arguments, nested five times and shared: the
    // pairwise matches above the AC levels number 200^5 unless bounded.
    ExprPool p;
    ExprId e = p.symbol("x", Domain::Real), pe = p.symbol("a", Domain::Real);
    for (int i = 0; i < 5; ++i) {
        e = p.func("g", std::vector<ExprId>(200, e));
        pe = p.func("g", std::vector<ExprId>(200, pe));
    }
    auto r = pat::match_node(pe, e, {}, p, 0, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, PatternError::Kind::MatchTooLarge);
    // The rule matcher walks each shared pair once and succeeds.
    EXPECT_TRUE(pat::match_rule_pattern(pe, e, {}, p));
}

TEST(PatternMatch, WholeSearchHasItsOwnBudget) {
    // Seven wildcards and an absent literal against many distinct eight-term
    // sums: each position stays within its budget, the search does not.
    ExprPool p;
    std::vector<ExprId> wild;
    for (int i = 0; i < 7; ++i) wild.push_back(p.symbol(std::string(1, char('a' + i)), Domain::Real));
    wild.push_back(p.symbol("Q", Domain::Real));
    ExprId pattern = p.add(wild);
    std::vector<ExprId> sums;
    for (int s = 0; s < 120; ++s) {
        std::vector<ExprId> terms;
        for (int i = 0; i < 8; ++i) terms.push_back(p.symbol("X" + std::to_string(s * 8 + i), Domain::Real));
        sums.push_back(p.add(terms));
    }
    auto one = pat::match_pattern(pattern, sums[0], p);
    ASSERT_TRUE(one.has_value());
    EXPECT_TRUE(one->empty());
    auto all = pat::match_pattern(pattern, p.func("g", sums), p);
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().kind, PatternError::Kind::MatchTooLarge);
}
