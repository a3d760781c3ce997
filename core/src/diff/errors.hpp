/*
 * Defines how a differentiation can fail and the value that reports it. One table of rows feeds
 * both the enumeration of kinds and the coded part of the error struct, so a kind, its code and
 * its texts are kept together. Failing code builds the error through a factory, which pairs the
 * kind with the data it needs, and hands it back as the error side of std::expected. The two
 * limits are named constants that the messages quote too.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error_table.hpp"
#include "kernel/display.hpp"

namespace quenlith::diff {

// Nesting depth past which differentiation refuses the expression
// (DiffErrorKind::TooDeep) instead of building a derivative that the
// simplifier would have to walk.
inline constexpr std::size_t kMaxDiffDepth = 20000;

// Largest exponent, in bits, of a power whose base may not commute with its
// derivative: such a derivative is built factor by factor from the bits of
// the exponent (DiffErrorKind::NoncommutativePowerTooLarge past it).
inline constexpr std::size_t kMaxNoncommutativePowerExponentBits = 64;

// A row holds the kind, its code, a hint or nullptr when there is none, the message format and
// then the format's arguments. The arguments are plain tokens: name means whatever is in scope
// where a row is expanded, here the member of DiffError. A new row must end in a backslash, or the
// macro stops there and the rows below it fall outside.
#define QUENLITH_DIFF_ERRORS(X)                                                                                        \
    X(UnknownFunction, "E-DIFF-001",                                                                                   \
      "only the built-in functions (PrimitiveRegistry.default_registry() lists them) have derivatives; write the "     \
      "function out in them before differentiating",                                                                   \
      "cannot differentiate unknown function '{}'", kernel::quote_text(name))                                          \
    X(NonIntegerExponent, "E-DIFF-002",                                                                                \
      "diff takes powers whose exponent is a rational number; write any other power b^e as exp(e*log(b)), which it "   \
      "differentiates",                                                                                                \
      "cannot differentiate power with non-integer exponent")                                                          \
    X(ForwardUnknownFunction, "E-DIFF-003",                                                                            \
      "only the built-in functions (PrimitiveRegistry.default_registry() lists them) have derivatives; write the "     \
      "function out in them before differentiating",                                                                   \
      "diff_forward: unknown function '{}'", kernel::quote_text(name))                                                 \
    X(ForwardNonIntegerExponent, "E-DIFF-004",                                                                         \
      "diff_forward takes powers whose exponent is a rational number; write any other power b^e as exp(e*log(b)), "   \
      "which it differentiates",                                                                                       \
      "diff_forward: non-integer exponent")                                                                            \
    X(LandauTerm, "E-DIFF-005", nullptr, "cannot differentiate a Landau O term")                                       \
    X(TooDeep, "E-DIFF-006", nullptr, "expression nested deeper than {} levels cannot be differentiated",              \
      kMaxDiffDepth)                                                                                                   \
    X(NoncommutativePowerTooLarge, "E-DIFF-007", nullptr,                                                              \
      "cannot differentiate a non-commutative power whose exponent exceeds {} bits",                                   \
      kMaxNoncommutativePowerExponentBits)                                                                             \
    X(NoValue, "E-DIFF-008", nullptr,                                                                                  \
      "cannot differentiate: the expression or its derivative is not shown to have a value")                           \
    /* new variants go above this line */

QUENLITH_ERROR_KINDS(DiffErrorKind, QUENLITH_DIFF_ERRORS);

// A plain aggregate: the factories fill it by position, so swapping kind and name would break
// them. The defaulted comparison covers both fields, so two unknown-function errors are equal only
// if they also name the same function.
struct DiffError {
    DiffErrorKind kind;
    std::string name;  // the function name for the two unknown-function kinds, else empty

    // The name is stored as given; quoting happens when the message is formatted.
    static DiffError unknown_function(std::string n) { return {DiffErrorKind::UnknownFunction, std::move(n)}; }
    static DiffError non_integer_exponent() { return {DiffErrorKind::NonIntegerExponent, {}}; }
    // Carries the same hint as unknown_function but its own code, E-DIFF-003 instead of
    // E-DIFF-001, so a caller can tell which mode refused the function.
    static DiffError forward_unknown_function(std::string n) {
        return {DiffErrorKind::ForwardUnknownFunction, std::move(n)};
    }
    static DiffError forward_non_integer_exponent() { return {DiffErrorKind::ForwardNonIntegerExponent, {}}; }
    static DiffError landau_term() { return {DiffErrorKind::LandauTerm, {}}; }
    static DiffError too_deep() { return {DiffErrorKind::TooDeep, {}}; }
    // The limit counts bits, not the value: an exponent of 2^64 - 1 takes 64 bits and is within
    // it, while 2^64 takes 65 and is past it.
    static DiffError noncommutative_power_too_large() { return {DiffErrorKind::NoncommutativePowerTooLarge, {}}; }
    // One kind stands for both the expression and its derivative; name stays empty, so the error
    // does not tell which of them it was.
    static DiffError no_value() { return {DiffErrorKind::NoValue, {}}; }

    // Must be given the same table as the enumeration above, since the rows name its kinds.
    QUENLITH_CODED_ERROR(DiffErrorKind, QUENLITH_DIFF_ERRORS)
    bool operator==(const DiffError&) const = default;
};

}  // namespace quenlith::diff
