#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <optional>
#include <span>
#include <utility>

#include "integrate/algebraic/elliptic.hpp"
#include "integrate/algebraic/elliptic.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"
#include "integrate/algebraic/residues.hpp"

namespace quenlith::integrate::algebraic {

// Scalar multiples of a rational point on the genus-one model: a point of
// infinite order has coordinates of about k² times its own height at k·P, so
// a multiplier past this is not used and the answer is Undecided.
inline constexpr std::uint64_t kMaxEcMultiplier = 256;

// Whether the divisor Σ mᵢ·Pᵢ on y² = P is torsion in the Jacobian: genus one
// through a Weierstrass model, genus ≥ 2 through torsion_order. Undecided for
// every case it cannot settle exactly.
// The point model of a quartic with no rational root: the map through a
// rational point found by search, and the short Weierstrass form of its
// cubic. None when no point is found, when a place of the divisor lies over
// that point, or when a map fails.
struct QuarticPointModel {
    QuarticCubicMap map;
    ShortWeierstrass curve;
    mpq_class c3, c2;
};
std::optional<QuarticPointModel> quartic_point_model(const QPoly& p, std::span<const DivisorPlace> divisor);

TorsionAnswer find_order(const QPoly& p, std::span<const DivisorPlace> places);

// The genus of y^n = P for square-free P; none for n < 2, a constant or a
// non-square-free P.
std::optional<std::uint64_t> curve_genus(std::uint64_t n, const QPoly& p);

// The first x = v/u (u = 1..4, v = −8..8) with P(x) a nonzero rational
// square, as (x, √P(x)); none unless deg P = 4.
std::optional<std::pair<mpq_class, mpq_class>> quartic_point_search(const QPoly& p);

// Some place at infinity carries a nonzero multiplicity.
bool has_weighted_infinite_place(std::span<const DivisorPlace> places);

EcPoint to_short_weierstrass(const mpq_class& c3, const mpq_class& c2, const mpq_class& u, const mpq_class& v);
std::optional<EcPoint> map_place_cubic(const mpq_class& c3, const mpq_class& c2, const DivisorPlace& place);
std::optional<EcPoint> map_place_root(const mpq_class& root, const mpq_class& c3, const mpq_class& c2,
                                      const DivisorPlace& place);
std::optional<EcPoint> map_place_point(const QuarticCubicMap& map, const mpq_class& c3, const mpq_class& c2,
                                       const DivisorPlace& place);

}  // namespace quenlith::integrate::algebraic
