/*
 * Defines the error values of the matrix code as four structs, each generated in part from an
 * X-macro table that stands above it. A table row ties a kind to its message, and its trailing
 * arguments are expressions over the struct's own fields, so a field and the rows that read it
 * have to change together. Static factories pair a kind with the payload its row prints and leave
 * the other fields at their defaults. LinearAlgebraError::from_eigen translates eigen errors, so
 * that an operation built on an eigen routine can report a single error type. Equality compares
 * the payload as well as the kind.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"
#include "matrix/limits.hpp"
#include "poly/errors.hpp"

namespace quenlith::matrix {

// The DeterminantTooLarge rows of three tables share this text, so the wording and the limit
// cannot drift apart. The order is printed twice to form the size: n = 12 starts with "determinant
// of a symbolic 12×12 matrix", and kMaxCofactorDim fills the last placeholder.
inline std::string determinant_bound_text(std::uint64_t n) {
    return fmt::format("determinant of a symbolic {}\u00d7{} matrix: symbolic determinants are limited to order {}", n,
                       n, kMaxCofactorDim);
}

// The remediation of the three errors of an entry without a value.
#define QUENLITH_MATRIX_NO_VALUE_REMEDIATION                                                                         \
    "use entries that have values: a constant counts only where its value is proven, so write one that is 0 "       \
    "through an identity as 0"

// A row holds the kind, its code, a remediation, a format string and one argument for each
// placeholder in that string. Arguments such as msg and order are bare names that are resolved
// where the table is expanded, so an expansion that uses them needs those names in scope. A new
// row must end in a backslash, or the macro stops there and the rows after it fall outside. The
// closing line is a block comment without a backslash and so ends the definition.
#define QUENLITH_MATRIX_ERRORS(X)                                                                                      \
    X(DimensionMismatch, "E-MAT-001", "ensure all rows have the same column count and operand dimensions match",       \
      "dimension mismatch: {}", msg)                                                                                   \
    X(NotSquare, "E-MAT-002",                                                                                          \
      "determinant and inverse require a square matrix; rank, nullspace, row_space, column_space and lu also take "    \
      "rectangular ones, and qr one whose columns are linearly independent (no more columns than rows)",               \
      "matrix is not square")                                                                                          \
    X(SingularMatrix, "E-MAT-003",                                                                                     \
      "the matrix has a zero determinant; check your system of equations for linear dependence",                       \
      "matrix is singular")                                                                                            \
    X(NonRationalEntries, "E-MAT-004",                                                                                 \
      "substitute numbers for the symbols, or use entries that are integers or fractions",                             \
      "matrix entries must be rational constants")                                                                     \
    X(DeterminantTooLarge, "E-MAT-005", "substitute rational values for the symbols, or work on a smaller matrix",     \
      "{}", determinant_bound_text(order))                                                                             \
    X(TooLarge, "E-MAT-006", "work on a smaller matrix, or on one with smaller entries", "{}", msg)                    \
    X(NoValue, "E-MAT-007", QUENLITH_MATRIX_NO_VALUE_REMEDIATION, "the entry {} is not shown to have a value",         \
      msg)                                                                                                             \
    /* new variants go above this line */

struct MatrixError {
    // The kinds come from the table, so adding a row there also adds the enumerator that a factory
    // below can name.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_MATRIX_ERRORS);
    // The factories fill the fields by position, so kind, msg and order must keep this order. Kind
    // has no default value and has to be given whenever an error is built.
    Kind kind;
    std::string msg;         // DimensionMismatch, TooLarge; the entry's text for NoValue
    std::uint64_t order = 0;  // DeterminantTooLarge

    static MatrixError dimension_mismatch(std::string m) { return {Kind::DimensionMismatch, std::move(m)}; }
    static MatrixError not_square() { return {Kind::NotSquare, {}}; }
    static MatrixError singular_matrix() { return {Kind::SingularMatrix, {}}; }
    static MatrixError non_rational_entries() { return {Kind::NonRationalEntries, {}}; }
    // The empty braces hold the place of msg, because order is the third field. The message is
    // later built from order by determinant_bound_text, so no text is stored here.
    static MatrixError determinant_too_large(std::uint64_t n) { return {Kind::DeterminantTooLarge, {}, n}; }
    static MatrixError too_large(std::string m) { return {Kind::TooLarge, std::move(m)}; }
    static MatrixError no_value(std::string entry) { return {Kind::NoValue, std::move(entry)}; }

