#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "matrix/limits.hpp"
#include "poly/errors.hpp"

namespace quenlith::matrix {

inline std::string determinant_bound_text(std::uint64_t n) {
    return fmt::format("determinant of a symbolic {}\u00d7{} matrix: symbolic determinants are limited to order {}", n,
                       n, kMaxCofactorDim);
}

struct MatrixError {
    enum class Kind : std::uint8_t {
        DimensionMismatch = 0,
        NotSquare = 1,
        SingularMatrix = 2,
        NonRationalEntries = 3,
        DeterminantTooLarge = 4,
        TooLarge = 5,
    };
    Kind kind;
    std::string msg;         // DimensionMismatch, TooLarge
    std::uint64_t order = 0;  // DeterminantTooLarge

    static MatrixError dimension_mismatch(std::string m) { return {Kind::DimensionMismatch, std::move(m)}; }
    static MatrixError not_square() { return {Kind::NotSquare, {}}; }
    static MatrixError singular_matrix() { return {Kind::SingularMatrix, {}}; }
    static MatrixError non_rational_entries() { return {Kind::NonRationalEntries, {}}; }
    static MatrixError determinant_too_large(std::uint64_t n) { return {Kind::DeterminantTooLarge, {}, n}; }
    static MatrixError too_large(std::string m) { return {Kind::TooLarge, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::DimensionMismatch: return "dimension mismatch: " + msg;
            case Kind::NotSquare: return "matrix is not square";
            case Kind::SingularMatrix: return "matrix is singular";
            case Kind::NonRationalEntries: return "matrix entries must be rational constants";
            case Kind::DeterminantTooLarge: return determinant_bound_text(order);
            case Kind::TooLarge: return msg;
        }
        return {};
    }
    bool operator==(const MatrixError&) const = default;
};

struct EigenError {
    enum class Kind : std::uint8_t {
        NotSquare = 0,
        CharPoly = 1,
        Factorization = 2,
        UnsupportedFactorDegree = 3,
        NotDiagonalizable = 4,
        NullspaceFailed = 5,
        SingularEigenvectors = 6,
        DeterminantTooLarge = 7,
        TooLarge = 8,
    };
    Kind kind;
    std::optional<poly::ConversionError> conversion{};  // CharPoly
    std::optional<poly::FactorError> factor{};          // Factorization
    std::uint64_t degree = 0;                         // UnsupportedFactorDegree; the order for DeterminantTooLarge
    std::string msg{};                                // TooLarge

    static EigenError not_square() { return {Kind::NotSquare}; }
    static EigenError char_poly(poly::ConversionError e) { return {Kind::CharPoly, std::move(e)}; }
    static EigenError factorization(poly::FactorError e) { return {Kind::Factorization, std::nullopt, e}; }
    static EigenError unsupported_factor_degree(std::uint64_t d) {
        return {Kind::UnsupportedFactorDegree, std::nullopt, std::nullopt, d};
    }
    static EigenError not_diagonalizable() { return {Kind::NotDiagonalizable}; }
    static EigenError nullspace_failed() { return {Kind::NullspaceFailed}; }
    static EigenError singular_eigenvectors() { return {Kind::SingularEigenvectors}; }
    static EigenError determinant_too_large(std::uint64_t n) {
        return {Kind::DeterminantTooLarge, std::nullopt, std::nullopt, n};
    }
    static EigenError too_large(std::string m) { return {Kind::TooLarge, std::nullopt, std::nullopt, 0, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotSquare: return "eigen decomposition requires a square matrix";
            case Kind::CharPoly: return "characteristic polynomial: " + conversion->display();
            case Kind::Factorization: return "factorization failed: " + factor->display();
            case Kind::UnsupportedFactorDegree:
                return fmt::format("irreducible characteristic factor of degree {}; only degrees 1\u20132 are supported",
                                   degree);
            case Kind::NotDiagonalizable: return "matrix is not diagonalizable over the computed eigenbasis";
            case Kind::NullspaceFailed: return "could not compute eigenvectors (nullspace) for this coefficient field";
            case Kind::SingularEigenvectors: return "eigenvector matrix is singular \u2014 no diagonal decomposition";
            case Kind::DeterminantTooLarge: return "characteristic polynomial: " + determinant_bound_text(degree);
            case Kind::TooLarge: return msg;
        }
        return {};
    }
    bool operator==(const EigenError&) const = default;
};

struct LinearAlgebraError {
    enum class Kind : std::uint8_t {
        NotSquare = 0,
        NullspaceFailed = 1,
        NotPositiveDefinite = 2,
        CharPoly = 3,
        Factorization = 4,
        MinPolyFactorDegree = 5,
        NonRationalEntries = 6,
        SingularSimilarity = 7,
        EntryNotRational = 8,
        DeterminantTooLarge = 9,
        CanonicalFormTooLarge = 10,
        RankDeficient = 11,
        TooLarge = 12,
        UndecidedZero = 13,
    };
    Kind kind;
    std::optional<poly::ConversionError> conversion{};  // CharPoly
    std::optional<poly::FactorError> factor{};          // Factorization
    // MinPolyFactorDegree; the order for DeterminantTooLarge and CanonicalFormTooLarge; the column for
    // RankDeficient
    std::uint64_t degree = 0;
    std::string msg{};  // TooLarge; the undecided entry's text for UndecidedZero

