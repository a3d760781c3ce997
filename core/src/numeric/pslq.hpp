#pragma once

// Integer relations among numeric constants, found by LLL reduction of the
// lattice of the scaled constants.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/mp_float.hpp"
#include "numeric/errors.hpp"

namespace quenlith::numeric {

// Bound on the working precision; larger requests are clamped to it.
inline constexpr std::uint32_t kMaxRelationPrecisionBits = 16384;
// Least precision_bits a search accepts.
inline constexpr std::uint32_t kMinRelationPrecisionBits = 64;
// Bound on the scale exponent of the lattice column, which bounds the
// size of the lattice entries and so the cost of the exact reduction.
inline constexpr std::uint32_t kMaxRelationScaleBits = 1536;

using U128 = unsigned __int128;

// Coefficients c, not all zero, with |Σ c_i·x_i| / max|x_i| within
// n·2^−⌊3p/4⌋ at the working precision p = min(precision_bits, 16384); nothing
// when the reduced lattice holds no such row (or none within max_abs_coeff).
std::expected<std::optional<std::vector<mpz_class>>, PslqError> guess_integer_relation(
    std::span<const MpFloat> constants, std::uint32_t precision_bits, std::optional<U128> max_abs_coeff);

}  // namespace quenlith::numeric