    // The table is expanded a second time inside the struct, where its arguments msg and order can
    // refer to the members above.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_MATRIX_ERRORS)
    bool operator==(const MatrixError&) const = default;
};

// A wrapped conversion or factorisation error keeps this type's code.
#define QUENLITH_EIGEN_ERRORS(X)                                                                                       \
    X(NotSquare, "E-EIGEN-001", "pass a square n\u00d7n matrix", "eigen decomposition requires a square matrix")       \
    X(CharPoly, "E-EIGEN-002",                                                                                         \
      "entries must simplify to rationals/constants so det(\u03bbI\u2212M) is a polynomial in \u03bb",                 \
      "characteristic polynomial: {}", conversion->display())                                                          \
    X(Factorization, "E-EIGEN-003", nullptr, "factorization failed: {}", factor->display())                            \
    X(UnsupportedFactorDegree, "E-EIGEN-004",                                                                          \
      "eigenvalues are given for characteristic factors of degree 1 and 2; characteristic_polynomial_lambda_minus_m " \
      "gives the polynomial, and real_roots isolates its real roots",                                                  \
      "irreducible characteristic factor of degree {}; only degrees 1\u20132 are supported", degree)                   \
    X(NotDiagonalizable, "E-EIGEN-005", "the matrix has no basis of eigenvectors; jordan_form gives its Jordan form",  \
      "matrix is not diagonalizable over the computed eigenbasis")                                                     \
    X(NullspaceFailed, "E-EIGEN-006",                                                                                  \
      "try a purely rational spectrum or a matrix with quadratic splitting only over \u211a",                          \
      "could not compute eigenvectors (nullspace) for this coefficient field")                                         \
    X(SingularEigenvectors, "E-EIGEN-007",                                                                             \
      "the computed eigenvectors are linearly dependent; check multiplicities or input",                               \
      "eigenvector matrix is singular \u2014 no diagonal decomposition")                                               \
    X(DeterminantTooLarge, "E-EIGEN-008",                                                                              \
      "the characteristic polynomial is a symbolic determinant; use a matrix of smaller order",                        \
      "characteristic polynomial: {}", determinant_bound_text(degree))                                                 \
    X(TooLarge, "E-EIGEN-009", "work on a smaller matrix, or on one with smaller entries", "{}", msg)                  \
    X(NoValue, "E-EIGEN-010", QUENLITH_MATRIX_NO_VALUE_REMEDIATION,                                                    \
      "the entry {} is not shown to have a value", msg)                                                                \
    /* new variants go above this line */

struct EigenError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_EIGEN_ERRORS);
    // Kind comes first so that a factory without payload can give it alone; the fields after it
    // have default initialisers. Factories with a payload rely on the sequence conversion, factor,
    // degree, msg.
    Kind kind;
    // Must hold a value whenever kind is CharPoly: the table row calls conversion->display(), and
    // from_eigen dereferences it without a test. The char_poly factory guarantees this, while an
    // error put together by hand has to see to it.
    std::optional<poly::ConversionError> conversion{};  // CharPoly
    // The same rule links this field to Factorization, whose row calls factor->display().
    std::optional<poly::FactorError> factor{};          // Factorization
    // One number serves two kinds, so it can be read correctly only together with kind: 3 is a
    // polynomial degree under UnsupportedFactorDegree but a matrix order under
    // DeterminantTooLarge.
    std::uint64_t degree = 0;                         // UnsupportedFactorDegree; the order for DeterminantTooLarge
    std::string msg{};                                // TooLarge; the entry's text for NoValue

    static EigenError not_square() { return {Kind::NotSquare}; }
    static EigenError char_poly(poly::ConversionError e) { return {Kind::CharPoly, std::move(e)}; }
    // The nullopt skips the conversion field so that the error lands in factor. Leaving it out
    // would offer a FactorError to the wrong optional.
    static EigenError factorization(poly::FactorError e) { return {Kind::Factorization, std::nullopt, e}; }
    static EigenError unsupported_factor_degree(std::uint64_t d) {
        return {Kind::UnsupportedFactorDegree, std::nullopt, std::nullopt, d};
    }
    static EigenError not_diagonalizable() { return {Kind::NotDiagonalizable}; }
    static EigenError nullspace_failed() { return {Kind::NullspaceFailed}; }
    static EigenError singular_eigenvectors() { return {Kind::SingularEigenvectors}; }
    // The order is stored in degree, which the table row passes on to determinant_bound_text; this
    // struct has no separate field for it.
    static EigenError determinant_too_large(std::uint64_t n) {
        return {Kind::DeterminantTooLarge, std::nullopt, std::nullopt, n};
    }
    static EigenError no_value(std::string entry) {
        // The zero keeps degree at its default and is needed to reach msg, the fifth field.
        return {Kind::NoValue, std::nullopt, std::nullopt, 0, std::move(entry)};
    }
    static EigenError too_large(std::string m) { return {Kind::TooLarge, std::nullopt, std::nullopt, 0, std::move(m)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_EIGEN_ERRORS)
    bool operator==(const EigenError&) const = default;
};

