#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error_table.hpp"

namespace quenlith::dae {

// Error of every DAE operation: building, index reduction, flattening.
#define QUENLITH_DAE_ERRORS(X)                                                                                         \
    X(Diff, "differentiation error: {}", message)                                                                      \
    X(IndexTooHigh, "DAE structural index too high (> 10)")                                                            \
    X(StructurallyInconsistent, "DAE is structurally inconsistent")                                                    \
    X(LengthMismatch, "variables and derivatives must have the same length")                                           \
    X(EliminationWorkBound, "DAE index reduction: {}", message)                                                        \
    /* new variants go above this line */

struct DaeError {
    QUENLITH_ERROR_KINDS(Kind, QUENLITH_DAE_ERRORS);
    Kind kind;
    std::string message;  // Diff: the differentiation error's text; EliminationWorkBound: the elimination's

    static DaeError diff(std::string m) { return {Kind::Diff, std::move(m)}; }
    static DaeError index_too_high() { return {Kind::IndexTooHigh, {}}; }
    static DaeError structurally_inconsistent() { return {Kind::StructurallyInconsistent, {}}; }
    static DaeError length_mismatch() { return {Kind::LengthMismatch, {}}; }
    // The fallback elimination gave up at its work bound; its text is kept.
    static DaeError elimination_work_bound(std::string m) { return {Kind::EliminationWorkBound, std::move(m)}; }

    QUENLITH_PLAIN_ERROR(Kind, QUENLITH_DAE_ERRORS)
    std::string fmt() const { return display(); }
    bool operator==(const DaeError&) const = default;
};

}  // namespace quenlith::dae