    static LinearAlgebraError not_square() { return {Kind::NotSquare}; }
    static LinearAlgebraError nullspace_failed() { return {Kind::NullspaceFailed}; }
    static LinearAlgebraError not_positive_definite() { return {Kind::NotPositiveDefinite}; }
    static LinearAlgebraError char_poly(poly::ConversionError e) { return {Kind::CharPoly, std::move(e)}; }
    static LinearAlgebraError factorization(poly::FactorError e) { return {Kind::Factorization, std::nullopt, e}; }
    static LinearAlgebraError min_poly_factor_degree(std::uint64_t d) {
        return {Kind::MinPolyFactorDegree, std::nullopt, std::nullopt, d};
    }
    static LinearAlgebraError non_rational_entries() { return {Kind::NonRationalEntries}; }
    static LinearAlgebraError singular_similarity() { return {Kind::SingularSimilarity}; }
    static LinearAlgebraError entry_not_rational() { return {Kind::EntryNotRational}; }
    static LinearAlgebraError determinant_too_large(std::uint64_t n) {
        return {Kind::DeterminantTooLarge, std::nullopt, std::nullopt, n};
    }
    static LinearAlgebraError canonical_form_too_large(std::uint64_t n) {
        return {Kind::CanonicalFormTooLarge, std::nullopt, std::nullopt, n};
    }
    static LinearAlgebraError rank_deficient(std::uint64_t column) {
        return {Kind::RankDeficient, std::nullopt, std::nullopt, column};
    }
    static LinearAlgebraError too_large(std::string m) {
        return {Kind::TooLarge, std::nullopt, std::nullopt, 0, std::move(m)};
    }
    static LinearAlgebraError undecided_zero(std::string entry) {
        return {Kind::UndecidedZero, std::nullopt, std::nullopt, 0, std::move(entry)};
    }

