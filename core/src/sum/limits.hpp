#pragma once

#include <cstdint>

namespace quenlith::sum {

// Gosper's degree search solves one dense system per trial degree, so its
// work grows with the fourth power of the bound; at this bound a run to the
// end stays well under a second. Ratios of higher degree are refused too,
// since the shift search and the systems grow with them.
inline constexpr std::int64_t kMaxGosperDegree = 64;

// The walks over a summand or a product term recurse on its products and
// powers; deeper nesting is refused rather than left to exhaust the stack.
inline constexpr std::uint32_t kMaxTermDepth = 2000;

// A recurrence's coefficient list holds one entry per shift between the
// lowest and the highest, and its characteristic polynomial is factored.
inline constexpr std::int64_t kMaxRecurrenceOrder = 1000;

}  // namespace quenlith::sum
