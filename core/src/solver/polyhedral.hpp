#pragma once

// Mixed volumes of two-variable systems and the binomial start systems of
// the mixed cells of a mixed subdivision of their Newton polygons: for a
// sparse system of two equations they need fewer paths than the Bézout
// number.

#include <cstdint>
#include <optional>
#include <vector>

#include "poly/groebner/gbpoly.hpp"
#include "solver/homotopy_numerics.hpp"

namespace quenlith::solver {

struct Point2 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point2&) const = default;
};

struct HullEdge {
    Point2 start;
    Point2 end;
    Point2 direction;
    bool operator==(const HullEdge&) const = default;
};

struct PolyhedralCell {
    std::vector<poly::groebner::GbPoly> start_system;
    std::vector<ComplexVector> start_solutions;
};

std::vector<Point2> convex_hull_2d(std::vector<Point2> points);
std::vector<HullEdge> hull_edges(const std::vector<Point2>& polygon);
std::uint64_t support_mixed_volume(const std::vector<Point2>& s, const std::vector<Point2>& t);
// Nothing unless the system is two polynomials in two variables.
std::optional<std::uint64_t> mixed_volume_2d(const std::vector<poly::groebner::GbPoly>& system);
// Product of total degrees, a polynomial without terms counting 1 and a
// nonzero constant 0; saturates at the largest 64-bit value.
std::uint64_t bezout_bound(const std::vector<poly::groebner::GbPoly>& system);
bool prefer_polyhedral_start(const std::vector<poly::groebner::GbPoly>& system);
// The coefficient at (max(x, 0), max(y, 0)) as a double, 1.0 when absent.
double coefficient_f64(const poly::groebner::GbPoly& p, Point2 at);
std::vector<poly::groebner::Monomial> polynomial_support(const poly::groebner::GbPoly& p);

// One cell per mixed cell; the |det| solutions of every cell are distinct
// and their counts add up to the mixed volume.
std::vector<PolyhedralCell> polyhedral_start_system(const poly::groebner::GbPoly& f, const poly::groebner::GbPoly& g);

}  // namespace quenlith::solver
