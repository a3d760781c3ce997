#pragma once

// The proofs that a constant node has a value, its parts having theirs:
// each base under a negative or non-numeric exponent shown nonzero (or the
// exponent's real part positive), each argument at which a function has a
// pole shown away from it, by a ball that excludes the point at one of the
// precisions of the proofs or by the exact zero decision.

#include <cstdint>
#include <optional>

#include "kernel/heads.hpp"
#include "kernel/pool.hpp"
#include "zero/complex_balls.hpp"
#include "zero/constant_answers.hpp"

namespace quenlith::zero::detail {

// What a proof finds of one condition on a constant whose parts have
// values: it holds, it fails (decided), or it is left open.
enum class Check : std::uint8_t { Holds, Fails, Open };
inline bool shown(Check c) { return c == Check::Holds; }

class ValueProofs {
public:
    explicit ValueProofs(ConstantAnswers& answers) : answers_(answers), pool_(answers.pool()) {}

    // Whether a constant node has a value, its parts having theirs.
    bool own_has_value(kernel::ExprId id, const kernel::ExprData& d);
    // Whether the poles of the head are shown away from the arguments.
    bool function_has_value(kernel::Head head, const kernel::Func& f);
    // Whether the root condition of a pole is nonzero at an argument (off
    // the pole), 0 there (decided), or open: exactly at a rational, else by
    // a ball of the condition, the real line for a head whose poles are off
    // it, or the exact decision. An argument with symbols has no ball and
    // goes to the decision, over the normal form with its symbols.
    Check off_root(const kernel::PoleFacts& pf, kernel::ExprId u);

private:
    // Whether a constant is nonzero: a ball that excludes 0 at one of the
    // precisions, raised while the ball is finite and holds 0, else the
    // exact decision. `ball_at` gives its ball at a level (nothing where it
    // has none) and `build` the node the decision is asked of.
    template <class BallAt, class Build>
    Check nonzero_by(BallAt&& ball_at, Build&& build);
    Check nonzero(kernel::ExprId c);
    std::optional<kernel::ExprId> unary_arg(kernel::ExprId c) const;
    // The ball of f(c) from that of c, by level.
    template <class F>
    auto ball_map(kernel::ExprId c, F&& f);
    // Whether a constant has a real ball: then it is real, off the poles of
    // tanh and atan.
    bool real_ball(kernel::ExprId c);
    // m - 1 or the root condition at phi (cos(phi)) nonzero: off the pole
    // of 1/cos that F(phi, m) and Pi(n, phi, m) have at m = 1.
    bool off_unit_pole(const kernel::PoleFacts& pf, kernel::ExprId phi, kernel::ExprId m);
    // Whether a constant gamma argument is off 0, -1, -2, ...: an exact
    // rational that is none of them, a ball that holds none or lies off the
    // line, or a value decided positive or off the line.
    bool gamma_argument_off_poles(kernel::ExprId a);
    // b^e has its principal value where b is not 0, 0^e is 0 where Re e > 0
    // and 0^0 is 1; any other power of 0 has none.
    bool power_has_value(const kernel::Pow& p);

    ConstantAnswers& answers_;
    const kernel::ExprPool& pool_;
};

}  // namespace quenlith::zero::detail
