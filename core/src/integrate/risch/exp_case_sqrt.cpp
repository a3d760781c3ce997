/*
 * Recognises square roots in expression trees and computes with elements a + b·t, where t² = W and
 * a, b are fractions over Q[x]. The collectors list the radicands found, duplicates included, and
 * the callers pick from them the W that expr_to_sqrt_ext then needs. That conversion folds the
 * tree from its leaves, using the sum, product and power routines here. Fractions are not reduced
 * along the way, so degree checks before an operation and size checks after it keep growth
 * bounded. Going over a limit gives the same empty result as an expression that does not fit.
 */
#include "integrate/risch/exp_case_sqrt.hpp"

#include <algorithm>
#include <variant>

#include "field/expr_fold.hpp"
#include "field/size_caps.hpp"
#include "kernel/views.hpp"
#include "integrate/risch/walk.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;
using namespace poly;

// Reducing first matters: 8/18 becomes 4/9 and gives 2/3, although neither 8 nor 18 is a square.
// Negative values give nothing, zero gives zero.
std::optional<mpq_class> exact_rational_sqrt(const mpq_class& value) {
    mpq_class q = value;
    q.canonicalize();
    if (sgn(q) < 0) return std::nullopt;
    mpz_class s, t;
    mpz_sqrt(s.get_mpz_t(), q.get_num_mpz_t());
    mpz_sqrt(t.get_mpz_t(), q.get_den_mpz_t());
    // mpz_sqrt rounds down, so squaring back tells exact roots from truncated ones: 2 gives 1, and
    // 1·1 ≠ 2.
    if (s * s != q.get_num() || t * t != q.get_den()) return std::nullopt;
    mpq_class r(s, t);
    r.canonicalize();
    return r;
}

namespace {

std::optional<std::int64_t> fitting_i64(const mpz_class& v) {
    if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(v.get_si());
}

// Null unless the exponent is a Rational node; integer exponents are nodes of another kind. The
// pointer refers into the pool's node.
const mpq_class* rational_exponent(const ExprPool& pool, ExprId e) {
    if (const auto* r = std::get_if<kernel::Rational>(&pool.node(e))) return &r->value;
    return nullptr;
}

// True for every odd multiple of 1/2, negative ones included, such as 3/2 or −1/2.
bool half_denominator(const ExprPool& pool, ExprId e) {
    const mpq_class* q = rational_exponent(pool, e);
    return q && q->get_den() == 2;
}

// Constants are refused, so √2 does not count as a radical of a polynomial; constant radicals
// belong to other cases.
std::optional<QPoly> poly_radicand(ExprId b, ExprId var, const ExprPool& pool) {
    auto q = expr_to_qpoly(b, var, pool);
    if (!q) return std::nullopt;
    QPoly t = qpoly_trim(std::move(*q));
    if (qpoly_degree(t) < 1) return std::nullopt;
    return t;
}

std::optional<ExprId> unary_sqrt_arg(const ExprPool& pool, ExprId id) {
    return kernel::unary_func_arg(pool, id, kernel::Head::Sqrt);
}

}  // namespace

// Records each radicand together with the node it came from, which may be a power like P^(3/2) and
// not a plain root. Once a half-integer power has a polynomial base, that base is not searched
// further, as no root can be left in it.
void collect_sqrt_poly_nodes(ExprId expr, ExprId var, const ExprPool& pool, std::vector<SqrtPolyNode>& out) {
    walk_once(expr, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (half_denominator(pool, p->exp))
                if (auto r = poly_radicand(p->base, var, pool)) {
                    out.push_back({std::move(*r), id});
                    return false;
                }
            stack.push_back(p->base);
        } else if (auto a = unary_sqrt_arg(pool, id)) {
            if (auto r = poly_radicand(*a, var, pool)) out.push_back({std::move(*r), id});
        }
        return false;
    });
}

void push_sqrt_radicand(ExprId var, const ExprPool& pool, ExprId expr, std::vector<QPoly>& out) {
    if (auto r = poly_radicand(expr, var, pool)) out.push_back(std::move(*r));
}

// Like collect_sqrt_poly_nodes but keeps only the radicands. A half-integer power whose base is
// not a polynomial adds nothing, and its base is not pushed.
void collect_sqrt_radicands(ExprId expr, ExprId var, const ExprPool& pool, std::vector<QPoly>& out) {
    walk_once(expr, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (half_denominator(pool, p->exp)) push_sqrt_radicand(var, pool, p->base, out);
            else stack.push_back(p->base);
        } else if (auto a = unary_sqrt_arg(pool, id)) {
            push_sqrt_radicand(var, pool, *a, out);
        }
        return false;
    });
}

