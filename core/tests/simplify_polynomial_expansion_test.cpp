#include <random>

#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "simplify_test_util.hpp"

using namespace simplify_test;
using namespace quenlith::simplify;

namespace {

// The expanding rules alone, as the engine runs them.
std::expected<DerivedResult, SimplifyError> rules_alone(ExprId in, const ExprPool& pool) {
    SimplifyConfig config;
    config.expand = true;
    return try_simplify_with(in, pool, default_rules(config), config);
}

// A random expression that is mostly a polynomial in x, y, z and functions
// of such: integers, sums and products of several arguments, powers of atoms,
// subterms used again, now and then a repeated factor, a power of a sum, a
// rational or a function of a number, which the rules treat otherwise.
ExprId polynomial_like(Env& e, std::mt19937& rng, int budget, std::vector<ExprId>& made) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    if (budget <= 0 || pick(5) == 0) {
        if (!made.empty() && pick(3) == 0) return made[pick(static_cast<int>(made.size()))];
        switch (pick(12)) {
            case 0: return e.n(pick(7) - 3);
            case 1: return e.n(5);
            case 2: return e.pow(e.x, e.n(1 + pick(3)));
            case 3: return e.f(pick(2) ? "sin" : "exp", e.add({e.x, e.n(pick(3))}));
            case 4: return e.f("cos", e.mul({e.y, e.n(2)}));
            case 5: return pick(8) == 0 ? e.q(1, 2) : e.z;
            case 6: return pick(8) == 0 ? e.f("exp", e.n(0)) : e.y;
            default: return pick(2) ? e.x : e.y;
        }
    }
    ExprId out;
    switch (pick(9)) {
        case 0:
        case 1:
        case 2: {
            std::vector<ExprId> t;
            for (int i = 0, n = 2 + pick(3); i < n; ++i) t.push_back(polynomial_like(e, rng, budget / n, made));
            out = e.add(std::move(t));
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6: {
            std::vector<ExprId> f;
            for (int i = 0, n = 2 + pick(2); i < n; ++i) f.push_back(polynomial_like(e, rng, budget / n, made));
            if (pick(10) == 0) f.push_back(f[0]);
            out = e.mul(std::move(f));
            break;
        }
        case 7: out = pick(6) == 0 ? e.pow(polynomial_like(e, rng, budget - 1, made), e.n(2)) : e.mul({e.x, e.y}); break;
        default: out = e.f("sin", polynomial_like(e, rng, budget - 1, made));
    }
    made.push_back(out);
    return out;
}

// Replays a log on the input, each step replacing its `before` wherever it
// stands, and gives the expression the log ends at.
ExprId replay(ExprId in, const DerivationLog& log, const ExprPool& pool) {
    ExprId at = in;
    for (const auto& s : log) {
        SubsMap m;
        m.emplace(s.before, s.after);
        at = subs(at, m, pool);
    }
    return at;
}

}  // namespace

// Whether a Rational node stands in the expression.
bool holds_rational(ExprId e, const ExprPool& pool) {
    std::vector<ExprId> todo{e};
    while (!todo.empty()) {
        const ExprId id = todo.back();
        todo.pop_back();
        const ExprData& d = pool.node(id);
        if (std::holds_alternative<Rational>(d)) return true;
        for (ExprId c : children(d, Through::Every)) todo.push_back(c);
    }
    return false;
}

