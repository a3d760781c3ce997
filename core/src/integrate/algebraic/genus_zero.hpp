#pragma once

#include <cstdint>
#include <span>

#include "integrate/algebraic/residues.hpp"

namespace quenlith::integrate::algebraic {

// The answer of the logarithmic-part routes over poles of B: a torsion
// order, a proof that a residue component is not torsion, no decision, or
// a configuration the route does not take.
struct LogPartAnswer {
    enum class Kind : std::uint8_t { Torsion = 0, NonTorsion = 1, Undecided = 2, NotHandled = 3 };
    Kind kind = Kind::NotHandled;
    std::uint32_t order = 0;

    static LogPartAnswer not_handled() { return {Kind::NotHandled, 0}; }
    bool operator==(const LogPartAnswer&) const = default;
};

// Logarithmic parts of B·y·dx on y² = P with all poles at rational x, and
// with poles over a quadratic field. Neither route is built yet; both answer
// NotHandled, which the driver reports as not implemented.
LogPartAnswer log_part_rational_poles(const QPoly& p, std::span<const RatFn> weights,
                                      std::span<const LogPartResidue> residues);
LogPartAnswer log_part_quadratic_pole(const QPoly& p, std::span<const RatFn> weights,
                                      std::span<const LogPartResidue> residues);

}  // namespace quenlith::integrate::algebraic
