/*
 * Computes one-sided Z-transforms of symbolic sequences and inverts rational ones. Going forward,
 * z_transform screens its input once and passes it to z_transform_rules, which splits up sums,
 * pulls out constants and hands products to z_differentiation_theorem; the two recurse into each
 * other, with depth as their shared brake. Going back, inverse_z_transform divides by z, takes
 * partial fractions, sets the poles at 0 aside as impulses and sends the other terms to a table of
 * linear and complex-pair poles. Refusals travel back as ZTransformError values that name the
 * expression or the condition that failed.
 */
#include "transform/ztransform.hpp"

#include <map>
#include <string>
#include <utility>
#include <variant>

#include "diff/diff.hpp"
#include "poly/partial_fractions.hpp"
#include "transform/fourier.hpp"
#include "transform/internal.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::transform {

using kernel::Head;

namespace {

using namespace detail;
using kernel::Tag;
using ZResult = std::expected<ExprId, ZTransformError>;

// Refusals of the forward rules; cannot, below, plays the same part for the inverse, so the error
// kind tells which direction failed.
ZResult no_rule(std::string p) { return std::unexpected(ZTransformError::no_rule(std::move(p))); }
ZResult cannot(std::string p) { return std::unexpected(ZTransformError::cannot_invert(std::move(p))); }

// z − 1 as the kernel orders it.
ExprId z_minus_one(const ExprPool& pool, ExprId z) { return pool.add({z, pool.integer(-1)}); }

}  // namespace

// Builds z/(z − c), the transform of c^n. With c = 1 it is the transform of the constant sequence
// 1, which z_transform_rules scales for terms free of n.
ExprId z_geometric(const ExprPool& pool, ExprId c, ExprId z) {
    return pool.mul({z, reciprocal(pool, pool.add({z, negated(pool, c)}))});
}

// Builds z·(z + 1)/(z − 1)^3, a closed form that spares n^2 two rounds of differentiation.
ExprId z_n_squared(const ExprPool& pool, ExprId z) {
    return pool.mul({pool.mul({z, pool.add({z, integer_one(pool)})}),
                     reciprocal(pool, pool.pow(z_minus_one(pool, z), pool.integer(3)))});
}

// The checks here look at the whole expression once and z_transform_rules does not repeat them, so
// outside callers should enter at this point.
std::expected<ExprId, ZTransformError> z_transform(const ExprPool& pool, ExprId a, ExprId n, ExprId z) {
    if (n == z) return std::unexpected(ZTransformError::same_variable());
    // A part without a value (0^-1, log 0, a pole) would be carried into the
    // answer, or dropped with the zero it multiplies.
    if (!zero::has_value(a, pool)) return std::unexpected(ZTransformError::no_rule(text(pool, a)));
    // The zero sequence, however it is written, has the transform 0.
    if (zero::decide_zero(a, pool) == zero::ZeroAnswer::Zero) return pool.integer(0);
    // Depth counts from 0 here; each nested rule passes depth + 1.
    auto r = z_transform_rules(pool, a, n, z, 0);
    if (!r) return r;
    return simplified(*r, pool);
}