// The road's normal form is the rules' wherever the rules answer, and where
// the road is not taken the rules' run is the one they make on their own.
// The road collects Rational coefficients, which the rules keep apart: there
// the road's form is the one it makes of the rules'.
TEST(PolynomialExpansion, GivesWhatTheRulesGive) {
    std::mt19937 rng(20260601);
    int compared = 0, taken = 0, rational = 0;
    for (int round = 0; round < 400; ++round) {
        Env e;
        std::vector<ExprId> made;
        const ExprId in = polynomial_like(e, rng, 4 + round % 12, made);
        auto want = rules_alone(in, e.p);
        if (!want) continue;
        auto got = try_simplify_expanded(in, e.p);
        // The expansion estimate comes before the rules on either road.
        if (!got && got.error().kind == SimplifyError::Kind::ExpansionTooLarge) continue;
        ASSERT_TRUE(got.has_value()) << e.show(in);
        if (holds_rational(in, e.p)) {
            auto collected = try_simplify_expanded(want->value, e.p);
            ASSERT_TRUE(collected.has_value()) << e.show(in);
            EXPECT_EQ(got->value, collected->value) << e.show(in) << "\n gives " << e.show(got->value)
                                                    << "\n rules, collected " << e.show(collected->value);
            ++rational;
            continue;
        }
        EXPECT_EQ(got->value, want->value) << e.show(in) << "\n gives " << e.show(got->value) << "\n rules "
                                           << e.show(want->value);
        ++compared;
        // The rules' own run makes the rules' steps; the road makes its own.
        taken += got->steps.size() != want->steps.size() ? 1 : 0;
    }
    EXPECT_GT(compared, 250);
    EXPECT_GT(taken, 100);
    EXPECT_GT(rational, 10);
}

// Sums the road must leave to the rules, because the rules treat them apart
// from their polynomials: the same run, the same steps, the same pool.
TEST(PolynomialExpansion, LeavesToTheRulesWhatTheyTreatOtherwise) {
    const std::vector<std::function<ExprId(Env&)>> cases = {
        // One sum twice in a product: collected into a power, never multiplied out.
        [](Env& e) { return e.mul({e.add({e.x, e.n(1)}), e.add({e.x, e.n(1)})}); },
        [](Env& e) { return e.mul({e.add({e.x, e.n(1)}), e.add({e.mul({e.y, e.add({e.x, e.n(1)})}), e.n(1)})}); },
        // Equal only after their own simplification.
        [](Env& e) { return e.mul({e.add({e.x, e.n(1)}), e.add({e.x, e.n(2), e.n(-1)})}); },
        [](Env& e) { return e.mul({e.pow(e.add({e.x, e.n(1)}), e.n(2)), e.add({e.x, e.n(2)})}); },
        [](Env& e) { return e.mul({e.pow(e.x, e.n(-1)), e.add({e.x, e.n(1)})}); },
        // A function of a number folds, of a Rational too.
        [](Env& e) { return e.mul({e.add({e.f("exp", e.n(0)), e.x}), e.add({e.x, e.n(2)})}); },
        [](Env& e) { return e.mul({e.add({e.f("sin", e.q(1, 2)), e.x}), e.add({e.x, e.n(2)})}); },
        // A Float coefficient is not collected.
        [](Env& e) { return e.mul({e.add({e.mul({e.fl(0.5), e.x}), e.n(1)}), e.add({e.mul({e.fl(0.25), e.x}), e.n(1)})}); },
        [](Env& e) { return e.mul({e.add({e.A, e.x}), e.add({e.x, e.n(2)})}); },
        // A log of a sum that is 0 everywhere has no value: its terms stay apart.
        [](Env& e) {
            const ExprId zero = e.add({e.pow(e.f("sin", e.x), e.n(2)), e.pow(e.f("cos", e.x), e.n(2)), e.n(-1)});
            return e.add({e.mul({e.f("log", zero), e.x}), e.mul({e.x, e.f("log", zero)}), e.mul({e.x, e.add({e.y, e.n(1)})})});
        },
        [](Env& e) { return e.mul({e.add({e.I, e.x}), e.add({e.x, e.I})}); },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Env a, b;
        const ExprId ia = cases[i](a), ib = cases[i](b);
        auto got = try_simplify_expanded(ia, a.p);
        auto want = rules_alone(ib, b.p);
        ASSERT_TRUE(got && want) << i;
        EXPECT_EQ(got->value, want->value) << i << ": " << a.show(got->value);
        ASSERT_EQ(got->steps.size(), want->steps.size()) << i;
        for (std::size_t k = 0; k < got->steps.size(); ++k) {
            EXPECT_EQ(got->steps[k].rule, want->steps[k].rule) << i;
            EXPECT_EQ(got->steps[k].before, want->steps[k].before) << i;
            EXPECT_EQ(got->steps[k].after, want->steps[k].after) << i;
        }
        EXPECT_EQ(a.p.len(), b.p.len()) << i;
    }
}

