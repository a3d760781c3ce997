#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "kernel/expr_data.hpp"

namespace quenlith::diff {

// One word per node id, 0 while unset, in pages made as a walk first reaches
// their ids. A differentiation reads nearly every id below its root, and
// pool ids are dense, so a page costs less than hashing each id; pages that
// no id of the walk falls in are never made, so a small expression in a
// large pool pays for a few pages only.
class IdSlots {
public:
    std::uint32_t get(kernel::ExprId id) const {
        const std::size_t page = static_cast<std::size_t>(id) >> kPageBits;
        if (page >= pages_.size() || !pages_[page]) return 0;
        return (*pages_[page])[id & (kPageSize - 1)];
    }
    std::uint32_t& slot(kernel::ExprId id) {
        const std::size_t page = static_cast<std::size_t>(id) >> kPageBits;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        return (*pages_[page])[id & (kPageSize - 1)];
    }

private:
    static constexpr unsigned kPageBits = 10;
    static constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;
    using Page = std::array<std::uint32_t, kPageSize>;
    std::vector<std::unique_ptr<Page>> pages_;
};

// A fold's memo over IdSlots: each slot holds one past the index of its
// node's value, values standing in the order they were formed.
template <class V>
class SlotMemo {
public:
    const V* find(kernel::ExprId id) const {
        const std::uint32_t s = slots_.get(id);
        return s == 0 ? nullptr : &values_[s - 1];
    }
    bool contains(kernel::ExprId id) const { return slots_.get(id) != 0; }
    const V& at(kernel::ExprId id) const {
        const V* v = find(id);
        if (v == nullptr) panic("diff: no value for the id");
        return *v;
    }
    bool emplace(kernel::ExprId id, V value) {
        std::uint32_t& s = slots_.slot(id);
        if (s != 0) return false;
        values_.push_back(std::move(value));
        s = static_cast<std::uint32_t>(values_.size());
        return true;
    }

private:
    IdSlots slots_;
    std::vector<V> values_;
};

}  // namespace quenlith::diff
