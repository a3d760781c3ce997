/*
 * Simplifies an expression by merging its nodes into equivalence classes and rebuilding it from
 * class representatives. Two union-find maps share one node set: base holds unconditional
 * equalities, and assumed holds those plus the ones that rest on the caller's side conditions. A
 * round applies the guarded rules, merges congruent nodes, then extracts the current form and adds
 * its nodes so that the next round can match them. Rounds end when no rule merges anything or at
 * kRebuildIterations, and a last extraction gives the value returned with the recorded steps.
 */
#include "simplify/colored_rebuild.hpp"

#include <absl/hash/hash.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "kernel/views.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

// Rules and congruence walk the nodes by ascending id rather than in hash order, which keeps the
// choice of representatives and the order of steps repeatable.
std::vector<ExprId> sorted_nodes(const SafeHashSet<ExprId>& set) {
    std::vector<ExprId> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

struct Guarded {
    ExprId replacement;
    // Conditions under which the matched node equals replacement; an empty list makes the equality
    // unconditional and lets it into the base map.
    std::vector<SideCondition> needs;
};

struct GuardedRule {
    RuleName name;
    std::optional<Guarded> (*apply)(ExprId, const ExprPool&);
};

// Rewrites sqrt(b^2) to b, asking for b positive because the square root is not negative: with b =
// -3 the left side is 3.
std::optional<Guarded> sqrt_of_square(ExprId id, const ExprPool& pool) {
    auto a = unary_func_arg(pool, id, Head::Sqrt);
    if (!a) return std::nullopt;
    const auto* p = std::get_if<Pow>(&pool.node(*a));
    if (p == nullptr || !is_integer_two(pool, p->exp)) return std::nullopt;
    return Guarded{p->base, {SideCondition::positive(p->base)}};
}

// Splits log(x*y) into log(x) + log(y) and asks that each factor be positive on its own: (-2)*(-3)
// = 6 has a real log while its factors have none.
std::optional<Guarded> log_of_product(ExprId id, const ExprPool& pool) {
    auto a = unary_func_arg(pool, id, Head::Log);
    if (!a) return std::nullopt;
    const auto* m = std::get_if<Mul>(&pool.node(*a));
    if (m == nullptr || m->factors.size() < 2) return std::nullopt;
    std::vector<ExprId> logs;
    std::vector<SideCondition> needs;
    for (ExprId f : m->factors) {
        logs.push_back(pool.func(kernel::Head::Log, {f}));
        needs.push_back(SideCondition::positive(f));
    }
    return Guarded{pool.add(std::move(logs)), std::move(needs)};
}

std::optional<Guarded> exp_of_log(ExprId id, const ExprPool& pool) {
    auto a = unary_func_arg(pool, id, Head::Exp);
    if (!a) return std::nullopt;
    auto x = unary_func_arg(pool, *a, Head::Log);
    if (!x) return std::nullopt;
    return Guarded{*x, {}};
}

constexpr GuardedRule kGuardedRules[] = {
    {"sqrt_of_square_positive", sqrt_of_square},
    {"log_of_product_positive", log_of_product},
    {"exp_of_log", exp_of_log},
};

// Tests one need against one assumption about the very same interned expression. Positive also
// meets NonZero, but InDomain is kept apart from the other kinds: an assumption of domain Positive
// does not meet a need of kind Positive.
bool implied(const SideCondition& need, const SideCondition& a) {
    using K = SideCondition::Kind;
    if (a.expr != need.expr) return false;
    switch (need.kind) {
        case K::NonZero: return a.kind == K::NonZero || a.kind == K::Positive;
        case K::Positive: return a.kind == K::Positive;
        case K::InDomain:
            if (a.kind != K::InDomain) return false;
            switch (need.domain) {
                case Domain::Real: return a.domain != Domain::Complex;
                case Domain::NonNegative:
                case Domain::NonZero: return a.domain == need.domain || a.domain == Domain::Positive;
                default: return a.domain == need.domain;
            }
    }
    return false;
}

// The shape two congruent nodes share: kind, function name, child roots.
struct Signature {
    Tag tag;
    std::string_view name;
    std::vector<ExprId> roots;
    bool operator==(const Signature&) const = default;
    template <typename H>
    friend H AbslHashValue(H h, const Signature& s) {
        return H::combine(std::move(h), s.tag, s.name, s.roots);
    }
};

ParentMap& colour_map(ColoredEgraph& g, int colour) { return colour == kAssumedColour ? g.assumed : g.base; }

// Uses the children's current roots in the given colour, so a signature goes stale once a child's
// class gets a new root and must then be computed again. Kinds other than Add, Mul, Pow and Func
// yield none and are not matched by congruence.
std::optional<Signature> signature(ColoredEgraph& g, ExprId id, const ExprPool& pool, int colour) {
    const ExprData& d = pool.node(id);
    ParentMap& map = colour_map(g, colour);
    auto roots = [&](const std::vector<ExprId>& kids) {
        std::vector<ExprId> r;
        r.reserve(kids.size());
        for (ExprId k : kids) r.push_back(union_find_find(map, k));
        return r;
    };
    switch (tag_of(d)) {
        case Tag::Add: return Signature{Tag::Add, {}, roots(std::get<Add>(d).terms)};
        case Tag::Mul: return Signature{Tag::Mul, {}, roots(std::get<Mul>(d).factors)};
        case Tag::Pow: return Signature{Tag::Pow, {}, roots({std::get<Pow>(d).base, std::get<Pow>(d).exp})};
        case Tag::Func: return Signature{Tag::Func, std::get<Func>(d).name, roots(std::get<Func>(d).args)};
        // Equal symbols and equal integers are one interned node already.
        default: return std::nullopt;
    }
}

// Makes the root of the lower id the parent: for ids 7 and 3, each its own root, map[7] becomes 3.
// A base merge is repeated in assumed, since an unconditional equality must hold there too.
void merge(ColoredEgraph& g, ExprId a, ExprId b, int colour) {
    ExprId lo = std::min(a, b), hi = std::max(a, b);
    auto link = [](ParentMap& map, ExprId lo_id, ExprId hi_id) {
        ExprId rl = union_find_find(map, lo_id), rh = union_find_find(map, hi_id);
        if (rl != rh) map[rh] = rl;
    };
    if (colour == kAssumedColour) {
        link(g.assumed, lo, hi);
    } else {
        link(g.base, lo, hi);
        link(g.assumed, lo, hi);
    }
}

}  // namespace

