/*
 * Turns a product of a term rational in k into powers and quotients of Gamma values, over a range
 * lo … hi or without bounds. Both entries read the term as a fraction, clear the denominators of
 * its two sides, factor them over Z, build a Gamma form for each side and divide one by the other.
 * The definite entry settles empty ranges and zero terms early and must run check_range before
 * building, because the builders do not look for poles themselves. Failures travel back as
 * ProductError from whichever step meets them.
 */
#include "sum/product.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <variant>

#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "poly/limits.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "sum/limits.hpp"
#include "sum/term_walk.hpp"
#include "zero/definedness.hpp"

namespace quenlith::sum {

using kernel::Head;

namespace {

using poly::kMaxRatfnDegree;

using simplify::simplified;

std::unexpected<ProductError> shape(std::string m) {
    return std::unexpected(ProductError::unsupported_shape(std::move(m)));
}

// Reads an expression tree bottom up as one fraction in k. compute handles a single node and goes
// back through run with depth + 1 for the base of a power, while a product hands its factors and
// the current depth to product_of, so the nesting count is carried down on both ways.
class TermToRatfunc : public RatioWalk<TermToRatfunc, ProductError> {
public:
    TermToRatfunc(const ExprPool& pool, ExprId k) : pool_(pool), k_(k) {}

    static ProductError too_deep() { return ProductError::unsupported_shape("expression nested too deeply"); }
    std::expected<RatUniFrac, ProductError> compute(ExprId e, std::uint32_t depth) {
        // Coefficients are stored lowest degree first, so {0, 1} is k itself. The test has to
        // precede the Symbol case, which would otherwise refuse k as a free symbol.
        if (e == k_) return RatUniFrac::from_poly(poly::QPoly{0, 1});
        const kernel::ExprData& d = pool_.node(e);
        if (const auto* s = std::get_if<kernel::Symbol>(&d))
            return shape(fmt::format("free symbol `{}` \u2014 term must be unary rational in k", kernel::quote_text(s->name)));
        if (const auto* i = std::get_if<kernel::Integer>(&d)) return RatUniFrac::from_rational(mpq_class(i->value));
        if (const auto* q = std::get_if<kernel::Rational>(&d)) return RatUniFrac::from_rational(q->value);
        if (std::holds_alternative<kernel::Add>(d)) {
            // A sum is converted whole as a polynomial over one integer multiplier; reading it as
            // a general fraction is the fallback when that fails.
            auto p = poly::UniPoly::from_symbolic_rational_with_multiplier(e, k_, pool_);
            if (!p) {
                // A sum of fractions (1 + 1/k) is the one fraction it is over
                // a common denominator.
                auto r = poly::expr_to_ratfn_checked(e, k_, pool_);
                if (r && !r->second.empty()) return RatUniFrac::create(std::move(r->first), std::move(r->second));
                // When both readings fail, NotRational reports the polynomial reader's message,
                // which names the offending part; other failures mean a bound was exceeded and are
                // reported as such.
                if (!r && r.error() != poly::RatfnFailure::NotRational) return shape("exponent out of range");
                return shape("polynomial expected in k: " + p.error().display());
            }
            if (p->first.degree() > kMaxRatfnDegree) return shape("exponent out of range");
            std::vector<mpq_class> cs;
            // The integer coefficients are divided by the common multiplier again: 2 and 3 with
            // multiplier 6 become 1/3 and 1/2. GMP does not reduce a fraction built from two
            // integers, so the canonicalize pass below is needed before arithmetic or comparison.
            for (const auto& c : p->first.integer_coefficients()) cs.push_back(mpq_class(c, p->second));
            for (auto& c : cs) c.canonicalize();
            return RatUniFrac::create(poly::qpoly_trim(std::move(cs)), poly::qpoly_one());
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d))
            return product_of(m->factors, depth, ProductError::unsupported_shape("exponent out of range"));
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const auto* x = std::get_if<kernel::Integer>(&pool_.node(p->exp));
            if (x == nullptr) return shape("non-constant exponent");
            // The bounds are tested on the big integer, before get_si, which would silently
            // truncate a value that does not fit.
            if (x->value < std::numeric_limits<std::int32_t>::min() ||
                x->value > std::numeric_limits<std::int32_t>::max())
                return shape("exponent out of range");
            std::int64_t n = x->value.get_si();
            auto r = run(p->base, depth + 1);
            if (!r) return r;
            RatUniFrac base = std::move(*r);
            // A negative power is the positive power of the reciprocal, so a zero base has to be
            // refused here.
            if (n < 0) {
                auto inv = RatUniFrac::recip(base);
                if (!inv) return shape("invert zero");
                if (n == std::numeric_limits<std::int32_t>::min()) return shape("exp");
                base = std::move(*inv);
            }
            std::uint64_t m = static_cast<std::uint64_t>(n < 0 ? -n : n);
            // Exponent 0 gives 1 for a zero base too. The base has been read by then, so a base
            // that cannot be read is still an error.
            if (m == 0) return RatUniFrac::one();
            if (base.degree() == 0) {
                // A constant: its power is folded into one rational.
                double bits = poly::log2_abs(poly::qpoly_lc(base.num));
                if (bits * static_cast<double>(m) > static_cast<double>(simplify::kMaxFoldedPowerBits))
                    return shape("exponent out of range");
            } else if (static_cast<std::uint64_t>(base.degree()) * m > static_cast<std::uint64_t>(kMaxRatfnDegree)) {
                return shape("exponent out of range");
            }
            RatUniFrac out = rat_frac_pow(std::move(base), m);
            return RatUniFrac::create(std::move(out.num), std::move(out.den));
        }
        return shape("expression is not a rational function of k with integer poly factors");
    }

private:
    const ExprPool& pool_;
    ExprId k_;
};