// A product of m sums built one factor at a time: m + 1 terms whatever m,
// with the coefficients of a dense product, one step per factor.
TEST(PolynomialExpansion, ProductsOfManySumsMultiplyOutFactorByFactor) {
    for (int m : {30, 60}) {
        for (long square : {1, 2}) {
            Env e;
            const ExprId base = square == 1 ? e.x : e.pow(e.x, e.n(2));
            ExprId prod = e.n(1);
            std::vector<mpz_class> dense{1};  // coefficients by power of the base
            std::vector<ExprId> factors;
            for (int j = 1; j <= m; ++j) {
                factors.push_back(e.add({base, e.n(j)}));
                prod = e.mul({prod, factors.back()});
                std::vector<mpz_class> next(dense.size() + 1, 0);
                for (std::size_t k = 0; k < dense.size(); ++k) {
                    next[k] += dense[k] * j;
                    next[k + 1] += dense[k];
                }
                dense = std::move(next);
            }
            auto r = try_simplify_expanded(prod, e.p);
            ASSERT_TRUE(r.has_value()) << m;
            std::vector<ExprId> terms;
            for (std::size_t k = 0; k < dense.size(); ++k) {
                const ExprId power = k == 0 ? e.n(1) : k * square == 1 ? e.x : e.pow(e.x, e.n(static_cast<long>(k * square)));
                terms.push_back(k == 0 ? e.p.integer_big(dense[0])
                                       : dense[k] == 1 ? power : e.mul({e.p.integer_big(dense[k]), power}));
            }
            EXPECT_EQ(r->value, e.add(terms)) << m;
            EXPECT_EQ(replay(prod, r->steps, e.p), r->value);
            // mul_one for the leading 1, then one distribution per factor.
            ASSERT_EQ(r->steps.size(), static_cast<std::size_t>(m)) << m;
            EXPECT_EQ(r->steps[0].rule, "mul_one");
            for (std::size_t k = 1; k < r->steps.size(); ++k) EXPECT_EQ(r->steps[k].rule, "expand_mul");
            // The flat product reaches the same form.
            auto flat = try_simplify_expanded(e.mul(factors), e.p);
            ASSERT_TRUE(flat.has_value());
            EXPECT_EQ(flat->value, r->value);
        }
    }
}

