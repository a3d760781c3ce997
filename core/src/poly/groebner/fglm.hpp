#pragma once

// Change of order from a reduced GRevLex basis of a zero-dimensional ideal
// to its reduced Lex basis (FGLM): monomials are visited in increasing Lex
// order and their normal forms tested for linear dependence over the
// standard monomials.

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

// The elimination keeps D x D dense rows and their combinations, so the
// quotient's dimension is bounded; past it the change of order declines and
// the caller computes the Lex basis directly.
inline constexpr std::size_t kMaxFglmDimension = 1024;
// Standard monomials of this degree or more make the change of order decline.
inline constexpr std::uint64_t kFglmMaxStaircaseDegree = 50;

// Row r is an integer vector with no content and R_r = Σ_k C_r[k]·v_k over
// the independent vectors v_k added so far (as given, rational): the
// elimination is fraction-free, so no rational gcd is taken per entry.
struct FglmLinearSystem {
    std::vector<std::vector<mpz_class>> rows;
    std::vector<std::size_t> pivots;
    std::vector<std::vector<mpz_class>> combinations;
    std::vector<std::uint64_t> limbs;  // of each row and its combination
    std::size_t added = 0;
    std::size_t width = 0;
};

using StaircaseIndex = absl::flat_hash_map<Monomial, std::size_t>;

bool is_zero_dimensional(std::span<const GbPoly> basis, std::size_t n_vars);
// Ascending GRevLex; nothing when it would pass kMaxFglmDimension or hold a
// monomial of degree kFglmMaxStaircaseDegree.
std::optional<std::vector<Monomial>> fglm_staircase(std::span<const GbPoly> basis, std::size_t n_vars);
std::vector<mpq_class> fglm_coordinates(const GbPoly& p, const StaircaseIndex& index, std::size_t width);
// v = Σ a_k v_k: the a_k; or nothing, and v is added as independent. With a
// meter, every row operation is a step merging the entries it touches, and
// the storage the operation may take is checked before it runs (what the
// rows hold is for the caller to hold).
std::optional<std::vector<mpq_class>> fglm_linear_algebra(FglmLinearSystem& sys, std::vector<mpq_class> v,
                                                          WorkMeter* meter = nullptr);
// Throws ExponentOverflow; the basis entry points catch it. Nothing also
// once an entry of the elimination passes `max_bits` bits, or the work
// passes the meter's bounds: the rows and normal forms kept count on its
// storage while the change of order runs.
std::optional<std::vector<GbPoly>> fglm(std::span<const GbPoly> basis, std::size_t n_vars, WorkMeter& meter,
                                        std::uint64_t max_bits = std::numeric_limits<std::uint64_t>::max());

// The same change of order over Z/p (p below 2^31), to any target order:
// `basis` is a reduced GRevLex basis over Z/p of a zero-dimensional ideal in
// n variables, as f4_basis gives it; the answer is the reduced basis under
// `target`, sorted by leading monomial, greatest first. Normal forms are
// vectors over the standard monomials, and multiplication by a variable is
// read off the normal forms of the border monomials, each found from a
// smaller one. Nothing when the staircase declines; every vector operation
// is a step on the meter and the vectors count on its storage.
std::optional<std::vector<ModPoly>> fglm_mod_p(const std::vector<ModPoly>& basis, std::size_t n, MonomialOrder target,
                                               std::uint32_t p, WorkMeter& meter);

}  // namespace quenlith::poly::groebner
