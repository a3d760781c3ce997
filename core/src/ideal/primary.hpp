#pragma once

// Radicals and primary decompositions of polynomial ideals over Q.
//
// Zero-dimensional ideals are handled completely: the radical by
// Seidenberg's lemma (adding the square-free part of a univariate element
// for every variable), the primary components by splitting along the
// factors of the minimal polynomial of a linear form that separates the
// points of the variety, each component's basis read off Q[x]/I by linear
// algebra (FGLM over the quotient) rather than computed from generators. A positive-dimensional piece is accepted only when
// it is visibly primary (after eliminating variables that occur linearly
// with a constant coefficient, nothing or a single polynomial is left);
// otherwise the decomposition reports that it is incomplete rather than
// call an ideal primary that may not be.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "flint/poly.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/errors.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::ideal {

using poly::groebner::GbPoly;
using poly::groebner::GroebnerBasis;
using poly::groebner::IdealError;
using poly::groebner::MonomialOrder;

// Normal forms are kept as dense vectors over the standard monomials and
// the minimal polynomials come from a dense elimination, so the dimension of
// Q[x]/I is bounded.
inline constexpr std::size_t kMaxQuotientDimension = 1024;
// Accepted splits nest at most this deep.
inline constexpr std::size_t kMaxDecompositionDepth = 48;
// Linear forms tried before the split gives up: the first few nearly
// always separate, and the last have coefficients up to 2^20, which a
// symmetric system of ten variables needs (on x_i² = 3 a form separates
// only when no sum of its coefficients with signs ±1 or 0 vanishes).
inline constexpr std::uint32_t kMaxSeparatingTries = 40;
// Terms of a polynomial after substituting an eliminated variable.
inline constexpr std::size_t kMaxEliminationTerms = std::size_t{1} << 14;

struct PrimaryComponent {
    GroebnerBasis primary;
    GroebnerBasis associated_prime;
};

// True when the basis (a Gröbner basis under `order`) has a leading
// monomial that is a pure power of every variable.
bool is_zero_dimensional_ideal(std::span<const GbPoly> basis, MonomialOrder order);
bool is_unit_ideal(std::span<const GbPoly> basis);

// The primitive integer polynomial with the roots of c0 + c1·t + …;
// nothing when every coefficient is zero.
std::optional<flint::FlintPoly> integer_model(std::span<const mpq_class> coefficients);

// The generator of the radical of (p): the product of p's distinct
// irreducible factors, primitive over Z. p itself when it has no repeated
// factor, or when a gcd is refused for its size.
GbPoly square_free_part(const GbPoly& p);

std::expected<GroebnerBasis, IdealError> radical(std::vector<GbPoly> generators, MonomialOrder order);
// `basis` is a Gröbner basis under `order`. The zero ideal is its own
// radical; any other positive-dimensional ideal is refused.
std::expected<GroebnerBasis, IdealError> radical_ideal(std::span<const GbPoly> basis, MonomialOrder order);

std::expected<std::vector<PrimaryComponent>, IdealError> primary_decomposition(std::vector<GbPoly> generators,
                                                                               MonomialOrder order);

// The associated primes of the zero-dimensional ideal the generators span,
// each as its reduced basis under `order`; the empty list for the unit
// ideal. Generators, not a Lex basis, are the cheaper start: the work is
// done on a GRevLex basis.
std::expected<std::vector<GroebnerBasis>, IdealError> zero_dimensional_primes(std::span<const GbPoly> generators,
                                                                              MonomialOrder order);

// The points of a zero-dimensional ideal through a primitive element of
// Q[x]/√I: a linear form ℓ = Σ form[k]·x_k separating them, its minimal
// polynomial there (square-free, primitive over Z; 1 for the unit ideal),
// and at every point x_k = coordinates[k](ℓ), constant term first. A
// positive-dimensional ideal is refused with NotSupported.
struct PrimitiveElement {
    std::vector<mpq_class> form;
    flint::FlintPoly minimal;
    std::vector<std::vector<mpq_class>> coordinates;
};
std::expected<PrimitiveElement, IdealError> zero_dimensional_points(std::span<const GbPoly> generators);

// A ∩ B for bases under `order`, by elimination of a new variable.
std::expected<GroebnerBasis, IdealError> ideal_intersection(std::span<const GbPoly> a, std::span<const GbPoly> b,
                                                            MonomialOrder order);
// Every polynomial of `a` reduces to zero modulo `b`, a Gröbner basis under
// `order`.
bool ideal_contained(std::span<const GbPoly> a, std::span<const GbPoly> b, MonomialOrder order);

}  // namespace quenlith::ideal
