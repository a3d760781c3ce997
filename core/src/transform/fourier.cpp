/*
 * Finds Fourier transforms by matching an expression against known pairs, without integrating.
 * After checks for equal variables, a missing value and the zero function, a recursive walk splits
 * sums, takes constants out of products, and passes what is left to the rules for exponentials,
 * deltas and reciprocals of quadratics. A rule that does not match either lets the next one try or
 * ends the walk with an error that gives the reason. The answer is simplified and then rebuilt
 * into a settled form; the inverse takes the same path and flips the sign of its variable
 * afterwards.
 */
#include "transform/fourier.hpp"

#include <string>
#include <utility>
#include <variant>

#include "base/hash_map.hpp"

#include <algorithm>
#include "transform/internal.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::transform {

namespace {

using namespace detail;
using kernel::Tag;
using FResult = std::expected<ExprId, FourierError>;

// The text may be a reason rather than an expression, such as "one-sided exp: non-affine"; it
// lands in the error's expr field either way.
FResult no_rule(std::string p) { return std::unexpected(FourierError::no_rule(std::move(p))); }

}  // namespace

// π as every entry writes it; a Symbol "pi" is the user's own.
ExprId pi_constant(const ExprPool& pool) { return pool.func(kernel::Head::Acos, {pool.integer(-1)}); }
ExprId two_pi_i(const ExprPool& pool) { return pool.mul({pool.integer(2), pi_constant(pool), pool.imaginary_unit()}); }

// The factor that a shift puts on a transform: if g has the transform G, then g(x − a) has
// e^(−2πi·a·ξ)·G(ξ).
ExprId fourier_phase(const ExprPool& pool, ExprId a, ExprId xi) {
    return exp_of(pool, simplified(negated(pool, pool.mul({two_pi_i(pool), a, xi})), pool));
}

// Reads ν out of e^(2πi·ν·x), or gives none. An offset in the exponent or a zero coefficient of x
// is turned down.
std::optional<ExprId> modulation_frequency(const ExprPool& pool, ExprId f, ExprId x) {
    ExprId arg;
    if (!is_func1(pool, f, kernel::Head::Exp, arg)) return std::nullopt;
    auto aff = affine_in(pool, arg, x);
    if (!aff || !is_zero(pool, aff->offset) || is_zero(pool, aff->coeff)) return std::nullopt;
    std::vector<ExprId> fs = factor_list(pool, aff->coeff);
    const ExprId i_unit = pool.imaginary_unit();
    // Each of i, π and 2 must be a factor in its own right and is taken out once; what remains is
    // ν. With the factors 2, π, i and s, ν is s.
    for (ExprId want : {i_unit, pi_constant(pool), pool.integer(2)}) {
        auto it = std::find(fs.begin(), fs.end(), want);
        if (it == fs.end()) return std::nullopt;
        fs.erase(it);
    }
    const ExprId nu = product_of(pool, fs);
    // An i left over would make the frequency imaginary, and the exponential would then grow or
    // decay instead of oscillating.
    if (!kernel::free_of_everywhere(pool, nu, i_unit)) return std::nullopt;
    return simplified(nu, pool);
}

std::expected<ExprId, FourierError> fourier_function_rules(const ExprPool& pool, kernel::Head h, std::string_view name,
                                                           ExprId arg, ExprId x, ExprId xi) {
    if (h == kernel::Head::Exp) return fourier_exp_rules(pool, arg, x, xi);
    if (h == kernel::Head::DiracDelta) {
        auto aff = affine_in(pool, arg, x);
        if (!aff) return no_rule("diracdelta of non-affine argument: " + text(pool, arg));
        // Only a coefficient of exactly 1 is handled, since δ(c·x − a) would also need the factor
        // 1/|c|. For δ(x − 3) the offset is −3, so the shift passed on is 3 and the result is
        // e^(−2πi·3·ξ).
        if (aff->coeff != integer_one(pool)) return no_rule("diracdelta(c·x − a): coefficient of x must be 1");
        return fourier_phase(pool, simplified(negated(pool, aff->offset), pool), xi);
    }
    return no_rule(std::string(name) + "(...)");
}

