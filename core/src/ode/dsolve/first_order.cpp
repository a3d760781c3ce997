/*
 * Solves a first-order equation F(x, y, y') = 0 in closed form by trying one solution class after
 * another. dsolve_first_order first tests for Clairaut's form, then shows that F is affine in y',
 * rewrites it as y' = f and hands f to the classes in a fixed order, where the first verified
 * answer wins. Linear, Bernoulli and Riccati equations all come down to v' + A·v = B and share
 * integrating_factor; separable, homogeneous and exact ones end in an implicit relation that
 * isolate_symbol or isolate_symbol_quadratic solves for the unknown. Every candidate passes
 * through finish_first_order_candidate, which substitutes it back before it is returned.
 */
#include "ode/dsolve/first_order.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include "base/panic.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"
#include "ode/dsolve/exp_poly.hpp"
#include "ode/dsolve/verify.hpp"
#include "zero/zero.hpp"

namespace quenlith::ode {

namespace {

using Solutions = std::vector<OdeSolution>;
// A class has three outcomes: solutions, an error, or this, a successful result holding an empty
// optional, which says that the equation is not of its form or that it could not be solved for y.
const ClassResult kDecline = std::optional<Solutions>{};

// A candidate that fails verification comes back as the empty optional, the same value as
// kDecline, so the search goes on with the next class.
ClassResult finish(const ScalarOde& problem, ExprId candidate, std::vector<ExprId> constants, const char* method,
                   const ExprPool& pool) {
    return finish_first_order_candidate(problem, candidate, std::move(constants), method, pool);
}

ExprId simp(ExprId e, const ExprPool& pool) { return ode_simplify(e, pool); }
ExprId neg(ExprId e, const ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

// Each term's exponential factors exp(u)·exp(v)^k as the one exp(u + k·v),
// gone where the exponent is decided zero. The integrating factor meets the
// exponentials of the right-hand side, and the simplifier keeps
// exp(x)·exp(−x) apart: the integrand of a resonant forcing would stay a
// product no rule integrates. A term with one exponential is kept as it is.
ExprId merge_exponentials(ExprId e, const ExprPool& pool) {
    std::vector<ExprId> terms;
    bool changed = false;
    for (ExprId t : ode_terms(e, pool)) {
        std::vector<ExprId> rest, args;
        for (ExprId m : ode_factors(t, pool)) {
            if (auto u = kernel::unary_func_arg(pool, m, kernel::Head::Exp)) {
                args.push_back(*u);
                continue;
            }
            // Only integer powers are folded: exp(u)^k = exp(k·u) holds for every integer k, while
            // for a fractional k the principal power can differ from it when u is complex.
            if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(m));
                pw != nullptr && pool.tag(pw->exp) == kernel::Tag::Integer) {
                if (auto u = kernel::unary_func_arg(pool, pw->base, kernel::Head::Exp)) {
                    args.push_back(pool.mul({pw->exp, *u}));
                    continue;
                }
            }
            rest.push_back(m);
        }
        if (args.size() < 2) {
            terms.push_back(t);
            continue;
        }
        changed = true;
        // The exponent is simplified before the zero test so that cancelling parts are seen. In
        // 3·exp(x)^2·exp(−x) the arguments are 2·x and −x, w becomes x and the term 3·exp(x); with
        // exp(x)·exp(−x) w is 0 and no exponential is put back.
        ExprId w = simp(sum_of_terms(std::move(args), pool), pool);
        if (!ode_is_zero(w, pool)) rest.push_back(func1(kernel::Head::Exp, w, pool));
        terms.push_back(product_of_factors(std::move(rest), pool));
    }
    if (!changed) return e;
    return simp(sum_of_terms(std::move(terms), pool), pool);
}

// The sine or cosine r of one angle in e with e = r², decided exactly; none
// where there is none.
std::optional<ExprId> square_root_as_trig(ExprId e, const ExprPool& pool) {
    // Only the argument of the first sine or cosine met is tried as θ. For (1 + sin x)·(1 − sin x)
    // that is x, and the test against cos(x)^2 succeeds.
    std::optional<ExprId> theta;
    kernel::any_node(pool, e, [&](ExprId n) {
        theta = kernel::unary_func_arg(pool, n, kernel::Head::Sin);
        if (!theta) theta = kernel::unary_func_arg(pool, n, kernel::Head::Cos);
        return theta.has_value();
    });
    if (!theta) return std::nullopt;
    for (kernel::Head head : {kernel::Head::Cos, kernel::Head::Sin}) {
        const ExprId r = func1(head, *theta, pool);
        if (zero::decide_equal(e, pool.pow(r, pool.integer(2)), pool) == zero::ZeroAnswer::Zero) return r;
    }
    return std::nullopt;
}

// exp(I) and its reciprocal, with each term c·log(u) of I, c rational,
// taken out as u^c (the principal power is exp(c·log u)): the simplifier
// keeps exp(2·log x), and the integrand x²·Q of y' + 2y/x = Q is the one the
// integrator reads. The reciprocal is built as u^(−c), not (u^c)^(−1), which
// the simplifier leaves standing for a fractional c.
//
// Where the u of the halves c multiply to N = r² for r = cos θ or sin θ
// (∫ sec x = log(1 + sin x)/2 − log(1 − sin x)/2), their product is
// Π u^(c − t)·N^t for the least such c, t, with natural powers u^(c − t),
// and N^t is r^(2t): exp(I) up to the sign of r, a constant on each interval
// where the factor has a value, and an integrating factor is one up to a
// constant factor. So sec x gives (1 + sin x)/cos x, whose products the
// integrator reads, for sqrt(1 + sin x)/sqrt(1 − sin x).
struct ExpFactor {
    // Both are built side by side with opposite exponents, so that no caller has to invert a
    // finished product.
    ExprId value;
    ExprId reciprocal;
};
ExpFactor exp_of_integral(ExprId i, const ExprPool& pool) {
    std::vector<std::pair<ExprId, mpq_class>> logs;
    std::vector<ExprId> rest;
    for (ExprId t : ode_terms(i, pool)) {
        std::optional<ExprId> u;
        std::vector<ExprId> others;
        // The first logarithm of the term becomes u and everything else its coefficient. A second
        // logarithm therefore lands in others, and unless that product still simplifies to a
        // rational number the whole term stays under exp.
        for (ExprId m : ode_factors(t, pool)) {
            if (auto a = kernel::unary_func_arg(pool, m, kernel::Head::Log); a && !u) u = a;
            else others.push_back(m);
        }
        std::optional<mpq_class> c = mpq_class(1);
        if (!others.empty()) c = kernel::as_rational(pool, simp(product_of_factors(others, pool), pool));
        if (u && c) logs.emplace_back(*u, *c);
        else rest.push_back(t);
    }
    if (logs.empty()) {
        const ExprId mu = simp(func1(kernel::Head::Exp, i, pool), pool);
        return {mu, pool.pow(mu, pool.integer(-1))};
    }
    std::vector<ExprId> halves;
    std::optional<mpq_class> least;
    // Half-integer coefficients are the ones that would leave square roots in μ. The least of them
    // is kept because the difference of two halves is an integer, and measured from the least it
    // is not negative.
    for (const auto& [u, c] : logs)
        if (c.get_den() == 2) {
            halves.push_back(u);
            if (!least || c < *least) least = c;
        }
    std::optional<ExprId> root;
    if (!halves.empty()) root = square_root_as_trig(simp(product_of_factors(halves, pool), pool), pool);
    std::vector<ExprId> factors, inverse;
    for (const auto& [u, c] : logs) {
        // For ∫ sec x the coefficients are 1/2 on 1 + sin x and −1/2 on 1 − sin x, so least is
        // −1/2. The exponents become 1 and 0, the second factor is skipped, and the root cos x
        // enters below with 2·(−1/2) = −1, which gives (1 + sin x)/cos x.
        const mpq_class k = root && c.get_den() == 2 ? mpq_class(c - *least) : c;
        if (k == 0) continue;
        factors.push_back(pool.pow(u, pool.number(k)));
        inverse.push_back(pool.pow(u, pool.number(-k)));
    }
    if (root) {
        // Twice a half-integer is an odd integer, so r enters with an integer power and no square
        // root remains.
        const mpq_class k = 2 * *least;
        factors.push_back(pool.pow(*root, pool.number(k)));
        inverse.push_back(pool.pow(*root, pool.number(-k)));
    }
    if (!rest.empty()) {
        const ExprId e = func1(kernel::Head::Exp, sum_of_terms(std::move(rest), pool), pool);
        factors.push_back(e);
        inverse.push_back(pool.pow(e, pool.integer(-1)));
    }
    return {simp(product_of_factors(std::move(factors), pool), pool),
            simp(product_of_factors(std::move(inverse), pool), pool)};
}

// The solution of v' + A·v = B: (∫μ·B dx + C)/μ with μ = exp(∫A dx).
struct Integrated {
    // The constant travels with the solution because the caller must list it for verification, and
    // it may be buried deep in v.
    ExprId v;
    ExprId c;
};
std::expected<Integrated, DsolveError> integrating_factor(ExprId a, ExprId b, ExprId x, ConstantNamer& namer,
                                                          const ExprPool& pool) {
    // tan(u) as sin(u)/cos(u): the integrating factor of y' = 1 − y/tan(x)
    // is that of y' = 1 − y·cos(x)/sin(x), sin(x), while ∫1/tan(x) dx as
    // log(tan(x)) − log(1 + tan(x)²)/2 gives one no integral closes under.
    auto i1 = integrate_with_fallback(without_tan(a, x, pool), x, pool);
    if (!i1) return std::unexpected(i1.error());
    const ExpFactor mu = exp_of_integral(*i1, pool);
    // B is rewritten like A, so that μ and B are spelt in the same sines and cosines and can
    // cancel in the product.
    const ExprId product = simp(pool.mul({mu.value, without_tan(b, x, pool)}), pool);
    const ExprId merged = merge_exponentials(product, pool);
    auto i2 = integrate_with_fallback(merged, x, pool);
    // exp(x)·exp(exp(x)) integrates where exp(x + exp(x)) does not.
    if (!i2 && merged != product) i2 = integrate_with_fallback(product, x, pool);
    if (!i2) return std::unexpected(i2.error());
    ExprId c = fresh_constant(namer, pool);
    // C is added before the division by μ, since C/μ is the general solution of the homogeneous
    // equation; added afterwards it would solve nothing. The exponentials are merged once more
    // because 1/μ meets those that the second integral produced.
    return Integrated{merge_exponentials(simp(pool.mul({simp(pool.add({*i2, c}), pool), mu.reciprocal}), pool), pool),
                      c};
}

// e with y removed where e is decided free of it; none where it depends on
// y or that is not decided. The simplifier collects integer coefficients
// only, so y/2 − y/2 stands in a remainder that no longer holds y.
std::optional<ExprId> free_of_y(ExprId e, ExprId y, const ExprPool& pool) {
    if (!involves(e, y, pool)) return e;
    if (ode_dependence(e, {y}, pool) != Dependence::Free) return std::nullopt;
    return ode_without(e, {y}, pool);
}

// Matches the bare symbol only: log(2·s) or log(s + 1) is not taken here and is left to the
// general route over sums of logarithms.
bool is_log_of(ExprId e, ExprId s, const ExprPool& pool) {
    auto a = kernel::unary_func_arg(pool, e, kernel::Head::Log);
    return a && *a == s;
}

// a·s + b = 0 solved for s when a is free of s and not zero.
std::optional<ExprId> solve_affine(ExprId t, ExprId s, const ExprPool& pool) {
    // The slope is the derivative and the remainder is t − d·s; both must be free of s, which is
    // what proves t affine. For 2·s − 6 this gives d = 2, r = −6 and s = 3. A zero slope is
    // refused since it would be divided by.
    auto d = ode_diff(t, s, pool);
    if (!d || involves(*d, s, pool) || ode_is_zero(*d, pool)) return std::nullopt;
    ExprId r = ode_sub(t, simp(pool.mul({*d, s}), pool), pool);
    if (involves(r, s, pool)) return std::nullopt;
    return ode_div(simp(neg(r, pool), pool), *d, pool);
}

}  // namespace

