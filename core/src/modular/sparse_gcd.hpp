#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "fp/fp.hpp"
#include "fp/multipoly_fp.hpp"
#include "poly/errors.hpp"
#include "modular/interp.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::modular {

using poly::MultiPoly;
using poly::SparseGcdError;

// Word operations the Euclidean gcd of one modular image may take before
// the dense gcd over Z answers instead: in several variables every point
// the interpolation asks for costs one such gcd.
inline constexpr double kMaxSparseGcdImageWork = double(1 << 20);
// Word operations all the interpolations of one sparse gcd may take, oracle
// calls counted at their cost, before the dense gcd over Z answers instead:
// the calls multiply over the variables and each evaluates both inputs.
inline constexpr double kMaxSparseGcdWork = 2e8;

// The primitive gcd by modular sparse interpolation of its coefficients. The
// result is checked by exact division; when it fails the check the dense
// gcd is returned instead, normalised the same way.
std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound,
                                                    std::uint32_t degree_bound, std::uint64_t seed);

fp::FpPoly eval_all_but_first(const fp::MultiPolyFp& F, const std::vector<u64>& y);
PointOracle gcd_coefficient_oracle(const fp::MultiPolyFp& F, const fp::MultiPolyFp& G, u64 p,
                                   std::size_t k);

}  // namespace quenlith::modular
