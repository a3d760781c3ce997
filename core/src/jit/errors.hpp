#pragma once

#include <cstdint>
#include <string>

#include "base/error_table.hpp"

namespace quenlith::jit {

// The declared failure of compilation. Building the interpreter plan never
// produces one; callers that receive one show its text.
#define QUENLITH_JIT_ERRORS(X)                                                                                         \
    X(UnsupportedNode, "unsupported expression node: {}", detail)                                                      \
    X(CompileFailed, "JIT compilation failed: {}", detail)                                                             \
    X(InitError, "LLVM/Cranelift init error: {}", detail)                                                              \
    X(NotAvailable, "JIT not available: {}", detail)                                                                   \
    /* new variants go above this line */

QUENLITH_ERROR_KINDS(JitErrorKind, QUENLITH_JIT_ERRORS);

struct JitError {
    JitErrorKind kind;
    std::string detail;

    QUENLITH_PLAIN_ERROR(JitErrorKind, QUENLITH_JIT_ERRORS)
    bool operator==(const JitError&) const = default;
};

}  // namespace quenlith::jit
