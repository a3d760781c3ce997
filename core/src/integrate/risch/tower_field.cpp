/*
 * Computes exactly in the field Q(x)(θ), with elements held as fractions of θ-polynomials over
 * Q(x), and searches there for solutions y of y' + f·y = g. TExpr::create brings each fraction it
 * is given to one normal form, which is what lets the solvers compare elements with ==. The search
 * guesses a denominator, applies y' + f·y to every monomial over it, matches coefficients to get a
 * linear system over Q, solves that and substitutes the result back. The radical functions do the
 * same for vectors y_0 … y_(n−1) that stand for Σ y_k·r^k with r^n = a. An empty answer from a
 * search means that no solution of the tried shapes was found, not that none exists.
 */
#include "integrate/risch/tower_field.hpp"

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "field/linear_system.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::field {
// An explicit instantiation has to stand in a namespace that encloses the template, hence the
// separate block for field.
template class AlgExt<integrate::risch::TowerField<integrate::risch::Exp>>;
template class AlgExt<integrate::risch::TowerField<integrate::risch::Log>>;
}  // namespace quenlith::field

namespace quenlith::integrate::risch {

using namespace poly;
using namespace field;

namespace {

using TPoly = std::vector<RatFn>;
const RatFnField kQx;

TPoly to_poly(std::span<const RatFn> s) { return TPoly(s.begin(), s.end()); }

RatFn ratfn_const(const mpq_class& c) { return RatFn::create(QPoly{c}, qpoly_one()); }

// a·α in Z[θ, x] (θ is variable 0), with α ∈ Q[x] the nonzero factor that
// clears the denominators of a.
struct Cleared {
    FlintMPoly p;
    // The polynomial lcm of the denominators times the integer d that clears the remaining
    // rational coefficients.
    QPoly alpha;
};

// Works in two passes, because d must be complete before a term can be written. For a = 1/x + θ/2
// the lcm is x, the rows become 1 and x/2, d is 2, and the result is p = 2 + x·θ with alpha = 2x.
Cleared to_integer_bivariate(const TPoly& a, const std::shared_ptr<FlintMPolyCtx>& ctx) {
    QPoly l = qpoly_one();
    for (const RatFn& c : a) l = qpoly_lcm(l, c.den);
    std::vector<QPoly> rows;
    rows.reserve(a.size());
    mpz_class d = 1;
    for (const RatFn& c : a) {
        rows.push_back(qpoly_mul(c.num, qpoly_quo(l, c.den)));
        for (const mpq_class& q : rows.back()) mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), q.get_den_mpz_t());
    }
    Cleared out{FlintMPoly(ctx), qpoly_scale(l, mpq_class(d))};
    fmpz_t z;
    fmpz_init(z);
    mpz_class t;
    flint::flint_ulong exps[2];
    for (std::size_t j = 0; j < rows.size(); ++j)
        for (std::size_t i = 0; i < rows[j].size(); ++i) {
            // FLINT's canonical form has no zero terms, and a pushed term is stored as given.
            if (sgn(rows[j][i]) == 0) continue;
            mpz_divexact(t.get_mpz_t(), d.get_mpz_t(), rows[j][i].get_den_mpz_t());
            t *= rows[j][i].get_num();
            fmpz_set_mpz(z, t.get_mpz_t());
            exps[0] = j;
            exps[1] = i;
            fmpz_mpoly_push_term_fmpz_ui(out.p.raw(), z, exps, ctx->raw());
        }
    fmpz_clear(z);
    // Terms were pushed by rising exponents, while FLINT needs them in its monomial order. Each
    // exponent pair occurs once, so there are no like terms to combine.
    fmpz_mpoly_sort_terms(out.p.raw(), ctx->raw());
    return out;
}