// The one gate for answers of all classes. They work with principal roots and with logarithms
// without absolute values, so a candidate counts only once verify_ode_solution accepts it;
// otherwise the result is empty, which is no error.
std::optional<Solutions> finish_first_order_candidate(const ScalarOde& problem, ExprId candidate,
                                                      std::vector<ExprId> constants, const char* method,
                                                      const ExprPool& pool) {
    ExprId c = simp(candidate, pool);
    if (!verify_ode_solution(problem, c, constants, pool)) return std::nullopt;
    return Solutions{{c, std::move(constants), method}};
}

// The order of the steps matters. Clairaut's equation y = x·y' + r(y') is usually not linear in
// y', so it has to be tried before the tests below turn such equations away. After them F = fp·y'
// + a with fp and a free of y', and f = −a/fp is what the classes receive.
DsolveResult dsolve_first_order(const ScalarOde& problem, ConstantNamer& namer, const ExprPool& pool) {
    if (problem.derivs.empty()) panic("dsolve_first_order needs the symbol of y'");
    const ExprId big_f = problem.equation, x = problem.x, y = problem.y, p = problem.derivs[0];
    auto fy = ode_diff(big_f, y, pool);
    if (!fy) return std::unexpected(fy.error());
    ExprId fys = simp(*fy, pool);
    std::optional<double> k = ode_numeric_value(fys, pool);
    // With ∂F/∂y equal to 1 or −1 the equation can be solved for y by changing at most a sign, as
    // y = g(x, y'). Equations with another factor on y skip this attempt.
    if (k && (*k == 1.0 || *k == -1.0)) {
        ExprId d = ode_sub(big_f, simp(pool.mul({fys, y}), pool), pool);
        if (ode_dependence(d, {y}, pool) == Dependence::Free) {
            d = ode_without(d, {y}, pool);
            ExprId g = ode_div(simp(neg(d, pool), pool), simp(pool.integer(*k == 1.0 ? 1 : -1), pool), pool);
            ExprId r = ode_sub(g, simp(pool.mul({x, p}), pool), pool);
            // What is left of g after taking off x·y' may depend on y' alone. For y − x·y' − y'^2
            // = 0, g is x·y' + y'^2 and r is y'^2, so replacing y' by the constant c gives the
            // candidate c·x + c^2.
            if (!involves(r, x, pool) && !involves(r, y, pool) && involves(g, p, pool)) {
                ExprId c = fresh_constant(namer, pool);
                ExprId cand = simp(pool.add({pool.mul({c, x}), ode_subs_one(r, p, c, pool)}), pool);
                if (auto s = finish_first_order_candidate(problem, cand, {c}, "clairaut", pool)) return *s;
            }
        }
    }
    auto fp_raw = ode_diff(big_f, p, pool);
    if (!fp_raw) return std::unexpected(fp_raw.error());
    // Dependence on y' is decided, not read off the simplifier's form.
    const Dependence on_p = ode_dependence(*fp_raw, {p}, pool);
    if (on_p == Dependence::Undecided)
        return std::unexpected(DsolveError::unsupported("could not decide whether the equation is linear in y'"));
    if (on_p == Dependence::Depends || ode_is_zero(*fp_raw, pool))
        return std::unexpected(DsolveError::unsupported("equation is not linear in y' (or independent of y')"));
    const ExprId fp = ode_without(*fp_raw, {p}, pool);
    ExprId a = ode_sub(big_f, simp(pool.mul({fp, p}), pool), pool);
    switch (ode_dependence(a, {p}, pool)) {
        case Dependence::Free: break;
        case Dependence::Depends: return std::unexpected(DsolveError::unsupported("equation is not affine in y'"));
        case Dependence::Undecided:
            return std::unexpected(DsolveError::unsupported("could not decide whether the equation is affine in y'"));
    }
    // The remainder has been decided free of y' but may still show it in parts that cancel; those
    // are removed before dividing, so that f does not carry the symbol into the classes.
    a = ode_without(a, {p}, pool);
    ExprId f = simp(ode_div(neg(a, pool), fp, pool), pool);
    // A right-hand side decided free of y is written without it, so the
    // classes' structural tests see what it is.
    if (involves(f, y, pool) && ode_dependence(f, {y}, pool) == Dependence::Free) f = ode_without(f, {y}, pool);

    using Class = ClassResult (*)(const ScalarOde&, ExprId, ConstantNamer&, const ExprPool&);
    // Order is priority, as the first class with a verified answer ends the search. The exact
    // class sits behind a lambda because it takes no f: it needs the equation undivided, and
    // dividing by the coefficient of y' generally destroys exactness.
    const Class classes[] = {
        solve_separable, solve_first_order_linear, solve_bernoulli,
        [](const ScalarOde& pr, ExprId, ConstantNamer& n, const ExprPool& pl) { return solve_exact(pr, n, pl); },
        solve_homogeneous, solve_riccati};
    for (Class c : classes) {
        auto r = c(problem, f, namer, pool);
        // An error from one class, such as an integral that was not found, is passed over just
        // like a decline, because a later class may still solve the equation. The caller then sees
        // only the general message below.
        if (r && *r) return std::move(**r);
    }
    return std::unexpected(DsolveError::unsupported("no implemented first-order class matched"));
}

