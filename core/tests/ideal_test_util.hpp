/*
 * Helpers for tests on polynomial ideals: constants, infix arithmetic on GbPoly's static
 * functions, and a test whether two generator lists span one ideal.
 */
#pragma once

#include <vector>

#include "groebner_test_util.hpp"
#include "ideal/primary.hpp"
#include "poly/groebner/buchberger.hpp"

namespace idealtest {

using quenlith::poly::groebner::GbPoly;
using quenlith::poly::groebner::MonomialOrder;
using Polys = std::vector<GbPoly>;
constexpr MonomialOrder kLex = MonomialOrder::Lex;

inline GbPoly c(std::size_t n, const mpq_class& v) { return GbPoly::constant(v, n); }

// The ideals the two lists span are equal.
inline bool same(const Polys& a, const Polys& b, MonomialOrder order = kLex) {
    using quenlith::poly::groebner::buchberger;
    // Containment is asked in both directions, each time between bases built under the order
    // passed on, so the lists may differ in length and sequence.
    Polys ga = buchberger(a, order), gb = buchberger(b, order);
    return quenlith::ideal::ideal_contained(ga, gb, order) && quenlith::ideal::ideal_contained(gb, ga, order);
}

namespace ops {
inline GbPoly operator+(const GbPoly& a, const GbPoly& b) { return GbPoly::add(a, b); }
inline GbPoly operator-(const GbPoly& a, const GbPoly& b) { return GbPoly::sub(a, b); }
inline GbPoly operator*(const GbPoly& a, const GbPoly& b) { return GbPoly::mul(a, b); }
}  // namespace ops

}  // namespace idealtest
