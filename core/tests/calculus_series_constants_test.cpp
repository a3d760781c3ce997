#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zero/zero.hpp"

#include "calculus/series.hpp"
#include "calculus/series_constants.hpp"
#include "kernel/display.hpp"

using namespace quenlith;
using namespace quenlith::calculus;
using kernel::Domain;

namespace {

struct Env {
    kernel::ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId a = pool.symbol("a", Domain::Complex);
    ExprId b = pool.symbol("b", Domain::Positive);
    ExprId i(int n) const { return pool.integer(n); }
    ExprId q(int n, int d) const { return pool.rational(n, d); }
    ExprId f(const char* name, ExprId u) const { return pool.func(name, {u}); }
    ExprId pow(ExprId u, ExprId e) const { return pool.pow(u, e); }
    ExprId inv(ExprId u) const { return pool.pow(u, i(-1)); }
    ExprId add(std::vector<ExprId> t) const { return pool.add(std::move(t)); }
    ExprId mul(std::vector<ExprId> t) const { return pool.mul(std::move(t)); }
    ExprId neg(ExprId u) const { return mul({i(-1), u}); }
    ExprId sqrt2() const { return pow(i(2), q(1, 2)); }
};

struct Case {
    std::string name;
    ExprId expr;
    std::uint32_t order;
};

// Over the field of their constants: symbols, radicals, e, π, values of
// functions at rational points, and their relations.
std::vector<Case> field_cases(Env& e) {
    const ExprId x = e.x, a = e.a, b = e.b, r2 = e.sqrt2();
    const ExprId sum_ak = [&] {
        std::vector<ExprId> t;
        for (int k = 0; k <= 10; ++k)
            t.push_back(e.mul({e.pool.symbol("a" + std::to_string(k), Domain::Real), e.pow(x, e.i(k)), e.f("sin", x)}));
        return e.add(t);
    }();
    return {
        {"a exp(x)", e.mul({a, e.f("exp", x)}), 6},
        {"exp(a x) + b", e.add({e.f("exp", e.mul({a, x})), b}), 7},
        {"exp(x + a)", e.f("exp", e.add({x, a})), 5},
        {"1/(b + x)", e.inv(e.add({b, x})), 5},
        {"a^2 x/(1 - a x)", e.mul({e.pow(a, e.i(2)), x, e.inv(e.add({e.i(1), e.neg(e.mul({a, x}))}))}), 6},
        {"sin(x)/(a x + x^2)", e.mul({e.f("sin", x), e.inv(e.add({e.mul({a, x}), e.pow(x, e.i(2))}))}), 4},
        {"log(1 + a x)/x", e.mul({e.f("log", e.add({e.i(1), e.mul({a, x})})), e.inv(x)}), 6},
        {"sqrt(b + x)", e.f("sqrt", e.add({b, x})), 5},
        {"sum a_k x^k sin x", sum_ak, 10},
        {"sqrt(2) exp(x)", e.mul({r2, e.f("exp", x)}), 6},
        {"sqrt(2) exp(x), by sqrt", e.mul({e.f("sqrt", e.i(2)), e.f("exp", x)}), 6},
        {"sqrt(2 + x)", e.f("sqrt", e.add({e.i(2), x})), 5},
        {"(sqrt(2) x + 1)^5", e.pow(e.add({e.mul({r2, x}), e.i(1)}), e.i(5)), 7},
        {"1/(sqrt(2) + x)", e.inv(e.add({r2, x})), 5},
        {"exp(sqrt(2) x) cbrt(3)", e.mul({e.f("exp", e.mul({r2, x})), e.pow(e.i(3), e.q(1, 3))}), 6},
        {"1/(sqrt(2) sqrt(2) - 2 + x)", e.inv(e.add({e.mul({r2, r2}), e.i(-2), x})), 4},
        {"exp(1 + x)", e.f("exp", e.add({e.i(1), x})), 5},
        {"e sin(x) - 1/(e - x)",
         e.add({e.mul({e.f("exp", e.i(1)), e.f("sin", x)}), e.neg(e.inv(e.add({e.f("exp", e.i(1)), e.neg(x)})))}),
         5},
        {"sin(x + 1)", e.f("sin", e.add({x, e.i(1)})), 6},
        {"tan(x + 1)", e.f("tan", e.add({x, e.i(1)})), 5},
        {"cos(x + 1)/sin(x + 1)", e.mul({e.f("cos", e.add({x, e.i(1)})), e.inv(e.f("sin", e.add({x, e.i(1)})))}), 4},
        {"sin(x + 1)^2 + cos(x + 1)^2",
         e.add({e.pow(e.f("sin", e.add({x, e.i(1)})), e.i(2)), e.pow(e.f("cos", e.add({x, e.i(1)})), e.i(2))}), 4},
        {"sin(exp(x))", e.f("sin", e.f("exp", x)), 6},
        {"pi x + exp(pi x)", e.add({e.mul({e.f("acos", e.i(-1)), x}), e.f("exp", e.mul({e.f("acos", e.i(-1)), x}))}), 5},
        {"1/(pi - x)", e.inv(e.add({e.f("acos", e.i(-1)), e.neg(x)})), 4},
        {"log(2 + x)", e.f("log", e.add({e.i(2), x})), 6},
        {"log(2 + x)/log(2)", e.mul({e.f("log", e.add({e.i(2), x})), e.inv(e.f("log", e.i(2)))}), 4},
        {"atan(x + 1)", e.f("atan", e.add({x, e.i(1)})), 5},
        {"asin(x + 1/2)", e.f("asin", e.add({x, e.q(1, 2)})), 4},
        {"sqrt(2) a exp(x) + sin(x + 1)", e.add({e.mul({r2, a, e.f("exp", x)}), e.f("sin", e.add({x, e.i(1)}))}), 5},
        {"exp(sin(x + a))", e.f("exp", e.f("sin", e.add({x, a}))), 4},
        {"1/(log(3) + x)^2", e.pow(e.add({e.f("log", e.i(3)), x}), e.i(-2)), 4},
        {"x/(a - b)", e.mul({x, e.inv(e.add({a, e.neg(b)}))}), 3},
        {"1/(log(4) - 2 log(2) + x)",
         e.inv(e.add({e.f("log", e.i(4)), e.mul({e.i(-2), e.f("log", e.i(2))}), x})), 3},
        {"tan(x + acos(0))", e.f("tan", e.add({x, e.f("acos", e.i(0))})), 4},
        {"exp(x)/(exp(1) exp(-1) - 1 + x)",
         e.mul({e.f("exp", x),
                e.inv(e.add({e.mul({e.f("exp", e.i(1)), e.f("exp", e.i(-1))}), e.i(-1), x}))}),
         4},
    };
}

// Expressions without a value near 0, or with a constant whose value is
// not shown: a division by a constant that is 0, a pole or a branch point
// hidden behind a relation among the constants.
std::vector<Case> undefined_cases(Env& e) {
    const ExprId x = e.x, r2 = e.sqrt2();
    const ExprId log_zero = e.add({e.f("log", e.i(4)), e.mul({e.i(-2), e.f("log", e.i(2))})});
    const ExprId atan_zero = e.add({e.f("atan", e.i(2)), e.f("atan", e.q(1, 2)), e.neg(e.f("acos", e.i(0)))});
    const ExprId root_zero = e.add({e.mul({r2, r2}), e.i(-2)});
    return {
        {"x/(log(4) - 2 log(2))", e.mul({x, e.inv(log_zero)}), 3},
        {"sin(x)/(atan(2) + atan(1/2) - pi/2)", e.mul({e.f("sin", x), e.inv(atan_zero)}), 3},
        {"exp(x)/(atan(2) + atan(1/2) - pi/2 + sin(x))", e.mul({e.f("exp", x), e.inv(e.add({atan_zero, e.f("sin", x)}))}),
         3},
        {"log(sqrt(2) sqrt(2) - 2 + x)", e.f("log", e.add({root_zero, x})), 3},
        {"sqrt(sqrt(2) sqrt(2) - 2 + x)", e.f("sqrt", e.add({root_zero, x})), 3},
        {"exp(1/(sqrt(2) sqrt(2) - 2)) x", e.mul({e.f("exp", e.inv(root_zero)), x}), 3},
        {"sin(x + log(0))", e.f("sin", e.add({x, e.f("log", e.i(0))})), 3},
        {"a sqrt(x)", e.mul({e.a, e.f("sqrt", x)}), 3},
        {"log(x sin(1))", e.f("log", e.mul({x, e.f("sin", e.i(1))})), 3},
        {"(exp(1) - x)^(1/2)/x^(1/2)", e.mul({e.pow(e.add({e.f("exp", e.i(1)), e.neg(x)}), e.q(1, 2)),
                                            e.pow(x, e.q(-1, 2))}),
         3},
    };
}

// The answer of series in a fresh pool, written out: the pool orders the
// terms by the ids of their nodes, so that the text shows a route that
// made them in another order.
std::string answer(const Env& e, ExprId expr, std::uint32_t order, bool other_routes) {
    auto s = other_routes ? series_by_other_routes(expr, e.x, e.i(0), order, e.pool)
                          : series(expr, e.x, e.i(0), order, e.pool);
    return s ? kernel::display(e.pool, *s) : "error " + std::to_string(static_cast<int>(s.error().kind));
}

// The same answer with the terms of every sum and the factors of every
// product in the order of their own texts, which no route changes.
std::string canonical(const kernel::ExprPool& pool, ExprId id) {
    const kernel::ExprData& d = pool.node(id);
    auto list = [&](const char* head, const kernel::IdList& ops, bool sorted) {
        std::vector<std::string> parts;
        for (ExprId k : ops) parts.push_back(canonical(pool, k));
        if (sorted) std::sort(parts.begin(), parts.end());
        std::string out = std::string(head) + "(";
        for (const std::string& part : parts) out += part + ",";
        return out + ")";
    };
    if (const auto* a = std::get_if<kernel::Add>(&d)) return list("+", a->terms, true);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) return list("*", m->factors, true);
    if (const auto* f = std::get_if<kernel::Func>(&d)) return list(f->name.c_str(), f->args, false);
    if (const auto* p = std::get_if<kernel::Pow>(&d))
        return "^(" + canonical(pool, p->base) + "," + canonical(pool, p->exp) + ")";
    if (const auto* o = std::get_if<kernel::BigO>(&d)) return "O(" + canonical(pool, o->arg) + ")";
    return kernel::display(pool, id);
}

