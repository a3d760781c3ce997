/*
 * Computes the basis of an ideal in one variable as a monic gcd over Q, using FLINT's dense
 * polynomials. univariate_basis first checks that all terms share a variable, then sorts the
 * generators by degree and starts the gcd g from the least. Each further generator is reduced
 * modulo the current g by remainder, and the gcd with that remainder replaces g. Terms of huge
 * degree are brought down by powering x modulo g, and sizes are checked against the storage bound
 * along the way.
 */
#include "poly/groebner/univariate.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "flint/compat.hpp"
#include "flint/integer.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

namespace {

using flint::FlintInteger;

// Owns one FLINT polynomial. Copying is disabled because two objects clearing the same storage
// would free it twice; swap exchanges contents instead.
class QPolyF {
public:
    QPolyF() { fmpq_poly_init(p_); }
    ~QPolyF() { fmpq_poly_clear(p_); }
    QPolyF(const QPolyF&) = delete;
    QPolyF& operator=(const QPolyF&) = delete;
    fmpq_poly_struct* raw() { return p_; }
    const fmpq_poly_struct* raw() const { return p_; }
    slong degree() const { return fmpq_poly_degree(p_); }
    void swap(QPolyF& o) { fmpq_poly_swap(p_, o.p_); }

private:
    fmpq_poly_t p_;
};

// Bits of numerator and denominator together: the storage a product or
// remainder would need is checked before FLINT allocates it.
std::uint64_t bits_of(const QPolyF& p) {
    slong len = fmpq_poly_length(p.raw());
    if (len == 0) return 0;
    // FLINT returns the bit count negated when some entry is negative, hence the absolute value.
    // Every coefficient is counted at the size of the largest: 4 coefficients of up to 10 bits
    // over a 3-bit denominator give 43.
    std::uint64_t b = static_cast<std::uint64_t>(std::labs(_fmpz_vec_max_bits(fmpq_poly_numref(p.raw()), len)));
    return b * static_cast<std::uint64_t>(len) + fmpz_bits(fmpq_poly_denref(p.raw()));
}

void check_bits(std::uint64_t bits) {
    if (bits / 8 > kMaxGroebnerBytes) throw WorkBoundExceeded{WorkBoundExceeded::Bound::Storage, kMaxGroebnerBytes, "bytes of polynomial storage"};
}

// coeff points into the generator's own term map, so the generators must outlive the list.
struct Term {
    std::uint64_t exp;
    const mpq_class* coeff;
};

std::vector<Term> terms_in(const GbPoly& g, std::size_t v) {
    std::vector<Term> out;
    // With no variables the exponent vector is empty and the term is a constant. Exponents of
    // other variables are ignored; the caller has checked that they are zero.
    for (const auto& [e, c] : g.terms) out.push_back(Term{e.empty() ? 0 : e[v], &c});
    return out;
}

// Replaces the coefficient rather than adding to it, so each exponent may be set only once. The
// fraction is copied as it is and must be in lowest terms.
void set_coeff(QPolyF& p, std::uint64_t e, const mpq_class& c) {
    FlintInteger num = FlintInteger::from_integer(c.get_num()), den = FlintInteger::from_integer(c.get_den());
    fmpq_t q;
    fmpq_init(q);
    fmpz_set(fmpq_numref(q), num.raw());
    fmpz_set(fmpq_denref(q), den.raw());
    fmpq_poly_set_coeff_fmpq(p.raw(), static_cast<slong>(e), q);
    fmpq_clear(q);
}

void mulmod(QPolyF& r, const QPolyF& a, const QPolyF& b, const QPolyF& m) {
    check_bits(bits_of(a) + bits_of(b));
    // The product is formed apart, so r may be the same object as a or b, as in power_of_x_mod.
    QPolyF t;
    fmpq_poly_mul(t.raw(), a.raw(), b.raw());
    fmpq_poly_rem(r.raw(), t.raw(), m.raw());
}

// x^e modulo m, by squaring from the top bit.
void power_of_x_mod(QPolyF& r, std::uint64_t e, const QPolyF& m) {
    QPolyF x;
    fmpq_poly_set_coeff_si(x.raw(), 1, 1);
    fmpq_poly_one(r.raw());
    // After each round r is x to the power of the bits read so far. For e = 5, binary 101, the
    // leading zeros just square 1; then r runs through x, x² and x⁴·x = x⁵, reduced each time.
    for (int bit = 63; bit >= 0; --bit) {
        mulmod(r, r, r, m);
        if ((e >> bit) & 1) mulmod(r, r, x, m);
    }
}

// f modulo m, term by term when f's degree is far above what a dense
// polynomial may hold.
void remainder(QPolyF& r, const std::vector<Term>& f, const QPolyF& m) {
    std::uint64_t deg = 0;
    for (const Term& t : f) deg = std::max(deg, t.exp);
    fmpq_poly_zero(r.raw());
    // Moderate degrees are cheaper with one dense division, and the limit bounds the array it
    // needs.
    if (deg <= 2 * kMaxGroebnerUnivariateDegree) {
        QPolyF d;
        for (const Term& t : f) set_coeff(d, t.exp, *t.coeff);
        check_bits(bits_of(d) + bits_of(m));
        fmpq_poly_rem(r.raw(), d.raw(), m.raw());
        return;
    }
    QPolyF xe, c, term;
    // Each power is already below m in degree, so the sum needs no final division. Modulo x³ − 1
    // this way turns x⁷ + 2 into x + 2.
    for (const Term& t : f) {
        power_of_x_mod(xe, t.exp, m);
        fmpq_poly_zero(c.raw());
        set_coeff(c, 0, *t.coeff);
        check_bits(bits_of(xe) + bits_of(c));
        fmpq_poly_mul(term.raw(), xe.raw(), c.raw());
        fmpq_poly_add(r.raw(), r.raw(), term.raw());
        check_bits(bits_of(r));
    }
}

}  // namespace

