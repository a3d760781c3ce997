#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kernel/display.hpp"

namespace quenlith::sum {

struct SumError {
    enum class Kind : std::uint8_t {
        NotHypergeometric = 0,
        NotGosperSummable = 1,
        BoundSubstitution = 2,
        DegreeBound = 3,
    };
    Kind kind;
    std::string message;  // NotHypergeometric, BoundSubstitution
    std::uint64_t degree = 0, limit = 0;  // DegreeBound

    static SumError not_hypergeometric(std::string m) { return {Kind::NotHypergeometric, std::move(m), 0, 0}; }
    static SumError not_gosper_summable() { return {Kind::NotGosperSummable, {}, 0, 0}; }
    static SumError bound_substitution(std::string m) { return {Kind::BoundSubstitution, std::move(m), 0, 0}; }
    // The search gave up at its limit: nothing is proved about the term.
    static SumError degree_bound(std::uint64_t d, std::uint64_t lim) { return {Kind::DegreeBound, {}, d, lim}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotHypergeometric: return "sum: not hypergeometric: " + kernel::quote_text(message);
            case Kind::NotGosperSummable: return "sum: term is not Gosper-summable";
            case Kind::BoundSubstitution: return "sum: bound substitution: " + kernel::quote_text(message);
            case Kind::DegreeBound:
                return fmt::format("sum: Gosper search limit exceeded: degree {} above {}", degree, limit);
        }
        return {};
    }
    bool operator==(const SumError&) const = default;
};

struct ProductError {
    enum class Kind : std::uint8_t {
        UnsupportedShape = 0,
        FactorisationFailed = 1,
        NonLinearFactor = 2,
        BoundSubstitution = 3,
    };
    Kind kind;
    std::string message;  // UnsupportedShape, BoundSubstitution

    static ProductError unsupported_shape(std::string m) { return {Kind::UnsupportedShape, std::move(m)}; }
    static ProductError factorisation_failed() { return {Kind::FactorisationFailed, {}}; }
    static ProductError non_linear_factor() { return {Kind::NonLinearFactor, {}}; }
    static ProductError bound_substitution(std::string m) { return {Kind::BoundSubstitution, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::UnsupportedShape: return "product: unsupported term shape: " + kernel::quote_text(message);
            case Kind::FactorisationFailed: return "product: polynomial factorisation failed";
            case Kind::NonLinearFactor: return "product: term has a non-linear irreducible factor over \u2124";
            case Kind::BoundSubstitution: return "product: bound substitution: " + kernel::quote_text(message);
        }
        return {};
    }
    bool operator==(const ProductError&) const = default;
};

struct RsolveError {
    enum class Kind : std::uint8_t {
        Other = 0,
        NonlinearTerm = 1,
        NonPolynomialRhs = 2,
        Unsupported = 3,
        InitialValues = 4,
    };
    Kind kind;
    std::string message;  // all but NonlinearTerm

    static RsolveError other(std::string m) { return {Kind::Other, std::move(m)}; }
    static RsolveError nonlinear_term() { return {Kind::NonlinearTerm, {}}; }
    static RsolveError non_polynomial_rhs(std::string m) { return {Kind::NonPolynomialRhs, std::move(m)}; }
    static RsolveError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    static RsolveError initial_values(std::string m) { return {Kind::InitialValues, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Other: return "rsolve: " + kernel::quote_text(message);
            case Kind::NonlinearTerm: return "rsolve: nonlinear term in sequence variable";
            case Kind::NonPolynomialRhs: return "rsolve: non-polynomial rhs: " + kernel::quote_text(message);
            case Kind::Unsupported: return "rsolve: unsupported: " + kernel::quote_text(message);
            case Kind::InitialValues: return "rsolve: initial values: " + kernel::quote_text(message);
        }
        return {};
    }
    bool operator==(const RsolveError&) const = default;
};

struct LinearRecurrenceError {
    enum class Kind : std::uint8_t { UnsupportedOrder = 0, InitialValueCount = 1 };
    Kind kind;
    std::uint64_t order = 0;              // UnsupportedOrder
    std::uint64_t expected = 0, got = 0;  // InitialValueCount

    static LinearRecurrenceError unsupported_order(std::uint64_t o) { return {Kind::UnsupportedOrder, o, 0, 0}; }
    static LinearRecurrenceError initial_value_count(std::uint64_t e, std::uint64_t g) {
        return {Kind::InitialValueCount, 0, e, g};
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::UnsupportedOrder: return fmt::format("recurrence order {} is not supported (max 2)", order);
            case Kind::InitialValueCount: return fmt::format("expected {} initial value(s), got {}", expected, got);
        }
        return {};
    }
    bool operator==(const LinearRecurrenceError&) const = default;
};

}  // namespace quenlith::sum
