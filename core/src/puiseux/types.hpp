#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quenlith::puiseux {

using poly::QPoly;

// c·x^i·y^j of a bivariate polynomial over Q.
struct CurveTerm {
    std::uint32_t x_degree = 0;
    std::uint32_t y_degree = 0;
    mpq_class coefficient;
};

// Key of a curve map: rational x-exponent first, then y-degree, so the first
// key of a map carries the curve's least x-exponent.
struct CurveExponent {
    mpq_class x_exponent;
    std::uint32_t y_degree = 0;

    friend bool operator<(const CurveExponent& a, const CurveExponent& b) {
        int c = cmp(a.x_exponent, b.x_exponent);
        return c != 0 ? c < 0 : a.y_degree < b.y_degree;
    }
    friend bool operator==(const CurveExponent& a, const CurveExponent& b) {
        return a.x_exponent == b.x_exponent && a.y_degree == b.y_degree;
    }
};

// F(x, y) = Σ c·x^e·y^j with rational e; no entry is zero, the empty map is
// the zero curve.
using QCurve = std::map<CurveExponent, mpq_class>;
using QDegreeMap = std::map<std::uint32_t, mpq_class>;

struct QSeriesTerm {
    mpq_class exponent;
    mpq_class coefficient;
};

// `stopped`: the recursion gave up before the bound (depth limit, an edge
// past the factorisation bounds), so only the terms below the last one found
// are known.
struct QPartialBranch {
    std::vector<QSeriesTerm> terms;
    bool exact = true;
    bool stopped = false;
};

// An edge of the lower Newton polygon with γ > 0; the points carry no
// coefficients, the caller reads them from its own curve.
struct NewtonEdge {
    mpq_class gamma;
    std::vector<CurveExponent> points;
};

// y(x) = Σ c·x^e, exactly when `precision` is absent, else up to O(x^N).
struct RationalBranch {
    std::vector<QSeriesTerm> terms;
    std::uint64_t ramification = 1;
    std::optional<mpq_class> precision;
};

// A monic irreducible factor over Q of degree at least 1.
struct QFactor {
    QPoly factor;
    std::uint64_t degree = 0;
};

}  // namespace quenlith::puiseux
