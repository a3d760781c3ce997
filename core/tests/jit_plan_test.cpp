#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ball/ball_env.hpp"
#include "jit/compile_cache.hpp"
#include "jit/compiled_fn.hpp"
#include "kernel/display.hpp"

using namespace quenlith;
using namespace quenlith::kernel;

TEST(JitPlan, CompiledFunctionOutlivesItsPool) {
    std::optional<jit::CompiledFn> f;
    {
        auto pool = std::make_unique<ExprPool>();
        ExprId x = pool->symbol("x", Domain::Real), y = pool->symbol("y", Domain::Real);
        ExprId e = pool->add({pool->mul({x, y}), pool->func("sin", {x}), pool->integer(1)});
        f = *jit::compile_expr(e, std::vector<ExprId>{x, y}, *pool);
    }
    EXPECT_DOUBLE_EQ(f->call(std::vector<double>{2.0, 3.0}), 7.0 + std::sin(2.0));
    std::vector<double> a{1, 2, 3}, b{4, 5, 6}, out(3);
    std::vector<std::span<const double>> arrays{a, b};
    f->call_batch(arrays, 3, out);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(out[j], a[j] * b[j] + std::sin(a[j]) + 1);
    EXPECT_THROW(f->call(std::vector<double>{1.0}), Panic);
    std::vector<double> c{1, 2};
    std::vector<std::span<const double>> uneven{a, c};
    EXPECT_THROW(f->call_batch(uneven, 3, out), Panic);
}

TEST(JitPlan, BallOfAFloatNodeKeepsItsBits) {
    ExprPool pool;
    MpFloat third(300);
    mpfr_set_ui(third.get(), 1, MPFR_RNDN);
    mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
    ExprId f = pool.float_mp(third, 300);
    ball::BallEnv env(300);
    auto b = env.eval(f, pool);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->is_exact());
    EXPECT_TRUE(mpfr_equal_p(b->mid().get(), third.get()));
    // At fewer bits the radius covers what rounding dropped.
    ball::BallEnv low(60);
    auto l = low.eval(f, pool);
    MpFloat lo = l->lo_down(), hi = l->hi_up();
    EXPECT_LE(mpfr_cmp(lo.get(), third.get()), 0);
    EXPECT_GE(mpfr_cmp(hi.get(), third.get()), 0);
}
