#pragma once

// Buchberger's algorithm with the sugar strategy, its critical-pair queue
// and the interreduction that turns a Gröbner basis into the reduced one.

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

// True when a ranks strictly below b in the queue (b is taken first).
bool pair_ranks_below(const CriticalPair& a, const CriticalPair& b);

std::optional<PairCandidate> make_critical_pair(std::span<const GbPoly> basis, std::span<const std::uint64_t> sugars,
                                                MonomialOrder order, MonomialView m_new, std::size_t i);
bool pair_lcm_criterion(std::span<const GbPoly> basis, MonomialOrder order, MonomialView m_new, std::size_t i,
                        std::size_t j);
std::vector<CriticalPair> pair_heap_rebuild(std::vector<CriticalPair> pairs);
std::optional<CriticalPair> pair_heap_pop(std::vector<CriticalPair>& heap);

void buchberger_update_pairs(std::span<const GbPoly> basis, std::span<const std::uint64_t> sugars,
                             std::vector<CriticalPair>& pairs, std::size_t j, MonomialOrder order);

// Throws ExponentOverflow; the basis entry points catch it. With a budget,
// every reduction spends from it and WorkBoundExceeded ends the run.
std::vector<GbPoly> buchberger(std::vector<GbPoly> generators, MonomialOrder order, std::uint64_t* budget = nullptr);
void interreduce(std::vector<GbPoly>& polys, MonomialOrder order, std::uint64_t* budget = nullptr);

}  // namespace quenlith::poly::groebner
