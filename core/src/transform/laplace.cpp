/*
 * Computes unilateral Laplace transforms and their inverses symbolically on pooled expressions,
 * answering with an error where no rule applies. Going forward, sums are split, constants are
 * pulled out of products, and laplace_transform_rec and laplace_frequency_diff call each other
 * with a growing depth until a single function can be read off laplace_rules. Going back, delay
 * factors e^(−T·s) are separated first, the rest goes through partial fractions, and one fraction
 * at a time is matched to a pole formula. Both directions lean on coefficients_in to recognise
 * linear arguments. The two public entry points settle valueless and zero inputs before any
 * recursion starts.
 */
#include "transform/laplace.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"

#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/partial_fractions.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "transform/internal.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::transform {

using kernel::Head;

namespace {

using kernel::Tag;
using namespace detail;

// e^(−T·s), the delay factor for a shift by T.
ExprId delay_factor(const ExprPool& pool, ExprId big_t, ExprId s) {
    return exp_of(pool, simplified(negated(pool, pool.mul({big_t, s})), pool));
}
// Whether T is a number below zero: such a shift moves the step or impulse
// before t = 0, where the unilateral transform does not look.
bool negative_number(const ExprPool& pool, ExprId e) { return detail::sign_below(pool, e, 0); }

using LResult = std::expected<ExprId, LaplaceError>;

}  // namespace

// ---- shared analysers and builders ----

namespace {

// The coefficients read term by term off e as written: nothing when a term
// is no c·v^k with c free of v and k ≤ max_degree.
std::optional<std::vector<ExprId>> read_coefficients(const ExprPool& pool, ExprId e, ExprId v,
                                                     std::uint64_t max_degree) {
    // One list of cofactors per power, because a power may occur in several terms: a·t + b·t + 2
    // fills {2} and {a, b}, which sum_of turns into the coefficients 2 and a + b. A power that
    // does not occur keeps an empty list and becomes 0.
    std::vector<std::vector<ExprId>> parts(max_degree + 1);
    for (ExprId u : term_list(pool, e)) {
        auto k = monomial_degree(pool, u, v);
        if (!k || *k > max_degree) return std::nullopt;
        if (*k == 0) {
            parts[0].push_back(u);
            continue;
        }
        // The degree can be known while no single factor is v^k, as in an unmerged t·t or a nested
        // 2·(3·t). That ends this reading, and coefficients_in goes on to its Taylor route.
        auto c = monomial_cofactor(pool, u, v, *k);
        if (!c) return std::nullopt;
        parts[*k].push_back(*c);
    }
    std::vector<ExprId> out;
    for (const auto& ps : parts) out.push_back(sum_of(pool, ps));
    return out;
}

}  // namespace

// A result has max_degree + 1 entries, indexed by the power of v, with 0 for powers that do not
// occur, so callers index it without a size check. Nothing is returned when e is not such a
// polynomial or that could not be decided.
std::optional<std::vector<ExprId>> coefficients_in(const ExprPool& pool, ExprId e, ExprId v,
                                                   std::uint64_t max_degree) {
    if (auto c = read_coefficients(pool, e, v, max_degree)) return c;
    // Written otherwise (3·(t + 3) − 9, −(x − 1)²), the coefficients are the
    // Taylor coefficients at v = 0, c_k = e^(k)(0)/k!, and e is that
    // polynomial when the difference is decided to be zero.
    std::vector<ExprId> out, terms{e};
    // cur holds the k-th derivative, while terms collects e minus the polynomial found so far. For
    // −(x − 1)² and max_degree 2, cur at 0 is −1, 2 and −2, and dividing by 0!, 1! and 2! gives
    // the coefficients −1, 2 and −1.
    ExprId cur = e;
    mpz_class factorial = 1;
    for (std::uint64_t k = 0; k <= max_degree; ++k) {
        if (k > 0) {
            auto d = diff::diff(cur, v, pool);
            if (!d) return std::nullopt;
            cur = simplified(d->value, pool);
            factorial *= static_cast<unsigned long>(k);
        }
        const ExprId at0 = subs1(pool, cur, v, pool.integer(0));
        // An expression such as 1/v has no value at v = 0 and hence no Taylor coefficients there.
        // It has to be refused before the quotient is simplified and used as a coefficient.
        if (auto dz = pool.known_division_by_zero(at0); dz && *dz) return std::nullopt;
        const ExprId c = simplified(pool.mul({at0, reciprocal(pool, pool.integer_big(factorial))}), pool);
        if (!kernel::free_of_everywhere(pool, c, v)) return std::nullopt;
        out.push_back(c);
        terms.push_back(negated(pool, pool.mul({c, pool.pow(v, pool.integer_i64(static_cast<std::int64_t>(k)))})));
    }
    // This test is what makes the coefficients valid, since derivatives at 0 exist for
    // non-polynomials and for higher degrees too. Read with max_degree 1, t² yields 0 and 0, and
    // the t² left over in the sum leads to a refusal.
    if (!is_zero(pool, pool.add(terms))) return std::nullopt;
    return out;
}

std::optional<Affine> affine_in(const ExprPool& pool, ExprId e, ExprId v) {
    // An e without v also passes, with a coefficient of 0. Callers that need a real dependence on
    // v have to test the coefficient themselves.
    auto c = coefficients_in(pool, e, v, 1);
    if (!c) return std::nullopt;
    return Affine{(*c)[1], (*c)[0]};
}

