#pragma once

// Double-precision evaluation of exact polynomial systems for continuation:
// values, exact partial derivatives, Jacobians, and the two small dense
// solvers that report a singular matrix rather than divide by a tiny pivot.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.hpp"

namespace quenlith::solver {

using Complex = std::complex<double>;
using ComplexVector = std::vector<Complex>;
using RealVector = std::vector<double>;
using ComplexMatrix = std::vector<ComplexVector>;
using RealMatrix = std::vector<RealVector>;

std::uint64_t total_degree(const poly::groebner::GbPoly& p);
// ∂p/∂x_j with exact coefficients; the zero polynomial past p's variables.
poly::groebner::GbPoly partial_derivative(const poly::groebner::GbPoly& p, std::size_t j);
// Numerator and denominator each truncated to a double, then divided; when
// either passes double range, the exact quotient truncated, so that such a
// coefficient still converts to its value.
double coefficient_f64(const mpq_class& c);

// A polynomial flattened once for repeated evaluation: per term its double
// coefficient and the (variable, exponent) pairs of its nonzero exponents.
class NumericPoly {
public:
    NumericPoly() = default;
    explicit NumericPoly(const poly::groebner::GbPoly& p);
    Complex eval(const ComplexVector& x) const;
    double eval_real(const RealVector& x) const;
    // Σ |c|·Π max(1, |x_j|)^α_j over the terms: the size of the terms with
    // every coordinate counted at least at 1.
    double magnitude(const ComplexVector& x) const;
    bool empty() const { return coef_.empty(); }

private:
    template <class T>
    T eval_at(const std::vector<T>& x) const;

    std::vector<double> coef_;
    std::vector<std::uint32_t> start_;  // term k owns powers_[start_[k], start_[k + 1])
    std::vector<std::pair<std::uint32_t, std::uint32_t>> powers_;
};

Complex eval_poly_complex(const poly::groebner::GbPoly& p, const ComplexVector& x);

// A square system with its Jacobian entries differentiated once.
class NumericSystem {
public:
    NumericSystem() = default;
    // Jacobian columns for the first `cols` variables (f.size() when 0).
    explicit NumericSystem(const std::vector<poly::groebner::GbPoly>& f, std::size_t cols = 0);
    std::size_t size() const { return f_.size(); }
    void value(const ComplexVector& x, ComplexVector& out) const;
    void jacobian(const ComplexVector& x, ComplexMatrix& out) const;
    RealVector value_real(const RealVector& x) const;
    RealMatrix jacobian_real(const RealVector& x) const;
    // max_i |f_i(x)| / magnitude_i(x): the relative change of the
    // coefficients that makes x a root, up to a factor, with each term
    // measured at least at its coefficient so that a root where terms
    // vanish (y² at y ≈ 0) stays measurable.
    double backward_error(const ComplexVector& x) const;
    // ‖A⁻¹‖∞ for the Jacobian in the same measure, A_ij = ∂f_i/∂x_j(x)·
    // max(1, |x_j|)/magnitude_i(x), whose entries are at most the degrees:
    // a root of any size is judged relative to it, a coordinate near 0
    // absolutely. Large at a singular root; infinity when the solver finds
    // A singular.
    double inverse_norm(const ComplexVector& x) const;

private:
    std::vector<NumericPoly> f_;
    std::vector<std::vector<NumericPoly>> df_;  // df_[i][j] = ∂f_i/∂x_j
};

// The scale of each variable, as x_j = 2^scale[j]·u_j: powers of two, so
// that points and balls pass between the two exactly. They are the rounded
// least-squares choice (each equation free to take its own factor) that
// brings the moduli of all coefficients closest to one another, the
// equation and variable scaling of continuation practice: a system whose
// roots lie near 10^-7 becomes one whose roots lie near 1, and tolerances
// taken in u are relative to the size of the solutions. No scaling (all
// zeros) when the exact rescaled coefficients would grow past
// kMaxScalingBits in all.
inline constexpr std::int64_t kMaxVariableScale = 4096;
inline constexpr std::uint64_t kMaxScalingBits = std::uint64_t{1} << 26;
std::vector<std::int64_t> variable_scaling(const std::vector<poly::groebner::GbPoly>& system);
// p(2^scale[0]·u_0, …), exactly.
poly::groebner::GbPoly scale_variables(const poly::groebner::GbPoly& p, std::span<const std::int64_t> scale);

// Largest modulus (or absolute value), skipping NaN; 0 when empty.
double max_norm(const ComplexVector& v);
double max_norm(const RealVector& v);

// Gauss–Jordan with partial pivoting; nothing when a pivot is below 1e-18.
std::optional<ComplexVector> solve_complex_linear(ComplexMatrix a, ComplexVector b);
std::optional<RealVector> solve_real_linear(RealMatrix a, RealVector b);

}  // namespace quenlith::solver
