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

// A polynomial over Z/p for a word prime p (kZeroTestPrime unless a caller
// says otherwise), its terms sorted as a ZPoly's.
struct ModPoly {
    std::vector<std::uint32_t> exps;
    std::vector<std::uint64_t> degs;
    std::vector<std::uint32_t> coeffs;

    std::size_t size() const { return coeffs.size(); }
    bool empty() const { return coeffs.empty(); }
    const std::uint32_t* mono(std::size_t i, std::size_t n) const { return exps.data() + i * n; }
    std::uint64_t bytes() const;
};

// The monic image of p modulo the prime, or nothing when p's leading
// coefficient vanishes modulo it (its image would have another leading
// monomial).
std::optional<ModPoly> mod_image(const ZPoly& p, std::size_t n, std::uint32_t prime = kZeroTestPrime);

struct ModReducerFinder {
    virtual ~ModReducerFinder() = default;
    // The image of the reducer the exact reduction would take for the term.
    virtual const ModPoly* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) = 0;
};

// t·f for a monomial t; throws ExponentOverflow past the exponent bound.
ModPoly mod_mul_monomial(const ModPoly& f, const std::uint32_t* t, const Ring& ring);
// One step at p's leading term by r (monic, its leading monomial dividing
// p's): p less the multiple of r that cancels it, built in `scratch` and
// swapped in. Counts a step on the meter and p on its storage.
void mod_reduce_step(ModPoly& p, const ModPoly& r, ModPoly& scratch, const Ring& ring, WorkMeter& meter,
                     std::uint32_t prime);
// Makes p (nonzero) monic.
void mod_make_monic(ModPoly& p, std::uint32_t prime);
// Reduces p (monic reducers, coefficients modulo the prime) in place at its
// leading term until the finder has no reducer for it, and makes it monic.
// Every step counts on the meter and p on its storage.
void mod_reduce_top(ModPoly& p, const Ring& ring, ModReducerFinder& finder, WorkMeter& meter, std::uint32_t prime);

// Whether the S-polynomial of f and g reduces to zero by the finder's
// images. Only leading terms are reduced: a leading term without a reducer
// already decides that the remainder is not zero. Every step counts on the
// meter and the polynomial being reduced on its storage; throws
// ExponentOverflow like the exact reduction.
bool mod_spoly_vanishes(const ModPoly& f, const ModPoly& g, const Ring& ring, ModReducerFinder& finder,
                        WorkMeter& meter);

}  // namespace quenlith::poly::groebner
