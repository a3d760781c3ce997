#pragma once

#include <cstdint>
#include <vector>

#include "egraph/enode.hpp"

namespace quenlith::egraph {

// Disjoint sets over dense class ids, with path halving. Which id becomes the
// root is the caller's choice, so the result never depends on addresses.
class UnionFind {
public:
    ClassId make_set() {
        auto id = static_cast<ClassId>(parent_.size());
        parent_.push_back(id);
        return id;
    }
    ClassId find(ClassId x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    ClassId find_const(ClassId x) const {
        while (parent_[x] != x) x = parent_[x];
        return x;
    }
    // Makes `root` the representative of `child`'s set; both must be roots.
    void link(ClassId child, ClassId root) { parent_[child] = root; }
    std::size_t size() const { return parent_.size(); }

private:
    std::vector<ClassId> parent_;
};

}  // namespace quenlith::egraph