std::optional<std::uint64_t> small_natural(const ExprPool& pool, ExprId e) {
    const auto* n = std::get_if<kernel::Integer>(&pool.node(e));
    // The result must fit 64 bits, so larger integers are refused along with negative ones. Zero
    // is accepted, and callers that need at least 1 test for it.
    if (n == nullptr || sgn(n->value) < 0 || mpz_sizeinbase(n->value.get_mpz_t(), 2) > 64) return std::nullopt;
    // get_ui returns an unsigned long, which has 32 bits on some platforms. The value is therefore
    // moved over in two 32-bit halves and joined again.
    mpz_class hi = n->value >> 32, lo = n->value - (hi << 32);
    return (static_cast<std::uint64_t>(hi.get_ui()) << 32) | static_cast<std::uint64_t>(lo.get_ui());
}

ExprId negated(const ExprPool& pool, ExprId e) { return pool.mul({pool.integer(-1), e}); }
ExprId reciprocal(const ExprPool& pool, ExprId e) { return pool.pow(e, pool.integer(-1)); }
ExprId integer_one(const ExprPool& pool) { return pool.integer(1); }

ExprId integer_factorial(const ExprPool& pool, std::uint64_t n) {
    mpz_class r = 1;
    for (std::uint64_t k = 2; k <= n; ++k) r *= static_cast<unsigned long>(k);
    return pool.integer_big(r);
}

// The factor is left out by position and not by value, so an unmerged t·t without its first factor
// is still t. Leaving out the one factor of a single-element list gives 1.
ExprId product_except(const ExprPool& pool, const std::vector<ExprId>& factors, std::size_t i) {
    std::vector<ExprId> rest;
    for (std::size_t j = 0; j < factors.size(); ++j)
        if (j != i) rest.push_back(factors[j]);
    return product_of(pool, rest);
}

ExprId sum_of(const ExprPool& pool, const std::vector<ExprId>& terms) {
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(terms);
}

ExprId product_of(const ExprPool& pool, const std::vector<ExprId>& factors) {
    if (factors.empty()) return integer_one(pool);
    if (factors.size() == 1) return factors[0];
    return pool.mul(factors);
}

std::vector<ExprId> factor_list(const ExprPool& pool, ExprId e) {
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(e))) return m->factors;
    return {e};
}

std::vector<ExprId> term_list(const ExprPool& pool, ExprId e) {
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(e))) return a->terms;
    return {e};
}

