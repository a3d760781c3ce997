#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kernel/expr_data.hpp"

namespace quenlith::fp {

// Exponent vector, one entry per variable position, no trailing zeros.
using ExpKey = std::vector<std::uint32_t>;

// A multivariate polynomial over F_p: residues in 1 … p−1 under their
// exponent vectors; the zero polynomial has no terms.
struct MultiPolyFp {
    std::vector<kernel::ExprId> vars;
    std::uint64_t modulus = 0;
    std::map<ExpKey, std::uint64_t> terms;

    std::uint64_t total_degree() const;
    std::string fmt() const;
    bool operator==(const MultiPolyFp&) const = default;
};

// Drops zero exponents at the end of a key.
inline void trim_in_place(ExpKey& k) {
    while (!k.empty() && k.back() == 0) k.pop_back();
}

inline ExpKey trim_key(ExpKey k) {
    trim_in_place(k);
    return k;
}

// The largest exponent sum over the keys of a term map, whatever its
// coefficients are.
template <class TermMap>
std::uint64_t max_total_degree(const TermMap& terms) {
    std::uint64_t best = 0;
    for (const auto& [k, c] : terms) {
        std::uint64_t s = 0;
        for (auto e : k) s += e;
        if (s > best) best = s;
    }
    return best;
}

}  // namespace quenlith::fp