// Rows have the same layout as in the tables above. CanonicalFormTooLarge passes degree twice,
// because its text prints the order as n×n, and then the two limits for the order and for the
// entry size. Factorization gives nullptr where the other rows have a remediation text. Several
// kinds reuse msg or degree for different things, so a new row should name a field that its
// factory really fills.
#define QUENLITH_LINEAR_ALGEBRA_ERRORS(X)                                                                              \
    X(NotSquare, "E-LINALG-001", "pass a square matrix", "operation requires a square matrix")                         \
    X(NullspaceFailed, "E-LINALG-002", "try a matrix with rational entries or a \u211a-splitting spectrum",            \
      "could not compute nullspace basis")                                                                             \
    X(NotPositiveDefinite, "E-LINALG-003", "Cholesky requires a symmetric positive definite matrix",                   \
      "matrix is not symmetric positive definite")                                                                     \
    X(CharPoly, "E-LINALG-004",                                                                                        \
      "entries must simplify to rationals so det(\u03bbI\u2212M) is a polynomial in \u03bb",                           \
      "characteristic polynomial: {}", conversion->display())                                                          \
    X(Factorization, "E-LINALG-005", nullptr, "factorization failed: {}", factor->display())                           \
    X(MinPolyFactorDegree, "E-LINALG-006", "minimal polynomial has an irreducible factor of degree > 2",               \
      "irreducible factor of degree {} in minimal polynomial", degree)                                                 \
    X(NonRationalEntries, "E-LINALG-007", "use rational or integer entries for Smith-based decompositions",            \
      "entries must be rational constants for this decomposition")                                                     \
    X(SingularSimilarity, "E-LINALG-008", "the computed similarity matrix is not invertible",                          \
      "similarity transform matrix is singular")                                                                       \
    X(EntryNotRational, "E-LINALG-009", "convert symbolic entries to rationals before calling this routine",           \
      "matrix entry is not a rational constant")                                                                       \
    X(DeterminantTooLarge, "E-LINALG-010",                                                                             \
      "the characteristic polynomial is a symbolic determinant; use a matrix of smaller order",                        \
      "characteristic polynomial: {}", determinant_bound_text(degree))                                                 \
    X(CanonicalFormTooLarge, "E-LINALG-011",                                                                           \
      "split the matrix into invariant blocks, or use a matrix of smaller order",                                      \
      "rational canonical form of a {}\u00d7{} matrix: the order is limited to {} and the entries to {}-bit "          \
      "numerators and denominators",                                                                                   \
      degree, degree, kMaxCanonicalFormDim, kMaxCanonicalFormEntryBits)                                                \
    X(RankDeficient, "E-LINALG-012",                                                                                   \
      "QR needs linearly independent columns; drop the dependent column or take the column space first",               \
      "QR decomposition needs linearly independent columns; column {} depends on the columns before it", degree)       \
    X(TooLarge, "E-LINALG-013", "work on a smaller matrix, or on one with smaller entries", "{}", msg)                 \
    X(UndecidedZero, "E-LINALG-014",                                                                                   \
      "simplify the entries, or substitute values for the symbols, so that the zero test is decided",                  \
      "could not decide whether the pivot candidate {} is zero", msg)                                                  \
    X(IrrationalEigenvalue, "E-LINALG-015",                                                                            \
      "matrix_exp takes matrices whose eigenvalues are all rational; quenlith has no numerical matrix exponential",    \
      "matrix exponential needs rational eigenvalues; this matrix has the eigenvalue {}", msg)                         \
    X(NoValue, "E-LINALG-016", QUENLITH_MATRIX_NO_VALUE_REMEDIATION,                                                   \
      "the entry {} is not shown to have a value", msg)                                                                \
    /* new variants go above this line */

