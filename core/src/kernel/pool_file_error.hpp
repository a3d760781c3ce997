/*
 * Defines the ways in which saving or loading a pool file can fail, and the value that carries one
 * failure with its detail. One macro list holds a row for each kind: name, code, advice or
 * nullptr, message template and the member that fills it. The list is expanded twice, once for the
 * enumeration and once inside the struct. Code that meets a failure builds the value through a
 * factory, which stores the detail in the member that display() later reads for that kind.
 */
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "base/error_table.hpp"

namespace quenlith::kernel {

// The error of saving and loading a pool file.
#define QUENLITH_POOL_FILE_ERRORS(X)                                                                                   \
    X(Io, "E-IO-001",                                                                                                  \
      "the system refused the file: give a path to a file, not a directory, in a directory that exists, that this "    \
      "process may write to (save_to) or read (load_from)",                                                            \
      "io error: {}", io.message())                                                                                    \
    X(BadMagic, "E-IO-002",                                                                                            \
      "file is not a quenlith pool; check the path, or write the pool again with ExprPool.save_to",                    \
      "not an quenlith pool file (bad magic)")                                                                         \
    X(UnsupportedVersion, "E-IO-003",                                                                                  \
      "the file was written in another format version; load it with the quenlith that wrote it, or rebuild the "       \
      "pool and save it again",                                                                                        \
      "unsupported pool file version {}", value)                                                                       \
    X(Truncated, "E-IO-004",                                                                                           \
      "the file ends early (it was cut after it was written, as save_to replaces a file only once it is complete); "   \
      "rebuild the pool and save it again",                                                                            \
      "pool file truncated or incomplete")                                                                             \
    X(InvalidUtf8, "E-IO-005", nullptr, "pool file contains invalid UTF-8")                                            \
    X(UnknownDomainTag, "E-IO-006", nullptr, "pool file has unknown domain tag {}", value)                             \
    X(UnknownNodeTag, "E-IO-007", nullptr, "pool file has unknown node tag {}", value)                                 \
    X(UnknownPredicateKind, "E-IO-008", nullptr, "pool file has unknown predicate kind {}", value)                     \
    X(InvalidNumeric, "E-IO-009", nullptr, "pool file has invalid numeric: {}", text)                                  \
    X(InvalidReference, "E-IO-010", nullptr, "pool file has invalid node reference in record {}", value)               \
    /* new variants go above this line */

QUENLITH_ERROR_KINDS(PoolFileErrorKind, QUENLITH_POOL_FILE_ERRORS);

// The factories fill this struct by position, in the order kind, io, value, text, so moving a
// member means changing their braces too.
struct PoolFileError {
    // Decides which of the members below has meaning; the factories leave the others empty or
    // zero.
    PoolFileErrorKind kind;
    // Io: the operating-system error.
    std::error_code io{};
    // UnsupportedVersion: the version; UnknownDomainTag, UnknownNodeTag,
    // UnknownPredicateKind: the byte read; InvalidReference: the record index.
    std::uint64_t value = 0;
    // InvalidNumeric: the failing field's name and the text as read.
    std::string text{};

    // Keeps the whole error code, category and number, since display() asks it for the system's
    // message only later.
    static PoolFileError io_error(std::error_code ec) { return {PoolFileErrorKind::Io, ec, 0, {}}; }
    // A kind without detail names only itself; the other members take their default initialisers.
    static PoolFileError bad_magic() { return {PoolFileErrorKind::BadMagic}; }
    // The 32-bit version widens into value without loss: version 6, one above kPoolFileVersion, is
    // kept and shown as 6.
    static PoolFileError unsupported_version(std::uint32_t v) { return {PoolFileErrorKind::UnsupportedVersion, {}, v, {}}; }
    static PoolFileError truncated() { return {PoolFileErrorKind::Truncated}; }
    static PoolFileError invalid_utf8() { return {PoolFileErrorKind::InvalidUtf8}; }
    // The byte is stored as an integer, so the message shows its number: byte 200 appears as 200,
    // not as a character.
    static PoolFileError unknown_domain_tag(std::uint8_t b) { return {PoolFileErrorKind::UnknownDomainTag, {}, b, {}}; }
    static PoolFileError unknown_node_tag(std::uint8_t b) { return {PoolFileErrorKind::UnknownNodeTag, {}, b, {}}; }
    static PoolFileError unknown_predicate_kind(std::uint8_t b) {
        return {PoolFileErrorKind::UnknownPredicateKind, {}, b, {}};
    }
    // Takes the string by value and moves it on, so a caller that passes a temporary pays for no
    // copy.
    static PoolFileError invalid_numeric(std::string t) { return {PoolFileErrorKind::InvalidNumeric, {}, 0, std::move(t)}; }
    // Here value is a position in the file's records, not a byte read: 12 ends the message with
    // "in record 12".
    static PoolFileError invalid_reference(std::uint64_t record) {
        return {PoolFileErrorKind::InvalidReference, {}, record, {}};
    }

    // Expands inside the struct because it adds members to it, among them kKindCount, which the
    // constant below reads.
    QUENLITH_CODED_ERROR(PoolFileErrorKind, QUENLITH_POOL_FILE_ERRORS)
};
inline constexpr int kPoolFileErrorKindCount = static_cast<int>(PoolFileError::kKindCount);

}  // namespace quenlith::kernel
