/*
 * Moves multivariate polynomials from rational to integer coefficients, split into content and
 * integer part, and from integer coefficients to residues modulo p.
 */
#include "poly/conversions.hpp"

#include "base/panic.hpp"
#include "fp/fp.hpp"

namespace quenlith::poly {

ScaledMultiPoly scaled_multipoly(const flint::MQPoly& p, std::vector<ExprId> vars) {
    ScaledMultiPoly out{p.content(), MultiPoly{std::move(vars), {}}};
    const std::size_t n = out.poly.vars.size();
    std::vector<flint::flint_ulong> e(p.context().width());
    for (std::size_t t = 0; t < p.terms(); ++t) {
        p.term_exponents(t, e);
        std::size_t len = e.size();
        while (len > 0 && e[len - 1] == 0) --len;
        // Tested after trailing zeros are trimmed, so an unused variable past the list passes:
        // exponents 2, 0, 0 with one variable give the key (2), while 0, 1 panics.
        if (len > n) panic("scaled_multipoly: a variable past the list occurs");
        out.poly.terms.emplace(ExpKey(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(len)),
                               p.integer_coefficient(t));
    }
    return out;
}

fp::MultiPolyFp reduce_mod(const MultiPoly& f, std::uint64_t p) {
    fp::MultiPolyFpBuilder b(f.vars, p);
    // Backwards, FLINT's order: the terms then need no sorting.
    for (auto it = f.terms.rbegin(); it != f.terms.rend(); ++it) {
        const std::uint64_t r = fp::residue_u64(it->second, p);
        if (r != 0) b.add(it->first, r);
    }
    return std::move(b).finish();
}

}  // namespace quenlith::poly
