#pragma once

// Buchberger's algorithm with the sugar strategy, its critical-pair queue
// and the interreduction that turns a Gröbner basis into the reduced one.
// The run itself works on primitive integer polynomials (zpoly.hpp) with
// the criteria of Gebauer and Möller; the generators are interreduced
// before the first pair, and generators in one variable go to a gcd.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.hpp"

namespace quenlith::poly::groebner {

// Sugars and degrees are kept in 64 bits: a total degree of 32-bit
// exponents can pass 2^32 and would otherwise wrap the pair ranking.
struct CriticalPair {
    Monomial lcm;
    std::size_t i = 0;
    std::size_t j = 0;
    std::uint64_t sugar = 0;
    std::uint64_t degree = 0;
};

struct PairCandidate {
    Monomial lcm;
    std::size_t i = 0;
    std::uint64_t excess = 0;
};

// True when a ranks strictly below b in the queue (b is taken first): the
// smaller sugar, then the smaller lcm degree, then the larger i and j.
bool pair_ranks_below(const CriticalPair& a, const CriticalPair& b);

std::optional<PairCandidate> make_critical_pair(std::span<const GbPoly> basis, std::span<const std::uint64_t> sugars,
                                                MonomialOrder order, MonomialView m_new, std::size_t i);
bool pair_lcm_criterion(std::span<const GbPoly> basis, MonomialOrder order, MonomialView m_new, std::size_t i,
                        std::size_t j);
// With an order, pairs of equal sugar are taken by the smallest lcm in it
// (the normal strategy) before the ranking above.
std::vector<CriticalPair> pair_heap_rebuild(std::vector<CriticalPair> pairs,
                                            std::optional<MonomialOrder> order = std::nullopt);
std::optional<CriticalPair> pair_heap_pop(std::vector<CriticalPair>& heap,
                                          std::optional<MonomialOrder> order = std::nullopt);

// The reduced basis, sorted by leading monomial, greatest first. Throws
// ExponentOverflow and WorkBoundExceeded (zpoly.hpp); the basis entry points
// catch them.
// With `step_budget`, the run takes at most that many reduction steps (and
// never more than kMaxGroebnerReductionSteps) and subtracts what it took, so
// that a caller can bound many runs together.
std::vector<GbPoly> buchberger(std::vector<GbPoly> generators, MonomialOrder order,
                               std::uint64_t* step_budget = nullptr);
// Every element reduced by the others and made monic, zeros and redundant
// elements dropped, until no term of one is divisible by another's leading
// monomial; for a Gröbner basis that is the reduced basis.
void interreduce(std::vector<GbPoly>& polys, MonomialOrder order);

}  // namespace quenlith::poly::groebner
