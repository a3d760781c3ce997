/*
 * Finds the lower convex hull of a curve's exponents in exact rational arithmetic and reads the
 * candidate leading exponents γ off its falling edges; a separate lookup pairs keys with their
 * coefficients.
 */
#include "puiseux/newton.hpp"

#include <map>

#include "base/panic.hpp"

namespace quenlith::puiseux {

std::vector<NewtonEdge> newton_polygon(std::span<const CurveExponent> points) {
    std::map<std::uint32_t, mpq_class> lowest;
    for (const auto& p : points) {
        auto [it, fresh] = lowest.try_emplace(p.y_degree, p.x_exponent);
        if (!fresh && p.x_exponent < it->second) it->second = p.x_exponent;
    }
    if (lowest.size() < 2) return {};
    struct Vertex {
        mpq_class j;
        mpq_class e;
    };
    std::vector<Vertex> hull;
    for (const auto& [j, e] : lowest) {
        Vertex c{mpq_class(j), e};
        while (hull.size() >= 2) {
            const Vertex& a = hull[hull.size() - 2];
            const Vertex& b = hull.back();
            // Cross product of the last two steps. Zero or less means b lies on or above the line
            // from a to c, so collinear points go too and each edge is maximal. For (j, e) = (0,
            // 3), (1, 2), (2, 0), d is −1 and the middle point is dropped.
            mpq_class d = (b.j - a.j) * (c.e - b.e) - (c.j - b.j) * (b.e - a.e);
            if (d > 0) break;
            hull.pop_back();
        }
        hull.push_back(std::move(c));
    }
    std::vector<NewtonEdge> edges;
    for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
        const Vertex& a = hull[i];
        const Vertex& b = hull[i + 1];
        mpq_class gamma = (a.e - b.e) / (b.j - a.j);
        if (gamma <= 0) continue;
        // Points on the edge share the value e + γ·j: (0, 3) and (2, 0) give γ = 3/2 and ν = 3.
        // The input is scanned again because the hull has lost its collinear interior points.
        mpq_class nu = a.e + gamma * a.j;
        NewtonEdge edge{gamma, {}};
        for (const auto& p : points)
            if (p.x_exponent + gamma * p.y_degree == nu) edge.points.push_back(p);
        edges.push_back(std::move(edge));
    }
    return edges;
}

std::vector<std::pair<TermKey, mpq_class>> collect_edge_terms(std::vector<TermKey> keys, const TermMap& map) {
    std::vector<std::pair<TermKey, mpq_class>> out;
    out.reserve(keys.size());
    for (auto& k : keys) {
        auto it = map.find(k);
        if (it == map.end()) panic("no entry found for key");
        out.emplace_back(std::move(k), it->second);
    }
    return out;
}

}  // namespace quenlith::puiseux
