#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

using poly::QPoly;

// Past this degree the logarithmic part is not read off the Rothstein–Trager
// resultant of the whole denominator, whose cost grows fast with the degree
// (1/(x^n + x + 1) takes 2.2 s at n = 41 and 13 s at n = 50): a denominator
// of higher degree is taken factor by factor.
inline constexpr std::int64_t kMaxLogPartDegree = 38;
// Past this degree an irreducible factor f gives the RootSum over its own
// roots β of the residue (a/f′)(β)·log(x − β), not the one over the roots z
// of its resultant of z·log(x − g(z)): finding g in Q(z) costs most of the
// time and grows fast with the degree (1/(x^n + x + 1): 0.07 s at n = 20,
// 0.4 s at n = 30, 1.8 s at n = 38; 1/(x^n + 7x^5 − 3x^2 + 11) twice that).
inline constexpr std::int64_t kMaxResultantFactorDegree = 29;

using SquarefreeDecomposition = std::vector<std::pair<QPoly, std::uint64_t>>;

// Yun's algorithm: monic square-free factors in ascending multiplicity.
std::optional<SquarefreeDecomposition> squarefree_decomposition(const QPoly& p);
// C_i with a / (M_0 ... M_{n-1}) = sum C_i / M_i; nothing for no moduli or
// moduli found not coprime.
std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& moduli);

// The logarithmic part of the integral of N/D (D monic square-free, N and D
// coprime) when every residue is rational.
std::optional<std::vector<kernel::ExprId>> emit_log_part(const QPoly& n, const QPoly& d, const QPoly& dprime,
                                                         kernel::ExprId var, const kernel::ExprPool& pool);
// p times the lcm of its denominators: an integer polynomial with p's roots.
flint::FlintPoly integer_multiple(const QPoly& p);
// Monic irreducible factors over Q, repeated by multiplicity.
std::optional<std::vector<QPoly>> irreducible_factors_over_q(const QPoly& p);
// The logarithmic part by the irreducible factors of D: log, atan and RootSum terms.
std::optional<std::vector<kernel::ExprId>> rational_log_part(const QPoly& n, const QPoly& d, kernel::ExprId var,
                                                             const kernel::ExprPool& pool);

// gcd(A − z·f′, f) over K = Q[z]/(r) for f irreducible: by Euclid's
// algorithm, and (the same monic gcd, or nothing) for deg r = deg f by
// writing the root of f as a polynomial in the residue.
std::optional<std::vector<std::vector<mpq_class>>> log_argument_gcd(const QPoly& f, const QPoly& a, const QPoly& fp,
                                                                    const QPoly& r);
std::optional<std::vector<std::vector<mpq_class>>> log_argument_by_residue_map(const QPoly& f, const QPoly& a,
                                                                               const QPoly& fp, const QPoly& r);

// An antiderivative of a rational function of var over Q (an unsimplified sum).
std::optional<kernel::ExprId> integrate_rational(kernel::ExprId expr, kernel::ExprId var,
                                                 const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
