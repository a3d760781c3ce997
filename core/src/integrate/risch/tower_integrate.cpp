/*
 * Integrates expressions built on a single radical R^(1/n) whose radicand contains one exponential
 * or logarithm θ, optionally multiplied by a further exponential. Both entry points find the
 * radical and its generator, derive θ's derivation from its polynomial argument, and rewrite the
 * integrand as a coefficient list in y = R^(1/n) over Q(x)(θ). Differential equations are then
 * solved on those coefficients and the solution is turned back into an expression. An empty answer
 * means the method does not apply or found nothing; the error answer is given where the residue
 * test proves that no elementary antiderivative exists. A candidate is compared numerically with
 * the integrand before it is returned, and size estimates stop large products and powers before
 * they are computed.
 */
#include "integrate/risch/tower_integrate.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "field/expr_fold.hpp"
#include "field/size_caps.hpp"
#include "integrate/risch/derivative.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/exp_case_field.hpp"
#include "integrate/risch/radical_ext.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/walk.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/resultant.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;

// The cheap dependence test comes first, so the generator search is skipped for a radicand that
// does not involve var.
bool radicand_has_generators(ExprId var, ExprId expr, const ExprPool& pool) {
    return !poly::is_free_of(expr, var, pool) && !collect_exp_log_generators(expr, var, pool).empty();
}

// Appends one entry per radical met, repeats included; collect_radicals_over_tower removes them
// afterwards.
void collect_radicals_over_tower_rec(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerRadical>& out) {
    walk_once(expr, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (const auto* r = std::get_if<kernel::Rational>(&pool.node(p->exp))) {
                const mpz_class& q = r->value.get_den();
                // The fit test has to precede get_si below. Only the exponent's denominator is
                // recorded, so u^(1/2) and u^(3/2) give the same entry {2, u}.
                if (mpz_fits_slong_p(q.get_mpz_t()) && q >= 2 && radicand_has_generators(var, p->base, pool)) {
                    out.push_back({q.get_si(), p->base});
                    return false;
                }
            }
            // A power that is not itself such a radical may still hide one in its base, so the
            // base is queued for the walk.
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            const kernel::Head head = pool.head(id);
            // A Sqrt or Cbrt node is recorded with index 2 or 3, so sqrt(u) and u^(1/2) produce
            // equal entries.
            if (f->args.size() == 1 && (head == kernel::Head::Sqrt || head == kernel::Head::Cbrt) &&
                radicand_has_generators(var, f->args[0], pool))
                out.push_back({head == kernel::Head::Sqrt ? 2 : 3, f->args[0]});
        }
        return false;
    });
}

// Answers only when one distinct radical remains. Two roots of the same radicand with different
// indices, such as u^(1/2) and u^(1/3), count as two and give none, because no common index is
// computed.
std::optional<TowerRadical> collect_radicals_over_tower(ExprId expr, ExprId var, const ExprPool& pool) {
    std::vector<TowerRadical> all;
    collect_radicals_over_tower_rec(expr, var, pool, all);
    std::vector<TowerRadical> distinct;
    for (const auto& r : all)
        if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
    if (distinct.size() != 1) return std::nullopt;
    return distinct[0];
}


// --- Expressions and level elements ------------------------------------------

