/*
 * Declares a rule-based symbolic Fourier transform, F(ξ) = ∫ f(x)·e^(−2πi·x·ξ) dx, and its
 * inverse. The two entry points check the input and tidy the answer; the recursive walk behind
 * them does neither for its caller.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "transform/laplace.hpp"

namespace quenlith::transform {

std::expected<ExprId, FourierError> fourier_function_rules(const ExprPool& pool, kernel::Head h, std::string_view name,
                                                           ExprId arg, ExprId x, ExprId xi);
std::expected<ExprId, FourierError> fourier_exp_rules(const ExprPool& pool, ExprId arg, ExprId x, ExprId xi);

ExprId pi_constant(const ExprPool& pool);
ExprId two_pi_i(const ExprPool& pool);
ExprId fourier_phase(const ExprPool& pool, ExprId a, ExprId xi);
std::optional<ExprId> modulation_frequency(const ExprPool& pool, ExprId f, ExprId x);

std::expected<ExprId, FourierError> fourier_transform(const ExprPool& pool, ExprId f, ExprId x, ExprId xi);
std::expected<ExprId, FourierError> inverse_fourier_transform(const ExprPool& pool, ExprId g, ExprId xi, ExprId x);
// The outermost call passes depth 0; going past the depth limit is reported as an error.
std::expected<ExprId, FourierError> fourier_transform_rec(const ExprPool& pool, ExprId f, ExprId x, ExprId xi,
                                                          std::uint32_t depth);
// None means only that the pattern does not match, and the caller goes on to other rules.
std::optional<ExprId> fourier_lorentzian_rule(const ExprPool& pool, ExprId f, ExprId x, ExprId xi);
// F{f⁽ⁿ⁾} = (2π·i·ξ)ⁿ·F.
ExprId fourier_derivative_rule(const ExprPool& pool, ExprId big_f, ExprId xi, std::int32_t n);

ExprId canonical_rebuild(const ExprPool& pool, ExprId e);
std::optional<ExprId> strip_negation(const ExprPool& pool, ExprId e);

}  // namespace quenlith::transform
