#pragma once

// The balls of parts with symbols at a few points of them: the question
// that spares the zero decision (and the nodes it makes) for nearly every
// base and pole argument with symbols that the walks for values meet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ball/arb_ball.hpp"
#include "ball/ball_env.hpp"
#include "kernel/pool.hpp"
#include "zero/complex_balls.hpp"

namespace quenlith::zero::detail {

// The points of the symbols at which balls look for a pole condition with
// symbols that fails: kPointSamples with every symbol real, and where the
// parts hold a symbol of the complex domain kComplexSamples more with such
// symbols off the line (the others real), where the functions of them are
// off their cuts.
inline constexpr int kPointSamples = 3;
inline constexpr int kComplexSamples = 2;
// The precisions at which a part without a finite ball at a point is asked
// again, doubling from the zero decision's first: sin(exp(u)) at a point
// where exp(u) is past 2^128 has a ball only at more bits than that.
inline constexpr int kPointLevels = 4;
// Balls kept at each point (and at each precision of the proofs) before
// they are made afresh.
inline constexpr std::size_t kMaxPointBalls = std::size_t{1} << 16;
// Balls kept at all the sample points and levels together, each counted
// by its size against a real ball at the first precision (a complex one
// twice, one at level l 2^l times): what the real points alone keep at
// most at the first precision. Past it all are made afresh.
inline constexpr std::size_t kMaxPointBallsKept = 3 * kPointSamples * kMaxPointBalls;

// Real and complex ball memos of the nodes of the pool last asked, in
// numbered slots, kept per thread by the walks for values: every slot is
// dropped when another pool is asked, and one that holds more than
// kMaxPointBalls balls is made afresh.
template <std::size_t RealSlots, std::size_t ComplexSlots>
class PoolBallSlots {
public:
    // Drops every slot unless they hold this pool's balls; true when they
    // did not.
    bool reset_for(const kernel::ExprPool& pool) {
        if (serial_ == pool.serial()) return false;
        forget();
        serial_ = pool.serial();
        pool_ = &pool;
        return true;
    }
    void forget() {
        for (auto& b : real_) b.reset();
        for (auto& b : complex_) b.reset();
    }

protected:
    const kernel::ExprPool& pool() const { return *pool_; }
    // The balls a slot keeps.
    std::size_t real_kept(std::size_t k) const { return real_[k] == nullptr ? 0 : real_[k]->kept(); }
    std::size_t complex_kept(std::size_t k) const { return complex_[k] == nullptr ? 0 : complex_[k]->kept(); }
    // The memo of a slot, made by `make()` where it holds none.
    template <class Make>
    ball::MemoBalls& real(std::size_t k, Make&& make) {
        return kept(real_[k], make);
    }
    template <class Make>
    ComplexBalls& complex(std::size_t k, Make&& make) {
        return kept(complex_[k], make);
    }

private:
    template <class Balls, class Make>
    static Balls& kept(std::unique_ptr<Balls>& slot, Make& make) {
        if (slot != nullptr && slot->kept() > kMaxPointBalls) slot.reset();
        if (slot == nullptr) slot = make();
        return *slot;
    }

    std::uint64_t serial_ = 0;
    const kernel::ExprPool* pool_ = nullptr;
    std::array<std::unique_ptr<ball::MemoBalls>, RealSlots> real_;
    std::array<std::unique_ptr<ComplexBalls>, ComplexSlots> complex_;
};

// The number of sample points of parts: kPointSamples, and kComplexSamples
// more where they hold a symbol of the complex domain. Points past
// kPointSamples put those symbols off the line.
int samples_of(const kernel::ExprPool& pool, std::span<const kernel::ExprId> parts);

// The real balls of parts with symbols at one sample point, at the
// precision of `level`: a part without a real ball there (one holding i, or
// gamma, or a symbol off the line) gets none. With `defined_parts`, each
// function is taken on the part of its argument's ball inside its real
// domain, since a root of a ball about 0 has no ball of its own. Nothing
// when a part holds an infinity.
std::optional<std::vector<std::optional<ball::ArbBall>>> balls_at_a_point(const kernel::ExprPool& pool,
                                                                          std::span<const kernel::ExprId> parts,
                                                                          int sample = 0,
                                                                          bool defined_parts = false,
                                                                          int level = 0);

// The same with the complex ball of a part that has no real one. A part
// without a finite ball at the first precision is asked again at the
// higher ones, up to kPointLevels.
std::optional<std::vector<std::optional<ComplexBall>>> complex_balls_at_a_point(
    const kernel::ExprPool& pool, std::span<const kernel::ExprId> parts, int sample);

// What a ball at a point of the symbols says of a base with symbols: that
// it is not 0 there, that it may be, by its real ball or, off the line, by
// its complex one, or nothing (no finite ball there at any of the
// precisions, such as gamma at a ball about 0 or of a complex value without
// an enclosure). A point without a finite ball proves nothing. A function
// whose only zero is at one argument (acos at 1, atan at 0) is not 0 at a
// point where it has a finite ball and its argument's ball excludes that
// one, however wide its own: the balls of acos past 1 hold both sides of
// the cut and so straddle 0.
enum class AtPoint : std::uint8_t { Skip, MayVanish, MayVanishOffLine, NoBall };
AtPoint vanishes_at_a_point(const kernel::ExprPool& pool, kernel::ExprId base, int sample = 0,
                            bool defined_parts = false);

}  // namespace quenlith::zero::detail
