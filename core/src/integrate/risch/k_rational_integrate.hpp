#pragma once

// Rational functions over a constant number field K: Hermite reduction in
// K[x] and a logarithmic part whose denominator splits into linear factors
// over K.

#include <cstdint>
#include <optional>
#include <vector>

#include "field/number_field.hpp"
#include "integrate/risch/exp_case_field.hpp"

namespace quenlith::integrate::risch {

using field::KPoly;
using field::NfElem;
using field::NumberField;

// c·log(x − a), c never zero.
struct KLogTerm {
    NfElem coefficient;
    NfElem root;
    bool operator==(const KLogTerm&) const = default;
};

// numerator/denominator + Σ c·log(x − a).
struct KRationalIntegral {
    KPoly numerator;
    KPoly denominator;
    std::vector<KLogTerm> log_terms;
};

// B/V^e for a square-free factor V.
struct HermiteTerm {
    KPoly numerator;
    KPoly denominator;
    std::uint64_t exponent;
};

// N/D = Σ (B/V^e)' + log_numerator/log_denominator, the latter monic and
// square-free.
struct HermiteReduction {
    std::vector<HermiteTerm> terms;
    KPoly log_numerator;
    KPoly log_denominator;
};

// None whenever a step needs an inverse that does not exist, the log
// denominator has degree past 2 or does not split over K, or the integrand
// is a polynomial (or zero).
std::optional<KRationalIntegral> integrate_rational_over_k(const NumberField& k, const ConstantRadicals& radicals,
                                                           const KPoly& a, const KPoly& d);
std::optional<HermiteReduction> kpoly_hermite_reduce(const NumberField& k, const KPoly& n, const KPoly& d);
// The roots of a monic P of degree 1, or of degree 2 when K is Q(√d).
std::optional<std::vector<NfElem>> kpoly_roots_quadratic(const NumberField& k, const KPoly& p,
                                                         ConstantRadicals::Tag kind, std::int64_t d);
NfElem kpoly_eval(const NumberField& k, const KPoly& p, const NfElem& at);
KPoly kpoly_denominator_product(const std::vector<HermiteTerm>& terms, const KPoly& init, const NumberField& k);

}  // namespace quenlith::integrate::risch