namespace {

std::optional<int> number_sign(const ExprPool& pool, ExprId e) {
    const auto& node = pool.node(e);
    if (const auto* n = std::get_if<kernel::Integer>(&node)) return sgn(n->value);
    if (const auto* q = std::get_if<kernel::Rational>(&node)) return sgn(q->value);
    if (const auto* f = std::get_if<kernel::Float>(&node)) {
        // mpfr_sgn raises MPFR's range error flag when given a NaN, so a NaN is answered before
        // that call.
        if (f->value.is_nan()) return 0;
        return mpfr_sgn(f->value.get());
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> numeric_sign(const ExprPool& pool, ExprId e) {
    // simplify leaves a product holding a Float unfolded (−1·1.5), so a
    // product of numbers is read too.
    std::optional<int> sign;
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(e))) {
        // The sign of a product is the product of its factors' signs: −1·1.5 gives −1·1 = −1, and
        // a zero factor gives 0. One factor that is no plain number discards the partial result
        // and leaves the question to constant_sign below.
        sign = 1;
        for (ExprId f : m->factors) {
            auto s = number_sign(pool, f);
            if (!s) {
                sign.reset();
                break;
            }
            *sign *= *s;
        }
    } else {
        sign = number_sign(pool, e);
    }
    if (sign) return sign;
    // A constant such as 2 − √2 or log(1/2) has a sign as surely as a
    // number: a delay or a decay rate of that sign is read as such.
    switch (zero::constant_sign(e, pool)) {
        case zero::Sign::Negative: return -1;
        case zero::Sign::Zero: return 0;
        case zero::Sign::Positive: return 1;
        default: return std::nullopt;
    }
}

// Reads a term as numerator / base^multiplicity, so 3·(s + 1)^(−2) becomes the numerator {3}, the
// base s + 1 and the multiplicity 2. A term without a negative integer power keeps its base empty,
// which callers must check before using the multiplicity.
std::optional<PartialFraction> split_partial_fraction(const ExprPool& pool, ExprId term) {
    PartialFraction out;
    for (ExprId f : factor_list(pool, term)) {
        const auto* pw = std::get_if<kernel::Pow>(&pool.node(f));
        const auto* ex = pw ? std::get_if<kernel::Integer>(&pool.node(pw->exp)) : nullptr;
        // A power with a symbolic or fractional exponent, such as s^(−1/2), is no pole of whole
        // order and stays with the numerator.
        if (ex == nullptr || sgn(ex->value) >= 0) {
            out.numerator.push_back(f);
            continue;
        }
        const ExprId base = pw->base;
        auto mag = small_natural(pool, pool.integer_big(-ex->value));
        // One base is allowed per term, though it may come in several factors: d^(−1)·d^(−2) adds
        // up to multiplicity 3, while a^(−1)·(s + 1)^(−1) is refused even if a is a constant.
        // Bases are compared by id.
        if (!mag || (out.base && *out.base != base)) return std::nullopt;
        if (out.base && out.multiplicity > ~std::uint64_t{0} - *mag) return std::nullopt;
        out.multiplicity = out.base ? out.multiplicity + *mag : *mag;
        out.base = base;
    }
    return out;
}

// ---- Laplace transform ----

std::expected<ExprId, LaplaceError> laplace_transform(const ExprPool& pool, ExprId f, ExprId t, ExprId s) {
    if (t == s) return std::unexpected(LaplaceError::same_variable());
    // A part without a value (0^-1, log 0, a pole) would be carried into the
    // answer, or dropped with the zero it multiplies.
    if (!zero::has_value(f, pool)) return std::unexpected(LaplaceError::no_rule(text(pool, f)));
    // The zero function, however it is written, has the transform 0.
    if (zero::decide_zero(f, pool) == zero::ZeroAnswer::Zero) return pool.integer(0);
    auto r = laplace_transform_rec(pool, f, t, s, 0);
    if (!r) return r;
    return simplified(*r, pool);
}

std::expected<ExprId, LaplaceError> laplace_transform_rec(const ExprPool& pool, ExprId f, ExprId t, ExprId s,
                                                          std::uint32_t depth) {
    if (depth > kMaxTransformDepth) return std::unexpected(LaplaceError::no_rule(too_deep_text()));
    // A factor free of t is a constant c, with the transform c/s. Testing this before looking at
    // the node's shape keeps constants such as sin(a) away from the function table, which would
    // refuse them.
    if (kernel::free_of_everywhere(pool, f, t)) return pool.mul({f, reciprocal(pool, s)});
    if (f == t) return reciprocal(pool, pool.pow(s, pool.integer(2)));
    const kernel::ExprData node = pool.get(f);
    if (const auto* add = std::get_if<kernel::Add>(&node))
        return transform_each_term(pool, add->terms,
                                   [&](ExprId u) { return laplace_transform_rec(pool, u, t, s, depth + 1); });
    if (const auto* mul = std::get_if<kernel::Mul>(&node)) {
        // The transform is linear, so factors free of t are set aside and multiplied back on at
        // the end. The remaining factors go through the product rules as one expression, even when
        // there is just one of them.
        const auto [consts, deps] = split_free_factors(pool, mul->factors, t);
        const ExprId c = consts.empty() ? integer_one(pool) : product_of(pool, consts);
        if (deps.empty()) return pool.mul({c, reciprocal(pool, s)});
        auto r = laplace_frequency_diff(pool, product_of(pool, deps), t, s, depth);
        if (!r) return r;
        return consts.empty() ? *r : pool.mul({c, *r});
    }
    if (const auto* pw = std::get_if<kernel::Pow>(&node)) {
        // A power is handled here for base t alone, so (t + 1)² gets no rule unless it has been
        // expanded beforehand.
        if (pw->base != t) return std::unexpected(LaplaceError::no_rule(text(pool, f)));
        if (auto n = small_natural(pool, pw->exp)) {
            if (*n > kMaxTransformPower) return std::unexpected(LaplaceError::no_rule(power_text(*n)));
            // The transform of t^n is n!/s^(n+1), so t³ gives 6/s⁴. The bound on n above keeps the
            // factorial from growing without limit.
            return pool.mul({integer_factorial(pool, *n),
                             reciprocal(pool, pool.pow(s, pool.integer_i64(static_cast<std::int64_t>(*n) + 1)))});
        }
        return std::unexpected(LaplaceError::no_rule("t^e with non-integer exponent: " + text(pool, f)));
    }
    if (const auto* fn = std::get_if<kernel::Func>(&node); fn != nullptr && fn->args.size() == 1)
        return laplace_rules(pool, pool.head(f), fn->name, fn->args[0], t, s);
    return std::unexpected(LaplaceError::no_rule(text(pool, f)));
}

// Removes one factor from a product, transforms what remains and applies the matching rule to that
// result: a shift of s for an exponential, a delay for a step, derivatives in s for a power of t.
// Further factors of these kinds are taken off by the recursion, and an exponential is looked for
// first.
std::expected<ExprId, LaplaceError> laplace_frequency_diff(const ExprPool& pool, ExprId g, ExprId t, ExprId s,
                                                           std::uint32_t depth) {
    const std::vector<ExprId> list = factor_list(pool, g);
    const ExprId one = integer_one(pool);
    for (std::size_t i = 0; i < list.size(); ++i) {
        ExprId arg;
        if (!is_func1(pool, list[i], Head::Exp, arg)) continue;
        auto aff = affine_in(pool, arg, t);
        // The rule needs exactly e^(a·t) with a ≠ 0. An exponential with a constant offset is
        // passed over here, and if no other rule takes the product apart it ends in the refusal at
        // the bottom.
        if (!aff || !is_zero(pool, aff->offset) || is_zero(pool, aff->coeff)) continue;
        auto r = laplace_transform_rec(pool, product_except(pool, list, i), t, s, depth + 1);
        if (!r) return r;
        // Multiplying by e^(a·t) replaces s by s − a in the transform of the rest. For
        // e^(2·t)·sin(3·t) the rest gives 3/(s² + 9), and the answer is 3/((s − 2)² + 9).
        const ExprId w = simplified(pool.add({s, negated(pool, aff->coeff)}), pool);
        return subs1(pool, *r, s, w);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        ExprId arg;
        if (!is_func1(pool, list[i], Head::Heaviside, arg)) continue;
        auto aff = affine_in(pool, arg, t);
        if (!aff || aff->coeff != one) continue;
        const ExprId big_t = simplified(negated(pool, aff->offset), pool);
        const ExprId h = product_except(pool, list, i);
        // A step at a negative T is already 1 on the whole range t ≥ 0, so it drops out and the
        // rest is transformed alone. A symbolic T of unknown sign is not caught here and is
        // treated as a delay.
        if (negative_number(pool, big_t)) {
            if (h == one) return reciprocal(pool, s);
            return laplace_transform_rec(pool, h, t, s, depth + 1);
        }
        const ExprId e = delay_factor(pool, big_t, s);
        if (h == one) return pool.mul({e, reciprocal(pool, s)});
        // The delay rule wants the other factors written in time since the step, so h(t) becomes
        // h(t + T) before it is transformed. For t·heaviside(t − 2) that is t + 2, giving
        // e^(−2·s)·(1/s² + 2/s).
        const ExprId u = simplified(pool.add({t, big_t}), pool);
        const ExprId shifted = simplified(subs1(pool, h, t, u), pool);
        auto r = laplace_transform_rec(pool, shifted, t, s, depth + 1);
        if (!r) return r;
        return pool.mul({e, *r});
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint64_t k = 0;
        if (list[i] == t) {
            k = 1;
        } else if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(list[i])); pw != nullptr && pw->base == t) {
            auto n = small_natural(pool, pw->exp);
            if (!n || *n == 0) continue;
            k = *n;
        } else {
            continue;
        }
        if (k > kMaxTransformPower) return std::unexpected(LaplaceError::no_rule(power_text(k)));
        auto r = laplace_transform_rec(pool, product_except(pool, list, i), t, s, depth + 1);
        if (!r) return r;
        ExprId big_r = *r;
        // Each factor t stands for one derivative in s with a change of sign, hence (−1)^k in
        // front of the k-th derivative. For t·sin(t), 1/(s² + 1) is differentiated to −2·s/(s² +
        // 1)², and the sign turns it into 2·s/(s² + 1)².
        for (std::uint64_t j = 0; j < k; ++j) {
            auto d = diff::diff(big_r, s, pool);
            if (!d) return std::unexpected(LaplaceError::no_rule("frequency-diff failed"));
            big_r = d->value;
        }
        return pool.mul({pool.integer(k % 2 == 1 ? -1 : 1), big_r});
    }
    // laplace_transform_rec sends products here, so handing back a product that no rule could
    // reduce would bounce between the two until the depth limit. A single function or power can go
    // back, because it takes another branch there.
    if (pool.tag(g) == Tag::Mul) return std::unexpected(LaplaceError::no_rule(text(pool, g)));
    return laplace_transform_rec(pool, g, t, s, depth + 1);
}

