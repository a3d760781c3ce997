#pragma once

#include <cstdint>
#include <span>

#include "integrate/algebraic/jacobian_torsion.hpp"
#include "integrate/algebraic/residues.hpp"

namespace quenlith::integrate::algebraic {

    Kind kind = Kind::Undecided;
    std::uint32_t order = 0;

    static TorsionAnswer torsion(std::uint32_t n) { return {Kind::Torsion, n}; }
    static TorsionAnswer non_torsion() { return {Kind::NonTorsion, 0}; }
    static TorsionAnswer undecided() { return {Kind::Undecided, 0}; }
    bool operator==(const TorsionAnswer&) const = default;
};

// Whether the residue divisor of a logarithmic part on y² = P is torsion in
// the Jacobian. The torsion test is not built yet: every divisor is
// Undecided, which the driver reports as not implemented.
TorsionAnswer find_order(const QPoly& p, std::span<const ResiduePlace> places);

}  // namespace quenlith::integrate::algebraic
