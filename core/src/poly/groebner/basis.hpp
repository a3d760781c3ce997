#pragma once

// The Gröbner basis value and its entry points: which algorithm computes it
// for an order, normal forms and ideal membership.

#include <expected>
#include <vector>

#include "poly/groebner/errors.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::poly::groebner {

// Every generator has the first one's n_vars, and every exponent vector
// that many entries.
bool consistent_n_vars(const std::vector<GbPoly>& generators);

// The reduced basis that `compute` gives, for callers that turn the
// exceptions into values themselves: throws ExponentOverflow and
// WorkBoundExceeded (zpoly.hpp). Its cost is that of the ideal whatever
// generators span it, where Buchberger over Q from a Lex basis swells every
// coefficient on the way to the GRevLex one.
std::vector<GbPoly> groebner_basis(std::vector<GbPoly> generators, MonomialOrder order);

struct GroebnerBasis {
    std::vector<GbPoly> polys;
    MonomialOrder order = MonomialOrder::Lex;

    // Each refuses generators of different n_vars (InconsistentNVars) and
    // reports exponent overflow in the arithmetic (ExponentOverflow). An
    // empty list gives an empty basis.
    static std::expected<GroebnerBasis, IdealError> compute(std::vector<GbPoly> generators, MonomialOrder order);
    static std::expected<GroebnerBasis, IdealError> compute_f5(std::vector<GbPoly> generators, MonomialOrder order);
    static std::expected<GroebnerBasis, IdealError> compute_lex_via_fglm(std::vector<GbPoly> generators);

    std::expected<GbPoly, IdealError> reduce(const GbPoly& p) const;
    std::expected<bool, IdealError> contains(const GbPoly& p) const;
};

}  // namespace quenlith::poly::groebner
