/*
 * Integrates Σ wⱼ·yʲ with y = √P on a genus-one curve as an algebraic part plus one rational
 * multiple of a logarithm, or gives none. Hermite reduction and then a reduction at infinity split
 * off the algebraic part. The residues of the rest form a divisor, which find_order must report as
 * torsion; its points are added on a short Weierstrass curve. A principal multiple of it yields
 * line factors, rewritten in x and y as the argument of the logarithm. Curve, place map and
 * back-substitution must come from the same model. A double check and a ball check decide whether
 * the result is returned.
 */
#include "integrate/algebraic/genus1_log.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "integrate/algebraic/elliptic.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/hermite_curve.hpp"
#include "integrate/algebraic/residues.hpp"
#include "integrate/risch/derivative.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::algebraic {

using kernel::ExprId;
using kernel::ExprPool;
using field::RatFn;

namespace {

// U and V of the cubic model v² = c3·u³ + c2·u² + … as expressions, and the
// part c3·V of the line factors (the root model folds (x − r)^−2 into it).
struct BackMap {
    mpq_class c3;
    mpq_class c2;
    ExprId u = 0;
    ExprId c3v = 0;
};

// Puts x = c3·u + c2/3 and y = c3·v into x − x0 for a vertical line, and into y − slope·x −
// intercept otherwise. With c3 = 1, c2 = 3, slope 2 and intercept 1 the line becomes v − 2u − 3.
ExprId line_to_expr(const BackMap& m, const LineFactor& l, const ExprPool& pool) {
    if (l.kind == LineFactor::Kind::Vertical) {
        const mpq_class c = m.c2 / 3 - l.x0;
        return pool.add({pool.mul({pool.number(m.c3), m.u}), pool.number(c)});
    }
    const mpq_class lc = -l.slope * m.c3;
    const mpq_class c = -(l.slope * m.c2) / 3 - l.intercept;
    return pool.add({m.c3v, pool.mul({pool.number(lc), m.u}), pool.number(c)});
}

ExprId lines_product(const ExprPool& pool, const BackMap& m, const std::vector<LineFactor>& lines) {
    if (lines.empty()) return pool.integer(1);
    std::vector<ExprId> f;
    f.reserve(lines.size());
    for (const LineFactor& l : lines) f.push_back(line_to_expr(m, l, pool));
    return pool.mul(std::move(f));
}

ExprId shifted_var(ExprId var, const mpq_class& r, const ExprPool& pool) {
    return pool.add({var, pool.number(mpq_class(-r))});
}

// The cubic is its own model: u is the variable and v is y.
BackMap cubic_back_map(const mpq_class& c3, const mpq_class& c2, ExprId y, ExprId var, const ExprPool& pool) {
    return {c3, c2, var, pool.mul({pool.number(c3), y})};
}

// Must stay the same substitution as map_place_root, u = 1/(x − r) and v = y/(x − r)², or the line
// factors would vanish at other places than the divisor's.
BackMap root_back_map(const mpq_class& r, const mpq_class& c3, const mpq_class& c2, ExprId y, ExprId var,
                      const ExprPool& pool) {
    const ExprId xr = shifted_var(var, r, pool);
    return {c3, c2, pool.pow(xr, pool.integer(-1)),
            pool.mul({pool.number(c3), y, pool.pow(xr, pool.integer(-2))})};
}

BackMap point_back_map(const QuarticCubicMap& map, const mpq_class& c3, const mpq_class& c2, ExprId y, ExprId var,
                       const ExprPool& pool) {
    const ExprId xe = shifted_var(var, map.e, pool);
    // Solves y = f + α·ξ + w·ξ² for w, where ξ = x − e.
    const ExprId w = pool.mul({pool.add({y, pool.number(mpq_class(-map.f)),
                                         pool.mul({pool.number(mpq_class(-map.alpha)), xe})}),
                               pool.pow(xe, pool.integer(-2))});
    // Putting that y into y² = P and dividing by ξ² leaves a quadratic in ξ with leading
    // coefficient w² − d4 and middle coefficient 2α·w − d3. v is the derivative of this quadratic
    // in ξ, so v² is its discriminant, which is a cubic in w.
    const ExprId v = pool.add(
        {pool.mul({pool.integer(2), pool.add({pool.pow(w, pool.integer(2)), pool.number(mpq_class(-map.d4))}),
                   xe}),
         pool.number(mpq_class(-map.d3)), pool.mul({pool.number(mpq_class(2 * map.alpha)), w})});
    return {c3, c2, w, pool.mul({pool.number(c3), v})};
}

// Coefficients run from the constant term up; an empty polynomial gives 0.
double horner(const QPoly& p, double t) {
    double r = 0;
    for (auto it = p.rbegin(); it != p.rend(); ++it) r = r * t + it->get_d();
    return r;
}

// Removes the poles at infinity that no logarithm can carry. The polynomial
// part q of the y⁰ coefficient integrates to ∫q; of the y¹ coefficient B the
// terms of order x^δ, δ ≥ −1, are those of D(c·y) = ((2P·c′ + P′·c)/(2P))·y
// for a polynomial c, whose x^(k−1) term has coefficient (k + deg P/2)·c_k,
// never zero. What is left has at most simple poles at infinity on a
// quartic and none on a cubic, or is refused: an x^−2 term of B is a pole
// of second kind there, elementary only with the logarithm of no function.
std::optional<std::pair<std::vector<RatFn>, std::vector<RatFn>>> reduce_at_infinity(const QPoly& p,
                                                                                     std::vector<RatFn> alg,
                                                                                     std::vector<RatFn> rem) {
    // Padding makes indices 0 and 1 valid for the code below, whatever length the reduction
    // returned. Powers of y above the first are refused, not folded back through y² = P.
    alg.resize(std::max<std::size_t>(alg.size(), 2), RatFn::from_i64(0));
    rem.resize(std::max<std::size_t>(rem.size(), 2), RatFn::from_i64(0));
    if (rem.size() > 2 || alg.size() > 2) return std::nullopt;
    const RatFn& a = rem[0];
    if (!a.num.empty()) {
        auto [q, r] = poly::qpoly_divrem(a.num, a.den);
        if (!q.empty()) {
            alg[0] = RatFn::add(alg[0], RatFn::from_poly(poly::qpoly_integrate(q)));
            // a refers to rem[0], so its denominator is read before the assignment replaces it.
            // For (x² + 1)/x the quotient x adds x²/2 to the algebraic part and 1/x stays.
            rem[0] = RatFn::create(std::move(r), a.den);
        }
    }
    const RatFn& b = rem[1];
    if (b.num.empty()) return std::make_pair(std::move(alg), std::move(rem));
    // 2P·B = q + r/den; D(c·y) = (M(c)/(2P))·y with M(c) = 2P·c′ + P′·c and
    // M(x^k) = Σᵢ (2k + i)·pᵢ·x^(i+k−1), leading (2k + d)·lc(P)·x^(k+d−1).
    // Removing the terms of q of degree ≥ d − 1 from the top leaves
    // B − D(c·y)/y of order x^−2 or less; r/(2P·den) is of order x^−(d+1).
    const QPoly two_p = poly::qpoly_scale(p, mpq_class(2));
    const std::int64_t d = poly::qpoly_degree(p);
    auto [q, r] = poly::qpoly_divrem(poly::qpoly_mul(two_p, b.num), b.den);
    QPoly c;
    for (std::int64_t top = poly::qpoly_degree(q); top >= d - 1; top = poly::qpoly_degree(q)) {
        const std::int64_t k = top - d + 1;
        // The divisor 2k + d is positive because k ≥ 0 and P has degree 3 or 4. For P = x³ + 1 and
        // B = x²/P, q is 2x², so k = 0 and c₀ = 2/3; subtracting leaves q = 0, which matches
        // ∫x²/√P = (2/3)·√P.
        const mpq_class ck = q.back() / (mpq_class(2 * k + d) * p.back());
        // The guard skips just i = k = 0, whose factor 2k + i is zero anyway, so no term is lost.
        for (std::int64_t i = 0; i <= d; ++i)
            if (i + k >= 1) q[static_cast<std::size_t>(i + k - 1)] -= ck * (2 * k + i) * p[static_cast<std::size_t>(i)];
        // The leading term has cancelled exactly. Trimming it lowers the degree, which ends the
        // loop and keeps q.back() nonzero for the next division.
        q = poly::qpoly_trim(std::move(q));
        // k falls from step to step, so the first one sizes c and later ones fill in below it.
        if (c.size() < static_cast<std::size_t>(k) + 1) c.resize(static_cast<std::size_t>(k) + 1, mpq_class(0));
        c[static_cast<std::size_t>(k)] = ck;
    }
    // For example x/√(x³ + 1) has q = 2x, of degree d − 2 = 1, and is refused here.
    if (poly::qpoly_degree(q) == d - 2) return std::nullopt;
    // Puts q + r/den back over 2P, which gives B minus the part now carried by c·y.
    rem[1] = RatFn::create(poly::qpoly_add(poly::qpoly_mul(q, b.den), r), poly::qpoly_mul(two_p, b.den));
    alg[1] = RatFn::add(alg[1], RatFn::from_poly(c));
    return std::make_pair(std::move(alg), std::move(rem));
}

}  // namespace

