#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "puiseux/kcurve.hpp"

namespace quenlith::puiseux {

// A norm over a field of degree k of a polynomial of degree n has degree
// k·n and is sampled at k·n + 1 points; past this degree no norm is formed.
inline constexpr std::uint64_t kMaxNormDegree = 4096;

// The distinct roots in K of g and the number of roots counted in gcds of
// degree ≥ 2 (or a linear gcd with no inverse), which are not returned.
std::pair<std::vector<NfElem>, std::uint64_t> kpoly_roots_in_k(const NumberField& k, std::span<const NfElem> g);
// N(y) = Res_z(m, g) for m made monic, so that N = Π g(θ, y) over the roots θ
// of m whatever the degrees of the samples; none past kMaxNormDegree.
std::optional<QPoly> kpoly_norm(const NumberField& k, std::span<const NfElem> g);
QPoly qpoly_rem(std::span<const mpq_class> a, std::span<const mpq_class> b);

struct KFactor {
    KPoly factor;
    std::uint64_t degree = 0;
};

// The roots in K and the monic irreducible factors of degree ≥ 2 of g, each
// once. `unsplit` is the degree of what could not be split (no shift made
// the norm square-free, a gcd failed in a reducible K): its roots are not
// known and its branches cannot be followed.
struct KSplit {
    std::vector<NfElem> roots;
    std::vector<KFactor> factors;
    std::uint64_t unsplit = 0;
};
KSplit kpoly_roots_and_factors(const NumberField& k, std::span<const NfElem> g);
// g(z + c).
KPoly kpoly_shift(const NumberField& k, const KPoly& g, const NfElem& c);

}  // namespace quenlith::puiseux
