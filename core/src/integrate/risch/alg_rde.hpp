#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "field/alg_field.hpp"

namespace quenlith::integrate::risch {

using field::AlgElem;
using field::AlgField;
using field::RatFn;

// v' + f·v = g in K = Q(x)[y]/(q) by undetermined coefficients: v is sought as
// Σ c_{i,j}·x^j·y^i / E with E among 1, D0, …, D0^kAlgRdeMaxDenominatorPower
// (D0 the lcm of the denominators of f, g and D(y^e)) and x-degree d from 0 up
// to the bound clamped to [kAlgRdeMinXDegree, kMaxAlgRdeXDegree]. None means
// "not found within these bounds", not a proof that no solution exists; it is
// also the answer for a modulus of y-degree 0, for deg_y q past
// kMaxAlgRadicalIndex, and for an attempt whose system would pass
// kMaxAlgRdeSystemRows (that attempt is skipped).
inline constexpr std::size_t kAlgRdeMinXDegree = 6;
inline constexpr std::size_t kMaxAlgRdeXDegree = 48;
inline constexpr std::size_t kAlgRdeMaxDenominatorPower = 3;
inline constexpr std::size_t kMaxAlgRdeSystemRows = 4096;

// The largest x-degree (max of numerator and denominator degree) among the
// coefficients of f, g and D(y^e) for e < deg_y q, plus 2.
std::uint64_t alg_rde_degree_bound(const AlgField& field, const AlgElem& f, const AlgElem& g);
// Every v returned satisfies v' + f·v = g exactly.
std::optional<AlgElem> solve_alg_rde(const AlgField& field, const AlgElem& f, const AlgElem& g);
std::optional<AlgElem> solve_alg_rde_ratfn_coeff(const AlgField& field, const RatFn& f, const AlgElem& g);

}  // namespace quenlith::integrate::risch
