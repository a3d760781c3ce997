#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error_table.hpp"

namespace quenlith::egraph {

// Why a program run failed. A failure ends the run; the outputs produced so
// far are dropped with it.
#define QUENLITH_EGRAPH_ENGINE_ERRORS(X)                                                      \
    /* the text is not a well-formed program */                                               \
    X(Syntax, "e-graph program, line {}: syntax error: {}", line, detail)                     \
    /* a term or pattern does not fit the declared sorts */                                   \
    X(Type, "e-graph program, line {}: type error: {}", line, detail)                         \
    /* an unknown or duplicate name */                                                        \
    X(Name, "e-graph program, line {}: name error: {}", line, detail)                         \
    /* a bound of the engine was exceeded */                                                  \
    X(Limit, "e-graph program, line {}: limit exceeded: {}", line, detail)                    \
    /* new variants go above this line */

QUENLITH_ERROR_KINDS(EngineErrorKind, QUENLITH_EGRAPH_ENGINE_ERRORS);

struct EngineError {
    using Kind = EngineErrorKind;
    Kind kind;
    std::size_t line;  // 1-based line of the offending text
    std::string detail;

    QUENLITH_PLAIN_ERROR(EngineErrorKind, QUENLITH_EGRAPH_ENGINE_ERRORS)
};

}  // namespace quenlith::egraph
