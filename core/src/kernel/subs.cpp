#include "kernel/subs.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/cancel.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"

namespace quenlith::kernel {

namespace {

// The children that a rebuilding walk enters, in the order it enters them.
// Quantifiers contribute only their body; RootSum and leaves nothing.
void rebuild_children(const ExprData& d, std::vector<ExprId>& out, bool enter_predicates, bool enter_quantifiers) {
    out.clear();
    switch (tag_of(d)) {
        case Tag::Add: out = std::get<Add>(d).terms; break;
        case Tag::Mul: out = std::get<Mul>(d).factors; break;
        case Tag::Pow: out = {std::get<Pow>(d).base, std::get<Pow>(d).exp}; break;
        case Tag::Func: out = std::get<Func>(d).args; break;
        case Tag::Piecewise:
            for (auto [c, v] : std::get<Piecewise>(d).branches) {
                out.push_back(c);
                out.push_back(v);
            }
            out.push_back(std::get<Piecewise>(d).default_value);
            break;
        case Tag::Predicate:
            if (enter_predicates) out = std::get<Predicate>(d).args;
            break;
        case Tag::Forall:
            if (enter_quantifiers) out = {std::get<Forall>(d).body};
            break;
        case Tag::Exists:
            if (enter_quantifiers) out = {std::get<Exists>(d).body};
            break;
        case Tag::BigO:
            if (enter_quantifiers) out = {std::get<BigO>(d).arg};
            break;
        case Tag::RootSum:
            if (enter_quantifiers) out = {std::get<RootSum>(d).poly, std::get<RootSum>(d).summand};
            break;
        default: break;
    }
}

// Rebuilds node d with its entered children replaced by `kids` (same order).
ExprId rebuild_node(const ExprPool& pool, const ExprData& d, ExprId self, const std::vector<ExprId>& kids) {
    switch (tag_of(d)) {
        case Tag::Add: return pool.add(kids);
        case Tag::Mul: return pool.mul(kids);
        case Tag::Pow: return pool.pow(kids[0], kids[1]);
        case Tag::Func: return pool.func(std::get<Func>(d).name, kids);
        case Tag::Piecewise: {
            std::vector<std::pair<ExprId, ExprId>> br;
            for (std::size_t i = 0; i + 1 < kids.size(); i += 2) br.emplace_back(kids[i], kids[i + 1]);
            return pool.piecewise(std::move(br), kids.back());
        }
        case Tag::Predicate: return pool.predicate(std::get<Predicate>(d).kind, kids);
        case Tag::Forall: return kids.empty() ? self : pool.forall(std::get<Forall>(d).var, kids[0]);
        case Tag::Exists: return kids.empty() ? self : pool.exists(std::get<Exists>(d).var, kids[0]);
        case Tag::BigO: return kids.empty() ? self : pool.big_o(kids[0]);
        case Tag::RootSum: return kids.empty() ? self : pool.root_sum(kids[0], std::get<RootSum>(d).var, kids[1]);
        default: return self;
    }
}

// A bottom-up rebuilding walk on an explicit stack with a memo, so deep and
// shared expressions cost one visit per distinct node. `pre` may answer a
// node without entering it; `post` builds a node from its rebuilt children.
template <class Pre, class Post>
ExprId walk_rebuild(const ExprPool& pool, ExprId root, bool enter_predicates, bool enter_quantifiers, Pre&& pre,
                    Post&& post) {
    SafeHashMap<ExprId, ExprId> memo;
    struct Frame {
        ExprId id;
        bool expanded;
    };
    std::vector<Frame> stack{{root, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        poll_cancel();
        Frame& f = stack.back();
        ExprId id = f.id;
        if (memo.contains(id)) {
            stack.pop_back();
            continue;
        }
        const ExprData& d = pool.node(id);
        if (!f.expanded) {
            if (auto r = pre(id, d)) {
                memo.emplace(id, *r);
                stack.pop_back();
                continue;
            }
            f.expanded = true;
            rebuild_children(d, kids, enter_predicates, enter_quantifiers);
            for (std::size_t i = kids.size(); i-- > 0;) {
                if (!memo.contains(kids[i])) stack.push_back({kids[i], false});
            }
            continue;
        }
        stack.pop_back();
        rebuild_children(d, kids, enter_predicates, enter_quantifiers);
        for (ExprId& k : kids) k = memo.at(k);
        memo.emplace(id, post(id, d, kids));
    }
    return memo.at(root);
}

// What the binders above a node do to the variables they bind: each bound
// variable maps to 0, shielded from the mapping, or to the ordinal n >= 1
// of the fresh bound symbol it is renamed to. Hash-consed as big-endian
// Patricia tries over the variable ids: a trie's shape depends only on its
// map, so two paths that bind the same variables in any order meet at the
// same id. Adding a variable copies one path of at most 33 nodes.
class BinderMap {
public:
    static constexpr std::uint32_t kEmpty = 0;

    BinderMap() { nodes_.push_back({}); }

    std::optional<std::uint32_t> find(std::uint32_t map, ExprId var) const {
        while (map != kEmpty) {
            const Node& n = nodes_[map];
            if (n.bit == 0) return n.prefix == var ? std::optional(n.left) : std::nullopt;
            if (high_bits(var, n.bit) != n.prefix) return std::nullopt;
            map = (var & n.bit) == 0 ? n.left : n.right;
        }
        return std::nullopt;
    }

    // The greatest ordinal in the map, 0 where nothing is renamed: a fresh
    // symbol past it differs from every one the binders above chose.
    std::uint32_t top(std::uint32_t map) const { return nodes_[map].top; }

    // The recursion follows the bits of the variable, so it is at most 33
    // deep. An inner binder of the same variable overrides the outer one.
    std::uint32_t insert(std::uint32_t map, ExprId var, std::uint32_t ordinal) {
        if (map == kEmpty) return leaf(var, ordinal);
        const Node n = nodes_[map];
        if (n.bit == 0) return n.prefix == var ? leaf(var, ordinal) : join(var, leaf(var, ordinal), n.prefix, map);
        if (high_bits(var, n.bit) != n.prefix) return join(var, leaf(var, ordinal), n.prefix, map);
        if ((var & n.bit) == 0) return branch(n.prefix, n.bit, insert(n.left, var, ordinal), n.right);
        return branch(n.prefix, n.bit, n.left, insert(n.right, var, ordinal));
    }

private:
    // A leaf has bit 0, its variable as prefix and its ordinal as left; a
    // branch splits on the single bit `bit` below the bits `prefix` that all
    // its variables share.
    struct Node {
        std::uint32_t prefix = 0, bit = 0, left = kEmpty, right = kEmpty, top = 0;
        bool operator==(const Node&) const = default;
        template <class H>
        friend H AbslHashValue(H h, const Node& n) {
            return H::combine(std::move(h), n.prefix, n.bit, n.left, n.right);
        }
    };

    static std::uint32_t high_bits(std::uint32_t key, std::uint32_t bit) {
        return static_cast<std::uint32_t>(key & ~((std::uint64_t{bit} << 1) - 1));
    }

    std::uint32_t leaf(ExprId var, std::uint32_t ordinal) { return make({var, 0, ordinal, kEmpty, ordinal}); }

    std::uint32_t branch(std::uint32_t prefix, std::uint32_t bit, std::uint32_t left, std::uint32_t right) {
        return make({prefix, bit, left, right, std::max(nodes_[left].top, nodes_[right].top)});
    }

    std::uint32_t join(std::uint32_t k1, std::uint32_t t1, std::uint32_t k2, std::uint32_t t2) {
        std::uint32_t bit = std::bit_floor(k1 ^ k2);
        std::uint32_t prefix = high_bits(k1, bit);
        return (k1 & bit) == 0 ? branch(prefix, bit, t1, t2) : branch(prefix, bit, t2, t1);
    }

    std::uint32_t make(const Node& n) {
        auto [it, fresh] = ids_.try_emplace(n, static_cast<std::uint32_t>(nodes_.size()));
        if (fresh) {
            if (nodes_.size() == std::numeric_limits<std::uint32_t>::max()) panic("subs: too many binder maps");
            nodes_.push_back(n);
        }
        return it->second;
    }

    std::vector<Node> nodes_;
    SafeHashMap<Node, std::uint32_t> ids_;
};

// The variable a Forall, Exists or RootSum binds; nothing for any other node.
std::optional<ExprId> bound_var(const ExprData& d) {
    if (const auto* q = std::get_if<Forall>(&d)) return q->var;
    if (const auto* e = std::get_if<Exists>(&d)) return e->var;
    if (const auto* r = std::get_if<RootSum>(&d)) return r->var;
    return std::nullopt;
}

// The binder d rebuilt with its variable var and its entered children kids.
ExprId rebuild_binder(const ExprPool& pool, const ExprData& d, ExprId var, const std::vector<ExprId>& kids) {
    if (std::holds_alternative<Forall>(d)) return pool.forall(var, kids[0]);
    if (std::holds_alternative<Exists>(d)) return pool.exists(var, kids[0]);
    return pool.root_sum(kids[0], var, kids[1]);
}

}  // namespace

ExprId subs(ExprId expr, const SubsMap& mapping, const ExprPool& pool) {
    // A node's result depends on the node and on what the binders above it
    // do to their variables, so the memo is keyed by both: each distinct
    // pair is rebuilt once, however the expression shares it.
    BinderMap binders;
    SafeHashMap<std::uint64_t, ExprId> memo;
    auto pair = [](ExprId id, std::uint32_t map) { return (std::uint64_t{map} << 32) | id; };
    // The fresh symbols avoid every name in expr and in the mapping, read
    // once, at the first binder renamed.
    std::optional<BoundSymbols> fresh;
    auto renamed = [&](ExprId var, std::uint32_t ordinal) {
        if (!fresh) {
            std::vector<ExprId> avoid{expr};
            for (const auto& [k, v] : mapping) {
                avoid.push_back(k);
                avoid.push_back(v);
            }
            fresh.emplace(pool, avoid);
        }
        const auto* t = std::get_if<Symbol>(&pool.node(var));
        return fresh->nth(t != nullptr ? t->domain : Domain::Complex, ordinal, t == nullptr || t->commutative);
    };
    auto replacement = [&](ExprId id, std::uint32_t map) -> std::optional<ExprId> {
        if (map != BinderMap::kEmpty) {
            if (auto ordinal = binders.find(map, id)) {
                if (*ordinal == 0) return std::nullopt;
                return renamed(id, *ordinal);
            }
        }
        auto it = mapping.find(id);
        if (it == mapping.end()) return std::nullopt;
        return it->second;
    };
    // Every node the values hold, bound occurrences included, with the key
    // of the one value holding it or nothing where several do: a binder of
    // t would capture a value holding t, unless that value is t's own,
    // which the binder shields.
    std::optional<SafeHashMap<ExprId, std::optional<ExprId>>> holders;
    auto captured = [&](ExprId t) {
        if (!holders) {
            holders.emplace();
            for (const auto& [k, v] : mapping) {
                SafeHashSet<ExprId> seen;
                std::vector<ExprId> stack{v};
                while (!stack.empty()) {
                    poll_cancel();
                    const ExprId id = stack.back();
                    stack.pop_back();
                    if (!seen.insert(id).second) continue;
                    auto [it, first] = holders->try_emplace(id, k);
                    if (!first && it->second != k) it->second = std::nullopt;
                    const ExprData& d = pool.node(id);
                    for (std::size_t i = 0, n = child_count(d); i < n; ++i) stack.push_back(child_at(d, i));
                }
            }
        }
        auto it = holders->find(t);
        return it != holders->end() && it->second != t;
    };
    struct Frame {
        ExprId id;
        std::uint32_t map;
        std::uint32_t child_map;
        bool expanded;
    };
    std::vector<Frame> stack{{expr, BinderMap::kEmpty, BinderMap::kEmpty, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        poll_cancel();
        Frame f = stack.back();
        std::uint64_t here = pair(f.id, f.map);
        if (memo.contains(here)) {
            stack.pop_back();
            continue;
        }
        const ExprData& d = pool.node(f.id);
        const std::optional<ExprId> var = bound_var(d);
        if (!f.expanded) {
            if (auto r = replacement(f.id, f.map)) {
                memo.emplace(here, *r);
                stack.pop_back();
                continue;
            }
            // A binder whose variable a value holds renames it past the
            // fresh symbols above; one whose variable is still replaced
            // shields it in its body.
            std::uint32_t child_map = f.map;
            if (var && captured(*var)) child_map = binders.insert(f.map, *var, binders.top(f.map) + 1);
            else if (var && replacement(*var, f.map)) child_map = binders.insert(f.map, *var, 0);
            stack.back().expanded = true;
            stack.back().child_map = child_map;
            rebuild_children(d, kids, true, true);
            for (std::size_t i = kids.size(); i-- > 0;) {
                if (!memo.contains(pair(kids[i], child_map))) stack.push_back({kids[i], child_map, BinderMap::kEmpty, false});
            }
            continue;
        }
        stack.pop_back();
        rebuild_children(d, kids, true, true);
        for (ExprId& k : kids) k = memo.at(pair(k, f.child_map));
        if (var && f.child_map != f.map) {
            const std::uint32_t ordinal = *binders.find(f.child_map, *var);
            memo.emplace(here, rebuild_binder(pool, d, ordinal == 0 ? *var : renamed(*var, ordinal), kids));
        } else {
            memo.emplace(here, rebuild_node(pool, d, f.id, kids));
        }
    }
    return memo.at(pair(expr, BinderMap::kEmpty));
}

ExprId fold_constant_conditions(ExprId expr, const ExprPool& pool) {
    auto pre = [](ExprId, const ExprData&) -> std::optional<ExprId> { return std::nullopt; };
    auto post = [&](ExprId id, const ExprData& d, const std::vector<ExprId>& kids) -> ExprId {
        if (const auto* p = std::get_if<Predicate>(&d)) {
            Truth t = eval_const_predicate(p->kind, kids, pool);
            if (t.has_value()) return *t ? pool.pred_true() : pool.pred_false();
            return pool.predicate(p->kind, kids);
        }
        if (std::holds_alternative<Piecewise>(d)) {
            auto is_kind = [&](ExprId c, PredicateKind k) {
                const auto* pr = std::get_if<Predicate>(&pool.node(c));
                return pr != nullptr && pr->kind == k && pr->args.empty();
            };
            std::vector<std::pair<ExprId, ExprId>> kept;
            for (std::size_t i = 0; i + 1 < kids.size(); i += 2) {
                if (is_kind(kids[i], PredicateKind::True)) return kids[i + 1];
            }
            for (std::size_t i = 0; i + 1 < kids.size(); i += 2) {
                if (!is_kind(kids[i], PredicateKind::False)) kept.emplace_back(kids[i], kids[i + 1]);
            }
            if (kept.empty()) return kids.back();
            return pool.piecewise(std::move(kept), kids.back());
        }
        return rebuild_node(pool, d, id, kids);
    };
    return walk_rebuild(pool, expr, true, false, pre, post);
}

bool contains(const ExprPool& pool, ExprId expr, ExprId target) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{expr};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        const ExprData& d = pool.node(id);
        switch (tag_of(d)) {
            case Tag::Add: case Tag::Mul: case Tag::Pow: case Tag::Func: break;
            default: continue;
        }
        rebuild_children(d, kids, false, false);
        for (ExprId k : kids) {
            if (k == target) return true;
        }
        for (std::size_t i = kids.size(); i-- > 0;) {
            if (seen.insert(kids[i]).second) stack.push_back(kids[i]);
        }
    }
    return false;
}

}  // namespace quenlith::kernel
