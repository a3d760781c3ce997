/*
 * Defines the error values of the Laplace, Fourier and z transforms. Each family has one list
 * macro that pairs a kind with its message, and its struct hands that list to two macros, so a
 * kind and its text are written in one place. Code that fails builds a value through the static
 * functions, which set the kind together with the text that kind needs.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "kernel/display.hpp"

namespace quenlith::transform {

// The transform texts carry their own code in brackets; Python raises them
// as plain ValueError.
#define QUENLITH_LAPLACE_ERRORS(X)                                                                                     \
    X(NoRule, "laplace_transform: no rule for {} [E-TRANSFORM-001]", kernel::quote_text(expr))                         \
    X(CannotInvert, "inverse_laplace_transform: cannot invert {} [E-TRANSFORM-002]", kernel::quote_text(expr))         \
    X(SameVariable, "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]")                   \
    /* new variants go above this line */

struct LaplaceError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_LAPLACE_ERRORS);
    Kind kind;
    // The message entries in the list name this member directly, so renaming it means changing the
    // list too.
    std::string expr;  // NoRule, CannotInvert: the expression's text

    static LaplaceError no_rule(std::string e) { return {Kind::NoRule, std::move(e)}; }
    static LaplaceError cannot_invert(std::string e) { return {Kind::CannotInvert, std::move(e)}; }
    // The message has no place for an expression, so expr stays empty. Two such errors therefore
    // compare equal.
    static LaplaceError same_variable() { return {Kind::SameVariable, {}}; }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_LAPLACE_ERRORS)
    bool operator==(const LaplaceError&) const = default;
};

// There is no CannotInvert here: the inverse runs through the forward transform and passes on its
// NoRule. The closing comment line has no backslash and so ends the macro; an entry below it would
// fall outside the list.
#define QUENLITH_FOURIER_ERRORS(X)                                                                                     \
    X(NoRule, "fourier_transform: no rule for {} [E-TRANSFORM-011]", kernel::quote_text(expr))                         \
    X(SameVariable, "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]")                  \
    /* new variants go above this line */

struct FourierError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_FOURIER_ERRORS);
    Kind kind;
    std::string expr;  // NoRule

    static FourierError no_rule(std::string e) { return {Kind::NoRule, std::move(e)}; }
    static FourierError same_variable() { return {Kind::SameVariable, {}}; }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_FOURIER_ERRORS)
    bool operator==(const FourierError&) const = default;
};

#define QUENLITH_Z_TRANSFORM_ERRORS(X)                                                                                 \
    X(NoRule, "z_transform: no rule for {} [E-TRANSFORM-101]", kernel::quote_text(expr))                               \
    X(CannotInvert, "inverse_z_transform: cannot invert {} [E-TRANSFORM-102]", kernel::quote_text(expr))               \
    X(SameVariable, "z_transform: index and frequency variables must differ [E-TRANSFORM-103]")                        \
    /* new variants go above this line */

struct ZTransformError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_Z_TRANSFORM_ERRORS);
    Kind kind;
    // Takes part in the defaulted comparison: two CannotInvert errors are equal just when their
    // texts are.
    std::string expr;  // NoRule, CannotInvert

    static ZTransformError no_rule(std::string e) { return {Kind::NoRule, std::move(e)}; }
    static ZTransformError cannot_invert(std::string e) { return {Kind::CannotInvert, std::move(e)}; }
    static ZTransformError same_variable() { return {Kind::SameVariable, {}}; }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_Z_TRANSFORM_ERRORS)
    bool operator==(const ZTransformError&) const = default;
};

}  // namespace quenlith::transform
