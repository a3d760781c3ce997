#include "poly/conversions.hpp"

#include "base/panic.hpp"

namespace quenlith::poly {

ScaledMultiPoly scaled_multipoly(const flint::MQPoly& p, std::vector<ExprId> vars) {
    ScaledMultiPoly out{p.content(), MultiPoly{std::move(vars), {}}};
    const std::size_t n = out.poly.vars.size();
    std::vector<flint::flint_ulong> e(p.context().width());
    for (std::size_t t = 0; t < p.terms(); ++t) {
        p.term_exponents(t, e);
        std::size_t len = e.size();
        while (len > 0 && e[len - 1] == 0) --len;
        if (len > n) panic("scaled_multipoly: a variable past the list occurs");
        out.poly.terms.emplace(ExpKey(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(len)),
                               p.integer_coefficient(t));
    }
    return out;
}

}  // namespace quenlith::poly
