#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "diff/errors.hpp"
#include "poly/errors.hpp"

namespace quenlith::real {

// Error of the real-algebra area (CAD and one-variable quantifier elimination).
struct CadError {
    enum class Kind : std::uint8_t { Conversion = 0, Diff = 1, Resultant = 2, RealRoot = 3, Logic = 4, Cad = 5 };
    Kind kind;
    std::optional<poly::ConversionError> conversion;
    std::optional<diff::DiffError> diff;
    std::optional<poly::ResultantError> resultant;
    std::optional<poly::RealRootError> real_root;
    std::string message;  // Logic, Cad

    static CadError from_conversion(poly::ConversionError e) { return {Kind::Conversion, std::move(e)}; }
    static CadError from_diff(diff::DiffError e) { return {Kind::Diff, std::nullopt, std::move(e)}; }
    static CadError from_resultant(poly::ResultantError e) {
        return {Kind::Resultant, std::nullopt, std::nullopt, std::move(e)};
    }
    static CadError from_real_root(poly::RealRootError e) {
        return {Kind::RealRoot, std::nullopt, std::nullopt, std::nullopt, std::move(e)};
    }
    static CadError logic(std::string m) {
        return {Kind::Logic, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(m)};
    }
    static CadError cad(std::string m) {
        return {Kind::Cad, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(m)};
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Conversion: return conversion->display();
            case Kind::Diff: return diff->display();
            case Kind::Resultant: return resultant->display();
            case Kind::RealRoot: return real_root->display();
            case Kind::Logic: return message;
            case Kind::Cad: return "CAD: " + message;
        }
        return {};
    }
    bool operator==(const CadError&) const = default;
};

}  // namespace quenlith::real
