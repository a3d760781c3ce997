/*
 * Turns a pool file error into its message, choosing the wording by kind and filling it from the
 * one member that kind uses: io, value or text.
 */
#include "kernel/pool_file_error.hpp"

#include <fmt/format.h>

namespace quenlith::kernel {

std::string PoolFileError::display() const {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a message here.
    switch (kind) {
        case PoolFileErrorKind::Io: return fmt::format("io error: {}", io.message());
        case PoolFileErrorKind::BadMagic: return "not an quenlith pool file (bad magic)";
        case PoolFileErrorKind::UnsupportedVersion:
            return fmt::format("unsupported pool file version {}; run `quenlith migrate-pool`", value);
        case PoolFileErrorKind::Truncated: return "pool file truncated or incomplete";
        case PoolFileErrorKind::InvalidUtf8: return "pool file contains invalid UTF-8";
        case PoolFileErrorKind::UnknownDomainTag: return fmt::format("pool file has unknown domain tag {}", value);
        case PoolFileErrorKind::UnknownNodeTag: return fmt::format("pool file has unknown node tag {}", value);
        case PoolFileErrorKind::UnknownPredicateKind:
            return fmt::format("pool file has unknown predicate kind {}", value);
        case PoolFileErrorKind::InvalidNumeric: return fmt::format("pool file has invalid numeric: {}", text);
        case PoolFileErrorKind::InvalidReference:
            return fmt::format("pool file has invalid node reference in record {}", value);
    }
    // Reached only when kind holds a number that none of the cases names.
    return "pool file error";
}

}  // namespace quenlith::kernel
