#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace quenlith::plot {

using kernel::ExprId;
using kernel::ExprPool;

struct PlotError {
    std::string message;
    const std::string& display() const { return message; }
};

// The most samples one plot takes.
inline constexpr std::uint64_t kMaxPlotSamples = 1'000'000;

// The halvings of one segment, and the checks spent on it, in the search
// for the place where the plotted expression is not finite.
inline constexpr unsigned kMaxPlotSegmentHalvings = 20;
inline constexpr unsigned kMaxPlotSegmentChecks = 100;
// The checks of one plot, all segments together: as many as kPlotCheckNodes
// evaluated nodes make, and one more per kPlotSamplesPerCheck samples. A
// ball costs some 20 times the double of a sample, so the checks cost a few
// times the samples, plus a second or so, however deep the expression and
// however many poles it has; a pole finishes in some 60 checks.
inline constexpr std::uint64_t kPlotCheckNodes = std::uint64_t{1} << 18;
inline constexpr std::uint64_t kPlotSamplesPerCheck = 4;
// The checks a plot of `samples` samples spends on a check that evaluates
// `check_nodes` nodes.
inline std::uint64_t plot_check_budget(std::uint64_t samples, std::uint64_t check_nodes) {
    return kPlotCheckNodes / (check_nodes == 0 ? 1 : check_nodes) + samples / kPlotSamplesPerCheck;
}

// Evaluates the plotted expression at one value of its variable; nullopt
// when it cannot be evaluated there.
using Sampler = std::function<std::optional<double>(double)>;
// Whether the plotted expression is shown to be bounded on [a, b] (a <= b;
// a == b asks about one point): with `everywhere`, also to have a value at
// every point of it; without, only wherever it has one.
using FiniteCheck = std::function<bool(double a, double b, bool everywhere)>;

// The samples are drawn as polylines, broken where a sample is dropped and,
// with a check, where a segment between two samples holds a piece that the
// check cannot show bounded where the expression has a value, however far
// the segment is halved: the pole of 1/x between two samples, or a stretch
// where the expression has no value. Pieces are halved while the check
// cannot show the expression bounded and defined on them, so that a
// radicand touching 0 (sqrt(x^2) at 0) breaks nothing. A check that fails at
// a sample the sampler evaluated knows nothing of the expression and is not
// used. The check is asked of whole stretches of samples first, and of the
// segments of a stretch only where it fails, at most plot_check_budget
// times for a check that evaluates `check_nodes` nodes: past that, the
// segments not yet decided are drawn, as a plot without a check draws them,
// and only those already shown to hold a pole stay broken.
std::expected<std::string, PlotError> plot_svg_sampled(const Sampler& sample, double lo, double hi,
                                                       std::uint32_t width, std::uint32_t height, std::uint64_t n_pts,
                                                       std::uint32_t padding, const FiniteCheck& finite_on = {},
                                                       std::uint64_t check_nodes = 1);
std::string plot_dot(const ExprPool& pool, ExprId expr);

}  // namespace quenlith::plot
