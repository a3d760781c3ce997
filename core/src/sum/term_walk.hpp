#pragma once

// Walks over a summand and over a value built from it that find where they
// are undefined: the poles of the term inside an integer range, and a
// division by zero or a gamma at a pole left by substituting a bound.

#include <gmpxx.h>

#include "base/hash_map.hpp"

#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::sum {

// The value of an Integer node, null for every other node.
inline const mpz_class* integer_value(const kernel::ExprPool& pool, kernel::ExprId e) {
    const auto* i = std::get_if<kernel::Integer>(&pool.node(e));
    return i == nullptr ? nullptr : &i->value;
}

// Whether pred holds for e or a node below it through the terms of sums, the
// factors of products, base and exponent of powers and function arguments;
// each node is looked at once.
template <class Pred>
bool any_subexpression(const kernel::ExprPool& pool, kernel::ExprId e, Pred&& pred) {
    std::vector<kernel::ExprId> stack{e};
    SafeHashSet<kernel::ExprId> seen;
    while (!stack.empty()) {
        kernel::ExprId x = stack.back();
        stack.pop_back();
        if (!seen.insert(x).second) continue;
        const kernel::ExprData& d = pool.node(x);
        if constexpr (std::is_invocable_v<Pred&, kernel::ExprId, const kernel::ExprData&>) {
            if (pred(x, d)) return true;
        } else if (pred(d)) {
            return true;
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            stack.insert(stack.end(), f->args.begin(), f->args.end());
        } else if (const auto* a = std::get_if<kernel::Add>(&d)) {
            stack.insert(stack.end(), a->terms.begin(), a->terms.end());
        } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.begin(), m->factors.end());
        } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back(p->base);
            stack.push_back(p->exp);
        }
    }
    return false;
}

// The smallest k of the range lo, lo + 1, … up to hi at which the term t
// has a pole: a root of a polynomial standing in a denominator, or a gamma
// at an integer ≤ 0 (below a range unbounded below, the largest such k).
// Rational bounds are read as they stand; a bound at −∞ below or ∞ above
// leaves that side open (the range then steps from the other bound, or
// through the integers); nothing when a bound is neither, or no pole lies
// inside.
std::optional<mpq_class> first_pole_in_range(const kernel::ExprPool& pool, kernel::ExprId t, kernel::ExprId k,
                                             kernel::ExprId lo, kernel::ExprId hi);

}  // namespace quenlith::sum