ColoredEgraph ColoredEgraph::create(ExprId root, const ExprPool& pool, std::vector<SideCondition> assumptions) {
    ColoredEgraph g;
    g.assumptions = std::move(assumptions);
    collect_node_ids(root, pool, g.node_set);
    // Nodes that join node_set later get no entry in these maps, which works because
    // union_find_find takes an absent id as its own root.
    for (ExprId id : g.node_set) {
        g.base.emplace(id, id);
        g.assumed.emplace(id, id);
    }
    return g;
}

void collect_node_ids(ExprId root, const ExprPool& pool, SafeHashSet<ExprId>& set) {
    std::vector<ExprId> stack{root};
    std::set<ExprId> unused;
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (!set.insert(id).second) continue;
        // The RootSum node itself is recorded, but the walk does not go on to its children.
        if (pool.tag(id) == Tag::RootSum) continue;
        for (ExprId c : free_symbols_node_step(pool, id, unused)) stack.push_back(c);
    }
}

// Follows parents to a self-parented or absent id, then points the ids passed on the way straight
// at that root: with 9 under 5 under 2, looking up 9 returns 2 and leaves both 9 and 5 directly
// under 2. Links must be acyclic apart from self-links, or the walk would not end.
ExprId union_find_find(ParentMap& map, ExprId id) {
    ExprId root = id;
    std::vector<ExprId> passed;
    for (auto it = map.find(root); it != map.end() && it->second != root; it = map.find(root)) {
        passed.push_back(root);
        root = it->second;
    }
    for (ExprId p : passed) map[p] = root;
    return root;
}

ExprId find_in_color(ColoredEgraph& graph, ExprId id, int colour) {
    if (colour != kBaseColour && colour != kAssumedColour) return id;
    return union_find_find(colour_map(graph, colour), id);
}

bool same_class(ColoredEgraph& graph, int colour, ExprId a, ExprId b) {
    if (colour != kBaseColour && colour != kAssumedColour) return a == b;
    return find_in_color(graph, a, colour) == find_in_color(graph, b, colour);
}

// The first argument's root wins, unlike in merge, where ids decide. colored_rebuild passes the
// replacement first so that extraction prefers it to the matched node, unless a later merge
// changes the root.
void union_both(ColoredEgraph& graph, ExprId a, ExprId b) {
    for (ParentMap* map : {&graph.base, &graph.assumed}) {
        ExprId ra = union_find_find(*map, a), rb = union_find_find(*map, b);
        if (ra != rb) (*map)[rb] = ra;
    }
}

