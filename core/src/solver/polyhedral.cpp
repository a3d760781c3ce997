/*
 * Counts the roots expected of two polynomials in two variables and builds start systems for
 * reaching them. Exponent pairs become lattice points, whose convex hulls give the mixed volume
 * through the area of their Minkowski sum. For the start systems, one generic lift selects pairs
 * of hull edges, and each selected pair becomes two binomial equations solved in closed form
 * through a Hermite normal form. The combinatorial decisions use integer arithmetic; doubles enter
 * only with the coefficients and the solutions.
 */
#include "solver/polyhedral.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "flint/mat.hpp"

namespace quenlith::solver {

using poly::groebner::GbPoly;
using poly::groebner::Monomial;

namespace {

// Support points are signed 32-bit; exponents past this cannot be one.
constexpr std::uint32_t kMaxSupportExponent = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

using i128 = __int128;

// Positive when o, a, b turn left: (0,0), (1,0), (0,1) gives 1. For coordinates in [0, 2^31), as
// support_points yields, each product is below 2^62 and the difference fits 64 bits.
std::int64_t cross(Point2 o, Point2 a, Point2 b) {
    return (static_cast<std::int64_t>(a.x) - o.x) * (static_cast<std::int64_t>(b.y) - o.y) -
           (static_cast<std::int64_t>(a.y) - o.y) * (static_cast<std::int64_t>(b.x) - o.x);
}

i128 cross128(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    return static_cast<i128>(ax) * by - static_cast<i128>(ay) * bx;
}

// Exponents beyond the first two are not read and missing ones count as 0. One exponent too large
// for a Point2 makes the whole support unavailable rather than truncated.
std::optional<std::vector<Point2>> support_points(const GbPoly& p) {
    std::vector<Point2> out;
    out.reserve(p.terms.size());
    for (const auto& [e, c] : p.terms) {
        std::uint32_t x = e.size() > 0 ? e[0] : 0, y = e.size() > 1 ? e[1] : 0;
        if (x > kMaxSupportExponent || y > kMaxSupportExponent) return std::nullopt;
        out.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
    return out;
}

// Twice the area, exact.
i128 twice_area(const std::vector<Point2>& poly) {
    if (poly.size() < 3) return 0;
    // Shoelace sum: the triangle (0,0), (1,0), (0,1) adds 0 + 1 + 0 = 1, twice its area of 1/2.
    i128 s = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point2 a = poly[i], b = poly[(i + 1) % poly.size()];
        s += cross128(a.x, a.y, b.x, b.y);
    }
    return s < 0 ? -s : s;
}

// Picks the lowest point, leftmost on ties, from a non-empty list. Starting both polygons there
// puts their edges in the same angular order for the merge.
std::size_t bottom_most(const std::vector<Point2>& p) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p[i].y < p[k].y || (p[i].y == p[k].y && p[i].x < p[k].x)) k = i;
    return k;
}

// An exponent pair absent from p reads as coefficient 1, not 0.
mpq_class coefficient_at(const GbPoly& p, Point2 at) {
    Monomial m(p.n_vars, 0);
    if (m.size() > 0) m[0] = static_cast<std::uint32_t>(std::max(at.x, 0));
    if (m.size() > 1) m[1] = static_cast<std::uint32_t>(std::max(at.y, 0));
    auto it = p.terms.find(m);
    return it == p.terms.end() ? mpq_class(1) : it->second;
}

// Keeps two terms of p with their exact coefficients. Both exponents are written unconditionally,
// so p must have at least two variables.
GbPoly binomial(const GbPoly& p, Point2 a0, Point2 a1) {
    auto mono = [&](Point2 a) {
        Monomial m(p.n_vars, 0);
        m[0] = static_cast<std::uint32_t>(std::max(a.x, 0));
        m[1] = static_cast<std::uint32_t>(std::max(a.y, 0));
        return m;
    };
    return GbPoly::add(GbPoly::monomial(mono(a0), coefficient_at(p, a0)),
                       GbPoly::monomial(mono(a1), coefficient_at(p, a1)));
}

// The inner normal of an edge of a counter-clockwise polygon.
std::array<std::int64_t, 2> inner_normal(const HullEdge& e) {
    // A quarter turn to the left: the bottom edge with direction (1, 0) gets (0, 1), pointing into
    // the polygon.
    return {-static_cast<std::int64_t>(e.direction.y), static_cast<std::int64_t>(e.direction.x)};
}

