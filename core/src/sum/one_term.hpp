#pragma once

// A sum of hypergeometric parts read as the one term it is: the parts'
// rational functions of k brought over one denominator, and their gamma
// factors written relative to the one of least argument of each slope, so
// that the term analysis, which reads products, takes it.

#include <cstdint>
#include <expected>

#include "kernel/pool.hpp"

namespace quenlith::sum {

enum class OneTermRefusal : std::uint8_t {
    // a part the reading does not take, parts with different factors free
    // of k, or a degree or coefficients past the rational-function bounds
    Unreadable,
    NotOneTerm,  // the parts' gamma factors differ by more than a rational function of k
};

// t as c · p(k)/q(k) · ∏ gamma(a·k + b)^e with c free of k, p and q
// polynomials with rational coefficients, integers a ≥ 1 and b, and every
// part of every sum in t sharing the same factors c and the same total
// exponent of gamma per slope a.
std::expected<kernel::ExprId, OneTermRefusal> one_hypergeometric_term(const kernel::ExprPool& pool,
                                                                      kernel::ExprId t, kernel::ExprId k);

}  // namespace quenlith::sum