// Leaves base alone, because an equality that rests on assumptions must not leak into the
// unconditional classes.
void union_colored(ColoredEgraph& graph, ExprId a, ExprId b) {
    ExprId ra = union_find_find(graph.assumed, a), rb = union_find_find(graph.assumed, b);
    if (ra != rb) graph.assumed[rb] = ra;
}

bool assumptions_imply(const std::vector<SideCondition>& needs, const std::vector<SideCondition>& assumptions) {
    if (needs.empty()) return true;
    if (assumptions.empty()) return false;
    return std::all_of(needs.begin(), needs.end(), [&](const SideCondition& n) {
        return std::any_of(assumptions.begin(), assumptions.end(), [&](const SideCondition& a) { return implied(n, a); });
    });
}

// Merges nodes with the same kind, name and child classes, so once x and y share a class, f(x) and
// f(y) can share one too. A merge can make parents congruent in turn, hence the repeated passes;
// at kCongruencePasses it stops, and matches not yet found stay unmerged.
void congruence_closure(ColoredEgraph& graph, const ExprPool& pool, int colour) {
    std::vector<ExprId> list = sorted_nodes(graph.node_set);
    ParentMap& map = colour_map(graph, colour);
    for (int pass = 0; pass < kCongruencePasses; ++pass) {
        // The first node of each shape, in ascending id order, stands for it.
        SafeHashMap<Signature, ExprId> first;
        for (ExprId b : list) {
            if (auto s = signature(graph, b, pool, colour)) first.try_emplace(std::move(*s), b);
        }
        bool changed = false;
        // The table first keeps the shapes from the start of the pass while sig uses current
        // roots, so a node whose children just merged may miss its partner here. The merge has set
        // changed, and the next pass, if one is left, builds the table anew.
        auto meet = [&](ExprId a, ExprId node) {
            auto sig = signature(graph, node, pool, colour);
            if (!sig) return;
            auto it = first.find(*sig);
            if (it == first.end()) return;
            ExprId b = it->second;
            if (union_find_find(map, b) == union_find_find(map, a)) return;
            merge(graph, a, b, colour);
            changed = true;
        };
        for (ExprId a : list) {
            // Congruent to the first node of its shape, by its own node and
            // by the node of its class representative.
            meet(a, a);
            // The representative may be a rule's replacement that is not in list yet, so its shape
            // is checked here as well.
            ExprId ra = union_find_find(map, a);
            if (ra != a) meet(ra, ra);
        }
        if (!changed) break;
    }
}

