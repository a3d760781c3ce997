#include "pattern/matcher.hpp"

#include <fmt/format.h>

#include "base/hash_map.hpp"

#include <algorithm>
#include <utility>

#include "base/cancel.hpp"
#include "kernel/fold.hpp"
#include "kernel/matcher_views.hpp"
#include "kernel/views.hpp"

namespace quenlith::pattern {

using kernel::MatcherView;

std::string PatternError::display() const {
    switch (kind) {
        case Kind::MatchTooLarge:
            return fmt::format(
                "pattern match too large: more than {} argument placements tried at one position, or {} in all",
                kMaxPlacementsPerMatch, kMaxPlacementsPerSearch);
        case Kind::TooManyPositions:
            return fmt::format("pattern match too large: the expression has more than {} positions to search",
                               kMaxMatchPositions);
    }
    return "pattern error";
}

bool is_lowercase_initial(std::string_view name) { return kernel::has_lowercase_initial(name); }

bool is_wildcard_name(std::string_view name, bool wildcards) { return wildcards && is_lowercase_initial(name); }

bool bind_wildcard(Bindings& bindings, const std::string& name, ExprId id) {
    auto [it, inserted] = bindings.try_emplace(name, id);
    return inserted || it->second == id;
}

namespace {

// The leaf cases of the match table; compound cases are the caller's.
// Returns whether p's kind and payload agree with e's, binding a wildcard.
bool match_leaf_or_head(const MatcherView& pv, const MatcherView& ev, ExprId p, ExprId e, Bindings& b) {
    switch (pv.kind) {
        case MatcherView::Kind::Wildcard: return bind_wildcard(b, pv.name, e);
        case MatcherView::Kind::Integer: return ev.kind == MatcherView::Kind::Integer && ev.integer == pv.integer;
        case MatcherView::Kind::Symbol: return ev.kind == MatcherView::Kind::Symbol && ev.name == pv.name;
        case MatcherView::Kind::Sum:
        case MatcherView::Kind::Product:
        case MatcherView::Kind::Power: return ev.kind == pv.kind;
        case MatcherView::Kind::Function:
            return ev.kind == pv.kind && ev.name == pv.name && ev.args.size() == pv.args.size();
        case MatcherView::Kind::Other: return p == e;
    }
    return false;
}

// Ordered matching with an explicit stack: pattern and expression are
// walked in step, so the depth of either costs no C++ stack.
// A pair met again has matched already (any failure ends the walk, and a
// pair's subpairs are done before anything pushed below it), so it is
// skipped: shared subexpressions cost one visit, not one per path.
bool match_ordered(ExprId p0, ExprId e0, Bindings& b, const ExprPool& pool, bool wildcards) {
    std::vector<std::pair<ExprId, ExprId>> stack{{p0, e0}};
    SafeHashSet<std::uint64_t> done;
    while (!stack.empty()) {
        auto [p, e] = stack.back();
        stack.pop_back();
        if (!wildcards && p == e) continue;  // no wildcard can disagree
        if (!done.insert((std::uint64_t{p} << 32) | e).second) continue;
        MatcherView pv = kernel::matcher_node_view(pool, p, wildcards);
        MatcherView ev = kernel::matcher_subject_view(pool, e);
        if (!match_leaf_or_head(pv, ev, p, e, b)) return false;
        switch (pv.kind) {
            case MatcherView::Kind::Sum:
            case MatcherView::Kind::Product:
                if (pv.args.size() != ev.args.size()) return false;
                [[fallthrough]];
            case MatcherView::Kind::Power:
            case MatcherView::Kind::Function:
                // Reversed, so pairs are taken left to right.
                for (std::size_t k = pv.args.size(); k-- > 0;) stack.emplace_back(pv.args[k], ev.args[k]);
                break;
            default: break;
        }
    }
    return true;
}

// One match attempt at one position, with its placement budget. Recursion
// here follows the pattern's levels only up to kAcDepthLimit; below that the
// ordered matcher takes over.
class AcMatcher {
public:
    // `search_total` counts the placements of the whole search this attempt
    // belongs to.
    AcMatcher(const ExprPool& pool, bool wildcards, std::uint64_t& search_total)
        : pool_(pool), wildcards_(wildcards), total_(search_total) {}