// The order of the cases matters: an expression free of n leaves first, so the later ones may take
// it that n occurs. For 3 + 2·n the Add case sends 3 to 3·z/(z − 1) and 2·n, a Mul, to 2·z/(z −
// 1)^2. The result may still need simplifying, which z_transform does.
std::expected<ExprId, ZTransformError> z_transform_rules(const ExprPool& pool, ExprId a, ExprId n, ExprId z,
                                                         std::uint32_t depth) {
    if (depth > kMaxTransformDepth) return no_rule(too_deep_text());
    if (kernel::free_of_everywhere(pool, a, n)) return pool.mul({a, z_geometric(pool, integer_one(pool), z)});
    if (a == n) return pool.mul({z, reciprocal(pool, pool.pow(z_minus_one(pool, z), pool.integer(2)))});
    // Held by value, so the term and factor lists read below belong to this call while the
    // recursion builds further nodes in the pool.
    const kernel::ExprData node = pool.get(a);
    if (const auto* add = std::get_if<kernel::Add>(&node))
        return transform_each_term(pool, add->terms,
                                   [&](ExprId u) { return z_transform_rules(pool, u, n, z, depth + 1); });
    if (const auto* mul = std::get_if<kernel::Mul>(&node)) {
        // Constants come out by linearity. Left in, the 3 of 3·cos(n) would make a product in
        // which the theorem finds neither b^n nor a power of n.
        const auto [consts, deps] = split_free_factors(pool, mul->factors, n);
        auto r = z_differentiation_theorem(pool, product_of(pool, deps), n, z, depth);
        if (!r) return r;
        return consts.empty() ? *r : pool.mul({product_of(pool, consts), *r});
    }
    // Two shapes pass: a base free of n raised to n itself, and n raised to 2. The exponent is
    // compared with n as a node, so a power such as c^(n + 1) is refused.
    if (const auto* pw = std::get_if<kernel::Pow>(&node)) {
        if (pw->base != n && pw->exp != n) return no_rule(text(pool, a));
        if (pw->base != n) {
            if (kernel::free_of_everywhere(pool, pw->base, n)) return z_geometric(pool, pw->base, z);
            return no_rule("base^n with base depending on n: " + text(pool, a));
        }
        if (small_natural(pool, pw->exp) == std::uint64_t{2}) return z_n_squared(pool, z);
        return no_rule("n^e (only n and n^2 are tabulated): " + text(pool, a));
    }
    // Only one-argument functions go on to the trigonometric table; the name is passed along for
    // the refusal text.
    if (const auto* fn = std::get_if<kernel::Func>(&node); fn != nullptr && fn->args.size() == 1)
        return z_trig_rule(pool, pool.head(a), fn->name, fn->args[0], n, z);
    return no_rule(text(pool, a));
}

// Uses up one factor per call and recurses on the rest. Geometric factors go first, by Z{b^n·x[n]}
// = X(z/b): for n·2^n the rest gives X = z/(z − 1)^2, and the answer is (z/2)/(z/2 − 1)^2 = 2·z/(z
// − 2)^2. Powers of n follow, by Z{n·x[n]} = −z·X′(z).
std::expected<ExprId, ZTransformError> z_differentiation_theorem(const ExprPool& pool, ExprId m, ExprId n, ExprId z,
                                                                 std::uint32_t depth) {
    const std::vector<ExprId> list = factor_list(pool, m);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* pw = std::get_if<kernel::Pow>(&pool.node(list[i]));
        if (pw == nullptr || pw->exp != n || !kernel::free_of_everywhere(pool, pw->base, n)) continue;
        const ExprId b = pw->base;
        auto r = z_transform_rules(pool, product_except(pool, list, i), n, z, depth + 1);
        if (!r) return r;
        const ExprId w = simplified(pool.mul({z, reciprocal(pool, b)}), pool);
        // The substitution runs on the finished transform of the rest, so it also scales each z
        // that the nested calls brought in.
        return subs1(pool, *r, z, w);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint64_t k = 0;
        if (list[i] == n) {
            k = 1;
        } else if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(list[i])); pw != nullptr && pw->base == n) {
            auto e = small_natural(pool, pw->exp);
            // An exponent that is not a positive small natural is passed over rather than refused,
            // as a later factor may still match; if none does, the code after the loop decides.
            if (!e || *e == 0) continue;
            k = *e;
        } else {
            continue;
        }
        if (k > kMaxTransformPower) return no_rule(power_text(k));
        auto r = z_transform_rules(pool, product_except(pool, list, i), n, z, depth + 1);
        if (!r) return r;
        ExprId x = *r;
        // One pass for each power of n, so n^3·cos(n) applies −z·d/dz three times to the transform
        // of cos(n). Simplifying in every pass keeps the derivatives from piling up unreduced.
        for (std::uint64_t j = 0; j < k; ++j) {
            auto d = diff::diff(x, z, pool);
            if (!d) return no_rule("differentiation theorem failed");
            x = simplified(pool.mul({pool.integer(-1), z, d->value}), pool);
        }
        return x;
    }
    // A product with no usable factor must stop here: handed back to z_transform_rules, it would
    // return as the same product until the depth ran out. A lone factor, such as the cos(n) left
    // once constants are split off, does go back to the table.
    if (pool.tag(m) == Tag::Mul) return no_rule(text(pool, m));
    return z_transform_rules(pool, m, n, z, depth + 1);
}

