#pragma once

#include <utility>
#include <vector>

#include "integrate/algebraic/integral_basis.hpp"

namespace quenlith::integrate::algebraic::testing {

// det(Tr(b_i·b_j)) by elimination over Q(x): disc(power basis)/Π d_i² for a
// basis of elements y^i/d_i, and equal up to a unit for two maximal bases.
inline RatFn trace_form_determinant(const AlgField& field, const std::vector<AlgElem>& basis) {
    const std::size_t n = basis.size();
    field::RatFnField f;
    std::vector<std::vector<RatFn>> m(n, std::vector<RatFn>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m[i][j] = alg_trace(field, field.mul(basis[i], basis[j]));
    RatFn det = RatFn::from_i64(1);
    for (std::size_t r = 0; r < n; ++r) {
        std::size_t piv = r;
        while (piv < n && m[piv][r].num.empty()) ++piv;
        if (piv == n) return RatFn::from_i64(0);
        if (piv != r) std::swap(m[piv], m[r]), det = RatFn::neg(det);
        det = f.mul(det, m[r][r]);
        auto inv = *f.inverse(m[r][r]);
        for (std::size_t i = r + 1; i < n; ++i) {
            auto c = f.mul(m[i][r], inv);
            for (std::size_t j = r; j < n; ++j) m[i][j] = f.sub(m[i][j], f.mul(c, m[r][j]));
        }
    }
    return det;
}

}  // namespace quenlith::integrate::algebraic::testing
