#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "field/alg_field.hpp"
#include "field/number_field.hpp"
#include "puiseux/types.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;
using field::NfElem;
using field::RatFn;

// One place of the residue divisor of Σ w_i·y^i·dx on y^n = P(x).
struct ResiduePlace {
    mpq_class x;        // 0 at infinity
    mpq_class residue;  // never zero
    std::uint64_t branch = 0;
    std::int64_t ramification = 1;
    bool at_infinity = false;
};

// A simple pole class of A + B·y on y² = P away from the roots of P whose
// places are not rational: the residues a ± b·√P(α) as elements of
// Q[z]/(factor).
struct LogPartResidue {
    QPoly factor;
    NfElem a_residue;
    NfElem b_residue;
    std::uint64_t degree = 0;
};

// Places over rational x with a nonzero residue, as (y, place). Each residue
// is exact: the series are taken to the precision the valuations at the place
// ask for, and a branch known to too low an order is not used.
std::vector<std::pair<mpq_class, ResiduePlace>> residue_divisor_finite(std::uint64_t n, const QPoly& p,
                                                                       std::span<const RatFn> weights);
std::vector<std::pair<mpq_class, ResiduePlace>> residue_divisor_infinite(std::uint64_t n, const QPoly& p,
                                                                         std::span<const RatFn> weights);
std::vector<std::pair<mpq_class, ResiduePlace>> residue_divisor(std::uint64_t n, const QPoly& p,
                                                                std::span<const RatFn> weights);
std::vector<ResiduePlace> residue_divisor_finite_places(std::uint64_t n, const QPoly& p,
                                                        std::span<const RatFn> weights);
std::vector<ResiduePlace> residue_divisor_infinite_places(std::uint64_t n, const QPoly& p,
                                                          std::span<const RatFn> weights);
std::vector<ResiduePlace> residue_divisor_places(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights);
mpq_class divisor_residue_sum(std::span<const ResiduePlace> places);

// The residue sum of the places found plus the conjugate pairs of
// log_part_residues; zero is necessary for a complete divisor, not
// sufficient (missed conjugate residues cancel).
mpq_class residue_divisor_defect(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights);

// True only when the residue divisor together with log_part_residues
// accounts for every place where B·y·dx on y² = P may have a residue: n = 2,
// weights [0, B], every rational pole of B either under a root of P of odd
// multiplicity (a place fixed by y ↦ −y, residue 0) or with both places
// expanded, every irreducible pole factor of degree ≥ 2 under such a root or
// listed by log_part_residues, and, for even deg P, both places at infinity
// expanded or no pole there.
bool residue_divisor_is_complete(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights);

// The rational branches of w = 1/y in s = 1/x at s = 0 on y^n = P(x).
std::vector<puiseux::RationalBranch> curve_at_infinity_branches(std::uint64_t n, const QPoly& p,
                                                                       std::uint32_t order);

std::vector<LogPartResidue> log_part_residues(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights);

}  // namespace quenlith::integrate::algebraic