struct LinearAlgebraError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_LINEAR_ALGEBRA_ERRORS);
    // As in EigenError, the factories depend on the field sequence kind, conversion, factor,
    // degree, msg. Inserting a field between them shifts the positional values of the factories
    // below.
    Kind kind;
    // Holds a value when kind is CharPoly, since the row for that kind dereferences it to build
    // the message.
    std::optional<poly::ConversionError> conversion{};  // CharPoly
    std::optional<poly::FactorError> factor{};          // Factorization
    // MinPolyFactorDegree; the order for DeterminantTooLarge and CanonicalFormTooLarge; the column for
    // RankDeficient
    std::uint64_t degree = 0;
    // IrrationalEigenvalue stores the text of the offending eigenvalue here too. These texts are
    // finished strings made by the caller, so the error does not need the expression pool to be
    // displayed.
    std::string msg{};  // TooLarge; the undecided entry's text for UndecidedZero, the entry's for NoValue

    static LinearAlgebraError not_square() { return {Kind::NotSquare}; }
    static LinearAlgebraError nullspace_failed() { return {Kind::NullspaceFailed}; }
    static LinearAlgebraError not_positive_definite() { return {Kind::NotPositiveDefinite}; }
    static LinearAlgebraError char_poly(poly::ConversionError e) { return {Kind::CharPoly, std::move(e)}; }
    static LinearAlgebraError factorization(poly::FactorError e) { return {Kind::Factorization, std::nullopt, e}; }
    // The table prints d as the degree of an irreducible factor of the minimal polynomial.
    // from_eigen also ends here for a factor whose degree the eigen routine does not support.
    static LinearAlgebraError min_poly_factor_degree(std::uint64_t d) {
        return {Kind::MinPolyFactorDegree, std::nullopt, std::nullopt, d};
    }
    static LinearAlgebraError non_rational_entries() { return {Kind::NonRationalEntries}; }
    static LinearAlgebraError singular_similarity() { return {Kind::SingularSimilarity}; }
    static LinearAlgebraError entry_not_rational() { return {Kind::EntryNotRational}; }
    static LinearAlgebraError determinant_too_large(std::uint64_t n) {
        return {Kind::DeterminantTooLarge, std::nullopt, std::nullopt, n};
    }
    // The single order n yields both dimensions of the message: 20 is shown as a 20×20 matrix. The
    // same kind covers entries with too many bits, since its text names both limits and does not
    // say which one was passed.
    static LinearAlgebraError canonical_form_too_large(std::uint64_t n) {
        return {Kind::CanonicalFormTooLarge, std::nullopt, std::nullopt, n};
    }
    // The column number is printed as given, with no offset added, so the caller decides whether
    // counting starts at 0 or 1.
    static LinearAlgebraError rank_deficient(std::uint64_t column) {
        return {Kind::RankDeficient, std::nullopt, std::nullopt, column};
    }
    static LinearAlgebraError too_large(std::string m) {
        return {Kind::TooLarge, std::nullopt, std::nullopt, 0, std::move(m)};
    }
    // Reports a zero test without an answer, which is different from a pivot known to be zero. The
    // entry's text is quoted in the message as the pivot candidate.
    static LinearAlgebraError undecided_zero(std::string entry) {
        return {Kind::UndecidedZero, std::nullopt, std::nullopt, 0, std::move(entry)};
    }
    // Takes the eigenvalue already rendered as text, and the message quotes it at its end.
    static LinearAlgebraError irrational_eigenvalue(std::string eigenvalue) {
        return {Kind::IrrationalEigenvalue, std::nullopt, std::nullopt, 0, std::move(eigenvalue)};
    }
    static LinearAlgebraError no_value(std::string entry) {
        return {Kind::NoValue, std::nullopt, std::nullopt, 0, std::move(entry)};
    }

    // Where a linear-algebra operation calls an eigen routine.
    static LinearAlgebraError from_eigen(EigenError e) {
        // The switch has no default label, so a compiler that warns about unhandled enumerators
        // can point to a kind newly added to EigenError. The error is taken by value, which lets
        // the cases below move its payload out.
        switch (e.kind) {
            case EigenError::Kind::NotSquare: return not_square();
            // The dereference relies on the rule that a CharPoly error carries its conversion
            // error. The nested error is moved over whole, so its own text still appears in the
            // new message.
            case EigenError::Kind::CharPoly: return char_poly(std::move(*e.conversion));
            case EigenError::Kind::Factorization: return factorization(*e.factor);
            // The number survives but the wording changes: a factor of degree 3 arrives as
            // UnsupportedFactorDegree with degree 3 and leaves as "irreducible factor of degree 3
            // in minimal polynomial".
            case EigenError::Kind::UnsupportedFactorDegree: return min_poly_factor_degree(e.degree);
            // Three eigenvector failures become one kind here, because this type has no separate
            // kinds for them. The distinction is lost, so a caller that needs it must look at the
            // EigenError before the conversion.
            case EigenError::Kind::NotDiagonalizable:
            case EigenError::Kind::NullspaceFailed:
            case EigenError::Kind::SingularEigenvectors: return nullspace_failed();
            // Both types keep the matrix order in degree, so it is handed on unchanged; the code
            // turns from E-EIGEN-008 into E-LINALG-010.
            case EigenError::Kind::DeterminantTooLarge: return determinant_too_large(e.degree);
            case EigenError::Kind::TooLarge: return too_large(std::move(e.msg));
            case EigenError::Kind::NoValue: return no_value(std::move(e.msg));
        }
        // Reached only when kind holds a value that none of the cases lists. It gives the function
        // a result on that path too.
        return nullspace_failed();
    }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_LINEAR_ALGEBRA_ERRORS)
    bool operator==(const LinearAlgebraError&) const = default;
};