// The coefficients in θ of a nonzero p, as polynomials in x.
std::vector<QPoly> theta_rows(const FlintMPoly& p) {
    // Rows grow only when a term needs them, so the last row is the nonzero leading coefficient in
    // θ, which theta_gcd_bivariate relies on. A power of θ that p lacks leaves an empty row.
    const auto& ctx = p.ctx();
    std::vector<QPoly> rows;
    fmpz_t z;
    fmpz_init(z);
    mpz_class t;
    flint::flint_ulong exps[2];
    for (slong k = 0, len = fmpz_mpoly_length(p.raw(), ctx->raw()); k < len; ++k) {
        fmpz_mpoly_get_term_coeff_fmpz(z, p.raw(), k, ctx->raw());
        fmpz_mpoly_get_term_exp_ui(exps, p.raw(), k, ctx->raw());
        const auto j = static_cast<std::size_t>(exps[0]), i = static_cast<std::size_t>(exps[1]);
        if (rows.size() <= j) rows.resize(j + 1);
        if (rows[j].size() <= i) rows[j].resize(i + 1);
        fmpz_get_mpz(t.get_mpz_t(), z);
        rows[j][i] = mpq_class(t);
    }
    fmpz_clear(z);
    return rows;
}

// Σ rows_j·θ^j · scale / alpha over Q(x).
TPoly scaled_theta_poly(std::vector<QPoly> rows, const QPoly& scale, const QPoly& alpha) {
    TPoly out;
    out.reserve(rows.size());
    for (QPoly& r : rows) out.push_back(RatFn::create(qpoly_mul(r, scale), alpha));
    return fpoly_trim(kQx, std::move(out));
}

// The monic gcd g of two nonzero a, b over Q(x) and the cofactors a/g, b/g.
// It is the gcd over Z[x] of the cleared polynomials up to a unit of Q(x)
// (Gauss's lemma); FLINT's sparse bivariate gcd avoids the remainder sequence
// over Q(x), whose coefficients swell. None when FLINT declines.
struct ThetaGcd {
    TPoly g, a_cofactor, b_cofactor;
};

std::optional<ThetaGcd> theta_gcd_bivariate(const TPoly& a, const TPoly& b) {
    const auto ctx = FlintMPolyCtx::create(2);
    const Cleared ca = to_integer_bivariate(a, ctx), cb = to_integer_bivariate(b, ctx);
    FlintMPoly g(ctx), qa(ctx), qb(ctx);
    if (!fmpz_mpoly_gcd(g.raw(), ca.p.raw(), cb.p.raw(), ctx->raw()) || fmpz_mpoly_is_zero(g.raw(), ctx->raw()))
        return std::nullopt;
    // Besides checking the gcd, these calls produce the quotients qa and qb that the cofactors are
    // built from.
    if (!fmpz_mpoly_divides(qa.raw(), ca.p.raw(), g.raw(), ctx->raw()) ||
        !fmpz_mpoly_divides(qb.raw(), cb.p.raw(), g.raw(), ctx->raw()))
        panic("a gcd divides both of its operands");
    std::vector<QPoly> rows = theta_rows(g);
    // g is divided by its leading coefficient beta to become monic, so the cofactors are
    // multiplied by beta to keep the products equal to a and b. For a = 2x·θ + 2x² and g = x·θ +
    // x², beta is x, the monic gcd is θ + x and the cofactor is 2·x = 2x. beta must be taken
    // before the loop below moves the rows out.
    const QPoly beta = qpoly_trim(rows.back());
    ThetaGcd out;
    for (QPoly& r : rows) out.g.push_back(RatFn::create(std::move(r), beta));
    out.g = fpoly_trim(kQx, std::move(out.g));
    out.a_cofactor = scaled_theta_poly(theta_rows(qa), beta, ca.alpha);
    out.b_cofactor = scaled_theta_poly(theta_rows(qb), beta, cb.alpha);
    return out;
}

// The monic gcd alone: the cofactors of the extended algorithm are dropped
// anyway, and they cost as much again as the gcd.
TPoly theta_gcd(TPoly a, TPoly b) {
    while (!b.empty()) a = std::exchange(b, fpoly_divrem(kQx, a, b).second);
    // Only two zero operands end here with an empty a, which has no leading coefficient to divide
    // by.
    if (a.empty()) return a;
    auto inv = kQx.inverse(a.back());
    if (!inv) panic("nonzero ℚ(x) leading coeff is invertible");
    return fpoly_scale(kQx, a, *inv);
}

}  // namespace

