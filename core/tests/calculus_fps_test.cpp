/*
 * Checks the lazy power series type Fps: exact coefficient reads, weighted series, conversion to
 * expressions, and the rational value of constant expressions. A series is made from a generator
 * that is asked for coefficient n and given the prefix known so far; copies share that prefix, so
 * a read through one copy shows through the other. The last test reads products in two ways, a
 * whole prefix at once and index by index, with the second as the reference. Reads change the
 * stored prefix, so that test builds its series anew from functions wherever it needs an unread
 * one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "calculus/fps.hpp"
#include "calculus/fps_expr.hpp"
#include "calculus/fps_internal.hpp"

using namespace quenlith::calculus;
using quenlith::kernel::ExprId;
using quenlith::kernel::ExprPool;

namespace {

// A series 10, 11, 12, .. that records each call as (n, prefix length).
Fps recording(std::shared_ptr<std::vector<std::pair<std::size_t, std::size_t>>> calls) {
    return make_fps({}, [calls](std::vector<Fps>&, std::size_t n, const FpsPrefix& known) -> FpsCoeff {
        calls->push_back({n, known.size()});
        return mpq_class(static_cast<long>(10 + n));
    });
}

}  // namespace

TEST(Fps, GeneratorCalledInOrderOnceAndSharedByCopies) {
    auto calls = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();
    Fps f = recording(calls);
    EXPECT_EQ(*f.coeffs(0), std::vector<mpq_class>{});
    EXPECT_TRUE(calls->empty());
    // Reading index 5 first fills 0 to 4. The calls run from (0, 0) to (5, 5): the generator sees
    // a prefix exactly as long as the index it is asked for.
    EXPECT_EQ(*f.coeff(5), 15);
    std::vector<std::pair<std::size_t, std::size_t>> want{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    EXPECT_EQ(*calls, want);
    Fps g = f;
    EXPECT_EQ(*g.coeff(3), 13);
    // Index 3 came from the shared prefix without a call, and index 6 adds a single one. Six calls
    // and one more make the 7 expected below, seen through f as well.
    EXPECT_EQ(*g.coeff(6), 16);
    EXPECT_EQ(f.known_len(), 7u);
    EXPECT_EQ(calls->size(), 7u);
}

TEST(Fps, NestedAppendKeepsTheInnerValue) {
    auto self = std::make_shared<Fps*>(nullptr);
    auto nested = std::make_shared<bool>(false);
    // The lambda is made before f exists, so it holds a cell that is pointed at f afterwards. No
    // coefficient may be read before that.
    Fps f = make_fps({}, [self, nested](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        // While coefficient 2 is being made, the generator asks the same series for coefficient 2.
        // The flag must be set before that request, or the inner call would recurse without end.
        // The inner call stores 200; the 99 returned by the outer one must then be dropped,
        // neither replacing 200 nor landing at index 3.
        if (n == 2 && !*nested) {
            *nested = true;
            EXPECT_EQ(*(*self)->coeff(2), 200);
            return mpq_class(99);
        }
        return mpq_class(static_cast<long>(100 * n));
    });
    *self = &f;
    EXPECT_EQ(*f.coeff(3), 300);
    EXPECT_EQ(*f.coeff(2), 200);
}

TEST(Fps, LongChainReleasesAndReportsDepth) {
    Fps x = Fps::x();
    Fps f = Fps::zero();
    // Each step wraps the previous sum, so the chain ends a million additions deep. Reading it
    // must give an error value, and releasing it must not exhaust the stack.
    for (int i = 0; i < 1000000; ++i) f = f.add(x);
    auto c = f.coeff(1);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, FpsError::Kind::TooDeep);
}

TEST(Fps, WeightedSeries) {
    std::vector<mpq_class> a{1, 1};
    EXPECT_EQ(*Fps::x2d2_weighted(a, 0).coeffs(3), (std::vector<mpq_class>{0, 0, 0}));
    // Coefficient n is weighted by (n + s)(n + s - 1). With s = 1/2 that is 1/2 · (-1/2) = -1/4 at
    // n = 0 and 3/2 · 1/2 = 3/4 at n = 1.
    EXPECT_EQ(*Fps::x2d2_weighted(a, mpq_class(1, 2)).coeffs(3),
              (std::vector<mpq_class>{mpq_class(-1, 4), mpq_class(3, 4), 0}));
    EXPECT_EQ(*Fps::xd_weighted(a, 2).coeffs(3), (std::vector<mpq_class>{2, 3, 0}));
    // The weight here is 2(n + s) - 1, the derivative by s of (n + s)(n + s - 1): with s = 1 it is
    // 1 at n = 0 and 3 at n = 1.
    EXPECT_EQ(*Fps::x2d2_dr_weighted(a, 1).coeffs(3), (std::vector<mpq_class>{1, 3, 0}));
    EXPECT_EQ(*Fps::x().shift(2).coeffs(5), (std::vector<mpq_class>{0, 0, 0, 1, 0}));
    EXPECT_EQ(*Fps::exp_series().shift(0).coeff(2), mpq_class(1, 2));
}

TEST(Fps, ToExprShapes) {
    ExprPool pool;
    ExprId x = pool.symbol("x", quenlith::kernel::Domain::Real);
    // Order 0 leaves no coefficient to write, so only the O term remains.
    EXPECT_EQ(*Fps::exp_series().to_expr(x, 0, pool), pool.add({pool.big_o(pool.pow(x, pool.integer(0)))}));
    ExprId one_x = pool.add({pool.integer(1), pool.mul({pool.integer(1), x}), pool.big_o(pool.pow(x, pool.integer(3)))});
    EXPECT_EQ(*Fps::from_coeffs({1, 1}).to_expr(x, 3, pool), one_x);
    ExprId half = pool.add({pool.mul({pool.rational(-1, 2), pool.pow(x, pool.integer(2))}),
                            pool.big_o(pool.pow(x, pool.integer(3)))});
    EXPECT_EQ(*Fps::from_coeffs({0, 0, mpq_class(-1, 2)}).to_expr(x, 3, pool), half);
}

TEST(Fps, CoefficientRationalValue) {
    ExprPool p;
    ExprId x = p.symbol("x", quenlith::kernel::Domain::Real);
    struct Case {
        ExprId e;
        std::optional<mpq_class> v;
    };
    // A value is expected only where the constant reduces to an exact rational; 0^0 counts as 1.
    // The last case is refused although it is an integer: 2^(2^31) would take 2^31 + 1 bits.
    std::vector<Case> cases{
        {p.pow(p.integer(2), p.integer(-2)), mpq_class(1, 4)},
        {p.pow(p.integer(0), p.integer(0)), mpq_class(1)},
        {p.pow(p.integer(0), p.integer(-1)), std::nullopt},
        {p.add({p.func("cos", {p.integer(0)}), p.integer(1)}), mpq_class(2)},
        {p.func("log", {p.integer(1)}), mpq_class(0)},
        {p.func("sin", {p.integer(1)}), std::nullopt},
        {p.float_(0.5, 53), std::nullopt},
        {x, std::nullopt},
        {p.pow(p.integer(2), p.integer_big(mpz_class(1) << 31)), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(coefficient_rational_value(c.e, p), c.v);
}

namespace {

// The coefficients 0 .. n-1 of build(), read one at a time in order (each
// request reaches only the next index), or the first error.
std::expected<std::vector<mpq_class>, FpsError> one_by_one(const std::function<Fps()>& build, std::size_t n) {
    Fps f = build();
    std::vector<mpq_class> out;
    for (std::size_t i = 0; i < n; ++i) {
        auto c = f.coeff(i);
        if (!c) return std::unexpected(c.error());
        out.push_back(*c);
    }
    return out;
}

// 1/(i+1) + (-2)^i / 3^(i mod 7): denominators that change from one
// coefficient to the next, signs mixed.
Fps uneven() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        mpz_class p, q;
        mpz_ui_pow_ui(q.get_mpz_t(), 3, n % 7);
        mpz_ui_pow_ui(p.get_mpz_t(), 2, n);
        if (n % 2 == 1) p = -p;
        // At n = 1 the sum is -2/3 + 1/2 = -1/6.
        mpq_class v(p, q);
        v.canonicalize();
        v += mpq_class(1, static_cast<unsigned long>(n + 1));
        return v;
    });
}

// 1, 2, 3, .. that fails from index `from` on.
Fps failing_from(std::size_t from) {
    return make_fps({}, [from](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n >= from) return std::unexpected(FpsError::series_failed("stop"));
        return mpq_class(static_cast<unsigned long>(n + 1));
    });
}

}  // namespace

// A request for many coefficients of a product takes them in one product of
// the operands' prefixes; the answer is the one of the product taken
// coefficient by coefficient, also when part was read before, and an
// operand's failure comes at the same index.
TEST(Fps, ProductOfPrefixesMatchesCoefficientByCoefficient) {
    // The table holds builders, not series, because copies share what has been read.
    const std::vector<std::function<Fps()>> cases{
        [] { return Fps::exp_series().mul(Fps::sin_series()); },
        [] { return *Fps::exp_series().mul(Fps::sin_series()).div(Fps::from_coeffs({1, -1})); },
        [] { return uneven().mul(Fps::log1p_series()); },
        [] { return uneven().mul(uneven().mul(Fps::binomial_series(mpq_class(1, 3)))); },
        [] { return Fps::from_coeffs({0, 0, 3}).mul(Fps::atan_series()); },
    };
    const std::size_t n = 300;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        auto want = one_by_one(cases[k], n);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(*cases[k]().coeffs(n), *want);
        Fps part = cases[k]();
        ASSERT_TRUE(part.coeff(40).has_value());
        EXPECT_EQ(*part.coeffs(n), *want);
    }
    auto failing = [] { return failing_from(200).mul(uneven()); };
    auto lazy = one_by_one(failing, n);
    ASSERT_FALSE(lazy.has_value());
    Fps f = failing();
    auto batch = f.coeffs(n);
    ASSERT_FALSE(batch.has_value());
    EXPECT_EQ(batch.error(), lazy.error());
    // Coefficient 200 is the first that needs the failing operand at index 200. The 200 before it
    // must stay stored and readable after the failed batch.
    EXPECT_EQ(f.known_len(), 200u);
    EXPECT_EQ(*f.coeffs(200), *one_by_one(failing, 200));
}
