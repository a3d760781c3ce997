#include "zero/sample_points.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "ball/ball_env.hpp"
#include "zero/part_shapes.hpp"
#include "zero/state.hpp"

namespace quenlith::zero::detail {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// The balls of the nodes of the pool last asked at the sample points, kept
// per thread as the facts are: the walks ask of arguments that share most
// of their parts. Each symbol sits at a point of its own id, so that a
// symbol met later moves no other: sample 0 puts them in (1/2, 3/2), spread
// by the golden ratio, away from the zeros of the common functions, and
// samples 1 and 2 in (2, 3) and (1/8, 3/8), where a log that is negative at
// the first has a real log.
class PointBalls : public PoolBallSlots<2 * kPointSamples, kPointSamples> {
public:
    void reset_for(const ExprPool& pool) {
        if (PoolBallSlots::reset_for(pool)) symbols_.clear();
    }
    // The balls at a sample point with the given symbols bound, and those
    // bound before; with `defined_parts`, those of the functions taken on
    // the parts of the balls inside their real domains.
    ball::MemoBalls& at(int sample, const std::vector<ExprId>& symbols, bool defined_parts) {
        bind(symbols);
        return real(static_cast<std::size_t>(sample + (defined_parts ? kPointSamples : 0)), [&] {
            return std::make_unique<ball::MemoBalls>(pool(), kZeroBallFirstPrec, ball::BallFunctions::All,
                                                     bindings(sample), defined_parts);
        });
    }
    // The complex balls at the same points, for the parts without a real
    // one there.
    ComplexBalls& complex_at(int sample, const std::vector<ExprId>& symbols) {
        bind(symbols);
        return complex(static_cast<std::size_t>(sample), [&] {
            return std::make_unique<ComplexBalls>(pool(), kZeroBallFirstPrec, bindings(sample));
        });
    }

private:
    void bind(const std::vector<ExprId>& symbols) {
        bool grown = false;
        for (ExprId s : symbols) {
            auto it = std::lower_bound(symbols_.begin(), symbols_.end(), s);
            if (it != symbols_.end() && *it == s) continue;
            symbols_.insert(it, s);
            grown = true;
        }
        if (grown) forget();
    }
    SafeHashMap<ExprId, ball::ArbBall> bindings(int sample) const {
        static constexpr std::array<double, kPointSamples> kLow{0.5, 2.0, 0.125}, kWidth{1.0, 1.0, 0.25};
        SafeHashMap<ExprId, ball::ArbBall> out;
        for (ExprId s : symbols_) {
            const double t = static_cast<double>(s) * 0.6180339887498949;
            const double at = kLow[sample] + kWidth[sample] * (t - std::floor(t));
            out.insert_or_assign(s, ball::ArbBall::from_f64(at, kZeroBallFirstPrec));
        }
        return out;
    }

    std::vector<ExprId> symbols_;  // increasing
};
thread_local PointBalls t_point_balls;

PointBalls& point_balls(const ExprPool& pool) {
    t_point_balls.reset_for(pool);
    return t_point_balls;
}

}  // namespace

std::optional<std::vector<std::optional<ball::ArbBall>>> balls_at_a_point(const ExprPool& pool,
                                                                          std::span<const ExprId> parts, int sample,
                                                                          bool defined_parts) {
    auto symbols = symbols_of(pool, parts);
    if (!symbols) return std::nullopt;
    ball::MemoBalls& balls = point_balls(pool).at(sample, *symbols, defined_parts);
    std::vector<std::optional<ball::ArbBall>> out;
    for (ExprId part : parts) out.push_back(balls.value(part));
    return out;
}

std::optional<std::vector<std::optional<ComplexBall>>> complex_balls_at_a_point(const ExprPool& pool,
                                                                                std::span<const ExprId> parts,
                                                                                int sample) {
    auto symbols = symbols_of(pool, parts);
    if (!symbols) return std::nullopt;
    PointBalls& points = point_balls(pool);
    ball::MemoBalls& balls = points.at(sample, *symbols, false);
    std::vector<std::optional<ComplexBall>> out;
    for (ExprId part : parts) {
        if (auto b = balls.value(part)) out.push_back(ComplexBall::of_real(std::move(*b)));
        else out.push_back(points.complex_at(sample, *symbols).value(part));
    }
    return out;
}

AtPoint vanishes_at_a_point(const ExprPool& pool, ExprId base, int sample, bool defined_parts) {
    auto balls = balls_at_a_point(pool, std::span<const ExprId>(&base, 1), sample, defined_parts);
    if (!balls) return AtPoint::Skip;
    const auto& b = (*balls)[0];
    if (b && finite(*b)) return b->contains(0.0) ? AtPoint::MayVanish : AtPoint::Skip;
    auto c = complex_balls_at_a_point(pool, std::span<const ExprId>(&base, 1), sample);
    if (!c || !(*c)[0] || !(*c)[0]->finite()) return AtPoint::NoBall;
    return (*c)[0]->may_be(0) ? AtPoint::MayVanishOffLine : AtPoint::Skip;
}

}  // namespace quenlith::zero::detail
