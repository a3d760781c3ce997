#pragma once

#include <cstdint>
#include <string>

#include "base/error_table.hpp"

namespace quenlith::jit {

// The declared failure of compilation: a symbol of the expression that is not
// among the inputs (MissingInput, which the Python layer raises as
// ValueError); the other variants are never produced by the interpreter's
// plan, and callers that receive one show its text.
#define QUENLITH_JIT_ERRORS(X)                                                                                         \
    X(UnsupportedNode, "unsupported expression node: {}", detail)                                                      \
    X(CompileFailed, "JIT compilation failed: {}", detail)                                                             \
    X(InitError, "LLVM/Cranelift init error: {}", detail)                                                              \
    X(NotAvailable, "JIT not available: {}", detail)                                                                   \
    X(MissingInput, "the symbol {} is not among the inputs", detail)                                                   \
    /* new variants go above this line */

QUENLITH_ERROR_KINDS(JitErrorKind, QUENLITH_JIT_ERRORS);

struct JitError {
    JitErrorKind kind;
    std::string detail;

    QUENLITH_PLAIN_ERROR(JitErrorKind, QUENLITH_JIT_ERRORS)
    bool operator==(const JitError&) const = default;
};

}  // namespace quenlith::jit