// Coordinates of √a in 1, y, y², y³ for y = √a + √b. From y³ = (a+3b)√a + (3a+b)√b follows √a =
// (y³ − (3a+b)y)/(2(b−a)), so a and b must differ. Check with a = 1, b = 4, y = 3: (27 − 21)/6 =
// 1. Swapping the arguments gives √b.
std::array<RatFn, 4> compositum_sqrt_coords(const QPoly& a, const QPoly& b) {
    const QPoly den = qpoly_scale(qpoly_sub(b, a), mpq_class(2));
    const QPoly three_a_b = qpoly_add(qpoly_scale(a, mpq_class(3)), b);
    return {RatFn::from_i64(0), RatFn::create(qpoly_scale(three_a_b, mpq_class(-1)), den), RatFn::from_i64(0),
            RatFn::create(qpoly_one(), den)};
}

// --- Nested square roots ----------------------------------------------------

std::optional<QPoly> qpoly_sqrt(const QPoly& input) {
    const QPoly R = qpoly_trim(input);
    const std::int64_t deg = qpoly_degree(R);
    // Zero counts as a square with root zero, so qpoly_is_square accepts it.
    if (deg < 0) return QPoly{};
    if (deg % 2 != 0) return std::nullopt;
    auto lead = exact_rational_sqrt(R.back());
    if (!lead) return std::nullopt;
    const std::size_t m = static_cast<std::size_t>(deg / 2);
    QPoly S(m + 1);
    S[m] = *lead;
    // Compares coefficients of x^(m+k) in S² = R from the top down: 2·S[m]·S[k] plus products of
    // entries already known. For x² + 2x + 1, S[1] = 1 and S[0] = 2/(2·1) = 1.
    for (std::size_t k = m; k-- > 0;) {
        mpq_class acc = qpoly_coeff(R, static_cast<std::int64_t>(m + k));
        for (std::size_t i = k + 1; i < m; ++i) acc -= S[i] * S[m + k - i];
        S[k] = acc / (2 * S[m]);
    }
    // The loop used only the upper coefficients of R. x² + 2x + 5 also leads to x + 1, and this
    // comparison is what rejects it.
    if (!qpoly_eq(qpoly_trim(qpoly_mul(S, S)), R)) return std::nullopt;
    return S;
}

// Square over Q: 4x² qualifies, 2x² does not, because its leading coefficient has no rational
// root.
bool qpoly_is_square(const QPoly& R) { return qpoly_sqrt(R).has_value(); }

// Splits c = P + √R into (P, R), adding up the polynomial terms and allowing exactly one root
// term. The root must stand alone: 2·√R is a product and makes the split fail. R may be a
// constant, as in x + √2.
std::optional<std::pair<QPoly, QPoly>> split_sqrt_sum(ExprId c, ExprId x, const ExprPool& pool) {
    const auto* add = std::get_if<kernel::Add>(&pool.node(c));
    if (!add) return std::nullopt;
    QPoly P;
    std::optional<QPoly> R;
    for (ExprId u : add->terms) {
        if (auto p = expr_to_qpoly(u, x, pool)) {
            P = qpoly_add(P, *p);
            continue;
        }
        std::optional<ExprId> v = unary_sqrt_arg(pool, u);
        if (!v)
            if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(u))) {
                const mpq_class* e = rational_exponent(pool, pw->exp);
                if (e && e->get_num() == 1 && e->get_den() == 2) v = pw->base;
            }
        if (!v || R) return std::nullopt;
        auto r = expr_to_qpoly(*v, x, pool);
        if (!r) return std::nullopt;
        R = qpoly_trim(std::move(*r));
    }
    // A square R is refused because √R would then be a polynomial up to sign and nothing would be
    // nested.
    if (!R || R->empty() || qpoly_is_square(*R)) return std::nullopt;
    return std::pair{qpoly_trim(std::move(P)), std::move(*R)};
}

void collect_nested_sqrts(ExprId e, ExprId x, const ExprPool& pool, std::vector<std::pair<QPoly, QPoly>>& out) {
    walk_once(e, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (half_denominator(pool, p->exp))
                if (auto s = split_sqrt_sum(p->base, x, pool)) out.push_back(std::move(*s));
            // The base is pushed even after a match, so roots nested deeper are found as well.
            stack.push_back(p->base);
        } else if (auto v = unary_sqrt_arg(pool, id)) {
            if (auto s = split_sqrt_sum(*v, x, pool)) out.push_back(std::move(*s));
            stack.push_back(*v);
        }
        return false;
    });
}

