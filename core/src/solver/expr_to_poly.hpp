#pragma once

// Expressions to sparse rational polynomials over an ordered variable list:
// the one conversion every Gröbner-basis and solving entry uses. It does not
// simplify first; it evaluates the tree with polynomial arithmetic.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::solver {

// Work the conversion may be asked for is bounded before it is done: the
// terms of any intermediate polynomial, the total degree of a power of a
// polynomial of several terms, and the term pairs of one product.
inline constexpr std::size_t kMaxConvertTerms = 1u << 16;
inline constexpr std::uint64_t kMaxConvertDegree = 1u << 20;
inline constexpr std::uint64_t kMaxConvertProductWork = 1u << 24;

// The polynomial of `e` with `n_vars` (at least vars.size()) positions, or
// the reason it is not one.
std::expected<poly::groebner::GbPoly, std::string> expr_to_poly(kernel::ExprId e, std::span<const kernel::ExprId> vars,
                                                                 std::size_t n_vars, const kernel::ExprPool& pool);
std::expected<poly::groebner::GbPoly, std::string> expr_to_gbpoly(const kernel::ExprPool& pool, kernel::ExprId e,
                                                                   std::span<const kernel::ExprId> vars);

}  // namespace quenlith::solver
