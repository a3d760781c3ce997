#pragma once

// Proofs about the parts of an expansion free of its variable that need no
// zero decision: that a part has no rational value (a symbol, a function of
// a nonzero algebraic number that Lindemann and Weierstrass show
// transcendental, a root that is no rational, an expression of one such
// atom that reduces to no constant, or one that takes two values at two
// points of its symbols), and that a value is not zero (a ball of it at a
// point of its symbols that excludes 0). Each answers only what it shows
// for certain, so that whatever it leaves open goes to the exact decision,
// which answers the same wherever these do.

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ball/arb_ball.hpp"
#include "base/hash_map.hpp"
#include "kernel/pool.hpp"
#include "zero/zero.hpp"

namespace quenlith::ball {
class MemoBalls;
}

namespace quenlith::calculus {

// exp, log or a trigonometric function of a nonconstant polynomial in
// symbols, or of a rational number where its value is no rational
// (Lindemann–Weierstrass: log(3), sin(3), atan(1)): transcendental over the
// rational functions of the symbols.
bool transcendental_over_symbols(kernel::ExprId e, const kernel::ExprPool& pool);

// The q-th root of c > 0 when it is rational.
std::optional<mpq_class> rational_root(const mpq_class& c, unsigned long q);

// A real interval of doubles whose ends are rounded outward after every
// operation, by a step to the next double: for values the balls enclose
// already, a product or sum of them is enclosed in a few instructions.
struct DoubleSpan {
    double lo = 0, hi = 0;
    // Nothing where the ball's ends leave the doubles.
    static std::optional<DoubleSpan> of(const ball::ArbBall& b);
    static DoubleSpan of(const mpq_class& q);
    static DoubleSpan add(const DoubleSpan& a, const DoubleSpan& b);
    static DoubleSpan mul(const DoubleSpan& a, const DoubleSpan& b);
    static DoubleSpan pow(const DoubleSpan& a, std::uint64_t k);
    bool excludes_zero() const;
};

class ConstantProofs {
public:
    // The symbols of `expr` other than `var` get their points.
    ConstantProofs(const kernel::ExprPool& pool, kernel::ExprId expr, kernel::ExprId var);
    ~ConstantProofs();
    ConstantProofs(const ConstantProofs&) = delete;
    ConstantProofs& operator=(const ConstantProofs&) = delete;

    // Whether e, free of the variable, is shown to have no rational value:
    // the exact decision then finds none.
    bool irrational(kernel::ExprId e);
    // Whether e, free of the variable, has a value by its form alone: a
    // number, a symbol, a root of a positive rational, exp, sin, cos, tan,
    // their hyperbolic kin or atan at a rational, log at a positive one.
    bool plainly_defined(kernel::ExprId e);
    // The rational value of e, free of the variable, where it is shown.
    std::optional<mpq_class> rational_value(kernel::ExprId e);
    // Whether e, free of the variable, is shown not to be 0: its value for a
    // constant, not 0 at every value of its symbols otherwise.
    bool nonzero(kernel::ExprId e);
    // The ball of e at the first point of the symbols, at the precision of
    // try `attempt` (0 or 1); nothing where the evaluation has none.
    std::optional<ball::ArbBall> ball(kernel::ExprId e, int attempt);
    static bool excludes_zero(const std::optional<ball::ArbBall>& b);
    // An interval of doubles about e at the same point: from MPFR's correct
    // rounding for a square root of a rational or a function at a number
    // that is a double, the point of a symbol, the ball otherwise.
    std::optional<DoubleSpan> span(kernel::ExprId e);
    // The exact decision, for what these leave open; made when first asked.
    zero::ZeroDecider& decider();

private:
    bool algebraic(kernel::ExprId e, int depth);
    bool read_algebraic(kernel::ExprId e, int depth);
    bool plainly_nonzero(kernel::ExprId e, int depth);
    bool read_plainly_nonzero(kernel::ExprId e, int depth);
    bool read_irrational(kernel::ExprId e);
    bool compound_irrational(kernel::ExprId e);
    bool varies(kernel::ExprId e);
    std::optional<std::pair<bool, mpq_class>> in_one_atom(kernel::ExprId c);
    ball::MemoBalls& balls(int point, int attempt);

    const kernel::ExprPool& pool_;
    std::vector<kernel::ExprId> symbols_;
    // At the two points and the two precisions, made when first asked.
    std::array<std::unique_ptr<ball::MemoBalls>, 4> balls_;
    std::unique_ptr<zero::ZeroDecider> decider_;
    SafeHashMap<kernel::ExprId, std::optional<DoubleSpan>> spans_;
    SafeHashMap<kernel::ExprId, bool> irrational_, plainly_nonzero_, algebraic_;
    // table[e], read once: the reading may recurse and fill the table, so its
    // answer is stored after it returns.
    template <class Read>
    static bool remembered(SafeHashMap<kernel::ExprId, bool>& table, kernel::ExprId e, Read&& read) {
        if (auto it = table.find(e); it != table.end()) return it->second;
        const bool r = read();
        table.insert_or_assign(e, r);
        return r;
    }
};

}  // namespace quenlith::calculus
