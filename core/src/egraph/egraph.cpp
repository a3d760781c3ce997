/*
 * Keeps nodes grouped into classes, so that nodes equal up to their children's classes end up in
 * one class. `add` interns a node through memo_, `unite` merges two classes and queues the work
 * this causes, and `rebuild` drains the queues until no merge is left. Class ids index both the
 * union-find and classes_, so the two must grow together.
 */
#include "egraph/egraph.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace quenlith::egraph {

// Only arguments whose bit is set in data_mask are class ids; the rest must stay untouched. With
// mask 0b01 and args (5, 7), only the 5 is replaced by its root.
void EGraph::canonicalize(ENode& n) {
    std::uint32_t mask = sig_.constructor(n.op).data_mask;
    for (std::uint32_t i = 0; i < n.arity; ++i)
        if (mask & (1u << i)) n.args[i] = uf_.find(static_cast<ClassId>(n.args[i]));
}

// Between `unite` and `rebuild` this can miss an equal node whose stored key still names a merged
// child.
std::optional<ClassId> EGraph::lookup(ENode n) {
    canonicalize(n);
    auto it = memo_.find(n);
    if (it == memo_.end()) return std::nullopt;
    return uf_.find(it->second);
}

ClassId EGraph::add(ENode n) {
    if (n.op >= sig_.constructor_count()) panic("EGraph::add: unknown constructor");
    canonicalize(n);
    // The 0 is a placeholder, overwritten once the new class has its id.
    auto [it, inserted] = memo_.try_emplace(n, 0);
    if (!inserted) return uf_.find(it->second);
    ClassId c = uf_.make_set();
    it->second = c;
    classes_.push_back(EClass{{n}, {}});
    std::uint32_t mask = sig_.constructor(n.op).data_mask;
    for (std::uint32_t i = 0; i < n.arity; ++i)
        if (mask & (1u << i)) classes_[n.args[i]].parents.emplace_back(n, c);
    ++nodes_created_;
    ++version_;
    return c;
}

bool EGraph::unite(ClassId a, ClassId b) {
    a = uf_.find(a);
    b = uf_.find(b);
    if (a == b) return false;
    // The class with more uses stays root, so fewer parents are re-examined;
    // ties go to the older id.
    auto weight = [&](ClassId c) { return classes_[c].parents.size() + classes_[c].nodes.size(); };
    ClassId root = a, child = b;
    if (weight(b) > weight(a) || (weight(b) == weight(a) && b < a)) std::swap(root, child);
    uf_.link(child, root);
    EClass& r = classes_[root];
    EClass& c = classes_[child];
    // Only the child's users are queued: nodes that name the root keep a valid id.
    pending_.insert(pending_.end(), c.parents.begin(), c.parents.end());
    r.nodes.insert(r.nodes.end(), c.nodes.begin(), c.nodes.end());
    r.parents.insert(r.parents.end(), c.parents.begin(), c.parents.end());
    c.nodes = {};
    c.parents = {};
    dirty_.push_back(root);
    ++version_;
    return true;
}

void EGraph::rebuild() {
    while (!pending_.empty() || !dirty_.empty()) {
        while (!pending_.empty()) {
            auto [n, cls] = pending_.back();
            pending_.pop_back();
            canonicalize(n);
            cls = uf_.find(cls);
            dirty_.push_back(cls);
            // If 3 was merged into 2, a queued f(3) becomes f(2); when f(2) is already stored, the
            // two classes are united.
            auto [it, inserted] = memo_.try_emplace(n, cls);
            if (!inserted) unite(it->second, cls);
        }
        // Canonical node lists expose the remaining congruences: two parents
        // that became equal nodes must be one class.
        std::vector<ClassId> todo;
        todo.swap(dirty_);
        for (ClassId& c : todo) c = uf_.find(c);
        std::sort(todo.begin(), todo.end());
        todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
        // Merges wait until the loop is over, because `unite` changes the very lists being walked.
        std::vector<std::pair<ClassId, ClassId>> merges;
        for (ClassId c : todo) {
            if (uf_.find(c) != c) continue;
            EClass& e = classes_[c];
            for (ENode& n : e.nodes) canonicalize(n);
            std::sort(e.nodes.begin(), e.nodes.end());
            e.nodes.erase(std::unique(e.nodes.begin(), e.nodes.end()), e.nodes.end());
            for (auto& [n, p] : e.parents) {
                canonicalize(n);
                p = uf_.find(p);
            }
            std::sort(e.parents.begin(), e.parents.end());
            // Equal parent nodes in different classes are a congruence the
            // worklist has not merged yet.
            for (std::size_t i = 1; i < e.parents.size(); ++i)
                if (e.parents[i].first == e.parents[i - 1].first && e.parents[i].second != e.parents[i - 1].second)
                    merges.emplace_back(e.parents[i].second, e.parents[i - 1].second);
            e.parents.erase(std::unique(e.parents.begin(), e.parents.end()), e.parents.end());
        }
        // Each merge refills the queues for another pass; the loop ends because every merge leaves
        // one root fewer.
        for (auto [a, b] : merges) unite(a, b);
    }
}

}  // namespace quenlith::egraph
