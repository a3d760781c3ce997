#pragma once

// The balls of parts with symbols at a few points of them: the question
// that spares the zero decision (and the nodes it makes) for nearly every
// base and pole argument with symbols that the walks for values meet.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ball/arb_ball.hpp"
#include "kernel/pool.hpp"
#include "zero/complex_balls.hpp"

namespace quenlith::zero::detail {

// The points of the symbols at which balls look for a pole condition with
// symbols that fails.
inline constexpr int kPointSamples = 3;
// Balls kept at each point (and at each precision of the proofs) before
// they are made afresh.
inline constexpr std::size_t kMaxPointBalls = std::size_t{1} << 16;

// The balls a slot keeps, made by `make()` where it holds none, or more
// than kMaxPointBalls.
template <class Balls, class Make>
Balls& kept_balls(std::unique_ptr<Balls>& slot, Make&& make) {
    if (slot != nullptr && slot->kept() > kMaxPointBalls) slot.reset();
    if (slot == nullptr) slot = make();
    return *slot;
}

// The real balls of parts with symbols at one sample point: a part without
// a real ball there (one holding i, or gamma) gets none. With
// `defined_parts`, each function is taken on the part of its argument's
// ball inside its real domain, since a root of a ball about 0 has no ball
// of its own. Nothing when a part holds an infinity.
std::optional<std::vector<std::optional<ball::ArbBall>>> balls_at_a_point(const kernel::ExprPool& pool,
                                                                          std::span<const kernel::ExprId> parts,
                                                                          int sample = 0,
                                                                          bool defined_parts = false);

// The same with the complex ball of a part that has no real one.
std::optional<std::vector<std::optional<ComplexBall>>> complex_balls_at_a_point(
    const kernel::ExprPool& pool, std::span<const kernel::ExprId> parts, int sample);

// What a ball at a point of the symbols says of a base with symbols: that
// it is not 0 there, that it may be, by its real ball or, off the line, by
// its complex one, or nothing (no finite ball there, such as gamma at a
// ball about 0 or of a complex value without an enclosure). A point
// without a finite ball proves nothing.
enum class AtPoint : std::uint8_t { Skip, MayVanish, MayVanishOffLine, NoBall };
AtPoint vanishes_at_a_point(const kernel::ExprPool& pool, kernel::ExprId base, int sample = 0,
                            bool defined_parts = false);

}  // namespace quenlith::zero::detail
