#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "matrix/normal_form.hpp"

namespace quenlith::sum_test {

using matrix::RatUniPoly;

// Coefficients from the lowest degree, written as "p/q" or "k".
inline RatUniPoly P(std::vector<std::string> cs) {
    std::vector<mpq_class> v;
    for (const auto& c : cs) {
        mpq_class q(c);
        q.canonicalize();
        v.push_back(q);
    }
    return RatUniPoly::trim(std::move(v));
}

// p(x) by Horner's rule, independent of the code under test.
inline mpq_class eval(const RatUniPoly& p, const mpq_class& x) {
    mpq_class v = 0;
    for (std::size_t i = p.coeffs.size(); i-- > 0;) v = v * x + p.coeffs[i];
    return v;
}

}  // namespace quenlith::sum_test
