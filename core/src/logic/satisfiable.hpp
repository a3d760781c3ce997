#pragma once

// Satisfiability of Boolean combinations of bounds that compare single
// symbols with rational constants, by intersecting intervals: no
// propositional search over truth assignments of other atoms.

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "logic/formula.hpp"

namespace quenlith::logic {

// Conjunction branches the bound analysis may step through (atoms and
// connectives visited, over every alternative of every Or) before it answers
// that it cannot decide.
inline constexpr std::uint64_t kMaxSatSteps = std::uint64_t{1} << 22;

struct Endpoint {
    mpq_class value;
    bool strict = false;
    bool operator==(const Endpoint&) const = default;
    using moves_without_throwing = void;  // for the tables (base/hash_map.hpp)
};

struct Bounds {
    std::optional<Endpoint> lower;
    std::optional<Endpoint> upper;
    bool operator==(const Bounds&) const = default;
    using moves_without_throwing = void;
};

// Ordered by symbol id, so the witness is too.
using BoundsMap = std::map<ExprId, Bounds>;

enum class Verdict : std::uint8_t { Unsat = 0, Unsupported = 1 };
using BoundsResult = std::variant<BoundsMap, Verdict>;

struct SatOutcome {
    enum class Kind : std::uint8_t { Sat = 0, Unsat = 1, Unsupported = 2 };
    Kind kind = Kind::Unsupported;
    // Sat: (symbol name, value text), by ascending symbol id.
    std::vector<std::pair<std::string, std::string>> witness;
};

SatOutcome satisfiable(const ExprPool& pool, ExprId id);

// The bounds of one satisfiable conjunction branch of a formula in negation
// normal form, the branches tried left to right, each Or operand within the
// whole conjunction around it. Unsat only when every branch is refuted by
// atoms of the fragment; Unsupported when no branch is satisfiable and some
// branch leaves the fragment, or the step bound is reached.
BoundsResult formula_bounds(const Formula& f, const ExprPool& pool);
// Merges second into first; nothing when some interval becomes empty.
std::optional<BoundsMap> intersect_bounds(BoundsMap first, const BoundsMap& second);
bool bounds_empty(const Bounds& b);

}  // namespace quenlith::logic
