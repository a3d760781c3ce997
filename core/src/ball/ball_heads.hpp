#pragma once

#include <array>
#include <optional>
#include <span>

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
    at(Head::EllipticK) = &ArbBall::elliptic_k;
    at(Head::EllipticE) = &ArbBall::elliptic_e;
    return t;
}();

constexpr BallFn ball_evaluator(kernel::Head h) { return kBallEvaluators[kernel::head_index(h)]; }

// The ball enclosure of a head of two or more arguments, given them in
// order: nullptr for a head without one; none for a count it does not take.
using BallFnOfArgs = std::optional<ArbBall> (*)(std::span<const ArbBall>);

inline constexpr std::array<BallFnOfArgs, kernel::kHeadCount> kBallEvaluatorsOfArgs = [] {
    using kernel::Head;
    using Args = std::span<const ArbBall>;
    std::array<BallFnOfArgs, kernel::kHeadCount> t{};
    auto at = [&](Head h) -> BallFnOfArgs& { return t[kernel::head_index(h)]; };
    at(Head::Atan2) = [](Args a) { return a.size() == 2 ? ArbBall::atan2(a[0], a[1]) : std::nullopt; };
    at(Head::EllipticE) = [](Args a) { return a.size() == 2 ? ArbBall::elliptic_e(a[0], a[1]) : std::nullopt; };
    at(Head::EllipticF) = [](Args a) { return a.size() == 2 ? ArbBall::elliptic_f(a[0], a[1]) : std::nullopt; };
    at(Head::EllipticPi) = [](Args a) {
        return a.size() == 3 ? ArbBall::elliptic_pi(a[0], a[1], a[2]) : std::nullopt;
    };
    return t;
}();

// The enclosure of the head at the balls of its arguments, by whichever
// table has it for their count; none where neither does.
inline std::optional<ArbBall> ball_value(kernel::Head h, std::span<const ArbBall> args) {
    if (args.size() == 1) {
        if (const BallFn f = ball_evaluator(h)) return (args[0].*f)();
        return std::nullopt;
    }
    if (const BallFnOfArgs f = kBallEvaluatorsOfArgs[kernel::head_index(h)]) return f(args);
    return std::nullopt;
}

// Whether the head has an enclosure for some count of arguments.
constexpr bool has_ball_value(kernel::Head h) {
    return ball_evaluator(h) != nullptr || kBallEvaluatorsOfArgs[kernel::head_index(h)] != nullptr;
}

}  // namespace quenlith::ball