// Reads a term as coefficient·y^k and adds up the exponents of all its factors: 3·x·y^2 gives
// (3·x, 2) and x/y gives (x, −1). A term without y has k = 0. There is no result when y stands
// inside another factor, as in sin(y), under an exponent that is no integer, or when the sum of
// exponents overflows.
std::optional<std::pair<ExprId, std::int64_t>> split_power_of(ExprId term, ExprId y, const ExprPool& pool) {
    std::int64_t k = 0;
    std::vector<ExprId> coeff;
    for (ExprId m : ode_factors(term, pool)) {
        std::int64_t add = 0;
        if (m == y) {
            add = 1;
        } else if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(m)); pw != nullptr && pw->base == y) {
            auto e = kernel::as_i64(pool, pw->exp);
            if (!std::holds_alternative<kernel::Integer>(pool.node(pw->exp)) || !e) return std::nullopt;
            add = *e;
        } else {
            if (involves(m, y, pool)) return std::nullopt;
            coeff.push_back(m);
            continue;
        }
        if (__builtin_add_overflow(k, add, &k)) return std::nullopt;
    }
    return std::pair{simp(product_of_factors(coeff, pool), pool), k};
}

ExprId sum_terms(std::vector<ExprId> terms, const ExprPool& pool) {
    // An empty list is the integer 0, so a power of y that does not occur in a Riccati equation
    // reads as a zero coefficient.
    if (terms.empty()) return pool.integer(0);
    return simp(sum_of_terms(std::move(terms), pool), pool);
}

