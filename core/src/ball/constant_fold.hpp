#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ball/ball_env.hpp"
#include "kernel/pool.hpp"

namespace quenlith::ball {

// An exact constant is a sum, product, power or function built of Integer
// and Rational nodes. Each evaluator in doubles reads it as one double: its
// value rounded once to nearest. Most are small numbers whose arithmetic in
// doubles is exact, or rounds only at its last step, which an error-free
// transformation shows; the others are evaluated in balls. The rules are the
// same, in the same order, for every evaluator, so they agree bit for bit.
//
// The precisions at which a constant is evaluated in balls before its one
// rounding: the first, and the last of the ladder that quadruples it while
// the ball straddles two doubles.
inline constexpr std::uint32_t kConstantFoldPrecision = 128;
inline constexpr std::uint32_t kMaxConstantFoldPrecision = 8192;
// Integer powers of exact doubles up to this exponent are multiplied out.
inline constexpr long kMaxQuickExponent = 64;

// The constants of one pool met by one evaluation, each found once.
class ConstantFolder {
public:
    explicit ConstantFolder(const kernel::ExprPool& pool);
    ~ConstantFolder();
    ConstantFolder(const ConstantFolder&) = delete;
    ConstantFolder& operator=(const ConstantFolder&) = delete;

    // What an evaluation reads for a node whose children were all seen
    // before. Computed: the node is no constant, or one without a finite ball
    // that settles within two neighbouring doubles by
    // kMaxConstantFoldPrecision: the evaluator computes it from its
    // children. Constant: the double v. Unknown: a constant that no ball
    // settles with a child that overflowed the doubles or the balls;
    // computed from its children it would be anything (inf * 0 for a finite
    // product, log(inf) for a finite logarithm), so it has no value; but
    // not under exp, erf and the like, which give the same double for every
    // argument past the doubles.
    struct Read {
        enum class Kind : std::uint8_t { Computed, Constant, Unknown };
        Kind kind = Kind::Computed;
        double v = 0.0;
    };
    Read constant_value(kernel::ExprId id, const kernel::ExprData& d);

    // A constant's double and what is known of it: held exactly, rounded to
    // nearest, or to be folded in balls; or, when no ball settles it,
    // computed by the evaluator from its children (Overflowed when its ball
    // overflowed or spread out, or it is exp or -1 times such a constant:
    // its double may be ±inf for a value anywhere past the doubles), or
    // without a value.
    //
    // Beside it, what is proven of its size whatever its grade: 2^lo <= |x|
    // <= 2^hi and its sign (0 when unknown), from which a constant past
    // every ball may still have its double (±inf past 2^1024, ±0 below
    // 2^-1075).
    struct Size {
        std::optional<std::int64_t> lo, hi;
        int sign = 0;
    };
    struct Graded {
        enum class Grade : std::uint8_t { Exact, Rounded, Balls, Computed, Overflowed, Unknown };
        double v = 0.0;
        Grade grade = Grade::Balls;
        Size size{};
    };

private:
    enum class Fold : std::uint8_t { Settled, NoBall, Spread };
    Fold fold(kernel::ExprId id, double& v);

    const kernel::ExprPool& pool_;
    std::vector<std::unique_ptr<ConstantBalls>> levels_;
    absl::flat_hash_map<kernel::ExprId, Graded> constants_;
    std::vector<Graded> scratch_;
};

// For an evaluation planned ahead (compiled functions, exported modules):
// the constants that the evaluation of root reads directly, by the same rules,
// each with the double every evaluator reads for it; NaN for one without a
// value.
absl::flat_hash_map<kernel::ExprId, double> exact_constant_doubles(kernel::ExprId root,
                                                                   const kernel::ExprPool& pool);

}  // namespace quenlith::ball
