/*
 * Turns a compile failure into one line of readable text: the kind picks a fixed phrase, and the
 * stored detail follows it as it stands, without being shortened.
 */
#include "jit/errors.hpp"

#include <fmt/format.h>

namespace quenlith::jit {

std::string JitError::display() const {
    switch (kind) {
        case JitErrorKind::UnsupportedNode: return fmt::format("unsupported expression node: {}", detail);
        case JitErrorKind::CompileFailed: return fmt::format("JIT compilation failed: {}", detail);
        case JitErrorKind::InitError: return fmt::format("LLVM/Cranelift init error: {}", detail);
        case JitErrorKind::NotAvailable: return fmt::format("JIT not available: {}", detail);
    }
    return "unknown compilation error";
}

}  // namespace quenlith::jit
