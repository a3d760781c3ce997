#pragma once

#include <cstdint>
#include <string>

namespace quenlith::jit {

// The declared failure of compilation. Building the interpreter plan never
// produces one; callers that receive one show its text.
enum class JitErrorKind : std::uint8_t {
    UnsupportedNode = 0,
    CompileFailed = 1,
    InitError = 2,
    NotAvailable = 3,
};

struct JitError {
    JitErrorKind kind;
    std::string detail;

    std::string display() const;
    bool operator==(const JitError&) const = default;
};

}  // namespace quenlith::jit
