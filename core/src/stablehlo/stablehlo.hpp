#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ball/constant_fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::stablehlo {

using kernel::ExprId;
using kernel::ExprPool;

// Why an expression cannot be lowered; the Python layer raises ValueError
// with the text.
struct StablehloError {
    std::string message;
    const std::string& display() const { return message; }
};

// Bounds on the module text and on the nesting the lowering follows.
inline constexpr std::size_t kMaxStablehloOutputBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxStablehloDepth = 2000;

// With `facts`, exact constants the balls cannot settle are read as the
// layer above decides them, as the evaluators given them read them.
std::expected<std::string, StablehloError> to_stablehlo(ExprId expr, const std::vector<ExprId>& inputs,
                                                        std::string_view fn_name, const ExprPool& pool,
                                                        ball::ConstantFacts* facts = nullptr);
// v as an MLIR float literal: the shortest decimal that reads back as v,
// always with a point (1.0, 0.5, 1.0e+21, -0.0), or for infinities and NaNs
// the hexadecimal bit pattern.
std::string stablehlo_number_text(double v);

}  // namespace quenlith::stablehlo
