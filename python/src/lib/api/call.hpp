#pragma once

// The core call of an entry: the shared borrow of what the core reads is
// taken, the computation runs without the interpreter lock, and a core
// error value becomes the Python exception of its area.

#include "api/python.hpp"

#include <optional>
#include <type_traits>

#include "api/guard.hpp"
#include "api/types.hpp"

namespace quenlith::py {

// The value of f() computed without the interpreter lock while `flag` is
// held shared (f touches no Python object); nothing, with the borrow's
// RuntimeError set, when the flag is held exclusively.
template <class F>
auto shared_without_gil(BorrowFlag& flag, F&& f) -> std::optional<std::invoke_result_t<F&>> {
    SharedBorrow borrow(flag);
    if (!borrow) return std::nullopt;
    return without_gil(f);
}

// For a core computation answering std::expected<T, E>: its value, or
// nothing with the Python error set, the borrow's or the one that
// map_error(error) raises (called with the lock back, the borrow still held).
template <class F, class MapError>
auto core_call(BorrowFlag& flag, F&& f, MapError&& map_error)
    -> std::optional<typename std::invoke_result_t<F&>::value_type> {
    SharedBorrow borrow(flag);
    if (!borrow) return std::nullopt;
    auto r = without_gil(f);
    if (!r) {
        map_error(r.error());
        return std::nullopt;
    }
    return std::move(*r);
}

}  // namespace quenlith::py
