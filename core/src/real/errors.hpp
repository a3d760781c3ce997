/*
 * Folds failures from polynomial conversion, differentiation, resultants and real roots, plus two
 * message-only kinds, into the one error value that CadResult carries. A macro table lists the
 * kinds with their display text, and the struct's factories fill just the payload that the chosen
 * kind's table entry reads.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "diff/errors.hpp"
#include "poly/errors.hpp"

namespace quenlith::real {

// Error of the real-algebra area (CAD and one-variable quantifier elimination).
// A wrapped error keeps the code and remediation of its own variant.
#define QUENLITH_CAD_ERRORS(X)                                                                                         \
    X(Conversion, nullptr, nullptr, "{}", conversion->display())                                                       \
    X(Diff, nullptr, nullptr, "{}", diff->display())                                                                   \
    X(Resultant, nullptr, nullptr, "{}", resultant->display())                                                         \
    X(RealRoot, nullptr, nullptr, "{}", real_root->display())                                                          \
    X(Logic, "E-LOGIC-001", nullptr, "{}", message)                                                                    \
    X(Cad, "E-CAD-001",                                                                                                \
      "decide takes one quantifier over one real variable, with integer polynomial atoms in it and no nested "         \
      "quantifier",                                                                                                    \
      "CAD: {}", message)                                                                                              \
    /* new variants go above this line */

struct CadError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_CAD_ERRORS);
    // Says which field below holds the payload. The table entries for the four wrapped kinds
    // dereference their optional, so it must be engaged whenever that kind is set.
    Kind kind;
    std::optional<poly::ConversionError> conversion;
    std::optional<diff::DiffError> diff;
    std::optional<poly::ResultantError> resultant;
    std::optional<poly::RealRootError> real_root;
    std::string message;  // Logic, Cad

    // The factories are positional aggregate initialisations, so they depend on the field order
    // above; members left out start as empty optionals and an empty message.
    static CadError from_conversion(poly::ConversionError e) { return {Kind::Conversion, std::move(e)}; }
    static CadError from_diff(diff::DiffError e) { return {Kind::Diff, std::nullopt, std::move(e)}; }
    static CadError from_resultant(poly::ResultantError e) {
        return {Kind::Resultant, std::nullopt, std::nullopt, std::move(e)};
    }
    static CadError from_real_root(poly::RealRootError e) {
        return {Kind::RealRoot, std::nullopt, std::nullopt, std::nullopt, std::move(e)};
    }
    // The four nullopts stand for the wrapped errors, so a new field placed before message needs a
    // slot here and in cad.
    static CadError logic(std::string m) {
        return {Kind::Logic, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(m)};
    }
    // The table puts "CAD: " in front of this text, so m needs no prefix of its own.
    static CadError cad(std::string m) {
        return {Kind::Cad, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(m)};
    }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_CAD_ERRORS)
    bool operator==(const CadError&) const = default;
};

}  // namespace quenlith::real
