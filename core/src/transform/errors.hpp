#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "kernel/display.hpp"

namespace quenlith::transform {

// The transform texts carry their own code in brackets; Python raises them
// as plain ValueError.
struct LaplaceError {
    enum class Kind : std::uint8_t { NoRule = 0, CannotInvert = 1, SameVariable = 2 };
    Kind kind;
    std::string expr;  // NoRule, CannotInvert: the expression's text

    static LaplaceError no_rule(std::string e) { return {Kind::NoRule, std::move(e)}; }
    static LaplaceError cannot_invert(std::string e) { return {Kind::CannotInvert, std::move(e)}; }
    static LaplaceError same_variable() { return {Kind::SameVariable, {}}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NoRule: return "laplace_transform: no rule for " + kernel::quote_text(expr) + " [E-TRANSFORM-001]";
            case Kind::CannotInvert: return "inverse_laplace_transform: cannot invert " + kernel::quote_text(expr) + " [E-TRANSFORM-002]";
            case Kind::SameVariable:
                return "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]";
        }
        return {};
    }
    bool operator==(const LaplaceError&) const = default;
};

struct FourierError {
    enum class Kind : std::uint8_t { NoRule = 0, SameVariable = 1 };
    Kind kind;
    std::string expr;  // NoRule

    static FourierError no_rule(std::string e) { return {Kind::NoRule, std::move(e)}; }
    static FourierError same_variable() { return {Kind::SameVariable, {}}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NoRule: return "fourier_transform: no rule for " + kernel::quote_text(expr) + " [E-TRANSFORM-011]";
            case Kind::SameVariable:
                return "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]";
        }
        return {};
    }
    bool operator==(const FourierError&) const = default;
};

struct ZTransformError {
    enum class Kind : std::uint8_t { NoRule = 0, CannotInvert = 1, SameVariable = 2 };
    Kind kind;
    std::string expr;  // NoRule, CannotInvert

    static ZTransformError no_rule(std::string e) { return {Kind::NoRule, std::move(e)}; }
    static ZTransformError cannot_invert(std::string e) { return {Kind::CannotInvert, std::move(e)}; }
    static ZTransformError same_variable() { return {Kind::SameVariable, {}}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NoRule: return "z_transform: no rule for " + kernel::quote_text(expr) + " [E-TRANSFORM-101]";
            case Kind::CannotInvert: return "inverse_z_transform: cannot invert " + kernel::quote_text(expr) + " [E-TRANSFORM-102]";
            case Kind::SameVariable: return "z_transform: index and frequency variables must differ [E-TRANSFORM-103]";
        }
        return {};
    }
    bool operator==(const ZTransformError&) const = default;
};

}  // namespace quenlith::transform
