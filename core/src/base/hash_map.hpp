#pragma once

// The hash tables of the core: abseil's, with an allocator that makes them
// safe where memory runs out. Abseil's tables are not safe against an
// allocation that throws: one whose growth fails keeps its new capacity
// without the storage for it, and one whose element's constructor fails
// keeps that slot marked full; destroyed, either frees storage it never had
// or destroys a value never made. These tables grow as GMP's requests are
// served (base/out_of_memory.hpp), never refused, the call marked instead;
// and an element goes in only by a construction that cannot throw: a value
// is made first (a copy among them) and moved in, which the allocator
// checks as the code is compiled. The growth, which moves every element,
// is checked the same way. Nothing else in the core names abseil's tables
// (scripts/check_layers.py refuses it).

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>
#include <absl/container/node_hash_set.h>
#include <gmpxx.h>

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/out_of_memory.hpp"

namespace quenlith {

// Types whose moves cannot throw though they are not declared noexcept:
// GMP's numbers, whose moves allocate only through GMP (its requests never
// throw, base/out_of_memory.hpp), and a type that says so of itself with
// `using moves_without_throwing = void;` (an aggregate of such parts, whose
// implicit move is not noexcept).
template <class T>
struct MovesWithoutThrowing : std::bool_constant<requires { typename T::moves_without_throwing; }> {};
template <>
struct MovesWithoutThrowing<mpz_class> : std::true_type {};
template <>
struct MovesWithoutThrowing<mpq_class> : std::true_type {};
template <class T>
inline constexpr bool kMovesWithoutThrowing =
    std::is_nothrow_move_constructible_v<T> || MovesWithoutThrowing<T>::value;
template <class T>
struct MovesWithoutThrowing<std::optional<T>> : std::bool_constant<kMovesWithoutThrowing<T>> {};
template <class... T>
struct MovesWithoutThrowing<std::variant<T...>> : std::bool_constant<(kMovesWithoutThrowing<T> && ...)> {};

namespace detail {

template <class T>
inline constexpr bool kGmpNumber = std::is_same_v<T, mpz_class> || std::is_same_v<T, mpq_class>;

// Whether T(args...) cannot throw: declared so, a move of one of the types
// above, or a GMP number made empty or from a number.
template <class T, class... Args>
inline constexpr bool kMadeWithoutThrowing =
    std::is_nothrow_constructible_v<T, Args...> ||
    (kMovesWithoutThrowing<std::remove_cv_t<T>> && sizeof...(Args) == 1 &&
     (std::is_same_v<Args, std::remove_cv_t<T>&&> && ...)) ||
    (kGmpNumber<std::remove_cv_t<T>> &&
     (sizeof...(Args) == 0 || (sizeof...(Args) == 1 && (std::is_arithmetic_v<std::remove_cvref_t<Args>> && ...))));

template <class T, class Tuple>
struct MadeFromTuple;
template <class T, class... Args>
struct MadeFromTuple<T, std::tuple<Args...>> : std::bool_constant<kMadeWithoutThrowing<T, Args...>> {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class A, class B, class... Args>
consteval bool pair_made_without_throwing() {
    if constexpr (sizeof...(Args) == 3) {
        // Piecewise: the key and the value each from a tuple.
        using Tuples = std::tuple<std::remove_cvref_t<Args>...>;
        return MadeFromTuple<A, std::tuple_element_t<1, Tuples>>::value &&
               MadeFromTuple<B, std::tuple_element_t<2, Tuples>>::value;
    } else if constexpr (sizeof...(Args) == 2) {
        using Pair = std::tuple<Args&&...>;
        return kMadeWithoutThrowing<A, std::tuple_element_t<0, Pair>> &&
               kMadeWithoutThrowing<B, std::tuple_element_t<1, Pair>>;
    } else if constexpr (sizeof...(Args) == 1 && (IsPair<std::remove_cvref_t<Args>>::value && ...)) {
        return (... && (kMadeWithoutThrowing<A, decltype((std::declval<Args&&>().first))> &&
                        kMadeWithoutThrowing<B, decltype((std::declval<Args&&>().second))>));
    } else {
        return kMadeWithoutThrowing<std::pair<A, B>, Args&&...>;
    }
}

// Whether the table's construction of a T from args cannot throw. Abseil
// makes a map's elements through a view as pair<K, V> where that pair's
// layout is the element's (its runtime test), so that the same call on the
// element as pair<const K, V>, compiled as well, never runs.
template <class T, class... Args>
consteval bool element_made_without_throwing() {
    if constexpr (IsPair<T>::value) {
        using A = typename T::first_type;
        using B = typename T::second_type;
        if constexpr (std::is_const_v<A> &&
                      absl::container_internal::memory_internal::IsLayoutCompatible<std::remove_const_t<A>, B>::value)
            return true;
        else
            return pair_made_without_throwing<A, B, Args...>();
    } else {
        return kMadeWithoutThrowing<T, Args&&...>;
    }
}

}  // namespace detail

// ReserveAllocator, whose construct accepts only what cannot throw.
template <class T>
struct TableAllocator : ReserveAllocator<T> {
    using value_type = T;
    TableAllocator() = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = TableAllocator<U>;
    };
    template <class U, class... Args>
    void construct(U* p, Args&&... args) noexcept {
        static_assert(detail::element_made_without_throwing<U, Args...>(),
                      "a table's element goes in by a move that cannot throw, of a value made before "
                      "(base/hash_map.hpp): a copy made in place that fails leaves the table broken");
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const TableAllocator<U>&) const noexcept {
        return true;
    }
};

template <class K, class V, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
using SafeHashMap = absl::flat_hash_map<K, V, Hash, Eq, TableAllocator<std::pair<const K, V>>>;

template <class K, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
using SafeHashSet = absl::flat_hash_set<K, Hash, Eq, TableAllocator<K>>;

// For elements that stay in place while the table grows.
template <class K, class V, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
using SafeNodeHashMap = absl::node_hash_map<K, V, Hash, Eq, TableAllocator<std::pair<const K, V>>>;

template <class K, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
using SafeNodeHashSet = absl::node_hash_set<K, Hash, Eq, TableAllocator<K>>;

// m[key] for a key whose copy may throw: the copy is made, and only where
// the key is new, before it goes in.
template <class Map, class K>
typename Map::mapped_type& find_or_add(Map& m, const K& key) {
    auto it = m.find(key);
    if (it == m.end()) it = m.try_emplace(typename Map::key_type(key)).first;
    return it->second;
}

}  // namespace quenlith