// With w the coefficient of n and q = z^2 − 2·z·cos w + 1, sin(w·n) gives z·sin w/q and cos(w·n)
// gives z·(z − cos w)/q. A phase is refused: cos(2·n + 1) reads as coefficient 2 and offset 1, and
// these two formulas hold for offset 0 alone.
std::expected<ExprId, ZTransformError> z_trig_rule(const ExprPool& pool, kernel::Head h, std::string_view name,
                                                   ExprId arg, ExprId n, ExprId z) {
    const std::string nm(name);
    if (h != Head::Sin && h != Head::Cos) return no_rule(nm + "(...)");
    auto aff = affine_in(pool, arg, n);
    if (!aff) return no_rule(nm + " of non-affine argument: " + text(pool, arg));
    if (!is_zero(pool, aff->offset) || is_zero(pool, aff->coeff)) return no_rule(nm + "(ω n): argument must be a nonzero multiple of n");
    const ExprId cos_w = pool.func(Head::Cos, {aff->coeff}), sin_w = pool.func(Head::Sin, {aff->coeff});
    const ExprId q = pool.add({pool.pow(z, pool.integer(2)), negated(pool, pool.mul({pool.integer(2), z, cos_w})),
                               integer_one(pool)});
    if (h == Head::Sin) return pool.mul({pool.mul({z, sin_w}), reciprocal(pool, q)});
    return pool.mul({pool.mul({z, pool.add({z, negated(pool, cos_w)})}), reciprocal(pool, q)});
}

// Multiplies by z^(−k), which holds for a sequence that is 0 before index 0. k is widened to a
// signed type before the minus, since negating the unsigned value would wrap.
ExprId z_delay_theorem(const ExprPool& pool, ExprId big_x, ExprId z, std::uint32_t k) {
    if (k == 0) return big_x;
    return simplified(pool.mul({pool.pow(z, pool.integer_i64(-static_cast<std::int64_t>(k))), big_x}), pool);
}

// Shifting left drops x[0] to x[k − 1], so their share is taken off: k = 2 gives z^2·X − z^2·x[0]
// − z·x[1]. Inside the loop i < k, so k − i is at least 1 and cannot wrap.
ExprId z_advance_theorem(const ExprPool& pool, ExprId big_x, ExprId z, std::uint32_t k,
                         std::span<const ExprId> initial) {
    const ExprId zero = pool.integer(0);
    std::vector<ExprId> terms{pool.mul({pool.pow(z, pool.integer_i64(k)), big_x})};
    for (std::uint32_t i = 0; i < k; ++i) {
        const ExprId xi = i < initial.size() ? initial[i] : zero;
        if (is_zero(pool, xi)) continue;
        terms.push_back(pool.mul({pool.integer(-1), pool.pow(z, pool.integer_i64(k - i)), xi}));
    }
    return simplified(pool.add(terms), pool);
}

namespace {

// W = A·z^(−j) with A free of z, j ≥ 0: the partial fraction A·z^(−j−1) of
// X(z)/z, whose inverse is A·δ[n − j]. None for any other term.
struct Impulse {
    std::uint64_t shift;
    ExprId coeff;
};
// A w free of z is the impulse at index 0. For 3/z^2 the split gives base z, multiplicity 2 and
// numerator 3, hence shift 2 and coefficient 3.
std::optional<Impulse> impulse_term(const ExprPool& pool, ExprId w, ExprId z) {
    if (kernel::free_of_everywhere(pool, w, z)) return Impulse{0, w};
    auto split = split_partial_fraction(pool, w);
    // An empty base compares unequal to z, so a term without a denominator, such as w = z, is
    // turned away here as well.
    if (!split || split->base != z) return std::nullopt;
    for (ExprId f : split->numerator)
        if (!kernel::free_of_everywhere(pool, f, z)) return std::nullopt;
    return Impulse{split->multiplicity, product_of(pool, split->numerator)};
}

}  // namespace

