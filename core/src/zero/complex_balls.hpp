#pragma once

// Balls of complex values. The real balls leave a constant off the line
// without one (tanh(i), |1 - i|, asin(2), exp(i) - 1, atan(2·i)), and with
// it every proof that such a constant is away from 0 or from a pole, and
// every look at a part with symbols whose argument holds i (atan(i + h·y)).
// A complex ball is a rectangle re + i·im of two real balls holding the
// principal value. On a cut of log or sqrt the principal value is the one
// from above; inside asin, acos and atan, whose own values on their cuts
// differ between conventions, both sides are held.

#include "base/hash_map.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ball/arb_ball.hpp"
#include "kernel/pool.hpp"

namespace quenlith::zero {

struct ComplexBall {
    ball::ArbBall re;
    ball::ArbBall im;

    static ComplexBall of_real(ball::ArbBall r);
    // Whether the imaginary part is the exact 0.
    bool is_real() const;
    // Whether both parts are finite balls.
    bool finite() const;
    // Whether the rectangle holds no 0: a finite part whose ball excludes it.
    bool excludes_zero() const;
    // Whether the rectangle may hold the real number c: it is not finite, or
    // both re - c and im hold 0.
    bool may_be(long c) const;
    std::uint32_t prec() const { return re.prec(); }
};

namespace complex_ball {

ComplexBall add(const ComplexBall& a, const ComplexBall& b);
ComplexBall sub(const ComplexBall& a, const ComplexBall& b);
ComplexBall mul(const ComplexBall& a, const ComplexBall& b);
std::optional<ComplexBall> div(const ComplexBall& a, const ComplexBall& b);
std::optional<ComplexBall> powi(const ComplexBall& z, std::int64_t n);
// A real number at the precision of the ball beside it.
ComplexBall constant(long c, std::uint32_t prec);
// The principal value of a function of the system at the arguments; nothing
// where no ball of it is found (a ball across a pole or a cut of a function
// without a complex enclosure here, erf of a large argument off the line).
std::optional<ComplexBall> function(kernel::Head head, std::span<const ComplexBall> args);

}  // namespace complex_ball

// Complex balls of the nodes of one pool at one precision, symbols bound to
// real balls or to complex ones (`complex_bindings`, for symbols of the
// complex domain) and the imaginary unit at i, each node evaluated once. A
// symbol without a binding has no ball, nor has any node above it.
class ComplexBalls {
public:
    ComplexBalls(const kernel::ExprPool& pool, std::uint32_t prec, SafeHashMap<kernel::ExprId, ball::ArbBall> bindings,
                 SafeHashMap<kernel::ExprId, ComplexBall> complex_bindings = {});
    ComplexBalls(const ComplexBalls&) = delete;
    ComplexBalls& operator=(const ComplexBalls&) = delete;

    std::optional<ComplexBall> value(kernel::ExprId id);
    std::size_t kept() const { return memo_.size(); }
    std::uint32_t prec() const { return prec_; }

private:
    std::optional<ComplexBall> node_value(kernel::ExprId id, std::span<const kernel::ExprId> kids);

    const kernel::ExprPool& pool_;
    std::uint32_t prec_;
    SafeHashMap<kernel::ExprId, ball::ArbBall> bindings_;
    SafeHashMap<kernel::ExprId, ComplexBall> complex_bindings_;
    SafeHashMap<kernel::ExprId, std::optional<ComplexBall>> memo_;
};

}  // namespace quenlith::zero