std::string canonical_answer(const Env& e, ExprId expr, std::uint32_t order, bool other_routes) {
    auto s = other_routes ? series_by_other_routes(expr, e.x, e.i(0), order, e.pool)
                          : series(expr, e.x, e.i(0), order, e.pool);
    return s ? canonical(e.pool, *s) : "error " + std::to_string(static_cast<int>(s.error().kind));
}

template <class Table>
void expect_same_answers(Table table, std::size_t n, bool direct) {
    for (std::size_t k = 0; k < n; ++k) {
        Env quick, other, route;
        const Case c = table(quick)[k];
        const std::string want = answer(other, table(other)[k].expr, c.order, true);
        EXPECT_EQ(answer(quick, c.expr, c.order, false), want) << c.name;
        if (direct)
            EXPECT_TRUE(exact_at_zero(table(route)[k].expr, route.x, route.i(0), c.order, route.pool).has_value())
                << c.name;
    }
}

}  // namespace

// The arithmetic over the constants finds each expansion, and the answer is
// that of the other routes, term for term and in the same order.
TEST(SeriesConstants, ExpansionsOverTheConstantsAreTheOtherRoutes) {
    Env e;
    expect_same_answers(field_cases, field_cases(e).size(), true);
}

// No answer where the other routes find none: series refuses each as before.
TEST(SeriesConstants, NoExpansionWithoutAValue) {
    Env e;
    for (const Case& c : undefined_cases(e)) {
        auto s = series(c.expr, e.x, e.i(0), c.order, e.pool);
        ASSERT_FALSE(s.has_value()) << c.name << ": " << kernel::display(e.pool, *s);
        EXPECT_EQ(s.error().kind, SeriesError::Kind::NotAnalytic) << c.name;
        EXPECT_FALSE(exact_at_zero(c.expr, e.x, e.i(0), c.order, e.pool).has_value()) << c.name;
    }
}

