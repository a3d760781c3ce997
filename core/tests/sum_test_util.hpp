#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "poly/qpoly.hpp"
#include "qpoly_test_util.hpp"

namespace quenlith::sum_test {

using qpoly_test::P;

// p(x) by Horner's rule, independent of the code under test.
inline mpq_class eval(const poly::QPoly& p, const mpq_class& x) {
    mpq_class v = 0;
    for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
    return v;
}

}  // namespace quenlith::sum_test
