#pragma once

// The conversions at the borders between the multivariate polynomial types
// of different rings (core/README.md, "Polynomial types"): each type keeps
// its storage choices to itself, and a value crosses into another ring only
// through one of these.

#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "flint/mqseries.hpp"
#include "fp/multipoly_fp.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::poly {

// Q -> Z: a polynomial over Q as content · the primitive integer polynomial
// whose leading coefficient (in the lexicographic order) is positive, over
// vars, variable i of p's context standing for vars[i]. Variables of the
// context past vars must not occur.
struct ScaledMultiPoly {
    mpq_class content;
    MultiPoly poly;
};
ScaledMultiPoly scaled_multipoly(const flint::MQPoly& p, std::vector<ExprId> vars);

// Z -> F_p: the image of every coefficient in [0, p), the zero ones left
// out, over the same variables. Any modulus p >= 2.
fp::MultiPolyFp reduce_mod(const MultiPoly& f, std::uint64_t p);

}  // namespace quenlith::poly
