#include "ode/dsolve/toolkit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "diff/diff.hpp"
#include "integrate/front_end/integrate.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::ode {

namespace {

// The derivative that takes a part free of v for the constant it is: the
// rules would differentiate acos(-1) into 0 times a pole, and refuse
// gamma(1/2) outright, where the equation only holds the number.
std::expected<ExprId, diff::DiffError> derivative(ExprId e, ExprId v, const ExprPool& pool) {
    auto r = diff::diff_defined(e, v, pool);
    if (!r) return std::unexpected(std::move(r.error()));
    return r->value;
}

}  // namespace

DExpr ode_diff(ExprId e, ExprId v, const ExprPool& pool) {
    auto r = derivative(e, v, pool);
    if (!r) return std::unexpected(DsolveError::diff(r.error().display()));
    return *r;
}

ExprId ode_simplify(ExprId e, const ExprPool& pool) {
    auto r = simplify::try_simplify_expanded(e, pool);
    if (!r) throw SimplifierGaveUp{r.error().display()};
    return r->value;
}

ExprId expr_simplified(ExprId e, const ExprPool& pool) {
    auto r = simplify::try_simplify(e, pool);
    if (!r) throw SimplifierGaveUp{r.error().display()};
    return r->value;
}

ExprId ode_div(ExprId a, ExprId b, const ExprPool& pool) {
    // The simplifier leaves a power of a rational number standing, so a
    // numeric divisor is inverted here.
    if (auto q = kernel::as_rational(pool, b); q && sgn(*q) != 0) {
        mpq_class inv = 1 / *q;
        ExprId r = pool.number(inv);
        return ode_simplify(pool.mul({a, r}), pool);
    }
    return ode_simplify(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

ExprId ode_sub(ExprId a, ExprId b, const ExprPool& pool) {
    return ode_simplify(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
}

ExprId ode_subs_one(ExprId e, ExprId from, ExprId to, const ExprPool& pool) {
    return ode_simplify(kernel::subs(e, kernel::SubsMap{{from, to}}, pool), pool);
}

bool involves_float(ExprId e, const ExprPool& pool) {
    return kernel::any_node(pool, e, [&](ExprId id) { return pool.tag(id) == kernel::Tag::Float; });
}

bool ode_is_zero(ExprId e, const ExprPool& pool) { return zero::decide_zero(e, pool) == zero::ZeroAnswer::Zero; }

Dependence ode_dependence(ExprId e, const std::vector<ExprId>& vs, const ExprPool& pool) {
    bool undecided = false;
    for (ExprId v : vs) {
        if (!involves(e, v, pool)) continue;
        auto d = derivative(e, v, pool);
        if (!d) {
            undecided = true;
            continue;
        }
        switch (zero::decide_zero(*d, pool)) {
            case zero::ZeroAnswer::Zero: break;
            case zero::ZeroAnswer::NonZero: return Dependence::Depends;
            case zero::ZeroAnswer::Unknown: undecided = true; break;
        }
    }
    return undecided ? Dependence::Undecided : Dependence::Free;
}

ExprId ode_without(ExprId e, const std::vector<ExprId>& vs, const ExprPool& pool) {
    kernel::SubsMap m;
    for (ExprId v : vs)
        if (involves(e, v, pool)) m.emplace(v, pool.integer(0));
    if (m.empty()) return ode_simplify(e, pool);
    ExprId at0 = kernel::subs(e, m, pool);
    if (auto dz = pool.known_division_by_zero(at0); !dz || !*dz) return ode_simplify(at0, pool);
    for (auto& [v, value] : m) value = pool.integer(1);
    return ode_simplify(kernel::subs(e, m, pool), pool);
}

std::optional<double> ode_numeric_value(ExprId e, const ExprPool& pool) {
    if (auto q = zero::exact_rational(e, pool)) return q->get_d();
    if (!involves_float(e, pool)) return std::nullopt;
    auto v = eval_f64_with_bindings(e, {}, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

ExprId fresh_constant(ConstantNamer& namer, const ExprPool& pool) {
    for (;;) {
        std::string name = fmt::format("C{}", namer.next);
        ++namer.next;
        if (namer.used.insert(name).second) return pool.symbol_owned(std::move(name), kernel::Domain::Real);
    }
}

namespace {

// 2^63: doubles at or past it do not fit a signed 64-bit integer.
constexpr double kTwo63 = 9223372036854775808.0;

std::optional<ExprId> to_exact(double v, std::int64_t max_den, const ExprPool& pool) {
    if (!std::isfinite(v)) return std::nullopt;
    if (v == std::round(v)) {
        if (v >= kTwo63 || v < -kTwo63) return pool.float_(v, 53);
        return pool.integer_i64(static_cast<std::int64_t>(v));
    }
    for (std::int64_t q = 2; q <= max_den; ++q) {
        double qv = static_cast<double>(q) * v;
        double t = std::round(qv);
        if (std::fabs(qv - t) < 1e-9 && std::fabs(t) < kTwo63)
            return pool.rational_i64(static_cast<std::int64_t>(t), q);
    }
    return pool.float_(v, 53);
}

}  // namespace

std::optional<ExprId> f64_to_expr(double v, const ExprPool& pool) { return to_exact(v, 24, pool); }
std::optional<ExprId> f64_to_expr_coarse(double v, const ExprPool& pool) { return to_exact(v, 12, pool); }

std::optional<ExprId> ode_scale_f64(double c, ExprId e, const ExprPool& pool) {
    auto k = f64_to_expr(c, pool);
    if (!k) return std::nullopt;
    return ode_simplify(pool.mul({*k, e}), pool);
}

std::optional<ExprId> scale_f64_coarse(double c, ExprId e, const ExprPool& pool) {
    auto k = f64_to_expr_coarse(c, pool);
    if (!k) return std::nullopt;
    return ode_simplify(pool.mul({*k, e}), pool);
}

std::optional<ExprId> pow_f64(ExprId a, double r, const ExprPool& pool) {
    auto k = f64_to_expr_coarse(r, pool);
    if (!k) return std::nullopt;
    return ode_simplify(pool.pow(a, *k), pool);
}

std::optional<ExprId> exp_scaled(double r, ExprId x, const ExprPool& pool) {
    if (r == 0.0) return pool.integer(1);
    auto w = scale_f64_coarse(r, x, pool);
    if (!w) return std::nullopt;
    return ode_simplify(func1("exp", *w, pool), pool);
}

std::optional<ExprId> linear_coefficient(ExprId e, ExprId x, const ExprPool& pool) {
    auto r = derivative(e, x, pool);
    if (!r) return std::nullopt;
    // The derivative as the simplifier leaves it: x·(−1/2) differentiates to
    // a product, not a number node, and an exact root's frequency √3/2 is
    // a constant expression.
    ExprId d = ode_simplify(*r, pool);
    if (involves(d, x, pool)) return std::nullopt;
    if (!ode_is_zero(pool.add({e, pool.mul({pool.integer(-1), ode_simplify(pool.mul({d, x}), pool)})}), pool))
        return std::nullopt;
    return d;
}

std::optional<double> linear_coefficient_f64(ExprId e, ExprId x, const ExprPool& pool) {
    auto c = linear_coefficient(e, x, pool);
    if (!c) return std::nullopt;
    // A constant expression counts by the number it evaluates to.
    const ExprId d = *c;
    if (is_number_node(d, pool)) return kernel::const_f64(d, pool);
    auto v = eval_f64_with_bindings(d, {}, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> poly_degree_in(ExprId e, ExprId x, const ExprPool& pool) {
    constexpr std::uint64_t kMaxDegree = std::numeric_limits<std::int64_t>::max();
    // One entry per id, bottom-up: whether x occurs (through the children that
    // the occurrence test follows) and the degree, if any.
    struct Info {
        bool has_x;
        std::optional<std::uint64_t> degree;
    };
    SafeHashMap<ExprId, Info> memo;
    kernel::post_order(pool, e, memo, [&](ExprId id, const std::vector<ExprId>& kids) {
        bool has_x = id == x;
        for (ExprId k : kids) has_x = has_x || memo.at(k).has_x;
        Info info{has_x, std::nullopt};
        const kernel::ExprData& d = pool.node(id);
        if (!has_x) {
            info.degree = 0;
        } else if (id == x) {
            info.degree = 1;
        } else if (std::holds_alternative<kernel::Add>(d) || std::holds_alternative<kernel::Mul>(d)) {
            const bool is_add = std::holds_alternative<kernel::Add>(d);
            std::optional<std::uint64_t> v = 0;
            for (ExprId k : kids) {
                const auto& kd = memo.at(k).degree;
                if (!kd) {
                    v.reset();
                    break;
                }
                if (is_add) {
                    v = std::max(*v, *kd);
                } else if (*kd > kMaxDegree - *v) {
                    v.reset();  // the degree passes 64 bits
                    break;
                } else {
                    *v += *kd;
                }
            }
            info.degree = v;
        } else if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && p->base == x) {
            if (const auto* n = std::get_if<kernel::Integer>(&pool.node(p->exp));
                n != nullptr && sgn(n->value) >= 0 && n->value.fits_slong_p())
                info.degree = static_cast<std::uint64_t>(n->value.get_si());
        }
        return info;
    });
    return memo.at(e).degree;
}

std::optional<std::vector<double>> solve_dense_f64(std::vector<std::vector<double>> rows, std::vector<double> rhs) {
    const std::size_t n = rows.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t best = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(rows[r][c]) > std::fabs(rows[best][c])) best = r;
        // A NaN pivot compares false everywhere: refuse it like a tiny one.
        if (!(std::fabs(rows[best][c]) >= 1e-12)) return std::nullopt;
        std::swap(rows[best], rows[c]);
        std::swap(rhs[best], rhs[c]);
        for (std::size_t j = 0; j < n; ++j) {
            if (j == c) continue;
            double l = rows[j][c] / rows[c][c];
            for (std::size_t m = c; m < n; ++m) rows[j][m] -= l * rows[c][m];
            rhs[j] -= l * rhs[c];
        }
    }
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = rhs[i] / rows[i][i];
    return out;
}

ExprId sum_of_terms(std::vector<ExprId> terms, const ExprPool& pool) {
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

ExprId product_of_factors(std::vector<ExprId> factors, const ExprPool& pool) {
    if (factors.empty()) return pool.integer(1);
    if (factors.size() == 1) return factors[0];
    return pool.mul(std::move(factors));
}

ExprId func1(const char* name, ExprId arg, const ExprPool& pool) { return pool.func(name, {arg}); }

bool is_number_node(ExprId e, const ExprPool& pool) {
    auto t = pool.tag(e);
    return t == kernel::Tag::Integer || t == kernel::Tag::Rational || t == kernel::Tag::Float;
}

std::optional<ExpTrigPoly> read_exp_trig_poly(ExprId f, ExprId x, ExpTrigReading how, const ExprPool& pool) {
    const bool fit = how == ExpTrigReading::Fit;
    ExpTrigPoly out;
    out.exact_rate = mpq_class(0);
    std::vector<ExprId> collected;
    for (ExprId m : ode_factors(f, pool)) {
        if (auto u = kernel::unary_func_arg(pool, m, "exp")) {
            auto e = linear_coefficient(*u, x, pool);
            auto c = e ? linear_coefficient_f64(*u, x, pool) : std::nullopt;
            if (!c) return std::nullopt;
            out.rate += *c;
            auto q = zero::exact_rational(*e, pool);
            if (q && out.exact_rate) *out.exact_rate += *q;
            else out.exact_rate.reset();
        } else if (auto u = kernel::unary_func_arg(pool, m, "cos"), v = kernel::unary_func_arg(pool, m, "sin");
                   u || v) {
            if (fit && out.freq) return std::nullopt;
            auto e = linear_coefficient(u ? *u : *v, x, pool);
            auto c = e ? linear_coefficient_f64(u ? *u : *v, x, pool) : std::nullopt;
            if (!c) return std::nullopt;
            out.freq = fit ? *c : std::fabs(*c);
            ++out.trig_factors;
            out.sine = !u;
            out.exact_freq = zero::exact_rational(*e, pool);
        } else {
            if (involves(m, x, pool) && !poly_degree_in(m, x, pool)) return std::nullopt;
            collected.push_back(m);
        }
    }
    out.poly = ode_simplify(product_of_factors(collected, pool), pool);
    auto d = poly_degree_in(out.poly, x, pool);
    if (!d) return std::nullopt;
    out.degree = *d;
    return out;
}

std::vector<ExprId> ode_factors(ExprId e, const ExprPool& pool) {
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(e))) return m->factors;
    return {e};
}

std::vector<ExprId> ode_terms(ExprId e, const ExprPool& pool) {
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(e))) return a->terms;
    return {e};
}

void collect_equation_symbols(ExprId e, std::set<std::string>& out, const ExprPool& pool) {
    kernel::collect_symbol_names(pool, e, out);
}

bool is_or_contains(ExprId a, ExprId b, const ExprPool& pool) { return a == b || kernel::contains(pool, a, b); }

namespace {

std::optional<double> eval_at(ExprId e, ExprId x, double p, const ExprPool& pool) {
    return eval_f64_with_bindings(e, F64Bindings{{x, p}}, pool);
}

// P(x)·exp(a·x)·(A·cos(b·x) + B·sin(b·x)) fitted to f at sample points.
std::optional<ExprId> fit_antiderivative(ExprId f, ExprId x, const ExprPool& pool) {
    auto form = read_exp_trig_poly(f, x, ExpTrigReading::Fit, pool);
    if (!form) return std::nullopt;
    const double a = form->rate;
    const std::optional<double> b = form->freq;
    const std::uint64_t degree = form->degree;
    if (a == 0.0 && !b) return std::nullopt;
    const std::uint64_t per_degree = b ? 2 : 1;
    if (degree >= kMaxFitBasis / per_degree) return std::nullopt;
    std::optional<ExprId> big_e;
    if (a != 0.0) {
        auto w = ode_scale_f64(a, x, pool);
        if (!w) return std::nullopt;
        big_e = ode_simplify(func1("exp", *w, pool), pool);
    }
    std::vector<ExprId> ts{pool.integer(1)};
    if (b) {
        auto w = ode_scale_f64(*b, x, pool);
        if (!w) return std::nullopt;
        ts = {func1("cos", *w, pool), func1("sin", *w, pool)};
    }
    std::vector<ExprId> basis;
    for (std::uint64_t k = 0; k <= degree; ++k)
        for (ExprId t : ts) {
            std::vector<ExprId> fs{k == 0 ? pool.integer(1) : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k))),
                                   t};
            if (big_e) fs.push_back(*big_e);
            basis.push_back(ode_simplify(product_of_factors(fs, pool), pool));
        }
    const std::size_t n = basis.size();
    std::vector<ExprId> derivs;
    for (ExprId bj : basis) {
        auto r = derivative(bj, x, pool);
        if (!r) return std::nullopt;
        derivs.push_back(ode_simplify(*r, pool));
    }
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    std::vector<double> rhs(n);
    for (std::size_t i = 0; i < n; ++i) {
        double p = 0.47 * static_cast<double>(i) + 0.41;
        for (std::size_t j = 0; j < n; ++j) {
            auto v = eval_at(derivs[j], x, p, pool);
            if (!v) return std::nullopt;
            rows[i][j] = *v;
        }
        auto v = eval_at(f, x, p, pool);
        if (!v) return std::nullopt;
        rhs[i] = *v;
    }
    auto c = solve_dense_f64(std::move(rows), std::move(rhs));
    if (!c) return std::nullopt;
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < n; ++j) {
        if (std::fabs((*c)[j]) < 1e-12) continue;
        auto k = f64_to_expr((*c)[j], pool);
        if (!k) return std::nullopt;
        terms.push_back(pool.mul({*k, basis[j]}));
    }
    ExprId big_f = ode_simplify(sum_of_terms(terms, pool), pool);
    auto df = derivative(big_f, x, pool);
    if (!df) return std::nullopt;
    ExprId dfs = ode_simplify(*df, pool);
    for (double p : {0.23, 0.61, 1.07, 1.53}) {
        auto u = eval_at(dfs, x, p, pool);
        auto v = eval_at(f, x, p, pool);
        if (!u || !v || !(std::fabs(*u - *v) <= 1e-6)) return std::nullopt;
    }
    return big_f;
}

}  // namespace

DExpr integrate_with_fallback(ExprId f, ExprId x, const ExprPool& pool) {
    auto r = integrate::front_end::integrate(f, x, pool);
    if (r) return ode_simplify(r->value, pool);
    if (auto fit = fit_antiderivative(f, x, pool)) return *fit;
    return std::unexpected(DsolveError::unsupported("required integral did not close: " + r.error().display()));
}

}  // namespace quenlith::ode
