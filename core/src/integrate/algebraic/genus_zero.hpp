#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/algebraic/jacobian_torsion.hpp"
#include "integrate/algebraic/residues.hpp"

namespace quenlith::integrate::algebraic {

// The answer of the two logarithmic-part routes: a torsion answer as
// trager_log_part gives it, or NotHandled when the route does not apply.
struct LogPartAnswer {
    enum class Kind : std::uint32_t { Torsion = 0, NonTorsion = 1, Undecided = 2, NotHandled = 3 };
    Kind kind = Kind::NotHandled;
    std::uint32_t order = 0;

    static LogPartAnswer not_handled() { return {Kind::NotHandled, 0}; }
    static LogPartAnswer from(const TorsionAnswer& a) { return {static_cast<Kind>(a.kind), a.order}; }
    bool operator==(const LogPartAnswer& o) const {
        return kind == o.kind && (kind != Kind::Torsion || order == o.order);
    }
};

// What trager_log_part is asked: the residue places and the algebraic
// places, each with the coordinates of its residue on a Q-basis of dim
// elements.
struct TragerInput {
    std::vector<DivisorPlace> places;
    std::vector<std::vector<mpq_class>> place_residues;
    std::vector<AlgebraicPlace> algebraic_places;
    std::vector<std::vector<mpq_class>> algebraic_residues;
    std::uint64_t dim = 0;
};

// squarefree_kernel factors the integer; past this many bits of
// numerator·denominator the factorisation may run for minutes.
inline constexpr std::uint64_t kMaxSquarefreeKernelBits = 128;

// The signed square-free kernel s of numerator(v)·denominator(v), so that
// v/s is a rational square; 0 for 0, none past kMaxSquarefreeKernelBits.
std::optional<mpz_class> squarefree_kernel(const mpq_class& v);

// u₀ + u₁·(X + c) as [u₀ + u₁·c, u₁]; only u₀, u₁ are read.
QPoly translate_linear(const mpq_class& c, std::span<const mpq_class> u);
QPoly qpoly_add_rational(const mpq_class& c, const QPoly& p);
// (u₀ + u₁·Y) mod m.
QPoly eval_linear_mod(const QPoly& m, std::span<const mpq_class> u, const QPoly& y);
QPoly qpoly_mulmod(const QPoly& m, const QPoly& a, const QPoly& b);

// One conjugate pair of poles at the roots of a quadratic factor: the four
// places over one quartic (normal) or octic field; none when the residues
// are not of that shape or neither field can be built.
std::optional<TragerInput> quadratic_pole_input(const QPoly& p, std::span<const RatFn> weights,
                                                std::span<const LogPartResidue> residues);
// Poles at rational x only: the residues on the basis 1, √s₁, …, √s_k of the
// square-free kernels of P at the poles; none when the residues are not of
// that shape or a kernel is past its factorisation bound.
std::optional<TragerInput> rational_poles_input(const QPoly& p, std::span<const RatFn> weights,
                                                std::span<const LogPartResidue> residues);

LogPartAnswer log_part_quadratic_pole(const QPoly& p, std::span<const RatFn> weights,
                                      std::span<const LogPartResidue> residues);
LogPartAnswer log_part_rational_poles(const QPoly& p, std::span<const RatFn> weights,
                                      std::span<const LogPartResidue> residues);

}  // namespace quenlith::integrate::algebraic