std::expected<ExprId, FourierError> fourier_exp_rules(const ExprPool& pool, ExprId arg, ExprId x, ExprId xi) {
    const ExprId two = pool.integer(2), pi = pi_constant(pool);
    const ExprId x2 = pool.pow(x, two);
    // A quadratic exponent −a·x² + b·x + c, however written ((x − x0)² is
    // multiplied out).
    const auto cf = coefficients_in(pool, arg, x, 2);
    if (cf) {
        const ExprId big_a = simplified((*cf)[2], pool);
        const ExprId a = simplified(negated(pool, big_a), pool);
        // The Gaussian integral needs a > 0. An a whose sign cannot be read as a number is let
        // through, so the answer then holds under that condition. A rejected a goes on to the
        // forms below.
        if (!is_zero(pool, big_a) && !nonpositive_number(pool, a)) {
            const ExprId b = (*cf)[1], c = (*cf)[0];
            // Completing the square gives −a·(x − x0)² + C with x0 = b/(2a) and C = c + b²/(4a).
            // For −x² + 2x, a = 1 and b = 2, so x0 = 1 and C = 1.
            const ExprId x0 = simplified(pool.mul({b, reciprocal(pool, pool.mul({two, a}))}), pool);
            const ExprId big_c = simplified(
                pool.add({c, pool.mul({pool.pow(b, two), reciprocal(pool, pool.mul({pool.integer(4), a}))})}), pool);
            // The centred Gaussian e^(−a·x²) gives √(π/a)·e^(−π²ξ²/a). The shift x0 then adds a
            // phase and C a constant factor, each left out when it is shown to be zero.
            std::vector<ExprId> fs{
                pool.pow(pool.mul({pi, reciprocal(pool, a)}), pool.rational(1, 2)),
                exp_of(pool, simplified(negated(pool, pool.mul({pool.pow(pi, two), pool.pow(xi, two),
                                                                     reciprocal(pool, a)})), pool))};
            if (!is_zero(pool, x0)) fs.push_back(fourier_phase(pool, x0, xi));
            if (!is_zero(pool, big_c)) fs.push_back(exp_of(pool, big_c));
            return simplified(pool.mul(fs), pool);
        }
    }
    // e^(−a·|x|) becomes 2a/(a² + 4π²ξ²). For −3·|x| the other factor is p = −3, so a = 3 and the
    // result is 6/(9 + 4π²ξ²).
    if (pool.tag(arg) == Tag::Mul) {
        // Three spellings of |x| are accepted, because the comparison below is by node id and does
        // not see that they are equal.
        const ExprId abs_forms[3] = {pool.func(kernel::Head::Abs, {x}), pool.pow(x2, pool.rational(1, 2)),
                                     pool.func(kernel::Head::Sqrt, {x2})};
        const std::vector<ExprId> fs = factor_list(pool, arg);
        for (std::size_t i = 0; i < fs.size(); ++i) {
            if (std::find(std::begin(abs_forms), std::end(abs_forms), fs[i]) == std::end(abs_forms)) continue;
            const ExprId p = product_except(pool, fs, i);
            if (!kernel::free_of_everywhere(pool, p, x)) break;
            const ExprId a = simplified(negated(pool, p), pool);
            // With a ≤ 0 the exponential does not decay on either side, so there is no such pair.
            if (nonpositive_number(pool, a)) break;
            return pool.mul({pool.mul({two, a}),
                             reciprocal(pool, pool.add({pool.pow(a, two), pool.mul({pool.integer(4), pool.pow(pi, two),
                                                                                    pool.pow(xi, two)})}))});
        }
    }
    // A pure oscillation e^(2πi·ν·x) has all its weight at one frequency: δ(ξ − ν).
    if (auto nu = modulation_frequency(pool, exp_of(pool, arg), x))
        return pool.func(kernel::Head::DiracDelta, {simplified(pool.add({xi, negated(pool, *nu)}), pool)});
    return no_rule("exp(" + text(pool, arg) +
                   "): not a recognised Gaussian / two-sided-exponential / modulation form");
}