ExprId extract_in_color(ColoredEgraph& graph, ExprId root, const ExprPool& pool, int colour) {
    // Rebuilds by class representative with an explicit stack. A class met
    // again inside itself stands for itself (the guard); results computed
    // without meeting the guard are shared between occurrences.
    struct Frame {
        ExprId w;
        std::vector<ExprId> kids;
        std::size_t next = 0;
        // Index in out where this node's child results begin; when the frame finishes, everything
        // from there up belongs to it.
        std::size_t out_base;
        std::size_t hits_at_start;
    };
    SafeHashSet<ExprId> guard;
    SafeHashMap<ExprId, ExprId> done;
    std::vector<Frame> frames;
    std::vector<ExprId> out;
    std::size_t hits = 0;
    std::set<ExprId> unused;

    // Returns true when the value of `id` is already on `out`.
    auto enter = [&](ExprId id) -> bool {
        ExprId w = find_in_color(graph, id, colour);
        if (auto it = done.find(w); it != done.end()) {
            out.push_back(it->second);
            return true;
        }
        // A class can contain one of its own descendants, as when exp(log(x)) and x are merged;
        // stopping here keeps the rebuild finite.
        if (guard.contains(w)) {
            ++hits;
            out.push_back(w);
            return true;
        }
        switch (pool.tag(w)) {
            case Tag::Symbol: case Tag::Integer: case Tag::Rational: case Tag::Float:
                out.push_back(w);
                return true;
            default: break;
        }
        guard.insert(w);
        frames.push_back(Frame{w, free_symbols_node_step(pool, w, unused), 0, out.size(), hits});
        return false;
    };

    enter(root);
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next < f.kids.size()) {
            ExprId c = f.kids[f.next++];
            // This call may grow frames and invalidate f, so f is not touched after it.
            enter(c);
            continue;
        }
        const ExprData& d = pool.node(f.w);
        std::vector<ExprId> kids(out.begin() + static_cast<std::ptrdiff_t>(f.out_base), out.end());
        ExprId result;
        switch (tag_of(d)) {
            case Tag::Add:
            case Tag::Mul: {
                bool is_add = tag_of(d) == Tag::Add;
                if (kids.empty()) result = pool.integer(is_add ? 0 : 1);
                else if (kids.size() == 1) result = kids[0];
                else result = is_add ? pool.add(std::move(kids)) : pool.mul(std::move(kids));
                break;
            }
            case Tag::Pow: result = pool.pow(kids[0], kids[1]); break;
            case Tag::Func: result = pool.func_string(std::get<Func>(d).name, std::move(kids)); break;
            case Tag::Piecewise: {
                std::vector<std::pair<ExprId, ExprId>> branches;
                // Children lie flat as pairs with the default last: with 5 children, i takes 0 and
                // 2, and child 4 is the default.
                for (std::size_t i = 0; i + 1 < kids.size(); i += 2) branches.emplace_back(kids[i], kids[i + 1]);
                result = pool.piecewise(std::move(branches), kids.back());
                break;
            }
            case Tag::Predicate: result = pool.predicate(std::get<Predicate>(d).kind, std::move(kids)); break;
            case Tag::Forall: result = pool.forall(kids[0], kids[1]); break;
            case Tag::Exists: result = pool.exists(kids[0], kids[1]); break;
            case Tag::BigO: result = pool.big_o(kids[0]); break;
            case Tag::RootSum: result = pool.root_sum(kids[0], kids[1], kids[2]); break;
            default: result = f.w; break;
        }
        ExprId w = f.w;
        // A result built around a guard hit depends on which classes were open at the time, so it
        // is not cached for other occurrences.
        bool pure = hits == f.hits_at_start;
        out.resize(f.out_base);
        frames.pop_back();
        guard.erase(w);
        if (pure) done.emplace(w, result);
        out.push_back(result);
    }
    return out.back();
}

DerivedResult colored_rebuild(ExprId expr, const ExprPool& pool, const std::vector<SideCondition>& assumptions) {
    ColoredEgraph graph = ColoredEgraph::create(expr, pool, assumptions);
    DerivedResult result{expr, {}};
    const int colour = assumptions.empty() ? kBaseColour : kAssumedColour;
    for (int iteration = 0; iteration < kRebuildIterations; ++iteration) {
        bool changed = false;
        for (ExprId o : sorted_nodes(graph.node_set)) {
            for (const GuardedRule& rule : kGuardedRules) {
                auto g = rule.apply(o, pool);
                if (!g) continue;
                if (g->needs.empty()) {
                    // Matched nodes stay in the set, so a rule matches them again each round;
                    // skipping pairs already merged avoids duplicate steps and lets changed stay
                    // false.
                    if (same_class(graph, kBaseColour, o, g->replacement)) continue;
                    union_both(graph, g->replacement, o);
                    push_step(result.steps, RewriteStep{rule.name, o, g->replacement, {}});
                    changed = true;
                } else if (!assumptions.empty() && assumptions_imply(g->needs, assumptions)) {
                    if (same_class(graph, kAssumedColour, o, g->replacement)) continue;
                    union_colored(graph, g->replacement, o);
                    push_step(result.steps, RewriteStep{rule.name, o, g->replacement, g->needs});
                    changed = true;
                }
            }
        }
        // Base goes first because its merges also reach assumed, where they may make further nodes
        // congruent.
        congruence_closure(graph, pool, kBaseColour);
        if (!assumptions.empty()) congruence_closure(graph, pool, kAssumedColour);
        if (!changed) break;
        collect_node_ids(extract_in_color(graph, expr, pool, colour), pool, graph.node_set);
    }
    ExprId final_id = extract_in_color(graph, expr, pool, colour);
    // Rebuilding alone can change the form, for instance by dropping the wrapper of a one-term
    // sum; a generic step then accounts for the difference.
    if (final_id != expr && result.steps.empty()) {
        push_step(result.steps, RewriteStep{"colored_rebuild", expr, final_id, {}});
    }
    result.value = final_id;
    return result;
}

}  // namespace quenlith::simplify
