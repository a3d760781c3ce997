#pragma once

// Expressions to sparse rational polynomials over an ordered variable list:
// the one conversion every Gröbner-basis and solving entry uses. It does not
// simplify first; it evaluates the tree with polynomial arithmetic.

#include <cstddef>
#include <cstdint>
#include "base/hash_map.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/errors.hpp"

namespace quenlith::solver {

// Work the conversion may be asked for is bounded before it is done: the
// terms of any intermediate polynomial, the total degree of a power of a
// polynomial of several terms, and the term pairs of one product.
inline constexpr std::size_t kMaxConvertTerms = 1u << 16;
inline constexpr std::uint64_t kMaxConvertDegree = 1u << 20;
inline constexpr std::uint64_t kMaxConvertProductWork = 1u << 24;

// The exponent entries (terms × variables) one conversion, or one system
// converted together, may produce: every term stores a full exponent
// vector, so ten thousand variables make each term 40 kB.
inline constexpr std::uint64_t kMaxConvertEntries = std::uint64_t{1} << 24;

// The positions of the variables, looked up once per node; the first
// position of a repeated variable wins.
class VariableIndex {
public:
    explicit VariableIndex(std::span<const kernel::ExprId> vars);
    std::size_t size() const { return vars_.size(); }
    std::optional<std::size_t> position(kernel::ExprId id) const;

private:
    std::vector<kernel::ExprId> vars_;
    SafeHashMap<kernel::ExprId, std::size_t> index_;
};

// The polynomial of `e` with `n_vars` (at least vars.size()) positions, or
// the reason it is not one. One walk of the shared expression, each node's
// polynomial kept only while a parent still has to read it.
std::expected<poly::groebner::GbPoly, std::string> expr_to_poly(kernel::ExprId e, std::span<const kernel::ExprId> vars,
                                                                 std::size_t n_vars, const kernel::ExprPool& pool);
std::expected<poly::groebner::GbPoly, std::string> expr_to_poly(kernel::ExprId e, const VariableIndex& vars,
                                                                 std::size_t n_vars, const kernel::ExprPool& pool);
std::expected<poly::groebner::GbPoly, std::string> expr_to_gbpoly(const kernel::ExprPool& pool, kernel::ExprId e,
                                                                   std::span<const kernel::ExprId> vars);
// A system over one variable list, under one bound on its total size.
std::expected<std::vector<poly::groebner::GbPoly>, std::string> exprs_to_gbpolys(
    const kernel::ExprPool& pool, std::span<const kernel::ExprId> es, std::span<const kernel::ExprId> vars);

// The solver error of an equation expr_to_poly refused for `reason`: a
// symbol that is not among the variables is named, since listing it is the
// fix; any other reason is NotPolynomial.
SolverError equation_error(kernel::ExprId e, std::span<const kernel::ExprId> vars, std::string reason,
                           const kernel::ExprPool& pool);

}  // namespace quenlith::solver
