#pragma once

// Measuring a text before writing it: shared subexpressions make a text
// exponential in the size of its expression, and a writer that only counts
// what it has written finds its bound passed after all the work the bound
// is there to prevent.

#include "base/hash_map.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::kernel {

// The length of a text that writes, for each node of the tree that root
// unfolds to, `own(id, node, shown)` bytes of its own and the text of each
// child it appends to `shown` (as often as the text repeats it), or `cap`
// when that is less. Each node of the DAG is measured once, so that a writer
// bounded by `cap` refuses a shared expression whose text would pass it
// before unfolding any of it. With `own` a lower bound of a writer's bytes
// and `shown` children it surely writes, the length is a lower bound of
// its text. `cap` is below 2^63, so that no sum of two lengths wraps.
template <class Own>
std::uint64_t unfolded_text_size(const ExprPool& pool, ExprId root, std::uint64_t cap, Own&& own) {
    SafeHashMap<ExprId, std::uint64_t> own_bytes;
    auto expand = [&](ExprId id, const ExprData& d) {
        std::vector<ExprId> shown;
        own_bytes.emplace(id, std::min<std::uint64_t>(own(id, d, shown), cap));
        return FoldStep<std::uint64_t>::over(std::move(shown));
    };
    auto combine = [&](ExprId id, const ExprData&, std::span<const std::uint64_t> lengths) {
        std::uint64_t n = own_bytes.at(id);
        for (std::uint64_t k : lengths) n = std::min(cap, n + k);
        return std::optional<std::uint64_t>(n);
    };
    return fold_once<std::uint64_t>(root, pool, expand, combine).value_or(cap);
}

}  // namespace quenlith::kernel
