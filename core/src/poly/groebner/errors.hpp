#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quenlith::poly::groebner {

// Error of the ideal operations and of the basis entry points.
struct IdealError {
    enum class Kind : std::uint8_t {
        EmptyGenerators = 0,
        InconsistentNVars = 1,
        RecursionDepthExceeded = 2,
        FactorizationFailed = 3,
        ExponentOverflow = 4,
        NotSupported = 5,
        Incomplete = 6,
        QuotientTooLarge = 7,
        WorkBound = 8,
    };
    Kind kind;
    std::string text;         // FactorizationFailed; WorkBound: what the limit counts
    std::uint64_t limit = 0;  // QuotientTooLarge, WorkBound

    static IdealError empty_generators() { return {Kind::EmptyGenerators, {}}; }
    static IdealError inconsistent_n_vars() { return {Kind::InconsistentNVars, {}}; }
    static IdealError recursion_depth_exceeded() { return {Kind::RecursionDepthExceeded, {}}; }
    static IdealError factorization_failed(std::string t) { return {Kind::FactorizationFailed, std::move(t)}; }
    static IdealError exponent_overflow() { return {Kind::ExponentOverflow, {}}; }
    static IdealError not_supported() { return {Kind::NotSupported, {}}; }
    static IdealError incomplete() { return {Kind::Incomplete, {}}; }
    static IdealError quotient_too_large(std::uint64_t limit) { return {Kind::QuotientTooLarge, {}, limit}; }
    static IdealError work_bound(std::uint64_t limit, std::string what) {
        return {Kind::WorkBound, std::move(what), limit};
    }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::EmptyGenerators: return "ideal generators must be non-empty";
            case Kind::InconsistentNVars: return "inconsistent n_vars across generators";
            case Kind::RecursionDepthExceeded: return "primary decomposition exceeded recursion depth";
            case Kind::FactorizationFailed: return "univariate factorization failed: " + text;
            case Kind::ExponentOverflow: return "exponent overflow in polynomial arithmetic";
            case Kind::NotSupported: return "radical: positive-dimensional ideals are not supported";
            case Kind::Incomplete:
                return "primary decomposition incomplete: a component could not be certified primary";
            case Kind::QuotientTooLarge:
                return "ideal decomposition: the quotient ring has dimension above " + std::to_string(limit);
            case Kind::WorkBound:
                return "Gröbner basis: the computation exceeds its bound of " + std::to_string(limit) + " " + text;
        }
        return {};
    }
    std::string fmt() const { return display(); }
    bool operator==(const IdealError&) const = default;
};

}  // namespace quenlith::poly::groebner
