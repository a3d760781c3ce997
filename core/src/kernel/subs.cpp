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

// Sets of keys shielded by the quantifiers above a node, hash-consed as
// big-endian Patricia tries over the key ids: a trie's shape depends only on
// its set, so two paths that shield the same keys in any order meet at the
// same set id. Adding a key copies one path of at most 33 nodes.
class ShieldedKeys {
public:
    static constexpr std::uint32_t kEmpty = 0;

    ShieldedKeys() { nodes_.push_back({}); }

    bool contains(std::uint32_t set, ExprId key) const {
        while (set != kEmpty) {
            const Node& n = nodes_[set];
            if (n.bit == 0) return n.prefix == key;
            if (high_bits(key, n.bit) != n.prefix) return false;
            set = (key & n.bit) == 0 ? n.left : n.right;
        }
        return false;
    }

    // The recursion follows the bits of the key, so it is at most 33 deep.
    std::uint32_t insert(std::uint32_t set, ExprId key) {
        if (set == kEmpty) return leaf(key);
        Node n = nodes_[set];
        if (n.bit == 0) return n.prefix == key ? set : join(key, leaf(key), n.prefix, set);
        if (high_bits(key, n.bit) != n.prefix) return join(key, leaf(key), n.prefix, set);
        if ((key & n.bit) == 0) return make({n.prefix, n.bit, insert(n.left, key), n.right});
        return make({n.prefix, n.bit, n.left, insert(n.right, key)});
    }

private:
    // A leaf has bit 0 and its key as prefix; a branch splits on the single
    // bit `bit` below the bits `prefix` that all its keys share.
    struct Node {
        std::uint32_t prefix = 0, bit = 0, left = kEmpty, right = kEmpty;
        bool operator==(const Node&) const = default;
        template <class H>
        friend H AbslHashValue(H h, const Node& n) {
            return H::combine(std::move(h), n.prefix, n.bit, n.left, n.right);
        }
    };

    static std::uint32_t high_bits(std::uint32_t key, std::uint32_t bit) {
        return static_cast<std::uint32_t>(key & ~((std::uint64_t{bit} << 1) - 1));
    }

    std::uint32_t leaf(ExprId key) { return make({key, 0, kEmpty, kEmpty}); }

    std::uint32_t join(std::uint32_t k1, std::uint32_t t1, std::uint32_t k2, std::uint32_t t2) {
        std::uint32_t bit = std::bit_floor(k1 ^ k2);
        std::uint32_t prefix = high_bits(k1, bit);
        return (k1 & bit) == 0 ? make({prefix, bit, t1, t2}) : make({prefix, bit, t2, t1});
    }

    std::uint32_t make(const Node& n) {
        auto [it, fresh] = ids_.try_emplace(n, static_cast<std::uint32_t>(nodes_.size()));
        if (fresh) {
            if (nodes_.size() == std::numeric_limits<std::uint32_t>::max()) panic("subs: too many shielded key sets");
            nodes_.push_back(n);
        }
        return it->second;
    }

    std::vector<Node> nodes_;
    SafeHashMap<Node, std::uint32_t> ids_;
};

// Whether t occurs anywhere in e, bound occurrences included.
bool occurs(const ExprPool& pool, ExprId e, ExprId t) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{e};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (id == t) return true;
        if (!seen.insert(id).second) continue;
        const ExprData& d = pool.node(id);
        rebuild_children(d, kids, true, true);
        if (const auto* q = std::get_if<Forall>(&d)) kids.push_back(q->var);
        else if (const auto* q2 = std::get_if<Exists>(&d)) kids.push_back(q2->var);
        else if (const auto* r = std::get_if<RootSum>(&d)) kids.push_back(r->var);
        stack.insert(stack.end(), kids.begin(), kids.end());
    }
    return false;
}

