#include "zero/sample_points.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "ball/ball_env.hpp"
#include "base/cancel.hpp"
#include "kernel/heads.hpp"
#include "zero/part_shapes.hpp"
#include "zero/state.hpp"

namespace quenlith::zero::detail {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

constexpr int kAllSamples = kPointSamples + kComplexSamples;

bool complex_domain(const ExprPool& pool, ExprId symbol) {
    return std::get<kernel::Symbol>(pool.node(symbol)).domain == kernel::Domain::Complex;
}
constexpr std::size_t kPointSlots = static_cast<std::size_t>(kAllSamples) * kPointLevels;

// The balls of the nodes of the pool last asked at the sample points, kept
// per thread as the facts are: the walks ask of arguments that share most
// of their parts. Each symbol sits at a point of its own id, so that a
// symbol met later moves no other: sample 0 puts them in (1/2, 3/2), spread
// by the golden ratio, away from the zeros of the common functions, and
// samples 1 and 2 in (2, 3) and (1/8, 3/8), where a log that is negative at
// the first has a real log. The complex samples keep the real symbols at
// the points of samples 0 and 2 and move those of the complex domain off
// the line, by (1/4, 3/4)·i and (-3/2, -1/2)·i, spread by sqrt(2).
// Symbols of the integer domain sit at integers, where a part such as
// sin(pi·k) is 0 as it is at every one: sample 0 at multiples of 12, so
// that sin(pi·k/d) vanishes there for the small d, sample 1 at odd ones
// and sample 2 at those that are 2 modulo 4.
class PointBalls : public PoolBallSlots<2 * kPointSlots, kPointSlots> {
public:
    void reset_for(const ExprPool& pool) {
        if (PoolBallSlots::reset_for(pool)) symbols_.clear();
    }
    // The balls at a sample point and level with the given symbols bound,
    // and those bound before; with `defined_parts`, those of the functions
    // taken on the parts of the balls inside their real domains.
    ball::MemoBalls& at(int sample, int level, const std::vector<ExprId>& symbols, bool defined_parts) {
        bind(symbols);
        return real(slot(sample, level) + (defined_parts ? kPointSlots : 0), [&] {
            return std::make_unique<ball::MemoBalls>(pool(), prec(level), ball::BallFunctions::All,
                                                     bindings(sample, level).real, defined_parts);
        });
    }
    // The complex balls at the same points, for the parts without a real
    // one there.
    ComplexBalls& complex_at(int sample, int level, const std::vector<ExprId>& symbols) {
        bind(symbols);
        return complex(slot(sample, level), [&] {
            Bindings b = bindings(sample, level);
            return std::make_unique<ComplexBalls>(pool(), prec(level), std::move(b.real), std::move(b.complex));
        });
    }

private:
    struct Bindings {
        SafeHashMap<ExprId, ball::ArbBall> real;
        SafeHashMap<ExprId, ComplexBall> complex;
    };
    static std::size_t slot(int sample, int level) {
        return static_cast<std::size_t>(level) * kAllSamples + static_cast<std::size_t>(sample);
    }
    static std::uint32_t prec(int level) { return kZeroBallFirstPrec << level; }

