/*
 * Turns the failures of polynomial conversion, factoring, root isolation, resultants and sparse
 * interpolation into values that carry a kind and the data their message needs. Each family is an
 * X-macro table whose rows hold a variant, its code, a hint or nullptr, a format string and the
 * arguments for it. The struct after a table expands it twice, once for the kinds and once for the
 * coded-error members, so the arguments are expressions over that struct's own fields. Failures of
 * a lower step are stored whole inside the error of the step above, whose message calls their
 * display(). Callers build errors through the static factories, which fill the fields that the
 * chosen row reads.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"
#include "fp/errors.hpp"
#include "kernel/display.hpp"

namespace quenlith::poly {

// Error of converting an expression to a polynomial or rational function.
#define QUENLITH_CONVERSION_ERRORS(X)                                                                                  \
    X(UnexpectedSymbol, "E-POLY-001",                                                                                 \
      "list every symbol of the expression among the variables: MultiPoly.from_symbolic and poly_normal take "         \
      "several, UniPoly.from_symbolic one",                                                                            \
      "unexpected free symbol '{}' in polynomial expression", kernel::quote_text(name))                                \
    X(NonIntegerCoefficient, "E-POLY-002",                                                                             \
      "rational/float coefficients not allowed; multiply through by the denominator",                                  \
      "non-integer coefficient (rational or float) in polynomial")                                                     \
    X(NegativeExponent, "E-POLY-003",                                                                                  \
      "a quotient (x/2 included) is a rational function: pass its numerator and denominator apart to "                \
      "RationalFunction.from_symbolic(numer, denom, vars)",                                                            \
      "negative exponent yields a rational function, not a polynomial")                                                \
    X(ExponentTooLarge, "E-POLY-004", "RationalFunction.from_symbolic has the same bound; lower the exponent",         \
      "exponent exceeds 4294967295, the largest exponent of a polynomial")                                             \
    X(NonConstantExponent, "E-POLY-005", "symbolic exponents are not supported; substitute concrete values first",     \
      "exponent is not a constant integer")                                                                            \
    X(UnsupportedFunction, "E-POLY-006",                                                                               \
      "a polynomial is made of integers and its variables by +, * and integer powers: an expression with a function "  \
      "such as sin, exp or sqrt is none, and the polynomial routines refuse it",                                       \
      "function '{}' cannot appear in a polynomial", kernel::quote_text(name))                                         \
    X(ZeroDenominator, "E-POLY-007", nullptr, "denominator is zero")                                                   \
    X(DegreeTooLarge, "E-POLY-012", nullptr, "polynomial degree exceeds the limit {}", limit)                          \
    X(SizeTooLarge, "E-POLY-013", nullptr, "polynomial size exceeds the limit of {} bits", limit)                      \
    /* new variants go above this line */

struct ConversionError {
    // The kinds come from the table, so a new row also adds its enumerator. This has to stand
    // before the field and the factories, which name Kind.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_CONVERSION_ERRORS);
    Kind kind;
    // The table's arguments refer to this field by name, so renaming it means changing the rows
    // that quote it as well.
    std::string name;         // UnexpectedSymbol, UnsupportedFunction
    std::uint64_t limit = 0;  // DegreeTooLarge, SizeTooLarge

    // The name is kept as given and quoted only when the message is formed, so callers pass the
    // bare symbol name; text quoted beforehand would be quoted twice. The braces fill kind, name
    // and limit by position, so reordering the fields breaks the factories.
    static ConversionError unexpected_symbol(std::string n) { return {Kind::UnexpectedSymbol, std::move(n), 0}; }
    // Rational and float coefficients share this kind, and the error does not record which of them
    // was met.
    static ConversionError non_integer_coefficient() { return {Kind::NonIntegerCoefficient, {}, 0}; }
    static ConversionError negative_exponent() { return {Kind::NegativeExponent, {}, 0}; }
    // The bound, 4294967295 or 2^32 - 1, is written into the row's text, so limit stays 0 here and
    // a changed bound needs a changed message.
    static ConversionError exponent_too_large() { return {Kind::ExponentTooLarge, {}, 0}; }
    static ConversionError non_constant_exponent() { return {Kind::NonConstantExponent, {}, 0}; }
    static ConversionError unsupported_function(std::string n) { return {Kind::UnsupportedFunction, std::move(n), 0}; }
    static ConversionError zero_denominator() { return {Kind::ZeroDenominator, {}, 0}; }
    // Takes the limit that was exceeded, not the degree found: degree_too_large(1000) reads
    // "polynomial degree exceeds the limit 1000".
    static ConversionError degree_too_large(std::uint64_t lim) { return {Kind::DegreeTooLarge, {}, lim}; }
    // The limit is counted in bits, as the message says, although it shares its field with the
    // degree limit; kind tells which unit applies.
    static ConversionError size_too_large(std::uint64_t lim) { return {Kind::SizeTooLarge, {}, lim}; }

