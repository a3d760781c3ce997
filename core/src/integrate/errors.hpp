#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error_table.hpp"
#include "kernel/display.hpp"

namespace quenlith::integrate {

// Error of every integration stage.
#define QUENLITH_INTEGRATION_ERRORS(X)                                                                                 \
    X(NotImplemented, "E-INT-001",                                                                                     \
      "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a numeric "            \
      "integrator for arbitrary functions",                                                                            \
      "integrate: not implemented: {}", kernel::quote_text(message))                                                   \
    X(DivisionByZero, "E-INT-002", nullptr, "integrate: division by zero")                                             \
    X(UnsupportedExtensionDegree, "E-INT-003",                                                                         \
      "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0",                   \
      "integrate: algebraic extension of degree {} is not supported (v1.1 supports only degree-2 / sqrt "              \
      "extensions)", degree)                                                                                           \
    X(NonElementary, "E-INT-004",                                                                                      \
      "this integrand has no closed-form antiderivative in terms of elementary functions; use a numeric "              \
      "integrator or elliptic-integral library",                                                                       \
      "integrate: no elementary antiderivative exists: {}", kernel::quote_text(message))                               \
    /* new variants go above this line */

struct IntegrationError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_INTEGRATION_ERRORS);
    Kind kind;
    std::string message;      // NotImplemented, NonElementary
    std::uint64_t degree = 0; // UnsupportedExtensionDegree

    static IntegrationError not_implemented(std::string m) { return {Kind::NotImplemented, std::move(m)}; }
    static IntegrationError division_by_zero() { return {Kind::DivisionByZero, {}}; }
    static IntegrationError unsupported_extension_degree(std::uint64_t d) {
        return {Kind::UnsupportedExtensionDegree, {}, d};
    }
    static IntegrationError non_elementary(std::string m) { return {Kind::NonElementary, std::move(m)}; }

    QUENLITH_CODED_ERROR(Kind, QUENLITH_INTEGRATION_ERRORS)
    bool operator==(const IntegrationError&) const = default;
};

}  // namespace quenlith::integrate
