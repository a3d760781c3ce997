#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <span>

#include "field/alg_field.hpp"
#include "puiseux/kcurve.hpp"

namespace quenlith::puiseux {

// Σ c_s·t^s over a number field passed beside it; no zero entry.
using KLocalSeries = std::map<std::int64_t, NfElem>;

KLocalSeries series_mul_k(const NumberField& k, const KLocalSeries& a, const KLocalSeries& b, std::int64_t n);
// f(α + t^e) below n.
KLocalSeries poly_series_at_point_k(const NumberField& k, std::span<const mpq_class> f, const NfElem& alpha,
                                    std::int64_t e, std::int64_t n);
// Σ c_i(α + t^e)·y^i below n, y's series on the branch given.
KLocalSeries series_at_place_k(const NumberField& k, const field::AlgElem& element, const NfElem& alpha,
                               std::int64_t e, std::int64_t n, const KLocalSeries& y);
// Coordinate c of the coefficient of t^s; 0 where absent.
mpq_class series_coordinate_k(const KLocalSeries& s, std::int64_t exponent, std::size_t c);

}  // namespace quenlith::puiseux
