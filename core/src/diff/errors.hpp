#pragma once

#include <cstdint>
#include <string>

namespace quenlith::diff {

// Variant order is part of the error codes (E-DIFF-001 ... in this order);
// new variants go at the end.
enum class DiffErrorKind : std::uint8_t {
    UnknownFunction = 0,            // payload: function name
    NonIntegerExponent = 1,
    ForwardUnknownFunction = 2,     // payload: function name
    ForwardNonIntegerExponent = 3,
    LandauTerm = 4,
    TooDeep = 5,
    NoncommutativePowerTooLarge = 6,
};

struct DiffError {
    DiffErrorKind kind;
    std::string name;  // the function name for the two unknown-function kinds, else empty

    static DiffError unknown_function(std::string n) { return {DiffErrorKind::UnknownFunction, std::move(n)}; }
    static DiffError non_integer_exponent() { return {DiffErrorKind::NonIntegerExponent, {}}; }
    static DiffError forward_unknown_function(std::string n) {
        return {DiffErrorKind::ForwardUnknownFunction, std::move(n)};
    }
    static DiffError forward_non_integer_exponent() { return {DiffErrorKind::ForwardNonIntegerExponent, {}}; }
    static DiffError landau_term() { return {DiffErrorKind::LandauTerm, {}}; }
    static DiffError too_deep() { return {DiffErrorKind::TooDeep, {}}; }
    static DiffError noncommutative_power_too_large() { return {DiffErrorKind::NoncommutativePowerTooLarge, {}}; }

    // The message the user sees.
    std::string display() const;
    bool operator==(const DiffError&) const = default;
};

// Nesting depth past which differentiation refuses the expression
// (DiffErrorKind::TooDeep) instead of building a derivative that the
// simplifier would have to walk.
inline constexpr std::size_t kMaxDiffDepth = 20000;

// Largest exponent, in bits, of a power whose base may not commute with its
// derivative: such a derivative is built factor by factor from the bits of
// the exponent (DiffErrorKind::NoncommutativePowerTooLarge past it).
inline constexpr std::size_t kMaxNoncommutativePowerExponentBits = 64;

}  // namespace quenlith::diff
