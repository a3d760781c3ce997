#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "field/alg_field.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;
using field::AlgElem;
using field::AlgField;
using field::RatFn;

// [a_1, …, a_m] with p = a_1·a_2²·…·a_m^m, a_1 carrying the leading
// coefficient, absent multiplicities as 1; empty for a constant or zero p.
std::vector<QPoly> qpoly_squarefree(const QPoly& p);

// y^i / Π_k a_k^⌊k·i/n⌋ for i < n over y^n = P; none for n ≤ 1, for a field
// that cannot be built (P = 0, n past kMaxAlgRadicalIndex) and when an element
// fails the integrality test.
std::optional<std::vector<AlgElem>> radical_integral_basis(std::uint64_t n, const QPoly& p);

// Whether every coefficient of the characteristic polynomial of the element is
// a polynomial in x; false when the modulus defines no field.
bool is_integral_element(std::span<const QPoly> modulus, const AlgElem& element);

RatFn alg_trace(const AlgField& field, const AlgElem& element);

// Numerator of det(Tr(y^(i+j))); 1 for y-degree 0, zero when the modulus is
// not separable.
QPoly power_basis_discriminant(std::span<const QPoly> modulus);

}  // namespace quenlith::integrate::algebraic