namespace {

const RatFnField kQx{};

// The range is tested first because get_si would silently truncate a larger integer.
std::optional<std::int64_t> fitting_i64(const mpz_class& v) {
    if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(v.get_si());
}

// An empty coefficient list contributes degree −1, which is why the checks below clamp degrees to
// 0 before adding them.
void measure(SizeMeter& m, std::span<const RatFn> coeffs) {
    m.degree = std::max(m.degree, static_cast<std::int64_t>(coeffs.size()) - 1);
    for (const RatFn& c : coeffs) {
        m.add(c.num);
        m.add(c.den);
    }
}

SizeMeter size_of(const TExpr& t) {
    SizeMeter m;
    measure(m, t.num);
    measure(m, t.den);
    return m;
}

// The degree is the larger of the y-degree of the list and the degree of its entries, while the
// bits are summed over all entries.
SizeMeter size_of(std::span<const TExpr> v) {
    SizeMeter m;
    m.degree = static_cast<std::int64_t>(v.size()) - 1;
    for (const TExpr& t : v) {
        const SizeMeter s = size_of(t);
        m.degree = std::max(m.degree, s.degree);
        m.bits += s.bits;
    }
    return m;
}

// Whether an element is a polynomial in x and θ, whose sums do not grow.
bool is_polynomial(const TExpr& t) {
    // In normal form the denominator is monic, so a polynomial in θ has exactly [1] there; each
    // coefficient must in turn have a constant denominator to lie in Q[x].
    if (t.den.size() != 1 || !(t.den[0] == RatFn::from_i64(1))) return false;
    return std::all_of(t.num.begin(), t.num.end(), [](const RatFn& c) { return c.den.size() == 1; });
}
bool is_polynomial(std::span<const TExpr> v) {
    return std::all_of(v.begin(), v.end(), [](const TExpr& t) { return is_polynomial(t); });
}

// A sum or product of a and b may reach these sizes; checked before the
// operation, whose gcd is the expensive part.
template <class A>
bool result_too_large(const A& a, const A& b, bool product) {
    const SizeMeter ma = size_of(a), mb = size_of(b);
    // Adding fractions cross-multiplies denominators, so such a sum is bounded like a product. For
    // degrees 3 and 5 the estimate is 8 for a product or a fractional sum, but 5 for a sum of two
    // polynomials.
    const bool grows = product || !is_polynomial(a) || !is_polynomial(b);
    const std::int64_t da = std::max<std::int64_t>(ma.degree, 0), db = std::max<std::int64_t>(mb.degree, 0);
    const std::int64_t degree = grows ? da + db : std::max(da, db);
    return degree > kMaxTowerElementDegree || ma.bits + mb.bits > poly::kMaxRatfnConstantBits;
}

// Applied to a finished value, where result_too_large only estimates from the operands.
bool too_large(const SizeMeter& m) {
    return m.degree > kMaxTowerElementDegree || m.bits > poly::kMaxRatfnConstantBits;
}

// Whether k factors of a value of this size may pass the bounds: each
// factor adds at most its degree (plus `extra`, the modulus's) and its bits.
bool power_too_large(const SizeMeter& m, std::uint64_t k, std::int64_t extra) {
    const std::int64_t step = std::max<std::int64_t>(m.degree, 0) + extra;
    // Dividing the cap by the step tests k·step > cap without forming a product that could
    // overflow. With step 0 the degree cannot grow, and the test is skipped, which also avoids a
    // division by zero.
    if (step > 0 && k > static_cast<std::uint64_t>(kMaxTowerElementDegree / step)) return true;
    return m.bits > 0 && k > poly::kMaxRatfnConstantBits / m.bits;
}

// Coefficients are stored from the constant term upwards, so {0, 1} is x.
TExpr texpr_x() { return TExpr::from_ratfn(RatFn::from_poly(poly::QPoly{0, 1})); }

// An empty list becomes 0 and a lone term is returned as it is, so no Add node is built with fewer
// than two terms.
ExprId sum_or_single(std::vector<ExprId> terms, const ExprPool& pool) {
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

}  // namespace

RatFn ratfn_from_rational(const mpq_class& c) { return RatFn::from_poly(poly::QPoly{c}); }

// Raises t by repeated squaring. The exponent 0 gives 1 even for a zero t; none means a zero base
// with a negative exponent, an exponent that cannot be negated, or an estimate beyond the size
// caps.
std::optional<TExpr> texpr_pow(const TExpr& t, std::int64_t k) {
    if (k == 0) return TExpr::from_i64(1);
    // The negation below would overflow for this one value.
    if (k == INT64_MIN) return std::nullopt;
    TExpr base = t;
    if (k < 0) {
        if (t.is_zero()) return std::nullopt;
        // Swapping numerator and denominator inverts t. The zero test above is required, since
        // create panics on a zero denominator.
        base = TExpr::create(t.den, t.num);
        k = -k;
    }
    if (power_too_large(size_of(base), static_cast<std::uint64_t>(k), 0)) return std::nullopt;
    TExpr acc = TExpr::from_i64(1);
    for (std::uint64_t e = static_cast<std::uint64_t>(k); e > 0; e >>= 1) {
        if (e & 1) acc = TExpr::mul(acc, base);
        // The squaring after the last bit is skipped because its result would be unused. For k =
        // 5, acc becomes t, base goes through t² to t⁴, and the last round yields t⁵ without
        // computing t⁸.
        if (e > 1) base = TExpr::mul(base, base);
    }
    return acc;
}

// Reads e as a rational function of x and θ, folding from the leaves upwards. It gives none as
// soon as a node is neither x, θ, a number nor arithmetic on those, or when a size estimate is
// exceeded.
std::optional<TExpr> expr_to_texpr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool) {
    using Step = FoldStep<TExpr>;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        if (id == x) return Step::of(texpr_x());
        // θ is itself an exp or log node, so it must be recognised before the switch on the tag,
        // where a function would be refused.
        if (id == theta) return Step::of(TExpr::theta());
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Integer:
                return Step::of(TExpr::from_ratfn(ratfn_from_rational(mpq_class(std::get<kernel::Integer>(d).value))));
            case kernel::Tag::Rational: return Step::of(TExpr::from_ratfn(ratfn_from_rational(std::get<kernel::Rational>(d).value)));
            default: {
                auto s = arithmetic_step<TExpr>(d, pool);
                return s ? std::move(*s) : Step::of(std::nullopt);
            }
        }
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const TExpr> v) -> std::optional<TExpr> {
        const kernel::Tag tag = kernel::tag_of(d);
        if (tag == kernel::Tag::Pow)
            return texpr_pow(v[0], expanded_power_exponent(d, pool));
        const bool product = tag == kernel::Tag::Mul;
        TExpr acc = TExpr::from_i64(product ? 1 : 0);
        for (const TExpr& t : v) {
            // Checked before every step, since the accumulator grows with each operand and the gcd
            // in the operation is the cost to avoid.
            if (result_too_large(acc, t, product)) return std::nullopt;
            acc = product ? TExpr::mul(acc, t) : TExpr::add(acc, t);
        }
        return acc;
    };
    return fold_once<TExpr>(e, pool, expand, combine);
}

