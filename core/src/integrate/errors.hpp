/*
 * Carries a failed integration to the caller as a kind plus the few fields its text needs. One
 * macro list holds the code, remediation, format string and arguments of each kind, and the struct
 * expands it twice, for the kinds and for the coded error. The static makers fill the fields that
 * belong to their kind and leave the others empty or at their defaults. A divergent definite
 * integral shares its kind and code with an unimplemented one and differs by a flag.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"
#include "kernel/display.hpp"

namespace quenlith::integrate {

// The remediation of an integrand no method integrates, and of a definite
// integral without a value (`divergent`, which keeps the code but is not
// worded as a missing method).
inline constexpr const char* kNotFoundRemediation =
    "no rule of the rule table, substitution, or case of the Risch and algebraic integrators gives an antiderivative "
    "of this integrand; an equivalent form may be integrable: simplify_trig and simplify_log_exp fold identities such "
    "as sin(x)^2 + cos(x)^2 = 1 but leave a power or product of sin and cos as it is, whose product-to-sum form "
    "written as a sum of terms integrates (1/2 - cos(2*x)/2 for sin(x)^2); quenlith does no numerical quadrature";
inline constexpr const char* kDivergentRemediation =
    "the integral has no value over these bounds; integrate_definite over each part of the range between the poles "
    "gives that part's value";

// Error of every integration stage.
#define QUENLITH_INTEGRATION_ERRORS(X)                                                                                 \
    X(NotImplemented, "E-INT-001", kNotFoundRemediation, "integrate: {}{}", divergent ? "" : "not implemented: ",     \
      kernel::quote_text(message))                                                                                     \
    X(DivisionByZero, "E-INT-002", nullptr, "integrate: division by zero")                                             \
    X(UnsupportedExtensionDegree, "E-INT-003",                                                                         \
      "the algebraic integrator takes integrands with one radical: a square root of a polynomial, or R^(1/q) for a "  \
      "linear-fractional R",                                                                                           \
      "integrate: algebraic extension of degree {} is not supported", degree)                                          \
    X(NonElementary, "E-INT-004",                                                                                      \
      "this integrand has no closed-form antiderivative in terms of elementary functions; a definite integral of it " \
      "needs numerical quadrature, which quenlith does not do",                                                        \
      "integrate: no elementary antiderivative exists: {}", kernel::quote_text(message))                               \
    /* new variants go above this line */

struct IntegrationError {
    // The arguments in the list name message, degree and divergent, so those fields must keep the
    // names used there.
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_INTEGRATION_ERRORS);
    Kind kind;
    std::string message;      // NotImplemented, NonElementary
    std::uint64_t degree = 0; // UnsupportedExtensionDegree
    bool divergent = false;   // NotImplemented: the definite integral has no value

    // The makers initialise by position (kind, message, degree, divergent), so reordering the
    // fields means changing them too.
    static IntegrationError not_implemented(std::string m) { return {Kind::NotImplemented, std::move(m)}; }
    // The text goes straight from "integrate: " to the message, without "not implemented: "
    // between them. Code that tests the kind alone cannot tell this from not_implemented; the
    // defaulted equality can, as it compares the flag too.
    static IntegrationError divergent_integral(std::string m) {
        return {Kind::NotImplemented, std::move(m), 0, true};
    }
    static IntegrationError division_by_zero() { return {Kind::DivisionByZero, {}}; }
    static IntegrationError unsupported_extension_degree(std::uint64_t d) {
        return {Kind::UnsupportedExtensionDegree, {}, d};
    }
    // A stronger statement than not_implemented: that no elementary antiderivative exists, not
    // just that none was found.
    static IntegrationError non_elementary(std::string m) { return {Kind::NonElementary, std::move(m)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_INTEGRATION_ERRORS)
    bool operator==(const IntegrationError&) const = default;
};

}  // namespace quenlith::integrate
