#pragma once

// The arithmetic step the expression readers share over kernel::fold_once.

#include "base/hash_map.hpp"
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kernel/fold.hpp"
#include "kernel/pool.hpp"

namespace quenlith::field {

using kernel::fold_once;
using kernel::FoldStep;

// The step of the arithmetic the converters share: a sum or product reads
// all its children, a power with an Integer exponent of 64 bits its base (a
// larger one fails the fold). Empty for every other node, which the caller
// reads itself.
template <class T>
std::optional<FoldStep<T>> arithmetic_step(const kernel::ExprData& d, const kernel::ExprPool& pool) {
    if (const auto* a = std::get_if<kernel::Add>(&d)) return FoldStep<T>::over(a->terms);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) return FoldStep<T>::over(m->factors);
    if (const auto* p = std::get_if<kernel::Pow>(&d))
        if (const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp))) {
            if (!mpz_fits_slong_p(k->value.get_mpz_t())) return FoldStep<T>::of(std::nullopt);
            return FoldStep<T>::over({p->base});
        }
    return std::nullopt;
}

// The exponent of a power that arithmetic_step expanded.
inline std::int64_t expanded_power_exponent(const kernel::ExprData& d, const kernel::ExprPool& pool) {
    return std::get<kernel::Integer>(pool.node(std::get<kernel::Pow>(d).exp)).value.get_si();
}

}  // namespace quenlith::field
