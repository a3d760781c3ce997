#pragma once

// The balls of the constant nodes of a pool at the precisions of the proofs
// that a constant has a value, and what a ball shows there.

#include <optional>

#include "ball/arb_ball.hpp"
#include "kernel/pool.hpp"
#include "zero/complex_balls.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero::detail {

// The precisions at which a proof that a constant has a value looks at its
// balls, doubling from the zero decision's first to its last: a ball that
// excludes the pole at one of them settles the question.
inline constexpr int kProofLevels = 4;
static_assert((kZeroBallFirstPrec << (kProofLevels - 1)) == kZeroBallLastPrec);

// The real ball of a constant at a level, where it has one.
std::optional<ball::ArbBall> proof_ball(const kernel::ExprPool& pool, kernel::ExprId c, int level);
// The real ball of a constant where it has one, else its complex ball:
// tanh(i), |1 - i| and asin(2) have none on the line.
std::optional<ComplexBall> proof_complex_ball(const kernel::ExprPool& pool, kernel::ExprId c, int level);

// Whether a finite ball excludes 0.
bool ball_excludes_zero(const ball::ArbBall& b);
// Whether a finite ball holds no integer at or below 0, where gamma has its
// poles.
bool ball_off_gamma_poles(const ball::ArbBall& b);

}  // namespace quenlith::zero::detail
