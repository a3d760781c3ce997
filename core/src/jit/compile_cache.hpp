/*
 * Maps a pool serial, an expression, an ordered input list and options to a shared, immutable
 * compiled function, with two running counters kept beside the map.
 */
#pragma once

#include "base/hash_map.hpp"
#include <absl/hash/hash.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "jit/compiled_fn.hpp"

namespace quenlith::jit {

// The key names the pool by its serial number: ids mean nothing without
// their pool, and a freed pool's address can come back for a new one.
struct CompileKey {
    std::uint64_t pool;
    kernel::ExprId expr;
    // Order counts: {x, y} and {y, x} are different keys, because a compiled function takes its
    // values by position.
    std::vector<kernel::ExprId> inputs;
    CompileOptions options;

    bool operator==(const CompileKey&) const = default;
    template <typename H>
    friend H AbslHashValue(H h, const CompileKey& k) {
        // Equal keys must hash alike, so nothing that operator== ignores may be mixed in here.
        return H::combine(std::move(h), k.pool, k.expr, k.inputs, k.options.value, k.options.flag);
    }
};

class CompileCache {
public:
    // The key has no field for `facts`, so it cannot tell two entries apart.
    std::expected<std::shared_ptr<const CompiledFn>, JitError> compile(kernel::ExprId expr,
                                                                       std::span<const kernel::ExprId> inputs,
                                                                       const kernel::ExprPool& pool,
                                                                       ball::ConstantFacts* facts = nullptr);
    bool contains(kernel::ExprId expr, std::span<const kernel::ExprId> inputs, const kernel::ExprPool& pool) const;
    // Drops only the map's references: a function a caller still holds stays alive, and both
    // counters keep their values.
    void clear() { entries_.clear(); }
    std::size_t len() const { return entries_.size(); }
    bool is_empty() const { return entries_.empty(); }
    std::uint64_t compiles() const { return compiles_; }
    std::uint64_t hits() const { return hits_; }

private:
    SafeHashMap<CompileKey, std::shared_ptr<const CompiledFn>> entries_;
    std::uint64_t compiles_ = 0;
    std::uint64_t hits_ = 0;
};

}  // namespace quenlith::jit