// All n-tuples over the table, |table|^n of them, in the table's own order with the last entry
// varying fastest. Each level puts a new entry in front of every shorter tuple; n = 0 gives the
// single empty tuple. The size grows quickly: nine values give 9, 81 and 729 tuples for n = 1, 2,
// 3.
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> coefficient_tuples(
    std::size_t n, const std::vector<std::pair<std::int64_t, std::int64_t>>& table) {
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> out{{}};
    for (std::size_t level = 0; level < n; ++level) {
        std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> next;
        for (const auto& v : table)
            for (const auto& s : out) {
                std::vector<std::pair<std::int64_t, std::int64_t>> e{v};
                e.insert(e.end(), s.begin(), s.end());
                next.push_back(std::move(e));
            }
        out = std::move(next);
    }
    return out;
}

// Takes a = ∂f/∂y and q = f − a·y; if both are free of y then f is a·y + q. The equation y' = a·y
// + q is passed on as y' + (−a)·y = q, hence the change of sign.
ClassResult solve_first_order_linear(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x, y = problem.y;
    auto da = ode_diff(f, y, pool);
    if (!da) return kDecline;
    auto a = free_of_y(*da, y, pool);
    if (!a) return kDecline;
    auto q = free_of_y(ode_sub(f, simp(pool.mul({*a, y}), pool), pool), y, pool);
    if (!q) return kDecline;
    ExprId big_p = simp(neg(*a, pool), pool);
    auto v = integrating_factor(big_p, *q, x, namer, pool);
    if (!v) return std::unexpected(v.error());
    return finish(problem, v->v, {v->c}, "linear", pool);
}

