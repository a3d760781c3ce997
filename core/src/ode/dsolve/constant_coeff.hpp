#pragma once

// Linear equations of order two and more: the linear form, the
// constant-coefficient solver and its particular solutions.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "ode/dsolve.hpp"
#include "ode/dsolve/toolkit.hpp"

namespace quenlith::ode {

// Why a linear equation of a class that matched has no particular solution,
// where no integral's refusal says more.
inline constexpr const char* kNoParticularSolution =
    "could not find a particular solution (RHS not handled / integral did not close)";

// a_0·y + a_1·y' + … + a_n·y^(n) = rhs.
struct LinearOde {
    std::vector<ExprId> coeffs;
    ExprId rhs;
};

std::expected<LinearOde, DsolveError> check_linear_ode(const ScalarOde& problem, const ExprPool& pool);

DsolveResult solve_constant_coefficient(const ScalarOde& problem, const std::vector<ExprId>& coeffs, ExprId f,
                                        ConstantNamer& namer, const ExprPool& pool);

// a·y1 + b·y2 for the Euler–Cauchy equation whose indicial polynomial
// c0 + c1·r + c2·r² has these rational coefficients, its roots written
// exactly: x^r1 and x^r2 (exp(r·log x) for an irrational r), (a + b·log x)·x^r,
// or x^p·(a·cos w + b·sin w) with w = q·log x; none where the roots are not
// found.
std::optional<ExprId> euler_cauchy_exact(const std::vector<mpq_class>& indicial, ExprId x, ExprId a, ExprId b,
                                         const ExprPool& pool);

struct CharRootReal {
    double value;
    unsigned multiplicity;
};
struct CharRootComplexPair {
    double re;
    double im;  // > 0; the pair re ± i·im
    unsigned multiplicity;
};
using CharRoot = std::variant<CharRootReal, CharRootComplexPair>;

void push_quadratic_roots(std::vector<CharRoot>& roots, double a, double b, double c);
// Quotient and two-coefficient remainder of p by z² + s·z + t (lowest first).
std::pair<std::vector<double>, std::vector<double>> divide_by_quadratic_f64(const std::vector<double>& p, double s,
                                                                           double t);

DExpr undetermined_coefficients(std::size_t order, ExprId x, const std::vector<ExprId>& coeffs,
                                const std::vector<ExprId>& basis, ExprId f, const ExprPool& pool);
// y_p = −y1·∫y2·g/W + y2·∫y1·g/W with g = f/a_2, for an equation of order 2
// with the two basis functions y1, y2.
DExpr variation_of_parameters(std::size_t order, ExprId x, const std::vector<ExprId>& coeffs,
                              const std::vector<ExprId>& basis, ExprId f, const ExprPool& pool);

}  // namespace quenlith::ode
