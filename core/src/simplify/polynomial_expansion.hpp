#pragma once

// The expanding simplifier's road for polynomials. An expression built by
// sums, products and positive integer powers of atoms from integers, where
// an atom is a commuting symbol or a function of such polynomials (other
// than numbers), is multiplied out one factor at a time, like terms collected
// after each, and its normal form is built from the polynomial at once.
//
// The rules reach that same form on such an expression, whatever order they
// work in, as long as no product ever holds one sum twice: "collect_mul_factors"
// would then make a power of the sum, which no rule multiplies out. Every
// factor of a product the rules build stems from its own place in the
// expression, those places are disjoint, and a term of a sum is spliced into
// it before any product can distribute it; so two equal sums in one product
// need two disjoint places of equal value below two factors of a product.
// The road is taken only where no such places exist, told apart by their
// values at a random point modulo a prime: equal values always agree there,
// and a rare false agreement only sends the expression to the rules. (Their
// pass limit does not part the two roads: a product needs a pass for each sum
// it distributes, and its terms double with each far past the rules' rewrite
// bound before a hundred.) The rules collect only what already looks alike,
// so their work grows exponentially with the factors of a product; here it
// is that of the products themselves.

#include <expected>
#include <functional>
#include <optional>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "simplify/engine.hpp"

namespace quenlith::simplify {

// What a simplification gives where it may also leave the expression to the
// rules: nothing for that, else the result or the error of the whole.
using ExpandedOutcome = std::optional<std::expected<DerivedResult, SimplifyError>>;

// Work, in pairs of terms times machine words of their coefficients (some
// seconds of it), past which the road is left to the rules before the
// product that would pass it.
inline constexpr double kMaxPolynomialExpansionWork = static_cast<double>(std::uint64_t{1} << 32);

// Functions nested deeper than this inside one another are left to the
// rules, which walk them on an explicit stack.
inline constexpr unsigned kMaxPolynomialNesting = 64;

// The normal form of `expr` under the expanding rules with the steps that
// reach it, or the estimate's refusal, or nothing where `expr` is not such a
// polynomial; then the pool holds no node the road made. `refused` tells
// whether the expansion estimate refuses `expr`: it is asked only when a
// product could pass the estimate, which counts no more terms than the
// product of its factors' do, so that on any other polynomial it is not run.
// The arguments of a function are such polynomials too, each on its own, as
// no rule reaches into them from outside.
ExpandedOutcome expand_polynomial(ExprId expr, const ExprPool& pool, const std::function<bool()>& refused);

}  // namespace quenlith::simplify