// The RootSum r with its bound variable renamed to one that occurs neither
// in r nor in the mapping: a value holding the bound variable would
// otherwise be captured by it.
ExprId rename_bound(const ExprPool& pool, ExprId r, const SubsMap& mapping) {
    const auto& rs = std::get<RootSum>(pool.node(r));
    std::vector<ExprId> avoid{r};
    for (const auto& [k, v] : mapping) {
        avoid.push_back(k);
        avoid.push_back(v);
    }
    const auto* t = std::get_if<Symbol>(&pool.node(rs.var));
    const ExprId fresh = pool.bound_symbol(t != nullptr ? t->domain : Domain::Complex, avoid);
    const SubsMap rename{{rs.var, fresh}};
    return pool.root_sum(subs(rs.poly, rename, pool), fresh, subs(rs.summand, rename, pool));
}

}  // namespace

ExprId subs(ExprId expr, const SubsMap& mapping, const ExprPool& pool) {
    // A node's result depends on the node and on which keys the quantifiers
    // above it shield, so the memo is keyed by both: each distinct pair is
    // rebuilt once, however the expression shares it.
    ShieldedKeys shielded;
    SafeHashMap<std::uint64_t, ExprId> memo;
    auto pair = [](ExprId id, std::uint32_t set) { return (std::uint64_t{set} << 32) | id; };
    auto replacement = [&](ExprId id, std::uint32_t set) -> const ExprId* {
        if (mapping.empty()) return nullptr;
        auto it = mapping.find(id);
        if (it == mapping.end() || shielded.contains(set, id)) return nullptr;
        return &it->second;
    };
    // Whether some replacement holds the bound variable t of a RootSum, by t.
    SafeHashMap<ExprId, bool> captures;
    auto captured = [&](ExprId t) {
        auto [it, fresh] = captures.try_emplace(t, false);
        if (fresh)
            for (const auto& [k, v] : mapping)
                if (k != t && occurs(pool, v, t)) {
                    it->second = true;
                    break;
                }
        return it->second;
    };
    struct Frame {
        ExprId id;
        std::uint32_t set;
        std::uint32_t child_set;
        bool expanded;
        std::optional<ExprId> renamed{};  // a RootSum rebuilt with a fresh bound variable
    };
    std::vector<Frame> stack{{expr, ShieldedKeys::kEmpty, ShieldedKeys::kEmpty, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        poll_cancel();
        Frame f = stack.back();
        std::uint64_t here = pair(f.id, f.set);
        if (memo.contains(here)) {
            stack.pop_back();
            continue;
        }
        const ExprData& d = pool.node(f.id);
        if (!f.expanded) {
            if (const ExprId* r = replacement(f.id, f.set)) {
                memo.emplace(here, *r);
                stack.pop_back();
                continue;
            }
            // A quantifier or RootSum whose variable is still replaced shields
            // it in its body.
            std::uint32_t child_set = f.set;
            std::optional<ExprId> var;
            if (const auto* q = std::get_if<Forall>(&d)) var = q->var;
            else if (const auto* e = std::get_if<Exists>(&d)) var = e->var;
            else if (const auto* r = std::get_if<RootSum>(&d)) {
                if (captured(r->var)) {
                    const ExprId renamed = rename_bound(pool, f.id, mapping);
                    stack.back().expanded = true;
                    stack.back().renamed = renamed;
                    if (!memo.contains(pair(renamed, f.set)))
                        stack.push_back({renamed, f.set, ShieldedKeys::kEmpty, false});
                    continue;
                }
                var = r->var;
            }
            if (var && replacement(*var, f.set) != nullptr) child_set = shielded.insert(f.set, *var);
            stack.back().expanded = true;
            stack.back().child_set = child_set;
            rebuild_children(d, kids, true, true);
            for (std::size_t i = kids.size(); i-- > 0;) {
                if (!memo.contains(pair(kids[i], child_set))) {
                    stack.push_back({kids[i], child_set, ShieldedKeys::kEmpty, false});
                }
            }
            continue;
        }
        stack.pop_back();
        if (f.renamed) {
            memo.emplace(here, memo.at(pair(*f.renamed, f.set)));
            continue;
        }
        rebuild_children(d, kids, true, true);
        for (ExprId& k : kids) k = memo.at(pair(k, f.child_set));
        memo.emplace(here, rebuild_node(pool, d, f.id, kids));
    }
    return memo.at(pair(expr, ShieldedKeys::kEmpty));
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