// Writes Σ c_i·θ^i, leaving out zero coefficients: [1/x, 0, 2] becomes 1/x + 2·θ². An empty list
// becomes 0.
ExprId theta_poly_to_expr(std::span<const RatFn> coeffs, ExprId x, ExprId theta, const ExprPool& pool) {
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
        const RatFn& c = coeffs[i];
        if (c.num.empty()) continue;
        const ExprId ce = ratfn_to_expr(c.num, c.den, x, pool);
        if (i == 0) terms.push_back(ce);
        else
            terms.push_back(pool.mul(
                {ce, pool.intern(kernel::Pow{theta, pool.integer_i64(static_cast<std::int64_t>(i))})}));
    }
    return sum_or_single(std::move(terms), pool);
}

ExprId texpr_to_expr(const TExpr& t, ExprId x, ExprId theta, const ExprPool& pool) {
    const ExprId n = theta_poly_to_expr(t.num, x, theta, pool);
    // Without this shortcut a polynomial element would carry a needless factor 1^(−1).
    if (t.den.size() == 1 && t.den[0] == RatFn::from_i64(1)) return n;
    return pool.mul({n, pool.pow(theta_poly_to_expr(t.den, x, theta, pool), pool.integer(-1))});
}

// Builds the modulus yⁿ − R as n + 1 coefficients from the constant term upwards; for n = 2 that
// is [−R, 0, 1]. n must be at least 1, otherwise front and back are the same entry and −R is
// overwritten.
template <LevelKind K>
RadicalContext<K> radical_context(const TowerField<K>& level, const TExpr& R, std::int64_t n) {
    std::vector<TExpr> m(static_cast<std::size_t>(n) + 1, TExpr::from_i64(0));
    m.front() = TExpr::neg(R);
    m.back() = TExpr::from_i64(1);
    return RadicalContext<K>(level, std::move(m));
}

RadicalElem radical_generator_y() { return {TExpr::from_i64(0), TExpr::from_i64(1)}; }

// Powers in L[y]/(yⁿ − R), with the same treatment of 0 and INT64_MIN as texpr_pow. A negative
// exponent needs an inverse, and none is returned when the context cannot supply one.
template <LevelKind K>
std::optional<RadicalElem> radical_elem_pow(const RadicalContext<K>& ctx, const RadicalElem& a, std::int64_t k) {
    if (k == 0) return ctx.from_int(1);
    if (k == INT64_MIN) return std::nullopt;
    RadicalElem base = a;
    if (k < 0) {
        auto inv = ctx.inverse(a);
        if (!inv) return std::nullopt;
        base = std::move(*inv);
        k = -k;
    }
    // Each multiplication is followed by a reduction modulo yⁿ − R, which can bring in R's own
    // degree, so the modulus's degree is added to the estimate for every factor.
    const SizeMeter m = size_of(ctx.modulus());
    if (power_too_large(size_of(base), static_cast<std::uint64_t>(k), std::max<std::int64_t>(m.degree, 0)))
        return std::nullopt;
    return ctx.pow(base, k);
}

// Reads e as a polynomial in y, where y stands for radicand^(1/n). Roots of any other base give
// none, and the radicand is matched by its id, so it has to be the same pool node that the caller
// collected.
template <LevelKind K>
std::optional<RadicalElem> expr_to_radical_elem(ExprId e, std::int64_t n, ExprId radicand,
                                                const RadicalContext<K>& ctx, ExprId x, ExprId theta,
                                                const ExprPool& pool) {
    if (n < 1 || static_cast<std::uint64_t>(n) > kMaxAlgRadicalIndex) return std::nullopt;
    // Maps R^(p/q) to y^(p·n/q), which needs q to divide n. With n = 6, R^(2/3) becomes y⁴, while
    // R^(1/4) is refused.
    auto y_power = [&](std::int64_t p, std::int64_t q) -> std::optional<RadicalElem> {
        if (q <= 0 || n % q != 0) return std::nullopt;
        std::int64_t k = 0;
        if (__builtin_mul_overflow(p, n / q, &k)) return std::nullopt;
        return radical_elem_pow<K>(ctx, radical_generator_y(), k);
    };
    using Step = FoldStep<RadicalElem>;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        if (id == x || id == theta) return Step::of(ctx.reduce({id == x ? texpr_x() : TExpr::theta()}));
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Integer:
            case kernel::Tag::Rational: {
                auto t = expr_to_texpr(id, x, theta, pool);
                if (!t) return Step::of(std::nullopt);
                return Step::of(ctx.reduce({*t}));
            }
            case kernel::Tag::Add:
            case kernel::Tag::Mul: return *arithmetic_step<RadicalElem>(d, pool);
            case kernel::Tag::Pow: {
                // Powers that arithmetic_step accepts are folded as ordinary arithmetic; what is
                // left can only be used if it is a rational power of the radicand.
                if (auto s = arithmetic_step<RadicalElem>(d, pool)) return std::move(*s);
                const auto& p = std::get<kernel::Pow>(d);
                const auto* q = std::get_if<kernel::Rational>(&pool.node(p.exp));
                if (!q || p.base != radicand) return Step::of(std::nullopt);
                auto num = fitting_i64(q->value.get_num()), den = fitting_i64(q->value.get_den());
                if (!num || !den) return Step::of(std::nullopt);
                return Step::of(y_power(*num, *den));
            }
            case kernel::Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                if (f.args.size() != 1 || f.args[0] != radicand) return Step::of(std::nullopt);
                if (pool.head(id) == kernel::Head::Sqrt) return Step::of(y_power(1, 2));
                if (pool.head(id) == kernel::Head::Cbrt) return Step::of(y_power(1, 3));
                return Step::of(std::nullopt);
            }
            default: return Step::of(std::nullopt);
        }
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const RadicalElem> v) -> std::optional<RadicalElem> {
        const kernel::Tag tag = kernel::tag_of(d);
        if (tag == kernel::Tag::Pow)
            return radical_elem_pow<K>(ctx, v[0], expanded_power_exponent(d, pool));
        const bool product = tag == kernel::Tag::Mul;
        RadicalElem acc = ctx.from_int(product ? 1 : 0);
        for (const RadicalElem& t : v) {
            // Reduction modulo yⁿ − R adds R's size, checked afterwards.
            if (result_too_large(acc, t, product)) return std::nullopt;
            acc = product ? ctx.mul(acc, t) : ctx.add(acc, t);
            // The estimate before the operation leaves out the growth from reduction, so the
            // actual result is measured before it enters the next round.
            if (too_large(size_of(acc))) return std::nullopt;
        }
        return acc;
    };
    return fold_once<RadicalElem>(e, pool, expand, combine);
}

