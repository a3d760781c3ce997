#pragma once

// Real numbers named exactly: rationals, the real roots of irreducible
// rational polynomials by their index, and constant expressions known
// through balls; their rational enclosures, their order, and the radical
// forms of the roots that have one.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"
#include "poly/real_roots.hpp"

namespace quenlith::poly {

// Precisions of the ball comparisons, doubling from the first to the last.
inline constexpr std::uint32_t kRealPointFirstPrec = 128;
inline constexpr std::uint32_t kRealPointLastPrec = 2048;

// A real number: a rational, the index-th real root of an irreducible
// polynomial of degree 2 or more (the poly-th of a RealRootTable), or a
// constant expression known through balls. `expr` is its exact value as an
// expression, which a root without a radical form lacks.
struct RealPoint {
    enum Kind : std::uint8_t { Rational, Algebraic, Constant } kind = Rational;
    mpq_class q;
    std::size_t poly = 0, index = 0;
    std::optional<kernel::ExprId> expr;
};

RealPoint rational_point(const mpq_class& q);
RealPoint algebraic_point(std::size_t poly, std::size_t index, std::optional<kernel::ExprId> expr);
RealPoint constant_point(kernel::ExprId expr);

// The real roots of the irreducible polynomials met in one computation, each
// polynomial isolated once: a root is named by its polynomial and index, and
// two names are the same number exactly when they are equal. The constants
// of the points it encloses are expressions of `pool`.
class RealRootTable {
public:
    struct Entry {
        QPoly q;  // monic, irreducible over Q
        flint::FlintPoly z;
        std::vector<RootInterval> roots;  // ascending
    };

    explicit RealRootTable(const kernel::ExprPool& pool) : pool_(pool) {}

    // The index of q's entry; none when its roots cannot be isolated.
    std::optional<std::size_t> add(const QPoly& q);
    const Entry& at(std::size_t i) const { return entries_[i]; }

    // Rational numbers at or beyond the ends of a point: a root refined to
    // width 2^(-prec), a constant's ball at precision prec.
    std::optional<std::pair<mpq_class, mpq_class>> enclose(const RealPoint& p, std::uint32_t prec) const;

    // -1, 0 or 1; nothing when the balls cannot tell. Two constants, or a
    // constant and another point, that are equal are never told apart by
    // balls: their equality is the caller's to decide first.
    std::optional<int> compare(const RealPoint& a, const RealPoint& b) const;

private:
    const kernel::ExprPool& pool_;
    std::deque<Entry> entries_;
};

// The radical form of the index-th of the count real roots of q (monic,
// irreducible, of degree 2 or more): quadratics by their formula, binomials
// t^n + c by a real n-th root; nothing otherwise.
std::optional<kernel::ExprId> radical_form(const QPoly& q, std::size_t index, std::size_t count,
                                           const kernel::ExprPool& pool);

}  // namespace quenlith::poly