    // Expanded inside the struct because the rows use name and limit unqualified. It supplies
    // display(), which the root and resultant errors call on a stored ConversionError. The
    // defaulted comparison below covers the payload too, so two errors of one kind with different
    // limits are unequal.
    QUENLITH_CODED_ERROR(Kind, QUENLITH_CONVERSION_ERRORS)
    bool operator==(const ConversionError&) const = default;
};

// These codes share the E-POLY numbering with the conversion table: 008 to 011, 014 and 015 are
// here, 001 to 007, 012 and 013 there. A new row in either table needs a number that neither has.
// A note inside a table must be a block comment, since the joined lines would let a line comment
// swallow the rows after it.
#define QUENLITH_FACTOR_ERRORS(X)                                                                                      \
    X(ZeroPolynomial, "E-POLY-008", "factorization is only defined for non-zero polynomials",                          \
      "cannot factor the zero polynomial")                                                                             \
    X(ModulusTooSmall, "E-POLY-009", "use a modulus \u2265 2 that fits in a machine word (FLINT `nmod`)",              \
      "modulus must be at least 2")                                                                                    \
    X(FlintFailure, "E-POLY-010", "report the polynomial as a minimal failing example",                                \
      "polynomial factorization failed internally (FLINT)")                                                            \
    X(ModulusNotPrime, "E-POLY-011", nullptr, "modulus must be prime")                                                 \
    X(DegreeTooLarge, "E-POLY-014", nullptr, "polynomial degree exceeds the factorization limit {}", limit)            \
    X(SizeTooLarge, "E-POLY-015", nullptr, "polynomial coefficients exceed the factorization limit of {} bits",        \
      limit)                                                                                                           \
    /* new variants go above this line */

struct FactorError {
    // This Kind is separate from ConversionError's, although both have DegreeTooLarge and
    // SizeTooLarge; the same name stands for a different code, E-POLY-012 there and E-POLY-014
    // here.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_FACTOR_ERRORS);
    Kind kind;
    std::uint64_t limit = 0;  // DegreeTooLarge, SizeTooLarge

    // Only the kind is given, so limit takes its default of 0. The factories without a limit thus
    // build equal values for equal kinds.
    static FactorError zero_polynomial() { return {Kind::ZeroPolynomial}; }
    static FactorError modulus_too_small() { return {Kind::ModulusTooSmall}; }
    static FactorError flint_failure() { return {Kind::FlintFailure}; }
    static FactorError modulus_not_prime() { return {Kind::ModulusNotPrime}; }
    // The row prints this number as the factorization limit, so it is the bound itself and not the
    // degree of the rejected polynomial.
    static FactorError degree_too_large(std::uint64_t lim) { return {Kind::DegreeTooLarge, lim}; }
    static FactorError size_too_large(std::uint64_t lim) { return {Kind::SizeTooLarge, lim}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_FACTOR_ERRORS)
    bool operator==(const FactorError&) const = default;
};

// The Conversion row dereferences the optional conversion, so that kind must never be built
// without one. The 500000 passes in the SearchLimit row are plain text, not taken from limit, and
// have to be changed together with the bound of the search.
#define QUENLITH_REAL_ROOT_ERRORS(X)                                                                                   \
    X(Conversion, "E-ROOT-001",                                                                                        \
      "ensure the input is a polynomial expression with integer coefficients in a single variable",                    \
      "not a polynomial: {}", conversion->display())                                                                   \
    X(ZeroPolynomial, "E-ROOT-002", "real_roots is only defined for non-zero polynomials",                             \
      "zero polynomial has infinitely many roots (E-ROOT-002)")                                                        \
    X(SearchLimit, "E-ROOT-003", nullptr, "real-root isolation did not finish within 500000 passes")                   \
    X(DegreeTooLarge, "E-ROOT-004", nullptr, "real-root isolation accepts polynomials of degree at most {}", limit)    \
    X(CoefficientTooLarge, "E-ROOT-005", nullptr, "real-root isolation accepts coefficients of at most {} bits",       \
      limit)                                                                                                           \
    /* new variants go above this line */

