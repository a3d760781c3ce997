#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "lattice/errors.hpp"

namespace quenlith::numeric {

// Bound on the number of constants of one search: the lattice has n rows of
// n + 1 entries, and its exact reduction grows like n^4.
inline constexpr std::size_t kMaxRelationConstants = 128;

struct PslqError {
    enum class Kind : std::uint8_t {
        Lattice = 0,
        TooFewConstants = 1,
        ScaledMagnitudesVanished = 2,
        PrecisionTooLow = 3,
        TooManyConstants = 4
    };
    Kind kind;
    lattice::LatticeError lattice{};  // Lattice
    std::uint32_t precision_bits = 0;  // PrecisionTooLow: as given
    std::uint64_t count = 0;           // TooManyConstants: as given

    static PslqError from_lattice(lattice::LatticeError e) { return {Kind::Lattice, std::move(e)}; }
    static PslqError too_few_constants() { return {Kind::TooFewConstants}; }
    static PslqError scaled_magnitudes_vanished() { return {Kind::ScaledMagnitudesVanished}; }
    static PslqError precision_too_low(std::uint32_t bits) { return {Kind::PrecisionTooLow, {}, bits}; }
    static PslqError too_many_constants(std::uint64_t n) { return {Kind::TooManyConstants, {}, 0, n}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Lattice: return lattice.display();
            case Kind::TooFewConstants: return "guess_integer_relation needs at least two floating scalars";
            case Kind::ScaledMagnitudesVanished: return "scaled magnitudes vanished (check precision or literals)";
            case Kind::PrecisionTooLow:
                return fmt::format("precision_bits ({}); require \u226564 MPFR bits", precision_bits);
            case Kind::TooManyConstants:
                return fmt::format("guess_integer_relation takes at most {} constants; got {}", kMaxRelationConstants,
                                   count);
        }
        return {};
    }
    bool operator==(const PslqError& o) const {
        return kind == o.kind && precision_bits == o.precision_bits && count == o.count &&
               (kind != Kind::Lattice || lattice == o.lattice);
    }
};

}  // namespace quenlith::numeric
