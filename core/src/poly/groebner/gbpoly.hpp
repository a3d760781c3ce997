#pragma once

// Sparse polynomials over Q in positional variables, the monomial orders
// that pick their leading terms, and the two operations every Gröbner-basis
// routine is built from (S-polynomial, multivariate reduction).

#include <gmpxx.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlith::poly::groebner {

using Monomial = std::vector<std::uint32_t>;
using MonomialView = std::span<const std::uint32_t>;

// Exponents are 32-bit; a product whose exponent would pass that is refused
// by throwing this, and every entry point of the Gröbner layer turns it into
// its error value. Wrapping instead would corrupt the graded orders.
struct ExponentOverflow {};

// Sums in 64 bits: n exponents of up to 2^32 - 1 cannot wrap.
std::uint64_t total_degree(MonomialView m);

class MonomialOrder {
public:
    enum Value : std::uint8_t { Lex = 0, GrLex = 1, GRevLex = 2 };
    constexpr MonomialOrder(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    std::strong_ordering compare(MonomialView a, MonomialView b) const;
    // "lex", "grlex", "grevlex", "degrevlex" after lower-casing; anything
    // else is no order.
    static std::optional<MonomialOrder> parse(std::string_view name);

private:
    Value v_;
};

// Position-wise helpers over the shorter length.
Monomial monomial_lcm(MonomialView a, MonomialView b);
// a + b; throws ExponentOverflow past 2^32 - 1.
Monomial monomial_mul(MonomialView a, MonomialView b);
// a - b, for b dividing a.
Monomial monomial_div(MonomialView a, MonomialView b);
// b divides a: same length and b[p] <= a[p] everywhere.
bool monomial_divides(MonomialView b, MonomialView a);

struct GbPoly {
    // Key order is plain lexicographic on the vectors, which is Lex.
    std::map<Monomial, mpq_class> terms;
    std::size_t n_vars = 0;

    using Term = std::pair<const Monomial, mpq_class>;

    static GbPoly zero(std::size_t n_vars);
    static GbPoly constant(const mpq_class& c, std::size_t n_vars);
    static GbPoly from_term(Monomial e, mpq_class c);
    static GbPoly monomial(Monomial e, mpq_class c) { return from_term(std::move(e), std::move(c)); }

    bool is_zero() const { return terms.empty(); }
    std::optional<Monomial> leading_monomial(MonomialOrder order) const;
    std::optional<mpq_class> leading_coefficient(MonomialOrder order) const;
    // Borrowed; null for the zero polynomial.
    const Term* leading_term(MonomialOrder order) const;
    std::uint32_t degree_in(std::size_t v) const;
    // Largest total degree of a term; 0 for zero.
    std::uint64_t total_degree() const;

    static GbPoly add(const GbPoly& p, const GbPoly& q);
    static GbPoly neg(const GbPoly& p);
    static GbPoly sub(const GbPoly& p, const GbPoly& q);
    static GbPoly scale(const GbPoly& p, const mpq_class& s);
    static GbPoly mul_term(const GbPoly& p, MonomialView m, const mpq_class& c);
    static GbPoly mul(const GbPoly& p, const GbPoly& q);
    static GbPoly make_monic(const GbPoly& p, MonomialOrder order);

    static GbPoly s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order);
    static GbPoly reduce_by(const GbPoly& f, std::span<const GbPoly> divisors, MonomialOrder order);

    bool operator==(const GbPoly&) const = default;
};

// reduce_by over divisors held elsewhere, so a caller can leave one out
// without copying the others.
GbPoly reduce_by_ptrs(const GbPoly& f, std::span<const GbPoly* const> divisors, MonomialOrder order);

}  // namespace quenlith::poly::groebner
