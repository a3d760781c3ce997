#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "field/number_field.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate {
struct IntegrationError;
}

namespace quenlith::integrate::risch {

using field::KPoly;
using field::NfElem;
using field::NumberField;

// The dense systems of the differential-equation solvers grow with the
// degrees of their data (1/(x + 1)^50000 would ask for 10^5 × 5·10^4
// rationals); past these sizes the solvers answer RdeTooLarge instead.
inline constexpr std::int64_t kMaxRdeUnknowns = 200;
inline constexpr std::int64_t kMaxRdeEquations = 1000;

// The system would pass kMaxRdeUnknowns or kMaxRdeEquations. This is not a
// proof that no solution exists; integrators report it as not implemented.
struct RdeTooLarge {
    std::int64_t unknowns;
    std::int64_t equations;
    std::string display() const;
    // IntegrationError::not_implemented with the display text.
    IntegrationError to_integration_error() const;
    bool operator==(const RdeTooLarge&) const = default;
};

using QFraction = std::pair<poly::QPoly, poly::QPoly>;
using KFraction = std::pair<KPoly, KPoly>;
// A value: the solution y = numerator/denominator (monic, coprime), or none
// when no solution exists within the degree bound.
using RationalRdeResult = std::expected<std::optional<QFraction>, RdeTooLarge>;
using KRdeResult = std::expected<std::optional<KFraction>, RdeTooLarge>;

std::int64_t rde_degree_bound(std::int64_t ds, std::int64_t dr, std::int64_t dh, std::int64_t df);

// y' + f·y = g in Q(x), f = p/q, g = r/s.
RationalRdeResult solve_rational_rde(const poly::QPoly& p, const poly::QPoly& q, const poly::QPoly& r,
                                     const poly::QPoly& s);
// The same with a polynomial f.
RationalRdeResult solve_rational_rde_poly_coeff(const poly::QPoly& f, const poly::QPoly& r, const poly::QPoly& s);

// y' + f·y = g in K(z), f in K[z], g = g_num/g_den.
KRdeResult solve_rde_over_k(const NumberField& k, const KPoly& f, const KPoly& g_num, const KPoly& g_den);

// y' + (k + 1)·c·w = a with y in K(z) and c a constant of K. Failure proves
// that no such y and c exist; NotApplicable means the equation has no w term
// (k = −1, w = 0 or a zero denominator of w) and was not examined.
enum class LimitedOutcome : std::uint8_t { Failure, NotApplicable, Constant };
struct LimitedIntegration {
    LimitedOutcome outcome;
    NfElem c;  // Constant only
    bool operator==(const LimitedIntegration&) const = default;
};
std::expected<LimitedIntegration, RdeTooLarge> limited_integrate_over_k(const NumberField& k, const KPoly& a_num,
                                                                        const KPoly& a_den, const KPoly& w_num,
                                                                        const KPoly& w_den, std::int64_t kk);

}  // namespace quenlith::integrate::risch