std::expected<ExprId, LaplaceError> laplace_rules(const ExprPool& pool, kernel::Head h, std::string_view name,
                                                  ExprId arg, ExprId t, ExprId s) {
    using H = kernel::Head;
    const ExprId zero = pool.integer(0), one = integer_one(pool);
    auto fail = [](std::string p) -> LResult { return std::unexpected(LaplaceError::no_rule(std::move(p))); };
    auto aff = affine_in(pool, arg, t);
    if (h == H::Exp) {
        if (!aff) return fail("exp of non-affine argument: " + text(pool, arg));
        // For e^(a·t) the transform is 1/(s − a). A constant offset would need its own factor e^b,
        // which this table entry does not supply, so it is refused.
        if (!is_zero(pool, aff->offset)) return fail("exp(a t + b): nonzero constant offset");
        return reciprocal(pool, pool.add({s, negated(pool, aff->coeff)}));
    }
    if (kernel::HeadSet{H::Sin, H::Cos, H::Sinh, H::Cosh}.contains(h)) {
        const std::string n(name);
        if (!aff) return fail(n + " of non-affine argument: " + text(pool, arg));
        if (!is_zero(pool, aff->offset) || is_zero(pool, aff->coeff)) return fail(n + "(b t): argument must be a nonzero multiple of t");
        const ExprId c = aff->coeff, two = pool.integer(2);
        const ExprId c2 = pool.pow(c, two);
        const bool hyperbolic = h == H::Sinh || h == H::Cosh;
        // The four functions share one denominator pattern: s² + c² for sin and cos, s² − c² for
        // sinh and cosh. The odd ones carry c on top and the even ones s, so sin(3·t) gives 3/(s²
        // + 9) and cosh(3·t) gives s/(s² − 9).
        const ExprId den = reciprocal(pool, pool.add({pool.pow(s, two), hyperbolic ? negated(pool, c2) : c2}));
        const bool is_sine = h == H::Sin || h == H::Sinh;
        return pool.mul({is_sine ? c : s, den});
    }
    if (h == H::Heaviside || h == H::DiracDelta) {
        const std::string n(name);
        if (!aff) return fail(n + " of non-affine argument: " + text(pool, arg));
        if (aff->coeff != one) return fail(n + "(c·t − a): coefficient of t must be 1");
        const ExprId big_t = simplified(negated(pool, aff->offset), pool);
        const bool step = h == H::Heaviside;
        // Before t = 0 a step has already happened and acts as 1, while an impulse is missed
        // entirely and contributes 0. With T = 0 the code goes on, so an impulse at the origin
        // counts in full as e^0.
        if (negative_number(pool, big_t)) return step ? reciprocal(pool, s) : zero;
        const ExprId e = delay_factor(pool, big_t, s);
        return step ? pool.mul({e, reciprocal(pool, s)}) : e;
    }
    return fail(std::string(name) + "(...)");
}

