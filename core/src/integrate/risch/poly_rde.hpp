#pragma once

#include <cstdint>
#include <optional>

#include "field/number_field.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

using field::KPoly;
using field::NumberField;

// The polynomial y with y' + k·F·y = g, or none when there is none. k = 0
// with F and g both nonzero is a caller bug and panics.
std::optional<poly::QPoly> solve_poly_rde(std::int64_t k, const poly::QPoly& F, const poly::QPoly& g);
std::optional<KPoly> solve_poly_rde_k(const NumberField& K, std::int64_t k, const KPoly& F, const KPoly& g);

}  // namespace quenlith::integrate::risch
