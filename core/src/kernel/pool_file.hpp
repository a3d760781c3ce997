#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kernel/pool.hpp"
#include "kernel/pool_file_error.hpp"

namespace quenlith::kernel {

// The version the writer writes; the reader accepts 1 to this.
inline constexpr std::uint32_t kPoolFileVersion = 5;
// Both directions stream through buffers of this size.
inline constexpr std::size_t kPoolFileBufferSize = 8192;
// The summed precision, in bits, of the Float records of one file. A float's
// precision decides both what loading allocates and how long its text is, so
// the reader stops a file past it before allocating, and the writer refuses a
// pool past it, so that every pool that saves also loads.
inline constexpr std::uint64_t kMaxPoolFileFloatBits = std::uint64_t{1} << 28;

// A loaded pool, or why the file could not be loaded.
using PoolLoadResult = std::expected<std::unique_ptr<ExprPool>, PoolFileError>;

// Writes every node of the pool to `path` atomically: a fresh temporary file
// beside the target, synced, renamed over it, then the directory synced. The
// temporary file is removed on any failure. Io, or InvalidNumeric (before
// anything is written) when the floats exceed kMaxPoolFileFloatBits.
std::expected<void, PoolFileError> pool_checkpoint(const ExprPool& pool, const std::string& path);

// Reads a pool file into a new pool in which every node keeps its id. No
// value means the path has no readable metadata (not found).
std::optional<PoolLoadResult> pool_load_from(const std::string& path);

}  // namespace quenlith::kernel