// For y' = P·y + Q·y^n the substitution v = y^m with m = 1 − n gives the linear equation v' −
// m·P·v = m·Q. With y' = y + x·y^3, n is 3 and m is −2, so v' + 2·v = −2·x and y = v^(−1/2).
ClassResult solve_bernoulli(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x, y = problem.y;
    std::vector<ExprId> linear, power;
    std::optional<std::int64_t> n;
    for (ExprId term : ode_terms(f, pool)) {
        auto sp = split_power_of(term, y, pool);
        if (!sp || involves(sp->first, y, pool)) return kDecline;
        if (sp->second == 1) {
            // Terms free of y make the class decline, since the substitution cannot absorb them.
            // All powers other than the first must share one exponent n. As n is never 1 here, m
            // is not 0 and the root 1/m below exists.
            linear.push_back(sp->first);
        } else if (sp->second == 0) {
            return kDecline;
        } else {
            if (n && *n != sp->second) return kDecline;
            n = sp->second;
            power.push_back(sp->first);
        }
    }
    if (power.empty()) return kDecline;
    ExprId big_p = simp(neg(sum_of_terms(linear, pool), pool), pool);
    ExprId big_q = simp(sum_of_terms(power, pool), pool);
    if (involves(big_q, y, pool) || involves(big_p, y, pool)) return kDecline;
    std::int64_t m;
    if (__builtin_sub_overflow(std::int64_t{1}, *n, &m)) return kDecline;
    ExprId me = pool.integer_i64(m);
    ExprId a = simp(pool.mul({me, big_p}), pool), b = simp(pool.mul({me, big_q}), pool);
    auto v = integrating_factor(a, b, x, namer, pool);
    if (!v) return std::unexpected(v.error());
    ExprId cand = simp(pool.pow(v->v, pool.rational_i64(1, m)), pool);
    auto first = finish_first_order_candidate(problem, cand, {v->c}, "bernoulli", pool);
    // y^m = v has the two real roots ±v^(1/m) when m is even, and the
    // principal root alone reaches one of them.
    if (!first || m % 2 != 0) return first;
    // The negative root shares the constant of the first and is verified separately; if it fails,
    // the first solution is returned alone.
    if (auto other = finish_first_order_candidate(problem, neg(cand, pool), {v->c}, "bernoulli", pool))
        first->push_back(std::move(other->front()));
    return first;
}

