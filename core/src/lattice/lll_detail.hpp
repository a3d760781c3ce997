#pragma once

// The two engines behind lll_reduce. Both follow the same path of size
// reductions and exchanges; they differ in how they know the Gram–Schmidt
// data each decision reads.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>

#include "lattice/lll.hpp"

namespace quenlith::lattice::detail {

struct Scratch {
    mpz_class u, v, w, g;
};

// r = the float of kLllRoundingBits bits nearest to lam/d (d > 0), rounded
// to an integer with halves away from zero; 0 when that float is not finite.
void round_coefficient(mpz_class& r, const mpz_class& lam, const mpz_class& d, Scratch& s);
// One coefficient t/d (d > 0) of the row being size-reduced, brought to
// |t/d| ≤ 1/2 by subtracting its rounded value until it needs nothing.
void reduce_coefficient(mpz_class& t, const mpz_class& d, Scratch& s);
// B_k ≥ (δ − μ²)·B_{k−1} for B_k = d_{k+1}/d_k, B_{k−1} = d_k/d_{k−1},
// μ = lam/d_k; all d > 0.
bool lovasz_integral(const mpz_class& d_next, const mpz_class& d_k, const mpz_class& d_prev, const mpz_class& lam,
                     const mpq_class& delta, Scratch& s);

// Reduces b from position k with steps already taken, on exact integral
// Gram–Schmidt data.
std::expected<void, LatticeError> integral_reduce(Basis& b, std::size_t k, std::uint64_t steps,
                                                  const mpq_class& delta);

// Reduces b on floating-point Gram–Schmidt data with error bounds, deciding
// exactly where they do not. False when it stopped early because the floats
// could not serve this basis; b, k and steps then hold the state reached,
// for integral_reduce to go on from.
std::expected<bool, LatticeError> float_reduce(Basis& b, std::size_t& k, std::uint64_t& steps,
                                               const mpq_class& delta);

}  // namespace quenlith::lattice::detail