// Lifting f's polygon flat and g's by the linear form <c, q> gives a
// coherent mixed subdivision of P + Q; its mixed cells are the edge pairs
// (e, h) whose inner normals n_e, n_h admit s·n_e + c = s'·n_h with s, s' > 0.
// A c parallel to some normal is not generic. The candidates below point in
// pairwise different directions, so at most one per edge is refused.
std::array<std::int64_t, 2> generic_lift(const std::vector<HullEdge>& ef, const std::vector<HullEdge>& eg) {
    for (std::int64_t k = 0;; ++k) {
        const std::array<std::int64_t, 2> c{7919, 104729 + k};
        bool ok = true;
        for (const auto* edges : {&ef, &eg})
            for (const auto& e : *edges) {
                auto n = inner_normal(e);
                // A one-point hull has an edge of zero length whose cross product is 0 with every
                // c; without the exemption the search would never end.
                if ((n[0] != 0 || n[1] != 0) && cross128(n[0], n[1], c[0], c[1]) == 0) ok = false;
            }
        if (ok) return c;
    }
}

bool is_mixed_cell(const HullEdge& e, const HullEdge& h, const std::array<std::int64_t, 2>& c) {
    auto ne = inner_normal(e), nh = inner_normal(h);
    // s·ne − s'·nh = −c by Cramer's rule; only the signs matter.
    const i128 det = cross128(ne[0], ne[1], -nh[0], -nh[1]);
    // Parallel edges span no cell, and Cramer's rule has no unique solution for them.
    if (det == 0) return false;
    const i128 s_num = cross128(-c[0], -c[1], -nh[0], -nh[1]);
    const i128 t_num = cross128(ne[0], ne[1], -c[0], -c[1]);
    auto positive = [&](i128 num) { return num != 0 && ((num > 0) == (det > 0)); };
    return positive(s_num) && positive(t_num);
}

// All |det A| solutions of x^u = κ1, x^v = κ2 (A has rows u, v): with
// U·A = H upper triangular, H·log x = U·log κ + 2πi·k, and k running over
// [0, h11) × [0, h22) gives every branch class exactly once.
std::vector<ComplexVector> binomial_solutions(Point2 u, Point2 v, double kappa1, double kappa2) {
    flint::FlintMat a(2, 2), h(2, 2), um(2, 2);
    a.set(0, 0, flint::FlintInteger::from_i64(u.x));
    a.set(0, 1, flint::FlintInteger::from_i64(u.y));
    a.set(1, 0, flint::FlintInteger::from_i64(v.x));
    a.set(1, 1, flint::FlintInteger::from_i64(v.y));
    flint::FlintMat::hnf_transform(h, um, a);
    const double two_pi = 2.0 * std::numbers::pi;
    // Complex logarithms of real κ: atan2 yields angle 0 for a positive value and π for a negative
    // one, so the sign survives taking the absolute value.
    const std::array<Complex, 2> logk{Complex(std::log(std::fabs(kappa1)), std::atan2(0.0, kappa1)),
                                      Complex(std::log(std::fabs(kappa2)), std::atan2(0.0, kappa2))};
    std::array<Complex, 2> rhs;
    for (int i = 0; i < 2; ++i)
        rhs[i] = static_cast<double>(um.get(i, 0).to_i64()) * logk[0] +
                 static_cast<double>(um.get(i, 1).to_i64()) * logk[1];
    const std::int64_t h11 = h.get(0, 0).to_i64(), h12 = h.get(0, 1).to_i64(), h22 = h.get(1, 1).to_i64();
    std::vector<ComplexVector> out;
    // The diagonal entries must be nonzero because both serve as divisors below; the caller
    // ensures it by skipping edge pairs with zero determinant. Their product in modulus is the
    // number of solutions.
    const std::int64_t n1 = h11 < 0 ? -h11 : h11, n2 = h22 < 0 ? -h22 : h22;
    out.reserve(static_cast<std::size_t>(n1 * n2));
    // For x² = 4, y = 3 the matrix is already diagonal with h11 = 2 and h22 = 1: k1 = 0 gives x =
    // 2, and k1 = 1 adds πi to log x and gives x = −2.
    for (std::int64_t k1 = 0; k1 < n1; ++k1)
        for (std::int64_t k2 = 0; k2 < n2; ++k2) {
            // The lower row of H involves only the second logarithm, so z2 comes first and is then
            // substituted into the upper row.
            const Complex z2 = (rhs[1] + Complex(0.0, two_pi * static_cast<double>(k2))) / static_cast<double>(h22);
            const Complex z1 =
                (rhs[0] + Complex(0.0, two_pi * static_cast<double>(k1)) - static_cast<double>(h12) * z2) /
                static_cast<double>(h11);
            out.push_back({std::exp(z1), std::exp(z2)});
        }
    return out;
}

}  // namespace