// Establishes the normal form: both sides trimmed, no common factor in θ, den monic, and zero as
// {} over {1}. Equal elements therefore have equal vectors. For (θ² − 1)/(2θ − 2) the gcd θ − 1
// cancels to (θ + 1)/2, and the scaling then gives (θ/2 + 1/2)/1. A zero denominator panics, so
// callers must rule it out first.
TExpr TExpr::create(std::vector<RatFn> num, std::vector<RatFn> den) {
    num = fpoly_trim(kQx, std::move(num));
    den = fpoly_trim(kQx, std::move(den));
    if (den.empty()) panic("TExpr: zero denominator");
    if (num.empty()) return {{}, {RatFn::from_i64(1)}};
    // A constant in θ on either side has gcd 1 with the other.
    if (num.size() > 1 && den.size() > 1) {
        // When FLINT gives a gcd its cofactors already are the reduced fraction; the Euclidean gcd
        // with two divisions is the fallback. A gcd of size 1 is constant in θ and leaves nothing
        // to cancel.
        if (auto c = theta_gcd_bivariate(num, den)) {
            if (c->g.size() > 1) {
                num = std::move(c->a_cofactor);
                den = std::move(c->b_cofactor);
            }
        } else if (const TPoly g = theta_gcd(num, den); g.size() > 1) {
            num = fpoly_divrem(kQx, num, g).first;
            den = fpoly_divrem(kQx, den, g).first;
        }
    }
    if (den.back() != RatFn::from_i64(1)) {
        auto inv = kQx.inverse(den.back());
        if (!inv) panic("nonzero ℚ(x) leading coeff is invertible");
        num = fpoly_scale(kQx, num, *inv);
        den = fpoly_scale(kQx, den, *inv);
    }
    return {std::move(num), std::move(den)};
}

// Goes through create so that a zero c is trimmed to the empty numerator that is_zero and ==
// expect.
TExpr TExpr::from_ratfn(RatFn c) { return create({std::move(c)}, {RatFn::from_i64(1)}); }
TExpr TExpr::from_i64(std::int64_t n) { return from_ratfn(RatFn::from_i64(n)); }
TExpr TExpr::theta() { return create({RatFn::from_i64(0), RatFn::from_i64(1)}, {RatFn::from_i64(1)}); }

// c·x^i·θ^j, so monomial(2, 1, 3) is 3x·θ²: the exponent of θ comes first.
TExpr TExpr::monomial(std::size_t j, std::size_t i, const mpq_class& c) {
    QPoly p(i + 1);
    p[i] = c;
    TPoly n(j, RatFn::from_i64(0));
    n.push_back(RatFn::create(std::move(p), qpoly_one()));
    return create(std::move(n), {RatFn::from_i64(1)});
}

TExpr TExpr::add(const TExpr& a, const TExpr& b) {
    return create(fpoly_add(kQx, fpoly_mul(kQx, a.num, b.den), fpoly_mul(kQx, b.num, a.den)),
                  fpoly_mul(kQx, a.den, b.den));
}

TExpr TExpr::mul(const TExpr& a, const TExpr& b) {
    return create(fpoly_mul(kQx, a.num, b.num), fpoly_mul(kQx, a.den, b.den));
}

TExpr TExpr::neg(const TExpr& a) { return create(fpoly_scale(kQx, a.num, RatFn::neg(RatFn::from_i64(1))), a.den); }

// The leading coefficient of a.num need not be 1, so swapping the two sides calls for create to
// make the new denominator monic.
std::optional<TExpr> TExpr::inverse(const TExpr& a) {
    if (a.num.empty()) return std::nullopt;
    return create(a.den, a.num);
}

// (n/d)' = (n'·d − n·d')/d². The caller supplies the derivatives dn and dd, so the same code
// serves exp and log levels.
TExpr TExpr::quotient_rule(std::span<const RatFn> n, std::span<const RatFn> d, std::span<const RatFn> dn,
                           std::span<const RatFn> dd) {
    const TPoly N = to_poly(n), D = to_poly(d);
    TPoly p = fpoly_mul(kQx, to_poly(dn), D);
    TPoly q = fpoly_scale(kQx, fpoly_mul(kQx, N, to_poly(dd)), RatFn::neg(RatFn::from_i64(1)));
    return create(fpoly_add(kQx, p, q), fpoly_mul(kQx, D, D));
}