// For X = 1/(z − 2), X/z splits into −1/(2·z) + 1/(2·(z − 2)). Times z, that is the impulse −1/2
// at index 0 and z/(2·(z − 2)), whose sequence is 2^n/2. At n = 0 the two add up to 0, so the
// answer is 0 there and 2^n/2 elsewhere.
std::expected<ExprId, ZTransformError> inverse_z_transform(const ExprPool& pool, ExprId big_x, ExprId z, ExprId n) {
    if (z == n) return std::unexpected(ZTransformError::same_variable());
    if (!zero::has_value(big_x, pool)) return std::unexpected(ZTransformError::cannot_invert(text(pool, big_x)));
    // 0 is the transform of 0, not a constant term asking for δ[n].
    if (zero::decide_zero(big_x, pool) == zero::ZeroAnswer::Zero) return pool.integer(0);
    // Dividing by z first leaves one z to give back to each fraction, which turns A/(z − c) into
    // the form A·z/(z − c) that the table reads.
    const ExprId y = simplified(pool.mul({big_x, reciprocal(pool, z)}), pool);
    auto r = poly::apart(y, z, pool);
    if (!r) return cannot("apart failed: " + r.error().display());
    std::vector<ExprId> out;
    // The poles of X(z)/z at 0 are impulses: X(0) ≠ 0 gives X(0)·δ[n], a
    // pole of X at 0 the later ones. They are told apart before the table,
    // which holds sequences over every n ≥ 0.
    std::map<std::uint64_t, ExprId> impulses;
    for (ExprId term : term_list(pool, *r)) {
        const ExprId w = simplified(pool.mul({term, z}), pool);
        if (auto d = impulse_term(pool, w, z)) {
            if (d->shift > kMaxTransformPower) return cannot(power_text(d->shift));
            // Weights at the same index are summed, so an index yields at most one row, and the
            // map keeps the rows in ascending order.
            auto [it, fresh] = impulses.emplace(d->shift, d->coeff);
            if (!fresh) it->second = pool.add({it->second, d->coeff});
            continue;
        }
        auto x = inverse_z_partial_fractions(pool, w, z, n);
        if (!x) return x;
        out.push_back(*x);
    }
    // With impulses alone, the sequence is 0 away from them.
    const ExprId general = out.empty() ? pool.integer(0) : simplified(pool.add(out), pool);
    // Each impulse is the value at its index: x[j] is the sequence's term
    // there plus the impulse's weight, and the sequence holds elsewhere.
    std::vector<std::pair<ExprId, ExprId>> rows;
    for (const auto& [j, coeff] : impulses) {
        // A weight that sums to 0 leaves the general sequence unchanged at its index, so it needs
        // no row.
        if (is_zero(pool, coeff)) continue;
        const ExprId at = pool.integer_i64(static_cast<std::int64_t>(j));
        const ExprId value = simplified(pool.add({subs1(pool, general, n, at), coeff}), pool);
        rows.push_back({pool.predicate(kernel::PredicateKind::Eq, {n, at}), value});
    }
    if (rows.empty()) return general;
    return pool.piecewise(std::move(rows), general);
}