// --- a + b·t with t² = W ----------------------------------------------------

namespace {

// Counts the zero polynomial as degree 0, so its negative degree cannot lower the sums in the size
// checks.
std::int64_t deg0(const QPoly& p) { return std::max<std::int64_t>(qpoly_degree(p), 0); }

std::int64_t pair_degree(const RatfnPair& r) { return std::max(deg0(r.first), deg0(r.second)); }

std::int64_t elem_degree(const SqrtExtElem& e) { return std::max(pair_degree(e.a), pair_degree(e.b)); }

// A product of the two may reach this degree in one numerator or denominator.
bool product_fits(const SqrtExtElem& p, const SqrtExtElem& q, const QPoly& W) {
    return 2 * (elem_degree(p) + elem_degree(q)) + deg0(W) <= kMaxRatfnDegree;
}

// Adding fractions multiplies each numerator by the other denominator, so the degrees add up.
bool sum_fits(const RatfnPair& p, const RatfnPair& q) { return pair_degree(p) + pair_degree(q) <= kMaxRatfnDegree; }

RatfnPair frac_mul(const RatfnPair& p, const RatfnPair& q) {
    return {qpoly_mul(p.first, q.first), qpoly_mul(p.second, q.second)};
}

SizeMeter size_of(const SqrtExtElem& e) {
    SizeMeter m;
    for (const QPoly* p : {&e.a.first, &e.a.second, &e.b.first, &e.b.second}) m.add(*p);
    return m;
}

RatfnPair frac_zero() { return {QPoly{}, qpoly_one()}; }
RatfnPair frac_one() { return {qpoly_one(), qpoly_one()}; }

}  // namespace

// Cross-multiplies without cancelling: 1/x + 1/x becomes 2x/x². Callers that repeat this must
// bound the growth themselves.
RatfnPair ratfn_add_unreduced(const RatfnPair& p, const RatfnPair& q) {
    return {qpoly_add(qpoly_mul(p.first, q.second), qpoly_mul(q.first, p.second)), qpoly_mul(p.second, q.second)};
}

// (a + bt)(c + dt) = (ac + bdW) + (ad + bc)t, with t² replaced by W. It checks no sizes; callers
// do that first.
SqrtExtElem sqrt_ext_mul(const SqrtExtElem& p, const SqrtExtElem& q, const QPoly& W) {
    RatfnPair bbw = frac_mul(p.b, q.b);
    bbw.first = qpoly_mul(bbw.first, W);
    return {ratfn_add_unreduced(frac_mul(p.a, q.a), bbw), ratfn_add_unreduced(frac_mul(p.a, q.b), frac_mul(p.b, q.a))};
}

SqrtExtElem sqrt_ext_one() { return {frac_one(), frac_zero()}; }
SqrtExtElem sqrt_ext_gen() { return {frac_zero(), frac_one()}; }

std::optional<SqrtExtElem> sqrt_ext_pow(const SqrtExtElem& p, std::int64_t n, const QPoly& W) {
    if (n == 0) return sqrt_ext_one();
    // Negating INT64_MIN would overflow, so it is refused before the sign change below.
    if (n == INT64_MIN) return std::nullopt;
    SqrtExtElem base = p;
    if (n < 0) {
        const QPoly &an = p.a.first, &ad = p.a.second, &bn = p.b.first, &bd = p.b.second;
        if (2 * (elem_degree(p)) * 2 + deg0(W) > kMaxRatfnDegree) return std::nullopt;
        // Inverts through the conjugate: 1/(a + bt) = (a − bt)/(a² − b²W), with Nn/Nd as that
        // norm. For t itself and W = x the norm is −x, and the inverse comes out as (−1/−x)·t =
        // t/x.
        const QPoly Nn = qpoly_trim(qpoly_sub(qpoly_mul(qpoly_mul(an, an), qpoly_mul(bd, bd)),
                                              qpoly_mul(qpoly_mul(qpoly_mul(bn, bn), W), qpoly_mul(ad, ad))));
        // A zero norm means there is no inverse. Besides zero itself this happens when W is a
        // square: x + t with W = x² has norm x² − x² = 0.
        if (Nn.empty()) return std::nullopt;
        const QPoly Nd = qpoly_mul(qpoly_mul(ad, ad), qpoly_mul(bd, bd));
        base = {{qpoly_mul(an, Nd), qpoly_mul(ad, Nn)}, {qpoly_mul(qpoly_scale(bn, mpq_class(-1)), Nd), qpoly_mul(bd, Nn)}};
        n = -n;
    }
    // Every factor adds at most twice its degree plus W's to the result.
    const std::int64_t step = 2 * elem_degree(base) + deg0(W);
    // Dividing the cap by step, instead of multiplying n by step, avoids overflow. A step of 0
    // means only constants are involved, and then the bit limit below is what restrains n.
    if (step > 0 && n > kMaxRatfnDegree / step) return std::nullopt;
    const SizeMeter m = size_of(base);
    if (m.bits > 0 && static_cast<std::uint64_t>(n) > kMaxRatfnConstantBits / m.bits) return std::nullopt;
    SqrtExtElem acc = sqrt_ext_one();
    // Repeated squaring: for n = 5, binary 101, acc takes base and then base⁴. The e > 1 test
    // skips a last squaring whose result would go unused.
    for (std::uint64_t e = static_cast<std::uint64_t>(n); e > 0; e >>= 1) {
        if (e & 1) acc = sqrt_ext_mul(acc, base, W);
        if (e > 1) base = sqrt_ext_mul(base, base, W);
    }
    return acc;
}

