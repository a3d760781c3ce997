#pragma once

// What the shape of a part shows before any ball or decision: its symbols,
// whether it holds a node no ball encloses, whether it is a polynomial in
// its symbols.

#include "base/hash_map.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::zero::detail {

// The distinct nodes under parts, each once, in no particular order:
// `visit(id, node)` says whether to enter the node's children, to leave
// them, or to stop the walk.
enum class Walk : std::uint8_t { Enter, Leaf, Stop };
template <class Visit>
void each_node(const kernel::ExprPool& pool, std::span<const kernel::ExprId> parts, Visit&& visit) {
    std::array<kernel::ExprId, 2> pair{};
    SafeHashSet<kernel::ExprId> seen;
    std::vector<kernel::ExprId> stack(parts.begin(), parts.end());
    while (!stack.empty()) {
        const kernel::ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        const kernel::ExprData& d = pool.node(id);
        switch (visit(id, d)) {
            case Walk::Stop: return;
            case Walk::Leaf: continue;
            case Walk::Enter: break;
        }
        for (kernel::ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
    }
}

inline bool is_number(const kernel::ExprData& d) {
    return std::holds_alternative<kernel::Integer>(d) || std::holds_alternative<kernel::Rational>(d) ||
           std::holds_alternative<kernel::Float>(d);
}

// The symbols of parts, other than i; nothing when one is an infinity,
// which leaves the parts without an answer, not to be looked at further.
std::optional<std::vector<kernel::ExprId>> symbols_of(const kernel::ExprPool& pool,
                                                      std::span<const kernel::ExprId> parts);

// Whether a part holds a node no ball can enclose at any point: a function
// the system knows nothing of, or a node that is no arithmetic (a
// derivative, an integral, a piecewise value). Such a part stands for a
// generic value as a symbol does, so that its lack of a ball is no sign of
// a pole: f(x)/f(x) is 1.
bool holds_opaque(const kernel::ExprPool& pool, std::span<const kernel::ExprId> parts);

// Whether a part is a polynomial in its symbols with exact coefficients:
// numbers other than floats, i, symbols, sums, products and powers to
// integers at or above 0. The zero decision reads such a part as one
// expansion over FLINT, at any size within its own bounds.
bool exact_polynomial(const kernel::ExprPool& pool, kernel::ExprId e);

// Whether a small part holds a call of acos, asin, atan, atan2 or log,
// through which it can be an odd multiple of pi/2 or of i·pi/2; or, asked
// for ±i (`imaginary`), i, a power to an exponent that is no integer or a
// call of a function that is not real at every real argument (the head
// table's fact).
bool may_reach(const kernel::ExprPool& pool, kernel::ExprId e, bool imaginary);

}  // namespace quenlith::zero::detail