// Builds lower and upper chains over the sorted points and returns the corners counter-clockwise,
// the orientation inner_normal relies on. Empty input and single points come back as they are.
std::vector<Point2> convex_hull_2d(std::vector<Point2> pts) {
    if (pts.size() <= 1) return pts;
    std::sort(pts.begin(), pts.end(), [](Point2 a, Point2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    // unique removes only neighbouring duplicates, so it depends on the sort.
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() <= 2) return pts;
    std::vector<Point2> lower, upper;
    // Popping on a zero cross product as well drops points in the middle of an edge, so only true
    // corners remain. Points all on one line reduce to their two ends.
    for (const auto& q : pts) {
        while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), q) <= 0) lower.pop_back();
        lower.push_back(q);
    }
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
        while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
        upper.push_back(*it);
    }
    // Each chain ends at the point where the other begins, so one copy of each is removed before
    // joining.
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

// A segment yields two opposite edges, one normal for each side, and a single point yields one
// edge with zero direction.
std::vector<HullEdge> hull_edges(const std::vector<Point2>& p) {
    std::vector<HullEdge> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point2 a = p[i], b = p[(i + 1) % p.size()];
        out.push_back({a, b, {b.x - a.x, b.y - a.y}});
    }
    return out;
}

// Computes area(P + Q) − area(P) − area(Q). Two general linear polynomials have unit triangles as
// supports; their sum has doubled area 4, so 4 − 1 − 1 = 2 is halved to one root.
std::uint64_t support_mixed_volume(const std::vector<Point2>& s, const std::vector<Point2>& t) {
    const auto p = convex_hull_2d(s), q = convex_hull_2d(t);
    if (p.empty() || q.empty()) return 0;
    std::vector<Point2> sums;
    const std::size_t np = p.size(), nq = q.size();
    std::size_t a = bottom_most(p), b = bottom_most(q), walked_p = 0, walked_q = 0;
    while (walked_p < np || walked_q < nq) {
        // Every pushed point is a vertex of P plus a vertex of Q and so lies in the sum; the hull
        // taken afterwards discards those that are not corners.
        sums.push_back({p[a].x + q[b].x, p[a].y + q[b].y});
        const Point2 pa = p[a], pn = p[(a + 1) % np], qb = q[b], qn = q[(b + 1) % nq];
        const i128 c = cross128(static_cast<std::int64_t>(pn.x) - pa.x, static_cast<std::int64_t>(pn.y) - pa.y,
                                static_cast<std::int64_t>(qn.x) - qb.x, static_cast<std::int64_t>(qn.y) - qb.y);
        // A negative cross product means Q's edge has the smaller angle and is walked first.
        // Parallel edges advance together, which avoids a needless point along the combined edge.
        if (c <= 0 && walked_q < nq) {
            b = (b + 1) % nq;
            ++walked_q;
            if (c == 0 && walked_p < np) {
                a = (a + 1) % np;
                ++walked_p;
            }
        } else {
            a = (a + 1) % np;
            ++walked_p;
        }
    }
    const auto r = convex_hull_2d(std::move(sums));
    const i128 mv = twice_area(r) - twice_area(p) - twice_area(q);
    return mv <= 0 ? 0 : static_cast<std::uint64_t>(mv >> 1);
}

