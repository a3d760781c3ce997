#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "integrate/algebraic/jacobian_torsion.hpp"

namespace quenlith::integrate::algebraic {

// The torsion decision for one divisor: (root index, radicand, places,
// algebraic places); torsion_order in the integrator.
using TorsionOracle = std::function<TorsionAnswer(std::uint64_t, const QPoly&, std::span<const DivisorPlace>,
                                                  std::span<const AlgebraicPlace>)>;

// Trager's criterion over a Q-basis of the residues: one divisor per basis
// vector of the span of the residue vectors (each cut or padded to dim
// coordinates), Torsion(lcm of the orders) when every one is torsion, else
// the first other answer. Undecided for mismatched lists, no vectors, and an
// lcm of orders past 2³² − 1.
TorsionAnswer trager_log_part(std::uint64_t root_index, const QPoly& radicand, std::span<const DivisorPlace> places,
                              std::span<const std::vector<mpq_class>> place_residues,
                              std::span<const AlgebraicPlace> algebraic_places,
                              std::span<const std::vector<mpq_class>> algebraic_residues, std::uint64_t dim);

// The same with the torsion decision given.
TorsionAnswer trager_log_part_with(const TorsionOracle& torsion, std::uint64_t root_index, const QPoly& radicand,
                                   std::span<const DivisorPlace> places,
                                   std::span<const std::vector<mpq_class>> place_residues,
                                   std::span<const AlgebraicPlace> algebraic_places,
                                   std::span<const std::vector<mpq_class>> algebraic_residues, std::uint64_t dim);

}  // namespace quenlith::integrate::algebraic
