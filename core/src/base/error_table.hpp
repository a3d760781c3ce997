#pragma once

// Every error variant is declared once, as one row of its type's table: an
// X-macro whose rows stand in the variants' fixed order (the position is the
// variant's number, and its code is fixed with it). For example, with every
// line but the last ending in a backslash:
//
//   #define QUENLITH_ODE_ERRORS(X)
//       X(CountMismatch, "E-ODE-001",
//         "the number of state variables must equal the number of ...",
//         "variable and RHS count mismatch")
//       X(Diff, "E-ODE-003", "check that all functions in the ODE ...",
//         "differentiation error: {}", message)
//       /* new variants go above this line */
//
// A row of a coded error is X(kind, code, remediation, message, arguments...):
// the code is "E-AREA-NNN", or nullptr where the variant takes the code and
// remediation of the error it wraps; the remediation is a text or nullptr;
// the message is an fmt format string and the arguments are expressions over
// the error's members. A row of an error that reaches Python as a plain
// ValueError has no code and no remediation: X(kind, message, arguments...).
// The closing comment line lets a variant be appended by inserting lines
// above it. Comments inside a table are /* */ comments: a // comment would
// swallow the backslash.
//
// Inside the error type, QUENLITH_ERROR_KINDS makes the enum of the kinds,
// and QUENLITH_CODED_ERROR or QUENLITH_PLAIN_ERROR the members kKindCount,
// index(), display() and, for coded errors, the code rows kCodes that the
// Python layer reads, so that no variant has a message without a code or a
// code without a variant.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quenlith {

// The code and remediation text of one variant.
struct ErrorCode {
    const char* code;         // null: those of the wrapped error
    const char* remediation;  // null: none
};

}  // namespace quenlith

#define QUENLITH_ERROR_KIND_(kind, ...) kind,
#define QUENLITH_ERROR_CODE_(kind, code, remediation, ...) ::quenlith::ErrorCode{code, remediation},
#define QUENLITH_CODED_CASE_(kind, code, remediation, ...)                               \
    case QuenlithErrorKind_::kind:                                                       \
        return ::fmt::format(__VA_ARGS__);
#define QUENLITH_PLAIN_CASE_(kind, ...)                                                  \
    case QuenlithErrorKind_::kind:                                                       \
        return ::fmt::format(__VA_ARGS__);

// enum class Name : std::uint8_t { the kinds of ROWS, in order }
#define QUENLITH_ERROR_KINDS(Name, ROWS)                                                 \
    enum class Name : std::uint8_t { ROWS(QUENLITH_ERROR_KIND_) }

#define QUENLITH_ERROR_COUNT_(kind, ...) +1
#define QUENLITH_ERROR_DISPLAY_(Kind, ROWS, CASE)                                        \
    static constexpr std::size_t kKindCount = 0 ROWS(QUENLITH_ERROR_COUNT_);             \
    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }               \
    std::string display() const {                                                        \
        using QuenlithErrorKind_ = Kind;                                                 \
        switch (kind) { ROWS(CASE) }                                                     \
        return {};                                                                       \
    }

// The members of an error type whose member `kind` is of the enum Kind made
// from the coded rows ROWS.
#define QUENLITH_CODED_ERROR(Kind, ROWS)                                                 \
    static constexpr ::quenlith::ErrorCode kCodes[] = {ROWS(QUENLITH_ERROR_CODE_)};      \
    QUENLITH_ERROR_DISPLAY_(Kind, ROWS, QUENLITH_CODED_CASE_)

// The same for an error type of plain rows.
#define QUENLITH_PLAIN_ERROR(Kind, ROWS) QUENLITH_ERROR_DISPLAY_(Kind, ROWS, QUENLITH_PLAIN_CASE_)
