#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/risch/tower_field.hpp"

namespace quenlith::integrate::risch {

// E = L[y]/(y^n − a) over a tower level L; elements are trimmed coefficient
// vectors in y. y' = (a'/(n·a))·y keeps every power of y apart under D.
template <LevelKind K>
struct RadicalExt {
    TowerField<K> level;
    TExpr radicand;
    std::uint64_t n;

    // Panics "RadicalExt: degree n must be ≥ 1" for n = 0.
    static RadicalExt create(TowerField<K> level, TExpr radicand, std::uint64_t n);
    std::vector<TExpr> derivative(std::span<const TExpr> v) const;
    static std::vector<TExpr> add(std::span<const TExpr> a, std::span<const TExpr> b);
    std::vector<TExpr> mul(std::span<const TExpr> a, std::span<const TExpr> b) const;
    static bool eq(std::span<const TExpr> a, std::span<const TExpr> b);
    // v with v' + c·v = g; none when the radicand is zero or nothing is found
    // within the bounds of tower_rde_ansatz (and radical_rde_ansatz for a c
    // with y-terms).
    std::optional<std::vector<TExpr>> integrate(std::span<const TExpr> c, std::span<const TExpr> g) const;
};

extern template struct RadicalExt<Exp>;
extern template struct RadicalExt<Log>;

}  // namespace quenlith::integrate::risch
