#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "field/alg_field.hpp"
#include "puiseux/types.hpp"

namespace quenlith::puiseux {

using field::RatFn;

// Σ c_k·t^k, no zero entry; the empty map is zero.
using LocalSeries = std::map<std::int64_t, mpq_class>;

// Series are dense between their least exponent and the precision, and a
// reciprocal costs the square of that length in exact products; callers
// choose precisions from valuations and refuse a place past this bound.
inline constexpr std::int64_t kMaxSeriesPrecision = 512;

// p(a + t^e), exponents below n.
LocalSeries poly_series_at_point(std::span<const mpq_class> p, const mpq_class& a, std::int64_t e, std::int64_t n);
// The reciprocal below n; none for the zero series.
std::optional<LocalSeries> series_inverse(const LocalSeries& s, std::int64_t n);
LocalSeries series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t n);
// y on the branch as a series in t, x − a = t^e with e the ramification.
LocalSeries branch_series(const RationalBranch& branch);
// Σ w_i(a + t^e)·ys^i below n.
LocalSeries series_at_place(std::span<const RatFn> weights, const mpq_class& a, std::int64_t e, std::int64_t n,
                            const LocalSeries& ys);

}  // namespace quenlith::puiseux
