/*
 * Checks the numeric evaluation of expressions along several routes: compiled functions called at
 * a point or over batches, the interpreter, and balls that enclose a value. A test builds an
 * expression in an ExprPool, compiles it against an ordered list of variables, and compares the
 * result with plain double arithmetic or with another route. The streaming tests pass a Recorder
 * that counts what it receives and decides when to stop; the tests of constants pass a ListedFacts
 * and count its questions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ball/ball_env.hpp"
#include "base/cancel.hpp"
#include "jit/compile_cache.hpp"
#include "jit/compiled_fn.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"

using namespace quenlith;
using namespace quenlith::kernel;

TEST(JitPlan, CompiledFunctionOutlivesItsPool) {
    // Declared outside the block and filled inside it, so that the pool is destroyed before the
    // first call; a function that still read the pool's nodes would fail here.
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
    // One third has no finite binary expansion, so it fills all 300 bits, and precision lost on
    // the way into the pool or the ball shows in the comparison.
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

namespace {

// Records what a streamed batch hands over; stops after `stop_after` parts
// or when asked to go on `polls_allowed` times, and sleeps in every part when
// `slow`, so that the worker runs a full round of buffers ahead.
struct Recorder final : jit::BatchSink {
    std::vector<double> values;
    std::size_t parts = 0, stop_after = SIZE_MAX, polls = 0, polls_allowed = SIZE_MAX;
    bool slow = false, in_order = true;
    bool take(std::size_t first, std::span<const double> v) override {
        // first must equal the number of values already held. A gap, a repeat or a swap of parts
        // clears the flag, and the conjunction keeps it cleared.
        in_order = in_order && first == values.size();
        values.insert(values.end(), v.begin(), v.end());
        if (slow) std::this_thread::sleep_for(std::chrono::microseconds(300));
        // The part is counted before the comparison: with stop_after 2 the first call returns true
        // and the second false, so two parts are stored.
        return ++parts < stop_after;
    }
    bool keep_going() override { return ++polls <= polls_allowed; }
};

}  // namespace

TEST(JitPlan, StreamedBatchesHandOverTheValuesOfTheWholeBatchInOrder) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    ExprId e = pool.add({pool.mul({pool.func("sin", {x}), pool.func("exp", {y})}), pool.integer(1)});
    auto f = *jit::compile_expr(e, std::vector<ExprId>{x, y}, pool);
    // A small batch, the two sides of the streaming threshold, and a batch past it by three rounds
    // of all the slots plus an uneven 17 points.
    for (std::size_t n : {std::size_t{10}, jit::kStreamMinPoints - 1, jit::kStreamMinPoints,
                          jit::kStreamMinPoints + 3 * jit::kStreamSlots * jit::kStreamPart + 17}) {
        // Laid out variable by variable: the n values of x come first, then the n values of y.
        std::vector<double> flat(2 * n);
        for (std::size_t j = 0; j < flat.size(); ++j) flat[j] = std::sin(0.001 * double(j));
        std::vector<double> want(n);
        f.call_batch_flat(flat, want, n);
        for (bool slow : {false, true}) {
            Recorder r;
            r.slow = slow && n > jit::kStreamMinPoints;
            f.call_batch_flat_streamed(flat, n, r);
            EXPECT_TRUE(r.in_order);
            ASSERT_EQ(r.values.size(), n);
            // Comparing bits is stricter than comparing doubles: it tells 0.0 from -0.0, and a
            // last place changed by the split into parts fails.
            for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(std::bit_cast<std::uint64_t>(r.values[j]),
                                                          std::bit_cast<std::uint64_t>(want[j])) << n << " " << j;
        }
        // A sink that stops is handed nothing more.
        Recorder stopped;
        stopped.stop_after = 2;
        f.call_batch_flat_streamed(flat, n, stopped);
        // The quotient is n / kSerialPart rounded up. A batch that fits in one part yields 1,
        // since it ends before a second part could be refused; a longer one yields 2.
        EXPECT_EQ(stopped.parts, std::min<std::size_t>(2, (n + jit::kSerialPart - 1) / jit::kSerialPart));
    }
}

TEST(JitPlan, StreamedBatchStopsWhenItsSinkSaysSoWhileEvaluating) {
    // A formula slow enough that the calling thread evaluates parts itself
    // and asks the sink between blocks.
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    std::vector<ExprId> terms;
    for (int k = 1; k < 40; ++k)
        terms.push_back(pool.mul({pool.func("sin", {pool.add({pool.mul({pool.integer(k), x}), y})}),
                                  pool.func("exp", {pool.func("cos", {pool.mul({pool.integer(k), y})})})}));
    auto f = *jit::compile_expr(pool.add(terms), std::vector<ExprId>{x, y}, pool);
    const std::size_t n = 64 * jit::kStreamPart;
    std::vector<double> flat(2 * n, 0.5);
    Recorder r;
    r.polls_allowed = 0;
    f.call_batch_flat_streamed(flat, n, r);
    EXPECT_GE(r.polls, 1u);
    // A quarter of the batch is 16 parts. The bound leaves room for values handed over before the
    // sink is asked, yet fails if the stream runs to its end.
    EXPECT_LT(r.values.size(), n / 4);
}

TEST(JitPlan, OnlyABriefCallMayIgnoreACancelRequest) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    // e <- sin(e) + x, levels times, and its value in plain doubles.
    const auto chain = [&](int levels) {
        ExprId e = x;
        for (int k = 0; k < levels; ++k) e = pool.add({pool.func("sin", {e}), x});
        return e;
    };
    // Repeats the steps of chain in the same order, so that rounding agrees. The parameter x is a
    // double and hides the ExprId of that name.
    const auto chain_value = [](int levels, double x) {
        double e = x;
        for (int k = 0; k < levels; ++k) e = std::sin(e) + x;
        return e;
    };
    // brief is expected of a function whose single call may finish without heeding a cancel
    // request, brief_parts of one whose batch parts may do so too. The two differ because a part
    // repeats the work over its points.
    struct Case {
        const char* what;
        ExprId e;
        bool brief, brief_parts;
        double want;  // NaN: not checked
    };
    const double nan = std::nan("");
    const int long_chain = int(jit::kMaxBriefCallWork / 4);
    // want is the value at x = 0.5, y = 0.25. In the piecewise case 0.5 < 0.25 is false, so the
    // value is the default y. The 4000 levels in the other branch still count, since brief() is
    // given no point and cannot know which branch is taken.
    const Case cases[] = {
        {"a few steps", pool.add({pool.func("sin", {x}), y}), true, true, std::sin(0.5) + 0.25},
        {"brief at a point, not in parts", chain(100), true, false, chain_value(100, 0.5)},
        {"some polls, still brief", chain(int(jit::kStepsPerPoll)), true, false,
         chain_value(int(jit::kStepsPerPoll), 0.5)},
        {"a long tape", chain(long_chain), false, false, chain_value(long_chain, 0.5)},
        {"a long walk", pool.piecewise({{pool.lt(x, y), chain(4000)}}, y), false, false, 0.25},
        {"an incomplete elliptic integral", pool.func("EllipticF", {x, y}), false, false, nan},
        {"a complete one", pool.func("EllipticK", {y}), true, true, nan},
    };
    for (const Case& c : cases) {
        auto f = *jit::compile_expr(c.e, std::vector<ExprId>{x, y}, pool);
        EXPECT_EQ(f.brief(), c.brief) << c.what;
        EXPECT_EQ(f.brief_parts(), c.brief_parts) << c.what;
        if (!std::isnan(c.want)) EXPECT_DOUBLE_EQ(f.call(std::vector<double>{0.5, 0.25}), c.want) << c.what;
        if (c.brief_parts) continue;
        CancelWatch watch;
        // The amplitude lies just below a pole of the elliptic integrand,
        // where its quadrature runs long enough to poll.
        const std::vector<double> point{1.5707, 0.999999}, flat{1.5707, 1.5707, 0.999999, 0.999999};
        std::vector<double> out(2);
        if (!c.brief) {
            request_cancel();
            EXPECT_THROW(f.call(point), Cancelled) << c.what;
        }
        // Raised anew, so that this check does not depend on whether the throw above used up the
        // first request.
        request_cancel();
        EXPECT_THROW(f.call_batch_flat_part(flat, 2, 0, out), Cancelled) << c.what;
    }
}

namespace {

// Facts from a layer above, here a list: the constants the balls cannot
// settle that it decides zero or undefined, and how often it is asked.
struct ListedFacts final : ball::ConstantFacts {
    // Nodes are matched by id, which suffices because building an equal expression again in the
    // same pool yields the same id.
    std::vector<ExprId> zeros, undefined_ones;
    int asked = 0;
    bool undefined(ExprId c) override {
        ++asked;
        return std::find(undefined_ones.begin(), undefined_ones.end(), c) != undefined_ones.end();
    }
    bool zero(ExprId c) override {
        ++asked;
        return std::find(zeros.begin(), zeros.end(), c) != zeros.end();
    }
};

}  // namespace

TEST(JitPlan, ConstantsTheBallsCannotSettleAreReadAsTheFactsDecide) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    // sqrt(2)^2 - 2: its ball holds 0 at every precision.
    ExprId s2 = pool.func("sqrt", {pool.integer(2)});
    ExprId vanishing = pool.add({pool.pow(s2, pool.integer(2)), pool.integer(-2)});
    ExprId under_sqrt = pool.add({x, pool.func("sqrt", {vanishing})});
    ExprId reciprocal = pool.add({x, pool.pow(vanishing, pool.integer(-1))});
    ListedFacts facts;
    facts.zeros = {vanishing};
    jit::Bindings at{{x, 0.75}};
    for (ExprId e : {under_sqrt, reciprocal}) {
        // Without facts neither has a value: the ball of the radicand reaches
        // below 0, and 1/vanishing is the whole line.
        EXPECT_FALSE(jit::eval_expr(e, at, pool));
        // A compiled call returns a plain double and has no empty result, so a missing value comes
        // out as NaN.
        EXPECT_TRUE(std::isnan(jit::compile_expr(e, std::vector<ExprId>{x}, pool)->call(std::vector<double>{0.75})));
    }
    jit::Evaluator ev(under_sqrt, pool, &facts);
    EXPECT_EQ(ev.eval(at), 0.75);
    auto f = jit::compile_expr(under_sqrt, std::vector<ExprId>{x}, pool, &facts);
    EXPECT_EQ(f->call(std::vector<double>{0.75}), 0.75);
    // 0 to the power -1 has no value, named where the evaluation failed.
    jit::Evaluator inv(reciprocal, pool, &facts);
    EXPECT_FALSE(inv.eval(at));
    ASSERT_TRUE(inv.refused_at());
    EXPECT_EQ(*inv.refused_at(), pool.pow(vanishing, pool.integer(-1)));
    EXPECT_EQ(jit::refusal_text(*inv.refused_at(), pool), "no value at (sqrt(2)^2 + -2)^-1");
    // Constants the balls settle never ask: sqrt(2) + 1 is read from its ball.
    ListedFacts quiet;
    jit::Evaluator settled(pool.add({x, s2, pool.integer(1)}), pool, &quiet);
    // The parentheses matter: the constants are summed before x is added, and another grouping
    // could round differently.
    EXPECT_EQ(settled.eval(at), 0.75 + (std::sqrt(2.0) + 1.0));
    EXPECT_EQ(quiet.asked, 0);
}

TEST(JitPlan, RefusalsNameTheNodeWhereTheEvaluationFailed) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    jit::Bindings at{{x, 1.0}};
    struct Case {
        // at is the node that fails, not the sum or product around it. In x * gamma(-3) that is
        // the gamma call, since gamma has a pole at -3.
        ExprId e, at;
        const char* text;
    } cases[] = {
        {pool.add({x, y}), y, "the symbol y is unbound"},
        {pool.add({x, pool.big_o(x)}), pool.big_o(x), "unsupported node O(x)"},
        {pool.func("nosuch", {x}), pool.func("nosuch", {x}), "unsupported function nosuch"},
        {pool.mul({x, pool.func("gamma", {pool.integer(-3)})}), pool.func("gamma", {pool.integer(-3)}),
         "no value at gamma(-3)"},
    };
    for (const auto& c : cases) {
        jit::Evaluator ev(c.e, pool);
        EXPECT_FALSE(ev.eval(at));
        ASSERT_TRUE(ev.refused_at());
        EXPECT_EQ(*ev.refused_at(), c.at);
        EXPECT_EQ(jit::refusal_text(*ev.refused_at(), pool), c.text);
    }
    // A value leaves nothing refused.
    jit::Evaluator ok(pool.add({x, x}), pool);
    EXPECT_EQ(ok.eval(at), 2.0);
    EXPECT_FALSE(ok.refused_at());
}

TEST(JitPlan, TheConstantsOfNestedSumsCombineAlikeInEveryEvaluator) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    // 10^400 is beyond the largest double, about 1.8 * 10^308. Converted on its own it becomes
    // infinity, and infinity minus infinity is NaN, so 0.75 + 1 = 1.75 comes out only if the
    // constants are combined before they are rounded to doubles.
    ExprId big = pool.integer_big(mpz_class("1" + std::string(400, '0')));
    ExprId minus_big = pool.mul({pool.integer(-1), big});
    // ((x + 10^400) + 1) + -10^400, and a deep chain x + 1 + 1 + ... + 1.
    ExprId nested = pool.add({pool.add({pool.add({x, big}), pool.integer(1)}), minus_big});
    ExprId chain = x;
    // At this depth a walk that recursed once per level could exhaust the stack. The expected
    // 100000.75 is exact in a double.
    constexpr int kDepth = 100000;
    for (int k = 0; k < kDepth; ++k) chain = pool.add({chain, pool.integer(1)});
    struct Case {
        ExprId e;
        double want;
    } cases[] = {{nested, 1.75}, {chain, 0.75 + kDepth}};
    for (const auto& c : cases) {
        EXPECT_EQ(jit::eval_expr(c.e, {{x, 0.75}}, pool), c.want);
        auto f = jit::compile_expr(c.e, std::vector<ExprId>{x}, pool);
        EXPECT_EQ(f->call(std::vector<double>{0.75}), c.want);
        auto planned = ball::planned_constants(c.e, pool);
        EXPECT_TRUE(planned.combined.contains(c.e));
    }
}