// For y' = q0 + q1·y + q2·y^2 a particular solution y1 is guessed, and y = y1 + 1/v makes the
// equation linear in v. With y' = 1 + x^2 − 2·x·y + y^2 the guess y1 = x fits, the coefficient q1
// + 2·q2·y1 is 0, v' = −1, and y = x + 1/(C − x).
ClassResult solve_riccati(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x, y = problem.y;
    std::vector<ExprId> buckets[3];
    for (ExprId term : ode_terms(f, pool)) {
        auto sp = split_power_of(term, y, pool);
        if (!sp || involves(sp->first, y, pool) || sp->second < 0 || sp->second > 2) return kDecline;
        buckets[sp->second].push_back(sp->first);
    }
    ExprId q1 = sum_terms(buckets[1], pool), q2 = sum_terms(buckets[2], pool);
    // Without a square term the equation is linear, which an earlier class handles.
    if (ode_is_zero(q2, pool)) return kDecline;
    static const std::vector<std::pair<std::int64_t, std::int64_t>> kValues = {
        {0, 1}, {1, 1}, {-1, 1}, {2, 1}, {-2, 1}, {1, 2}, {-1, 2}, {3, 1}, {-3, 1}};
    std::optional<ExprId> y1;
    // Polynomials in x of degree at most 0, 1 and 2 are tried in turn, so constants come before
    // lines and lines before parabolas. A leading coefficient may be 0, so each round repeats the
    // candidates of the one before.
    for (std::size_t d = 0; d <= 2 && !y1; ++d) {
        for (const auto& seq : coefficient_tuples(d + 1, kValues)) {
            std::vector<ExprId> terms;
            for (std::size_t i = 0; i < seq.size(); ++i) {
                if (seq[i].first == 0) continue;
                ExprId c = pool.rational_i64(seq[i].first, seq[i].second);
                terms.push_back(i == 0 ? c : pool.mul({c, pool.pow(x, pool.integer(static_cast<std::int32_t>(i)))}));
            }
            ExprId cand = simp(sum_of_terms(terms, pool), pool);
            auto d1 = ode_diff(cand, x, pool);
            if (!d1) return kDecline;
            // A guess is accepted only when y1' − f(x, y1) is decided zero. This check covers the
            // terms free of y as well, so their bucket is not needed again afterwards.
            if (ode_is_zero(ode_sub(*d1, ode_subs_one(f, y, cand, pool), pool), pool)) {
                y1 = cand;
                break;
            }
        }
    }
    if (!y1) return kDecline;
    ExprId s = simp(pool.mul({pool.integer(2), q2, *y1}), pool);
    ExprId a = simp(pool.add({q1, s}), pool);
    ExprId nq = simp(neg(q2, pool), pool);
    // v' + A·v = −q2.
    auto v = integrating_factor(a, nq, x, namer, pool);
    if (!v) return std::unexpected(v.error());
    ExprId w = simp(pool.pow(v->v, pool.integer(-1)), pool);
    return finish(problem, simp(pool.add({*y1, w}), pool), {v->c}, "riccati", pool);
}

// Splits f into X(x)·Y(y) factor by factor and solves ∫dy/Y = ∫X dx + C for y. Constant factors go
// to the x side. One factor holding both variables declines, and so does an f without y, which the
// linear class takes. For y' = x·y the relation log(y) = x^2/2 + C gives y = exp(x^2/2 + C).
ClassResult solve_separable(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x, y = problem.y;
    std::vector<ExprId> xs, ys;
    for (ExprId m : ode_factors(f, pool)) {
        bool hx = involves(m, x, pool), hy = involves(m, y, pool);
        if (hx && hy) return kDecline;
        (hy ? ys : xs).push_back(m);
    }
    ExprId big_x = simp(product_of_factors(xs, pool), pool);
    ExprId big_y = simp(product_of_factors(ys, pool), pool);
    if (!involves(big_y, y, pool)) return kDecline;
    auto gy = integrate_with_fallback(simp(pool.pow(big_y, pool.integer(-1)), pool), y, pool);
    if (!gy) return std::unexpected(gy.error());
    auto gx = integrate_with_fallback(big_x, x, pool);
    if (!gx) return std::unexpected(gx.error());
    ExprId c = fresh_constant(namer, pool);
    ExprId j = simp(pool.add({*gx, c}), pool);
    auto sol = isolate_symbol(*gy, y, j, pool);
    if (!sol) return kDecline;
    return finish(problem, *sol, {c}, "separable", pool);
}

