#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "integrate/algebraic/residues.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::algebraic {

using poly::QPoly;

// The answer of every torsion test; the order means something only for
// Torsion, and is then at least 1.
struct TorsionAnswer {
    enum class Kind : std::uint32_t { Torsion = 0, NonTorsion = 1, Undecided = 2 };
    Kind kind = Kind::Undecided;
    std::uint32_t order = 0;

    static TorsionAnswer torsion(std::uint32_t order) { return {Kind::Torsion, order}; }
    static TorsionAnswer non_torsion() { return {Kind::NonTorsion, 0}; }
    static TorsionAnswer undecided() { return {Kind::Undecided, 0}; }
    bool is_torsion() const { return kind == Kind::Torsion; }
    bool operator==(const TorsionAnswer& o) const {
        return kind == o.kind && (kind != Kind::Torsion || order == o.order);
    }
};

// A finite rational point of y² = P(x) with its coefficient in a divisor.
struct DivisorPoint {
    mpq_class x;
    mpq_class y;
    mpz_class multiplicity;
};

// The points (x_poly(t), y_poly(t)) for the roots t of theta_poly, each with
// the same multiplicity; with all_conjugates clear the place stands for one
// point over Q[t]/(theta_poly) (modulo a prime: the smallest root only).
struct AlgebraicPlace {
    QPoly theta_poly;
    QPoly x_poly;
    QPoly y_poly;
    mpz_class multiplicity;
    bool all_conjugates = false;
};

// A place of the residue divisor as the residue computation gives it: its y
// and the place, whose residue is the place's multiplicity.
using DivisorPlace = std::pair<mpq_class, ResiduePlace>;

// --- Mumford-form arithmetic ------------------------------------------------

// Residues modulo p, lowest degree first, trimmed; zero is the empty list.
using FpPoly = std::vector<std::uint64_t>;

struct FpCurve {
    FpPoly coefficients;  // monic, degree 2g + 1
    std::uint64_t p = 0;
    std::uint64_t g = 0;
};

struct QCurve {
    QPoly coefficients;  // monic, degree 2g + 1
    std::uint64_t g = 0;
};

// (u, v): u monic, deg v < deg u, u | f − v²; the identity is ([1], []).
struct FpMumford {
    FpPoly u;
    FpPoly v;
    bool operator==(const FpMumford&) const = default;
};
struct QMumford {
    QPoly u;
    QPoly v;
    bool operator==(const QMumford&) const = default;
};

std::optional<std::uint64_t> rational_mod_p(const mpq_class& q, std::uint64_t p);
std::optional<FpPoly> qpoly_mod_p(const QPoly& a, std::uint64_t p);

FpMumford fp_point_divisor(std::uint64_t p, std::uint64_t x0, std::uint64_t y0);
FpMumford fp_mumford_add(const FpCurve& curve, const FpMumford& a, const FpMumford& b);
FpMumford fp_mumford_mul(const FpCurve& curve, std::uint64_t k, const FpMumford& d);
FpMumford fp_mumford_neg(std::uint64_t p, const FpMumford& d);
QMumford q_mumford_add(const QCurve& curve, const QMumford& a, const QMumford& b);
// The height of k·D grows with k² when D is not torsion; callers keep k
// within kMaxExactTorsionMultiplier.
QMumford q_mumford_mul(const QCurve& curve, std::uint64_t k, const QMumford& d);
// b^k; a zero b with k < 0 panics.
mpq_class rational_pow(const mpq_class& b, std::int64_t k);

// --- Torsion tests ----------------------------------------------------------

// Multipliers of exact (rational or number-field) Mumford multiples: a
// non-torsion class has coordinates of about k² times its own height at k·D,
// so past this the exact check is not run and the answer is Undecided.
inline constexpr std::uint64_t kMaxExactTorsionMultiplier = 1024;

// Steps of the order search modulo one prime; the Weil bound lets it run to
// about p^g steps (10^20 for g = 9), so past this the prime is skipped.
inline constexpr std::uint64_t kMaxOrderSearchSteps = std::uint64_t{1} << 11;

// The monic model has coefficients c_i·lc^(d−1−i), about d²·bits(lc)/2 bits
// in all; past this the curve is not made monic and the answer is Undecided.
inline constexpr std::uint64_t kMaxMonicModelBits = std::uint64_t{1} << 24;

// The only order a class can have given its orders n_p modulo the primes p
// of the records (p, n_p): Torsion(N), NonTorsion when the orders disagree
// away from p, Undecided with fewer than two records or N ≥ 2³².
TorsionAnswer torsion_candidate_order(std::span<const std::pair<std::uint64_t, std::uint64_t>> records);

// A divisor on y² = P, P of odd degree ≥ 5, against the point at infinity.
TorsionAnswer jacobian_torsion_test(const QPoly& p, std::span<const DivisorPoint> points,
                                    std::span<const AlgebraicPlace> algebraic);

// The entry for residue divisors with rational multiplicities on y^n = P,
// deg P ≥ 5; even degrees are first moved to an odd model.
TorsionAnswer torsion_order(std::uint64_t n, const QPoly& p, std::span<const DivisorPlace> places,
                            std::span<const AlgebraicPlace> algebraic);

// The odd-degree model of y² = P, deg P even, with the simple rational root r
// sent to infinity, and the points carried over; none when r is not a simple
// root or a point lies over r.
std::optional<std::pair<QPoly, std::vector<DivisorPoint>>> root_to_infinity(const QPoly& p,
                                                                            std::span<const DivisorPoint> points,
                                                                            const mpq_class& r);

// The first rational root in the order ±p/q over the divisors p of the
// constant and q of the leading integer coefficient, 0 first; none when
// there is none and past the factorisation bounds of the root search.
std::optional<mpq_class> rational_root(const QPoly& p);

// 1, |n|, 2, |n|/2, … ([1] for |n| ≤ 1); none past the divisor bounds of the
// integer factorisation (kMaxDivisorBits, kMaxDivisorCount).
std::optional<std::vector<mpz_class>> positive_divisors(const mpz_class& n);

}  // namespace quenlith::integrate::algebraic
