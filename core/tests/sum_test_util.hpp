#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "poly/qpoly.hpp"

namespace quenlith::sum_test {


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

// p(x) by Horner's rule, independent of the code under test.
inline mpq_class eval(const poly::QPoly& p, const mpq_class& x) {
    mpq_class v = 0;
    for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
    return v;
}

}  // namespace quenlith::sum_test
