#pragma once

// Weierstrass models of y² = P(x) for a square-free P of degree 3 or 4, and
// the chord-and-tangent group law with the line functions built on it.
// Everything is exact over Q.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;

// Y² = X³ + a·X + b, reached from v² = c3·u³ + c2·u² + c1·u + c0 by
// X = scale·u + shift/3, Y = scale·v.
struct ShortWeierstrass {
    mpq_class a;
    mpq_class b;
    mpq_class scale;  // c3
    mpq_class shift;  // c2
    bool operator==(const ShortWeierstrass&) const = default;
};

// The model of a quartic through its rational root `root`: a point (x, y)
// with x ≠ root goes to u = 1/(x − root), v = y·u², then as for
// ShortWeierstrass; (root, 0) lies at infinity of the model.
struct WeierstrassCurve {
    mpq_class a;
    mpq_class b;
    mpq_class root;
    mpq_class scale;
    mpq_class shift;
    bool operator==(const WeierstrassCurve&) const = default;
};

// A quartic y² = P(x) through its rational point (e, f), f ≠ 0, as the
// cubic v² = S(u) with the data of the change of variables.
struct QuarticCubicMap {
    std::vector<mpq_class> cubic;  // S0..S3, not trimmed
    mpq_class e;
    mpq_class f;
    mpq_class alpha;
    mpq_class d3;
    mpq_class d4;
    bool operator==(const QuarticCubicMap&) const = default;
};

std::optional<ShortWeierstrass> cubic_to_weierstrass(const QPoly& c);
// u⁴·P(x0 + 1/u) as four coefficients, or none when deg P ≠ 4 or P(x0) ≠ 0.
std::optional<std::vector<mpq_class>> quartic_to_cubic(const QPoly& p, const mpq_class& x0);
std::optional<WeierstrassCurve> weierstrass_model(const QPoly& p, const mpq_class& x0);
std::optional<QuarticCubicMap> quartic_weierstrass_map(const QPoly& p, const mpq_class& e, const mpq_class& f);
std::optional<std::pair<mpq_class, mpq_class>> quartic_point_to_cubic(const QuarticCubicMap& map, const mpq_class& x,
                                                                      const mpq_class& y);
mpq_class ec_discriminant(const mpq_class& a, const mpq_class& b);
bool ec_is_nonsingular(const mpq_class& a, const mpq_class& b);
std::vector<mpq_class> coeff_convolve(const std::vector<mpq_class>& p, const std::vector<mpq_class>& q);

// The identity O or an affine point of Y² = X³ + a·X + b.
//
// The group law sees only a. Two affine points with equal X that are neither
// equal nor opposite cannot both lie on one such curve; the operations refuse
// them (none) instead of doubling through a division by 2·y = 0 or building a
// meaningless point.
struct EcPoint {
    bool infinity = true;
    mpq_class x;
    mpq_class y;

    static EcPoint identity() { return {}; }
    static EcPoint affine(mpq_class x, mpq_class y) { return {false, std::move(x), std::move(y)}; }
    bool is_identity() const { return infinity; }

    static std::optional<EcPoint> add(const mpq_class& a, const EcPoint& p, const EcPoint& q);
    static EcPoint neg(const EcPoint& p);
    static std::optional<EcPoint> mul(const mpq_class& a, std::uint64_t n, const EcPoint& p);
    // The least k in 1..12 with k·P = O; none past 12 (the largest torsion
    // order over Q) and for a refused addition.
    static std::optional<std::uint32_t> torsion_order(const mpq_class& a, const EcPoint& p);
    static bool is_on_curve(const mpq_class& a, const mpq_class& b, const EcPoint& p);

    bool operator==(const EcPoint& o) const {
        return infinity == o.infinity && (infinity || (x == o.x && y == o.y));
    }
};

// Y − slope·X − intercept, or X − x0.
struct LineFactor {
    enum class Kind : std::uint8_t { Line, Vertical };
    Kind kind;
    mpq_class slope;      // Line
    mpq_class intercept;  // Line
    mpq_class x0;         // Vertical

    static LineFactor line(mpq_class slope, mpq_class intercept) {
        return {Kind::Line, std::move(slope), std::move(intercept), {}};
    }
    static LineFactor vertical(mpq_class x0) { return {Kind::Vertical, {}, {}, std::move(x0)}; }
    bool operator==(const LineFactor& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::Line ? slope == o.slope && intercept == o.intercept : x0 == o.x0;
    }
};

// Product of the numerator factors over the product of the denominator
// factors; empty lists stand for 1.
struct LineFunction {
    std::vector<LineFactor> numerator;
    std::vector<LineFactor> denominator;
    bool operator==(const LineFunction&) const = default;
};

struct LineStep {
    std::vector<LineFactor> numerator;
    std::vector<LineFactor> denominator;
    EcPoint point;
};

std::optional<LineStep> chord_line(const mpq_class& a, const EcPoint& p, const EcPoint& q);
LineStep tangent_line(const mpq_class& a, const EcPoint& p);
void cancel_line_factors(LineFunction& f);
// The function with divisor Σ mᵢ·(Pᵢ) − (Σ mᵢ)·(O); none when the points do
// not sum to O (the divisor is not principal) or an addition is refused.
std::optional<LineFunction> divisor_function(const mpq_class& a,
                                             const std::vector<std::pair<EcPoint, std::int64_t>>& terms);
std::optional<LineFunction> miller_function(const mpq_class& a, const EcPoint& p, std::uint32_t n);

}  // namespace quenlith::integrate::algebraic
