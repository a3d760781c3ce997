#pragma once

#include "integrate/risch/exp_case_sqrt.hpp"

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;

// L = K[β]/(β² − d(α)) over K = Q[t]/(m): an element a + b·β as (a, b).
using TowerElem = std::pair<QPoly, QPoly>;

// γ = k·α + β generating L over Q: its minimal polynomial (monic, degree
// 2·deg m) and α, β as polynomials in γ.
struct PrimitiveElement {
    QPoly minpoly;
    QPoly alpha;
    QPoly beta;
};

// Q(√r, √(d0 + d1√r)) when normal of degree 4: conjugates are the images of
// γ under identity, β ↦ −β, (α ↦ −α, β ↦ β′), (α ↦ −α, β ↦ −β′).
struct QuarticGaloisTower {
    QPoly minpoly;
    QPoly alpha;
    QPoly beta;
    std::vector<QPoly> conjugates;
};

// Q(α, β, β′) of degree 8 with α² = r, β² = d0 + d1·α, β′² = d0 − d1·α.
struct OcticTower {
    QPoly minpoly;
    QPoly alpha;
    QPoly beta;
    QPoly beta_conj;
};

// s ≥ 0 with s² = q; none for q < 0 or a non-square.
using risch::exact_rational_sqrt;
// (x, y) with (x + y√c)² = a + b√c; c = 0 with b = 0 and a not a square
// panics (a division by zero).
std::optional<std::pair<mpq_class, mpq_class>> quadratic_sqrt(const mpq_class& a, const mpq_class& b,
                                                              const mpq_class& c);
// x with Σ x_j·columns[j] = rhs on the first n rows; none when singular.
std::optional<std::vector<mpq_class>> solve_columns_q(std::span<const std::vector<mpq_class>> columns,
                                                      std::span<const mpq_class> rhs, std::size_t n);
std::vector<mpq_class> tower_coordinates(const TowerElem& e, std::size_t n);
QPoly qpoly_rem(const QPoly& a, const QPoly& m);
QPoly qpoly_square_mod(const QPoly& m, const QPoly& y);
QPoly signed_radicand(const mpq_class& d0, const mpq_class& d1, const QPoly& alpha, std::int64_t k);
// p(y) mod m.
QPoly qpoly_compose_mod(const QPoly& p, const QPoly& y, const QPoly& m);

std::optional<PrimitiveElement> primitive_element(const QPoly& m, const QPoly& d);
std::optional<QuarticGaloisTower> galois_tower_quartic(const QPoly& c, const QPoly& d);
std::optional<OcticTower> galois_tower_octic(const QPoly& c, const QPoly& d);

}  // namespace quenlith::integrate::algebraic
