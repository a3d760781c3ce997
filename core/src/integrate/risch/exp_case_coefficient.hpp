#pragma once

// Internal to the coefficient equation v' + k·η'·v = a of the exponential
// case: the data of one call and the answer its cases share.

#include <cstdint>
#include <expected>
#include <optional>

#include "integrate/errors.hpp"
#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quenlith::integrate::risch {

using CoefficientAnswer = std::expected<kernel::ExprId, IntegrationError>;
// A case that does not apply answers nullopt and the next one is tried.
using CoefficientCaseAnswer = std::optional<CoefficientAnswer>;

struct CoefficientCase {
    kernel::ExprId a;
    std::int64_t k;
    const poly::QPoly& eta_p;
    kernel::ExprId eta_e, eta, x;
    const kernel::ExprPool& pool;
    kernel::DerivationLog& log;
    kernel::ExprId E, c, r;  // E = θ^k; a = c·r with c free of x

    // c·(v·E), with one step pushed.
    CoefficientAnswer answer(kernel::ExprId v, const char* name) const;
    CoefficientAnswer no_solution() const;
    // No case applies, or a search over a ring with zero divisors found
    // nothing.
    CoefficientAnswer none_applies() const;
    // k·η'.
    poly::QPoly f() const;
};

// "coefficient {a} of exp(η)^{k} is not … supported": no case applies.
IntegrationError coefficient_not_supported(const kernel::ExprPool& pool, kernel::ExprId a, std::int64_t k);
// "the algebraic Risch DE for ∫ {printed} dx needs a degree above the search
// bound": a search over a field that stopped short of the degree bound.
IntegrationError alg_rde_past_search_bound(const kernel::ExprPool& pool, kernel::ExprId printed);

// Radicals of polynomials: √P, P^(1/n) with n ≥ 3, and √p with √q.
CoefficientCaseAnswer risch_exp_sqrt_poly(const CoefficientCase& cc);
CoefficientCaseAnswer risch_exp_radical_poly(const CoefficientCase& cc);
CoefficientCaseAnswer risch_exp_compositum_poly(const CoefficientCase& cc);

}  // namespace quenlith::integrate::risch
