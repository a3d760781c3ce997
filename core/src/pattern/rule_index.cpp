/*
 * Files user rules by the head of their left side, so that a node need not be tried against every
 * rule. Building the index stores each rule's position under a head key or in a general list, and
 * a lookup derives the node's key in the same way. Simplification then runs in passes: the
 * children are rebuilt with the full rule list, and the top node is rewritten through the index.
 * Passes stop once one leaves the id unchanged or the configured limit is reached.
 */
#include "pattern/rule_index.hpp"

namespace quenlith::pattern {

using kernel::ExprData;
using kernel::Tag;

namespace {

std::optional<HeadKey> compound_head_key(const ExprData& d) {
    switch (kernel::tag_of(d)) {
        case Tag::Add: return HeadKey{HeadKey::Kind::Add, {}};
        case Tag::Mul: return HeadKey{HeadKey::Kind::Mul, {}};
        case Tag::Pow: return HeadKey{HeadKey::Kind::Pow, {}};
        case Tag::Func: return HeadKey{HeadKey::Kind::Func, std::get<kernel::Func>(d).name};
        // The value is left out of the key, so the patterns 2 and 3 share one bucket and the
        // matcher tells them apart.
        case Tag::Integer: return HeadKey{HeadKey::Kind::Integer, {}};
        // A tag without a case has no key: such a pattern joins the general rules, and such a node
        // is offered only those.
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<HeadKey> pattern_head_key(ExprId pattern, const ExprPool& pool) {
    const ExprData& d = pool.node(pattern);
    if (const auto* s = std::get_if<kernel::Symbol>(&d)) {
        // Narrower than the matcher's wildcard test on purpose: only an ASCII
        // lowercase initial makes a rule general.
        if (!s->name.empty() && s->name[0] >= 'a' && s->name[0] <= 'z') return std::nullopt;
        return HeadKey{HeadKey::Kind::Symbol, s->name};
    }
    return compound_head_key(d);
}

std::optional<HeadKey> expr_head_key(ExprId id, const ExprPool& pool) {
    const ExprData& d = pool.node(id);
    if (const auto* s = std::get_if<kernel::Symbol>(&d)) return HeadKey{HeadKey::Kind::Symbol, s->name};
    return compound_head_key(d);
}

RuleIndex RuleIndex::build(const std::vector<PatternRule>& rules, const ExprPool& pool) {
    RuleIndex index;
    for (std::uint64_t k = 0; k < rules.size(); ++k) {
        auto key = pattern_head_key(rules[k].lhs(), pool);
        if (key) {
            // Positions are stored, not copies, so they hold only while the rule vector keeps its
            // order.
            index.by_head[std::move(*key)].push_back(k);
        } else {
            index.general.push_back(k);
        }
    }
    return index;
}

std::vector<std::uint64_t> RuleIndex::candidates(ExprId id, const ExprPool& pool) const {
    std::vector<std::uint64_t> out;
    if (!by_head.empty()) {
        if (auto key = expr_head_key(id, pool)) {
            if (auto it = by_head.find(*key); it != by_head.end()) out = it->second;
        }
    }
    // Keyed rules come before general ones, each group in rule order: with left sides f(x), y,
    // f(z), a node f(a) gets 0, 2, 1.
    out.insert(out.end(), general.begin(), general.end());
    return out;
}

// The index is built from the member, since rs has been moved from by then; this relies on rules
// being declared before index in the class.
IndexedRuleSet::IndexedRuleSet(std::vector<PatternRule> rs, const ExprPool& pool)
    : rules(std::move(rs)), index(RuleIndex::build(rules, pool)) {}

namespace {

// Rewrites the top node by the index's candidates until none applies. Past
// the engine's per-node rewrite cap the node ends as if no rule had fired,
// as it does everywhere below the top.
ExprId rewrite_top(ExprId rebuilt, const ExprPool& pool, const IndexedRuleSet& set, kernel::DerivationLog& steps) {
    ExprId id = rebuilt;
    std::uint32_t fired = 0;
    for (;;) {
        bool changed = false;
        // Candidates are fetched anew after each rewrite, since the new node may have another
        // head.
        for (std::uint64_t k : set.index.candidates(id, pool)) {
            const PatternRule& rule = set.rules[k];
            auto bindings = match_rule_pattern(rule.lhs(), id, Bindings{}, pool);
            if (!bindings) continue;
            ExprId r = instantiate_pattern(rule.rhs(), *bindings, pool);
            // A result equal to the node is no progress: taking it would restart the scan at the
            // same rule until the cap.
            if (r == id) continue;
            if (++fired > simplify::kMaxRewritesPerNode) {
                steps.clear();
                return rebuilt;
            }
            steps.push_back(kernel::RewriteStep{std::string(rule.name()), id, r, {}});
            id = r;
            changed = true;
            break;
        }
        if (!changed) return id;
    }
}

}  // namespace

std::expected<kernel::DerivedResult, simplify::SimplifyError> simplify_indexed(ExprId expr, const ExprPool& pool,
                                                                               const IndexedRuleSet& set,
                                                                               simplify::SimplifyConfig config) {
    simplify::RuleList list = pattern_rule_list(set.rules);
    kernel::DerivationLog log;
    ExprId current = expr;
    std::uint64_t budget = config.max_rewrites;
    for (std::uint64_t pass = 0; pass < config.max_iters; ++pass) {
        simplify::Memo memo;
        auto kids = simplify::rebuild_children(pool.get(current), pool, list, memo, budget);
        if (!kids) return std::unexpected(kids.error());
        // rewrite_top clears its log when it hits the cap, so it gets one of its own and the
        // children's steps survive.
        kernel::DerivationLog top;
        ExprId id = rewrite_top(kids->id, pool, set, top);
        memo[current] = id;
        // Child steps go first, because the top rewrites start from the node they led to.
        log.insert(log.end(), std::make_move_iterator(kids->steps.begin()), std::make_move_iterator(kids->steps.end()));
        log.insert(log.end(), std::make_move_iterator(top.begin()), std::make_move_iterator(top.end()));
        if (id == current) break;
        current = id;
    }
    if (!config.assumptions.empty()) {
        // With no passes the engine runs only its assumption-guarded rebuild.
        simplify::SimplifyConfig rebuild{std::move(config.assumptions), 0, false};
        auto r = simplify::try_simplify_with(current, pool, simplify::RuleList{}, std::move(rebuild));
        if (!r) return std::unexpected(r.error());
        log.insert(log.end(), std::make_move_iterator(r->steps.begin()), std::make_move_iterator(r->steps.end()));
        current = r->value;
    }
    return kernel::DerivedResult{current, std::move(log)};
}

}  // namespace quenlith::pattern