std::expected<ExprId, FourierError> fourier_transform(const ExprPool& pool, ExprId f, ExprId x, ExprId xi) {
    if (x == xi) return std::unexpected(FourierError::same_variable());
    // A part without a value (0^-1, log 0, a pole) would be carried into the
    // answer, or dropped with the zero it multiplies. The inverse is asked
    // through this one.
    if (!zero::has_value(f, pool)) return std::unexpected(FourierError::no_rule(text(pool, f)));
    // The zero function, however it is written, has the transform 0.
    if (zero::decide_zero(f, pool) == zero::ZeroAnswer::Zero) return pool.integer(0);
    auto r = fourier_transform_rec(pool, f, x, xi, 0);
    if (!r) return r;
    return canonical_rebuild(pool, simplified(*r, pool));
}

// The inverse integral differs from the forward one only in the sign of the exponent, so it is the
// forward transform of g taken at −x. The rebuild runs again because the substitution brings in
// new signs: g = 1 gives δ(x), then δ(−x), then δ(x) again.
std::expected<ExprId, FourierError> inverse_fourier_transform(const ExprPool& pool, ExprId g, ExprId xi, ExprId x) {
    if (xi == x) return std::unexpected(FourierError::same_variable());
    auto big_f = fourier_transform(pool, g, xi, x);
    if (!big_f) return big_f;
    return canonical_rebuild(pool, simplified(subs1(pool, *big_f, x, negated(pool, x)), pool));
}

std::expected<ExprId, FourierError> fourier_transform_rec(const ExprPool& pool, ExprId f, ExprId x, ExprId xi,
                                                          std::uint32_t depth) {
    if (depth > kMaxTransformDepth) return no_rule(too_deep_text());
    // A constant c gives c·δ(ξ). Past this line f depends on x.
    if (kernel::free_of_everywhere(pool, f, x)) return pool.mul({f, pool.func(kernel::Head::DiracDelta, {xi})});
    // Tried before the split by node type, since the pattern can be a bare power or a product, and
    // powers have no branch of their own below.
    if (auto l = fourier_lorentzian_rule(pool, f, x, xi)) return *l;
    const kernel::ExprData node = pool.get(f);
    if (const auto* add = std::get_if<kernel::Add>(&node))
        return transform_each_term(pool, add->terms,
                                   [&](ExprId u) { return fourier_transform_rec(pool, u, x, xi, depth + 1); });
    if (const auto* mul = std::get_if<kernel::Mul>(&node)) {
        const auto [consts, deps] = split_free_factors(pool, mul->factors, x);
        auto with_c = [&](ExprId r) { return consts.empty() ? r : pool.mul({product_of(pool, consts), r}); };
        if (deps.empty()) return fourier_transform_rec(pool, product_of(pool, consts), x, xi, depth + 1);
        const std::string theta = "θ(x)·g(x): g is not a recognised one-sided exponential";
        for (std::size_t i = 0; i < deps.size(); ++i) {
            ExprId arg;
            if (!is_func1(pool, deps[i], kernel::Head::Heaviside, arg) || arg != x) continue;
            const ExprId h = product_except(pool, deps, i);
            // A bare θ(x) is not handled here; it goes on as a single factor and ends in the
            // function rules as an error.
            if (h == integer_one(pool)) break;
            ExprId earg;
            if (!is_func1(pool, h, kernel::Head::Exp, earg)) return no_rule(theta);
            auto aff = affine_in(pool, earg, x);
            if (!aff) return no_rule("one-sided exp: non-affine");
            // e^(a·x) with a ≥ 0 does not decay on x > 0: the integral diverges.
            if (!is_zero(pool, aff->offset) || is_zero(pool, aff->coeff) || nonnegative_number(pool, aff->coeff)) return no_rule(theta);
            // θ(x)·e^(−a·x) gives 1/(a + 2πi·ξ), where the coefficient read from the exponent is
            // −a. For θ(x)·e^(−3x) it is −3, so the result is 1/(3 + 2πi·ξ).
            return with_c(reciprocal(pool, pool.add({simplified(negated(pool, aff->coeff), pool),
                                                     pool.mul({two_pi_i(pool), xi})})));
        }
        // A factor e^(2πi·ν·x) shifts the transform of the rest: G(ξ) becomes G(ξ − ν). The rest
        // is transformed first, and ξ is replaced in its result.
        for (std::size_t i = 0; i < deps.size(); ++i) {
            auto nu = modulation_frequency(pool, deps[i], x);
            if (!nu) continue;
            auto r = fourier_transform_rec(pool, product_except(pool, deps, i), x, xi, depth + 1);
            if (!r) return r;
            const ExprId w = simplified(pool.add({xi, negated(pool, *nu)}), pool);
            return with_c(subs1(pool, *r, xi, w));
        }
        const ExprId g = product_of(pool, deps);
        // A product of several dependent factors has no rule. Recursing on it would bring the same
        // factors back here until the depth limit.
        if (pool.tag(g) == Tag::Mul) return no_rule(text(pool, g));
        auto r = fourier_transform_rec(pool, g, x, xi, depth + 1);
        if (!r) return r;
        return with_c(*r);
    }
    if (const auto* fn = std::get_if<kernel::Func>(&node); fn != nullptr && fn->args.size() == 1)
        return fourier_function_rules(pool, pool.head(f), fn->name, fn->args[0], x, xi);
    // Plain x ends here, as do powers that the reciprocal rule turned down.
    return no_rule(text(pool, f));
}

