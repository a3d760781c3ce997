/*
 * Looks for rational solutions y of y' + f·y = g over Q or a number field K, and for a constant c
 * that makes a minus a multiple of w the derivative of a rational function. Both take the
 * denominator h from the known side, write the unknown as a/h with a bounded degree, and solve a
 * linear system for the coefficients. The candidate is then put back into the equation, and only
 * an exact match is returned. An empty result means that no solution was found this way;
 * RdeTooLarge means the system was over the size limit and was not solved.
 */
#include "integrate/risch/rational_rde.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/panic.hpp"
#include "field/rings.hpp"
#include "flint/mat.hpp"
#include "integrate/errors.hpp"

namespace quenlith::integrate::risch {

using namespace poly;
using namespace field;

namespace {

// Numerator over denominator in lowest terms with a monic denominator; none
// when a step fails (only over a reducible K).
template <class R>
std::optional<std::pair<typename R::Poly, typename R::Poly>> lowest_terms(const R& ring, const typename R::Poly& n,
                                                                          const typename R::Poly& d) {
    auto g = ring.gcd(n, d);
    if (!g) return std::nullopt;
    auto n1 = ring.exquo(n, *g), d1 = ring.exquo(d, *g);
    if (!n1 || !d1) return std::nullopt;
    // Dividing both parts by the leading coefficient keeps the fraction and makes the denominator
    // monic: (2x+2)/(4x^2−4) becomes (1/2)/(x−1). Over a reducible K that coefficient may have no
    // inverse. d must not be zero.
    auto inv = ring.inverse(d1->back());
    if (!inv) return std::nullopt;
    return std::pair{ring.scale(*n1, *inv), ring.scale(*d1, *inv)};
}

// Zero means that g = 0, which y = 0 solves; None means that no solution can be given.
enum class Early : std::uint8_t { Zero, None };

// g = r̂/s in lowest terms, h = gcd(s, s'), t = s/h and h'; y is sought as a/h.
template <class R>
struct Denominator {
    // Differentiating raises the order of a pole by one, so with a polynomial f the denominator of
    // y has each factor of s one time fewer, which is h. For s = x^2(x+1): h = x, t = x(x+1) and
    // hp = 1.
    typename R::Poly s, rhat, h, t, hp;
};

template <class R>
std::expected<Denominator<R>, Early> prepare_g(const R& ring, const typename R::Poly& r, const typename R::Poly& s) {
    auto r0 = ring.trim(r), s0 = ring.trim(s);
    // The numerator is tested before the denominator, so a zero r answers Zero whatever s is.
    if (r0.empty()) return std::unexpected(Early::Zero);
    if (s0.empty()) return std::unexpected(Early::None);
    auto g = lowest_terms(ring, r0, s0);
    if (!g) return std::unexpected(Early::None);
    Denominator<R> d;
    d.rhat = std::move(g->first);
    d.s = std::move(g->second);
    auto h = ring.gcd(d.s, ring.derivative(d.s));
    if (!h) return std::unexpected(Early::None);
    auto t = ring.exquo(d.s, *h);
    if (!t) return std::unexpected(Early::None);
    d.h = std::move(*h);
    d.t = std::move(*t);
    d.hp = ring.derivative(d.h);
    return d;
}

// Solves A·a' + (B1 − B2)·a + c·extra = C for the N + 1 coefficients of a
// (and c when `extra` is given), equating every power of the variable.
template <class R>
std::expected<std::optional<std::vector<typename R::Elem>>, RdeTooLarge> solve_coefficients(
    const R& ring, const typename R::Poly& A, const typename R::Poly& B1, const typename R::Poly& B2,
    const typename R::Poly& C, std::int64_t N, const typename R::Poly* extra) {
    // e is the highest power that can occur on either side, and each power from 0 to e gives one
    // equation. For y' + y = x, N is 3, so there are 4 unknowns and 4 equations; the first two are
    // a_1 + a_0 = 0 and 2a_2 + a_1 = 1, and the solution is x − 1.
    std::int64_t e = std::max(N + std::max({ring.deg(A), ring.deg(B1), ring.deg(B2)}), ring.deg(C));
    if (extra) e = std::max(e, ring.deg(*extra));
    const std::int64_t rows_n = std::max<std::int64_t>(e, 0) + 1;
    const std::int64_t cols = N + 1 + (extra ? 1 : 0);
    // The limits are tested before any row is built, so an oversized system costs neither memory
    // nor time.
    if (cols > kMaxRdeUnknowns || rows_n > kMaxRdeEquations) return std::unexpected(RdeTooLarge{cols, rows_n});
    std::vector<std::vector<typename R::Elem>> rows(static_cast<std::size_t>(rows_n));
    std::vector<typename R::Elem> rhs;
    for (std::int64_t i = 0; i < rows_n; ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        row.reserve(static_cast<std::size_t>(cols));
        // The term a_j·x^j adds j·A[i−j+1] through a' and (B1−B2)[i−j] through a to the equation
        // for x^i. The indices run below 0 and past the degree, where coeff has to give 0.
        for (std::int64_t j = 0; j <= N; ++j)
            row.push_back(ring.add(ring.sub(ring.mul(ring.from_int(j), ring.coeff(A, i - j + 1)), ring.coeff(B2, i - j)),
                                   ring.coeff(B1, i - j)));
        // The column for c comes last; limited_integrate_over_k relies on this when it takes c
        // from the end of the solution.
        if (extra) row.push_back(ring.coeff(*extra, i));
        rhs.push_back(ring.coeff(C, i));
    }
    return ring.solve(std::move(rows), std::move(rhs), static_cast<std::size_t>(cols));
}

// a/h reduced, the denominator monic; y = 0 as (0, 1).
template <class R>
std::optional<std::pair<typename R::Poly, typename R::Poly>> reduce_result(const R& ring, const typename R::Poly& a,
                                                                           const typename R::Poly& h) {
    if (ring.deg(a) < 0) return std::pair{typename R::Poly{}, ring.one()};
    auto g3 = ring.gcd(a, h);
    if (!g3) return std::nullopt;
    auto num = ring.exquo(a, *g3), den = ring.exquo(h, *g3);
    if (!num || !den) return std::nullopt;
    auto m = ring.monic(*den);
    if (!m) return std::nullopt;
    return std::pair{std::move(*num), std::move(*m)};
}

// y' + f·y = g with a polynomial f, over Q or K.
template <class R>
std::expected<std::optional<std::pair<typename R::Poly, typename R::Poly>>, RdeTooLarge> rde_poly_coeff(
    const R& ring, const typename R::Poly& f, const typename R::Poly& r, const typename R::Poly& s) {
    using Result = std::optional<std::pair<typename R::Poly, typename R::Poly>>;
    auto d = prepare_g(ring, r, s);
    if (!d) return d.error() == Early::Zero ? Result(std::pair{typename R::Poly{}, ring.one()}) : Result();
    // Putting y = a/h into the equation and multiplying by t·h^2 clears all denominators: t·h·a' +
    // (t·h·f − t·h')·a = r̂·h. These are the polynomials A, B1, B2 and C.
    const auto th = ring.mul(d->t, d->h);
    const auto A = th, B1 = ring.mul(th, f), B2 = ring.mul(d->t, d->hp), C = ring.mul(d->rhat, d->h);
    const std::int64_t N = rde_degree_bound(ring.deg(d->s), ring.deg(d->rhat), ring.deg(d->h), ring.deg(f));
    auto sol = solve_coefficients(ring, A, B1, B2, C, N, nullptr);
    if (!sol) return std::unexpected(sol.error());
    if (!*sol) return Result();
    const auto a = ring.trim(std::move(**sol));
    // The check uses the equation multiplied by s·h^2 and is computed from a itself, not from the
    // matrix, so a wrong solution of the system is not returned.
    const auto lhs = ring.mul(d->s, ring.add(ring.sub(ring.mul(ring.derivative(a), d->h), ring.mul(a, d->hp)),
                                             ring.mul(ring.mul(f, a), d->h)));
    if (!ring.eq(lhs, ring.mul(d->rhat, ring.mul(d->h, d->h)))) return Result();
    return reduce_result(ring, a, d->h);
}

}  // namespace

std::string RdeTooLarge::display() const {
    return fmt::format(
        "Risch differential equation needs a linear system of {} equations in {} unknowns, beyond the limit of {} "
        "equations in {} unknowns",
        equations, unknowns, kMaxRdeEquations, kMaxRdeUnknowns);
}

IntegrationError RdeTooLarge::to_integration_error() const { return IntegrationError::not_implemented(display()); }

// The polynomial part of y has degree at most deg g + 1, reached when f = 0, and a = y·h adds deg
// h; the rest is slack. A zero polynomial may pass its degree as −1. For g = x and f = 1 the bound
// is 0 + 1 + 2 = 3, though y = x − 1 needs only 1.
std::int64_t rde_degree_bound(std::int64_t ds, std::int64_t dr, std::int64_t dh, std::int64_t df) {
    return std::max<std::int64_t>(dh, 0) + std::max({dr - ds, df, std::int64_t{0}}) + 2;
}

RationalRdeResult solve_rational_rde_poly_coeff(const QPoly& f, const QPoly& r, const QPoly& s) {
    return rde_poly_coeff(QRing{}, f, r, s);
}

// Takes f = p0/q0 and g = r/s. A zero q0 gives no solution, and a constant one is divided into p0
// so that the simpler method for polynomial f applies.
RationalRdeResult solve_rational_rde(const QPoly& p0, const QPoly& q0, const QPoly& r, const QPoly& s) {
    const QRing ring;
    const QPoly qt = qpoly_trim(q0);
    if (qt.empty()) return std::optional<QFraction>();
    if (qt.size() == 1) return solve_rational_rde_poly_coeff(qpoly_scale(qpoly_trim(p0), 1 / qt[0]), r, s);
    // The result is used without a test, since over Q every nonzero leading coefficient has an
    // inverse and qt is not zero here.
    auto f = lowest_terms(ring, qpoly_trim(p0), qt);
    const QPoly& p = f->first;
    const QPoly& q = f->second;
    auto d = prepare_g(ring, r, s);
    if (!d) return d.error() == Early::Zero ? std::optional<QFraction>(QFraction{QPoly{}, qpoly_one()})
                                            : std::optional<QFraction>();
    // The denominator q of f has to be cleared too, so the equation is multiplied by q·t·h^2:
    // q·t·h·a' + (p·t·h − q·t·h')·a = q·r̂·h.
    const QPoly qt_ = qpoly_mul(q, d->t);
    const QPoly A = qpoly_mul(qt_, d->h), B1 = qpoly_mul(p, qpoly_mul(d->t, d->h)), B2 = qpoly_mul(qt_, d->hp),
                C = qpoly_mul(qpoly_mul(q, d->rhat), d->h);
    const std::int64_t N = qpoly_degree(q) + qpoly_degree(d->h) + qpoly_degree(d->rhat) + 2;
    auto sol = solve_coefficients(ring, A, B1, B2, C, N, nullptr);
    if (!sol) return std::unexpected(sol.error());
    if (!*sol) return std::optional<QFraction>();
    const QPoly a = qpoly_trim(std::move(**sol));
    const QPoly lhs =
        qpoly_add(qpoly_mul(qt_, qpoly_sub(qpoly_mul(qpoly_derivative(a), d->h), qpoly_mul(a, d->hp))), qpoly_mul(B1, a));
    if (!qpoly_eq(lhs, C)) return std::optional<QFraction>();
    return reduce_result(ring, a, d->h);
}

KRdeResult solve_rde_over_k(const NumberField& k, const KPoly& f, const KPoly& g_num, const KPoly& g_den) {
    return rde_poly_coeff(KRing{k}, f, g_num, g_den);
}

// Looks for c in K such that a − c·(kk+1)·w is the derivative of some rational b/H. Only c is
// returned; b serves to set up and check the equation.
std::expected<LimitedIntegration, RdeTooLarge> limited_integrate_over_k(const NumberField& k, const KPoly& a_num,
                                                                        const KPoly& a_den, const KPoly& w_num,
                                                                        const KPoly& w_den, std::int64_t kk) {
    const KRing ring{k};
    const LimitedIntegration failure{LimitedOutcome::Failure, {}};
    const KPoly an = kpoly_trim(a_num), ad = kpoly_trim(a_den);
    if (ad.empty()) return failure;
    // a = 0 needs no correction, so c is 0, written as the empty element.
    if (an.empty()) return LimitedIntegration{LimitedOutcome::Constant, {}};
    const KPoly wd = kpoly_trim(w_den);
    // k + 1 without overflow: k = INT64_MAX has no successor in 64 bits, and
    // its image in K is formed from the exact integer instead.
    const NfElem kappa = kk == INT64_MAX ? nf_add(k, nf_from_int(k, kk), nf_from_int(k, 1)) : nf_from_int(k, kk + 1);
    const KPoly W = nf_is_zero(kappa) ? KPoly{} : kpoly_scale(k, w_num, kappa);
    // For kk = −1 the factor kk + 1 is 0 and no multiple of w is left to subtract, which is
    // reported apart from a failed search. A zero w ends here as well.
    if (W.empty() || wd.empty()) return LimitedIntegration{LimitedOutcome::NotApplicable, {}};
    auto G = kpoly_gcd(k, ad, wd);
    if (!G) return failure;
    auto ad1 = kpoly_exquo(k, ad, *G), wd1 = kpoly_exquo(k, wd, *G);
    if (!ad1 || !wd1) return failure;
    // L is the least common multiple of the two denominators up to a constant: for x and x(x+1), G
    // = x and L = x(x+1). Each numerator is multiplied by the factor its own denominator lacks,
    // and dividing all three by the same leading coefficient makes D monic without changing either
    // fraction.
    const KPoly L = kpoly_mul(k, ad, *wd1);
    auto inv = nf_inverse(k, L.back());
    if (!inv) return failure;
    const KPoly D = kpoly_scale(k, L, *inv), P = kpoly_scale(k, kpoly_mul(k, an, *wd1), *inv),
                Wq = kpoly_scale(k, kpoly_mul(k, W, *ad1), *inv);
    auto H = kpoly_gcd(k, D, kpoly_derivative(k, D));
    if (!H) return failure;
    auto T = kpoly_exquo(k, D, *H);
    if (!T) return failure;
    const KPoly Hp = kpoly_derivative(k, *H);
    // These are the coefficients of T·H·b' − T·H'·b + c·Wq·H = P·H, the same clearing as in
    // rde_poly_coeff with f = 0. B therefore goes in as the subtracted B2, and −1 is the degree of
    // the missing f.
    const KPoly A = kpoly_mul(k, *T, *H), B = kpoly_mul(k, *T, Hp), C = kpoly_mul(k, P, *H), Cw = kpoly_mul(k, Wq, *H);
    const std::int64_t N = rde_degree_bound(kpoly_degree(D), kpoly_degree(P), kpoly_degree(*H), -1);
    auto sol = solve_coefficients(ring, A, KPoly{}, B, C, N, &Cw);
    if (!sol) return std::unexpected(sol.error());
    if (!*sol) return failure;
    auto& x = **sol;
    // c has to be taken off before the rest is read as b, or it would count as the coefficient of
    // the next higher power.
    NfElem c = std::move(x.back());
    x.pop_back();
    const KPoly b = kpoly_trim(std::move(x));
    const KPoly lhs = kpoly_mul(k, D, kpoly_sub(k, kpoly_mul(k, kpoly_derivative(k, b), *H), kpoly_mul(k, b, Hp)));
    const KPoly rhs = kpoly_mul(k, kpoly_sub(k, P, kpoly_scale(k, Wq, c)), kpoly_mul(k, *H, *H));
    // The identity D·(b'·H − b·H') = (P − c·Wq)·H^2 is checked in full, and a c that does not
    // satisfy it counts as a failure.
    if (!kpoly_eq(lhs, rhs)) return failure;
    return LimitedIntegration{LimitedOutcome::Constant, std::move(c)};
}

}  // namespace quenlith::integrate::risch
