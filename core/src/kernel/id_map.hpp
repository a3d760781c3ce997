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
        if (keys_.empty()) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            if (keys_[i] == key) return &values_[i];
            if (keys_[i] == kEmpty) return nullptr;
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
    V& slot(ExprId key, bool& inserted) {
        if (key == kEmpty) {
            inserted = !top_;
            if (inserted) top_.emplace();
            return *top_;
        }
        if (2 * (count_ + 1) > keys_.size()) grow();
        std::size_t i = home(key);
        for (; keys_[i] != kEmpty; i = (i + 1) & mask_) {
            if (keys_[i] == key) return values_[i];
        }
        keys_[i] = key;
        ++count_;
        inserted = true;
        return values_[i] = V{};
    }
    std::size_t home(ExprId key) const { return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_); }
    void grow() {
        std::vector<ExprId> keys = std::move(keys_);
        std::unique_ptr<V[]> values = std::move(values_);
        std::size_t size = keys.empty() ? kFirstSize : 2 * keys.size();
        keys_.assign(size, kEmpty);
        // A value is read only where its key is stored: no need to clear.
        values_.reset(new V[size]);
        mask_ = size - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        // Half the old keys are empty, in no order a branch could predict: a
        // cache line of them is read at once and only the stored ones are
        // visited.
        static_assert(kFirstSize % kKeysPerLine == 0);
        for (std::size_t line = 0; line < keys.size(); line += kKeysPerLine) {
            std::uint32_t stored = 0;
#pragma GCC unroll 16
            for (unsigned k = 0; k < kKeysPerLine; ++k) stored |= std::uint32_t{keys[line + k] != kEmpty} << k;
            for (; stored != 0; stored &= stored - 1) {
                const std::size_t j = line + static_cast<unsigned>(std::countr_zero(stored));
                std::size_t i = home(keys[j]);
                while (keys_[i] != kEmpty) i = (i + 1) & mask_;
                keys_[i] = keys[j];
                values_[i] = values[j];
            }
        }
    }
    static constexpr std::size_t kFirstSize = 64;
    static constexpr unsigned kKeysPerLine = 64 / sizeof(ExprId);
    static_assert(std::is_trivially_copyable_v<V>);
    std::vector<ExprId> keys_;
    std::unique_ptr<V[]> values_;
    std::size_t count_ = 0, mask_ = 0;
    unsigned shift_ = 64;
    std::optional<V> top_;
};

}  // namespace quenlith::kernel
