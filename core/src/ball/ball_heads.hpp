#pragma once

#include <array>
#include <optional>

#include "ball/arb_ball.hpp"
#include "kernel/heads.hpp"

namespace quenlith::ball {

// The ball enclosure of a one-argument head, the ball fact of the head
// table (kernel/heads.hpp): nullptr for a head without one.
using BallFn = std::optional<ArbBall> (ArbBall::*)() const;

inline constexpr std::array<BallFn, kernel::kHeadCount> kBallEvaluators = [] {
    using kernel::Head;
    std::array<BallFn, kernel::kHeadCount> t{};
    auto at = [&](Head h) -> BallFn& { return t[kernel::head_index(h)]; };
    at(Head::Sin) = &ArbBall::sin;
    at(Head::Cos) = &ArbBall::cos;
    at(Head::Tan) = &ArbBall::tan;
    at(Head::Exp) = &ArbBall::exp;
    at(Head::Log) = &ArbBall::log;
    at(Head::Sqrt) = &ArbBall::sqrt;
    at(Head::Sinh) = &ArbBall::sinh;
    at(Head::Cosh) = &ArbBall::cosh;
    at(Head::Tanh) = &ArbBall::tanh;
    at(Head::Asin) = &ArbBall::asin;
    at(Head::Acos) = &ArbBall::acos;
    at(Head::Atan) = &ArbBall::atan;
    at(Head::Erf) = &ArbBall::erf;
    at(Head::Erfc) = &ArbBall::erfc;
    at(Head::Abs) = &ArbBall::abs;
    at(Head::Floor) = &ArbBall::floor;
    at(Head::Ceil) = &ArbBall::ceil;
    at(Head::Round) = &ArbBall::round;
    at(Head::Gamma) = &ArbBall::gamma;
    return t;
}();

constexpr BallFn ball_evaluator(kernel::Head h) { return kBallEvaluators[kernel::head_index(h)]; }

}  // namespace quenlith::ball