    bool overflowed() const { return overflowed_; }

    std::optional<Bindings> node(ExprId p, ExprId e, Bindings b, unsigned depth) {
        if (depth >= kAcDepthLimit) {
            if (match_ordered(p, e, b, pool_, wildcards_)) return b;
            return std::nullopt;
        }
        MatcherView pv = kernel::matcher_node_view(pool_, p, wildcards_);
        MatcherView ev = kernel::matcher_subject_view(pool_, e);
        if (!match_leaf_or_head(pv, ev, p, e, b)) return std::nullopt;
        switch (pv.kind) {
            case MatcherView::Kind::Sum:
            case MatcherView::Kind::Product:
                return ac(pv.args, ev.args, std::move(b), depth, pv.kind == MatcherView::Kind::Sum);
            case MatcherView::Kind::Power:
            case MatcherView::Kind::Function: {
                std::optional<Bindings> cur = std::move(b);
                // Pairwise argument matches count against the budget too:
                // wide functions nested up to the AC levels multiply.
                for (std::size_t k = 0; k < pv.args.size(); ++k) {
                    if (!spend()) return std::nullopt;
                    cur = node(pv.args[k], ev.args[k], std::move(*cur), depth + 1);
                    if (!cur) return std::nullopt;
                }
                return cur;
            }
            default: return b;
        }
    }

private:
    // Counts one placement; false once the budget is spent.
    bool spend() {
        poll_cancel();
        if (overflowed_) return false;
        if (++placements_ > kMaxPlacementsPerMatch || ++total_ > kMaxPlacementsPerSearch) {
            overflowed_ = true;
            return false;
        }
        return true;
    }

    std::optional<Bindings> ac(const std::vector<ExprId>& P, const std::vector<ExprId>& E, Bindings b,
                               unsigned depth, bool is_add) {
        const std::size_t n = P.size(), m = E.size();
        if (n == 0) return m == 0 ? std::optional<Bindings>(std::move(b)) : std::nullopt;
        if (m == 0 || n > m) return std::nullopt;
        if (n == m) return place(P, E, std::move(b), depth, n, false, is_add);
        auto last = kernel::matcher_node_view(pool_, P[n - 1], wildcards_);
        if (last.kind != MatcherView::Kind::Wildcard) return std::nullopt;
        return place(P, E, std::move(b), depth, n - 1, true, is_add);
    }

    // Places P[0..count) on distinct expression positions, trying positions
    // in increasing order and backtracking as soon as a prefix fails: the
    // placements are met in lexicographic order, so the first success is
    // the first permutation that matches in full. With `rest`, the last
    // pattern argument (a wildcard) then takes the unplaced arguments.
    std::optional<Bindings> place(const std::vector<ExprId>& P, const std::vector<ExprId>& E, Bindings b,
                                  unsigned depth, std::size_t count, bool rest, bool is_add) {
        const std::size_t m = E.size();
        std::vector<Bindings> level;
        level.reserve(count + 1);
        level.push_back(std::move(b));
        std::vector<std::size_t> chosen;
        chosen.reserve(count);
        std::vector<bool> used(m, false);
        std::size_t start = 0;
        for (;;) {
            const std::size_t k = chosen.size();
            if (k == count) {
                if (!rest) return std::move(level.back());
                if (!spend()) return std::nullopt;
                Bindings done = level.back();
                if (bind_wildcard(done, kernel::symbol_name_opt(pool_, P[count]).value(), rest_of(E, used, is_add)))
                    return done;
            } else {
                bool advanced = false;
                for (std::size_t j = start; j < m; ++j) {
                    if (used[j]) continue;
                    if (!spend()) return std::nullopt;
                    auto r = node(P[k], E[j], level.back(), depth + 1);
                    if (overflowed_) return std::nullopt;
                    if (r) {
                        used[j] = true;
                        chosen.push_back(j);
                        level.push_back(std::move(*r));
                        start = 0;
                        advanced = true;
                        break;
                    }
                }
                if (advanced) continue;
            }
            // Backtrack to the previous pattern argument's next position.
            if (chosen.empty()) return std::nullopt;
            std::size_t j = chosen.back();
            chosen.pop_back();
            level.pop_back();
            used[j] = false;
            start = j + 1;
        }
    }