// Here θ' = w·θ, so (a_i·θ^i)' = (a_i' + i·w·a_i)·θ^i and no power of θ changes. With w = 1, x·θ²
// becomes (1 + 2x)·θ². The trim matters for a constant such as {5}, whose derivative must be the
// empty polynomial.
template <>
std::vector<RatFn> theta_poly_derivative<Exp>(std::span<const RatFn> a, const RatFn& w) {
    TPoly out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out.push_back(RatFn::add(RatFn::derivative(a[i]),
                                 kQx.mul(kQx.mul(RatFn::from_i64(static_cast<std::int64_t>(i)), w), a[i])));
    return fpoly_trim(kQx, std::move(out));
}

// Here θ' = w, so a_i·θ^i gives a_i'·θ^i and also i·w·a_i·θ^(i−1), which is added to the entry
// below. A constant leading coefficient lowers the degree: θ² first gives {0, 2w, 0} and is
// trimmed to 2w·θ.
template <>
std::vector<RatFn> theta_poly_derivative<Log>(std::span<const RatFn> a, const RatFn& w) {
    TPoly out(a.size(), RatFn::from_i64(0));
    if (a.empty()) return out;
    out[0] = RatFn::add(out[0], RatFn::derivative(a[0]));
    for (std::size_t i = 1; i < a.size(); ++i) {
        out[i] = RatFn::add(out[i], RatFn::derivative(a[i]));
        out[i - 1] = RatFn::add(out[i - 1], kQx.mul(kQx.mul(RatFn::from_i64(static_cast<std::int64_t>(i)), w), a[i]));
    }
    return fpoly_trim(kQx, std::move(out));
}

// Returns e.den times the lcm L of all x-denominators in e, a polynomial in both θ and x that also
// makes e polynomial when multiplied by it. For e = θ/(θ + 1/x), L is x, the result is x·θ + 1,
// and the product is x·θ.
TExpr TExpr::clearing_denominator(const TExpr& e) {
    QPoly L = qpoly_one();
    for (const auto* v : {&e.num, &e.den})
        for (const RatFn& c : *v) L = qpoly_lcm(L, c.den);
    return create(fpoly_mul(kQx, e.den, TPoly{RatFn::from_poly(L)}), {RatFn::from_i64(1)});
}

// --- Linear solving ---------------------------------------------------------

std::vector<RatFn> theta_poly_lcm(std::span<const RatFn> a, std::span<const RatFn> b) {
    // A zero operand is ignored instead of making the lcm zero. The result is a·b divided by the
    // monic gcd, so it is monic when both operands are.
    TPoly A = fpoly_trim(kQx, to_poly(a)), B = fpoly_trim(kQx, to_poly(b));
    if (A.empty()) return B;
    if (B.empty()) return A;
    if (auto c = theta_gcd_bivariate(A, B)) return fpoly_mul(kQx, c->a_cofactor, B);
    const TPoly g = theta_gcd(A, B);
    return fpoly_divrem(kQx, fpoly_mul(kQx, A, B), g).first;
}