// Transform of the n-th derivative in terms of big_f, the transform of the function itself: s^n·F
// minus the sum of s^(n−1−i)·x_i over the initial values. For n = 2 and initial values 1 and 3
// this is s²·F − s − 3.
ExprId laplace_derivative_rule(const ExprPool& pool, ExprId big_f, ExprId s, std::uint32_t n,
                               std::span<const ExprId> initial) {
    const ExprId zero = pool.integer(0);
    std::vector<ExprId> terms{pool.mul({pool.pow(s, pool.integer_i64(n)), big_f})};
    for (std::uint32_t i = 0; i < n; ++i) {
        // Initial values that are not supplied count as 0, and entries from index n on are not
        // read.
        const ExprId xi = i < initial.size() ? initial[i] : zero;
        if (is_zero(pool, xi)) continue;
        terms.push_back(pool.mul({pool.integer(-1), pool.pow(s, pool.integer_i64(n - 1 - i)), xi}));
    }
    return simplified(pool.add(terms), pool);
}

// ---- inverse Laplace transform ----

namespace {

LResult cannot(std::string p) { return std::unexpected(LaplaceError::cannot_invert(std::move(p))); }

// Terms a transform is multiplied out into while its delays are collected:
// (1 − e^(−s))^n is 2^n of them before the n + 1 delays are grouped.
inline constexpr std::size_t kMaxDelayedPieces = 256;

// T for a delay factor e^(−T·s), an exp of a nonzero multiple of s.
std::optional<ExprId> delay_of(const ExprPool& pool, ExprId e, ExprId s) {
    ExprId arg;
    if (!is_func1(pool, e, Head::Exp, arg)) return std::nullopt;
    auto aff = affine_in(pool, arg, s);
    if (!aff || !is_zero(pool, aff->offset) || is_zero(pool, aff->coeff)) return std::nullopt;
    // The sign is turned because the factor is written e^(−T·s): e^(−3·s) gives T = 3. An advance
    // e^(3·s) is reported as T = −3 and is turned down later, in delayed_inverse.
    return simplified(negated(pool, aff->coeff), pool);
}

// Looks at the whole tree, so a delay inside a root or a denominator counts as well, even though
// DelayReader cannot split it off.
bool holds_delay(const ExprPool& pool, ExprId e, ExprId s) {
    return kernel::any_node(pool, e, [&](ExprId x) { return delay_of(pool, x, s).has_value(); });
}

// e as a sum of pieces e^(−T·s)·X, (T, X), sums and products over delay
// factors multiplied out and T = 0 where a piece has none; refused past
// kMaxDelayedPieces or kMaxTransformDepth. Each node is read once.
using DelayedPieces = std::vector<std::pair<ExprId, ExprId>>;
using PiecesResult = std::expected<DelayedPieces, LaplaceError>;
class DelayReader {
public:
    DelayReader(const ExprPool& pool, ExprId s) : pool_(pool), s_(s) {}

    PiecesResult read(ExprId e, std::uint32_t depth) {
        if (auto it = memo_.find(e); it != memo_.end()) return it->second;
        PiecesResult r = compute(e, depth);
        // Successful readings alone are stored, since an error is passed straight up and ends the
        // whole reading.
        if (r) memo_.emplace(e, DelayedPieces(*r));
        return r;
    }

private:
    std::unexpected<LaplaceError> too_many(ExprId e) const {
        return std::unexpected(LaplaceError::cannot_invert("more than " + std::to_string(kMaxDelayedPieces) +
                                                           " delayed terms once multiplied out: " + text(pool_, e)));
    }

    // The pieces of a product of a and b, or nothing past the bound.
    std::optional<DelayedPieces> times(const DelayedPieces& a, const DelayedPieces& b) const {
        // The size is tested before anything is built. Lists handed back by the reader hold at
        // most kMaxDelayedPieces entries, so this product of sizes cannot overflow.
        if (a.size() * b.size() > kMaxDelayedPieces) return std::nullopt;
        const ExprId one = integer_one(pool_);
        DelayedPieces out;
        for (const auto& [ta, xa] : a)
            for (const auto& [tb, xb] : b) {
                // Delays add when factors multiply: e^(−s)·e^(−2·s) has T = 3. The sum is
                // simplified because pieces are later grouped by the id of T, and equal delays
                // left in different forms would land in separate groups.
                const ExprId big_t = is_zero(pool_, ta)   ? tb
                                     : is_zero(pool_, tb) ? ta
                                                          : simplified(pool_.add({ta, tb}), pool_);
                const ExprId x = xa == one ? xb : xb == one ? xa : pool_.mul({xa, xb});
                out.emplace_back(big_t, x);
            }
        return out;
    }

