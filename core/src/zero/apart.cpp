/*
 * Copies expressions into a scratch pool and runs the zero decision there. Apart::copy rebuilds
 * each node from its copied operands, copy_all does so for a list, and zero_apart copies one
 * expression and decides it. The map copy_ joins the two pools: its keys are ids of the source,
 * its values ids of scratch, and the deciding methods take the latter.
 */
#include "zero/apart.hpp"

#include <array>
#include <utility>

#include "kernel/views.hpp"
#include "zero/part_facts.hpp"

namespace quenlith::zero::detail {

using kernel::ExprData;
using kernel::ExprId;
using kernel::Tag;

// Operands are visited before their parents, so copy_.at finds them, and a node shared by several
// parents is copied once.
std::optional<ExprId> Apart::copy(ExprId e) {
    bool copied = true;
    std::array<ExprId, 2> pair{};
    post_order(
        e, from_, [&](ExprId id) { return copy_.contains(id); },
        [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
        [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
            std::vector<ExprId> args;
            args.reserve(kids.size());
            for (ExprId k : kids) args.push_back(copy_.at(k));
            ExprId c = 0;
            switch (kernel::tag_of(node)) {
                case Tag::Symbol:
                case Tag::Integer:
                case Tag::Rational:
                case Tag::Float: c = scratch.intern(node); break;
                case Tag::Add: c = scratch.add(std::move(args)); break;
                case Tag::Mul: c = scratch.mul(std::move(args)); break;
                case Tag::Pow: c = scratch.pow(args[0], args[1]); break;
                case Tag::Func: c = scratch.func_string(std::get<kernel::Func>(node).name, std::move(args)); break;
                // Any other kind of node fails the whole copy, though the parts already in copy_
                // stay there for later calls.
                default: copied = false; return false;
            }
            copy_.emplace(id, c);
            return true;
        });
    if (!copied) return std::nullopt;
    return copy_.at(e);
}

std::optional<std::vector<ExprId>> Apart::copy_all(std::span<const ExprId> parts) {
    std::vector<ExprId> out;
    for (ExprId e : parts) {
        auto c = copy(e);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

bool zero_apart(const kernel::ExprPool& pool, ExprId e) {
    Apart apart(pool);
    auto c = apart.copy(e);
    return c && apart.zero(*c);
}

}  // namespace quenlith::zero::detail
