#pragma once

// What the walks for known undefined values learn of the nodes of a pool,
// the order they visit them in, and the mark that a decision is asked from
// inside such a walk.

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/panic.hpp"
#include "kernel/pool.hpp"
#include "zero/definedness.hpp"

namespace quenlith::zero::detail {

// What the walk for known undefined values learns of a node: whether it is
// free of symbols, whether it holds an infinity or an undefined value,
// whether it holds a small part with symbols whose value the balls at every
// sample point and the decision leave in doubt (a base that may be 0 at
// every value of them), and the size of its tree up to one past
// kMaxUndefinedBaseNodes.
struct Facts {
    bool constant = false;
    bool undefined = false;
    bool doubtful = false;
    std::uint32_t size = 1;
    // For a constant, the sign its shape shows (sign_by_shape), else 0.
    std::int8_t sign = 0;
};

// Visits the nodes under root that `known` does not hold, once each and
// children before their parent; `kids(id, node, scratch)` gives the
// children to enter, and `visit(id, node, kids)`, which makes `known(id)`
// true, returns false to stop the walk. A node is visited as soon as none of
// its children is left to visit, which is the order a second look at it
// would take.
template <class Known, class Kids, class Visit>
void post_order(kernel::ExprId root, const kernel::ExprPool& pool, Known&& known, Kids&& kids, Visit&& visit) {
    using kernel::ExprData;
    using kernel::ExprId;
    // A frame's node is read when it is expanded; none before.
    struct Frame {
        ExprId id;
        const ExprData* node;
    };
    // Most walks meet few nodes the caches do not hold yet.
    absl::InlinedVector<Frame, 32> stack{{root, nullptr}};
    std::vector<ExprId> scratch;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const ExprId id = top.id;
        if (top.node != nullptr) {
            // Back at an expanded node, whose children are visited now: none
            // of them can have visited it, so it is not known yet.
            const ExprData& node = *top.node;
            stack.pop_back();
            if (!visit(id, node, kids(id, node, scratch))) return;
            continue;
        }
        if (known(id)) {
            stack.pop_back();
            continue;
        }
        const ExprData& node = pool.node(id);
        top.node = &node;
        std::span<const ExprId> list = kids(id, node, scratch);
        const std::size_t height = stack.size();
        for (ExprId k : list)
            if (!known(k)) stack.push_back(Frame{k, nullptr});
        if (stack.size() != height) continue;
        stack.pop_back();
        if (!visit(id, node, list)) return;
    }
}

// What the walks for known undefined values of one thread learned, for the
// pool they last read: the simplifiers ask of the same parts again and
// again, and a pool's nodes never change. The facts of a node sit in one
// word of a page indexed by its id, so that asking costs no hash: ids are
// dense and a walk reads mostly recent ones. Past either bound it starts
// afresh.
inline constexpr std::size_t kMaxCachedFacts = std::size_t{1} << 18;
inline constexpr unsigned kFactsPageBits = 10;
inline constexpr std::size_t kMaxCachedFactsPages = 2048;

