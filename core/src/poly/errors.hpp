#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "fp/errors.hpp"
#include "kernel/display.hpp"

namespace quenlith::poly {

// Error of converting an expression to a polynomial or rational function.
// The tag is the variant's position; the Python layer maps it by index.
struct ConversionError {
    enum class Kind : std::uint8_t {
        UnexpectedSymbol = 0,
        NonIntegerCoefficient = 1,
        NegativeExponent = 2,
        ExponentTooLarge = 3,
        NonConstantExponent = 4,
        UnsupportedFunction = 5,
        ZeroDenominator = 6,
        DegreeTooLarge = 7,
        SizeTooLarge = 8,
    };
    Kind kind;
    std::string name;         // UnexpectedSymbol, UnsupportedFunction
    std::uint64_t limit = 0;  // DegreeTooLarge, SizeTooLarge

    static ConversionError unexpected_symbol(std::string n) { return {Kind::UnexpectedSymbol, std::move(n), 0}; }
    static ConversionError non_integer_coefficient() { return {Kind::NonIntegerCoefficient, {}, 0}; }
    static ConversionError negative_exponent() { return {Kind::NegativeExponent, {}, 0}; }
    static ConversionError exponent_too_large() { return {Kind::ExponentTooLarge, {}, 0}; }
    static ConversionError non_constant_exponent() { return {Kind::NonConstantExponent, {}, 0}; }
    static ConversionError unsupported_function(std::string n) { return {Kind::UnsupportedFunction, std::move(n), 0}; }
    static ConversionError zero_denominator() { return {Kind::ZeroDenominator, {}, 0}; }
    static ConversionError degree_too_large(std::uint64_t lim) { return {Kind::DegreeTooLarge, {}, lim}; }
    static ConversionError size_too_large(std::uint64_t lim) { return {Kind::SizeTooLarge, {}, lim}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::UnexpectedSymbol:
                return fmt::format("unexpected free symbol '{}' in polynomial expression", kernel::quote_text(name));
            case Kind::NonIntegerCoefficient:
                return "non-integer coefficient (rational or float) in polynomial";
            case Kind::NegativeExponent:
                return "negative exponent yields a rational function, not a polynomial";
            case Kind::ExponentTooLarge:
                return "exponent exceeds u32::MAX";
            case Kind::NonConstantExponent:
                return "exponent is not a constant integer";
            case Kind::UnsupportedFunction:
                return fmt::format("function '{}' cannot appear in a polynomial", kernel::quote_text(name));
            case Kind::ZeroDenominator:
                return "denominator is zero";
            case Kind::DegreeTooLarge:
                return fmt::format("polynomial degree exceeds the limit {}", limit);
            case Kind::SizeTooLarge:
                return fmt::format("polynomial size exceeds the limit of {} bits", limit);
        }
        return {};
    }
    bool operator==(const ConversionError&) const = default;
};

struct FactorError {
    enum class Kind : std::uint8_t {
        ZeroPolynomial = 0,
        ModulusTooSmall = 1,
        FlintFailure = 2,
        ModulusNotPrime = 3,
        DegreeTooLarge = 4,
        SizeTooLarge = 5,
    };
    Kind kind;
    std::uint64_t limit = 0;  // DegreeTooLarge, SizeTooLarge

    static FactorError zero_polynomial() { return {Kind::ZeroPolynomial}; }
    static FactorError modulus_too_small() { return {Kind::ModulusTooSmall}; }
    static FactorError flint_failure() { return {Kind::FlintFailure}; }
    static FactorError modulus_not_prime() { return {Kind::ModulusNotPrime}; }
    static FactorError degree_too_large(std::uint64_t lim) { return {Kind::DegreeTooLarge, lim}; }
    static FactorError size_too_large(std::uint64_t lim) { return {Kind::SizeTooLarge, lim}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::ZeroPolynomial: return "cannot factor the zero polynomial";
            case Kind::ModulusTooSmall: return "modulus must be at least 2";
            case Kind::FlintFailure: return "polynomial factorization failed internally (FLINT)";
            case Kind::ModulusNotPrime: return "modulus must be prime";
            case Kind::DegreeTooLarge:
                return fmt::format("polynomial degree exceeds the factorization limit {}", limit);
            case Kind::SizeTooLarge:
                return fmt::format("polynomial coefficients exceed the factorization limit of {} bits", limit);
        }
        return {};
    }
    bool operator==(const FactorError&) const = default;
};

struct RealRootError {
    enum class Kind : std::uint8_t {
        Conversion = 0,
        ZeroPolynomial = 1,
        SearchLimit = 2,
        DegreeTooLarge = 3,
        CoefficientTooLarge = 4,
    };
    Kind kind;
    std::optional<ConversionError> conversion;  // Conversion only
    std::uint64_t limit = 0;                    // DegreeTooLarge, CoefficientTooLarge

