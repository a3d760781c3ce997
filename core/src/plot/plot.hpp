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

// Evaluates the plotted expression at one value of its variable; nullopt
// when it cannot be evaluated there.
using Sampler = std::function<std::optional<double>(double)>;

std::expected<std::string, PlotError> plot_svg_sampled(const Sampler& sample, double lo, double hi,
                                                       std::uint32_t width, std::uint32_t height, std::uint64_t n_pts,
                                                       std::uint32_t padding);
std::string plot_dot(const ExprPool& pool, ExprId expr);

}  // namespace quenlith::plot