// Matches c/(4π²·x² + h²) with h = c/2 and gives e^(−h·|ξ|), the two-sided exponential pair read
// backwards. For 6/(9 + 4π²x²), h = 3 and 3² = 9 fits, so the result is e^(−3·|ξ|). Other
// scalings, such as 1/(1 + x²), give none.
std::optional<ExprId> fourier_lorentzian_rule(const ExprPool& pool, ExprId f, ExprId x, ExprId xi) {
    const std::vector<ExprId> fs = factor_list(pool, f);
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < fs.size(); ++i) {
        const auto* pw = std::get_if<kernel::Pow>(&pool.node(fs[i]));
        if (pw == nullptr || !kernel::is_integer_minus_one(pool, pw->exp) || kernel::free_of_everywhere(pool, pw->base, x)) continue;
        // Two reciprocals that both depend on x do not fit the pattern.
        if (at) return std::nullopt;
        at = i;
    }
    if (!at) return std::nullopt;
    const ExprId c = product_except(pool, fs, *at);
    if (!kernel::free_of_everywhere(pool, c, x)) return std::nullopt;
    const ExprId d = std::get<kernel::Pow>(pool.node(fs[*at])).base;
    // k·x² + a0, with no term in x.
    const auto cf = coefficients_in(pool, d, x, 2);
    if (!cf || !is_zero(pool, (*cf)[1]) || is_zero(pool, (*cf)[2])) return std::nullopt;
    const ExprId a0 = (*cf)[0];
    const std::optional<ExprId> k = (*cf)[2];
    const ExprId h = simplified(pool.mul({c, pool.rational(1, 2)}), pool);
    // e^(−h·|ξ|) with h ≤ 0 does not decay; that pair is not a transform.
    if (nonpositive_number(pool, h)) return std::nullopt;
    // The constant term must be shown equal to h²; an undecided comparison counts as no match.
    if (!is_zero(pool, pool.add({a0, negated(pool, pool.pow(h, pool.integer(2)))}))) return std::nullopt;
    const ExprId four_pi2 = pool.mul({pool.integer(4), pool.pow(pi_constant(pool), pool.integer(2))});
    if (!is_zero(pool, pool.add({*k, negated(pool, four_pi2)}))) return std::nullopt;
    return exp_of(pool, simplified(negated(pool, pool.mul({h, pool.func(kernel::Head::Abs, {xi})})), pool));
}

ExprId fourier_derivative_rule(const ExprPool& pool, ExprId big_f, ExprId xi, std::int32_t n) {
    return canonical_rebuild(
        pool, simplified(pool.mul({pool.pow(pool.mul({two_pi_i(pool), xi}), pool.integer(n)), big_f}), pool));
}

// Takes one factor −1 out of a product and returns the rest. Only a factor that is itself −1
// counts, so a factor −3 yields none.
std::optional<ExprId> strip_negation(const ExprPool& pool, ExprId e) {
    if (pool.tag(e) != Tag::Mul) return std::nullopt;
    const std::vector<ExprId> fs = factor_list(pool, e);
    for (std::size_t i = 0; i < fs.size(); ++i)
        if (kernel::is_integer_minus_one(pool, fs[i])) return product_except(pool, fs, i);
    return std::nullopt;
}

