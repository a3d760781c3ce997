#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "kernel/expr_data.hpp"

namespace quenlith::kernel {

// One word per node id, 0 while unset, in pages made as a walk first reaches
// their ids. A walk over an expression reads nearly every id below its root,
// and pool ids are dense, so a page costs less than hashing each id; pages
// that no id of the walk falls in are never made, so a small expression in a
// large pool pays for a few pages only.
template <class W>
class IdPages {
public:
    W get(ExprId id) const {
        const std::size_t page = static_cast<std::size_t>(id) >> kPageBits;
        if (page >= pages_.size() || !pages_[page]) return W{};
        return (*pages_[page])[id & (kPageSize - 1)];
    }
    W& slot(ExprId id) {
        const std::size_t page = static_cast<std::size_t>(id) >> kPageBits;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        return (*pages_[page])[id & (kPageSize - 1)];
    }

private:
    static constexpr unsigned kPageBits = 10;
    static constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;
    using Page = std::array<W, kPageSize>;
    std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace quenlith::kernel