    ExprId rest_of(const std::vector<ExprId>& E, const std::vector<bool>& used, bool is_add) {
        std::vector<ExprId> left;
        for (std::size_t j = 0; j < E.size(); ++j)
            if (!used[j]) left.push_back(E[j]);
        if (left.size() == 1) return left[0];
        return is_add ? pool_.add(std::move(left)) : pool_.mul(std::move(left));
    }

    const ExprPool& pool_;
    bool wildcards_;
    std::uint64_t placements_ = 0;
    std::uint64_t& total_;
    bool overflowed_ = false;
};

// Levels of sums, products, powers and functions on the longest downward
// path from each node reached from `root`, memoised by id; a leaf, a
// wildcard of a pattern among them, is no level.
void heights(ExprId root, const ExprPool& pool, SafeHashMap<ExprId, std::uint32_t>& memo) {
    kernel::post_order(pool, root, memo, [&](ExprId, const std::vector<ExprId>& kids) {
        std::uint32_t h = 0;
        for (ExprId k : kids) h = std::max(h, memo.at(k) + 1);
        return h;
    });
}

// The positions a search from root visits, one per path: counted over the
// DAG, so that a search past the bound is refused before it starts. Counts
// stop one past the bound.
std::uint64_t position_count(ExprId root, const ExprPool& pool) {
    SafeHashMap<ExprId, std::uint64_t> memo;
    kernel::post_order(pool, root, memo, [&](ExprId, const std::vector<ExprId>& kids) {
        std::uint64_t n = 1;
        for (ExprId k : kids) n = std::min(n + memo.at(k), kMaxMatchPositions + 1);
        return n;
    });
    return memo.at(root);
}

}  // namespace

std::expected<std::optional<Bindings>, PatternError> match_node(ExprId pattern, ExprId expr, Bindings bindings,
                                                                const ExprPool& pool, unsigned depth,
                                                                bool wildcards) {
    std::uint64_t total = 0;
    AcMatcher m(pool, wildcards, total);
    auto r = m.node(pattern, expr, std::move(bindings), depth);
    if (m.overflowed()) return std::unexpected(PatternError{PatternError::Kind::MatchTooLarge});
    return r;
}

std::expected<void, PatternError> collect_matches(ExprId pattern, ExprId expr, const ExprPool& pool, bool wildcards,
                                                  std::vector<Bindings>& results) {
    if (position_count(expr, pool) > kMaxMatchPositions)
        return std::unexpected(PatternError{PatternError::Kind::TooManyPositions});
    std::vector<ExprId> stack{expr};
    std::uint64_t placements = 0;
    // A match from empty bindings depends only on the node, so a node met
    // again at another position reuses its answer.
    SafeHashMap<ExprId, std::optional<Bindings>> seen;
    // Each level of the pattern outside its wildcards meets a level of the
    // expression, so a position lower than the pattern cannot match. Without
    // this test the pattern would be walked down every position of a chain
    // that it resembles: quadratic in the depth.
    SafeHashMap<ExprId, std::uint32_t> pattern_levels, levels;
    heights(pattern, pool, pattern_levels);
    heights(expr, pool, levels);
    const std::uint32_t needed = pattern_levels.at(pattern);
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        auto it = seen.find(e);
        if (it == seen.end() && levels.at(e) < needed) it = seen.emplace(e, std::nullopt).first;
        if (it == seen.end()) {
            AcMatcher m(pool, wildcards, placements);
            auto r = m.node(pattern, e, Bindings{}, 0);
            if (m.overflowed()) return std::unexpected(PatternError{PatternError::Kind::MatchTooLarge});
            it = seen.emplace(e, std::move(r)).first;
        }
        if (it->second) results.push_back(*it->second);
        std::vector<ExprId> kids = kernel::children(pool, e);
        for (std::size_t k = kids.size(); k-- > 0;) stack.push_back(kids[k]);
    }
    return {};
}

