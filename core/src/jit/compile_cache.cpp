/*
 * Keeps compiled functions by request, so that asking again for the same expression and inputs in
 * the same pool shares one object.
 */
#include "jit/compile_cache.hpp"

namespace quenlith::jit {

std::expected<std::shared_ptr<const CompiledFn>, JitError> CompileCache::compile(
    kernel::ExprId expr, std::span<const kernel::ExprId> inputs, const kernel::ExprPool& pool,
    ball::ConstantFacts* facts) {
    // The pool's serial is in the key because a node id has meaning only within its pool; `facts`
    // is not, so a hit ignores it.
    CompileKey key{pool.serial(), expr, std::vector<kernel::ExprId>(inputs.begin(), inputs.end()), CompileOptions{}};
    if (auto it = entries_.find(key); it != entries_.end()) {
        ++hits_;
        return it->second;
    }
    // Counted before compiling, so failed attempts count too.
    ++compiles_;
    auto f = compile_expr(expr, inputs, pool, facts);
    // An error is not stored: the same request compiles again next time.
    if (!f) return std::unexpected(std::move(f.error()));
    auto shared = std::make_shared<const CompiledFn>(std::move(*f));
    entries_.emplace(std::move(key), shared);
    return shared;
}

bool CompileCache::contains(kernel::ExprId expr, std::span<const kernel::ExprId> inputs,
                            const kernel::ExprPool& pool) const {
    // Must be built exactly as in `compile`, or lookups would miss its entries.
    CompileKey key{pool.serial(), expr, std::vector<kernel::ExprId>(inputs.begin(), inputs.end()), CompileOptions{}};
    return entries_.contains(key);
}

}  // namespace quenlith::jit
