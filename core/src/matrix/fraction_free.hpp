#pragma once

// Elimination on matrices whose entries are polynomials with integer
// coefficients in their symbols, fraction free over FLINT: every working
// entry stays a polynomial (a minor of the input), so each pivot candidate
// is decided exactly, where the expression elimination can only ask the
// zero decision about ever larger unexpanded quotients. The imaginary unit
// is no indeterminate: where an entry holds it, the entries are those of
// Z[i][symbols], i^2 = -1 applied after every product, and a division by
// an entry that holds i goes through its norm.

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "matrix/elimination.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::matrix {

// p with i^2 = -1 applied, i being variable `unit` of p's context: every
// power of it below 2.
void reduce_unit_square(poly::FlintMPoly& p, std::size_t unit);

class FractionFree {
public:
    // Nothing when an entry is no such polynomial, the matrix has no symbol
    // (the rational paths serve it), or an entry may hold more terms than
    // the elimination would take on.
    static std::optional<FractionFree> read(const Matrix& m, const ExprPool& pool, const char* what);

    std::size_t rows() const { return a_.size(); }
    std::size_t cols() const { return cols_; }
    bool is_zero(std::size_t i, std::size_t j) const;
    void swap_rows(std::size_t i, std::size_t j) { std::swap(a_[i], a_[j]); }
    // Eliminates column c with the pivot at (r, c) from every row from
    // `first` on other than r, in every column but c, each entry divided
    // exactly by the previous pivot; the pivot divides the next step.
    std::optional<LinearAlgebraError> pivot(std::size_t r, std::size_t c, std::size_t first);
    // Entry (i, j) (or its negative) divided by the last pivot, or by entry
    // (k, l), as an expression in lowest terms.
    ExprId over_divisor(std::size_t i, std::size_t j, bool negated = false) const;
    ExprId over_entry(std::size_t i, std::size_t j, std::size_t k, std::size_t l) const;

private:
    FractionFree(const ExprPool& pool, std::vector<ExprId> vars, const char* what)
        : pool_(pool), vars_(std::move(vars)), what_(what) {}
    // Counts a product a·b, or a division of a by b, against the bounds.
    std::optional<LinearAlgebraError> spend(const poly::FlintMPoly& a, const poly::FlintMPoly& b, bool product);
    // p/q, q none for 1.
    ExprId quotient(const poly::FlintMPoly& p, const poly::FlintMPoly* q, bool negated) const;
    // a·b with i^2 = -1 applied.
    void multiply(poly::FlintMPoly& out, const poly::FlintMPoly& a, const poly::FlintMPoly& b) const;
    // Whether q holds i, and q with i written -i (q·conj(q) is free of i).
    bool holds_unit(const poly::FlintMPoly& q) const;
    poly::FlintMPoly conjugate(const poly::FlintMPoly& q) const;

    const ExprPool& pool_;
    std::vector<ExprId> vars_;
    const char* what_;
    std::shared_ptr<poly::FlintMPolyCtx> ctx_;
    std::vector<std::vector<poly::FlintMPoly>> a_;
    std::size_t cols_ = 0;
    std::optional<poly::FlintMPoly> divisor_;  // none before the first pivot: 1
    // Where the divisor holds i: its conjugate and its norm, by which the
    // division is made (s/d = s·conj(d)/(d·conj(d))).
    std::optional<poly::FlintMPoly> divisor_conj_, divisor_norm_;
    std::optional<std::size_t> unit_;  // the index of i among vars_
    std::uint64_t work_ = 0;
};

// The pivot columns and pivot rows of row_echelon on such a matrix; nothing
// when it is none.
std::optional<std::expected<EchelonResult, LinearAlgebraError>> polynomial_echelon(const Matrix& m,
                                                                                  const ExprPool& pool);
// The free-column basis of the null space, as Gauss–Jordan elimination
// gives it; nothing when the matrix is no such matrix.
std::optional<std::expected<std::vector<Matrix>, LinearAlgebraError>> polynomial_nullspace(const Matrix& m,
                                                                                         const ExprPool& pool);
// LU with the first nonzero pivot of each column, the control flow of the
// symbolic LU; nothing when the matrix is no such matrix.
std::optional<std::expected<LuResult, LinearAlgebraError>> polynomial_lu(const Matrix& m, const ExprPool& pool);

}  // namespace quenlith::matrix
