#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace quenlith::kernel {

// The error of saving and loading a pool file. The variant order is fixed:
// the Python layer numbers the codes "E-IO-001" onwards in this order.
enum class PoolFileErrorKind : std::uint8_t {
    Io = 0,
    BadMagic,
    UnsupportedVersion,
    Truncated,
    InvalidUtf8,
    UnknownDomainTag,
    UnknownNodeTag,
    UnknownPredicateKind,
    InvalidNumeric,
    InvalidReference,
};
inline constexpr int kPoolFileErrorKindCount = 10;

struct PoolFileError {
    PoolFileErrorKind kind;
    // Io: the operating-system error.
    std::error_code io{};
    // UnsupportedVersion: the version; UnknownDomainTag, UnknownNodeTag,
    // UnknownPredicateKind: the byte read; InvalidReference: the record index.
    std::uint64_t value = 0;
    // InvalidNumeric: the failing field's name and the text as read.
    std::string text{};

    static PoolFileError io_error(std::error_code ec) { return {PoolFileErrorKind::Io, ec, 0, {}}; }
    static PoolFileError bad_magic() { return {PoolFileErrorKind::BadMagic}; }
    static PoolFileError unsupported_version(std::uint32_t v) { return {PoolFileErrorKind::UnsupportedVersion, {}, v, {}}; }
    static PoolFileError truncated() { return {PoolFileErrorKind::Truncated}; }
    static PoolFileError invalid_utf8() { return {PoolFileErrorKind::InvalidUtf8}; }
    static PoolFileError unknown_domain_tag(std::uint8_t b) { return {PoolFileErrorKind::UnknownDomainTag, {}, b, {}}; }
    static PoolFileError unknown_node_tag(std::uint8_t b) { return {PoolFileErrorKind::UnknownNodeTag, {}, b, {}}; }
    static PoolFileError unknown_predicate_kind(std::uint8_t b) {
        return {PoolFileErrorKind::UnknownPredicateKind, {}, b, {}};
    }
    static PoolFileError invalid_numeric(std::string t) { return {PoolFileErrorKind::InvalidNumeric, {}, 0, std::move(t)}; }
    static PoolFileError invalid_reference(std::uint64_t record) {
        return {PoolFileErrorKind::InvalidReference, {}, record, {}};
    }

    // The message the user sees.
    std::string display() const;
};

}  // namespace quenlith::kernel