// If f depends on y/x alone, y = v·x turns the equation into x·v' = g(v) − v, and ∫dv/(g − v) =
// log x + C is solved for v. For y' = 1 + y/x, g is 1 + v, the integrand is 1 and y = x·(log x +
// C).
ClassResult solve_homogeneous(const ScalarOde& problem, ExprId f, ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x, y = problem.y;
    if (!involves(f, x, pool) || !involves(f, y, pool)) return kDecline;
    ExprId v = pool.internal_symbol("v_hom", kernel::Domain::Real);
    ExprId g = ode_subs_one(f, y, simp(pool.mul({v, x}), pool), pool);
    // This is the test for homogeneity: after the substitution x must have cancelled from the
    // simplified form.
    if (involves(g, x, pool)) return kDecline;
    ExprId m = ode_sub(g, v, pool);
    // Here g = v, so the equation is y' = y/x and the reciprocal below would divide by zero.
    if (ode_is_zero(m, pool)) return kDecline;
    auto i = integrate_with_fallback(simp(pool.pow(m, pool.integer(-1)), pool), v, pool);
    if (!i) return std::unexpected(i.error());
    ExprId c = fresh_constant(namer, pool);
    ExprId j = simp(pool.add({func1(kernel::Head::Log, x, pool), c}), pool);
    auto w = isolate_symbol(*i, v, j, pool);
    if (!w) return kDecline;
    ExprId sol = simp(pool.mul({*w, x}), pool);
    // The internal symbol v must not escape into an answer.
    if (involves(sol, v, pool)) return kDecline;
    return finish(problem, sol, {c}, "homogeneous", pool);
}

// Reads the equation as M + N·y' = 0 and, when ∂M/∂y = ∂N/∂x, builds the potential φ with φ = C.
// For y + (x + 2·y)·y' = 0 both derivatives are 1, ∫M dx is x·y, the part of N not yet covered is
// 2·y, and φ = x·y + y^2.
ClassResult solve_exact(const ScalarOde& problem, ConstantNamer& namer, const ExprPool& pool) {
    const ExprId x = problem.x, y = problem.y, p = problem.derivs[0], big_f = problem.equation;
    auto n = ode_diff(big_f, p, pool);
    if (!n) return std::unexpected(n.error());
    if (involves(*n, p, pool) || ode_is_zero(*n, pool)) return kDecline;
    ExprId m = ode_sub(big_f, simp(pool.mul({*n, p}), pool), pool);
    if (involves(m, p, pool)) return kDecline;
    auto my = ode_diff(m, y, pool);
    if (!my) return std::unexpected(my.error());
    auto nx = ode_diff(*n, x, pool);
    if (!nx) return std::unexpected(nx.error());
    if (!ode_is_zero(ode_sub(*my, *nx, pool), pool)) return kDecline;
    auto phi1 = integrate_with_fallback(m, x, pool);
    if (!phi1) return std::unexpected(phi1.error());
    auto u = ode_diff(*phi1, y, pool);
    if (!u) return std::unexpected(u.error());
    ExprId b = ode_sub(*n, *u, pool);
    // Exactness makes this remainder a function of y alone. If x still shows in its form,
    // integrating over y would give a wrong potential, so the class declines.
    if (involves(b, x, pool)) return kDecline;
    auto phi2 = integrate_with_fallback(b, y, pool);
    if (!phi2) return std::unexpected(phi2.error());
    ExprId phi = simp(pool.add({*phi1, *phi2}), pool);
    ExprId c = fresh_constant(namer, pool);
    auto sol = isolate_symbol_quadratic(phi, y, c, pool);
    if (!sol) return kDecline;
    return finish(problem, *sol, {c}, "exact", pool);
}

