#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "kernel/expr_data.hpp"
#include "kernel/id_pages.hpp"

namespace quenlith::diff {

using IdSlots = kernel::IdPages<std::uint32_t>;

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
