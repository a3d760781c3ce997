#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "kernel/pool.hpp"

namespace quenlith::poly {

struct ApartError {
    enum class Kind : std::uint8_t {
        NotRational = 0,
        ZeroDenominator = 1,
        FactorizationFailed = 2,
        DegreeTooLarge = 3,
        SizeTooLarge = 4,
        SymbolicCoefficient = 5,
    };
    Kind kind;
    // SymbolicCoefficient: the text of a symbol other than the variable.
    std::string symbol{};

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const;
    bool operator==(const ApartError&) const = default;
};

// The polynomial part plus one proper fraction per power of each monic
// irreducible factor of the denominator over Q.
std::expected<kernel::ExprId, ApartError> apart(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool);

}  // namespace quenlith::poly