// Solves e(s) = j for s, from the simplest shape to the widest: s itself, an expression affine in
// s, log(s), k·log(s) with k free of s, and last a sum of logarithms with coefficients 1 or −1. It
// gives none for other shapes, and j is expected to be free of s.
std::optional<ExprId> isolate_symbol(ExprId e, ExprId s, ExprId j, const ExprPool& pool) {
    ExprId z = simp(e, pool);
    if (z == s) return j;
    {
        auto d = ode_diff(z, s, pool);
        if (!d) return std::nullopt;
        if (!involves(*d, s, pool) && !ode_is_zero(*d, pool)) {
            ExprId r = ode_sub(z, simp(pool.mul({*d, s}), pool), pool);
            if (!involves(r, s, pool)) return ode_div(ode_sub(j, r, pool), *d, pool);
        }
    }
    if (is_log_of(z, s, pool)) return simp(func1(kernel::Head::Exp, j, pool), pool);
    if (const auto* mul = std::get_if<kernel::Mul>(&pool.node(z))) {
        const std::vector<ExprId> fs = mul->factors;
        for (std::size_t i = 0; i < fs.size(); ++i) {
            if (!is_log_of(fs[i], s, pool)) continue;
            std::vector<ExprId> rest;
            for (std::size_t k = 0; k < fs.size(); ++k)
                if (k != i) rest.push_back(fs[k]);
            ExprId kk = simp(product_of_factors(rest, pool), pool);
            // From k·log(s) = j follows s = exp(j/k); log(s)/2 = j gives exp(2·j).
            if (!involves(kk, s, pool)) return simp(func1(kernel::Head::Exp, ode_div(j, kk, pool), pool), pool);
            break;
        }
    }
    // The sum of logarithms is gathered as log(P) − log(Q) = j, which is P − exp(j)·Q = 0. For
    // log(s) − log(s − 1) = j that is s − exp(j)·(s − 1) = 0, with the solution s = −exp(j)/(1 −
    // exp(j)).
    std::vector<ExprId> plus, minus;
    for (ExprId t : ode_terms(z, pool)) {
        std::optional<ExprId> u;
        bool positive = true;
        if (auto a = kernel::unary_func_arg(pool, t, kernel::Head::Log)) {
            u = a;
        } else if (const auto* mul = std::get_if<kernel::Mul>(&pool.node(t))) {
            double prod = 1.0;
            for (ExprId fct : mul->factors) {
                if (auto a = kernel::unary_func_arg(pool, fct, kernel::Head::Log)) {
                    if (u) return std::nullopt;
                    u = a;
                } else if (auto c = kernel::const_f64(fct, pool)) {
                    prod *= *c;
                } else {
                    return std::nullopt;
                }
            }
            if (!u) return std::nullopt;
            // The coefficient is compared as a floating-point number with a small tolerance.
            // Values other than 1 and −1 are refused because they would put powers of u into P or
            // Q.
            if (std::fabs(prod - 1.0) <= 1e-9) positive = true;
            else if (std::fabs(prod + 1.0) <= 1e-9) positive = false;
            else return std::nullopt;
        } else {
            return std::nullopt;
        }
        auto du = ode_diff(*u, s, pool);
        if (!du || involves(*du, s, pool)) return std::nullopt;
        (positive ? plus : minus).push_back(*u);
    }
    ExprId ej = simp(func1(kernel::Head::Exp, j, pool), pool);
    ExprId big_p = simp(product_of_factors(plus, pool), pool);
    ExprId big_q = simp(product_of_factors(minus, pool), pool);
    ExprId t = ode_sub(big_p, simp(pool.mul({ej, big_q}), pool), pool);
    // Each argument is affine by itself, but a product of two that hold s need not be;
    // solve_affine refuses the equation if s remains in its slope.
    return solve_affine(t, s, pool);
}

// Solves φ = c for s where φ has degree one or two in s, reading the coefficients off the
// derivatives. For φ = x·s + s^2, d1 is x + 2·s and d2 is 2, so a = 1, b = x and cc = 0, and the
// result is (−x + sqrt(x^2 + 4·c))/2, the root with the plus sign.
std::optional<ExprId> isolate_symbol_quadratic(ExprId phi, ExprId s, ExprId c, const ExprPool& pool) {
    auto d1 = ode_diff(phi, s, pool);
    if (!d1) return std::nullopt;
    if (!involves(*d1, s, pool)) {
        if (ode_is_zero(*d1, pool)) return std::nullopt;
        ExprId h = ode_sub(phi, simp(pool.mul({*d1, s}), pool), pool);
        if (involves(h, s, pool)) return std::nullopt;
        return ode_div(ode_sub(c, h, pool), *d1, pool);
    }
    auto d2 = ode_diff(*d1, s, pool);
    // A second derivative free of s limits φ to degree two, and one that is not zero keeps the
    // final division by 2·a valid.
    if (!d2 || involves(*d2, s, pool) || ode_is_zero(*d2, pool)) return std::nullopt;
    ExprId a = simp(pool.mul({pool.rational(1, 2), *d2}), pool);
    ExprId b = ode_sub(*d1, simp(pool.mul({*d2, s}), pool), pool);
    if (involves(b, s, pool)) return std::nullopt;
    ExprId cc = ode_sub(ode_sub(phi, simp(pool.mul({a, pool.pow(s, pool.integer(2))}), pool), pool),
                        simp(pool.mul({b, s}), pool), pool);
    if (involves(cc, s, pool)) return std::nullopt;
    // The right-hand side c is moved into the constant term, so the discriminant is b^2 − 4·a·(cc
    // − c).
    ExprId disc = ode_sub(simp(pool.pow(b, pool.integer(2)), pool),
                          simp(pool.mul({pool.integer(4), a, ode_sub(cc, c, pool)}), pool), pool);
    ExprId r = simp(pool.pow(disc, pool.rational(1, 2)), pool);
    return ode_div(simp(pool.add({neg(b, pool), r}), pool), simp(pool.mul({pool.integer(2), a}), pool), pool);
}

}  // namespace quenlith::ode
