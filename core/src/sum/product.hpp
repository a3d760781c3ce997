#pragma once

// Products of a term rational in k as closed forms in powers and Gamma
// functions: every linear factor a·k + b over Z contributes a^N and a
// quotient of Gamma values at the shifted bounds.

#include <gmpxx.h>

#include <expected>
#include <utility>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/unipoly.hpp"
#include "sum/errors.hpp"
#include "sum/gosper.hpp"

namespace quenlith::sum {

std::expected<RatUniFrac, ProductError> product_term_to_ratfunc(ExprId term, ExprId k, const ExprPool& pool);
// The integer polynomial L·p and the lcm L ≥ 1 of the denominators.
std::expected<std::pair<poly::UniPoly, mpz_class>, ProductError> product_clear_denominators(
    const std::vector<mpq_class>& coeffs, ExprId k);
std::expected<ExprId, ProductError> product_gamma_definite(const poly::UniPolyFactorization& f, const mpq_class& kappa,
                                                           ExprId lo, ExprId hi, ExprId n, const ExprPool& pool);
std::expected<ExprId, ProductError> product_gamma_indefinite(const poly::UniPolyFactorization& f,
                                                             const mpq_class& kappa, ExprId k, const ExprPool& pool);
ExprId product_strip_ones(ExprId e, const ExprPool& pool);
bool is_integer_one(ExprId e, const ExprPool& pool);

std::expected<DerivedResult, ProductError> product_definite(ExprId term, ExprId k, ExprId lo, ExprId hi,
                                                            const ExprPool& pool);
std::expected<DerivedResult, ProductError> product_indefinite(ExprId term, ExprId k, const ExprPool& pool);

}  // namespace quenlith::sum