// Shapes of the polynomial and integer matrices of the normal forms; no
// entry point receives one.
#define QUENLITH_MATRIX_SHAPE_ERRORS(X)                                                                                \
    X(DimensionMismatch, "row {} has {} columns, expected {}", row, got, expected_cols)                                \
    X(IncompatibleMultiply, "cannot multiply {}-wide matrix by matrix with {} rows", left_cols, right_rows)            \
    X(TooLarge, "{} {} exceeds the limit {}", what, got, limit)                                                        \
    /* new variants go above this line */

struct MatrixShapeError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_MATRIX_SHAPE_ERRORS);
    // Kind is the only field without a default, so the factories can start from the kind alone and
    // then set what belongs to it.
    Kind kind;
    std::uint64_t row = 0;            // DimensionMismatch
    std::uint64_t expected_cols = 0;  // DimensionMismatch
    // Which meaning applies depends on kind: a column count for DimensionMismatch, a requested
    // size for TooLarge.
    std::uint64_t got = 0;            // DimensionMismatch; the size asked for by TooLarge
    std::uint64_t left_cols = 0;      // IncompatibleMultiply
    std::uint64_t right_rows = 0;     // IncompatibleMultiply
    std::uint64_t limit = 0;          // TooLarge
    // A borrowed pointer that the error neither copies nor frees, so the text must outlive the
    // error; a string literal does. It must not be null either, because operator== builds a
    // string_view from it.
    const char* what = "";            // TooLarge: the size that is too large

    // The parameters run row, expected, got, while the message prints row, got, expected. A call
    // with (2, 3, 4) therefore reads "row 2 has 4 columns, expected 3".
    static MatrixShapeError dimension_mismatch(std::uint64_t row, std::uint64_t expected_cols, std::uint64_t got) {
        // Fields are assigned by name here. The payload is a run of integers of one type, where
        // two values swapped by position would still compile.
        MatrixShapeError e{Kind::DimensionMismatch};
        e.row = row;
        e.expected_cols = expected_cols;
        e.got = got;
        return e;
    }
    // The arguments are the two inner dimensions of the product: (3, 2) gives "cannot multiply
    // 3-wide matrix by matrix with 2 rows".
    static MatrixShapeError incompatible_multiply(std::uint64_t left_cols, std::uint64_t right_rows) {
        MatrixShapeError e{Kind::IncompatibleMultiply};
        e.left_cols = left_cols;
        e.right_rows = right_rows;
        return e;
    }
    // The argument what opens the message as its subject, followed by got and limit, so it should
    // be a noun phrase that reads well before a number.
    static MatrixShapeError too_large(const char* what, std::uint64_t got, std::uint64_t limit) {
        MatrixShapeError e{Kind::TooLarge};
        e.what = what;
        e.got = got;
        e.limit = limit;
        return e;
    }

    // The rows of this table have neither a code nor a remediation, so they go through a different
    // macro from the one the coded errors use.
    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_MATRIX_SHAPE_ERRORS)
    bool operator==(const MatrixShapeError& o) const {
        // Written out because a defaulted comparison would compare what by address, and equal
        // texts at different addresses would then count as different. A field added to the struct
        // must be added here by hand, or equality ignores it.
        return kind == o.kind && row == o.row && expected_cols == o.expected_cols && got == o.got &&
               left_cols == o.left_cols && right_rows == o.right_rows && limit == o.limit &&
               std::string_view(what) == std::string_view(o.what);
    }
};

}  // namespace quenlith::matrix
