#pragma once

// Small parts of a pool read into a pool of their own, where the zero
// decisions about them make their canonical forms: those forms are nodes,
// which would take ids in the caller's pool and move those of everything
// made after.

#include "base/hash_map.hpp"

#include <optional>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero::detail {

class Apart {
public:
    explicit Apart(const kernel::ExprPool& from) : from_(from) {}
    Apart(const Apart&) = delete;
    Apart& operator=(const Apart&) = delete;

    kernel::ExprPool scratch;

    // The copy of a part, or nothing when it holds a node the copy does not
    // take (an order term, a predicate).
    std::optional<kernel::ExprId> copy(kernel::ExprId e);
    // The copies of several parts, or nothing when one is not taken.
    std::optional<std::vector<kernel::ExprId>> copy_all(std::span<const kernel::ExprId> parts);

    bool zero(kernel::ExprId e) { return decider().decide(e) == ZeroAnswer::Zero; }
    ZeroAnswer answer(kernel::ExprId e) { return decider().decide(e); }
    std::optional<mpq_class> rational(kernel::ExprId e) { return decider().exact_rational(e); }

private:
    ZeroDecider& decider() {
        if (!decider_) decider_.emplace(scratch);
        return *decider_;
    }

    const kernel::ExprPool& from_;
    SafeHashMap<kernel::ExprId, kernel::ExprId> copy_;
    std::optional<ZeroDecider> decider_;
};

// Whether a part of `pool` is decided 0, read apart, so that the pool gains
// no node.
bool zero_apart(const kernel::ExprPool& pool, kernel::ExprId e);

}  // namespace quenlith::zero::detail
