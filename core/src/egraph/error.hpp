#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenlith::egraph {

// Why a program run failed. A failure ends the run; the outputs produced so
// far are dropped with it.
struct EngineError {
    enum class Kind : std::uint8_t {
        Syntax = 0,       // the text is not a well-formed program
        Type = 1,         // a term or pattern does not fit the declared sorts
        Name = 2,         // an unknown or duplicate name
        Limit = 3,        // a bound of the engine was exceeded
    };
    Kind kind;
    std::size_t line;  // 1-based line of the offending text
    std::string detail;

    std::string display() const;
};

}  // namespace quenlith::egraph
