#pragma once

// Images of a Buchberger run's polynomials modulo a word-size prime. Most
// S-polynomials of a run reduce to zero, and over Q those reductions are
// the expensive ones: they go through the intermediate elements, whose
// coefficients are far larger than the reduced basis's. Their images
// reduce in machine words; an S-polynomial whose image vanishes is put
// aside, and the candidate basis is checked over Q at the end (zpoly.hpp
// holds the exact arithmetic, buchberger.cpp the check).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

// The largest prime below 2^31 − 1: products of two residues fit in 64 bits.
inline constexpr std::uint32_t kZeroTestPrime = 2147483629;

// A monic polynomial over Z/kZeroTestPrime, its terms sorted as a ZPoly's.
struct ModPoly {
    std::vector<std::uint32_t> exps;
    std::vector<std::uint64_t> degs;
    std::vector<std::uint32_t> coeffs;

    std::size_t size() const { return coeffs.size(); }
    std::uint64_t bytes() const;
};

// The monic image of p, or nothing when p's leading coefficient vanishes
// modulo the prime (its image would have another leading monomial).
std::optional<ModPoly> mod_image(const ZPoly& p, std::size_t n);

struct ModReducerFinder {
    virtual ~ModReducerFinder() = default;
    // The image of the reducer the exact reduction would take for the term.
    virtual const ModPoly* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) = 0;
};

// Whether the S-polynomial of f and g reduces to zero by the finder's
// images. Only leading terms are reduced: a leading term without a reducer
// already decides that the remainder is not zero. Every step counts on the
// meter and the polynomial being reduced on its storage; throws
// ExponentOverflow like the exact reduction.
bool mod_spoly_vanishes(const ModPoly& f, const ModPoly& g, const Ring& ring, ModReducerFinder& finder,
                        WorkMeter& meter);

}  // namespace quenlith::poly::groebner
