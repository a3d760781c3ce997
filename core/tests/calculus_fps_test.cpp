#include <gtest/gtest.h>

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
    EXPECT_EQ(*f.coeff(5), 15);
    std::vector<std::pair<std::size_t, std::size_t>> want{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    EXPECT_EQ(*calls, want);
    Fps g = f;
    EXPECT_EQ(*g.coeff(3), 13);
    EXPECT_EQ(*g.coeff(6), 16);
    EXPECT_EQ(f.known_len(), 7u);
    EXPECT_EQ(calls->size(), 7u);
}

TEST(Fps, NestedAppendKeepsTheInnerValue) {
    auto self = std::make_shared<Fps*>(nullptr);
    auto nested = std::make_shared<bool>(false);
    Fps f = make_fps({}, [self, nested](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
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
    for (int i = 0; i < 1000000; ++i) f = f.add(x);
    auto c = f.coeff(1);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, FpsError::Kind::TooDeep);
}

TEST(Fps, WeightedSeries) {
    std::vector<mpq_class> a{1, 1};
    EXPECT_EQ(*Fps::x2d2_weighted(a, 0).coeffs(3), (std::vector<mpq_class>{0, 0, 0}));
    EXPECT_EQ(*Fps::x2d2_weighted(a, mpq_class(1, 2)).coeffs(3),
              (std::vector<mpq_class>{mpq_class(-1, 4), mpq_class(3, 4), 0}));
    EXPECT_EQ(*Fps::xd_weighted(a, 2).coeffs(3), (std::vector<mpq_class>{2, 3, 0}));
    EXPECT_EQ(*Fps::x2d2_dr_weighted(a, 1).coeffs(3), (std::vector<mpq_class>{1, 3, 0}));
    EXPECT_EQ(*Fps::x().shift(2).coeffs(5), (std::vector<mpq_class>{0, 0, 0, 1, 0}));
    EXPECT_EQ(*Fps::exp_series().shift(0).coeff(2), mpq_class(1, 2));
}

TEST(Fps, ToExprShapes) {
    ExprPool pool;
    ExprId x = pool.symbol("x", quenlith::kernel::Domain::Real);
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
