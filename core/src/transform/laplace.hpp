#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"
#include "transform/errors.hpp"

namespace quenlith::transform {

using kernel::ExprId;
using kernel::ExprPool;

// Nested rule applications allowed below an entry; a deeper call fails
// before looking at its expression.
inline constexpr std::uint32_t kMaxTransformDepth = 32;
// What a refusal past that depth names in place of the expression.
inline std::string too_deep_text() {
    return "an expression nested more than " + std::to_string(kMaxTransformDepth) + " levels deep";
}
// The largest power read from the input: t^n asks for n! and t^n·h(t) for n
// differentiations, so a huge n must be refused before any of that work.
inline constexpr std::uint64_t kMaxTransformPower = 1000;

// e = coeff·v + offset.
struct Affine {
    ExprId coeff;
    ExprId offset;
};

// e as c_0 + c_1·v + … + c_d·v^d, d ≤ max_degree, every c_k free of v (0 for a
// power no term holds): read term by term as written and, where that fails,
// off the expanded form. The one reader of affine arguments and of the
// coefficients of denominators and numerators.
std::optional<std::vector<ExprId>> coefficients_in(const ExprPool& pool, ExprId e, ExprId v,
                                                   std::uint64_t max_degree);
std::optional<Affine> affine_in(const ExprPool& pool, ExprId e, ExprId v);
std::optional<std::uint64_t> small_natural(const ExprPool& pool, ExprId e);

ExprId negated(const ExprPool& pool, ExprId e);
ExprId reciprocal(const ExprPool& pool, ExprId e);
ExprId integer_one(const ExprPool& pool);
ExprId integer_factorial(const ExprPool& pool, std::uint64_t n);
ExprId product_except(const ExprPool& pool, const std::vector<ExprId>& factors, std::size_t i);
ExprId sum_of(const ExprPool& pool, const std::vector<ExprId>& terms);
ExprId product_of(const ExprPool& pool, const std::vector<ExprId>& factors);
// The factors of a Mul node, or the node alone.
std::vector<ExprId> factor_list(const ExprPool& pool, ExprId e);
// The terms of an Add node, or the node alone.
std::vector<ExprId> term_list(const ExprPool& pool, ExprId e);
// The sign of an Integer, Rational or Float node, or of a product of such
// nodes, or of a constant free of symbols whose sign the exact decision
// settles; none for any other expression.
// A NaN Float counts as 0 so that every sign test refuses it.
std::optional<int> numeric_sign(const ExprPool& pool, ExprId e);

// A partial-fraction term read as numerator · base^(−multiplicity): the
// factors that are powers with a negative Integer exponent make the
// denominator; none when two of them have different bases or the
// multiplicity passes 64 bits.
struct PartialFraction {
    std::optional<ExprId> base;
    std::uint64_t multiplicity = 0;
    std::vector<ExprId> numerator;
};
std::optional<PartialFraction> split_partial_fraction(const ExprPool& pool, ExprId term);

std::expected<ExprId, LaplaceError> laplace_transform(const ExprPool& pool, ExprId f, ExprId t, ExprId s);
std::expected<ExprId, LaplaceError> laplace_transform_rec(const ExprPool& pool, ExprId f, ExprId t, ExprId s,
                                                          std::uint32_t depth);
std::expected<ExprId, LaplaceError> laplace_frequency_diff(const ExprPool& pool, ExprId g, ExprId t, ExprId s,
                                                           std::uint32_t depth);
std::expected<ExprId, LaplaceError> laplace_rules(const ExprPool& pool, kernel::Head h, std::string_view name,
                                                  ExprId arg, ExprId t, ExprId s);
// L{f⁽ⁿ⁾} from F and the initial values f(0), f′(0), …; missing ones count as 0.
ExprId laplace_derivative_rule(const ExprPool& pool, ExprId big_f, ExprId s, std::uint32_t n,
                               std::span<const ExprId> initial);

std::expected<ExprId, LaplaceError> inverse_laplace_transform(const ExprPool& pool, ExprId big_f, ExprId s,
                                                              ExprId t);
std::expected<ExprId, LaplaceError> inverse_laplace_partial_fractions(const ExprPool& pool, ExprId term, ExprId s,
                                                                      ExprId t);

std::optional<std::uint64_t> monomial_degree(const ExprPool& pool, ExprId e, ExprId v);
std::optional<std::uint64_t> polynomial_degree(const ExprPool& pool, ExprId e, ExprId v);
std::optional<ExprId> monomial_cofactor(const ExprPool& pool, ExprId e, ExprId v, std::uint64_t d);

}  // namespace quenlith::transform
