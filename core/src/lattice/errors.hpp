#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quenlith::lattice {

struct LatticeError {
    enum class Kind : std::uint8_t { EmptyBasis = 0, RowLength = 1, BadDelta = 2, SwapLimit = 3, DependentRows = 4 };
    Kind kind;
    std::uint64_t row = 0;       // RowLength
    std::uint64_t expected = 0;  // RowLength: the ambient dimension
    std::uint64_t len = 0;       // RowLength
    mpq_class delta;             // BadDelta: the rejected factor (not shown)
    std::uint64_t swaps = 0;     // SwapLimit

    static LatticeError empty_basis() { return {Kind::EmptyBasis}; }
    static LatticeError row_length(std::uint64_t row, std::uint64_t expected, std::uint64_t len) {
        return {Kind::RowLength, row, expected, len};
    }
    static LatticeError bad_delta(mpq_class d) { return {Kind::BadDelta, 0, 0, 0, std::move(d)}; }
    static LatticeError swap_limit(std::uint64_t n) { return {Kind::SwapLimit, 0, 0, 0, mpq_class(0), n}; }
    static LatticeError dependent_rows() { return {Kind::DependentRows}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::EmptyBasis: return "LLL expects at least one basis row";
            case Kind::RowLength:
                return fmt::format("row {} has length {}; expected ambient dimension {}", row, len, expected);
            case Kind::BadDelta: return "LLL Lov\u00e1sz factor \u03b4 must lie strictly between \u00bc and 1";
            case Kind::SwapLimit:
                return fmt::format("LLL reduction aborted after {} swaps (degenerate span or oversized basis)", swaps);
            case Kind::DependentRows: return "LLL basis rows are linearly dependent";
        }
        return {};
    }
    bool operator==(const LatticeError& o) const {
        return kind == o.kind && row == o.row && expected == o.expected && len == o.len && delta == o.delta &&
               swaps == o.swaps;
    }
};

}  // namespace quenlith::lattice
