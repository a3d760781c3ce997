#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quenlith::sum {

struct SumError {
    enum class Kind : std::uint8_t { NotHypergeometric = 0, NotGosperSummable = 1, BoundSubstitution = 2 };
    Kind kind;
    std::string message;  // NotHypergeometric, BoundSubstitution

    static SumError not_hypergeometric(std::string m) { return {Kind::NotHypergeometric, std::move(m)}; }
    static SumError not_gosper_summable() { return {Kind::NotGosperSummable, {}}; }
    static SumError bound_substitution(std::string m) { return {Kind::BoundSubstitution, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::NotHypergeometric: return "sum: not hypergeometric: " + message;
            case Kind::NotGosperSummable: return "sum: term is not Gosper-summable";
            case Kind::BoundSubstitution: return "sum: bound substitution: " + message;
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
            case Kind::UnsupportedShape: return "product: unsupported term shape: " + message;
            case Kind::FactorisationFailed: return "product: polynomial factorisation failed";
            case Kind::NonLinearFactor: return "product: term has a non-linear irreducible factor over \u2124";
            case Kind::BoundSubstitution: return "product: bound substitution: " + message;
        }
        return {};
    }
    bool operator==(const ProductError&) const = default;
};

}  // namespace quenlith::sum
