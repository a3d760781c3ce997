#pragma once

#include <gmpxx.h>

#include <span>
#include <utility>
#include <vector>

#include "puiseux/types.hpp"

namespace quenlith::puiseux {

// The edges with γ > 0 of the lower Newton polygon of the points, in order
// of strictly decreasing γ; each edge lists the input points on its line, in
// input order.
std::vector<NewtonEdge> newton_polygon(std::span<const CurveExponent> points);

using TermKey = CurveExponent;
using TermMap = std::map<TermKey, mpq_class>;

// Pairs every key with its coefficient in the map, in the order of keys. A
// key the map does not hold is a caller bug and panics "no entry found for
// key".
std::vector<std::pair<TermKey, mpq_class>> collect_edge_terms(std::vector<TermKey> keys, const TermMap& map);

}  // namespace quenlith::puiseux
