#include "poly/univariate_factor.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/compat.hpp"
#include "flint/qseries.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly {

namespace {

using flint::flint_ulong;
using flint::FlintInteger;
using flint::FlintPoly;
using flint::NmodPoly;
using flint::QSeries;
using Factors = std::vector<std::pair<FlintPoly, std::uint32_t>>;

std::int64_t nonzero_terms(const FlintPoly& f) {
    std::int64_t n = 0;
    for (slong i = 0; i < f.length(); ++i) n += !fmpz_is_zero(f.raw()->coeffs + i);
    return n;
}

double max_bits(const FlintPoly& f) { return static_cast<double>(std::labs(fmpz_poly_max_bits(f.raw()))); }

FlintPoly primitive(FlintPoly f) {
    const FlintInteger c = f.content();
    if (fmpz_is_one(c.raw()) || c.is_zero()) return f;
    return FlintPoly::scalar_divexact(f, c);
}

Factors factors_of(const FlintPoly& f) {
    auto got = f.factor();
    if (!got) panic("factor_univariate_z: a piece is zero");
    return std::move(got->second);
}

// ---- (x + r/s)^n·a + b ----------------------------------------------------

// f primitive with a positive leading coefficient. When f = a·(x + r/s)^n + b
// with r ≠ 0, s^n·f((y - r)/s) = a·y^n + b·s^n is a binomial: its factors
// G(y) give f's as the primitive parts of G(s·x + r), irreducible since
// x -> s·x + r is invertible over Q.
std::optional<Factors> factor_shifted_binomial(const FlintPoly& f) {
    const slong n = f.degree();
    const fmpz* a = f.raw()->coeffs;
    if (n < 3 || fmpz_is_zero(a + n - 1)) return std::nullopt;
    const mpz_class an = flint::fmpz_to_mpz(a + n), an1 = flint::fmpz_to_mpz(a + n - 1),
                    an2 = flint::fmpz_to_mpz(a + n - 2);
    // The shift that clears x^(n-1) is -c with c = a_(n-1) / (n·a_n); then
    // a_(n-2) must be a_n·n(n-1)/2·c^2, as in (x + c)^n.
    mpq_class c(an1, an * n);
    c.canonicalize();
    const mpz_class r = c.get_num(), s = c.get_den();
    if (2 * an2 * s * s != an * n * (n - 1) * r * r) return std::nullopt;
    // The scaled and shifted coefficients grow by about n·(bits(s) + bits(r))
    // before the binomial shows; past the factoriser's bound the route is
    // not taken.
    const double growth = static_cast<double>(n) * static_cast<double>(mpz_sizeinbase(s.get_mpz_t(), 2) +
                                                                          mpz_sizeinbase(r.get_mpz_t(), 2) + 1);
    if (growth + max_bits(f) > static_cast<double>(kMaxFactorCoefficientBits)) return std::nullopt;

    FlintPoly scaled;
    fmpz_poly_fit_length(scaled.raw(), n + 1);
    FlintInteger sp = FlintInteger::from_i64(1);
    const FlintInteger fs = FlintInteger::from_integer(s);
    for (slong i = n; i >= 0; --i) {
        fmpz_poly_set_coeff_fmpz(scaled.raw(), i, FlintInteger::mul(f.coefficient(i), sp).raw());
        sp = FlintInteger::mul(sp, fs);
    }
    poll_cancel();
    FlintPoly shifted = FlintPoly::taylor_shift(scaled, FlintInteger::from_integer(-r));
    for (slong i = 1; i < n; ++i)
        if (!fmpz_is_zero(shifted.raw()->coeffs + i)) return std::nullopt;

    auto parts = factor_splitting_binomials(shifted);
    if (!parts) panic("factor_shifted_binomial: the binomial is zero");
    const FlintInteger fr = FlintInteger::from_integer(r);
    Factors out;
    for (auto& [g, k] : parts->second) {
        FlintPoly back = FlintPoly::taylor_shift(g, fr);
        if (s != 1) {
            FlintInteger si = FlintInteger::from_i64(1);
            for (slong i = 0; i < back.length(); ++i) {
                fmpz_mul(back.raw()->coeffs + i, back.raw()->coeffs + i, si.raw());
                si = FlintInteger::mul(si, fs);
            }
        }
        out.emplace_back(primitive(std::move(back)), k);
    }
    return out;
}

// ---- g(h(x)) ------------------------------------------------------------

// f = g(h)/L: h primitive with a positive leading coefficient and h(0) = 0,
// g integral.
struct Composition {
    FlintPoly g;
    FlintPoly h;
};

// Whether f (degree n, lc not divisible by the prime P > n) is g(h) modulo P
// with deg h = r. The h that can serve is unique up to the outer scale: the
// monic H with H(0) = 0 and deg(f/lc - H^(n/r)) < n - r, the approximate
// root, which is x^r·R(1/x) for R the (n/r)-th root of the reversed f/lc
// modulo t^r. Then f must have constant digits in base H. Every
// composition over Q reduces to one modulo P (the denominators of H and g
// hold only lc, n/r and numbers below r), so a failure here rules r out.
bool composes_modulo(const FlintPoly& f, slong r, flint_ulong P) {
    const slong n = f.degree(), m = n / r;
    NmodPoly fp(P);
    fmpz_poly_get_nmod_poly(fp.raw(), f.raw());
    if (fp.degree() != n) return false;
    const nmod_t mod = fp.raw()->mod;
    const flint_ulong inv_lc = n_invmod(fp.coefficient(n), P);
    NmodPoly rev(P);
    for (slong j = 0; j < r; ++j) rev.set_coefficient(j, nmod_mul(fp.coefficient(n - j), inv_lc, mod));
    NmodPoly lg(P), root(P);
    nmod_poly_log_series(lg.raw(), rev.raw(), r);
    nmod_poly_scalar_mul_nmod(lg.raw(), lg.raw(), n_invmod(static_cast<flint_ulong>(m) % P, P));
    nmod_poly_exp_series(root.raw(), lg.raw(), r);
    NmodPoly H(P);
    H.set_coefficient(r, 1);
    for (slong k = 1; k < r; ++k) H.set_coefficient(r - k, root.coefficient(k));
    NmodPoly q(P), rem(P);
    for (slong i = 0; i < m; ++i) {
        nmod_poly_divrem(q.raw(), rem.raw(), fp.raw(), H.raw());
        if (rem.degree() > 0) return false;
        nmod_poly_swap(fp.raw(), q.raw());
    }
    return fp.degree() == 0;
}

// The composition with deg h = r over Q, checked exactly; nothing when the
// prime's answer was a coincidence.
std::optional<Composition> compose_exactly(const FlintPoly& f, slong r) {
    const slong n = f.degree(), m = n / r;
    std::vector<mpz_class> top(static_cast<std::size_t>(r));
    for (slong j = 0; j < r; ++j) top[static_cast<std::size_t>(j)] = flint::fmpz_to_mpz(f.raw()->coeffs + n - j);
    const QSeries rev = QSeries::from_scaled(top, flint::fmpz_to_mpz(f.raw()->coeffs + n));
    QSeries lg = QSeries::log(rev, r);
    lg.scale(mpq_class(1, m));
    const QSeries root = QSeries::exp(lg, r);
    std::vector<mpq_class> hc(static_cast<std::size_t>(r) + 1);
    hc[static_cast<std::size_t>(r)] = 1;
    for (slong k = 1; k < r; ++k) hc[static_cast<std::size_t>(r - k)] = root.coefficient(k);
    const QSeries H = QSeries::from_coefficients(hc);
    Composition out;
    fmpq_poly_get_numerator(out.h.raw(), H.raw());
    out.h = primitive(std::move(out.h));

    QSeries cur, h, q, rem, g;
    fmpq_poly_set_fmpz_poly(cur.raw(), f.raw());
    fmpq_poly_set_fmpz_poly(h.raw(), out.h.raw());
    fmpq_t digit;
    fmpq_init(digit);
    bool ok = true;
    for (slong i = 0; i <= m && ok; ++i) {
        poll_cancel();
        if (i < m) {
            fmpq_poly_divrem(q.raw(), rem.raw(), cur.raw(), h.raw());
            fmpq_poly_swap(cur.raw(), q.raw());
        } else {
            fmpq_poly_swap(rem.raw(), cur.raw());
        }
        ok = rem.length() <= 1;
        if (ok) {
            fmpq_poly_get_coeff_fmpq(digit, rem.raw(), 0);
            fmpq_poly_set_coeff_fmpq(g.raw(), i, digit);
        }
    }
    fmpq_clear(digit);
    if (!ok) return std::nullopt;
    fmpq_poly_get_numerator(out.g.raw(), g.raw());
    return out;
}

// f primitive, n = deg f >= 4: the composition with the inner degree r
// smallest (the outer g largest, so that as much as possible of the work
// is g's, which splits without the inner polynomial's modular factors).
std::optional<Composition> decompose(const FlintPoly& f) {
    const slong n = f.degree();
    const fmpz* lc = f.raw()->coeffs + n;
    flint_ulong P = UWORD(1) << 62;
    do P = n_nextprime(P, 1);
    while (fmpz_fdiv_ui(lc, P) == 0);
    for (slong r = 2; 2 * r <= n; ++r) {
        if (n % r != 0) continue;
        poll_cancel();
        if (!composes_modulo(f, r, P)) continue;
        if (auto c = compose_exactly(f, r)) return c;
    }
    return std::nullopt;
}

// The primes of the proof for an outer factor of degree d start above
// 16·d^2: a polynomial with all its roots in F_p is then squarefree modulo
// most of them (two of d roots meet with chance below d^2/(2p)), and word
// operations stay cheap.
flint_ulong proof_prime_start(slong d) {
    return std::max<flint_ulong>(UWORD(1) << 16, 16 * static_cast<flint_ulong>(d) * static_cast<flint_ulong>(d));
}

// The number of irreducible factors of degree 1 or 2 of G modulo the first
// prime from proof_prime_start at which G keeps its degree and stays
// squarefree (0 when none of the first few does): two Frobenius powers, the
// cost of two tries of the proof, where a whole factorisation modulo the
// prime would cost as much as FLINT's (seconds at degree 2000). Each such
// factor is one or two factors of G(h) for a quadratic h, so many of them
// mean many modular factors of the piece.
std::int64_t low_degree_factor_count(const FlintPoly& G) {
    const slong d = G.degree();
    const fmpz* lc = G.raw()->coeffs + d;
    flint_ulong p = proof_prime_start(d);
    for (int tries = 0; tries < 8; ++tries) {
        poll_cancel();
        p = n_nextprime(p, 1);
        if (fmpz_fdiv_ui(lc, p) == 0) continue;
        NmodPoly g(p);
        fmpz_poly_get_nmod_poly(g.raw(), G.raw());
        if (!nmod_poly_is_squarefree(g.raw())) continue;
        NmodPoly y(p), frob(p), frob2(p), t(p), lin(p), quad(p);
        y.set_coefficient(1, 1);
        nmod_poly_powmod_ui_binexp(frob.raw(), y.raw(), p, g.raw());
        nmod_poly_powmod_ui_binexp(frob2.raw(), frob.raw(), p, g.raw());
        nmod_poly_sub(t.raw(), frob.raw(), y.raw());
        nmod_poly_gcd(lin.raw(), g.raw(), t.raw());
        nmod_poly_sub(t.raw(), frob2.raw(), y.raw());
        nmod_poly_gcd(quad.raw(), g.raw(), t.raw());
        return lin.degree() + (quad.degree() - lin.degree()) / 2;
    }
    return 0;
}

// Whether G(h) is proved irreducible over Q, for G irreducible over Q of
// degree >= 2 and h of degree 2, within `tries` primes. Capelli: with β a
// root of G, G(h) is irreducible exactly when h(x) - β is over Q(β). Take a
// prime p not dividing lc(G)·lc(h) with G squarefree modulo p; its prime
// ideals in Q(β) are those of the irreducible factors t of G modulo p, with
// residue fields F_p[y]/t. A factorisation of h(x) - β over Q(β) reduces
// to one of h(x) - b over F_p[y]/t (b the image of β), so when h(x) - b
// is irreducible there for one t, G(h) is irreducible over Q. For h of
// degree 2 that asks for a non-square discriminant D(b) = h1^2 - 4·h2·(h0 - b)
// in F_(p^e), e = deg t. The factors t with D(b)^((p-1)/2) = -1 are those of
// gcd(G, D^((p-1)/2) + 1); D(b) is then a non-square in F_(p^e) exactly when
// e is odd, which an odd degree of the gcd or a root in F_p shows.
bool composition_proved_irreducible(const FlintPoly& G, const FlintPoly& h, std::int64_t tries) {
    const fmpz* lc = G.raw()->coeffs + G.degree();
    const fmpz* h0 = h.raw()->coeffs;
    const fmpz* h1 = h.raw()->coeffs + 1;
    const fmpz* h2 = h.raw()->coeffs + 2;
    flint_ulong p = proof_prime_start(G.degree());
    for (std::int64_t t = 0; t < tries; ++t) {
        poll_cancel();
        p = n_nextprime(p, 1);
        if (fmpz_fdiv_ui(lc, p) == 0 || fmpz_fdiv_ui(h2, p) == 0) continue;
        NmodPoly g(p);
        fmpz_poly_get_nmod_poly(g.raw(), G.raw());
        const nmod_t mod = g.raw()->mod;
        const flint_ulong u = fmpz_fdiv_ui(h1, p), v = fmpz_fdiv_ui(h2, p), w = fmpz_fdiv_ui(h0, p);
        const flint_ulong four_v = nmod_mul(4, v, mod);
        NmodPoly D(p);
        D.set_coefficient(0, nmod_sub(nmod_mul(u, u, mod), nmod_mul(four_v, w, mod), mod));
        D.set_coefficient(1, four_v);
        NmodPoly e(p), l(p);
        nmod_poly_powmod_ui_binexp(e.raw(), D.raw(), (p - 1) / 2, g.raw());
        nmod_poly_set_coeff_ui(e.raw(), 0, nmod_add(e.coefficient(0), 1, mod));
        nmod_poly_gcd(l.raw(), g.raw(), e.raw());
        if (l.degree() < 1 || !nmod_poly_is_squarefree(g.raw())) continue;
        if (l.degree() % 2 == 1) return true;
        NmodPoly y(p), yp(p), roots(p);
        y.set_coefficient(1, 1);
        nmod_poly_powmod_ui_binexp(yp.raw(), y.raw(), p, l.raw());
        nmod_poly_sub(yp.raw(), yp.raw(), y.raw());
        nmod_poly_gcd(roots.raw(), l.raw(), yp.raw());
        if (roots.degree() >= 1) return true;
    }
    return false;
}

// The factors of G(h) for G irreducible, primitive, with a positive leading
// coefficient: FLINT's, unless h is quadratic and the piece is proved
// irreducible first. Most irreducible pieces are proved within a few primes.
// When G has k >= kProofMinLowDegreeFactors factors of degree 1 or 2 modulo
// a prime (and the piece as many or more), FLINT's recombination is slow and
// the search gets sixteen primes per such factor. The Swinnerton-Dyer S_n is
// G(x^2) with k = 2^(n-2) quadratic factors of G at most primes, and a prime
// proves it with chance 2^-n = 1/(4k): the search fails about once in
// e^4 ≈ 55, and FLINT takes over. A product U(x)·U(-x), which no prime
// proves irreducible, spends those primes before FLINT's recombination:
// 30 ms on S_5(x + 1)·S_5(1 - x), where FLINT takes 26 ms, 0.6 s on
// S_7(x + 1)·S_7(1 - x), where it takes 3.2 s.
Factors factor_composed_piece(const FlintPoly& G, const FlintPoly& h) {
    FlintPoly piece = primitive(FlintPoly::compose(G, h));
    if (h.degree() == 2 && G.degree() >= 2) {
        const std::int64_t k = low_degree_factor_count(G);
        const std::int64_t tries = k >= kProofMinLowDegreeFactors ? 16 * k : kProofFewTries;
        if (composition_proved_irreducible(G, h, tries)) {
            Factors one;
            one.emplace_back(std::move(piece), 1);
            return one;
        }
    }
    return factors_of(piece);
}

std::optional<Factors> factor_composition(const FlintPoly& f) {
    auto c = decompose(f);
    if (!c) return std::nullopt;
    auto outer = factor_univariate_z(c->g);
    if (!outer) panic("factor_composition: the outer polynomial is zero");
    Factors out;
    for (auto& [G, k] : outer->second)
        for (auto& [piece, e] : factor_composed_piece(G, c->h)) out.emplace_back(std::move(piece), k * e);
    return out;
}

}  // namespace

std::optional<FlintFactorization> factor_univariate_z(const FlintPoly& p) {
    if (p.is_zero()) return std::nullopt;
    if (p.degree() < kBinomialSplitMinDegree || nonzero_terms(p) <= 2) return factor_splitting_binomials(p);
    FlintInteger unit = p.content();
    if (fmpz_sgn(p.raw()->coeffs + p.degree()) < 0) fmpz_neg(unit.raw(), unit.raw());
    const FlintPoly f = FlintPoly::scalar_divexact(p, unit);
    std::optional<Factors> found = factor_shifted_binomial(f);
    if (!found) found = factor_composition(f);
    if (!found) return factor_splitting_binomials(p);
    // f is primitive with a positive leading coefficient, and so is the
    // product of the factors found (Gauss): they multiply to f exactly.
    order_like_split(*found);
    return FlintFactorization(std::move(unit), std::move(*found));
}

}  // namespace quenlith::poly
