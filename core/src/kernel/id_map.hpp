#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/panic.hpp"
#include "kernel/expr_data.hpp"

namespace quenlith::kernel {

// A map from ids to small values for a walk's own bookkeeping: open
// addressing over a power-of-two table, a lookup costing a multiply and a
// probe or two. It has no iteration, so nothing can depend on its order.
// contains, at and emplace make it a memo of the folds of kernel/fold.hpp.
template <class V>
class IdMap {
public:
    const V* find(ExprId key) const {
        if (key == kEmpty) return top_ ? &*top_ : nullptr;
        if (slots_ == nullptr) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.key == key) return &s.value;
            if (s.key == kEmpty) return nullptr;
        }
    }
    bool contains(ExprId key) const { return find(key) != nullptr; }
    const V& at(ExprId key) const {
        const V* v = find(key);
        if (v == nullptr) panic("IdMap: no value for the id");
        return *v;
    }
    // The value of the key, default-made first when the key is new.
    V& operator[](ExprId key) {
        bool inserted = false;
        return slot(key, inserted);
    }
    // Stores the value unless the key has one already; whether it stored.
    bool emplace(ExprId key, V value) {
        bool inserted = false;
        V& v = slot(key, inserted);
        if (inserted) v = value;
        return inserted;
    }

private:
    // The one id that cannot be a key of the table is kept aside.
    static constexpr ExprId kEmpty = ~ExprId{0};
    // A key beside its value, so that a hit reads one cache line. The value
    // is left unmade until its key is stored: a new table writes only keys.
    struct Slot {
        Slot() {}
        ExprId key;
        union {
            V value;
        };
    };
    V& slot(ExprId key, bool& inserted) {
        if (key == kEmpty) {
            inserted = !top_;
            if (inserted) top_.emplace();
            return *top_;
        }
        if (2 * (count_ + 1) > size_) grow();
        std::size_t i = home(key);
        for (; slots_[i].key != kEmpty; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return slots_[i].value;
        }
        slots_[i].key = key;
        ++count_;
        inserted = true;
        return slots_[i].value = V{};
    }
    std::size_t home(ExprId key) const { return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_); }
    void grow() {
        std::unique_ptr<Slot[]> old = std::move(slots_);
        const std::size_t old_size = size_;
        size_ = old_size == 0 ? 64 : 2 * old_size;
        // A value is read only where its key is stored: no need to clear.
        slots_.reset(new Slot[size_]);
        for (std::size_t i = 0; i < size_; ++i) slots_[i].key = kEmpty;
        mask_ = size_ - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size_));
        for (std::size_t j = 0; j < old_size; ++j) {
            if (old[j].key == kEmpty) continue;
            std::size_t i = home(old[j].key);
            while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
            slots_[i] = old[j];
        }
    }
    static_assert(std::is_trivially_copyable_v<V>);
    std::unique_ptr<Slot[]> slots_;
    std::size_t size_ = 0, count_ = 0, mask_ = 0;
    unsigned shift_ = 64;
    std::optional<V> top_;
};

}  // namespace quenlith::kernel