// The two sides of a fraction factored over Z. Each side equals its kappa times the product of its
// factors with their multiplicities; kappa keeps the sign and the rational scale that the integer
// factors cannot hold.
struct Sides {
    poly::UniPolyFactorization num, den;
    mpq_class kappa_num, kappa_den;
};

// Clearing denominators multiplies a side by L, so its constant is the factorisation's unit over
// L: k/2 + 1/3 becomes 3k + 2 with L = 6, and with unit 1 kappa is 1/6. Both callers turn a zero
// fraction away beforehand, so the numerator given to factor_z is not the zero polynomial.
std::expected<Sides, ProductError> factor_sides(const RatUniFrac& f, ExprId k) {
    auto pn = product_clear_denominators(f.num, k);
    if (!pn) return std::unexpected(pn.error());
    auto pd = product_clear_denominators(f.den, k);
    if (!pd) return std::unexpected(pd.error());
    auto fn = pn->first.factor_z();
    if (!fn) return std::unexpected(ProductError::factorisation_failed());
    auto fd = pd->first.factor_z();
    if (!fd) return std::unexpected(ProductError::factorisation_failed());
    mpq_class kn(fn->unit, pn->second), kd(fd->unit, pd->second);
    kn.canonicalize();
    kd.canonicalize();
    return Sides{std::move(*fn), std::move(*fd), kn, kd};
}

// −r for a linear factor a·k + b with r = b/a an integer.
std::optional<mpz_class> integer_root(const poly::UniPoly& f) {
    if (f.degree() != 1) return std::nullopt;
    auto cs = f.integer_coefficients();
    // Divisibility decides whether the root is an integer: 2k − 6 gives 3, while 2k + 1 gives
    // nothing. Degree 1 guarantees a nonzero divisor.
    if (!mpz_divisible_p(cs[0].get_mpz_t(), cs[1].get_mpz_t())) return std::nullopt;
    return mpz_class(-cs[0] / cs[1]);
}

// True just for literal integers 0, −1, −2, …, which are the poles of Gamma. A symbolic argument
// answers false, so nothing is refused on account of a symbol's possible values.
bool non_positive_integer(const ExprPool& pool, ExprId e) {
    const mpz_class* v = integer_value(pool, e);
    return v != nullptr && sgn(*v) <= 0;
}

