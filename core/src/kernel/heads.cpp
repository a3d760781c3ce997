#include "kernel/heads.hpp"

#include <stdexcept>

namespace quenlith::kernel {

namespace {

// The pool asks this of every new Func node, so a name is found with one
// table read and one comparison: a hash of its length and three of its
// bytes that no two names of the table share (checked when compiling).
constexpr std::size_t kNameSlots = 128;

constexpr std::size_t name_slot(std::string_view n) {
    return (static_cast<unsigned char>(n[0]) + static_cast<unsigned char>(n[1]) + 6 * n.size() +
            8 * static_cast<unsigned char>(n.back())) %
           kNameSlots;
}

constexpr std::array<std::uint8_t, kNameSlots> kSlots = [] {
    std::array<std::uint8_t, kNameSlots> t{};
    for (std::size_t i = 1; i < kHeadCount; ++i) {
        const std::string_view n = kHeadFacts[i].name;
        if (n.size() < 2) throw std::logic_error("a head name has fewer than two bytes");
        std::uint8_t& slot = t[name_slot(n)];
        if (slot != 0) throw std::logic_error("two head names share a slot: change name_slot");
        slot = static_cast<std::uint8_t>(i);
    }
    return t;
}();

}  // namespace

Head head_of_name(std::string_view name) {
    if (name.size() < 2) return Head::Other;
    const std::uint8_t i = kSlots[name_slot(name)];
    if (i == 0) return Head::Other;
    // At most ten bytes: a loop, where a call to memcmp costs more.
    const std::string_view n = kHeadFacts[i].name;
    if (n.size() != name.size()) return Head::Other;
    for (std::size_t k = 0; k < n.size(); ++k)
        if (n[k] != name[k]) return Head::Other;
    return static_cast<Head>(i);
}

}  // namespace quenlith::kernel
