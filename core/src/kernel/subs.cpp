#include "kernel/subs.hpp"

#include <algorithm>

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
        default: return self;
    }
}

// A bottom-up rebuilding walk on an explicit stack with a memo, so deep and
// shared expressions cost one visit per distinct node. `pre` may answer a
// node without entering it; `post` builds a node from its rebuilt children.
template <class Pre, class Post>
ExprId walk_rebuild(const ExprPool& pool, ExprId root, bool enter_predicates, bool enter_quantifiers, Pre&& pre,
                    Post&& post) {
    absl::flat_hash_map<ExprId, ExprId> memo;
    struct Frame {
        ExprId id;
        bool expanded;
    };
    std::vector<Frame> stack{{root, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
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

}  // namespace

ExprId subs(ExprId expr, const SubsMap& mapping, const ExprPool& pool) {
    auto pre = [&](ExprId id, const ExprData& d) -> std::optional<ExprId> {
        if (!mapping.empty()) {
            auto it = mapping.find(id);
            if (it != mapping.end()) return it->second;
        }
        // A quantifier whose variable is a key shields it in its body; the
        // walk with the reduced map is a nested call whose depth is bounded
        // by the number of keys.
        ExprId var = 0, body = 0;
        if (const auto* q = std::get_if<Forall>(&d)) var = q->var, body = q->body;
        else if (const auto* e = std::get_if<Exists>(&d)) var = e->var, body = e->body;
        else return std::nullopt;
        if (!mapping.contains(var)) return std::nullopt;
        SubsMap reduced = mapping;
        reduced.erase(var);
        ExprId nb = subs(body, reduced, pool);
        return std::holds_alternative<Forall>(d) ? pool.forall(var, nb) : pool.exists(var, nb);
    };
    auto post = [&](ExprId id, const ExprData& d, const std::vector<ExprId>& kids) {
        return rebuild_node(pool, d, id, kids);
    };
    return walk_rebuild(pool, expr, true, true, pre, post);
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
    absl::flat_hash_set<ExprId> seen;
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
