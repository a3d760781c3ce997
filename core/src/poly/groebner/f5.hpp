#pragma once

// A signature-based Gröbner basis in the manner of Faugère's F5: pairs are
// taken by increasing signature and top-reduced only by reducers of smaller
// signature; the product criterion is the only pair criterion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "poly/groebner/gbpoly.hpp"

namespace quenlith::poly::groebner {

struct Signature {
    Monomial monomial;
    std::uint64_t index = 0;
    static Signature unit(std::size_t n_vars, std::uint64_t index) { return {Monomial(n_vars, 0), index}; }
};

struct LabeledPoly {
    Monomial sig_monomial;
    std::uint64_t sig_index = 0;
    GbPoly poly;
};

struct SignaturePair {
    Monomial sig_monomial;
    std::uint64_t sig_index = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t sig_degree = 0;
};

// Without the rewrite and syzygy criteria, a run may keep adding elements
// whose leading monomials are already leading monomials of the basis. Past
// this many such elements the run hands its collected polynomials (the same
// ideal) to Buchberger, which gives the same reduced basis and terminates.
inline constexpr std::size_t kMaxF5RedundantElements = 64;

std::optional<Signature> f5_pair_signature(const LabeledPoly& a, const LabeledPoly& b, MonomialOrder order);
bool f5_coprime(const GbPoly& f, const GbPoly& g, MonomialOrder order);
// Throws ExponentOverflow; the basis entry points catch it.
std::vector<GbPoly> f5(std::vector<GbPoly> generators, MonomialOrder order);

}  // namespace quenlith::poly::groebner