// Writes c as a + b·t, where t is a node for √W and W is its radicand as a polynomial. Leaves must
// be rational in x; roots other than t, and unsupported functions, make the whole conversion fail.
std::optional<SqrtExtElem> expr_to_sqrt_ext(ExprId c, ExprId t, const QPoly& W, ExprId x, const ExprPool& pool) {
    std::optional<ExprId> radicand_node = unary_sqrt_arg(pool, t);
    if (!radicand_node)
        if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(t))) {
            const mpq_class* e = rational_exponent(pool, pw->exp);
            if (e && e->get_num() == 1 && e->get_den() == 2) radicand_node = pw->base;
        }
    using Step = FoldStep<SqrtExtElem>;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        // Tested before the switch, since t is itself a Sqrt or Pow node and would otherwise be
        // taken apart or refused.
        if (id == t) return Step::of(sqrt_ext_gen());
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol:
            case kernel::Tag::Integer:
            case kernel::Tag::Rational: {
                auto r = expr_to_ratfn(id, x, pool);
                if (!r) return Step::of(std::nullopt);
                return Step::of(SqrtExtElem{std::move(*r), frac_zero()});
            }
            case kernel::Tag::Add:
            case kernel::Tag::Mul: return *arithmetic_step<SqrtExtElem>(d, pool);
            case kernel::Tag::Pow: {
                if (auto s = arithmetic_step<SqrtExtElem>(d, pool)) return std::move(*s);
                const auto& p = std::get<kernel::Pow>(d);
                const mpq_class* q = rational_exponent(pool, p.exp);
                // The base must be the very node under t; a different node with an equal
                // polynomial is refused.
                if (!q || !radicand_node || p.base != *radicand_node || q->get_den() != 2)
                    return Step::of(std::nullopt);
                auto m = fitting_i64(q->get_num());
                if (!m) return Step::of(std::nullopt);
                // B^(m/2) is t^m, so x^(−3/2) is read as t^(−3) and goes through the inverse in
                // sqrt_ext_pow.
                return Step::of(sqrt_ext_pow(sqrt_ext_gen(), *m, W));
            }
            default: return Step::of(std::nullopt);
        }
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const SqrtExtElem> v) -> std::optional<SqrtExtElem> {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Add: {
                SqrtExtElem acc{frac_zero(), frac_zero()};
                for (const auto& e : v) {
                    // Degrees are checked before the sum is formed, so an oversized result is
                    // never built; the check after it covers the size of the coefficients.
                    if (!sum_fits(acc.a, e.a) || !sum_fits(acc.b, e.b)) return std::nullopt;
                    acc = {ratfn_add_unreduced(acc.a, e.a), ratfn_add_unreduced(acc.b, e.b)};
                    if (size_of(acc).exceeds()) return std::nullopt;
                }
                return acc;
            }
            case kernel::Tag::Mul: {
                SqrtExtElem acc = sqrt_ext_one();
                for (const auto& e : v) {
                    if (!product_fits(acc, e, W)) return std::nullopt;
                    acc = sqrt_ext_mul(acc, e, W);
                    if (size_of(acc).exceeds()) return std::nullopt;
                }
                return acc;
            }
            case kernel::Tag::Pow: return sqrt_ext_pow(v[0], expanded_power_exponent(d, pool), W);
            default: return std::nullopt;
        }
    };
    return fold_once<SqrtExtElem>(c, pool, expand, combine);
}

}  // namespace quenlith::integrate::risch
