#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "field/alg_field.hpp"

namespace quenlith::field::testing {

inline RatFn R(std::initializer_list<mpq_class> n, std::initializer_list<mpq_class> d = {1}) {
    return RatFn::create(poly::QPoly(n), poly::QPoly(d));
}
inline AlgElem E(std::vector<RatFn> c) { return AlgElem{std::move(c)}; }

// The fields of the tests are all separable; a refusal is a test bug.
inline AlgField radical(std::uint64_t n, const poly::QPoly& a) {
    auto k = AlgField::radical(n, a);
    if (!k) throw std::runtime_error("radical field refused");
    return *k;
}

}  // namespace quenlith::field::testing
