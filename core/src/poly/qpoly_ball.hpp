#pragma once

// Rational polynomials and rational intervals met by ball arithmetic: a
// polynomial evaluated on a ball, a rational interval as a ball, and the
// rational ends of a ball.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "ball/arb_ball.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::poly {

// p(at), by Horner's rule on balls.
ball::ArbBall qpoly_eval_ball(const QPoly& p, const ball::ArbBall& at, std::uint32_t prec);

// 1 or -1 when the ball lies on that side of 0, else 0.
int sign_of_ball(const ball::ArbBall& b);

// A ball holding every point of [lo, hi].
ball::ArbBall rational_interval_ball(const mpq_class& lo, const mpq_class& hi, std::uint32_t prec);

// Rational numbers at or beyond the ends of a ball; none when its midpoint
// or radius is not a finite number.
std::optional<std::pair<mpq_class, mpq_class>> rational_ends(const ball::ArbBall& b);

}  // namespace quenlith::poly
