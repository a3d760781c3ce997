#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "field/number_field.hpp"

namespace quenlith::field {

// Gauss–Jordan elimination, first nonzero pivot, free unknowns set to zero.
// Every row must have n entries, rhs one entry per row, and n ≥ 1; a system
// of another shape panics.
std::optional<std::vector<mpq_class>> solve_linear_system_q(std::vector<std::vector<mpq_class>> rows,
                                                            std::vector<mpq_class> rhs, std::size_t n);
// Also none when a pivot has no inverse (a reducible defining polynomial).
std::optional<std::vector<NfElem>> solve_linear_system_k(const NumberField& k, std::vector<std::vector<NfElem>> rows,
                                                         std::vector<NfElem> rhs, std::size_t n);

}  // namespace quenlith::field
