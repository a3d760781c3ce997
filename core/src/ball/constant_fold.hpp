#pragma once

#include "base/hash_map.hpp"
#include <gmpxx.h>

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

// Integer and Rational constants, and the sums, products and integer powers
// of them, are combined exactly while their numerators and denominators
// together stay within this many bits (the last precision of the balls);
// past it they go to the balls like other constants.
inline constexpr std::size_t kMaxExactConstantBits = 8192;

// What a layer above the evaluators knows of the exact constants the balls
// cannot settle (a ball of sqrt(2)^2 - 2 holds 0 at every precision): the
// zero decision and the definedness predicate, which sit above this layer.
// An evaluation given them reads a constant decided zero as 0 and one known
// undefined as without a value.
class ConstantFacts {
public:
    virtual ~ConstantFacts() = default;
    // The constant has no value: a pole, 0 to a negative power, log 0.
    virtual bool undefined(kernel::ExprId constant) = 0;
    // The constant is 0.
    virtual bool zero(kernel::ExprId constant) = 0;
};

// The constants of one pool met by one evaluation, each found once.
class ConstantFolder {
public:
    explicit ConstantFolder(const kernel::ExprPool& pool, ConstantFacts* facts = nullptr);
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
        // Unknown: not shown to have no value, but without a ball that
        // settles it by kMaxConstantFoldPrecision.
        bool past_bound = false;
    };
    Read constant_value(kernel::ExprId id, const kernel::ExprData& d);

    // How a product reads its factor u^-1 (d, of an Integer exponent -1),
    // asked once u was read: Computed, it divides by u, as it does by a
    // factor no constant and by one whose u is a double held exactly (x/3
    // is x divided by 3, its reciprocal the double 1/3 is as well);
    // Constant, it multiplies by the double v of the constant u^-1; Unknown,
    // the factor has no value.
    Read reciprocal_read(kernel::ExprId id, const kernel::ExprData& d);

    // The exact constants of one sum or product are combined exactly and
    // rounded once, as a whole constant is: its terms (factors), and those of
    // the sums (products) among them that are no constants either, so that
    // x + 10^400 - 10^400 is x and x·10^400/10^399 is 10·x. For a sum or
    // product with two or more such constants whose combination has a double
    // (or none at all): the node that evaluates it, the combined constant
    // plus (times) the sum (product) of the other operands, which the
    // evaluators read in its place; nothing for any other node. Asked of a
    // node after all its children were read (constant_value and this), as
    // an evaluation finishes them.
    std::optional<kernel::ExprId> combined_form(kernel::ExprId id, const kernel::ExprData& d);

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
        // Unknown only: no value was shown, the balls reached their bound.
        bool past_bound = false;
    };

private:
    enum class Fold : std::uint8_t { Settled, NoBall, Spread };
    // The balls of one precision of the ladder (level 0 the first).
    ConstantBalls& level(std::size_t k);
    // Whether a constant is an integer, as its balls show: an exact integer
    // ball, one strictly between two integers, or neither by the last
    // precision.
    enum class Integral : std::uint8_t { Yes, No, Unknown };
    Integral integral(kernel::ExprId id);
    // The double of a settled ball; `exact` when the ball is the double
    // itself, with radius 0.
    Fold fold(kernel::ExprId id, double& v, bool& exact);
    static Read read_of(const Graded& g);
    // What exact arithmetic decides of a constant whose children are read:
    // its value when it is rational (kept for its users), or that it has
    // no real value (0 to a negative power, log 0, a pole of gamma, the
    // square root or a non-integer power of a negative number, asin of 2).
    std::optional<Graded> decided(kernel::ExprId id, kernel::Tag t, const kernel::ExprData& d);
    std::optional<mpq_class> rational_child(std::size_t i, kernel::ExprId c) const;
    // The combined constant of a sum or product's operands, and how many
    // constants take part (2 meaning two or more).
    struct Chain {
        kernel::ExprId constant = 0;
        std::uint8_t count = 0;
    };
    // The sum (product) of a chain node's operands that are no constants.
    kernel::ExprId rest_of(kernel::ExprId id);

    const kernel::ExprPool& pool_;
    ConstantFacts* facts_;
    std::vector<std::unique_ptr<ConstantBalls>> levels_;
    SafeHashMap<kernel::ExprId, Graded> constants_;
    SafeHashMap<kernel::ExprId, mpq_class> rationals_;
    SafeHashMap<kernel::ExprId, Chain> chains_;
    SafeHashMap<kernel::ExprId, kernel::ExprId> rests_;
    SafeHashMap<kernel::ExprId, std::optional<kernel::ExprId>> combined_;
    std::vector<Graded> scratch_;
};

// For an evaluation planned ahead (compiled functions, exported modules),
// by the rules every evaluator follows: the constants that the evaluation of
// root reads directly, each with the double every evaluator reads for it
// (NaN for one without a value), and the sums and products read as their
// combined form instead (the constants of those forms among the doubles).
// A constant u^-1 that a product divides by (reciprocal_read) is not among
// them, and its u is when u is a constant of its own: the evaluation
// computes the reciprocal as 1/u, the double it has.
struct PlannedConstants {
    SafeHashMap<kernel::ExprId, double> doubles;
    SafeHashMap<kernel::ExprId, kernel::ExprId> combined;
};
PlannedConstants planned_constants(kernel::ExprId root, const kernel::ExprPool& pool,
                                   ConstantFacts* facts = nullptr);

}  // namespace quenlith::ball
