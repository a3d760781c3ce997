#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quenlith::fp {

// Error of the modular methods (reduction modulo a prime, CRT lifting).
// The tag is the variant's position; the Python layer maps it by index.
struct ModularError {
    enum class Kind : std::uint8_t {
        InvalidModulus = 0,
        IncompatibleImages = 1,
        NoImages = 2,
        ReconstructionFailed = 3,
        SizeLimit = 4,
    };
    Kind kind;
    std::uint64_t modulus = 0;  // InvalidModulus; the limit for SizeLimit

    static ModularError invalid_modulus(std::uint64_t m) { return {Kind::InvalidModulus, m}; }
    static ModularError incompatible_images() { return {Kind::IncompatibleImages, 0}; }
    static ModularError no_images() { return {Kind::NoImages, 0}; }
    static ModularError reconstruction_failed() { return {Kind::ReconstructionFailed, 0}; }
    static ModularError size_limit(std::uint64_t bits) { return {Kind::SizeLimit, bits}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::InvalidModulus:
                return fmt::format("invalid modulus {}: must be prime \u2265 2", modulus);
            case Kind::IncompatibleImages:
                return "polynomials have incompatible variable lists or moduli";
            case Kind::NoImages:
                return "CRT lifting requires at least one modular image";
            case Kind::ReconstructionFailed:
                return "rational reconstruction failed: no a/b \u2264 \u230a\u221a(M/2)\u230b with a/b \u2261 n (mod M)";
            case Kind::SizeLimit:
                return fmt::format("coefficient bound exceeds the size limit of {} bits", modulus);
        }
        return {};
    }
    bool operator==(const ModularError&) const = default;
};

// Error of the number-theoretic functions. `Parse` and `InvalidArgument`
// carry a fixed message that is also their display text.
struct NumberTheoryError {
    enum class Kind : std::uint8_t {
        Parse = 0,
        InvalidArgument = 1,
        NoSolution = 2,
        NotPrime = 3,
        UnsupportedRootDegree = 4,
        FactorLimit = 5,
    };
    Kind kind;
    std::string message;  // Parse, InvalidArgument, FactorLimit

    static NumberTheoryError parse(std::string m) { return {Kind::Parse, std::move(m)}; }
    static NumberTheoryError invalid_argument(std::string m) { return {Kind::InvalidArgument, std::move(m)}; }
    static NumberTheoryError no_solution() { return {Kind::NoSolution, {}}; }
    static NumberTheoryError not_prime() { return {Kind::NotPrime, {}}; }
    static NumberTheoryError unsupported_root_degree() { return {Kind::UnsupportedRootDegree, {}}; }
    // An integer whose factorisation is needed and lies past the bounds.
    static NumberTheoryError factor_limit(std::string m) { return {Kind::FactorLimit, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }

    std::string display() const {
        switch (kind) {
            case Kind::Parse:
            case Kind::InvalidArgument:
            case Kind::FactorLimit:
                return message;
            case Kind::NoSolution:
                return "no discrete logarithm or modular root exists";
            case Kind::NotPrime:
                return "operation requires a prime modulus";
            case Kind::UnsupportedRootDegree:
                return "nth root modulo p requires k=2 or gcd(k,p\u22121)=1";
        }
        return {};
    }
    bool operator==(const NumberTheoryError&) const = default;
};

}  // namespace quenlith::fp