namespace {

// Appends the rows of Σ c_k·e_k = g; false when the total would pass
// kMaxTowerSystemRows. `at` reads coordinate `coord` of term k (null = zero).
template <class At>
bool append_coefficient_rows(QSystem& sys, std::size_t w, At at, const TExpr& g) {
    // The c_k are rational constants, so both sides agree exactly when each coefficient of θ^M·x^i
    // does, and each such pair gives one row. Take terms 1/θ and x with g = (2 + 3x·θ)/θ: over s =
    // θ they become 1, x·θ and 2 + 3x·θ. θ⁰ gives c_0 = 2, and θ¹ gives the row 0 = 0 for x⁰ and
    // c_1 = 3 for x¹.
    static const TExpr zero = TExpr::from_i64(0);
    TPoly s{RatFn::from_i64(1)};
    for (std::size_t k = 0; k < w; ++k) {
        const TExpr* e = at(k);
        s = theta_poly_lcm(s, (e ? *e : zero).den);
    }
    s = theta_poly_lcm(s, g.den);
    // s is a multiple of every denominator used here, so the division leaves no remainder.
    auto over_s = [&](const TExpr& e) { return fpoly_mul(kQx, e.num, fpoly_divrem(kQx, s, e.den).first); };
    std::vector<TPoly> r(w);
    std::size_t L = 0;
    for (std::size_t k = 0; k < w; ++k) {
        const TExpr* e = at(k);
        if (e && !e->is_zero()) r[k] = over_s(*e);
        L = std::max(L, r[k].size());
    }
    const TPoly rg = over_s(g);
    L = std::max(L, rg.size());
    const RatFn zr = RatFn::from_i64(0);
    for (std::size_t M = 0; M < L; ++M) {
        auto at_m = [&](const TPoly& p) -> const RatFn& { return M < p.size() ? p[M] : zr; };
        // X clears the x-denominators for this power of θ alone. The whole equation is multiplied
        // by it, right-hand side included, so the solutions stay the same.
        QPoly X = qpoly_one();
        for (std::size_t k = 0; k < w; ++k) X = qpoly_lcm(X, at_m(r[k]).den);
        X = qpoly_lcm(X, at_m(rg).den);
        auto over_x = [&](const RatFn& q) {
            return q.num.empty() ? QPoly{} : qpoly_mul(q.num, qpoly_divrem(X, q.den).first);
        };
        std::vector<QPoly> P(w);
        std::size_t Y = 0;
        for (std::size_t k = 0; k < w; ++k) {
            P[k] = over_x(at_m(r[k]));
            Y = std::max(Y, P[k].size());
        }
        const QPoly h = over_x(at_m(rg));
        Y = std::max(Y, h.size());
        // The cap counts rows from earlier calls on the same sys as well, so the radical system is
        // limited as a whole. Rows already added stay in sys, but both callers drop it on failure.
        if (sys.rows.size() + Y > kMaxTowerSystemRows) return false;
        for (std::size_t i = 0; i < Y; ++i) {
            std::vector<mpq_class> row(w);
            for (std::size_t k = 0; k < w; ++k)
                if (i < P[k].size()) row[k] = P[k][i];
            sys.rows.push_back(std::move(row));
            sys.rhs.push_back(i < h.size() ? h[i] : mpq_class(0));
        }
    }
    return true;
}

}  // namespace

std::optional<QSystem> tower_coefficient_system(std::span<const TExpr> terms, const TExpr& g) {
    QSystem sys;
    if (!append_coefficient_rows(sys, terms.size(), [&](std::size_t k) { return &terms[k]; }, g)) return std::nullopt;
    return sys;
}

std::optional<QSystem> radical_coefficient_system(std::span<const std::vector<TExpr>> terms,
                                                  std::span<const TExpr> rhs, std::size_t n) {
    QSystem sys;
    const TExpr zero = TExpr::from_i64(0);
    for (std::size_t i = 0; i < n; ++i) {
        // The powers r^0 … r^(n−1) are compared one by one, so each coordinate adds its own
        // equations for the same unknowns c_k. Vectors shorter than n count as zero beyond their
        // end.
        auto at = [&](std::size_t k) -> const TExpr* { return i < terms[k].size() ? &terms[k][i] : nullptr; };
        if (!append_coefficient_rows(sys, terms.size(), at, i < rhs.size() ? rhs[i] : zero)) return std::nullopt;
    }
    return sys;
}

std::optional<std::vector<mpq_class>> tower_linear_solve_q(QRows rows, std::vector<mpq_class> rhs, std::size_t ncols) {
    // Without unknowns every equation reads 0 = rhs, so the empty solution is right exactly when
    // all right-hand sides vanish.
    if (ncols == 0) {
        if (std::any_of(rhs.begin(), rhs.end(), [](const mpq_class& c) { return sgn(c) != 0; })) return std::nullopt;
        return std::vector<mpq_class>{};
    }
    return solve_linear_system_q(std::move(rows), std::move(rhs), ncols);
}

// --- Undetermined coefficients ----------------------------------------------

std::int64_t deriv_coeff_x_degree(const RatFn& w) { return ratfn_x_degree(w); }

