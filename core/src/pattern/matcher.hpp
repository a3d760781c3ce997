#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::pattern {

using kernel::ExprId;
using kernel::ExprPool;

// Wildcard name -> bound id. Ordered so that everything built from a map
// (the Python dicts among them) comes out the same on every run.
using Bindings = std::map<std::string, ExprId>;

// Sums and products nested this deep in a pattern are matched in any order;
// deeper ones only in stored order, so nested AC search stays bounded.
inline constexpr unsigned kAcDepthLimit = 6;

// Placements (one pattern argument tried against one expression argument)
// that one match attempt at one position may try. Commutative matching is
// factorial in the argument count; past this the match is refused as too
// large rather than left to run for hours.
inline constexpr std::uint64_t kMaxPlacementsPerMatch = 200'000;
// Placements of one whole match_pattern search, over all its positions.
inline constexpr std::uint64_t kMaxPlacementsPerSearch = 10'000'000;

// Positions match_pattern visits. A subexpression shared in the DAG is a
// position on every path to it, so a small pool can hold an expression with
// 2^60 positions; past this bound the search is refused.
inline constexpr std::uint64_t kMaxMatchPositions = 5'000'000;

struct PatternError {
    enum class Kind : std::uint8_t { MatchTooLarge = 0, TooManyPositions = 1 };
    Kind kind;

    std::string display() const;
};

bool is_lowercase_initial(std::string_view name);
bool is_wildcard_name(std::string_view name, bool wildcards);

// Binds an unbound name, or checks that a bound name already stands for id.
bool bind_wildcard(Bindings& bindings, const std::string& name, ExprId id);

// Every match of `pattern` anywhere in `expr`, in pre-order (a node before
// the nodes inside it, children left to right), at most one per position.
std::expected<std::vector<Bindings>, PatternError> match_pattern(ExprId pattern, ExprId expr, const ExprPool& pool,
                                                                 bool wildcards = true);
// The walk of match_pattern, appending to `results`.
std::expected<void, PatternError> collect_matches(ExprId pattern, ExprId expr, const ExprPool& pool, bool wildcards,
                                                  std::vector<Bindings>& results);
// One match attempt of the whole pattern against the whole expression.
// `depth` is the pattern level the match starts at (0 at the top).
std::expected<std::optional<Bindings>, PatternError> match_node(ExprId pattern, ExprId expr, Bindings bindings,
                                                                const ExprPool& pool, unsigned depth,
                                                                bool wildcards);
// Argument lists of equal length matched pairwise in order, without any
// commutative search.
std::optional<Bindings> match_in_order(const std::vector<ExprId>& pattern_args, const std::vector<ExprId>& expr_args,
                                       Bindings bindings, const ExprPool& pool, bool wildcards);

// The matcher of user rules: wildcards always on, arguments in stored order.
std::optional<Bindings> match_rule_pattern(ExprId pattern, ExprId expr, Bindings bindings, const ExprPool& pool);
std::optional<Bindings> match_rule_args(const std::vector<ExprId>& pattern_args, const std::vector<ExprId>& expr_args,
                                        Bindings bindings, const ExprPool& pool);

// Replaces the bound wildcards of `pattern`; unbound ones stay symbols.
ExprId instantiate_pattern(ExprId pattern, const Bindings& bindings, const ExprPool& pool);

}  // namespace quenlith::pattern