// Rational coefficients collect as integer ones do: the product of the
// x + 1/j, or of the x/j + y, has one term per monomial, with the
// coefficients of the dense product, where the rules keep 2^m apart.
TEST(PolynomialExpansion, CollectsRationalCoefficients) {
    for (int m : {6, 30}) {
        Env e;
        ExprId prod = e.n(1), scaled = e.n(1);
        std::vector<mpq_class> dense{1};  // by power of x
        for (int j = 1; j <= m; ++j) {
            prod = e.mul({prod, e.add({e.x, e.q(1, j)})});
            scaled = e.mul({scaled, e.add({e.mul({e.q(1, j), e.x}), e.y})});
            std::vector<mpq_class> next(dense.size() + 1, 0);
            for (std::size_t k = 0; k < dense.size(); ++k) {
                next[k] += dense[k] / j;
                next[k + 1] += dense[k];
            }
            dense = std::move(next);
        }
        auto r = try_simplify_expanded(prod, e.p);
        ASSERT_TRUE(r.has_value()) << m;
        std::vector<ExprId> terms;
        for (std::size_t k = 0; k < dense.size(); ++k) {
            const ExprId power = k == 0 ? e.n(1) : k == 1 ? e.x : e.pow(e.x, e.n(static_cast<long>(k)));
            terms.push_back(k == 0 ? e.p.number(dense[0]) : dense[k] == 1 ? power : e.mul({e.p.number(dense[k]), power}));
        }
        EXPECT_EQ(r->value, e.add(terms)) << m << ": " << e.show(r->value);
        EXPECT_EQ(replay(prod, r->steps, e.p), r->value);
        // Its terms x^k·y^(m−k) with the coefficients of the same product.
        auto s = try_simplify_expanded(scaled, e.p);
        ASSERT_TRUE(s.has_value()) << m;
        ASSERT_TRUE(std::holds_alternative<Add>(e.p.node(s->value)));
        EXPECT_EQ(std::get<Add>(e.p.node(s->value)).terms.size(), static_cast<std::size_t>(m + 1));
        if (m == 6) {
            auto rules = rules_alone(prod, e.p);
            ASSERT_TRUE(rules.has_value());
            auto collected = try_simplify_expanded(rules->value, e.p);
            ASSERT_TRUE(collected.has_value());
            EXPECT_EQ(collected->value, r->value);
        }
    }
}

// Each step of the road rewrites one node over its arguments' normal forms,
// arguments first: replayed on the input, the log gives the value.
TEST(PolynomialExpansion, TheLogLeadsFromTheInputToTheValue) {
    const std::vector<std::function<ExprId(Env&)>> cases = {
        [](Env& e) { return e.mul({e.add({e.f("sin", e.x), e.f("cos", e.y), e.n(1)}), e.add({e.f("sin", e.x), e.n(2)})}); },
        [](Env& e) { return e.f("exp", e.mul({e.add({e.x, e.n(1)}), e.add({e.x, e.n(-1)})})); },
        [](Env& e) { return e.add({e.mul({e.x, e.add({e.y, e.n(1)})}), e.mul({e.n(-1), e.x, e.y}), e.pow(e.x, e.n(1))}); },
        [](Env& e) { return e.mul({e.n(0), e.add({e.x, e.y})}); },
        [](Env& e) { return e.mul({e.mul({e.x, e.y}), e.mul({e.x, e.n(2)}), e.n(3)}); },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Env e;
        const ExprId in = cases[i](e);
        auto r = try_simplify_expanded(in, e.p);
        ASSERT_TRUE(r.has_value()) << i;
        EXPECT_FALSE(r->steps.empty()) << i;
        EXPECT_EQ(replay(in, r->steps, e.p), r->value) << i << ": " << e.show(in);
        auto again = try_simplify_expanded(r->value, e.p);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->value, r->value) << i;
        EXPECT_TRUE(again->steps.empty()) << i;
    }
}

// The estimate is asked only where a product could pass it, and refuses as
// it does on the rules' road, before any work.
TEST(PolynomialExpansion, RefusesWhatTheEstimateRefuses) {
    Env e;
    std::vector<ExprId> sums;
    for (int s = 0; s < 4; ++s) {
        std::vector<ExprId> terms;
        for (int i = 0; i < 40; ++i) terms.push_back(e.p.symbol("a" + std::to_string(s) + "_" + std::to_string(i), Domain::Real));
        sums.push_back(e.add(terms));
    }
    const ExprId product = e.mul(sums);
    const std::uint64_t before = e.p.len();
    auto r = try_simplify_expanded(product, e.p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "the expansion would exceed 262144 terms; the simplifier does not expand it");
    EXPECT_EQ(e.p.len(), before);
    // Three of them pass the estimate, though the product of their terms does.
    auto fits = try_simplify_expanded(e.mul({sums[0], sums[1], sums[2]}), e.p);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(std::get<Add>(e.p.node(fits->value)).terms.size(), 64000u);
}
