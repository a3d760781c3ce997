/*
 * Brings quotients of multivariate integer polynomials to normal form and does field arithmetic on
 * them. Sums, products and quotients are formed by plain cross-multiplication and handed to
 * create, which cancels common factors and fixes the sign; sub goes through neg and add. Failures
 * travel up as a ConversionError, but create panics when the two polynomials have different
 * variable lists.
 */
#include "poly/rational_function.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly {

namespace {

// The constant term has the empty exponent vector as its key, so the polynomial 1 is a single
// entry with an empty key and coefficient 1.
bool is_constant_one(const MultiPoly& p) {
    return p.terms.size() == 1 && p.terms.begin()->first.empty() && p.terms.begin()->second == 1;
}

void negate(MultiPoly& p) {
    for (auto& [k, c] : p.terms) c = -c;
}

// Takes the largest exponent of a single variable, not the total degree: x^3·y^2 gives 3. Zero and
// constants give 0.
std::uint64_t max_variable_degree(const MultiPoly& p) {
    std::uint64_t best = 0;
    for (const auto& [k, c] : p.terms)
        for (auto e : k) best = std::max<std::uint64_t>(best, e);
    return best;
}

}  // namespace

std::expected<RationalFunction, ConversionError> RationalFunction::create(MultiPoly numer, MultiPoly denom) {
    if (denom.is_zero()) return std::unexpected(ConversionError::zero_denominator());
    if (!same_vars(numer.vars, denom.vars))
        panic("MultiPoly arithmetic requires both operands to share the same variable list");

    mpz_class cn = numer.integer_content(), cd = denom.integer_content();
    mpz_class g;
    // A zero numerator has content 0, and the denominator's content is then divided out of both.
    // Otherwise 6x/4 has contents 6 and 4, so g = 2 and the pair becomes 3x/2.
    if (cn != 0 && cd != 0) mpz_gcd(g.get_mpz_t(), cn.get_mpz_t(), cd.get_mpz_t());
    else g = cn == 0 ? cd : cn;
    if (g > 1) {
        numer = numer.divexact_integer(g);
        denom = denom.divexact_integer(g);
    }

    const std::uint64_t dn = max_variable_degree(numer), dd = max_variable_degree(denom);
    // Bounds the cost of the polynomial gcd below. If either side is constant, no nonconstant
    // factor can be shared, so a high degree on the other side is let through.
    if (dn > 0 && dd > 0 && std::max(dn, dd) > kMaxRatfnGcdDegree)
        return std::unexpected(ConversionError::degree_too_large(kMaxRatfnGcdDegree));
    auto h = MultiPoly::gcd(numer, denom);
    bool reduced = false;
    if (h && !is_constant_one(*h)) {
        auto q1 = MultiPoly::exact_quotient(numer, *h);
        auto q2 = MultiPoly::exact_quotient(denom, *h);
        // Both divisions must succeed before either operand is replaced: dividing just one side
        // would change the value of the quotient.
        if (q1 && q2) {
            numer = std::move(*q1);
            denom = std::move(*q2);
            reduced = true;
        }
    }
    // Also reached when the general gcd is 1; the univariate gcd gets a turn if both sides
    // convert.
    if (!reduced) {
        auto u = numer.to_univariate_flint();
        auto v = denom.to_univariate_flint();
        if (u && v) {
            flint::FlintPoly w = flint::FlintPoly::gcd(*u, *v);
            if (w.degree() > 0) {
                numer = MultiPoly::from_univariate_flint(flint::FlintPoly::div(*u, w), numer.vars);
                denom = MultiPoly::from_univariate_flint(flint::FlintPoly::div(*v, w), denom.vars);
            }
        }
    }

    // The denominator still has a term here, since zero was refused at the top. The last key is
    // the greatest, so x/(-2) becomes -x/2.
    if (sgn(denom.terms.rbegin()->second) < 0) {
        negate(numer);
        negate(denom);
    }
    return RationalFunction{std::move(numer), std::move(denom)};
}

std::expected<RationalFunction, ConversionError> RationalFunction::from_symbolic(ExprId n, ExprId d,
                                                                                 std::vector<ExprId> vars,
                                                                                 const ExprPool& pool) {
    auto tn = MultiPoly::terms_from_expr(n, vars, pool);
    if (!tn) return std::unexpected(std::move(tn.error()));
    auto td = MultiPoly::terms_from_expr(d, vars, pool);
    if (!td) return std::unexpected(std::move(td.error()));
    // Copies vars before the next line moves the list away, which gives both polynomials the same
    // variables.
    MultiPoly num{vars, std::move(*tn)};
    return create(std::move(num), MultiPoly{std::move(vars), std::move(*td)});
}

std::expected<RationalFunction, ConversionError> RationalFunction::add(RationalFunction a, RationalFunction b) {
    auto ad = MultiPoly::mul(a.numer, b.denom);
    if (!ad) return std::unexpected(std::move(ad.error()));
    auto cb = MultiPoly::mul(b.numer, a.denom);
    if (!cb) return std::unexpected(std::move(cb.error()));
    auto bd = MultiPoly::mul(a.denom, b.denom);
    if (!bd) return std::unexpected(std::move(bd.error()));
    return create(MultiPoly::add(std::move(*ad), std::move(*cb)), std::move(*bd));
}

std::expected<RationalFunction, ConversionError> RationalFunction::sub(RationalFunction a, RationalFunction b) {
    return add(std::move(a), neg(std::move(b)));
}

std::expected<RationalFunction, ConversionError> RationalFunction::mul(RationalFunction a, RationalFunction b) {
    auto n = MultiPoly::mul(a.numer, b.numer);
    if (!n) return std::unexpected(std::move(n.error()));
    auto d = MultiPoly::mul(a.denom, b.denom);
    if (!d) return std::unexpected(std::move(d.error()));
    return create(std::move(*n), std::move(*d));
}

std::expected<RationalFunction, ConversionError> RationalFunction::div(RationalFunction a, RationalFunction b) {
    // b.numer is about to become a denominator, so it must not be zero. A negative one is fine: 1
    // / (-x/2) forms 2/(-x), which create turns into -2/x.
    if (b.numer.is_zero()) return std::unexpected(ConversionError::zero_denominator());
    auto n = MultiPoly::mul(a.numer, b.denom);
    if (!n) return std::unexpected(std::move(n.error()));
    auto d = MultiPoly::mul(a.denom, b.numer);
    if (!d) return std::unexpected(std::move(d.error()));
    return create(std::move(*n), std::move(*d));
}

// Needs no call to create: flipping the numerator's signs leaves the common factors and the
// denominator's sign as they were.
RationalFunction RationalFunction::neg(RationalFunction a) {
    negate(a.numer);
    return a;
}

std::string RationalFunction::fmt() const {
    if (is_constant_one(denom)) return numer.fmt();
    return "(" + numer.fmt() + ") / (" + denom.fmt() + ")";
}

std::string RationalFunction::to_string_with_pool(const ExprPool& pool) const {
    if (is_constant_one(denom)) return numer.to_string_with_pool(pool);
    return "(" + numer.to_string_with_pool(pool) + ") / (" + denom.to_string_with_pool(pool) + ")";
}

}  // namespace quenlith::poly