    // Where a linear-algebra operation calls an eigen routine.
    static LinearAlgebraError from_eigen(EigenError e) {
        switch (e.kind) {
            case EigenError::Kind::NotSquare: return not_square();
            case EigenError::Kind::CharPoly: return char_poly(std::move(*e.conversion));
            case EigenError::Kind::Factorization: return factorization(*e.factor);
            case EigenError::Kind::UnsupportedFactorDegree: return min_poly_factor_degree(e.degree);
            case EigenError::Kind::NotDiagonalizable:
            case EigenError::Kind::NullspaceFailed:
            case EigenError::Kind::SingularEigenvectors: return nullspace_failed();
            case EigenError::Kind::DeterminantTooLarge: return determinant_too_large(e.degree);
            case EigenError::Kind::TooLarge: return too_large(std::move(e.msg));
        }
        return nullspace_failed();
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotSquare: return "operation requires a square matrix";
            case Kind::NullspaceFailed: return "could not compute nullspace basis";
            case Kind::NotPositiveDefinite: return "matrix is not symmetric positive definite";
            case Kind::CharPoly: return "characteristic polynomial: " + conversion->display();
            case Kind::Factorization: return "factorization failed: " + factor->display();
            case Kind::MinPolyFactorDegree:
                return fmt::format("irreducible factor of degree {} in minimal polynomial", degree);
            case Kind::NonRationalEntries: return "entries must be rational constants for this decomposition";
            case Kind::SingularSimilarity: return "similarity transform matrix is singular";
            case Kind::EntryNotRational: return "matrix entry is not a rational constant";
            case Kind::DeterminantTooLarge: return "characteristic polynomial: " + determinant_bound_text(degree);
            case Kind::CanonicalFormTooLarge:
                return fmt::format(
                    "rational canonical form of a {}\u00d7{} matrix: the order is limited to {} and the entries to "
                    "{}-bit numerators and denominators",
                    degree, degree, kMaxCanonicalFormDim, kMaxCanonicalFormEntryBits);
            case Kind::RankDeficient:
                return fmt::format("QR decomposition needs linearly independent columns; column {} depends on the "
                                   "columns before it",
                                   degree);
            case Kind::TooLarge: return msg;
            case Kind::UndecidedZero: return fmt::format("could not decide whether the pivot candidate {} is zero", msg);
        }
        return {};
    }
    bool operator==(const LinearAlgebraError&) const = default;
};

// Shapes of the polynomial and integer matrices of the normal forms; no
// entry point receives one.
struct MatrixShapeError {
    enum class Kind : std::uint8_t {
        DimensionMismatch = 0,
        IncompatibleMultiply = 1,
        TooLarge = 2,
    };
    Kind kind;
    std::uint64_t row = 0;            // DimensionMismatch
    std::uint64_t expected_cols = 0;  // DimensionMismatch
    std::uint64_t got = 0;            // DimensionMismatch; the size asked for by TooLarge
    std::uint64_t left_cols = 0;      // IncompatibleMultiply
    std::uint64_t right_rows = 0;     // IncompatibleMultiply
    std::uint64_t limit = 0;          // TooLarge
    const char* what = "";            // TooLarge: the size that is too large

    static MatrixShapeError dimension_mismatch(std::uint64_t row, std::uint64_t expected_cols, std::uint64_t got) {
        MatrixShapeError e{Kind::DimensionMismatch};
        e.row = row;
        e.expected_cols = expected_cols;
        e.got = got;
        return e;
    }
    static MatrixShapeError incompatible_multiply(std::uint64_t left_cols, std::uint64_t right_rows) {
        MatrixShapeError e{Kind::IncompatibleMultiply};
        e.left_cols = left_cols;
        e.right_rows = right_rows;
        return e;
    }
    static MatrixShapeError too_large(const char* what, std::uint64_t got, std::uint64_t limit) {
        MatrixShapeError e{Kind::TooLarge};
        e.what = what;
        e.got = got;
        e.limit = limit;
        return e;
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::DimensionMismatch: return fmt::format("row {} has {} columns, expected {}", row, got, expected_cols);
            case Kind::IncompatibleMultiply:
                return fmt::format("cannot multiply {}-wide matrix by matrix with {} rows", left_cols, right_rows);
            case Kind::TooLarge: return fmt::format("{} {} exceeds the limit {}", what, got, limit);
        }
        return {};
    }
    bool operator==(const MatrixShapeError& o) const {
        return kind == o.kind && row == o.row && expected_cols == o.expected_cols && got == o.got &&
               left_cols == o.left_cols && right_rows == o.right_rows && limit == o.limit &&
               std::string_view(what) == std::string_view(o.what);
    }
};

}  // namespace quenlith::matrix
