#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jit/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::jit {

struct CompileOptions {
    std::optional<std::uint64_t> value;
    std::uint8_t flag = 0;
    bool operator==(const CompileOptions&) const = default;
};

struct Plan;

// A self-contained evaluator of one expression over an ordered list of
// input symbols. It owns a copy of every node it needs and never reads the
// pool again.
class CompiledFn {
public:
    static CompiledFn build(kernel::ExprId expr, std::span<const kernel::ExprId> inputs,
                            const kernel::ExprPool& pool, const CompileOptions& options);

    std::size_t n_inputs() const { return n_inputs_; }
    // Exactly n_inputs values; NaN where the expression has no value.
    double call(std::span<const double> values) const;
    // One array per input, each of n_points values.
    void call_batch(std::span<const std::span<const double>> arrays, std::size_t n_points,
                    std::span<double> out) const;
    // Input-major: input i at point j is flat[i * n_points + j].
    void call_batch_flat(std::span<const double> flat, std::span<double> out, std::size_t n_points) const;
    // Points first .. first + out.size() - 1 of that layout, so a caller can
    // take a long batch a part at a time.
    void call_batch_flat_part(std::span<const double> flat, std::size_t n_points, std::size_t first,
                              std::span<double> out) const;

private:
    std::shared_ptr<const Plan> plan_;
    std::size_t n_inputs_ = 0;
};

std::expected<CompiledFn, JitError> compile_expr(kernel::ExprId expr, std::span<const kernel::ExprId> inputs,
                                                 const kernel::ExprPool& pool);

}  // namespace quenlith::jit