    void bind(const std::vector<ExprId>& symbols) {
        bool grown = false;
        for (ExprId s : symbols) {
            auto it = std::lower_bound(symbols_.begin(), symbols_.end(), s);
            if (it != symbols_.end() && *it == s) continue;
            symbols_.insert(it, s);
            grown = true;
        }
        if (grown || weighed_kept() > kMaxPointBallsKept) forget();
    }
    std::size_t weighed_kept() const {
        std::size_t sum = 0;
        for (std::size_t k = 0; k < kPointSlots; ++k) {
            const std::size_t level = k / kAllSamples;
            sum += (real_kept(k) + real_kept(k + kPointSlots) + 2 * complex_kept(k)) << level;
        }
        return sum;
    }
    Bindings bindings(int sample, int level) const {
        static constexpr std::array<double, kAllSamples> kLow{0.5, 2.0, 0.125, 0.5, 0.125},
            kWidth{1.0, 1.0, 0.25, 1.0, 0.25};
        static constexpr std::array<double, kComplexSamples> kImLow{0.25, -1.5}, kImWidth{0.5, 1.0};
        const std::uint32_t p = prec(level);
        auto spread = [](ExprId s, double by) {
            const double t = static_cast<double>(s) * by;
            return t - std::floor(t);
        };
        static constexpr std::array<int, kAllSamples> kIntegerSample{0, 1, 2, 0, 2};
        static constexpr std::array<double, kPointSamples> kIntegerStep{12.0, 2.0, 4.0}, kIntegerOffset{12.0, 3.0, 6.0};
        Bindings out;
        for (ExprId s : symbols_) {
            const auto k = static_cast<std::size_t>(sample);
            if (std::get<kernel::Symbol>(pool().node(s)).domain == kernel::Domain::Integer) {
                const auto j = static_cast<std::size_t>(kIntegerSample[k]);
                const double v = kIntegerOffset[j] + kIntegerStep[j] * std::floor(4.0 * spread(s, 0.6180339887498949));
                out.real.insert_or_assign(s, ball::ArbBall::from_f64(v, p));
                continue;
            }
            ball::ArbBall re = ball::ArbBall::from_f64(kLow[k] + kWidth[k] * spread(s, 0.6180339887498949), p);
            if (sample >= kPointSamples && complex_domain(pool(), s)) {
                const auto j = k - kPointSamples;
                const double im = kImLow[j] + kImWidth[j] * spread(s, 0.41421356237309515);
                out.complex.insert_or_assign(s, ComplexBall{std::move(re), ball::ArbBall::from_f64(im, p)});
            } else {
                out.real.insert_or_assign(s, std::move(re));
            }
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

// The ball of a part at a point and level: its real one where that is
// finite, else its complex one; nothing where neither is finite.
std::optional<ComplexBall> finite_ball(PointBalls& points, ExprId part, int sample, int level,
                                       const std::vector<ExprId>& symbols) {
    if (auto b = points.at(sample, level, symbols, false).value(part); b && finite(*b))
        return ComplexBall::of_real(std::move(*b));
    auto c = points.complex_at(sample, level, symbols).value(part);
    if (c && c->finite()) return c;
    return std::nullopt;
}

// The same at the first level that has one.
std::optional<ComplexBall> finite_ball_at_some_level(PointBalls& points, ExprId part, int sample,
                                                     const std::vector<ExprId>& symbols) {
    for (int level = 0; level < kPointLevels; ++level) {
        if (level > 0) poll_cancel();
        if (auto b = finite_ball(points, part, sample, level, symbols)) return b;
    }
    return std::nullopt;
}

// Whether e, a function whose only zero is at one argument, has an
// argument whose ball at the point excludes it, that of a head with its
// zero at 0 shown so the same way in turn (atan(asinh(u)) with u off 0).
// The caller has e's own finite ball there.
bool off_sole_zero(const ExprPool& pool, PointBalls& points, ExprId e, int sample, int level,
                   const std::vector<ExprId>& symbols) {
    for (;;) {
        const auto* f = std::get_if<kernel::Func>(&pool.node(e));
        if (f == nullptr || f->args.size() != 1) return false;
        const auto zero_at = kernel::head_facts(pool.head(e)).sole_zero;
        if (!zero_at) return false;
        auto u = finite_ball(points, f->args[0], sample, level, symbols);
        if (!u) return false;
        if (!u->may_be(*zero_at)) return true;
        if (*zero_at != 0) return false;
        e = f->args[0];
    }
}

}  // namespace

int samples_of(const ExprPool& pool, std::span<const ExprId> parts) {
    auto symbols = symbols_of(pool, parts);
    if (!symbols) return kPointSamples;
    const bool off_line = std::any_of(symbols->begin(), symbols->end(), [&](ExprId s) {
        return complex_domain(pool, s);
    });
    return off_line ? kAllSamples : kPointSamples;
}

std::optional<std::vector<std::optional<ball::ArbBall>>> balls_at_a_point(const ExprPool& pool,
                                                                          std::span<const ExprId> parts, int sample,
                                                                          bool defined_parts, int level) {
    auto symbols = symbols_of(pool, parts);
    if (!symbols) return std::nullopt;
    ball::MemoBalls& balls = point_balls(pool).at(sample, level, *symbols, defined_parts);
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
    std::vector<std::optional<ComplexBall>> out;
    for (ExprId part : parts) out.push_back(finite_ball_at_some_level(points, part, sample, *symbols));
    return out;
}

AtPoint vanishes_at_a_point(const ExprPool& pool, ExprId base, int sample, bool defined_parts) {
    auto symbols = symbols_of(pool, std::span<const ExprId>(&base, 1));
    if (!symbols) return AtPoint::Skip;
    PointBalls& points = point_balls(pool);
    for (int level = 0; level < kPointLevels; ++level) {
        if (level > 0) poll_cancel();
        if (auto b = points.at(sample, level, *symbols, defined_parts).value(base); b && finite(*b)) {
            if (!b->contains(0.0)) return AtPoint::Skip;
            return off_sole_zero(pool, points, base, sample, level, *symbols) ? AtPoint::Skip : AtPoint::MayVanish;
        }
        auto c = finite_ball(points, base, sample, level, *symbols);
        if (!c) continue;
        if (!c->may_be(0)) return AtPoint::Skip;
        return off_sole_zero(pool, points, base, sample, level, *symbols) ? AtPoint::Skip : AtPoint::MayVanishOffLine;
    }
    return AtPoint::NoBall;
}

}  // namespace quenlith::zero::detail
