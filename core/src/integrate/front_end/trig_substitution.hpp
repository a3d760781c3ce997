#pragma once

#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"

namespace quenlith::integrate::front_end {

// k·sin(θ)^m·cos(θ)^n (tan(θ) counting as sin(θ)/cos(θ)) for integers m and
// n, k free of var and θ = a·var + b with a decided nonzero, read as a
// rational integrand in a substitution variable u: u = cos θ for an odd m
// (sin(θ)^(m−1) = (1 − u²)^((m−1)/2)), u = sin θ for an odd n, and for even
// m and n with a cosine or a sine in the denominator u = tan θ or
// u = cos θ/sin θ (cos(θ)² = 1/(1 + tan(θ)²)). Even powers with neither in
// the denominator (sin(x)²) are not read: a tangent would bring poles the
// integrand does not have.
struct TrigSubstitution {
    kernel::ExprId u;          // the substitution, in var
    kernel::ExprId integrand;  // the rational integrand in the substitution variable
    kernel::ExprId factor;     // k/a, or its negative: what ∫ integrand is multiplied by
    kernel::ExprId theta;
    enum class Kind : std::uint8_t { Cos, Sin, Tan, Cot } kind;
};

std::optional<TrigSubstitution> read_trig_substitution(kernel::ExprId f, kernel::ExprId var, kernel::ExprId usym,
                                                       const kernel::ExprPool& pool);

// The antiderivative G(usym) of the substituted integrand read back in var,
// factor·G(u), unsimplified. On a tangent (cotangent) atan(u) is θ (−θ): the
// two differ by a constant on each interval between the integrand's poles,
// and θ has no jumps. On a sine or cosine, |u| ≤ 1 on the real line, and a
// logarithm of a polynomial in u that is nowhere positive there is read as
// the logarithm of its negative, a constant away from it and real.
kernel::ExprId read_back(const TrigSubstitution& s, kernel::ExprId antiderivative, kernel::ExprId usym,
                         const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