std::optional<std::vector<GbPoly>> univariate_basis(const std::vector<GbPoly>& generators) {
    if (generators.empty()) return std::nullopt;
    const std::size_t n = generators.front().n_vars;
    std::optional<std::size_t> var;
    for (const GbPoly& g : generators) {
        if (g.is_zero()) return std::nullopt;
        for (const auto& [e, c] : g.terms)
            for (std::size_t p = 0; p < e.size(); ++p) {
                if (e[p] == 0) continue;
                if (var && *var != p) return std::nullopt;
                var = p;
            }
    }
    // With constants alone no variable was found; index 0 then serves, as every exponent is zero.
    const std::size_t v = var.value_or(0);
    std::vector<std::vector<Term>> polys;
    for (const GbPoly& g : generators) polys.push_back(terms_in(g, v));
    auto degree = [](const std::vector<Term>& f) {
        std::uint64_t d = 0;
        for (const Term& t : f) d = std::max(d, t.exp);
        return d;
    };
    // The least degree comes first because g is the modulus of all later work and the gcd can only
    // lower its degree. Only this one is held to the degree bound; the others may be far larger.
    std::stable_sort(polys.begin(), polys.end(),
                     [&](const auto& a, const auto& b) { return degree(a) < degree(b); });
    if (degree(polys.front()) > kMaxGroebnerUnivariateDegree)
        throw WorkBoundExceeded{WorkBoundExceeded::Bound::UnivariateDegree, kMaxGroebnerUnivariateDegree, "degree of the least univariate generator"};
    QPolyF g, r, h;
    for (const Term& t : polys.front()) set_coeff(g, t.exp, *t.coeff);
    // A constant g already generates everything, so the remaining generators can't change the
    // result.
    for (std::size_t k = 1; k < polys.size() && g.degree() > 0; ++k) {
        remainder(r, polys[k], g);
        check_bits(bits_of(g) + bits_of(r));
        fmpq_poly_gcd(h.raw(), g.raw(), r.raw());
        g.swap(h);
    }
    // Needed when the loop never ran: a single generator 2x − 6 becomes x − 3 here.
    fmpq_poly_make_monic(g.raw(), g.raw());
    GbPoly out = GbPoly::zero(n);
    fmpz_poly_t num;
    fmpz_poly_init(num);
    fmpq_poly_get_numerator(num, g.raw());
    // FLINT keeps one common denominator for all coefficients. Numerators 6, 3, 2 over 6 become 1,
    // 1/2 and 1/3 once each fraction is canonicalized below.
    mpz_class den = FlintInteger::to_integer([&] {
        FlintInteger d;
        fmpz_set(d.raw(), fmpq_poly_denref(g.raw()));
        return d;
    }());
    for (slong i = 0; i <= fmpz_poly_degree(num); ++i) {
        if (fmpz_is_zero(num->coeffs + i)) continue;
        FlintInteger c;
        fmpz_set(c.raw(), num->coeffs + i);
        mpq_class q(c.to_integer(), den);
        q.canonicalize();
        Monomial e(n, 0);
        if (n > 0) e[v] = static_cast<std::uint32_t>(i);
        out.terms.emplace(std::move(e), std::move(q));
    }
    fmpz_poly_clear(num);
    return std::vector<GbPoly>{std::move(out)};
}

}  // namespace quenlith::poly::groebner