class FactsCache {
public:
    // Empties the cache unless it holds the facts of this pool and is
    // within its bounds.
    void reset_for(const kernel::ExprPool& pool) {
        if (serial_ == pool.serial() && count_ <= kMaxCachedFacts && pages_used_ <= kMaxCachedFactsPages) return;
        pages_.clear();
        count_ = 0;
        pages_used_ = 0;
        serial_ = pool.serial();
    }
    bool contains(kernel::ExprId id) const { return word(id) != 0; }
    // The facts of a node the cache holds.
    Facts at(kernel::ExprId id) const {
        std::uint16_t w = word(id);
        if (w == 0) panic("definedness: facts of a node not walked");
        return unpack(w);
    }
    // The facts of nodes the cache holds, merged as a parent merges its
    // children's: constant when all are, undefined when one is, and the sum
    // of their sizes, read off the packed words.
    Facts merged(std::span<const kernel::ExprId> ids) const {
        std::uint16_t all = kConstantBit, any = 0;
        std::uint64_t size = 0;
        for (kernel::ExprId id : ids) {
            const std::uint16_t w = word(id);
            if (w == 0) panic("definedness: facts of a node not walked");
            all &= w;
            any |= w;
            size += w & kSizeMask;
        }
        return Facts{(all & kConstantBit) != 0, (any & kUndefinedBit) != 0, (any & kDoubtfulBit) != 0,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxUndefinedBaseNodes + 1)), 0};
    }
    bool holds_pool(const kernel::ExprPool& pool) const { return serial_ == pool.serial(); }
    std::optional<Facts> find(kernel::ExprId id) const {
        std::uint16_t w = word(id);
        if (w == 0) return std::nullopt;
        return unpack(w);
    }
    // Stores the facts of a node the cache does not hold yet.
    void emplace(kernel::ExprId id, const Facts& f) {
        std::uint16_t& w = slot(id);
        if (w != 0) return;
        w = pack(f);
        ++count_;
    }
    // Whether a node the cache holds has a value, once the proof asked it.
    std::optional<bool> proof(kernel::ExprId id) const {
        const std::uint16_t w = word(id);
        if (w == 0) panic("definedness: facts of a node not walked");
        if ((w & kProvedBit) == 0) return std::nullopt;
        return (w & kHasValueBit) != 0;
    }
    void set_proof(kernel::ExprId id, bool has_value) {
        std::uint16_t& w = slot(id);
        if (w == 0) panic("definedness: facts of a node not walked");
        w |= kProvedBit | (has_value ? kHasValueBit : 0);
    }
    // Marks a node undefined; a node not held yet gets the default facts
    // besides.
    void mark_undefined(kernel::ExprId id) {
        std::uint16_t& w = slot(id);
        if (w == 0) {
            ++count_;
            w = pack(Facts{});
        }
        w |= kUndefinedBit;
    }

private:
    static constexpr std::size_t kPageSize = std::size_t{1} << kFactsPageBits;
    static constexpr std::uint16_t kKnownBit = 0x8000, kConstantBit = 0x4000, kUndefinedBit = 0x2000,
                                   kDoubtfulBit = 0x1000, kProvedBit = 0x0800, kHasValueBit = 0x0400,
                                   kPositiveBit = 0x0200, kNegativeBit = 0x0100, kSizeMask = 0x00ff;
    static_assert(kMaxUndefinedBaseNodes + 1 <= kSizeMask);
    using Page = std::array<std::uint16_t, kPageSize>;

    static std::uint16_t pack(const Facts& f) {
        return static_cast<std::uint16_t>(kKnownBit | (f.constant ? kConstantBit : 0) |
                                          (f.undefined ? kUndefinedBit : 0) | (f.doubtful ? kDoubtfulBit : 0) |
                                          (f.sign > 0 ? kPositiveBit : 0) | (f.sign < 0 ? kNegativeBit : 0) |
                                          (f.size & kSizeMask));
    }
    static Facts unpack(std::uint16_t w) {
        return Facts{(w & kConstantBit) != 0, (w & kUndefinedBit) != 0, (w & kDoubtfulBit) != 0,
                     static_cast<std::uint32_t>(w & kSizeMask),
                     static_cast<std::int8_t>((w & kPositiveBit) != 0 ? 1 : (w & kNegativeBit) != 0 ? -1 : 0)};
    }
    std::uint16_t word(kernel::ExprId id) const {
        std::size_t page = static_cast<std::size_t>(id) >> kFactsPageBits;
        if (page >= pages_.size() || pages_[page] == nullptr) return 0;
        return (*pages_[page])[id & (kPageSize - 1)];
    }
    std::uint16_t& slot(kernel::ExprId id) {
        std::size_t page = static_cast<std::size_t>(id) >> kFactsPageBits;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (pages_[page] == nullptr) {
            pages_[page] = std::make_unique<Page>();
            ++pages_used_;
        }
        return (*pages_[page])[id & (kPageSize - 1)];
    }

    std::uint64_t serial_ = 0;
    std::size_t count_ = 0;
    std::size_t pages_used_ = 0;
    std::vector<std::unique_ptr<Page>> pages_;
};

// The thread's cache, as it is: it may hold another pool's facts.
FactsCache& thread_facts();
// The thread's cache, emptied unless it holds this pool's facts.
FactsCache& facts_of(const kernel::ExprPool& pool);

// Inside a walk for known undefined values: the zero decisions it asks of
// the parts it meets do not ask back, since the parts below are known not
// to be undefined and the walk holds the cache.
class WalkScope {
public:
    WalkScope();
    ~WalkScope();
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
};

}  // namespace quenlith::zero::detail