namespace {
// Starting from 0 keeps the result nonnegative, which the unsigned cast in tower_x_degree_bound
// depends on.
std::int64_t max_x_degree(const TExpr& e) {
    std::int64_t m = 0;
    for (const auto* v : {&e.num, &e.den})
        for (const RatFn& c : *v) m = std::max(m, ratfn_x_degree(c));
    return m;
}
}  // namespace

// If the x-degrees in f and g reach 3 and 1 and k is −1, the bound is 3 + 0 + 2 = 5. It sizes a
// trial and is no proof that solutions stay below it.
std::uint64_t tower_x_degree_bound(const TExpr& f, const TExpr& g, std::int64_t k) {
    return static_cast<std::uint64_t>(std::max(max_x_degree(f), max_x_degree(g)) + std::max<std::int64_t>(k, 0) + 2);
}

template <LevelKind K>
std::vector<TExpr> tower_denominator_candidates(const TExpr& f, const TExpr& g) {
    // Trial denominators are built from products of what clears g and f, with 1 first. Only
    // neighbours are compared for repeats: polynomial f and g with nothing to clear shrink the
    // list to {1}, while dg = 1 and df = d give 1, d, 1, d, d².
    const TExpr dg = TExpr::clearing_denominator(g), df = TExpr::clearing_denominator(f);
    const TExpr dgdf = TExpr::mul(dg, df), dgdg = TExpr::mul(dg, dg);
    const TExpr all[] = {TExpr::from_i64(1), dg, df, dgdf, dgdg, TExpr::mul(dgdg, df), TExpr::mul(dgdf, df)};
    std::vector<TExpr> out;
    for (const TExpr& c : all)
        if (out.empty() || !(out.back() == c)) out.push_back(c);
    return out;
}

namespace {

// A computed bound can only raise the degree above the fixed default, and never beyond
// kMaxTowerXDegree, which keeps the number of unknowns limited.
std::size_t ansatz_x_degree(bool use_bound, std::uint64_t b) {
    if (!use_bound) return kTowerFixedXDegree;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(b, kTowerFixedXDegree), kMaxTowerXDegree));
}

TExpr scaled(const mpq_class& c, const TExpr& b) { return TExpr::mul(TExpr::from_ratfn(ratfn_const(c)), b); }

}  // namespace

template <LevelKind K>
std::optional<TExpr> tower_rde_ansatz(const TowerField<K>& field, const TExpr& f, const TExpr& g, bool use_bound,
                                      std::uint64_t x_degree_bound) {
    // For each candidate D the unknown is y = Σ c·x^i·θ^j/D with j up to kTowerThetaDegree and i
    // up to u, which makes W unknown rationals.
    const std::vector<TExpr> C = tower_denominator_candidates<K>(f, g);
    const std::size_t u = ansatz_x_degree(use_bound, x_degree_bound);
    const std::size_t W = (kTowerThetaDegree + 1) * (u + 1);
    for (const TExpr& D : C) {
        if (D.is_zero()) continue;
        const TExpr v = TExpr::create(D.den, D.num);
        std::vector<TExpr> basis, images;
        basis.reserve(W);
        images.reserve(W);
        for (std::size_t j = 0; j <= kTowerThetaDegree; ++j)
            for (std::size_t i = 0; i <= u; ++i) {
                TExpr b = TExpr::mul(TExpr::monomial(j, i, 1), v);
                // b' + f·b is linear over Q in b, so the combination of images that equals g has
                // the same coefficients as the y that solves the equation.
                images.push_back(TExpr::add(TExpr::derivative<K>(field, b), TExpr::mul(f, b)));
                basis.push_back(std::move(b));
            }
        auto sys = tower_coefficient_system(images, g);
        // An oversized or unsolvable system rules out this denominator only, and the next one is
        // tried.
        if (!sys) continue;
        auto c = tower_linear_solve_q(std::move(sys->rows), std::move(sys->rhs), W);
        if (!c) continue;
        TExpr y = TExpr::from_i64(0);
        for (std::size_t t = 0; t < W; ++t)
            if (sgn((*c)[t]) != 0) y = TExpr::add(y, scaled((*c)[t], basis[t]));
        // Exact substitution is the condition for returning y, so neither the degree bound nor the
        // choice of D has to be proved right.
        if (TExpr::add(TExpr::derivative<K>(field, y), TExpr::mul(f, y)) == g) return y;
    }
    return std::nullopt;
}