struct RealRootError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_REAL_ROOT_ERRORS);
    Kind kind;
    // An optional member needs a complete type, so ConversionError has to be defined above this
    // struct.
    std::optional<ConversionError> conversion;  // Conversion only
    std::uint64_t limit = 0;                    // DegreeTooLarge, CoefficientTooLarge

    // Keeps the whole conversion error, so a caller sees E-ROOT-001 as the code and can still read
    // the original kind from conversion. Building the Conversion kind through here is what makes
    // the dereference in its row valid.
    static RealRootError from_conversion(ConversionError e) { return {Kind::Conversion, std::move(e)}; }
    static RealRootError zero_polynomial() { return {Kind::ZeroPolynomial, std::nullopt}; }
    static RealRootError search_limit() { return {Kind::SearchLimit, std::nullopt}; }
    static RealRootError degree_too_large(std::uint64_t lim) { return {Kind::DegreeTooLarge, std::nullopt, lim}; }
    // The limit is in bits of a coefficient, while degree_too_large stores a degree in the same
    // field.
    static RealRootError coefficient_too_large(std::uint64_t lim) {
        return {Kind::CoefficientTooLarge, std::nullopt, lim};
    }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_REAL_ROOT_ERRORS)
    bool operator==(const RealRootError&) const = default;
};

// E-RES-002 is not used.
#define QUENLITH_RESULTANT_ERRORS(X)                                                                                   \
    X(Conversion, "E-RES-001",                                                                                         \
      "ensure both arguments are polynomial expressions with integer coefficients in the given variable",              \
      "not a polynomial: {}", conversion->display())                                                                   \
    X(FlintFailure, "E-RES-003", nullptr, "FLINT resultant computation failed (E-RES-003)")                            \
    X(WorkLimit, "E-RES-004", nullptr, "resultant computation exceeds the work limit {}", limit)                       \
    /* new variants go above this line */

struct ResultantError {
    // The table lists no E-RES-002, so the numbers in the codes do not follow the positions of the
    // enumerators.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_RESULTANT_ERRORS);
    Kind kind;
    std::optional<ConversionError> conversion;  // Conversion only
    std::uint64_t limit = 0;                    // WorkLimit

    // The stored error supplies the end of the message, after "not a polynomial: ". It does not
    // say which of the two arguments failed to convert.
    static ResultantError from_conversion(ConversionError e) { return {Kind::Conversion, std::move(e)}; }
    static ResultantError flint_failure() { return {Kind::FlintFailure, std::nullopt}; }
    // The empty conversion has to be spelled out, because limit comes after it in the positional
    // braces.
    static ResultantError work_limit(std::uint64_t lim) { return {Kind::WorkLimit, std::nullopt, lim}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_RESULTANT_ERRORS)
    bool operator==(const ResultantError&) const = default;
};

// The decimal digits of 2·t, formed in 128 bits so that a bound near 2^64
// still prints exactly.
inline std::string twice_text(std::uint64_t t) {
    // The cast comes before the product: for t = 2^63 a 64-bit product would wrap to 0, where this
    // gives 18446744073709551616.
    unsigned __int128 v = static_cast<unsigned __int128>(t) * 2;
    std::string twice;
    // Digits come out lowest first, so each goes in front: t = 7 gives v = 14, then "4", then
    // "14". The test stands at the end so that t = 0 yields "0" and not an empty string.
    do { twice.insert(twice.begin(), char('0' + int(v % 10))); v /= 10; } while (v);
    return twice;
}

