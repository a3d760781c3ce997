#pragma once

#include "base/hash_map.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/error.hpp"
#include "egraph/sexpr.hpp"

namespace quenlith::egraph {

// Nesting bound of rule patterns; rules are small, so deeper text is refused
// rather than matched with a deep native stack.
inline constexpr std::size_t kMaxPatternDepth = 64;
// Nodes of one pattern (it bounds the matcher's recursion).
inline constexpr std::size_t kMaxPatternNodes = 256;
// Variables one rule may bind (a substitution's bound set is one word).
inline constexpr std::size_t kMaxRuleVars = 64;

enum class Prim : std::uint8_t { AddI64 = 0, MulI64 = 1 };

struct PatNode {
    enum class Kind : std::uint8_t { Var, Lit, App, Prim };
    Kind kind = Kind::Var;
    Sort sort;
    std::uint32_t index = 0;  // Var: variable; App: constructor; Prim: the Prim code
    std::uint64_t lit = 0;    // Lit: the field word
    std::uint32_t arity = 0;
    std::array<std::uint32_t, kMaxArity> kids{};
};

// A pattern or action term, its nodes in post-order (children before their
// parent, the root last), so evaluation needs no recursion.
struct Pattern {
    std::vector<PatNode> nodes;
    std::uint32_t root() const { return static_cast<std::uint32_t>(nodes.size() - 1); }
};

// The variables of one rule: names to indices, with their sorts.
struct VarTable {
    SafeHashMap<std::string, std::uint32_t> index;
    std::vector<Sort> sorts;
};

// Compiles a query pattern: unknown identifiers become new variables, whose
// sort is that of the field they stand in. `expected`, when given, is the
// sort the whole pattern must have.
std::expected<Pattern, EngineError> compile_query_pattern(const SexprArena& a, std::uint32_t sexp, Signature& sig,
                                                          VarTable& vars, std::optional<Sort> expected);
// Compiles an action term: every identifier must be a variable the query
// bound; the i64 primitives + and * are allowed.
std::expected<Pattern, EngineError> compile_action_term(const SexprArena& a, std::uint32_t sexp, Signature& sig,
                                                        const VarTable& vars, std::optional<Sort> expected);

// A substitution: one word per rule variable and the set of bound ones.
struct Subst {
    std::uint64_t bound = 0;
    std::vector<std::uint64_t> values;
};

// What one search may spend: a collapsed e-graph (one class holding most
// nodes) makes the matches of a pattern grow as a product of class sizes.
// Past either bound the search stops with what it has and sets `exhausted`.
struct SearchBudget {
    std::size_t max_matches = SIZE_MAX;
    std::uint64_t max_steps = UINT64_MAX;
    std::size_t matches = 0;
    std::uint64_t steps = 0;
    bool exhausted = false;
};

// Extends each substitution of `substs` in every way that makes pattern node
// `p` match the field word `value` (a root class id for a datatype node).
// Needs a rebuilt e-graph.
void match_pattern(const EGraph& g, const Pattern& pat, std::uint32_t p, std::uint64_t value,
                   std::vector<Subst>& substs, SearchBudget& budget);

// The i64 value of a primitive; nothing on overflow.
std::optional<std::int64_t> apply_prim(Prim op, std::int64_t a, std::int64_t b);

// Instantiates an action term under a substitution: primitives and variables
// first, so a primitive that overflows leaves the e-graph untouched, then the
// constructor nodes bottom-up. Nothing when a primitive overflows.
std::optional<std::uint64_t> instantiate(EGraph& g, const Pattern& pat, const Subst& s);
// Only the primitive part of `instantiate`: whether it would succeed.
bool prims_succeed(const Pattern& pat, const Subst& s);

}  // namespace quenlith::egraph