// --- Radical extensions of a level ------------------------------------------

std::vector<TExpr> radical_pad(std::size_t n, std::span<const TExpr> v) {
    // Gives exactly n coordinates: missing ones become zero, surplus ones are dropped.
    std::vector<TExpr> out(n, TExpr::from_i64(0));
    for (std::size_t i = 0; i < std::min(n, v.size()); ++i) out[i] = v[i];
    return out;
}

template <LevelKind K>
std::optional<std::vector<TExpr>> radical_derivative(const TowerField<K>& field, const TExpr& a, std::size_t n,
                                                     std::span<const TExpr> y) {
    // From r^n = a follows r'/r = a'/(n·a), so (y_k·r^k)' = (y_k' + (k/n)·(a'/a)·y_k)·r^k and
    // coordinates never mix. For n = 3, a = x and y_1 = 1 the result is 1/(3x) at k = 1, the
    // derivative of x^(1/3).
    auto l = TExpr::log_derivative<K>(field, a);
    if (!l) return std::nullopt;
    std::vector<TExpr> out(n, TExpr::from_i64(0));
    for (std::size_t k = 0; k < n && k < y.size(); ++k) {
        out[k] = TExpr::derivative<K>(field, y[k]);
        if (k == 0 || y[k].is_zero()) continue;
        const RatFn kn = RatFn::create(QPoly{mpq_class(static_cast<unsigned long>(k))},
                                       QPoly{mpq_class(static_cast<unsigned long>(n))});
        out[k] = TExpr::add(out[k], TExpr::mul(TExpr::mul(TExpr::from_ratfn(kn), *l), y[k]));
    }
    return out;
}

std::vector<TExpr> radical_mul(const TExpr& a, std::size_t n, std::span<const TExpr> f, std::span<const TExpr> y) {
    if (f.empty() || y.empty()) return radical_pad(n, {});
    std::vector<TExpr> p(f.size() + y.size() - 1, TExpr::from_i64(0));
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i].is_zero()) continue;
        for (std::size_t j = 0; j < y.size(); ++j)
            if (!y[j].is_zero()) p[i + j] = TExpr::add(p[i + j], TExpr::mul(f[i], y[j]));
    }
    if (p.size() < n) p.resize(n, TExpr::from_i64(0));
    // Folds high powers back with r^n = a: for n = 3, r²·r² = r⁴ adds a to coordinate 1. Running
    // from the top down matters when an entry lands at n or above, since the loop then reaches it
    // later and folds it again.
    for (std::size_t m = p.size(); m-- > n;) {
        if (p[m].is_zero()) continue;
        p[m - n] = TExpr::add(p[m - n], TExpr::mul(p[m], a));
        p[m] = TExpr::from_i64(0);
    }
    p.resize(n);
    return p;
}

std::uint64_t radical_x_degree_bound(const TExpr& a, std::span<const TExpr> f, std::span<const TExpr> g,
                                     std::int64_t k) {
    // Each element is passed as both arguments to get its own bound, and the largest one over a, f
    // and g is kept.
    std::uint64_t b = tower_x_degree_bound(a, a, k);
    for (auto s : {f, g})
        for (const TExpr& e : s) b = std::max(b, tower_x_degree_bound(e, e, k));
    return b;
}

