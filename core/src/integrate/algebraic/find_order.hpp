#pragma once

#include <span>

#include "integrate/algebraic/jacobian_torsion.hpp"
#include "integrate/algebraic/residues.hpp"

namespace quenlith::integrate::algebraic {

// Whether the residue divisor of a logarithmic part on y² = P is torsion in
// the Jacobian. The torsion test is not built yet: every divisor is
// Undecided, which the driver reports as not implemented.
TorsionAnswer find_order(const QPoly& p, std::span<const ResiduePlace> places);

}  // namespace quenlith::integrate::algebraic
