#pragma once

// Triangular sets (regular chains) read off a lexicographic Gröbner basis,
// and the triangular decomposition of a polynomial system into such chains.
//
// Every monomial order here ranks the variables x0 > x1 > … > x(n−1), so the
// main variable of a polynomial is the lowest-indexed variable it contains;
// the univariate polynomial of a triangular Lex basis is the one in the last
// variable.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/errors.hpp"

namespace quenlith::solver {

struct RegularChain {
    // One polynomial per main variable, ascending by the variable's
    // position, each monic.
    std::vector<poly::groebner::GbPoly> polys;
    std::size_t n_vars = 0;
};

// The reduced basis is {1} over n variables: the system has no solution.
bool is_inconsistent(const std::vector<poly::groebner::GbPoly>& basis, std::size_t n);

// Nothing for zero and for constants.
std::optional<std::size_t> main_variable(const poly::groebner::GbPoly& p);

// The chain of the non-constant polynomials, each made monic under `order`.
// Two of them with the same main variable are refused with NotTriangular
// rather than one of them left out: the chain would describe a larger set.
// The error names the variable by `names[v]` when given, else as "x{v}".
std::expected<RegularChain, SolverError> regular_chain_split(std::span<const poly::groebner::GbPoly> polys,
                                                             std::size_t n_vars, poly::groebner::MonomialOrder order,
                                                             std::span<const std::string> names = {});

std::expected<std::vector<RegularChain>, SolverError> triangularize(std::span<const kernel::ExprId> equations,
                                                                    std::span<const kernel::ExprId> variables,
                                                                    const kernel::ExprPool& pool);
// The same on polynomials already converted over names.size() variables;
// the names serve only the error texts. It reads no pool.
std::expected<std::vector<RegularChain>, SolverError> triangularize_polys(std::vector<poly::groebner::GbPoly> polys,
                                                                          std::span<const std::string> names);

}  // namespace quenlith::solver