// The Gamma form Γ(hi − k0 + 1)/Γ(lo − k0) of ∏ (k − k0) is only the product
// when no factor vanishes in the range and neither Gamma sits at a pole.
enum class RangeCheck { Fine, Zero };
// Denominator roots are looked at first, so a range holding both a pole and a zero of the term is
// an error and not 0. Once neither lies inside, the Gamma arguments themselves are tested.
std::expected<RangeCheck, ProductError> check_range(const Sides& s, ExprId lo, ExprId hi, const ExprPool& pool) {
    const mpz_class* lo_v = integer_value(pool, lo);
    const mpz_class* hi_v = integer_value(pool, hi);
    // Without two literal bounds no root counts as inside, and just the Gamma arguments can then
    // cause a refusal.
    auto inside = [&](const mpz_class& x) { return lo_v != nullptr && hi_v != nullptr && *lo_v <= x && x <= *hi_v; };
    for (const auto& [f, m] : s.den.factors)
        if (auto z = integer_root(f); z && inside(*z))
            return shape(fmt::format("term has a pole at k = {} inside the range", z->get_str()));
    for (const auto& [f, m] : s.num.factors)
        if (auto z = integer_root(f); z && inside(*z)) return RangeCheck::Zero;
    for (const auto* side : {&s.num, &s.den}) {
        for (const auto& [f, m] : side->factors) {
            auto z = integer_root(f);
            if (!z) continue;
            // These are the same arguments product_gamma_definite builds, lo + r and hi + r + 1,
            // and must stay in step with it. For k − 5 over 1 … 3 the product is −24, but the form
            // would be Γ(−1)/Γ(−4), two poles, so it is refused.
            mpz_class r = -*z;
            ExprId b = simplified(pool.add({lo, pool.integer_big(r)}), pool);
            ExprId a = simplified(pool.add({hi, pool.integer_big(r + 1)}), pool);
            if (non_positive_integer(pool, b) || non_positive_integer(pool, a))
                return shape(fmt::format("the Gamma form has a pole at k = {}", z->get_str()));
        }
    }
    return RangeCheck::Fine;
}

// (−1)^e or c^e for the constant c ≠ 1 of a side or factor; nothing for 1.
std::optional<ExprId> constant_power(const mpq_class& c, ExprId e, const ExprPool& pool) {
    if (c == 1) return std::nullopt;
    return pool.pow(pool.number(c), e);
}

// An empty list is the empty product 1, and a single term is simplified alone without a one-factor
// product around it.
ExprId finish(std::vector<ExprId> terms, const ExprPool& pool) {
    if (terms.empty()) return pool.integer(1);
    if (terms.size() == 1) return simplified(terms[0], pool);
    return simplified(pool.mul(std::move(terms)), pool);
}

// The per-factor work shared by the two Gamma forms: `count` is N or k, and
// `gamma_part(r, m)` the Gamma contribution of a linear factor with b/a = r.
template <class GammaPart>
std::expected<ExprId, ProductError> gamma_form(const poly::UniPolyFactorization& f, const mpq_class& kappa,
                                               ExprId count, const ExprPool& pool, GammaPart&& gamma_part) {
    // The result is kappa^count times, for a linear factor a·k + b of multiplicity m, a^(count·m)
    // and the caller's Gamma part. With 2k + 3 and m = 2 that is 2^(2·count) and the Gamma part
    // for r = 3/2, squared.
    std::vector<ExprId> terms;
    if (auto t = constant_power(kappa, count, pool)) terms.push_back(*t);
    for (const auto& [fac, m] : f.factors) {
        ExprId mult = pool.integer_i64(static_cast<std::int64_t>(m));
        if (fac.degree() == 1) {
            auto cs = fac.integer_coefficients();
            // A zero leading coefficient would become the denominator of r, on which GMP aborts.
            if (sgn(cs[1]) == 0) return shape("degenerate linear");
            mpq_class r(cs[0], cs[1]);
            r.canonicalize();
            terms.push_back(pool.pow(pool.integer_big(cs[1]), simplified(pool.mul({count, mult}), pool)));
            if (auto g = gamma_part(r, m)) terms.push_back(*g);
        } else if (fac.degree() <= 0) {
            // A constant factor c contributes c^(count·m). A factor 1 adds nothing, and −1 matters
            // just for odd m, where (−1)^(count·m) equals (−1)^count.
            auto cs = fac.integer_coefficients();
            mpz_class c = cs.empty() ? mpz_class(1) : cs[0];
            if (c == 1) continue;
            if (c == -1) {
                if (m % 2 == 1) terms.push_back(pool.pow(pool.integer(-1), count));
                continue;
            }
            terms.push_back(pool.pow(pool.integer_big(c), simplified(pool.mul({count, mult}), pool)));
        } else {
            // An irreducible factor of degree 2 or more, such as k² + 1, has no rational shift r
            // to write a Gamma value with, so the whole product is refused.
            return std::unexpected(ProductError::non_linear_factor());
        }
    }
    return finish(std::move(terms), pool);
}

}  // namespace