    PiecesResult compute(ExprId e, std::uint32_t depth) {
        const ExprId zero = pool_.integer(0), one = integer_one(pool_);
        if (depth > kMaxTransformDepth) return std::unexpected(LaplaceError::cannot_invert(too_deep_text()));
        poll_cancel();
        // This test has to come before the next one, as a delay factor also satisfies holds_delay.
        if (auto big_t = delay_of(pool_, e, s_)) return DelayedPieces{{*big_t, one}};
        // A subtree without delays stays whole as a single piece, so ordinary polynomials and
        // fractions are not multiplied out and do not use up the bound.
        if (!holds_delay(pool_, e, s_)) return DelayedPieces{{zero, e}};
        const kernel::ExprData& d = pool_.node(e);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            DelayedPieces out;
            for (ExprId term : a->terms) {
                auto p = read(term, depth + 1);
                if (!p) return p;
                if (out.size() + p->size() > kMaxDelayedPieces) return too_many(e);
                out.insert(out.end(), p->begin(), p->end());
            }
            return out;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            // The product starts from the neutral piece (0, 1) and takes in one factor at a time.
            // For (1 − e^(−s))/s the sum gives (0, 1) and (1, −1), and the factor 1/s turns these
            // into (0, 1/s) and (1, −1/s).
            DelayedPieces out{{zero, one}};
            for (ExprId f : m->factors) {
                auto p = read(f, depth + 1);
                if (!p) return p;
                auto next = times(out, *p);
                if (!next) return too_many(e);
                out = std::move(*next);
            }
            return out;
        }
        if (const auto* pw = std::get_if<kernel::Pow>(&d)) {
            // Positive whole exponents are the ones that can be multiplied out. A negative power
            // such as 1/(1 − e^(−s)) falls through to the end and stays one undelayed piece.
            if (const auto n = small_natural(pool_, pw->exp); n && *n >= 1) {
                auto base = read(pw->base, depth + 1);
                if (!base) return base;
                // (e^(−T·s)·X)^n is e^(−n·T·s)·X^n; a sum of two or more
                // pieces passes the bound within a few products.
                if (base->size() == 1) {
                    const auto& [big_t, x] = base->front();
                    return DelayedPieces{{simplified(pool_.mul({pw->exp, big_t}), pool_), pool_.pow(x, pw->exp)}};
                }
                DelayedPieces out = *base;
                // out starts as the first power, hence n − 1 multiplications. With at least two
                // pieces the list doubles or more each time, so even a huge n stops after at most
                // eight products.
                for (std::uint64_t i = 1; i < *n; ++i) {
                    auto next = times(out, *base);
                    if (!next) return too_many(e);
                    out = std::move(*next);
                }
                return out;
            }
        }
        // A delay under another node (a root, a function) is no factor of a term.
        return DelayedPieces{{zero, e}};
    }

    const ExprPool& pool_;
    ExprId s_;
    SafeHashMap<ExprId, DelayedPieces> memo_;
};

LResult inverse_laplace_at(const ExprPool& pool, ExprId big_f, ExprId s, ExprId t, std::uint32_t depth);

// L⁻¹{e^(−T·s)·X(s)} = heaviside(t − T)·x(t − T); `factor` is e^(−T·s) as
// the input has it.
LResult delayed_inverse(const ExprPool& pool, ExprId big_t, ExprId factor, ExprId x, ExprId s, ExprId t,
                        std::uint32_t depth) {
    // A negative T would need values from before t = 0, so it is refused before any work is spent
    // on the rest.
    if (negative_number(pool, big_t)) return cannot("advance factor " + text(pool, factor) + " (no causal inverse)");
    auto j = inverse_laplace_at(pool, x, s, t, depth + 1);
    if (!j) return j;
    // The inverse is found in plain t first and then moved by writing t − T for t. From
    // e^(−2·s)/s² comes x(t) = t, and the result is heaviside(t − 2)·(t − 2).
    const ExprId k = simplified(pool.add({t, negated(pool, big_t)}), pool);
    return simplified(pool.mul({pool.func(Head::Heaviside, {k}), subs1(pool, *j, t, k)}), pool);
}

// Several delays (e^(−s)/s − e^(−2·s)/s, (1 − e^(−s))/s): the terms are
// grouped by their delay T and every group is inverted as one transform.
// Nothing when the input is one undelayed group.
std::optional<LResult> inverse_by_delays(const ExprPool& pool, ExprId big_f, ExprId s, ExprId t,
                                         std::uint32_t depth) {
    if (!holds_delay(pool, big_f, s)) return std::nullopt;
    auto pieces = DelayReader(pool, s).read(big_f, depth);
    if (!pieces) return std::unexpected(std::move(pieces.error()));
    std::vector<std::pair<ExprId, std::vector<ExprId>>> groups;
    for (const auto& [big_t, x] : *pieces) {
        // Delays are matched by id, and groups keep the order in which their delays first appear.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == big_t; });
        if (it == groups.end()) {
            groups.push_back({big_t, {x}});
        } else {
            it->second.push_back(x);
        }
    }
    // One undelayed group means there was nothing to separate. Returning nothing sends the caller
    // on to partial fractions, whereas inverting the group here would come back to this function
    // with an equivalent input.
    if (groups.size() == 1 && is_zero(pool, groups[0].first)) return std::nullopt;
    std::vector<ExprId> out;
    for (const auto& [big_t, xs] : groups) {
        // A group is inverted as a sum because its terms may be invertible only together. In
        // e^(−s)·s/(s + 1) − e^(−s) both cofactors have a constant part that no pole formula
        // covers, but their sum is −1/(s + 1).
        const ExprId x = sum_of(pool, xs);
        // Terms of one delay that cancel leave nothing to invert.
        if (xs.size() > 1 && zero::decide_zero(x, pool) == zero::ZeroAnswer::Zero) continue;
        auto part = is_zero(pool, big_t) ? inverse_laplace_at(pool, x, s, t, depth + 1)
                                         : delayed_inverse(pool, big_t, delay_factor(pool, big_t, s), x, s, t, depth);
        if (!part) return part;
        out.push_back(*part);
    }
    // If every group cancelled, the list is empty and sum_of answers 0.
    return simplified(sum_of(pool, out), pool);
}