// Differentiates F and compares it with f at three points. It is a numerical filter against wrong
// candidates, not a proof, and a failed derivative or a point that yields no value counts as a
// mismatch.
bool antiderivative_matches_at_samples(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
    auto d = risch::derivative(F, x, pool);
    if (!d) return false;
    const ExprId Fp = simplify::simplify(d->value, pool).value;
    int counted = 0;
    for (double t : {0.55, 1.3, 2.1}) {
        auto a = eval_f64_at(Fp, x, t, pool);
        auto b = eval_f64_at(f, x, t, pool);
        if (!a || !b) return false;
        // NaN on both sides (a root of a negative value) is no evidence.
        if (!std::isfinite(*a) || !std::isfinite(*b)) continue;
        // The tolerance scales with f but keeps an absolute floor near zero: for f = 9 the allowed
        // gap is 1e−5, for f = 0 it is 1e−6.
        if (std::fabs(*a - *b) > (std::fabs(*b) + 1.0) * 1e-6) return false;
        ++counted;
    }
    // One skipped point is tolerated; with two skipped, a single agreement is too weak to accept
    // F.
    return counted >= 2;
}

// --- Stages -----------------------------------------------------------------

namespace {

// The level of the radicand's one generator, whose argument must be a
// polynomial in x.
struct Level {
    // Holds a TowerGenerator kind at run time; the entry points turn it into the Exp or Log
    // template argument.
    std::uint32_t kind;
    ExprId theta;
    // The w of TowerField: η' for θ = exp(η), and u'/u for θ = log(u).
    RatFn datum;
};

// Derives the derivation from the generator's argument: exp(x²) gives the datum 2x, and log(x² +
// 1) gives 2x/(x² + 1). An argument that is not a polynomial in x gives none.
std::optional<Level> level_of(const TowerGenerator& g, ExprId x, const ExprPool& pool) {
    auto a = poly::expr_to_qpoly(g.argument, x, pool);
    if (!a) return std::nullopt;
    const poly::QPoly da = poly::qpoly_trim(poly::qpoly_derivative(*a));
    if (g.kind == TowerGenerator::Log) {
        // A zero argument would put a zero denominator into the datum u'/u.
        if (poly::qpoly_trim(*a).empty()) return std::nullopt;
        return Level{g.kind, pool.func(kernel::Head::Log, {g.argument}), RatFn::create(da, *a)};
    }
    return Level{g.kind, pool.func(kernel::Head::Exp, {g.argument}), RatFn::from_poly(da)};
}

// The radical of f and its radicand's single generator.
std::optional<std::pair<TowerRadical, TowerGenerator>> one_tower_radical(ExprId f, ExprId x, const ExprPool& pool) {
    auto rad = collect_radicals_over_tower(f, x, pool);
    // The index is bounded here because n later sets the length of the modulus and the cost of the
    // arithmetic.
    if (!rad || rad->n < 2 || static_cast<std::uint64_t>(rad->n) > kMaxAlgRadicalIndex) return std::nullopt;
    std::vector<TowerGenerator> gens;
    collect_exp_log_generators_rec(rad->radicand, x, pool, gens);
    // The level adjoins one θ, so a radicand mixing, say, exp(x) and log(x) cannot be expressed in
    // it.
    if (gens.size() != 1) return std::nullopt;
    return std::pair{*rad, gens[0]};
}

// Turns coefficient position j back into the power of the radicand that y^j stands for.
ExprId radicand_power(ExprId radicand, std::size_t j, std::int64_t n, const ExprPool& pool) {
    return pool.pow(radicand, pool.rational_i64(static_cast<std::int64_t>(j), n));
}

StageAnswer stage_result(ExprId F, ExprId f, const char* rule) {
    return kernel::DerivedResult::from_step(F, {rule, f, F, {}});
}

constexpr const char* kResidueText =
    "radical-over-transcendental integrand fails the residue criterion (Bronstein eq 16): R ∤ κ(R) in K[z], so "
    "no elementary antiderivative exists";

// Splits the integrand into Σ a_j·y^j and integrates each power alone. That works because y' =
// (R'/(n·R))·y, so the derivative of w·y^j is again a multiple of y^j and the powers do not mix.
template <LevelKind K>
StageAnswer radical_over_level(const Level& level, ExprId f, const TowerRadical& rad, ExprId x,
                               const ExprPool& pool, Integrator whole) {
    const ExprId theta = level.theta;
    auto R = expr_to_texpr(rad.radicand, x, theta, pool);
    if (!R) return std::nullopt;
    const TowerField<K> field{level.datum};
    const RadicalContext<K> ctx = radical_context(field, *R, rad.n);
    auto a = expr_to_radical_elem<K>(f, rad.n, rad.radicand, ctx, x, theta, pool);
    if (!a) return std::nullopt;
    // Runs before any solving, because this is a proof of impossibility, while a failed ansatz
    // further down only means that nothing was found.
    if (residue_criterion_fails(*a, *R, theta, rad.n, x, pool))
        return std::unexpected(IntegrationError::non_elementary(kResidueText));
    auto Rinv = TExpr::inverse(*R);
    if (!Rinv) return std::nullopt;
    // r is R'/R, the logarithmic derivative shared by the equations for all j ≥ 1.
    const TExpr r = TExpr::mul(TExpr::derivative<K>(field, *R), *Rinv);
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < a->size(); ++j) {
        const TExpr& aj = (*a)[j];
        if (aj.is_zero()) continue;
        if (j == 0) {
            // The part free of y has no radical left, so it goes to the integrator passed in by
            // the caller; any failure there, an error included, becomes an empty answer for the
            // whole sum.
            auto F0 = whole(texpr_to_expr(aj, x, theta, pool), x, pool);
            if (!F0) return std::nullopt;
            terms.push_back(F0->value);
            continue;
        }
        // Solves w' + c_j·w = a_j with c_j = (j/n)·R'/R. For a square root and j = 1 the
        // coefficient is R'/(2R).
        const TExpr cj = TExpr::mul(TExpr::from_ratfn(ratfn_from_rational(
                                        mpq_class(static_cast<long>(j), static_cast<unsigned long>(rad.n)))),
                                    r);
        // With use_bound false the ansatz uses its fixed x-degree, so the bound of 0 passed here
        // is not a limit on the solution.
        auto w = tower_rde_ansatz<K>(field, cj, aj, false, 0);
        if (!w) return std::nullopt;
        if (w->is_zero()) continue;
        terms.push_back(pool.mul({texpr_to_expr(*w, x, theta, pool), radicand_power(rad.radicand, j, rad.n, pool)}));
    }
    const ExprId F = simplify::simplify(sum_or_single(std::move(terms), pool), pool).value;
    // The sum is checked as a whole, which also covers the part that came from the external
    // integrator.
    if (!antiderivative_matches_at_samples(F, f, x, pool)) return std::nullopt;
    return stage_result(F, f, "risch_radical_over_transcendental");
}

}  // namespace

