#pragma once

#include <optional>
#include <span>

#include "diff/id_slots.hpp"
#include "kernel/fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::diff {

// Work the integer-polynomial fast path may take: the estimated size in bits
// of the expanded polynomial. (x+1)^(10^6) passes the dense degree limit but
// would expand to about 10^12 bits; past this budget the rules differentiate
// the expression as it stands.
inline constexpr double kFastPathBitBudget = 1 << 24;

// The polynomial fast path of one differentiation call. It first estimates,
// once per node and without expanding, whether a node is an integer
// polynomial in the variable and how large its expansion would be, and only
// then converts it.
class PolyFastPath {
public:
    PolyFastPath(kernel::ExprId var, const kernel::ExprPool& pool) : var_(var), pool_(pool) {}
    // The formal derivative of e as an expression, when e is a small enough
    // integer polynomial in the variable.
    std::optional<kernel::ExprId> try_derivative(kernel::ExprId e);

private:
    struct Est {
        double degree;
        double bits;
    };
    std::optional<Est> estimate(kernel::ExprId e);
    std::optional<Est> leaf_estimate(kernel::ExprId e, const kernel::ExprData& d) const;
    // The longest list of a child whose own children a glance reads.
    static constexpr std::size_t kGlanceWidth = 8;
    std::optional<std::optional<Est>> at_a_glance(kernel::ExprId e, const kernel::ExprData& d);
    std::optional<Est> combine_estimate(const kernel::ExprData& d, std::span<const std::optional<Est>> kids) const;
    kernel::ExprId var_;
    const kernel::ExprPool& pool_;
    SlotMemo<std::optional<Est>> memo_;
    kernel::FoldScratch<std::optional<Est>> scratch_;
};

}  // namespace quenlith::diff
