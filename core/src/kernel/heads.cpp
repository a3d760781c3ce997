#include "kernel/heads.hpp"

namespace quenlith::kernel {

Head head_of_name(std::string_view name) {
    // Every name of the table is 2 to 10 bytes long; most names the pool
    // sees are not in it and fail on the length or the first byte.
    if (name.size() < 2 || name.size() > 10) return Head::Other;
    for (std::size_t i = 1; i < kHeadCount; ++i) {
        const std::string_view n = kHeadFacts[i].name;
        if (n.size() == name.size() && n[0] == name[0] && n == name) return static_cast<Head>(i);
    }
    return Head::Other;
}

}  // namespace quenlith::kernel