namespace {

// Small expressions of x and the constants of the tables, drawn from a
// fixed seed.
class Draw {
public:
    Draw(Env& e, std::uint64_t seed) : e_(e), state_(seed) {}
    ExprId expr(int depth) {
        const std::uint32_t r = next() % (depth <= 0 ? 3u : 12u);
        switch (r) {
            case 0: return e_.x;
            case 1: return constant();
            case 2: return e_.add({e_.x, constant()});
            case 3: return e_.add({expr(depth - 1), expr(depth - 1)});
            case 4: return e_.mul({expr(depth - 1), expr(depth - 1)});
            case 5: return e_.inv(expr(depth - 1));
            case 6: return e_.pow(expr(depth - 1), e_.i(2 + static_cast<int>(next() % 2)));
            case 7: return e_.f("exp", expr(depth - 1));
            case 8: return e_.f(next() % 2 ? "sin" : "cos", expr(depth - 1));
            case 9: return e_.f("log", e_.add({constant(), expr(depth - 1)}));
            case 10: return e_.f("sqrt", e_.add({constant(), expr(depth - 1)}));
            default: return e_.f(next() % 2 ? "atan" : "tanh", expr(depth - 1));
        }
    }

private:
    ExprId constant() {
        switch (next() % 10) {
            case 0: return e_.a;
            case 1: return e_.b;
            case 2: return e_.sqrt2();
            case 3: return e_.pow(e_.i(3), e_.q(1, 3));
            case 4: return e_.f("exp", e_.i(1));
            case 5: return e_.f("sin", e_.i(1));
            case 6: return e_.f("log", e_.i(2));
            case 7: return e_.f("acos", e_.i(-1));
            case 8: return e_.q(1, 2);
            default: return e_.i(-3);
        }
    }
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    Env& e_;
    std::uint64_t state_;
};

}  // namespace

// Over drawn expressions, each in fresh pools: the same answer as the
// other routes, or the same refusal. The other routes make numbers of their
// own before the coefficients (those of the arguments of log or sqrt, which
// they read for a branch cut), which the pool then orders differently.
TEST(SeriesConstants, DrawnExpressionsAgreeWithTheOtherRoutes) {
    int direct = 0;
    for (std::uint64_t n = 0; n < 500; ++n) {
        Env quick, other, route;
        const ExprId expr = Draw(quick, n).expr(4);
        const std::string name = kernel::display(quick.pool, expr);
        EXPECT_EQ(canonical_answer(quick, expr, 4, false), canonical_answer(other, Draw(other, n).expr(4), 4, true))
            << name;
        if (exact_at_zero(Draw(route, n).expr(4), route.x, route.i(0), 4, route.pool)) ++direct;
    }
    // Most take the arithmetic at 0.
    EXPECT_GT(direct, 300);
}
