#pragma once

#include "base/hash_map.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "egraph/enode.hpp"
#include "egraph/signature.hpp"
#include "egraph/union_find.hpp"

namespace quenlith::egraph {

// The e-graph: hash-consed e-nodes grouped into e-classes by a union-find.
// Unions are deferred: after `unite`, call `rebuild` to restore congruence
// closure and canonical node lists before searching again.
class EGraph {
public:
    Signature& signature() { return sig_; }
    const Signature& signature() const { return sig_; }

    ClassId find(ClassId c) { return uf_.find(c); }
    ClassId find_const(ClassId c) const { return uf_.find_const(c); }

    // The class of the node, adding it to a new class when no equal node exists.
    ClassId add(ENode n);
    // The class of an equal node, if the e-graph has one.
    std::optional<ClassId> lookup(ENode n);
    // Merges two classes; false when they were already one.
    bool unite(ClassId a, ClassId b);
    // Restores the invariants after unions: congruent nodes share a class and
    // every root class lists its nodes canonical, sorted and without repeats.
    void rebuild();

    // Number of distinct e-nodes ever created (the quantity the node cap bounds).
    std::size_t node_count() const { return nodes_created_; }
    // Number of class ids handed out, roots and merged ones alike.
    std::size_t class_id_count() const { return classes_.size(); }
    bool is_root(ClassId c) const { return uf_.find_const(c) == c; }
    // The nodes of a root class (canonical and sorted after a rebuild).
    std::span<const ENode> nodes(ClassId root) const { return classes_[root].nodes; }
    // Grows when a node is created or two classes merge: a run that leaves it
    // unchanged has saturated.
    std::uint64_t version() const { return version_; }

private:
    struct EClass {
        std::vector<ENode> nodes;
        std::vector<std::pair<ENode, ClassId>> parents;  // uses of this class as a child
    };

    void canonicalize(ENode& n);

    Signature sig_;
    UnionFind uf_;
    std::vector<EClass> classes_;
    SafeHashMap<ENode, ClassId> memo_;
    std::vector<std::pair<ENode, ClassId>> pending_;
    std::vector<ClassId> dirty_;
    std::size_t nodes_created_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace quenlith::egraph
