#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "poly/qpoly.hpp"

namespace quenlith::qpoly_test {

// Coefficients from the lowest degree, written as "p/q" or "k".
inline poly::QPoly P(std::vector<std::string> cs) {
    std::vector<mpq_class> v;
    for (const auto& c : cs) {
        mpq_class q(c);
        q.canonicalize();
        v.push_back(q);
    }
    return poly::qpoly_trim(std::move(v));
}

}  // namespace quenlith::qpoly_test
