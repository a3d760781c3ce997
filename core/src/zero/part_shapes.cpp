/*
 * Answers questions about expressions from the shape of their nodes, without deciding any value.
 * The first three functions hand each_node a callback that enters a node, passes it as a leaf, or
 * stops the walk once the answer is settled; may_reach walks with a stack of its own.
 */
#include "zero/part_shapes.hpp"

namespace quenlith::zero::detail {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;
using kernel::HeadSet;
using kernel::Tag;

// The imaginary unit and infinities are Symbol nodes too: the unit is passed over, while an
// infinity voids the whole answer. No value therefore differs from an empty list, which means that
// the parts hold no symbols to report.
std::optional<std::vector<ExprId>> symbols_of(const ExprPool& pool, std::span<const ExprId> parts) {
    std::vector<ExprId> symbols;
    bool infinite = false;
    each_node(pool, parts, [&](ExprId id, const ExprData& d) {
        if (!std::holds_alternative<kernel::Symbol>(d)) return Walk::Enter;
        if (kernel::is_infinity_symbol(pool, id)) {
            infinite = true;
            return Walk::Stop;
        }
        if (!pool.is_imaginary_unit(id)) symbols.push_back(id);
        return Walk::Leaf;
    });
    if (infinite) return std::nullopt;
    return symbols;
}

bool holds_opaque(const ExprPool& pool, std::span<const ExprId> parts) {
    bool opaque = false;
    each_node(pool, parts, [&](ExprId id, const ExprData& d) {
        switch (kernel::tag_of(d)) {
            case Tag::Symbol:
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float: return Walk::Leaf;
            case Tag::Add:
            case Tag::Mul:
            case Tag::Pow: return Walk::Enter;
            case Tag::Func:
                // A function with head Other falls through to the opaque case without its
                // arguments being walked; one with another head is opaque only through something
                // inside it.
                if (pool.head(id) != Head::Other) return Walk::Enter;
                [[fallthrough]];
            default: opaque = true; return Walk::Stop;
        }
    });
    return opaque;
}

bool exact_polynomial(const ExprPool& pool, ExprId e) {
    bool polynomial = true;
    each_node(pool, std::span<const ExprId>(&e, 1), [&](ExprId id, const ExprData& d) {
        switch (kernel::tag_of(d)) {
            case Tag::Integer:
            case Tag::Rational: return Walk::Leaf;
            case Tag::Symbol:
                if (!kernel::is_infinity_symbol(pool, id)) return Walk::Leaf;
                break;
            case Tag::Add:
            case Tag::Mul: return Walk::Enter;
            case Tag::Pow: {
                // The exponent must be a literal integer of at least 0: x^2 is entered, while
                // x^-1, x^(1/2) and x^n end the walk with false.
                const auto* n = std::get_if<kernel::Integer>(&pool.node(std::get<kernel::Pow>(d).exp));
                if (n != nullptr && sgn(n->value) >= 0) return Walk::Enter;
                break;
            }
            default: break;
        }
        polynomial = false;
        return Walk::Stop;
    });
    return polynomial;
}

bool may_reach(const ExprPool& pool, ExprId e, bool imaginary) {
    // The heads whose values at exact arguments the zero decision reads as
    // multiples of pi (and log(-1) as i·pi).
    static constexpr HeadSet kPiAtoms{Head::Acos, Head::Asin, Head::Atan, Head::Atan2, Head::Log};
    std::vector<ExprId> stack{e};
    std::array<ExprId, 2> pair{};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        const ExprData& d = pool.node(id);
        if (kernel::tag_of(d) == Tag::Func) {
            const Head h = pool.head(id);
            if (imaginary ? !kernel::head_facts(h).real_on_reals : kPiAtoms.contains(h)) return true;
        } else if (imaginary) {
            if (pool.is_imaginary_unit(id)) return true;
            // An exponent that is not an Integer node counts whatever the base: 2^(1/2) answers
            // true though its value is real, so true means only that i may turn up.
            if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && pool.tag(p->exp) != Tag::Integer)
                return true;
        }
        for (ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
    }
    return false;
}

}  // namespace quenlith::zero::detail
