#pragma once

// First-order equations F(x, y, y') = 0: Clairaut's form, then the normal
// form y' = f(x, y) offered to the solution classes in a fixed order.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "ode/dsolve.hpp"
#include "ode/dsolve/toolkit.hpp"

namespace quenlith::ode {

// A class attempt: an error, nothing (the class does not apply or its
// candidate was rejected), or one verified solution.
using ClassResult = std::expected<std::optional<std::vector<OdeSolution>>, DsolveError>;

DsolveResult dsolve_first_order(const ScalarOde& problem, ConstantNamer& namer, const ExprPool& pool);
std::optional<std::vector<OdeSolution>> finish_first_order_candidate(const ScalarOde& problem, ExprId candidate,
                                                                     std::vector<ExprId> constants,
                                                                     const char* method, const ExprPool& pool);

ClassResult solve_separable(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool);
ClassResult solve_first_order_linear(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool);
ClassResult solve_bernoulli(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool);
ClassResult solve_exact(const ScalarOde& problem, ConstantNamer& namer, const ExprPool& pool);
ClassResult solve_homogeneous(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool);
ClassResult solve_riccati(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool);

// term = coefficient · y^exponent with a y-free coefficient; none when a
// factor holds y otherwise or the exponents sum past 64 bits.
std::optional<std::pair<ExprId, std::int64_t>> split_power_of(ExprId term, ExprId y, const ExprPool& pool);
ExprId sum_terms(std::vector<ExprId> terms, const ExprPool& pool);
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> coefficient_tuples(
    std::size_t n, const std::vector<std::pair<std::int64_t, std::int64_t>>& table);

std::optional<ExprId> isolate_symbol(ExprId e, ExprId s, ExprId j, const ExprPool& pool);
std::optional<ExprId> isolate_symbol_quadratic(ExprId phi, ExprId s, ExprId c, const ExprPool& pool);

}  // namespace quenlith::ode
