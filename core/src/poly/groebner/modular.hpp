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
// Makes p (nonzero) monic.
void mod_make_monic(ModPoly& p, std::uint32_t prime);

// A polynomial reduced at its leading term by many reducers in turn, held
// as a geobucket: sorted parts of sizes growing by four, each reducer's
// multiple merged into the part of its size. A step costs about the
// reducer's length times the number of parts rather than the length of the
// whole polynomial, which in lex runs to hundreds of terms. The
// polynomial after each step is that of merging the multiple into the
// whole, term for term.
class ModTopReduction {
public:
    // For a prime below 2^31.
    ModTopReduction(const Ring& ring, std::uint32_t prime) : ring_(ring), prime_(prime) {}
    // Starts on p, whose storage the parts take.
    void start(ModPoly&& p);
    // Whether the polynomial is nonzero; then lead() is its leading
    // monomial (n entries, valid until the next step) and lead_deg() its
    // degree.
    bool nonzero();
    const std::uint32_t* lead() const { return lead_.data(); }
    std::uint64_t lead_deg() const { return lead_deg_; }
    // One step at the leading term (nonzero() true) by r (monic, its
    // leading monomial dividing it). Counts a step on the meter and the
    // parts on its storage.
    void step(const ModPoly& r, WorkMeter& meter);
    // The polynomial, monic where nonzero; the parts are left empty.
    ModPoly finish();

private:
    struct Part {
        ModPoly p;
        std::size_t head = 0;
        std::size_t live() const { return p.size() - head; }
    };
    void merge_into(std::size_t i, const ModPoly& b, std::size_t b_from, std::uint32_t s, const std::uint32_t* t,
                    std::uint64_t dt);
    std::uint64_t bytes() const;
    const Ring& ring_;
    std::uint32_t prime_;
    std::vector<Part> parts_;
    ModPoly scratch_;
    // The leading term once found (its terms taken from the parts' heads):
    // its monomial, degree and coefficient.
    bool found_ = false;
    std::vector<std::uint32_t> lead_;
    std::vector<std::uint32_t> t_;
    std::uint64_t lead_deg_ = 0;
    std::uint32_t lead_c_ = 0;
};

// Reduces p (monic reducers, coefficients modulo the prime) in place at its
// leading term until the finder has no reducer for it, and makes it monic.
// Every step counts on the meter and p on its storage. A caller that
// reduces many polynomials passes `work` (of the same ring and prime) to
// keep its buffers.
void mod_reduce_top(ModPoly& p, const Ring& ring, ModReducerFinder& finder, WorkMeter& meter, std::uint32_t prime,
                    ModTopReduction* work = nullptr);

// Whether the S-polynomial of f and g reduces to zero by the finder's
// images. Only leading terms are reduced: a leading term without a reducer
// already decides that the remainder is not zero. Every step counts on the
// meter and the polynomial being reduced on its storage; throws
// ExponentOverflow like the exact reduction.
bool mod_spoly_vanishes(const ModPoly& f, const ModPoly& g, const Ring& ring, ModReducerFinder& finder,
                        WorkMeter& meter);

}  // namespace quenlith::poly::groebner