std::expected<std::vector<Bindings>, PatternError> match_pattern(ExprId pattern, ExprId expr, const ExprPool& pool,
                                                                 bool wildcards) {
    std::vector<Bindings> results;
    if (auto r = collect_matches(pattern, expr, pool, wildcards, results); !r) return std::unexpected(r.error());
    return results;
}

std::optional<Bindings> match_in_order(const std::vector<ExprId>& pattern_args, const std::vector<ExprId>& expr_args,
                                       Bindings bindings, const ExprPool& pool, bool wildcards) {
    if (pattern_args.size() != expr_args.size()) return std::nullopt;
    for (std::size_t k = 0; k < pattern_args.size(); ++k)
        if (!match_ordered(pattern_args[k], expr_args[k], bindings, pool, wildcards)) return std::nullopt;
    return bindings;
}

std::optional<Bindings> match_rule_pattern(ExprId pattern, ExprId expr, Bindings bindings, const ExprPool& pool) {
    if (match_ordered(pattern, expr, bindings, pool, true)) return bindings;
    return std::nullopt;
}

std::optional<Bindings> match_rule_args(const std::vector<ExprId>& pattern_args, const std::vector<ExprId>& expr_args,
                                        Bindings bindings, const ExprPool& pool) {
    return match_in_order(pattern_args, expr_args, std::move(bindings), pool, true);
}

ExprId instantiate_pattern(ExprId pattern, const Bindings& bindings, const ExprPool& pool) {
    using kernel::InstantiateView;
    // Post-order over the pattern's DAG with an explicit stack; a shared
    // subpattern is instantiated once.
    SafeHashMap<ExprId, ExprId> done;
    std::vector<std::pair<ExprId, bool>> stack{{pattern, false}};
    while (!stack.empty()) {
        auto [p, expanded] = stack.back();
        stack.pop_back();
        if (!expanded && done.contains(p)) continue;
        InstantiateView v = kernel::pattern_instantiate_view(pool, p);
        if (v.kind == InstantiateView::Kind::Wildcard) {
            auto it = bindings.find(v.name);
            done[p] = it == bindings.end() ? p : it->second;
            continue;
        }
        if (v.kind == InstantiateView::Kind::Other) {
            done[p] = p;
            continue;
        }
        if (!expanded) {
            stack.emplace_back(p, true);
            for (std::size_t k = v.args.size(); k-- > 0;)
                if (!done.contains(v.args[k])) stack.emplace_back(v.args[k], false);
            continue;
        }
        std::vector<ExprId> args;
        args.reserve(v.args.size());
        for (ExprId a : v.args) args.push_back(done.at(a));
        switch (v.kind) {
            case InstantiateView::Kind::Sum: done[p] = pool.add(std::move(args)); break;
            case InstantiateView::Kind::Product: done[p] = pool.mul(std::move(args)); break;
            case InstantiateView::Kind::Power: done[p] = pool.pow(args[0], args[1]); break;
            case InstantiateView::Kind::Function: done[p] = pool.func_owned(std::move(v.name), std::move(args)); break;
            default: break;
        }
    }
    return done.at(pattern);
}

}  // namespace quenlith::pattern