// Chooses the template instance from the generator kind found at run time; the work is done in
// radical_over_level.
StageAnswer risch_radical_over_transcendental(ExprId f, ExprId x, const ExprPool& pool, Integrator whole) {
    auto found = one_tower_radical(f, x, pool);
    if (!found) return std::nullopt;
    auto level = level_of(found->second, x, pool);
    if (!level) return std::nullopt;
    if (level->kind == TowerGenerator::Log) return radical_over_level<Log>(*level, f, found->first, x, pool, whole);
    return radical_over_level<Exp>(*level, f, found->first, x, pool, whole);
}

// Looks for one exponential factor besides the radicand's own generator, then hands over f with
// that factor E = exp(I) and I'. It answers none when there is no such exponential with a
// polynomial argument, or more than one.
StageAnswer try_exp_times_radical(ExprId f, ExprId x, const ExprPool& pool) {
    auto found = one_tower_radical(f, x, pool);
    if (!found) return std::nullopt;
    const auto& [rad, gr] = *found;
    std::vector<TowerGenerator> gens;
    collect_exp_log_generators_rec(f, x, pool, gens);
    if (gens.empty()) return std::nullopt;
    std::optional<poly::QPoly> I;
    ExprId I_expr = 0;
    for (const auto& g : gens) {
        // The radicand's generator is already θ, so it must not be taken for the outer exponential
        // as well.
        if (g.kind != TowerGenerator::Exp || g.node == gr.node) continue;
        auto p = poly::expr_to_qpoly(g.argument, x, pool);
        // An exponential with another kind of argument is passed over rather than ending the
        // search; if it remains in the integrand, the later conversion to a radical element has to
        // cope with it.
        if (!p) continue;
        if (I) return std::nullopt;
        I = std::move(p);
        I_expr = g.argument;
    }
    if (!I) return std::nullopt;
    const ExprId E = pool.func(kernel::Head::Exp, {I_expr});
    const RatFn I_prime = RatFn::from_poly(poly::qpoly_trim(poly::qpoly_derivative(*I)));
    auto level = level_of(gr, x, pool);
    if (!level) return std::nullopt;
    if (level->kind == TowerGenerator::Log)
        return risch_exp_times_radical_over_tower<Log>(level->datum, level->theta, E, I_prime, f, rad.n,
                                                       rad.radicand, x, pool);
    return risch_exp_times_radical_over_tower<Exp>(level->datum, level->theta, E, I_prime, f, rad.n, rad.radicand,
                                                   x, pool);
}