// No value means the count does not apply or an exponent is too large; 0 is a real answer, as for
// an empty support.
std::optional<std::uint64_t> mixed_volume_2d(const std::vector<GbPoly>& system) {
    if (system.size() != 2 || system[0].n_vars != 2 || system[1].n_vars != 2) return std::nullopt;
    auto s = support_points(system[0]), t = support_points(system[1]);
    if (!s || !t) return std::nullopt;
    return support_mixed_volume(*s, *t);
}

std::uint64_t bezout_bound(const std::vector<GbPoly>& system) {
    std::uint64_t b = 1;
    for (const auto& p : system) {
        const std::uint64_t d = p.is_zero() ? 1 : p.total_degree();
        // Dividing before multiplying detects overflow without causing it, and the result
        // saturates at the largest value. The test on d avoids dividing by zero for constants.
        if (d != 0 && b > std::numeric_limits<std::uint64_t>::max() / d) return std::numeric_limits<std::uint64_t>::max();
        b *= d;
    }
    return b;
}

bool prefer_polyhedral_start(const std::vector<GbPoly>& system) {
    if (system.size() != 2) return false;
    auto v = mixed_volume_2d(system);
    if (!v) return false;
    std::uint64_t b = 1;
    for (const auto& p : system) {
        const std::uint64_t d = p.is_zero() ? 1 : p.total_degree();
        b *= d;  // two degrees below 2^31 each cannot wrap
    }
    // Two polynomials with support 1, x, y, xy have mixed volume 2 against a degree product of 4,
    // so half the paths are saved. A count of 0 offers no start points and is declined.
    return *v != 0 && *v < b;
}

double coefficient_f64(const GbPoly& p, Point2 at) {
    Monomial m(p.n_vars, 0);
    if (m.size() > 0) m[0] = static_cast<std::uint32_t>(std::max(at.x, 0));
    if (m.size() > 1) m[1] = static_cast<std::uint32_t>(std::max(at.y, 0));
    auto it = p.terms.find(m);
    return it == p.terms.end() ? 1.0 : coefficient_f64(it->second);
}

std::vector<Monomial> polynomial_support(const GbPoly& p) {
    std::vector<Monomial> out;
    out.reserve(p.terms.size());
    for (const auto& [e, c] : p.terms) out.push_back(e);
    return out;
}

// Each returned cell holds two binomials and all their common solutions. An empty result covers
// both an oversized exponent and the absence of mixed cells.
std::vector<PolyhedralCell> polyhedral_start_system(const GbPoly& f, const GbPoly& g) {
    std::vector<PolyhedralCell> cells;
    auto sf = support_points(f), sg = support_points(g);
    if (!sf || !sg) return cells;
    const auto ef = hull_edges(convex_hull_2d(*sf)), eg = hull_edges(convex_hull_2d(*sg));
    // One lift has to serve all pairs: the cells then belong to a single subdivision, and their
    // solution counts add up to the mixed volume.
    const auto lift = generic_lift(ef, eg);
    for (const auto& e : ef)
        for (const auto& h : eg) {
            const Point2 u{e.start.x - e.end.x, e.start.y - e.end.y}, v{h.start.x - h.end.x, h.start.y - h.end.y};
            // |d| is the number of solutions of the cell's binomials; a zero would leave them with
            // a singular exponent matrix.
            const i128 d = cross128(u.x, u.y, v.x, v.y);
            if (d == 0 || !is_mixed_cell(e, h, lift)) continue;
            auto ratio = [](double c0, double c1) {
                return (std::fabs(c1) < 1e-14 ? -1.0 : -c1) / (std::fabs(c0) < 1e-14 ? 1.0 : c0);
            };
            // Setting c0·x^a0 + c1·x^a1 = 0 gives x^(a0 − a1) = −c1/c0. For 2x² − 8 with start (2,
            // 0) and end (0, 0), u is (2, 0) and k1 is 4, so x = ±2.
            const double k1 = ratio(coefficient_f64(f, e.start), coefficient_f64(f, e.end));
            const double k2 = ratio(coefficient_f64(g, h.start), coefficient_f64(g, h.end));
            PolyhedralCell cell;
            cell.start_system.push_back(binomial(f, e.start, e.end));
            cell.start_system.push_back(binomial(g, h.start, h.end));
            cell.start_solutions = binomial_solutions(u, v, k1, k2);
            cells.push_back(std::move(cell));
        }
    return cells;
}

}  // namespace quenlith::solver
