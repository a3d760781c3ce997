#pragma once

// Hash tables for work that may run out of memory. Abseil's tables are not
// safe against an allocation that throws: one whose growth fails keeps its
// new capacity without the storage for it, and one whose element's
// constructor fails keeps that slot marked full; destroyed, either frees
// storage it never had or destroys a value never made. These tables grow as
// GMP's requests are served (base/out_of_memory.hpp), never refused, the
// call marked instead; and an element is to go in by a move that cannot
// throw, of a value made before.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <functional>
#include <utility>

#include "base/out_of_memory.hpp"

namespace quenlith {

template <class K, class V, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
using SafeHashMap = absl::flat_hash_map<K, V, Hash, Eq, ReserveAllocator<std::pair<const K, V>>>;

template <class K, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
using SafeHashSet = absl::flat_hash_set<K, Hash, Eq, ReserveAllocator<K>>;

}  // namespace quenlith