// The term is simplified before the walk, so the walker meets the simplifier's form of the tree
// and not the caller's.
std::expected<RatUniFrac, ProductError> product_term_to_ratfunc(ExprId term, ExprId k, const ExprPool& pool) {
    ExprId s = simplified(term, pool);
    return TermToRatfunc(pool, k).run(s, 0);
}

// For the coefficients 1/3, 0, 1/2 the lcm is 6 and the polynomial 2 + 3k². Zero coefficients are
// left out of the lcm and the map, so an all-zero input gives L = 1 and an empty map.
std::expected<std::pair<poly::UniPoly, mpz_class>, ProductError> product_clear_denominators(
    const std::vector<mpq_class>& coeffs, ExprId k) {
    mpz_class l = 1;
    for (const auto& c : coeffs)
        if (sgn(c) != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    poly::UniPoly::DegreeMap m;
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
        if (sgn(coeffs[i]) == 0) continue;
        mpq_class e = coeffs[i] * mpq_class(l);
        if (e.get_den() != 1) return shape("could not clear denominators");
        m.emplace(static_cast<std::uint32_t>(i), e.get_num());
    }
    return std::pair<poly::UniPoly, mpz_class>(poly::UniPoly::from_degree_map(m, k), std::move(l));
}

// Rests on the telescoping ∏ (k + r) = Γ(hi + r + 1)/Γ(lo + r): for r = 0 over 1 … 4 it is
// Γ(5)/Γ(1) = 24. The caller must pass n = hi − lo + 1 and have excluded poles of both Gamma
// values.
std::expected<ExprId, ProductError> product_gamma_definite(const poly::UniPolyFactorization& f, const mpq_class& kappa,
                                                           ExprId lo, ExprId hi, ExprId n, const ExprPool& pool) {
    return gamma_form(f, kappa, n, pool, [&](const mpq_class& r, std::uint32_t m) -> std::optional<ExprId> {
        if (m == 0) return std::nullopt;
        ExprId a = simplified(pool.add({hi, pool.number(r + 1)}), pool);
        ExprId b = simplified(pool.add({lo, pool.number(r)}), pool);
        ExprId g =
            simplified(pool.mul({pool.func(Head::Gamma, {a}), pool.pow(pool.func(Head::Gamma, {b}), pool.integer(-1))}),
                       pool);
        return pool.pow(g, pool.integer_i64(m));
    });
}

// Γ(k + 1 + r)/Γ(k + r) = k + r, so stepping k by one multiplies the result by the polynomial. For
// 2k + 1 it is 2^k·Γ(k + 1/2), whose step ratio is 2(k + 1/2) = 2k + 1.
std::expected<ExprId, ProductError> product_gamma_indefinite(const poly::UniPolyFactorization& f,
                                                             const mpq_class& kappa, ExprId k, const ExprPool& pool) {
    return gamma_form(f, kappa, k, pool, [&](const mpq_class& r, std::uint32_t m) -> std::optional<ExprId> {
        ExprId c = simplified(pool.add({k, pool.number(r)}), pool);
        return pool.pow(pool.func(Head::Gamma, {c}), pool.integer_i64(m));
    });
}

bool is_integer_one(ExprId e, const ExprPool& pool) {
    const mpz_class* v = integer_value(pool, e);
    return v != nullptr && *v == 1;
}

// Replaces powers with base 1 by 1 and drops factors that are 1, without simplifying again. An
// expression that is neither a power nor a product comes back unchanged.
ExprId product_strip_ones(ExprId e, const ExprPool& pool) {
    const kernel::ExprData& d = pool.node(e);
    auto strip_pow = [&](ExprId x) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(x));
        return p != nullptr && is_integer_one(p->base, pool) ? pool.integer(1) : x;
    };
    if (std::holds_alternative<kernel::Pow>(d)) return strip_pow(e);
    const auto* m = std::get_if<kernel::Mul>(&d);
    if (m == nullptr) return e;
    // The simplified results this cleans hold no nested products, so one
    // level (powers inside the factors) is all there is to strip.
    std::vector<ExprId> kept;
    for (ExprId f : m->factors) {
        ExprId s = strip_pow(f);
        if (!is_integer_one(s, pool)) kept.push_back(s);
    }
    if (kept.empty()) return pool.integer(1);
    if (kept.size() == 1) return kept[0];
    return pool.mul(std::move(kept));
}