LResult inverse_laplace_at(const ExprPool& pool, ExprId big_f, ExprId s, ExprId t, std::uint32_t depth) {
    if (depth > kMaxTransformDepth) return cannot(too_deep_text());
    // One delay factor of a product whose cofactor has none; a cofactor
    // with delays of its own is multiplied out with the rest, so that
    // e^(−s)·(1/s − e^(−s)/s) is read as e^(−s)/s − e^(−2·s)/s is.
    const std::vector<ExprId> list = factor_list(pool, big_f);
    // The first delay factor found decides: either its cofactor is free of delays and the shift
    // rule applies directly, or the search stops and the full expansion below takes over.
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto big_t = delay_of(pool, list[i], s);
        if (!big_t) continue;
        const ExprId x = product_except(pool, list, i);
        if (!holds_delay(pool, x, s)) return delayed_inverse(pool, *big_t, list[i], x, s, t, depth);
        break;
    }
    if (auto grouped = inverse_by_delays(pool, big_f, s, t, depth)) return std::move(*grouped);
    auto r = poly::apart(big_f, s, pool);
    if (!r) return cannot("apart failed: " + r.error().display());
    std::vector<ExprId> out;
    // Partial fractions are inverted one by one and added, as the inverse is linear. A single term
    // without a formula fails the whole result, so no partial answer gets out.
    for (ExprId term : term_list(pool, *r)) {
        auto x = inverse_laplace_partial_fractions(pool, term, s, t);
        if (!x) return x;
        out.push_back(*x);
    }
    return simplified(pool.add(out), pool);
}

}  // namespace

std::expected<ExprId, LaplaceError> inverse_laplace_transform(const ExprPool& pool, ExprId big_f, ExprId s,
                                                              ExprId t) {
    if (s == t) return std::unexpected(LaplaceError::same_variable());
    if (!zero::has_value(big_f, pool)) return std::unexpected(LaplaceError::cannot_invert(text(pool, big_f)));
    // 0 is the transform of 0, not a polynomial part asking for δ.
    if (zero::decide_zero(big_f, pool) == zero::ZeroAnswer::Zero) return pool.integer(0);
    return inverse_laplace_at(pool, big_f, s, t, 0);
}

// Inverts a single fraction N/d^n, where d is monic in s and has degree 1 with any allowed n, or
// degree 2 with n = 1. Other shapes come back as errors that name the reason.
std::expected<ExprId, LaplaceError> inverse_laplace_partial_fractions(const ExprPool& pool, ExprId term, ExprId s,
                                                                      ExprId t) {
    auto split = split_partial_fraction(pool, term);
    if (!split) return cannot(text(pool, term));
    const std::optional<ExprId> den = split->base;
    const std::uint64_t n = split->multiplicity;
    const std::vector<ExprId>& nums = split->numerator;
    const ExprId big_n = product_of(pool, nums);
    if (!den) return cannot("polynomial part " + text(pool, term) + " (δ / derivatives of δ — improper rational)");
    const ExprId d = *den, one = integer_one(pool);
    std::uint64_t degree = 1;
    if (d != s) {
        auto deg = polynomial_degree(pool, d, s);
        if (!deg || (*deg != 1 && *deg != 2)) return cannot("denominator factor of degree > 2: " + text(pool, d));
        degree = *deg;
    }
    if (degree == 1) {
        // A numerator that still contains s over a linear pole is not fully split, and treating it
        // as a constant would leave s in the answer.
        if (!kernel::free_of_everywhere(pool, big_n, s)) return cannot("linear-pole numerator depends on s: " + text(pool, big_n));
        auto aff = affine_in(pool, d, s);
        if (!aff) return cannot(text(pool, d));
        if (!is_zero(pool, pool.add({aff->coeff, negated(pool, one)}))) return cannot("non-monic linear denominator");
        if (n > kMaxTransformPower) return cannot(power_text(n));
        // With d = s − p, the inverse of N/(s − p)^n is N·t^(n−1)·e^(p·t)/(n−1)!. For 3/(s + 2)³
        // the offset 2 gives p = −2 and the result 3·e^(−2·t)·t²/2.
        const ExprId p = simplified(negated(pool, aff->offset), pool);
        const ExprId e = exp_of(pool, pool.mul({p, t}));
        if (n == 1) return pool.mul({big_n, e});
        return pool.mul({big_n, e, pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(n - 1))),
                         reciprocal(pool, integer_factorial(pool, n - 1))});
    }
    if (n != 1) return cannot("repeated irreducible quadratic pole (n ≥ 2) not in table");
    auto dc = coefficients_in(pool, d, s, 2);
    if (!dc) return cannot(text(pool, d));
    const ExprId big_c = (*dc)[0], b = (*dc)[1];
    if (!is_zero(pool, pool.add({(*dc)[2], negated(pool, one)}))) return cannot("non-monic quadratic denominator");
    const ExprId half = pool.rational(1, 2), two = pool.integer(2);
    // Completing the square turns s² + b·s + c into (s − α)² + ω² with α = −b/2 and ω² = c − b²/4.
    // For s² + 2·s + 5 this gives α = −1, ω² = 4 and ω = 2.
    const ExprId alpha = simplified(pool.mul({negated(pool, b), half}), pool);
    const ExprId omega2 =
        simplified(pool.add({big_c, negated(pool, pool.mul({pool.pow(b, two), pool.rational(1, 4)}))}), pool);
    const ExprId omega = simplified(pool.pow(omega2, half), pool);
    auto pq = affine_in(pool, big_n, s);
    if (!pq) return cannot(text(pool, big_n));
    const ExprId big_p = pq->coeff, big_q = pq->offset;
    const ExprId wt = pool.mul({omega, t});
    // The numerator P·s + Q is rewritten as P·(s − α) + (Q + P·α), whose parts belong to the
    // cosine and the sine. For (s + 3)/(s² + 2·s + 5) the sine gets (3 − 1)/2 = 1, so the result
    // is e^(−t)·(cos(2·t) + sin(2·t)).
    const ExprId sin_coeff = pool.mul({pool.add({big_q, pool.mul({big_p, alpha})}), reciprocal(pool, omega)});
    return pool.mul({exp_of(pool, pool.mul({alpha, t})),
                     pool.add({pool.mul({big_p, pool.func(Head::Cos, {wt})}), pool.mul({sin_coeff, pool.func(Head::Sin, {wt})})})});
}

