#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "puiseux/kcurve.hpp"

namespace quenlith::puiseux {

// Towers are kept at degree 16 over Q at most, so every linear system of an
// extension is at most 16 × 16.
inline constexpr std::uint64_t kMaxExtensionDegree = 16;

struct FieldExtension {
    QPoly modulus;           // μ, monic and irreducible over Q
    NfElem generator_image;  // K's generator in Q[z]/(μ)
    NfElem root_image;       // the adjoined root of ψ in Q[z]/(μ)
};

// K(β) for a root β of ψ over K, by a primitive element z + k·β, k = 1…8;
// none when ψ has degree below 2, the degree passes kMaxExtensionDegree, no
// candidate is primitive, or the minimal polynomial found is not irreducible
// over Q (then ψ is reducible over K, or K is no field).
std::optional<FieldExtension> nf_primitive_extension(const NumberField& k, std::span<const NfElem> psi);
// x with Σ x_i·v_i = w; none when the columns are dependent.
std::optional<std::vector<mpq_class>> qmatrix_solve(const std::vector<std::vector<mpq_class>>& columns,
                                                    const std::vector<mpq_class>& rhs, std::size_t n);
std::vector<mpq_class> kpoly_flat_coordinates(std::size_t n, std::size_t d, const NumberField& k,
                                              std::span<const NfElem> element);
KPoly kpoly_reduce_mod(const NumberField& k, const KPoly& a, const KPoly& b);

}  // namespace quenlith::puiseux