// The order of the checks decides the answer. A term without a value or not rational in k is an
// error even over an empty range; after that an empty range wins over a zero term, and a zero term
// wins over an infinite bound.
std::expected<DerivedResult, ProductError> product_definite(ExprId term, ExprId k, ExprId lo, ExprId hi,
                                                            const ExprPool& pool) {
    if (!zero::has_value(term, pool)) return std::unexpected(ProductError::unsupported_shape("a part without a value"));
    auto f = product_term_to_ratfunc(term, k, pool);
    if (!f) return std::unexpected(f.error());
    auto done = [&](const char* rule, ExprId v) {
        return DerivedResult::from_step(v, kernel::RewriteStep{rule, term, v, {}});
    };
    // Every integer range with lo > hi is empty, however large its bounds,
    // and an empty product is 1 whatever its term (a zero term included):
    // the Gamma form would give the reciprocal of the product between them.
    const mpz_class* lo_v = integer_value(pool, lo);
    const mpz_class* hi_v = integer_value(pool, hi);
    if (lo_v != nullptr && hi_v != nullptr && *lo_v > *hi_v)
        return done("product_definite_empty", simplified(pool.integer(1), pool));
    if (f->is_zero()) return done("product_definite_zero", simplified(pool.integer(0), pool));
    // The Gamma form at an infinite bound would hold Γ(∞) and 1^∞, which
    // are no values; the product there is a limit this entry does not take.
    for (ExprId b : {lo, hi})
        if (!kernel::free_of_everywhere(pool, b, pool.pos_infinity()))
            return std::unexpected(
                ProductError::bound_substitution("infinite bound " + kernel::display(pool, b, kernel::kMaxQuotedBytes)));
    auto sides = factor_sides(*f, k);
    if (!sides) return std::unexpected(sides.error());
    auto range = check_range(*sides, lo, hi, pool);
    if (!range) return std::unexpected(range.error());
    if (*range == RangeCheck::Zero) return done("product_definite_zero", simplified(pool.integer(0), pool));
    // The number of factors, hi − lo + 1: for 3 … 7 it is 5. It is the exponent of the constants
    // and leading coefficients of both sides.
    ExprId n = simplified(pool.add({hi, pool.mul({lo, pool.integer(-1)}), pool.integer(1)}), pool);
    auto vn = product_gamma_definite(sides->num, sides->kappa_num, lo, hi, n, pool);
    if (!vn) return std::unexpected(vn.error());
    auto vd = product_gamma_definite(sides->den, sides->kappa_den, lo, hi, n, pool);
    if (!vd) return std::unexpected(vd.error());
    // The strip follows simplification because powers such as 1^n can remain in the simplified
    // result.
    ExprId v = product_strip_ones(simplified(pool.mul({*vn, pool.pow(*vd, pool.integer(-1))}), pool), pool);
    return done("product_definite", v);
}

// Finds F with F(k + 1)/F(k) equal to the term, which fixes F up to a constant factor. There are
// no bounds here, hence no range check.
std::expected<DerivedResult, ProductError> product_indefinite(ExprId term, ExprId k, const ExprPool& pool) {
    auto f = product_term_to_ratfunc(term, k, pool);
    if (!f) return std::unexpected(f.error());
    // With a zero term the step ratio would be 0, and the numerator could not be factored.
    if (f->is_zero()) return std::unexpected(ProductError::unsupported_shape("indefinite product of zero unsupported"));
    auto sides = factor_sides(*f, k);
    if (!sides) return std::unexpected(sides.error());
    auto vn = product_gamma_indefinite(sides->num, sides->kappa_num, k, pool);
    if (!vn) return std::unexpected(vn.error());
    auto vd = product_gamma_indefinite(sides->den, sides->kappa_den, k, pool);
    if (!vd) return std::unexpected(vd.error());
    ExprId v = simplified(pool.mul({*vn, pool.pow(*vd, pool.integer(-1))}), pool);
    return DerivedResult::from_step(v, kernel::RewriteStep{"product_indefinite", term, v, {}});
}

}  // namespace quenlith::sum