// Writes f as E·g and looks for an antiderivative E·Y. Since (E·Y)' = E·(Y' + I'·Y), this reduces
// to solving Y' + I'·Y = g in the radical extension, where E no longer occurs.
template <LevelKind K>
StageAnswer risch_exp_times_radical_over_tower(const RatFn& datum, ExprId theta, ExprId E, const RatFn& I_prime,
                                               ExprId f, std::int64_t n, ExprId radicand, ExprId x,
                                               const ExprPool& pool) {
    if (n < 2 || static_cast<std::uint64_t>(n) > kMaxAlgRadicalIndex) return std::nullopt;
    const ExprId inv = pool.intern(kernel::Pow{E, pool.integer(-1)});
    ExprId q;
    if (const auto* add = std::get_if<kernel::Add>(&pool.node(f))) {
        std::vector<ExprId> terms;
        // The inverse is multiplied into each term, so that E can cancel term by term instead of
        // staying outside an undivided sum.
        for (ExprId t : add->terms) terms.push_back(pool.mul({t, inv}));
        q = pool.add(std::move(terms));
    } else {
        q = pool.mul({f, inv});
    }
    const ExprId g = simplify::simplify(q, pool).value;
    // If E survives the division, f is not E times something free of E, and the equation for Y
    // would be wrong.
    if (poly::depends_on(g, E, pool)) return std::nullopt;
    auto R = expr_to_texpr(radicand, x, theta, pool);
    if (!R) return std::nullopt;
    const TowerField<K> field{datum};
    const RadicalContext<K> ctx = radical_context(field, *R, n);
    const RadicalExt<K> ext = RadicalExt<K>::create(field, *R, static_cast<std::uint64_t>(n));
    auto G = expr_to_radical_elem<K>(g, n, radicand, ctx, x, theta, pool);
    if (!G) return std::nullopt;
    // The coefficient I' is free of y, so its list has a single entry at y⁰.
    const std::vector<TExpr> c{TExpr::from_ratfn(I_prime)};
    auto Y = ext.integrate(c, *G);
    if (!Y) return std::nullopt;
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < Y->size(); ++i) {
        const TExpr& yi = (*Y)[i];
        if (yi.is_zero()) continue;
        const ExprId ye = texpr_to_expr(yi, x, theta, pool);
        // Position 0 is written without a radical factor, as y⁰ is 1.
        terms.push_back(i == 0 ? ye : pool.mul({ye, radicand_power(radicand, i, n, pool)}));
    }
    if (terms.empty()) return std::nullopt;
    const ExprId S = sum_or_single(std::move(terms), pool);
    const ExprId F = simplify::simplify(pool.mul({E, S}), pool).value;
    if (!antiderivative_matches_at_samples(F, f, x, pool)) return std::nullopt;
    return stage_result(F, f, "risch_exp_times_radical_over_tower");
}

// The template bodies live in this source file, so both level kinds are instantiated here for
// callers in other translation units.
template StageAnswer risch_exp_times_radical_over_tower<Exp>(const RatFn&, ExprId, ExprId, const RatFn&, ExprId,
                                                             std::int64_t, ExprId, ExprId, const ExprPool&);
template StageAnswer risch_exp_times_radical_over_tower<Log>(const RatFn&, ExprId, ExprId, const RatFn&, ExprId,
                                                             std::int64_t, ExprId, ExprId, const ExprPool&);
template RadicalContext<Exp> radical_context(const TowerField<Exp>&, const TExpr&, std::int64_t);
template RadicalContext<Log> radical_context(const TowerField<Log>&, const TExpr&, std::int64_t);
template std::optional<RadicalElem> radical_elem_pow<Exp>(const RadicalContext<Exp>&, const RadicalElem&,
                                                          std::int64_t);
template std::optional<RadicalElem> radical_elem_pow<Log>(const RadicalContext<Log>&, const RadicalElem&,
                                                          std::int64_t);
template std::optional<RadicalElem> expr_to_radical_elem<Exp>(ExprId, std::int64_t, ExprId, const RadicalContext<Exp>&,
                                                              ExprId, ExprId, const ExprPool&);
template std::optional<RadicalElem> expr_to_radical_elem<Log>(ExprId, std::int64_t, ExprId, const RadicalContext<Log>&,
                                                              ExprId, ExprId, const ExprPool&);

// --- Residue criterion ---------------------------------------------------------