// Total power of v in a product, as in 3 for x²·(5·x), 0 for an expression free of v, and nothing
// when v occurs in any other way, such as in x + 1 or 1/x. A stored empty value means "no
// monomial", which differs from an id not yet in the memo.
std::optional<std::uint64_t> monomial_degree(const ExprPool& pool, ExprId e, ExprId v) {
    // Nested products are walked with a stack and a memo by id, so neither a
    // deep product nor a shared one costs more than its distinct nodes.
    SafeHashMap<ExprId, std::optional<std::uint64_t>> memo;
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        // A factor that occurs twice, or is shared between products, can be on the stack more than
        // once. Later copies are dropped here.
        if (memo.contains(id)) {
            stack.pop_back();
            continue;
        }
        std::optional<std::uint64_t> value;
        bool waiting = false;
        // A product is free of v exactly when all its factors are, so the
        // occurrence test is left to the factors that are not products:
        // testing every level of a deep product would cost its depth squared.
        if (id == v) {
            value = 1;
        } else if (pool.tag(id) != Tag::Mul) {
            const auto* pw = std::get_if<kernel::Pow>(&pool.node(id));
            if (kernel::free_of_everywhere(pool, id, v)) {
                value = 0;
            } else if (pw != nullptr && pw->base == v) {
                value = small_natural(pool, pw->exp);
            }
        } else if (const auto* m = std::get_if<kernel::Mul>(&pool.node(id))) {
            std::uint64_t sum = 0;
            bool ok = true;
            for (ExprId c : m->factors) {
                auto it = memo.find(c);
                if (it == memo.end()) {
                    stack.push_back(c);
                    waiting = true;
                    continue;
                }
                if (!it->second || __builtin_add_overflow(sum, *it->second, &sum)) ok = false;
            }
            if (!waiting && ok) value = sum;
        }
        // A product with unread factors stays on the stack beneath them and is summed afresh once
        // they are in the memo. The partial sum of this pass is discarded.
        if (waiting) continue;
        memo.emplace(id, value);
        stack.pop_back();
    }
    return memo.at(e);
}

std::optional<std::uint64_t> polynomial_degree(const ExprPool& pool, ExprId e, ExprId v) {
    if (e == v) return 1;
    switch (pool.tag(e)) {
        case Tag::Mul:
        case Tag::Pow: return monomial_degree(pool, e, v);
        // The degree is that of the sum as written, so terms that would cancel still count, and a
        // term like (v + 1)² makes the answer empty because it is not a monomial.
        case Tag::Add: {
            std::uint64_t best = 0;
            for (ExprId u : term_list(pool, e)) {
                auto d = monomial_degree(pool, u, v);
                if (!d) return std::nullopt;
                best = std::max(best, *d);
            }
            return best;
        }
        default:
            if (kernel::free_of_everywhere(pool, e, v)) return 0;
            return std::nullopt;
    }
}

// Expects d to be the total degree of e in v. Given that and d ≥ 1, a factor equal to v^d accounts
// for the entire degree, so what remains is free of v: 3·a·x² with d = 2 leaves 3·a.
std::optional<ExprId> monomial_cofactor(const ExprPool& pool, ExprId e, ExprId v, std::uint64_t d) {
    auto is_power_d = [&](ExprId f) {
        if (f == v) return d == 1;
        const auto* pw = std::get_if<kernel::Pow>(&pool.node(f));
        return pw != nullptr && pw->base == v && small_natural(pool, pw->exp) == d;
    };
    if (pool.tag(e) != Tag::Mul) {
        if (is_power_d(e)) return integer_one(pool);
        return std::nullopt;
    }
    std::vector<ExprId> rest;
    bool removed = false;
    for (ExprId f : factor_list(pool, e)) {
        if (is_power_d(f)) {
            removed = true;
            continue;
        }
        rest.push_back(f);
    }
    // Without a factor that is v^d by itself the cofactor cannot be read off. An unmerged x·x has
    // degree 2 but no x², so it ends here.
    if (!removed) return std::nullopt;
    return product_of(pool, rest);
}

}  // namespace quenlith::transform
