/*
 * Two error values for the modular and number-theoretic code, each a kind plus one payload field,
 * with kinds, codes, hints and message texts kept together in an X-macro list. The list is
 * expanded twice inside its struct, once for the kinds and once for the coded-error members, so a
 * new row reaches both from one place. Code that fails calls a static factory, which fills the
 * payload that the row's format text names as its argument. Both structs are plain values: they
 * own what they carry and compare member by member.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"

namespace quenlith::fp {

// Error of the modular methods (reduction modulo a prime, CRT lifting).
#define QUENLITH_MODULAR_ERRORS(X)                                                                                     \
    X(InvalidModulus, "E-MOD-001", "use a prime modulus p \u2265 2, e.g. 101, 1009, 32749",                            \
      "invalid modulus {}: must be prime \u2265 2", modulus)                                                           \
    X(IncompatibleImages, "E-MOD-002", "ensure all images share the same variable ordering and modulus",               \
      "polynomials have incompatible variable lists or moduli")                                                        \
    X(NoImages, "E-MOD-003", "pass at least one image: a MultiPolyFp in polys and its prime in primes",               \
      "CRT lifting requires at least one modular image")                                                               \
    X(ReconstructionFailed, "E-MOD-004",                                                                               \
      "provide more modular images so the prime product M exceeds 2 * max_coeff\u00b2",                                \
      "rational reconstruction failed: no a/b \u2264 \u230a\u221a(M/2)\u230b with a/b \u2261 n (mod M)")               \
    X(SizeLimit, "E-MOD-005", nullptr, "coefficient bound exceeds the size limit of {} bits", modulus)                 \
    /* new variants go above this line */

struct ModularError {
    // The row names become the enumerators of Kind, so this expansion has to come before the field
    // and the factories that use them.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_MODULAR_ERRORS);
    Kind kind;
    // One field serves two kinds, so read it only after looking at kind: 91 is a rejected modulus
    // under InvalidModulus but a number of bits under SizeLimit. It takes part in equality, so two
    // InvalidModulus errors with different moduli are unequal.
    std::uint64_t modulus = 0;  // InvalidModulus; the limit for SizeLimit

    // The factories initialise by position, kind first and payload second; reordering the fields
    // would break them. With m = 91 the row's text reads "invalid modulus 91: must be prime ≥ 2".
    static ModularError invalid_modulus(std::uint64_t m) { return {Kind::InvalidModulus, m}; }
    // The kinds without a payload store 0, so two errors of such a kind compare equal.
    static ModularError incompatible_images() { return {Kind::IncompatibleImages, 0}; }
    static ModularError no_images() { return {Kind::NoImages, 0}; }
    static ModularError reconstruction_failed() { return {Kind::ReconstructionFailed, 0}; }
    static ModularError size_limit(std::uint64_t bits) { return {Kind::SizeLimit, bits}; }

    // Expands the same list as the kinds above. The rows name `modulus` as a format argument, so
    // renaming the field means changing the rows too.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_MODULAR_ERRORS)
    bool operator==(const ModularError&) const = default;
};

// Error of the number-theoretic functions. `Parse` and `InvalidArgument`
// carry a fixed message that is also their display text.
#define QUENLITH_NUMBER_THEORY_ERRORS(X)                                                                               \
    X(Parse, "E-NT-001",                                                                                               \
      "pass an int, or the decimal text of one (a sign, then digits; blanks, and _ after the first digit, are "        \
      "ignored): any other object is read by its text, so 7.0, True or [3] is no integer here",                        \
      "{}", message)                                                                                                   \
    X(InvalidArgument, "E-NT-002", "check parity, positivity, and defined ranges", "{}", message)                      \
    X(NoSolution, "E-NT-003", "verify solvability: residue in \u27e8base\u27e9, or quadratic residue for k=2",         \
      "no discrete logarithm or modular root exists")                                                                  \
    X(NotPrime, "E-NT-004", "use a prime field modulus where the FLINT primitives apply",                              \
      "operation requires a prime modulus")                                                                            \
    X(UnsupportedRootDegree, "E-NT-005",                                                                               \
      "nt_nthroot_mod takes k = 2, or a prime p with gcd(k, p\u22121) = 1",                                           \
      "nth root modulo p requires k=2 or gcd(k,p\u22121)=1")                                                           \
    /* an integer whose factorisation is needed and lies past the bounds */                                            \
    X(FactorLimit, "E-NT-006", nullptr, "{}", message)                                                                 \
    /* a factorisation that needs FLINT's quadratic sieve, which has nowhere to keep its file */                       \
    X(SieveUnavailable, "E-NT-007",                                                                                    \
      "let the process write the directory the message names, with some tens of megabytes free",                       \
      "{}", message)                                                                                                   \
    /* new variants go above this line */

struct NumberTheoryError {
    // Several rows use "{}" with message as its argument. The text is then data and not a format
    // string, so braces inside it are printed as they stand.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_NUMBER_THEORY_ERRORS);
    Kind kind;
    // Owned by the error, so it outlives the call that built it. Equality compares it too: two
    // Parse errors with different texts are unequal.
    std::string message;  // Parse, InvalidArgument, FactorLimit, SieveUnavailable

    // Taken by value and moved on, so a temporary string reaches the error without a copy of its
    // characters.
    static NumberTheoryError parse(std::string m) { return {Kind::Parse, std::move(m)}; }
    static NumberTheoryError invalid_argument(std::string m) { return {Kind::InvalidArgument, std::move(m)}; }
    // The rows of the kinds without a message have fixed text, so an empty string here loses
    // nothing.
    static NumberTheoryError no_solution() { return {Kind::NoSolution, {}}; }
    static NumberTheoryError not_prime() { return {Kind::NotPrime, {}}; }
    static NumberTheoryError unsupported_root_degree() { return {Kind::UnsupportedRootDegree, {}}; }
    // An integer whose factorisation is needed and lies past the bounds.
    static NumberTheoryError factor_limit(std::string m) { return {Kind::FactorLimit, std::move(m)}; }
    static NumberTheoryError sieve_unavailable(std::string m) { return {Kind::SieveUnavailable, std::move(m)}; }

    // The format arguments in the list refer to `message` by name, which ties the rows to that
    // field.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_NUMBER_THEORY_ERRORS)
    bool operator==(const NumberTheoryError&) const = default;
};

}  // namespace quenlith::fp