std::optional<std::pair<ExprId, ExprId>> numer_denom(ExprId e, const ExprPool& pool) {
    using ND = std::pair<ExprId, ExprId>;
    using Step = FoldStep<ND>;
    // Counts the factors created by all sums in the fold together, so nested sums draw on one
    // shared cap. The fold itself only clears fractions: common factors are not cancelled, and the
    // resulting pair need not be in lowest terms.
    std::uint64_t factors = 0;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Add: return Step::over(std::get<kernel::Add>(d).terms);
            case kernel::Tag::Mul: return Step::over(std::get<kernel::Mul>(d).factors);
            case kernel::Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                // Only integer powers are opened. A power with any other exponent is kept whole as
                // a numerator over 1.
                if (std::holds_alternative<kernel::Integer>(pool.node(p.exp))) return Step::over({p.base});
                return Step::of(ND{id, pool.integer(1)});
            }
            default: return Step::of(ND{id, pool.integer(1)});
        }
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const ND> v) -> std::optional<ND> {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Pow: {
                const ExprId k = std::get<kernel::Pow>(d).exp;
                const mpz_class& kv = std::get<kernel::Integer>(pool.node(k)).value;
                // A negative exponent exchanges the two halves: (n/d)^(−2) becomes d² over n².
                if (mpz_fits_slong_p(kv.get_mpz_t()) && sgn(kv) < 0) {
                    const ExprId mk = pool.integer_big(-kv);
                    return ND{pool.pow(v[0].second, mk), pool.pow(v[0].first, mk)};
                }
                return ND{pool.pow(v[0].first, k), pool.pow(v[0].second, k)};
            }
            case kernel::Tag::Mul: {
                std::vector<ExprId> n, m;
                for (const auto& [a, b] : v) {
                    n.push_back(a);
                    m.push_back(b);
                }
                return ND{pool.mul(std::move(n)), pool.mul(std::move(m))};
            }
            case kernel::Tag::Add: {
                // Σ n_i·Π_{j≠i} d_j over Π d_j: r terms make r² factors.
                factors += static_cast<std::uint64_t>(v.size()) * v.size();
                if (factors > kMaxNumerDenomFactors) return std::nullopt;
                std::vector<ExprId> terms, dens;
                // For a/b + c/d the terms are a·d and c·b, over the product b·d.
                for (std::size_t i = 0; i < v.size(); ++i) {
                    std::vector<ExprId> f{v[i].first};
                    for (std::size_t j = 0; j < v.size(); ++j)
                        if (j != i) f.push_back(v[j].second);
                    terms.push_back(pool.mul(std::move(f)));
                    dens.push_back(v[i].second);
                }
                return ND{pool.add(std::move(terms)), pool.mul(std::move(dens))};
            }
            default: return std::nullopt;
        }
    };
    return fold_once<ND>(e, pool, expand, combine);
}

// Computes the coefficient of z^k as the k-th derivative at z = 0 divided by k!. For 3 + 5z² the
// second derivative is 10, and 10/2! gives 5. If a derivative fails, the list ends early, so
// callers must use its actual length.
std::vector<ExprId> maclaurin_coefficients(ExprId e, ExprId z, std::int64_t d, const ExprPool& pool) {
    std::vector<ExprId> out;
    ExprId ek = e;
    mpz_class fact = 1;
    for (std::int64_t k = 0; k <= d; ++k) {
        ExprId c = simplify::simplify(kernel::subs(ek, kernel::SubsMap{{z, pool.integer(0)}}, pool), pool).value;
        if (k >= 1) {
            fact *= static_cast<unsigned long>(k);
            c = simplify::simplify(pool.mul({c, pool.pow(pool.integer_big(fact), pool.integer(-1))}), pool).value;
        }
        out.push_back(c);
        // The derivative after the last requested coefficient would not be used.
        if (k == d) break;
        auto dk = risch::derivative(ek, z, pool);
        if (!dk) break;
        ek = simplify::simplify(dk->value, pool).value;
    }
    return out;
}

namespace {

std::vector<RatFn> theta_trim(std::vector<RatFn> p) { return fpoly_trim(kQx, std::move(p)); }

// -1 when no coefficient is nonzero.
std::int64_t theta_degree(std::span<const RatFn> p) {
    // Scans from the top, so untrimmed lists with trailing zero coefficients still give the right
    // degree.
    for (std::size_t i = p.size(); i-- > 0;)
        if (!p[i].num.empty()) return static_cast<std::int64_t>(i);
    return -1;
}

// The cross product X decided exactly, as a rational function of x: 1 a
// nonzero X, 0 zero, -1 when X does not read as one.
int cross_product_sign(ExprId X, ExprId x, const ExprPool& pool) {
    // The unsimplified form is tried before the simplified one. A candidate that does not convert,
    // or whose denominator trims to zero, decides nothing and is passed over.
    for (ExprId candidate : {X, simplify::simplify(X, pool).value}) {
        auto r = poly::expr_to_ratfn(candidate, x, pool);
        if (!r || poly::qpoly_trim(r->second).empty()) continue;
        return poly::qpoly_trim(r->first).empty() ? 0 : 1;
    }
    return -1;
}

}  // namespace