// Inverts w = N(z)/d(z)^k, where w must already carry the factor z that inverse_z_transform gives
// back; a bare 1/(z − 2) is refused for having z to the power 0. A denominator of degree 2 takes
// the complex-pair branch, any other the linear one.
std::expected<ExprId, ZTransformError> inverse_z_partial_fractions(const ExprPool& pool, ExprId w, ExprId z,
                                                                   ExprId n) {
    auto split = split_partial_fraction(pool, w);
    if (!split) return cannot(text(pool, w));
    const std::optional<ExprId> den = split->base;
    const std::uint64_t k = split->multiplicity;
    const std::vector<ExprId>& nums = split->numerator;
    const ExprId big_n = product_of(pool, nums);
    // A w without a pole ends here, such as w = z from X = z, which no sequence over n ≥ 0 has as
    // its transform.
    if (!den)
        return cannot("constant term " + text(pool, w) + " (Kronecker delta δ[n] — no discrete-impulse primitive)");
    const ExprId d = *den, one = integer_one(pool);
    if (polynomial_degree(pool, d, z) == std::uint64_t{2}) {
        // The roots are classified before the multiplicity is looked at: a
        // repeated quadratic with real roots, (z^2 - 2)^2, is no complex pair.
        auto dc = coefficients_in(pool, d, z, 2);
        // The formulas below assume a leading coefficient of 1, so 2·z^2 + 1 is refused rather
        // than rescaled.
        if (!dc || !is_zero(pool, pool.add({(*dc)[2], negated(pool, one)})))
            return cannot("non-monic / non-quadratic denominator: " + text(pool, d));
        const ExprId beta = (*dc)[1], gamma = (*dc)[0];
        const ExprId disc = simplified(
            pool.add({pool.pow(beta, pool.integer(2)), negated(pool, pool.mul({pool.integer(4), gamma}))}), pool);
        auto dq = kernel::as_rational(pool, disc);
        // The branch depends on the exact sign of the discriminant, so only Integer and Rational
        // values go on; a symbolic one leaves open whether the roots are real.
        const Tag dt = pool.tag(disc);
        if (!dq || (dt != Tag::Integer && dt != Tag::Rational))
            return cannot("quadratic denominator with non-literal discriminant: " + text(pool, d));
        if (sgn(*dq) >= 0) return cannot("real-root quadratic denominator (discriminant ≥ 0): " + text(pool, d));
        if (k != 1)
            return cannot("repeated complex-conjugate pole of order " + std::to_string(k) +
                          " (only k = 1 is tabulated)");
        auto nc = coefficients_in(pool, big_n, z, 2);
        // Both the damped cosine and the damped sine have a numerator divisible by z, so a
        // constant term could not be matched.
        if (!nc || !is_zero(pool, (*nc)[0]))
            return cannot("complex-pole numerator not of the form P·z² + Q·z: " + text(pool, big_n));
        const ExprId big_p = (*nc)[2], big_q = (*nc)[1];
        const ExprId half = pool.rational(1, 2);
        // For d = z^2 + β·z + γ with 4·γ > β^2 the roots are r·e^(±iθ), where r = √γ and cos θ = c
        // = −β/(2·r). Then |c| < 1, so s = sin θ is not 0 and can be divided by. For z/(z^2 − 2·z
        // + 2): r = √2, c = s = 1/√2, θ = π/4, P = 0, Q = 1 and b = 1, giving (√2)^n·sin(π·n/4).
        const ExprId r = simplified(pool.pow(gamma, half), pool);
        const ExprId c =
            simplified(pool.mul({negated(pool, beta), reciprocal(pool, pool.mul({pool.integer(2), r}))}), pool);
        const ExprId s =
            simplified(pool.pow(pool.add({one, negated(pool, pool.pow(c, pool.integer(2)))}), half), pool);
        const ExprId theta_n = simplified(pool.mul({pool.func(Head::Acos, {c}), n}), pool);
        // Found by matching numerators: P·z·(z − r·c) + b·r·s·z must equal P·z^2 + Q·z, so b = (Q
        // + P·r·c)/(r·s).
        const ExprId b = simplified(pool.mul({pool.add({big_q, pool.mul({big_p, pool.mul({r, c})})}),
                                                    reciprocal(pool, pool.mul({r, s}))}), pool);
        const ExprId wave =
            pool.add({pool.mul({big_p, pool.func(Head::Cos, {theta_n})}), pool.mul({b, pool.func(Head::Sin, {theta_n})})});
        return simplified(r == one ? wave : pool.mul({pool.pow(r, n), wave}), pool);
    }
    // Linear path: the numerator must be A·z.
    std::optional<ExprId> a;
    std::uint64_t p = 0;
    bool shape = true;
    // Gives the exponent only if it is a small natural, while is_z_power asks just whether the
    // base is z. Together they let a factor such as z^(1/2) be recognised as a power of z and
    // still be refused.
    auto z_power = [&](ExprId f) -> std::optional<std::uint64_t> {
        if (f == z) return 1;
        const auto* pw = std::get_if<kernel::Pow>(&pool.node(f));
        if (pw != nullptr && pw->base == z) return small_natural(pool, pw->exp);
        return std::nullopt;
    };
    auto is_z_power = [&](ExprId f) {
        if (f == z) return true;
        const auto* pw = std::get_if<kernel::Pow>(&pool.node(f));
        return pw != nullptr && pw->base == z;
    };
    if (kernel::free_of_everywhere(pool, big_n, z)) {
        a = big_n;
    } else if (is_z_power(big_n)) {
        auto e = z_power(big_n);
        shape = e.has_value();
        if (e) p = *e;
        a = one;
    } else if (pool.tag(big_n) == Tag::Mul) {
        std::vector<ExprId> as;
        for (ExprId f : factor_list(pool, big_n)) {
            if (is_z_power(f)) {
                auto e = z_power(f);
                // Exponents add up over the factors; a sum past 64 bits clears shape, so a wrapped
                // p cannot pass for 1.
                if (!e || __builtin_add_overflow(p, *e, &p)) shape = false;
            } else if (kernel::free_of_everywhere(pool, f, z)) {
                as.push_back(f);
            } else {
                shape = false;
            }
        }
        a = product_of(pool, as);
    } else {
        shape = false;
    }
    if (!shape) return cannot("linear-pole numerator not of the form A·z^p: " + text(pool, big_n));
    if (p != 1) return cannot("numerator power of z (" + std::to_string(p) + ") not in the table (expected A·z)");
    auto deg = polynomial_degree(pool, d, z);
    if (!deg) return cannot(text(pool, d));
    if (*deg != 1)
        return cannot("denominator factor of degree " + std::to_string(*deg) +
                      " (only linear poles are tabulated): " + text(pool, d));
    auto aff = affine_in(pool, d, z);
    if (!aff) return cannot(text(pool, d));
    if (!is_zero(pool, pool.add({aff->coeff, negated(pool, one)}))) return cannot("non-monic linear denominator");
    // The denominator is z − c, so an offset of −2 means c = 2.
    const ExprId c = simplified(negated(pool, aff->offset), pool);
    if (k == 1) {
        if (is_zero(pool, c)) return cannot("A·z/z term reduces to a Kronecker delta (no discrete-impulse primitive)");
        if (c == one) return *a;
        return pool.mul({*a, pool.pow(c, n)});
    }
    if (k == 2) {
        if (is_zero(pool, c)) return cannot("A·z/z² term has no causal-sequence inverse in the table");
        // Z{n·c^n} = c·z/(z − c)^2, hence the division by c and the refusal of c = 0 just before
        // it.
        const ExprId scale = simplified(pool.mul({*a, reciprocal(pool, c)}), pool);
        return c == one ? pool.mul({scale, n}) : pool.mul({scale, n, pool.pow(c, n)});
    }
    // Z{binomial(n, k − 1)·c^(n − k + 1)} = z/(z − c)^k: the binomial as the
    // polynomial n(n − 1)…(n − k + 2)/(k − 1)!, which vanishes at the first
    // k − 1 indices, so the term holds for every n ≥ 0.
    if (is_zero(pool, c))
        return cannot("A·z/z^" + std::to_string(k) + " term has no causal-sequence inverse in the table");
    if (k > kMaxTransformPower) return cannot(power_text(k));
    // For A = 1, c = 2, k = 3 this is 2!·2^2 = 8 and the answer is n·(n − 1)·2^n/8, which starts
    // 0, 0, 1. Moving c^(k − 1) into the constant leaves the plain power c^n as the last factor.
    const ExprId below = pool.mul(
        {integer_factorial(pool, k - 1), pool.pow(c, pool.integer_i64(static_cast<std::int64_t>(k - 1)))});
    std::vector<ExprId> factors{simplified(pool.mul({*a, reciprocal(pool, below)}), pool)};
    for (std::uint64_t j = 0; j + 1 < k; ++j)
        factors.push_back(j == 0 ? n : pool.add({n, pool.integer_i64(-static_cast<std::int64_t>(j))}));
    if (c != one) factors.push_back(pool.pow(c, n));
    return pool.mul(factors);
}

}  // namespace quenlith::transform
