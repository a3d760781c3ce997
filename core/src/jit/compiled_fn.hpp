#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ball/constant_fold.hpp"
#include "jit/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::jit {

struct CompileOptions {
    std::optional<std::uint64_t> value;
    std::uint8_t flag = 0;
    bool operator==(const CompileOptions&) const = default;
};

struct Plan;

// The most work, counted in steps and operands of the plan and in the
// operations its functions may spend, of a call at one point that need not
// answer Ctrl-C: at a few nanoseconds each, a few milliseconds.
inline constexpr std::uint64_t kMaxBriefCallWork = std::uint64_t{1} << 18;
// Steps of a long plan between its polls for Ctrl-C.
inline constexpr std::size_t kStepsPerPoll = std::size_t{1} << 14;

// From this many points on, a streamed batch is evaluated on a worker thread
// ahead of its sink. Starting one costs tens of microseconds, and on a busy
// machine it may be scheduled late, while it holds a part the sink needs
// next: a batch this long takes milliseconds, so neither weighs much.
inline constexpr std::size_t kStreamMinPoints = std::size_t{1} << 17;
// Points per part handed to a sink: per part for a worker's parts, which
// pass through kStreamSlots buffers that stay in cache, and for a batch
// evaluated on the calling thread.
inline constexpr std::size_t kStreamPart = 4096;
inline constexpr std::size_t kStreamSlots = 8;
inline constexpr std::size_t kSerialPart = 1024;

// Where a streamed batch goes, on the calling thread.
class BatchSink {
public:
    virtual ~BatchSink() = default;
    // The values at points first .. first + values.size() - 1, the parts in
    // order; false stops the batch.
    virtual bool take(std::size_t first, std::span<const double> values) = 0;
    // Asked every few milliseconds while the calling thread waits for the
    // worker's next part; false stops the batch.
    virtual bool keep_going() = 0;
};

// A self-contained evaluator of one expression over an ordered list of
// input symbols. It owns a copy of every node it needs and never reads the
// pool again.
class CompiledFn {
public:
    // With `facts`, exact constants the balls cannot settle are read as the
    // layer above decides them, as the interpreter given them reads them.
    static CompiledFn build(kernel::ExprId expr, std::span<const kernel::ExprId> inputs,
                            const kernel::ExprPool& pool, const CompileOptions& options,
                            ball::ConstantFacts* facts = nullptr);

    std::size_t n_inputs() const { return n_inputs_; }
    // Whether a call at one point is sure to end well under a tenth of a
    // second, so that it need not answer Ctrl-C.
    bool brief() const { return brief_; }
    // Whether a part of kSerialPart points is, so that a batch can stream
    // without answering Ctrl-C but between parts.
    bool brief_parts() const { return brief_parts_; }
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
    // The batch of call_batch_flat handed to `sink` a part at a time, with
    // the same values. A long batch is evaluated on a worker thread, a few
    // parts ahead of the sink, which runs meanwhile; a failure of the
    // evaluation is thrown here once the worker has stopped.
    void call_batch_flat_streamed(std::span<const double> flat, std::size_t n_points, BatchSink& sink) const;

private:
    friend std::expected<CompiledFn, JitError> compile_expr(kernel::ExprId, std::span<const kernel::ExprId>,
                                                            const kernel::ExprPool&, ball::ConstantFacts*);
    std::shared_ptr<const Plan> plan_;
    // The first symbol the evaluation may read that is not an input.
    std::optional<kernel::ExprId> missing_input_;
    std::size_t n_inputs_ = 0;
    bool brief_ = false;
    bool brief_parts_ = false;
};

// Refuses an expression with a symbol that is not among the inputs, which
// would leave every call without a value.
std::expected<CompiledFn, JitError> compile_expr(kernel::ExprId expr, std::span<const kernel::ExprId> inputs,
                                                 const kernel::ExprPool& pool, ball::ConstantFacts* facts = nullptr);

}  // namespace quenlith::jit