// Builds Σ cᵢ·yⁱ, leaving out zero coefficients; with none left the result is 0. It serves both
// for the algebraic part of the answer and for the integrand in the ball check.
ExprId algebraic_part_expr(std::span<const RatFn> coefficients, ExprId y, ExprId var, const ExprPool& pool) {
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        const RatFn& c = coefficients[i];
        const QPoly n = poly::qpoly_trim(c.num);
        if (n.empty()) continue;
        const QPoly d = poly::qpoly_trim(c.den);
        ExprId e = poly::qpoly_to_expr(n, var, pool);
        if (!(d.size() == 1 && d[0] == 1))
            e = pool.mul({e, pool.pow(poly::qpoly_to_expr(d, var, pool), pool.integer(-1))});
        if (i >= 1) e = pool.mul({e, pool.pow(y, pool.integer_i64(static_cast<std::int64_t>(i)))});
        terms.push_back(e);
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

std::optional<double> genus1_eval_f64(ExprId e, ExprId var, double t, const ExprPool& pool) {
    return eval_f64_with(e, var, t, pool, EvalFunctions::Radicals);
}

// Compares the derivative of f with Σ wⱼ·√Pʲ at fixed points; with no weights the derivative has
// to be zero instead.
bool genus1_numeric_check(ExprId f, std::span<const RatFn> weights, std::span<const mpq_class> p, ExprId var,
                          const ExprPool& pool) {
    if (p.empty()) return false;
    auto df = risch::derivative(f, var, pool);
    if (!df) return false;
    const ExprId v = simplify::simplify(df->value, pool).value;
    int agree = 0;
    for (const double t : {0.3, 1.4, 2.7, 3.6, 4.9}) {
        double pt = 0;
        for (auto it = p.rbegin(); it != p.rend(); ++it) pt = pt * t + it->get_d();
        // Where P is negative √P is not real, and near a root of P the derivative may be too large
        // to compare, so such points are passed over without counting against f.
        if (pt <= 1e-6) continue;
        auto e = genus1_eval_f64(v, var, t, pool);
        if (!e) return false;
        if (!weights.empty()) {
            double big_e = 0;
            for (std::size_t j = 0; j < weights.size(); ++j)
                big_e += horner(weights[j].num, t) / horner(weights[j].den, t) *
                         std::pow(std::sqrt(pt), static_cast<double>(j));
            // The finiteness tests are needed because a comparison with NaN is false, so a NaN
            // would otherwise count as agreement. The tolerance is relative for large values and
            // absolute near zero.
            if (!std::isfinite(*e) || !std::isfinite(big_e) || std::abs(*e - big_e) > (std::abs(big_e) + 1) * 1e-6)
                return false;
        } else if (!std::isfinite(*e) || std::abs(*e) > 1e-6) {
            return false;
        }
        ++agree;
    }
    // One usable point is too few. For P = x³ − 50 only 4.9 gives a positive value, so the check
    // fails; for x³ − 30 both 3.6 and 4.9 count.
    return agree >= 2;
}

std::optional<ExprId> genus1_log_part(const poly::QPoly& p0, std::span<const RatFn> weights, ExprId var,
                                      const ExprPool& pool) {
    const QPoly p = poly::qpoly_trim(p0);
    const auto genus = curve_genus(2, p);
    if (!genus || *genus != 1 || (p.size() != 4 && p.size() != 5)) return std::nullopt;
    auto hermite = hermite_reduce_on_curve(2, p, weights);
    if (!hermite) return std::nullopt;
    auto split = reduce_at_infinity(p, std::move(hermite->first), std::move(hermite->second));
    if (!split) return std::nullopt;
    const auto& [alg, rem] = *split;
    std::vector<DivisorPlace> divisor = residue_divisor_finite(2, p, rem);
    // The places at infinity belong to the same divisor; without them the residues need not sum to
    // zero, and find_order would answer undecided.
    for (auto& d : residue_divisor_infinite(2, p, rem)) divisor.push_back(std::move(d));
    // Undecided is refused together with non-torsion.
    if (find_order(p, divisor).kind != TorsionAnswer::Kind::Torsion) return std::nullopt;

    const ExprId y = pool.func(kernel::Head::Sqrt, {poly::qpoly_to_expr(p, var, pool)});
    // The three branches fill a, place and back from one model each: place carries the divisor
    // onto the curve with coefficient a, and back carries that curve's lines to x and y.
    mpq_class a;
    std::function<std::optional<EcPoint>(const DivisorPlace&)> place;
    BackMap back;
    if (p.size() == 4) {
        auto w = cubic_to_weierstrass(p);
        if (!w) return std::nullopt;
        a = w->a;
        const mpq_class c3 = p[3], c2 = p[2];
        place = [c3, c2](const DivisorPlace& d) { return map_place_cubic(c3, c2, d); };
        back = cubic_back_map(c3, c2, y, var, pool);
    } else if (auto r = rational_root(p)) {
        if (has_weighted_infinite_place(divisor)) return std::nullopt;
        auto model = weierstrass_model(p, *r);
        if (!model) return std::nullopt;
        auto cubic = quartic_to_cubic(p, *r);
        if (!cubic) return std::nullopt;
        if (cubic->size() < 4) panic("genus1_log_part: quartic_to_cubic gave fewer than four coefficients");
        a = model->a;
        const mpq_class root = model->root, s = model->scale, t = model->shift;
        place = [root, s, t](const DivisorPlace& d) { return map_place_root(root, s, t, d); };
        back = root_back_map(*r, (*cubic)[3], (*cubic)[2], y, var, pool);
    } else {
        if (has_weighted_infinite_place(divisor)) return std::nullopt;
        auto model = quartic_point_model(p, divisor);
        if (!model) return std::nullopt;
        a = model->curve.a;
        const QuarticCubicMap m = model->map;
        const mpq_class c3 = model->c3, c2 = model->c2;
        place = [m, c3, c2](const DivisorPlace& d) { return map_place_point(m, c3, c2, d); };
        back = point_back_map(m, c3, c2, y, var, pool);
    }

    mpz_class l = 1;
    // l makes the multiplicities k = residue·l whole. Unlike find_order, no common factor is
    // divided out, so the sum and its order n can differ from those found there, and the order is
    // computed again below.
    for (const DivisorPlace& d : divisor) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), d.second.residue.get_den().get_mpz_t());
    std::vector<std::pair<EcPoint, std::int64_t>> pairs;
    EcPoint sum = EcPoint::identity();
    for (const DivisorPlace& d : divisor) {
        const mpz_class k = mpq_class(d.second.residue * l).get_num();
        // The cap on multipliers also refuses k = −2^63, whose negation has
        // no 64-bit value.
        if (abs(k) > mpz_class(static_cast<unsigned long>(kMaxEcMultiplier))) return std::nullopt;
        const std::int64_t ki = k.get_si();
        // A place without an affine image is entered as the identity instead of being dropped, so
        // the multiplicities passed to divisor_function still sum to zero.
        EcPoint pt = place(d).value_or(EcPoint::identity());
        auto term = ki >= 0 ? EcPoint::mul(a, static_cast<std::uint64_t>(ki), pt)
                            : EcPoint::mul(a, static_cast<std::uint64_t>(-ki), EcPoint::neg(pt));
        if (!term) return std::nullopt;
        auto s = EcPoint::add(a, sum, *term);
        if (!s) return std::nullopt;
        sum = std::move(*s);
        pairs.emplace_back(std::move(pt), ki);
    }
    // n times the divisor has degree zero and its points add up to the identity, which is exactly
    // the condition for it to be the divisor of a function.
    const auto order = EcPoint::torsion_order(a, sum);
    if (!order) return std::nullopt;
    const std::int64_t n = *order;
    // Replaces each k by n·k in place, since divisor_function needs the principal multiple.
    for (auto& [pt, k] : pairs) {
        std::int64_t nk = 0;
        if (__builtin_mul_overflow(n, k, &nk)) return std::nullopt;
        // Subtracting from unsigned zero gives the magnitude without negating a signed value that
        // may have no positive counterpart.
        const std::uint64_t mag = nk >= 0 ? static_cast<std::uint64_t>(nk) : 0 - static_cast<std::uint64_t>(nk);
        if (mag > kMaxLogDivisorMultiplicity) return std::nullopt;
        k = nk;
    }
    auto fn = divisor_function(a, pairs);
    if (!fn) return std::nullopt;
    // The lines above and below the fraction together have the zeros and poles of the multiplied
    // divisor.
    ExprId arg = lines_product(pool, back, fn->numerator);
    if (!fn->denominator.empty())
        arg = pool.mul({arg, pool.pow(lines_product(pool, back, fn->denominator), pool.integer(-1))});
    const ExprId log_term = pool.func(kernel::Head::Log, {arg});
    // Undoes both scalings. Residues 1/2 and −1/2 give l = 2 and k = ±1; with n = 3 the function
    // has orders ±3, and the coefficient 1/6 brings them back to ±1/2.
    const ExprId coefficient = pool.number(mpq_class(mpz_class(1), mpz_class(n) * l));
    const ExprId g = algebraic_part_expr(alg, y, var, pool);
    const ExprId f = simplify::simplify(pool.add({g, pool.mul({coefficient, log_term})}), pool).value;
    // Both checks differentiate the whole answer and compare it with the original weights, so they
    // also cover the algebraic part and the two reductions. The double check comes first as the
    // cheaper one.
    if (!genus1_numeric_check(f, weights, p, var, pool)) return std::nullopt;
    if (!ball_check_antiderivative(f, algebraic_part_expr(weights, y, var, pool), var, pool)) return std::nullopt;
    return f;
}

}  // namespace quenlith::integrate::algebraic
