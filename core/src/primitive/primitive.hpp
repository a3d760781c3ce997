#pragma once

#include "base/hash_map.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/arb_ball.hpp"
#include "kernel/pool.hpp"

namespace quenlith::primitive {

using ball::ArbBall;
using kernel::ExprId;
using kernel::ExprPool;

using Capabilities = std::uint32_t;
inline constexpr Capabilities SIMPLIFY = 1;
inline constexpr Capabilities DIFF_FORWARD = 2;
inline constexpr Capabilities DIFF_REVERSE = 4;
inline constexpr Capabilities NUMERIC_F64 = 8;
inline constexpr Capabilities NUMERIC_BALL = 16;
inline constexpr Capabilities LOWER_LLVM = 32;
inline constexpr Capabilities LEAN_THEOREM = 64;

// The derivative of one argument with respect to the variable, or nothing
// when it cannot be differentiated. Symbolic differentiation passes one that
// reuses the derivatives it has already computed.
using ArgDiff = std::function<std::optional<ExprId>(ExprId)>;

// A named function: how to show, differentiate and evaluate an application
// of it. A primitive holds no data; absent results are ordinary answers.
class Primitive {
public:
    virtual ~Primitive() = default;
    virtual std::string_view name() const = 0;
    virtual std::string display(std::span<const ExprId> args, const ExprPool& pool) const = 0;
    virtual std::optional<ExprId> simplify(std::span<const ExprId> args, const ExprPool& pool) const {
        return std::nullopt;
    }
    // The forward derivative with the argument derivatives taken by `d`.
    virtual std::optional<ExprId> diff_forward_with(std::span<const ExprId> args, ExprId var,
                                                    const ExprPool& pool, const ArgDiff& d) const {
        return std::nullopt;
    }
    virtual std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                                            const ExprPool& pool) const {
        return std::nullopt;
    }
    virtual std::optional<double> numeric_f64(std::span<const double> xs) const { return std::nullopt; }
    // numeric_f64 of one argument at each of m points: out[j] is the value at
    // x[j], and a point without one is marked in `failed`. A point marked
    // already may be skipped; the value written at a marked point is
    // meaningless.
    virtual void numeric_f64_block(const double* x, std::size_t m, double* out, std::uint8_t* failed) const;
    // The most elementary operations one numeric_f64 call with n arguments
    // may spend, so that a caller can tell a quick evaluation from one that
    // must answer Ctrl-C.
    virtual std::uint64_t numeric_f64_work(std::size_t n) const { return 1; }
    virtual std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const { return std::nullopt; }
    virtual std::optional<std::string_view> lean_theorem() const { return std::nullopt; }
};

class PrimitiveRegistry {
public:
    PrimitiveRegistry() = default;
    PrimitiveRegistry(PrimitiveRegistry&&) = default;
    PrimitiveRegistry& operator=(PrimitiveRegistry&&) = default;

    // Probes the primitive's abilities, then enters it under its name,
    // replacing an earlier primitive of that name.
    void register_primitive(std::unique_ptr<Primitive> p);
    static PrimitiveRegistry default_registry();
    // The process-wide default registry, built once on first use.
    static const PrimitiveRegistry& shared();

    Capabilities capabilities(std::string_view name) const;
    bool is_registered(std::string_view name) const;
    const Primitive* find(std::string_view name) const;
    // The primitive of a Func of this head and name: found by head, and by
    // name only for a head of Other.
    const Primitive* find(kernel::Head head, std::string_view name) const {
        return head == kernel::Head::Other ? find(name) : by_head_[kernel::head_index(head)];
    }
    std::optional<double> numeric_f64(std::string_view name, std::span<const double> xs) const;
    std::optional<double> numeric_f64(kernel::Head head, std::string_view name, std::span<const double> xs) const;
    std::optional<ExprId> diff_forward_with(std::string_view name, std::span<const ExprId> args, ExprId var,
                                            const ExprPool& pool, const ArgDiff& d) const;
    std::optional<ExprId> diff_forward_with(kernel::Head head, std::string_view name, std::span<const ExprId> args,
                                            ExprId var, const ExprPool& pool, const ArgDiff& d) const;
    std::vector<std::pair<std::string, Capabilities>> sorted_names() const;
    std::size_t size() const { return entries_.size(); }
    static std::string coverage_report_markdown(const std::vector<std::pair<std::string, Capabilities>>& rows);

private:
    struct Entry {
        std::unique_ptr<Primitive> prim;
        Capabilities caps;
    };
    SafeHashMap<std::string_view, Entry> entries_;
    // The entered primitive of each named head; the primitives stay put
    // while the table moves.
    std::array<const Primitive*, kernel::kHeadCount> by_head_{};
};

// Probes one primitive on the fixed arguments and returns what it can do.
Capabilities probe_capabilities(const Primitive& p);

}  // namespace quenlith::primitive
