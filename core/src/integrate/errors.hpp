#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kernel/display.hpp"

namespace quenlith::integrate {

// Error of every integration stage.
struct IntegrationError {
    enum class Kind : std::uint8_t {
        NotImplemented = 0,
        DivisionByZero = 1,
        UnsupportedExtensionDegree = 2,
        NonElementary = 3,
    };
    Kind kind;
    std::string message;      // NotImplemented, NonElementary
    std::uint64_t degree = 0; // UnsupportedExtensionDegree

    static IntegrationError not_implemented(std::string m) { return {Kind::NotImplemented, std::move(m)}; }
    static IntegrationError division_by_zero() { return {Kind::DivisionByZero, {}}; }
    static IntegrationError unsupported_extension_degree(std::uint64_t d) {
        return {Kind::UnsupportedExtensionDegree, {}, d};
    }
    static IntegrationError non_elementary(std::string m) { return {Kind::NonElementary, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotImplemented: return "integrate: not implemented: " + kernel::quote_text(message);
            case Kind::DivisionByZero: return "integrate: division by zero";
            case Kind::UnsupportedExtensionDegree:
                return fmt::format(
                    "integrate: algebraic extension of degree {} is not supported (v1.1 supports only degree-2 / sqrt "
                    "extensions)",
                    degree);
            case Kind::NonElementary: return "integrate: no elementary antiderivative exists: " + kernel::quote_text(message);
        }
        return {};
    }
    bool operator==(const IntegrationError&) const = default;
};

}  // namespace quenlith::integrate
