#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "fp/fp.hpp"
#include "fp/multipoly_fp.hpp"
#include "poly/errors.hpp"

namespace quenlith::modular {

using fp::InterpRng;
using fp::u64;
using poly::SparseInterpError;

// Black boxes return residues; anything a caller's oracle cannot answer it
// reports by throwing, which ends the whole interpolation.
using UniOracle = std::function<u64(u64)>;
using PointOracle = std::function<u64(const std::vector<u64>&)>;
using VectorOracle = std::function<std::vector<u64>(const std::vector<u64>&)>;

// (coefficient, exponent) pairs.
using InterpTerms = std::vector<std::pair<u64, std::uint32_t>>;
using fp::FpTermMap;

// The deepest variable list the recursive interpolation accepts.
inline constexpr std::size_t kMaxInterpVariables = 256;
// Work one multivariate interpolation may do, in field operations: oracle
// calls (charged 64 each) and dense solves (n³) multiply over the levels,
// so large bounds in several variables are refused rather than left running.
inline constexpr std::uint64_t kMaxInterpWork = 1000000000ULL;
// Random nonzero points at which an interpolated polynomial is compared
// with its oracle: a term or degree bound that is too small otherwise gives
// a wrong polynomial without a sign.
inline constexpr int kInterpCheckPoints = 4;
// What one oracle call is charged when its caller says nothing of its cost.
inline constexpr std::uint64_t kOracleCallWork = 64;

std::expected<InterpTerms, SparseInterpError> sparse_interp_univariate(const UniOracle& oracle, u64 term_bound,
                                                                       u64 prime);
std::expected<InterpTerms, SparseInterpError> ben_or_tiwari(const UniOracle& oracle, u64 term_bound, u64 p,
                                                            u64 omega, InterpRng& rng);
std::expected<void, SparseInterpError> find_roots_mod_p(const fp::FpPoly& f, u64 p, InterpRng& rng,
                                                        std::vector<u64>& out);

std::expected<fp::MultiPolyFp, SparseInterpError> sparse_interp(const PointOracle& oracle,
                                                                      const std::vector<kernel::ExprId>& vars,
                                                                      u64 term_bound, std::uint32_t degree_bound,
                                                                      u64 prime, u64 seed,
                                                                      u64 oracle_cost = kOracleCallWork);
// The oracle calls `sparse_interp` makes when the univariate step in
// variable i finds terms[i] terms; saturates instead of overflowing.
double zippel_call_estimate(const std::vector<double>& terms, u64 term_bound, std::uint32_t degree_bound);
std::expected<FpTermMap, SparseInterpError> zippel_interp(const PointOracle& oracle, std::size_t n, u64 term_bound,
                                                        std::uint32_t degree_bound, u64 p, u64 omega,
                                                        InterpRng& rng);
std::expected<std::vector<FpTermMap>, SparseInterpError> zippel_interp_vector(const VectorOracle& oracle,
                                                                            std::size_t c, std::size_t width,
                                                                            u64 term_bound,
                                                                            std::uint32_t degree_bound, u64 p,
                                                                            u64 omega, InterpRng& rng);

// p ≤ 2·T without wrapping for T ≥ 2^63.
inline bool prime_too_small(u64 p, u64 t) { return static_cast<fp::u128>(p) <= static_cast<fp::u128>(t) * 2; }

}  // namespace quenlith::modular
