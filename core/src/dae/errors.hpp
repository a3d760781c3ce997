#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quenlith::dae {

// Error of every DAE operation: building, index reduction, flattening.
struct DaeError {
    enum class Kind : std::uint8_t {
        Diff = 0,
        IndexTooHigh = 1,
        StructurallyInconsistent = 2,
        LengthMismatch = 3,
        EliminationWorkBound = 4,
    };
    Kind kind;
    std::string message;  // Diff: the differentiation error's text; EliminationWorkBound: the elimination's

    static DaeError diff(std::string m) { return {Kind::Diff, std::move(m)}; }
    static DaeError index_too_high() { return {Kind::IndexTooHigh, {}}; }
    static DaeError structurally_inconsistent() { return {Kind::StructurallyInconsistent, {}}; }
    static DaeError length_mismatch() { return {Kind::LengthMismatch, {}}; }
    // The fallback elimination gave up at its work bound; its text is kept.
    static DaeError elimination_work_bound(std::string m) { return {Kind::EliminationWorkBound, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::Diff: return "differentiation error: " + message;
            case Kind::IndexTooHigh: return "DAE structural index too high (> 10)";
            case Kind::StructurallyInconsistent: return "DAE is structurally inconsistent";
            case Kind::LengthMismatch: return "variables and derivatives must have the same length";
            case Kind::EliminationWorkBound: return "DAE index reduction: " + message;
        }
        return {};
    }
    std::string fmt() const { return display(); }
    bool operator==(const DaeError&) const = default;
};

}  // namespace quenlith::dae
