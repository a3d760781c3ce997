#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>

#include "kernel/id_pages.hpp"

namespace {

using quenlith::kernel::ExprId;
using quenlith::kernel::IdPages;

// Ids at both ends of the range, on page edges and at random, written in a
// random order and overwritten: every read agrees with an ordered map, and
// an id never written reads 0 whether or not its page exists.
template <class W>
void check_against_map(std::uint32_t seed) {
    constexpr ExprId kTop = std::numeric_limits<ExprId>::max();
    std::mt19937 rng(seed);
    std::vector<ExprId> ids{0, 1, 1023, 1024, 1025, 4095, 4096, kTop, kTop - 1, kTop - 1024};
    for (int i = 0; i < 3000; ++i) ids.push_back(static_cast<ExprId>(rng() % 200000));
    for (int i = 0; i < 200; ++i) ids.push_back(static_cast<ExprId>(rng()));
    IdPages<W> pages;
    std::map<ExprId, W> want;
    for (ExprId id : ids) {
        const W w = static_cast<W>(rng() | 1);
        pages.slot(id) = w;
        want[id] = w;
    }
    for (ExprId id : ids) {
        EXPECT_EQ(pages.get(id), want.at(id)) << id;
        pages.slot(id) = static_cast<W>(want[id] ^ 2);
        want[id] = static_cast<W>(want[id] ^ 2);
    }
    for (int i = 0; i < 5000; ++i) {
        const ExprId probe = i < 2500 ? static_cast<ExprId>(rng() % 210000) : static_cast<ExprId>(rng());
        const auto it = want.find(probe);
        EXPECT_EQ(pages.get(probe), it == want.end() ? W{0} : it->second) << probe;
    }
}

TEST(KernelIdPages, ReadsWhatWasWrittenAndZeroElsewhere) {
    check_against_map<std::uint8_t>(5);
    check_against_map<std::uint32_t>(6);
}

}  // namespace
