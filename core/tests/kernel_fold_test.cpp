#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/fold.hpp"
#include "kernel/views.hpp"

using namespace quenlith::kernel;

namespace {

struct Fixture {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId f(const char* name, std::vector<ExprId> args) { return pool.func(name, std::move(args)); }
};

auto func_args(const ExprPool& pool) {
    return [&pool](ExprId, const ExprData& d) { return children(d, Through::Operators); };
}

}  // namespace

// The JIT tape and the gradient's adjoint order are this list: children
// first to last, a shared node once, at its first reach.
TEST(KernelFold, PostOrderListFormsChildrenFirstToLastOnce) {
    Fixture t;
    const ExprId c = t.f("c", {t.x});
    const ExprId b = t.f("b", {c});
    const ExprId root = t.f("h", {b, c, t.x});
    EXPECT_EQ(post_order_list(root, t.pool, func_args(t.pool)), (std::vector<ExprId>{t.x, c, b, root}));
    const ExprId flipped = t.f("h", {c, b});
    EXPECT_EQ(post_order_list(flipped, t.pool, func_args(t.pool)), (std::vector<ExprId>{t.x, c, b, flipped}));
}

// post_order forms the children of a node last to first, each once, and
// hands value() the children in field order; a node already in the memo is
// not entered. Callers that intern nodes as they go depend on this order.
TEST(KernelFold, PostOrderFormsChildrenLastToFirstOnce) {
    Fixture t;
    const ExprId y = t.pool.symbol("y", Domain::Real);
    const ExprId a = t.f("a", {t.x}), b = t.f("b", {y, t.x});
    const ExprId root = t.f("h", {a, b, b});
    quenlith::SafeHashMap<ExprId, int> memo;
    std::vector<ExprId> order;
    std::vector<std::vector<ExprId>> given;
    auto value = [&](ExprId id, const std::vector<ExprId>& kids) {
        order.push_back(id);
        given.push_back(kids);
        int n = 1;
        for (ExprId k : kids) n += memo.at(k);
        return n;
    };
    post_order(t.pool, root, memo, value);
    EXPECT_EQ(order, (std::vector<ExprId>{t.x, y, b, a, root}));
    EXPECT_EQ(given.back(), (std::vector<ExprId>{a, b, b}));
    EXPECT_EQ(given[2], (std::vector<ExprId>{y, t.x}));
    EXPECT_EQ(memo.at(root), 1 + 2 + 3 + 3);
    // A second walk with the same memo enters only what is new.
    const ExprId top = t.f("k", {root, y, t.f("c", {y})});
    order.clear();
    post_order(t.pool, top, memo, value);
    EXPECT_EQ(order, (std::vector<ExprId>{t.f("c", {y}), top}));
}

// Differentiation bounds its rule stack by the frames of a walk that stacks
// every child, formed ones too; the default stacks only unformed children.
// h(x, g(g(x))): once x is formed, g(x) stacks it again only under Every.
TEST(KernelFold, StackingAndGuardSeeTheFramesTheyName) {
    Fixture t;
    const ExprId root = t.f("h", {t.x, t.f("g", {t.f("g", {t.x})})});
    auto expand = [&](ExprId, const ExprData& d) { return FoldStep<std::uint8_t>::over(children(d, Through::Operators)); };
    auto combine = [](ExprId, const ExprData&, std::span<const std::uint8_t>) { return std::optional<std::uint8_t>(1); };
    auto deepest = [&](Stacking s) {
        quenlith::SafeHashMap<ExprId, std::uint8_t> memo;
        std::size_t most = 0;
        auto guard = [&](std::size_t frames) {
            most = std::max(most, frames);
            return true;
        };
        EXPECT_TRUE(fold_into<std::uint8_t>(root, t.pool, memo, expand, combine, guard, s));
        EXPECT_EQ(memo.size(), 4u);
        return most;
    };
    EXPECT_EQ(deepest(Stacking::Every), 4u);
    EXPECT_EQ(deepest(Stacking::Unformed), 3u);

    quenlith::SafeHashMap<ExprId, std::uint8_t> memo;
    EXPECT_FALSE(fold_into<std::uint8_t>(root, t.pool, memo, expand, combine,
                                         [](std::size_t frames) { return frames < 3; }));
    EXPECT_FALSE(memo.contains(root));
}

// The fast path of differentiation folds once per node with one kept
// scratch: a fold after one the guard ended must see nothing of it.
TEST(KernelFold, KeptScratchCarriesNothingOver) {
    Fixture t;
    const ExprId y = t.pool.symbol("y", Domain::Real);
    const ExprId deep = t.f("h", {t.x, t.f("g", {t.f("g", {t.x})})});
    const ExprId other = t.f("k", {y, t.f("g", {y}), t.x});
    std::vector<ExprId> order;
    auto expand = [&](ExprId, const ExprData& d) { return FoldStep<int>::over(children(d, Through::Operators)); };
    auto combine = [&](ExprId id, const ExprData&, std::span<const int> kids) {
        order.push_back(id);
        int n = 1;
        for (int k : kids) n += k;
        return std::optional<int>(n);
    };
    auto always = [](std::size_t) { return true; };
    quenlith::SafeHashMap<ExprId, int> plain;
    ASSERT_TRUE(fold_into<int>(other, t.pool, plain, expand, combine, always));
    const std::vector<ExprId> plain_order = order;

    FoldScratch<int> scratch;
    quenlith::SafeHashMap<ExprId, int> cut;
    EXPECT_FALSE(fold_into_reusing<int>(scratch, deep, t.pool, cut, expand, combine,
                                        [](std::size_t frames) { return frames < 3; }));
    EXPECT_FALSE(scratch.stack.empty());
    order.clear();
    quenlith::SafeHashMap<ExprId, int> kept;
    ASSERT_TRUE(fold_into_reusing<int>(scratch, other, t.pool, kept, expand, combine, always));
    EXPECT_EQ(order, plain_order);
    EXPECT_EQ(kept, plain);
    EXPECT_EQ(kept.at(other), 5);
}
