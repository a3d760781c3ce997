/*
 * Turns the residue poles of a function on y² = P into input for trager_log_part and hands back
 * its verdict. Two configurations are taken, one quadratic factor or a list of linear ones.
 * Residues become rational vectors of the shared length in.dim, matched to their places by index,
 * so in.dim must be fixed before add_divisor_places or any residue vector is built. A builder that
 * gives no input leads decide to answer NotHandled.
 */
#include "integrate/algebraic/genus_zero.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "flint/factor.hpp"
#include "integrate/algebraic/alg_tower.hpp"
#include "integrate/algebraic/trager_log.hpp"

namespace quenlith::integrate::algebraic {

namespace {

using poly::qpoly_add;
using poly::qpoly_degree;
using poly::qpoly_mul;
using poly::qpoly_scale;
using poly::qpoly_sub;
using poly::qpoly_trim;

mpq_class entry(std::span<const mpq_class> u, std::size_t i) { return i < u.size() ? u[i] : mpq_class(0); }

// Pads with zeros to n coordinates. Callers pass residues already reduced modulo the defining
// polynomial, so resizing drops no coefficient of theirs.
std::vector<mpq_class> fit(QPoly v, std::size_t n) {
    v = qpoly_trim(std::move(v));
    v.resize(n);
    return v;
}

// x and y are polynomials in a root T of theta: theta = T² − 3 with y = {0, 2} is the point where
// y = 2√3.
AlgebraicPlace place_over(const QPoly& theta, QPoly x, QPoly y) {
    return AlgebraicPlace{theta, std::move(x), std::move(y), mpz_class(0), false};
}

// The residue-divisor places with rational residues, each on the coordinate
// of 1, ahead of the algebraic places.
void add_divisor_places(TragerInput& in, const QPoly& p, std::span<const RatFn> weights) {
    // The assignment replaces in.places. One loop over the joined list then keeps place_residues
    // in the same order; v[0] needs in.dim ≥ 1.
    in.places = residue_divisor_finite(2, p, weights);
    for (auto& pl : residue_divisor_infinite(2, p, weights)) in.places.push_back(std::move(pl));
    for (const DivisorPlace& pl : in.places) {
        std::vector<mpq_class> v(in.dim);
        v[0] = pl.second.residue;
        in.place_residues.push_back(std::move(v));
    }
}

LogPartAnswer decide(const std::optional<TragerInput>& in, const QPoly& p) {
    if (!in) return LogPartAnswer::not_handled();
    return LogPartAnswer::from(trager_log_part(2, p, in->places, in->place_residues, in->algebraic_places,
                                               in->algebraic_residues, in->dim));
}

}  // namespace

// v and num·den differ by the square den², so they share a kernel: 8/9 gives 72 = 2³·3² and hence
// 2, and −1/2 gives −2. Zero gives 0.
std::optional<mpz_class> squarefree_kernel(const mpq_class& v) {
    const mpz_class n = v.get_num() * v.get_den();
    if (sgn(n) == 0) return mpz_class(0);
    const mpz_class m = abs(n);
    if (mpz_sizeinbase(m.get_mpz_t(), 2) > kMaxSquarefreeKernelBits) return std::nullopt;
    // Where the factorisation's sieve has no room, the kernel stays unknown.
    auto rec = flint::factor_integer(m);
    if (!rec) return std::nullopt;
    mpz_class acc = 1;
    for (const auto& [p, e] : *rec)
        if (e % 2 == 1) acc *= p;
    return sgn(n) < 0 ? mpz_class(-acc) : acc;
}

// u(X + c) for u = u0 + u1·X. Coefficients beyond u1 are ignored, so u must be linear or constant.
QPoly translate_linear(const mpq_class& c, std::span<const mpq_class> u) {
    const mpq_class u0 = entry(u, 0), u1 = entry(u, 1);
    return qpoly_trim({u0 + u1 * c, u1});
}

QPoly qpoly_add_rational(const mpq_class& c, const QPoly& p) {
    // The zero polynomial is an empty list without an r[0]. Trimming covers the opposite case: 2
    // added to {−2} gives the empty list.
    QPoly r = p.empty() ? QPoly{c} : p;
    if (!p.empty()) r[0] += c;
    return qpoly_trim(std::move(r));
}

QPoly eval_linear_mod(const QPoly& m, std::span<const mpq_class> u, const QPoly& y) {
    return qpoly_rem(qpoly_add(QPoly{entry(u, 0)}, qpoly_scale(y, entry(u, 1))), m);
}

QPoly qpoly_mulmod(const QPoly& m, const QPoly& a, const QPoly& b) { return qpoly_rem(qpoly_mul(a, b), m); }

std::optional<TragerInput> quadratic_pole_input(const QPoly& p, std::span<const RatFn> weights,
                                                std::span<const LogPartResidue> residues) {
    if (residues.size() != 1 || residues[0].degree != 2) return std::nullopt;
    const QPoly f = qpoly_trim(residues[0].factor);
    if (qpoly_degree(f) != 2) return std::nullopt;
    // Completes the square: x² − 2x − 1 gives h = −1, c = 1, D = 2, so the poles are 1 ± √2 and m
    // = X² − 2.
    const mpq_class pc = f[1] / f[2], qc = f[0] / f[2], h = pc / 2, c = -h, D = h * h - qc;
    const QPoly m{-D, mpq_class(0), mpq_class(1)};
    // At a pole X = x − c satisfies X² = D, so P and the residues there are
    // linear in X.
    const QPoly pm = translate_linear(c, qpoly_rem(p, f));
    const QPoly r1 = translate_linear(c, residues[0].a_residue);
    const QPoly r2 = translate_linear(c, residues[0].b_residue);
    TragerInput in;
    if (auto q = galois_tower_quartic(m, pm)) {
        const QPoly& A = q->minpoly;
        in.dim = qpoly_degree(A) >= 2 ? static_cast<std::uint64_t>(qpoly_degree(A)) : 1;
        // The residue at one pole, r1(α) + r2(α)·β. Substituting the same conjugate s into α, β
        // and rho keeps each place matched to its residue.
        const QPoly rho =
            qpoly_rem(qpoly_add(qpoly_compose_mod(r1, q->alpha, A),
                                qpoly_rem(qpoly_mul(qpoly_compose_mod(r2, q->alpha, A), q->beta), A)),
                      A);
        for (const QPoly& s : q->conjugates) {
            in.algebraic_places.push_back(place_over(A, qpoly_add_rational(c, qpoly_compose_mod(q->alpha, s, A)),
                                                     qpoly_compose_mod(q->beta, s, A)));
            in.algebraic_residues.push_back(fit(qpoly_compose_mod(rho, s, A), in.dim));
        }
    } else if (auto o = galois_tower_octic(m, pm)) {
        const QPoly& M = o->minpoly;
        in.dim = qpoly_degree(M) >= 2 ? static_cast<std::uint64_t>(qpoly_degree(M)) : 1;
        const QPoly neg_alpha = qpoly_scale(o->alpha, mpq_class(-1));
        const QPoly v1 = eval_linear_mod(M, r1, o->alpha), v2 = eval_linear_mod(M, r2, o->alpha);
        const QPoly v3 = eval_linear_mod(M, r1, neg_alpha), v4 = eval_linear_mod(M, r2, neg_alpha);
        const QPoly w2 = qpoly_mulmod(M, v2, o->beta), w4 = qpoly_mulmod(M, v4, o->beta_conj);
        const QPoly xa = qpoly_add_rational(c, o->alpha), xb = qpoly_add_rational(c, neg_alpha);
        in.algebraic_places = {place_over(M, xa, o->beta), place_over(M, xa, qpoly_scale(o->beta, mpq_class(-1))),
                               place_over(M, xb, o->beta_conj),
                               place_over(M, xb, qpoly_scale(o->beta_conj, mpq_class(-1)))};
        // Same order as the places above: changing the sign of y flips the r2 term, so v1 + w2
        // belongs to (xa, β) and v1 − w2 to (xa, −β).
        for (const QPoly& r : {qpoly_add(v1, w2), qpoly_sub(v1, w2), qpoly_add(v3, w4), qpoly_sub(v3, w4)})
            in.algebraic_residues.push_back(fit(r, in.dim));
    } else {
        return std::nullopt;
    }
    add_divisor_places(in, p, weights);
    return in;
}

// Works in two passes, because in.dim depends on how many distinct kernels the first one finds. An
// empty residue list still gives an input, with dim 1 and the divisor places alone.
std::optional<TragerInput> rational_poles_input(const QPoly& p, std::span<const RatFn> weights,
                                                std::span<const LogPartResidue> residues) {
    struct Pole {
        mpq_class x0, v;
        mpz_class s;
    };
    std::vector<Pole> poles;
    std::vector<mpz_class> kernels;
    for (const LogPartResidue& r : residues) {
        if (r.degree != 1) return std::nullopt;
        const QPoly f = qpoly_trim(r.factor);
        if (qpoly_degree(f) != 1) return std::nullopt;
        const mpq_class x0 = -f[0] / f[1];
        const mpq_class v = poly::qpoly_eval(p, x0);
        // At a zero of P the two points over x0 coincide. A nonzero v also gives a nonzero kernel,
        // which the division by pole.s relies on.
        if (sgn(v) == 0) return std::nullopt;
        auto s = squarefree_kernel(v);
        if (!s) return std::nullopt;
        if (std::find(kernels.begin(), kernels.end(), *s) == kernels.end()) kernels.push_back(*s);
        poles.push_back({x0, v, *s});
    }
    TragerInput in;
    in.dim = kernels.size() + 1;
    add_divisor_places(in, p, weights);
    for (std::size_t i = 0; i < poles.size(); ++i) {
        const Pole& pole = poles[i];
        // The quotient is the square part of v: v = 12 has s = 3, so w = 4, t = 2 and y = ±2√3.
        const mpq_class w = pole.v / mpq_class(pole.s);
        if (sgn(w) < 0) return std::nullopt;
        auto t = exact_rational_sqrt(w);
        if (!t) return std::nullopt;
        const mpq_class c = entry(residues[i].a_residue, 0), d = entry(residues[i].b_residue, 0);
        const auto j = static_cast<std::size_t>(std::find(kernels.begin(), kernels.end(), pole.s) - kernels.begin()) + 1;
        const QPoly theta{mpq_class(-pole.s), mpq_class(0), mpq_class(1)};
        for (int eps : {1, -1}) {
            const mpq_class et = eps * *t;
            in.algebraic_places.push_back(place_over(theta, QPoly{pole.x0}, QPoly{mpq_class(0), et}));
            std::vector<mpq_class> vec(in.dim);
            vec[0] = c;
            // Coordinate 0 holds the rational part and coordinate j the multiple of √s, so poles
            // with equal kernels share j. With d = 5 and t = 2 the two points get 10 and −10.
            vec[j] = mpq_class(eps) * d * *t;
            in.algebraic_residues.push_back(std::move(vec));
        }
    }
    return in;
}

LogPartAnswer log_part_quadratic_pole(const QPoly& p, std::span<const RatFn> weights,
                                      std::span<const LogPartResidue> residues) {
    return decide(quadratic_pole_input(p, weights, residues), p);
}

LogPartAnswer log_part_rational_poles(const QPoly& p, std::span<const RatFn> weights,
                                      std::span<const LogPartResidue> residues) {
    return decide(rational_poles_input(p, weights, residues), p);
}

}  // namespace quenlith::integrate::algebraic