template <LevelKind K>
std::optional<std::vector<TExpr>> radical_rde_ansatz(const TowerField<K>& field, std::size_t n, const TExpr& a,
                                                     std::span<const TExpr> f, std::span<const TExpr> g) {
    if (n < 2 || n > kMaxRadicalAnsatzIndex || a.is_zero()) return std::nullopt;
    const std::uint64_t b = radical_x_degree_bound(a, f, g, deriv_coeff_x_degree(field.deriv_coeff));
    const std::vector<TExpr> F = radical_pad(n, f), G = radical_pad(n, g);
    // tower_denominator_candidates takes two elements, so the vectors are condensed into sums that
    // gather the denominators of a, a'/a, F and G. The sums only steer the choice of D; the final
    // check decides.
    TExpr sf = TExpr::add(TExpr::from_i64(0), a), sg = TExpr::from_i64(0);
    // The dereference relies on the test for a = 0 at the top, since a'/a exists for every other
    // a.
    sf = TExpr::add(sf, *TExpr::log_derivative<K>(field, a));
    for (const TExpr& e : F) sf = TExpr::add(sf, e);
    for (const TExpr& e : G) {
        sf = TExpr::add(sf, e);
        sg = TExpr::add(sg, e);
    }
    const std::vector<TExpr> C = tower_denominator_candidates<K>(sf, sg);
    const std::size_t u = ansatz_x_degree(true, b);
    const std::size_t per = (kTowerThetaDegree + 1) * (u + 1), W = n * per;
    // The left side Y' + F·Y of the equation, coordinate by coordinate. It builds the columns and
    // later checks the answer, so both use the same operator.
    auto image = [&](std::span<const TExpr> Y) -> std::optional<std::vector<TExpr>> {
        auto R = radical_derivative<K>(field, a, n, Y);
        if (!R) return std::nullopt;
        const std::vector<TExpr> M = radical_mul(a, n, F, Y);
        for (std::size_t k = 0; k < n; ++k) (*R)[k] = TExpr::add((*R)[k], M[k]);
        return R;
    };
    for (const TExpr& D : C) {
        if (D.is_zero()) continue;
        const TExpr v = TExpr::create(D.den, D.num);
        std::vector<std::vector<TExpr>> basis, images;
        basis.reserve(W);
        images.reserve(W);
        // The break leaves just the innermost loop; this flag also ends the two outer ones.
        bool ok = true;
        for (std::size_t k = 0; k < n && ok; ++k)
            for (std::size_t j = 0; j <= kTowerThetaDegree && ok; ++j)
                for (std::size_t i = 0; i <= u; ++i) {
                    std::vector<TExpr> B = radical_pad(n, {});
                    B[k] = TExpr::mul(TExpr::monomial(j, i, 1), v);
                    auto im = image(B);
                    if (!im) {
                        ok = false;
                        break;
                    }
                    images.push_back(std::move(*im));
                    basis.push_back(std::move(B));
                }
        if (!ok) continue;
        auto sys = radical_coefficient_system(images, G, n);
        if (!sys) continue;
        auto c = tower_linear_solve_q(std::move(sys->rows), std::move(sys->rhs), W);
        if (!c) continue;
        std::vector<TExpr> Y = radical_pad(n, {});
        for (std::size_t t = 0; t < W; ++t)
            if (sgn((*c)[t]) != 0) {
                // The basis was filled with k as the outermost loop, so each coordinate owns a
                // block of per entries: with per = 12, t = 30 belongs to k = 2. The other
                // coordinates of basis[t] are zero, so adding this one is enough. Reordering those
                // loops would break the formula.
                const std::size_t k = t / per;
                Y[k] = TExpr::add(Y[k], scaled((*c)[t], basis[t][k]));
            }
        auto check = image(Y);
        if (check && *check == G) return Y;
    }
    return std::nullopt;
}

// The template bodies are defined in this source file, so other translation units can link only to
// the versions instantiated here. A new template on LevelKind that is used elsewhere needs its own
// line in the macro.
#define QUENLITH_TOWER_INSTANCES(K)                                                                             \
    template std::vector<TExpr> tower_denominator_candidates<K>(const TExpr&, const TExpr&);                    \
    template std::optional<TExpr> tower_rde_ansatz<K>(const TowerField<K>&, const TExpr&, const TExpr&, bool,   \
                                                      std::uint64_t);                                           \
    template std::optional<std::vector<TExpr>> radical_derivative<K>(const TowerField<K>&, const TExpr&,        \
                                                                     std::size_t, std::span<const TExpr>);      \
    template std::optional<std::vector<TExpr>> radical_rde_ansatz<K>(const TowerField<K>&, std::size_t,         \
                                                                     const TExpr&, std::span<const TExpr>,      \
                                                                     std::span<const TExpr>);
QUENLITH_TOWER_INSTANCES(Exp)
QUENLITH_TOWER_INSTANCES(Log)
#undef QUENLITH_TOWER_INSTANCES

}  // namespace quenlith::integrate::risch