ExprId canonical_rebuild(const ExprPool& pool, ExprId root) {
    // Worked with an explicit stack and a memo by id: results can be as deep
    // as their input, and shared sub-expressions are rebuilt once. A node
    // whose rebuild needs another rebuild (the rest of a stripped product)
    // pushes that id and is looked at again once it is done.
    SafeHashMap<ExprId, ExprId> memo;
    std::vector<ExprId> stack{root};
    std::vector<ExprId> missing;
    // Looks up a finished rebuild, or notes the id in missing so that the main loop does it first.
    auto done = [&](ExprId id) -> std::optional<ExprId> {
        auto it = memo.find(id);
        if (it == memo.end()) {
            missing.push_back(id);
            return std::nullopt;
        }
        return it->second;
    };
    const ExprId one = integer_one(pool);
    // The rebuilt node, or none when some ids in `missing` must be done first.
    auto step = [&](ExprId e) -> std::optional<ExprId> {
        const kernel::ExprData node = pool.get(e);
        if (const auto* add = std::get_if<kernel::Add>(&node)) {
            std::vector<ExprId> out;
            for (ExprId u : add->terms)
                if (auto r = done(u)) out.push_back(*r);
            if (!missing.empty()) return std::nullopt;
            // Terms go in id order, so sums of the same rebuilt terms end up with the same term
            // list whatever order they came in.
            std::sort(out.begin(), out.end());
            return pool.intern(kernel::Add{std::move(out)});
        }
        if (const auto* mul = std::get_if<kernel::Mul>(&node)) {
            std::vector<ExprId> out;
            for (ExprId u : mul->factors)
                if (auto r = done(u); r && *r != one) out.push_back(*r);
            if (!missing.empty()) return std::nullopt;
            return product_of(pool, out);
        }
        if (const auto* pw = std::get_if<kernel::Pow>(&node)) {
            // Only the base is rebuilt; the exponent is kept as it stands.
            auto b = done(pw->base);
            if (!b) return std::nullopt;
            if (*b == one) return one;
            auto k = kernel::as_i64(pool, pw->exp);
            // An even power does not see the sign: (−u)² becomes u², and (−u)^(−2) becomes u^(−2).
            if (pool.tag(pw->exp) == Tag::Integer && k && *k % 2 == 0) {
                if (auto r = strip_negation(pool, *b)) {
                    auto rr = done(*r);
                    if (!rr) return std::nullopt;
                    return pool.pow(*rr, pw->exp);
                }
            }
            return pool.pow(*b, pw->exp);
        }
        if (const auto* fn = std::get_if<kernel::Func>(&node)) {
            std::vector<ExprId> args;
            for (ExprId u : fn->args)
                if (auto r = done(u)) args.push_back(*r);
            if (!missing.empty()) return std::nullopt;
            if (args.size() == 1) {
                const kernel::Head h = pool.head(e);
                if (h == kernel::Head::Exp && kernel::is_integer_zero(pool, args[0])) return one;
                // δ and |·| are even, so δ(−u) becomes δ(u) and |−u| becomes |u|.
                if (h == kernel::Head::DiracDelta || h == kernel::Head::Abs) {
                    if (auto r = strip_negation(pool, args[0])) {
                        auto rr = done(*r);
                        if (!rr) return std::nullopt;
                        return pool.func_string(fn->name, {*rr});
                    }
                }
            }
            return pool.func_string(fn->name, std::move(args));
        }
        return e;
    };
    while (!stack.empty()) {
        const ExprId id = stack.back();
        // An id can be on the stack more than once when several nodes wait for it; later copies
        // are just dropped.
        if (memo.contains(id)) {
            stack.pop_back();
            continue;
        }
        // Must be emptied before each step, or ids left from the last node would make this one
        // look unfinished.
        missing.clear();
        auto r = step(id);
        if (r) {
            memo.emplace(id, *r);
            stack.pop_back();
            continue;
        }
        // The node stays on the stack below the ids it waits for, and its step runs again once
        // they are in the memo.
        std::sort(missing.begin(), missing.end());
        missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
        stack.insert(stack.end(), missing.begin(), missing.end());
    }
    return memo.at(root);
}

}  // namespace quenlith::transform