    static RealRootError from_conversion(ConversionError e) { return {Kind::Conversion, std::move(e)}; }
    static RealRootError zero_polynomial() { return {Kind::ZeroPolynomial, std::nullopt}; }
    static RealRootError search_limit() { return {Kind::SearchLimit, std::nullopt}; }
    static RealRootError degree_too_large(std::uint64_t lim) { return {Kind::DegreeTooLarge, std::nullopt, lim}; }
    static RealRootError coefficient_too_large(std::uint64_t lim) {
        return {Kind::CoefficientTooLarge, std::nullopt, lim};
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::Conversion: return "not a polynomial: " + conversion->display();
            case Kind::ZeroPolynomial: return "zero polynomial has infinitely many roots (E-ROOT-002)";
            case Kind::SearchLimit: return "real-root isolation did not finish within 500000 passes";
            case Kind::DegreeTooLarge:
                return fmt::format("real-root isolation accepts polynomials of degree at most {}", limit);
            case Kind::CoefficientTooLarge:
                return fmt::format("real-root isolation accepts coefficients of at most {} bits", limit);
        }
        return {};
    }
    bool operator==(const RealRootError&) const = default;
};

struct ResultantError {
    enum class Kind : std::uint8_t { Conversion = 0, FlintFailure = 1, WorkLimit = 2 };
    Kind kind;
    std::optional<ConversionError> conversion;  // Conversion only
    std::uint64_t limit = 0;                    // WorkLimit

    static ResultantError from_conversion(ConversionError e) { return {Kind::Conversion, std::move(e)}; }
    static ResultantError flint_failure() { return {Kind::FlintFailure, std::nullopt}; }
    static ResultantError work_limit(std::uint64_t lim) { return {Kind::WorkLimit, std::nullopt, lim}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::Conversion: return "not a polynomial: " + conversion->display();
            case Kind::FlintFailure: return "FLINT resultant computation failed (E-RES-003)";
            case Kind::WorkLimit: return fmt::format("resultant computation exceeds the work limit {}", limit);
        }
        return {};
    }
    bool operator==(const ResultantError&) const = default;
};

struct SparseInterpError {
    enum class Kind : std::uint8_t {
        InvalidPrime = 0,
        PrimeTooSmall = 1,
        RootsNotFound = 2,
        SingularVandermonde = 3,
        SizeLimit = 4,
    };
    Kind kind;
    std::uint64_t prime = 0;       // InvalidPrime, PrimeTooSmall
    std::uint64_t term_bound = 0;  // PrimeTooSmall; the limit for SizeLimit

    static SparseInterpError invalid_prime(std::uint64_t p) { return {Kind::InvalidPrime, p, 0}; }
    static SparseInterpError prime_too_small(std::uint64_t p, std::uint64_t t) { return {Kind::PrimeTooSmall, p, t}; }
    static SparseInterpError roots_not_found() { return {Kind::RootsNotFound, 0, 0}; }
    static SparseInterpError singular_vandermonde() { return {Kind::SingularVandermonde, 0, 0}; }
    static SparseInterpError size_limit(std::uint64_t limit) { return {Kind::SizeLimit, 0, limit}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::InvalidPrime:
                return fmt::format("invalid prime {}: must be a prime \u2265 3", prime);
            case Kind::PrimeTooSmall: {
                // 2·T is formed in 128 bits so a bound near 2^64 still prints exactly.
                unsigned __int128 v = static_cast<unsigned __int128>(term_bound) * 2;
                std::string twice;
                do { twice.insert(twice.begin(), char('0' + int(v % 10))); v /= 10; } while (v);
                return fmt::format("prime {} is too small for term_bound {}: need prime > 2\u00b7T = {}",
                                   prime, term_bound, twice);
            }
            case Kind::RootsNotFound:
                return "could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent";
            case Kind::SingularVandermonde:
                return "Vandermonde system is singular; try a different seed or a larger prime";
            case Kind::SizeLimit:
                return fmt::format("interpolation problem exceeds the size limit {}", term_bound);
        }
        return {};
    }
    bool operator==(const SparseInterpError&) const = default;
};

struct SparseGcdError {
    enum class Kind : std::uint8_t { IncompatibleVars = 0, Interp = 1, Crt = 2 };
    Kind kind;
    std::optional<SparseInterpError> interp;  // Interp only
    std::optional<fp::ModularError> crt; // Crt only

    static SparseGcdError incompatible_vars() { return {Kind::IncompatibleVars, std::nullopt, std::nullopt}; }
    static SparseGcdError from_interp(SparseInterpError e) { return {Kind::Interp, std::move(e), std::nullopt}; }
    static SparseGcdError from_crt(fp::ModularError e) { return {Kind::Crt, std::nullopt, std::move(e)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::IncompatibleVars: return "polynomials have incompatible variable lists";
            case Kind::Interp: return "interpolation step failed: " + interp->display();
            case Kind::Crt: return "CRT lifting failed: " + crt->display();
        }
        return {};
    }
    bool operator==(const SparseGcdError&) const = default;
};

}  // namespace quenlith::poly