// The PrimeTooSmall row calls twice_text, which must therefore be declared before the struct that
// expands this table. The bound is strict: with term_bound 504 the prime 1009 is enough, as it
// exceeds 1008, but with 505 it is not.
#define QUENLITH_SPARSE_INTERP_ERRORS(X)                                                                               \
    X(InvalidPrime, "E-INTERP-001", "choose a prime p \u2265 3, e.g. 1009, 32749, 1000003",                            \
      "invalid prime {}: must be a prime \u2265 3", prime)                                                             \
    X(PrimeTooSmall, "E-INTERP-002", "increase the prime so that p > 2 * term_bound",                                  \
      "prime {} is too small for term_bound {}: need prime > 2\u00b7T = {}", prime, term_bound,                        \
      twice_text(term_bound))                                                                                          \
    X(RootsNotFound, "E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial",                \
      "could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent")  \
    X(SingularVandermonde, "E-INTERP-004", "retry with a different seed or use a larger prime",                        \
      "Vandermonde system is singular; try a different seed or a larger prime")                                        \
    X(SizeLimit, "E-INTERP-005", nullptr, "interpolation problem exceeds the size limit {}", term_bound)               \
    X(CheckFailed, "E-INTERP-006", nullptr,                                                                          \
      "interpolated polynomial disagrees with the oracle at a check point; the term or degree bound is too small")    \
    /* new variants go above this line */

struct SparseInterpError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_SPARSE_INTERP_ERRORS);
    Kind kind;
    std::uint64_t prime = 0;       // InvalidPrime, PrimeTooSmall
    // Holds two different things by kind: the caller's term bound for PrimeTooSmall, and the size
    // limit that was exceeded for SizeLimit, whose row prints this same field.
    std::uint64_t term_bound = 0;  // PrimeTooSmall; the limit for SizeLimit

    static SparseInterpError invalid_prime(std::uint64_t p) { return {Kind::InvalidPrime, p, 0}; }
    // Both parameters have the same type, so swapped arguments still compile. For p = 7 and t = 4
    // the message asks for a prime above 8; swapped, it would call 4 too small and ask for one
    // above 14.
    static SparseInterpError prime_too_small(std::uint64_t p, std::uint64_t t) { return {Kind::PrimeTooSmall, p, t}; }
    static SparseInterpError roots_not_found() { return {Kind::RootsNotFound, 0, 0}; }
    static SparseInterpError singular_vandermonde() { return {Kind::SingularVandermonde, 0, 0}; }
    // The zero fills prime, which the SizeLimit row does not print; the limit lands in term_bound.
    static SparseInterpError size_limit(std::uint64_t limit) { return {Kind::SizeLimit, 0, limit}; }
    static SparseInterpError check_failed() { return {Kind::CheckFailed, 0, 0}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_SPARSE_INTERP_ERRORS)
    bool operator==(const SparseInterpError&) const = default;
};

// The codes continue the INTERP area from 010.
#define QUENLITH_SPARSE_GCD_ERRORS(X)                                                                                  \
    X(IncompatibleVars, "E-INTERP-010", "ensure both polynomials share the same variable list in the same order",      \
      "polynomials have incompatible variable lists")                                                                  \
    X(Interp, "E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed",                     \
      "interpolation step failed: {}", interp->display())                                                              \
    X(Crt, "E-INTERP-012", "retry with a different seed, or a larger term_bound or degree_bound",                      \
      "CRT lifting failed: {}", crt->display())                                                                        \
    /* new variants go above this line */

struct SparseGcdError {
    // At most one of the two optionals below is set by the factories, and kind tells which;
    // IncompatibleVars leaves both empty.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_SPARSE_GCD_ERRORS);
    Kind kind;
    std::optional<SparseInterpError> interp;  // Interp only
    std::optional<fp::ModularError> crt; // Crt only

    static SparseGcdError incompatible_vars() { return {Kind::IncompatibleVars, std::nullopt, std::nullopt}; }
    // Wraps the interpolation error whole, so its own prime and term bound stay readable under the
    // outer code E-INTERP-011. The Interp row dereferences interp, which this factory sets.
    static SparseGcdError from_interp(SparseInterpError e) { return {Kind::Interp, std::move(e), std::nullopt}; }
    // The empty second value keeps interp unset and puts the modular error into crt, the field
    // that the Crt row dereferences.
    static SparseGcdError from_crt(fp::ModularError e) { return {Kind::Crt, std::nullopt, std::move(e)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_SPARSE_GCD_ERRORS)
    bool operator==(const SparseGcdError&) const = default;
};

}  // namespace quenlith::poly