// Tests whether the residues can be constants. The answer true is a proof of failure; false covers
// both a passed test and every case that could not be decided, so it must not be read as evidence
// that an antiderivative exists.
bool residue_criterion_fails(std::span<const TExpr> a, const TExpr& radicand, ExprId theta, std::int64_t n, ExprId x,
                             const ExprPool& pool) {
    if (n < 2 || static_cast<std::uint64_t>(n) > kMaxAlgRadicalIndex) return false;
    const bool is_exp = pool.head(theta) == kernel::Head::Exp;
    auto dtheta = risch::derivative(theta, x, pool);
    if (!dtheta) return false;
    const ExprId theta_p = simplify::simplify(dtheta->value, pool).value;

    std::vector<RatFn> D{RatFn::from_i64(1)};
    for (const TExpr& aj : a) {
        if (aj.is_zero()) continue;
        auto [g, s, t] = fpoly_xgcd(kQx, D, aj.den);
        // Updates D to the least common multiple, D·den/gcd. For D = θ and den = θ² − θ the gcd is
        // θ and the new D is θ² − θ.
        D = fpoly_divrem(kQx, fpoly_mul(kQx, D, aj.den), g).first;
    }
    D = theta_trim(std::move(D));
    if (D.empty()) return false;
    const std::int64_t degD = theta_degree(D);
    // With no θ in the common denominator there is no pole in θ and so no residue to examine.
    if (degD <= 0) return false;
    std::vector<RatFn> Dt;
    // The derivative with respect to θ, with x held fixed: coefficient j moves to position j − 1
    // and is multiplied by j, so [−1, 0, 1] becomes [0, 2].
    for (std::size_t j = 1; j < D.size(); ++j)
        Dt.push_back(RatFn::create(poly::qpoly_scale(D[j].num, mpq_class(static_cast<unsigned long>(j))), D[j].den));
    Dt = theta_trim(std::move(Dt));
    {
        auto [g, s, t] = fpoly_xgcd(kQx, D, Dt);
        // A common factor of D and its θ-derivative means a repeated root, and the criterion is
        // applied only to a squarefree D.
        if (theta_degree(g) >= 1) return false;
    }
    // For θ = exp(η), θ divides its own derivative, so a factor θ in D is not an ordinary pole and
    // the test stays undecided.
    if (is_exp && D[0].num.empty()) return false;

    // Auxiliary symbols apart from each other and from what the coefficients
    // are written in.
    const ExprId t = pool.bound_symbol(kernel::Domain::Complex, {x, theta, theta_p});
    const ExprId y = pool.bound_symbol(kernel::Domain::Complex, {x, theta, theta_p, t});
    const ExprId z = pool.bound_symbol(kernel::Domain::Complex, {x, theta, theta_p, t, y});
    // θ depends on x as an expression. Replacing it by the independent symbol t lets the
    // x-derivative below act on the coefficients alone, and lets t be eliminated like any other
    // variable.
    const kernel::SubsMap to_t{{theta, t}};
    auto in_t = [&](ExprId e) { return kernel::subs(e, to_t, pool); };
    const ExprId Dexpr = in_t(theta_poly_to_expr(D, x, theta, pool));
    const ExprId Rexpr = in_t(texpr_to_expr(radicand, x, theta, pool));
    const ExprId theta_p_t = in_t(theta_p);

    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (a[j].is_zero()) continue;
        // D is a multiple of each denominator, so the quotient q brings a_j to the common
        // denominator: its numerator becomes num·q.
        auto [q, rem] = fpoly_divrem(kQx, D, a[j].den);
        if (!theta_trim(rem).empty()) return false;
        const ExprId Aj = in_t(theta_poly_to_expr(theta_trim(fpoly_mul(kQx, a[j].num, q)), x, theta, pool));
        terms.push_back(j == 0 ? Aj : pool.mul({Aj, pool.pow(y, pool.integer_i64(static_cast<std::int64_t>(j)))}));
    }
    if (terms.empty()) return false;
    const ExprId A = sum_or_single(std::move(terms), pool);

    auto kD = risch::derivative(Dexpr, x, pool);
    auto Dtt = risch::derivative(Dexpr, t, pool);
    if (!kD || !Dtt) return false;
    // The full derivative of D by the chain rule: the coefficient part plus ∂D/∂t times θ'. For D
    // = θ − x with θ = exp(x) this is −1 + t.
    const ExprId Dprime = pool.add({kD->value, pool.mul({Dtt->value, theta_p_t})});
    const ExprId P = pool.add({A, pool.mul({pool.integer(-1), z, Dprime})});
    const ExprId Q = pool.add({pool.pow(y, pool.integer_i64(n)), pool.mul({pool.integer(-1), Rexpr})});
    // The resultants need polynomials, so only the numerators of these pairs are used below.
    auto Pn = numer_denom(P, pool), Qn = numer_denom(Q, pool), Dn = numer_denom(Dexpr, pool);
    if (!Pn || !Qn || !Dn) return false;
    // The first resultant removes y through yⁿ = R, the second removes t at the roots of D. What
    // remains depends on x and z only, and its roots in z are the residue candidates.
    auto R1 = poly::resultant(Pn->first, Qn->first, y, pool);
    if (!R1) return false;
    auto Rz = poly::resultant(R1->value, Dn->first, t, pool);
    if (!Rz) return false;
    const ExprId Rzs = simplify::simplify(Rz->value, pool).value;

    // Coefficients up to zⁿ are compared, even if the polynomial has a higher degree. A partial
    // list is enough for a proof, since one pair with a nonconstant ratio settles it; it just
    // detects fewer failures.
    const std::vector<ExprId> c = maclaurin_coefficients(Rzs, z, n, pool);
    for (std::size_t i = 0; i < c.size(); ++i) {
        auto kci = risch::derivative(c[i], x, pool);
        if (!kci) return false;
        for (std::size_t l = i + 1; l < c.size(); ++l) {
            auto kcl = risch::derivative(c[l], x, pool);
            if (!kcl) return false;
            const ExprId left = pool.mul({kci->value, c[l]});
            const ExprId right = pool.mul({pool.integer(-1), c[i], kcl->value});
            // X = c_i'·c_l − c_i·c_l' vanishes exactly when the two coefficients have a constant
            // ratio. For c_i = 2x and c_l = x it is 2x − 2x = 0; for c_i = x and c_l = 1 it is 1,
            // which proves failure. The operands are put in id order because the Add node is
            // interned directly.
            const ExprId X = pool.intern(kernel::Add{{std::min(left, right), std::max(left, right)}});
            // An undecided product is treated like a zero one, so doubt never turns into a claim
            // that the integral is non-elementary.
            if (cross_product_sign(X, x, pool) == 1) return true;
        }
    }
    return false;
}

}  // namespace quenlith::integrate::risch
