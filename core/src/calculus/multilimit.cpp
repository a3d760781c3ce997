#include "calculus/multilimit.hpp"

#include "base/hash_map.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "calculus/asymptotic.hpp"
#include "calculus/errors.hpp"
#include "calculus/fps_expr.hpp"
#include "calculus/limit.hpp"
#include "calculus/limit_predicates.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/rational_function.hpp"
#include "poly/real_roots.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

double big_to_double(const mpz_class& z) { return mpz_get_d(z.get_mpz_t()); }

std::optional<double> eval_uv_memo(ExprId e, ExprId u, ExprId v, double uv, double vv, const ExprPool& pool,
                                   SafeHashMap<ExprId, std::optional<double>>& memo) {
    if (e == u) return uv;
    if (e == v) return vv;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    const k::ExprData& d = pool.node(e);
    auto fold = [&](const std::vector<ExprId>& xs, double acc, auto op) -> std::optional<double> {
        for (ExprId t : xs) {
            auto x = eval_uv_memo(t, u, v, uv, vv, pool, memo);
            if (!x) return std::nullopt;
            acc = op(acc, *x);
        }
        return acc;
    };
    std::optional<double> out;
    // A symbol other than u and v is a parameter, whatever its name: e is
    // exp(1) and pi acos(-1), which the functions below evaluate.
    if (std::holds_alternative<k::Symbol>(d)) {
    } else if (auto* i = std::get_if<k::Integer>(&d)) {
        out = big_to_double(i->value);
    } else if (auto* fl = std::get_if<k::Float>(&d)) {
        out = fl->value.to_double();
    } else if (auto* r = std::get_if<k::Rational>(&d)) {
        out = big_to_double(r->value.get_num()) / big_to_double(r->value.get_den());
    } else if (auto* a = std::get_if<k::Add>(&d)) {
        out = fold(a->terms, 0.0, [](double s, double t) { return s + t; });
    } else if (auto* m = std::get_if<k::Mul>(&d)) {
        out = fold(m->factors, 1.0, [](double s, double t) { return s * t; });
    } else if (auto* p = std::get_if<k::Pow>(&d)) {
        auto b = eval_uv_memo(p->base, u, v, uv, vv, pool, memo);
        auto x = b ? eval_uv_memo(p->exp, u, v, uv, vv, pool, memo) : std::nullopt;
        if (b && x) out = std::pow(*b, *x);
    } else if (auto* f = std::get_if<k::Func>(&d)) {
        if (f->args.size() == 1) {
            auto x = eval_uv_memo(f->args[0], u, v, uv, vv, pool, memo);
            using H = k::Head;
            static constexpr k::HeadSet kValued{H::Sin,  H::Cos,  H::Tan,  H::Exp,  H::Log,  H::Abs, H::Sqrt,
                                                H::Sinh, H::Cosh, H::Tanh, H::Asin, H::Acos, H::Atan};
            if (const H h = pool.head(e); x && kValued.contains(h)) out = k::real_value(h, *x);
        } else if (f->args.size() == 2 && pool.head(e) == k::Head::Atan2) {
            auto a0 = eval_uv_memo(f->args[0], u, v, uv, vv, pool, memo);
            auto a1 = a0 ? eval_uv_memo(f->args[1], u, v, uv, vv, pool, memo) : std::nullopt;
            if (a0 && a1) out = std::atan2(*a0, *a1);
        }
    }
    memo.emplace(e, out);
    return out;
}

bool finite(const std::optional<double>& x) { return x && std::isfinite(*x); }

ExprId restrict_to_path(ExprId f, ExprId w, ExprId p, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(w, p);
    return simp(k::subs(f, m, pool), pool);
}

// The smallest circle of the polar test has the radius 2^-kZeroCurveCircle:
// a zero curve of the denominator through the point crosses it.
constexpr std::uint32_t kZeroCurveCircle = 13;
// Past this total degree the denominator is not put on the circle, and a
// value is not answered.
constexpr std::uint64_t kMaxZeroCurveDegree = 64;
// The paths v = g(u) + u^m beside a zero curve v = g(u) are tried for m up
// to this order.
constexpr int kMaxZeroCurveOrder = 12;

std::uint32_t exponent_at(const poly::ExpKey& key, std::size_t i) { return i < key.size() ? key[i] : 0; }

// Whether the polynomial d in (u, v) vanishes somewhere on the circle of
// radius r = 2^-kZeroCurveCircle, decided exactly: on (u, v) = r·(1 - t^2,
// 2t)/(1 + t^2), d times (1 + t^2)^n·2^(kZeroCurveCircle·n), n its total
// degree, is an integer polynomial P(t), whose real roots are the points of
// the circle but (-r, 0), where d vanishes when P has degree below 2n.
// Nothing when the degree or the isolation passes its bound.
std::optional<bool> vanishes_on_circle(const poly::MultiPoly& d) {
    std::uint64_t n = 0;
    for (const auto& [key, c] : d.terms) n = std::max<std::uint64_t>(n, exponent_at(key, 0) + exponent_at(key, 1));
    if (n > kMaxZeroCurveDegree) return std::nullopt;
    const std::int64_t one_minus[] = {1, 0, -1}, two_t[] = {0, 2}, one_plus[] = {1, 0, 1};
    const flint::FlintPoly a = flint::FlintPoly::from_coefficients(one_minus),
                           b = flint::FlintPoly::from_coefficients(two_t),
                           c1 = flint::FlintPoly::from_coefficients(one_plus);
    flint::FlintPoly p;
    for (const auto& [key, c] : d.terms) {
        const std::uint32_t i = exponent_at(key, 0), j = exponent_at(key, 1);
        const auto rest = static_cast<std::uint32_t>(n - i - j);
        mpz_class scale = c;
        mpz_mul_2exp(scale.get_mpz_t(), scale.get_mpz_t(), static_cast<mp_bitcnt_t>(kZeroCurveCircle) * rest);
        flint::FlintInteger f;
        fmpz_set_mpz(f.raw(), scale.get_mpz_t());
        flint::FlintPoly t = flint::FlintPoly::mul(flint::FlintPoly::mul(flint::FlintPoly::pow(a, i), flint::FlintPoly::pow(b, j)),
                                                   flint::FlintPoly::pow(c1, rest));
        p = flint::FlintPoly::add(p, flint::FlintPoly::scalar_mul(t, f));
    }
    if (p.is_zero() || p.degree() < static_cast<std::int64_t>(2 * n)) return true;
    auto roots = poly::isolate_real_roots(p);
    if (!roots) return std::nullopt;
    return !roots->empty();
}

// p with its variable w replaced by the rational function g, in lowest
// terms: so the function on a path is read exactly, cancellations made,
// and its samples near the point are not lost to rounding.
std::optional<poly::RationalFunction> substituted(const poly::MultiPoly& p, std::size_t w,
                                                  const poly::RationalFunction& g) {
    const poly::MultiPoly one = poly::MultiPoly::constant(p.vars, 1);
    std::vector<poly::RationalFunction> powers;
    auto acc = poly::RationalFunction::create(poly::MultiPoly::constant(p.vars, 0), one);
    if (!acc) return std::nullopt;
    for (const auto& [key, c] : p.terms) {
        const std::uint32_t e = exponent_at(key, w);
        while (powers.size() <= e) {
            auto next = powers.empty() ? poly::RationalFunction::create(one, one)
                                       : poly::RationalFunction::mul(powers.back(), g);
            if (!next) return std::nullopt;
            powers.push_back(std::move(*next));
        }
        poly::ExpKey rest = key;
        if (w < rest.size()) rest[w] = 0;
        while (!rest.empty() && rest.back() == 0) rest.pop_back();
        poly::TermMap t;
        t.emplace(std::move(rest), c);
        auto term = poly::RationalFunction::create(poly::MultiPoly{p.vars, std::move(t)}, one);
        if (!term) return std::nullopt;
        auto prod = poly::RationalFunction::mul(std::move(*term), powers[e]);
        if (!prod) return std::nullopt;
        acc = poly::RationalFunction::add(std::move(*acc), std::move(*prod));
        if (!acc) return std::nullopt;
    }
    return std::move(*acc);
}

// A path beside a zero curve of the denominator through the point, v =
// g(u) + u^m or u = g(v) + v^m for a factor a·v + b (or a·u + b) with a not
// 0 at the point and g = -b/a, along which the function tends to a finite
// limit other than `seen`: on it the factor is a·u^m, and one order m
// balances the numerator's. Nothing when none is found.
std::optional<PathLimit> beside_zero_curve(const poly::RationalFunction& f, ExprId u, ExprId v,
                                           const PathLimit& seen, const ExprPool& pool) {
    const poly::MultiPoly& den = f.denom;
    auto factors = den.factor_z();
    if (!factors) return std::nullopt;
    k::SubsMap names;
    names.emplace(u, pool.symbol("u", k::Domain::Real));
    names.emplace(v, pool.symbol("v", k::Domain::Real));
    for (const auto& [factor, mult] : factors->factors) {
        if (factor.terms.empty() || factor.terms.contains(poly::ExpKey{})) continue;
        for (std::size_t w = 0; w < 2; ++w) {
            // factor = a·w + b, a and b free of w, the variable solved for.
            poly::TermMap a, b;
            bool linear = true;
            for (const auto& [key, c] : factor.terms) {
                const std::uint32_t e = exponent_at(key, w);
                if (e > 1) linear = false;
                poly::ExpKey rest = key;
                if (w < rest.size()) rest[w] = 0;
                while (!rest.empty() && rest.back() == 0) rest.pop_back();
                (e == 1 ? a : b).emplace(std::move(rest), c);
            }
            if (!linear || a.empty() || !a.contains(poly::ExpKey{})) continue;
            const ExprId solved = w == 0 ? u : v, along = w == 0 ? v : u;
            const poly::MultiPoly pa{den.vars, a}, pb{den.vars, b};
            for (int m = 1; m <= kMaxZeroCurveOrder; ++m) {
                // w = (a·t^m - b)/a, t the other variable.
                poly::TermMap tm;
                poly::ExpKey key(2, 0);
                key[1 - w] = static_cast<std::uint32_t>(m);
                while (!key.empty() && key.back() == 0) key.pop_back();
                tm.emplace(std::move(key), mpz_class(1));
                auto top = poly::MultiPoly::mul(pa, poly::MultiPoly{den.vars, std::move(tm)});
                if (!top) break;
                auto g = poly::RationalFunction::create(poly::MultiPoly::sub(std::move(*top), pb), pa);
                if (!g) break;
                auto num = substituted(f.numer, w, *g), dd = substituted(den, w, *g);
                if (!num || !dd || dd->is_zero()) continue;
                auto on_path = poly::RationalFunction::div(std::move(*num), std::move(*dd));
                if (!on_path) continue;
                const ExprId p = simp(pool.mul({g->numer.to_expr(pool), pool.pow(g->denom.to_expr(pool),
                                                                                 pool.integer(-1))}),
                                      pool);
                const ExprId restricted = simp(
                    pool.mul({on_path->numer.to_expr(pool), pool.pow(on_path->denom.to_expr(pool), pool.integer(-1))}),
                    pool);
                const std::string text = k::display(pool, k::subs(solved, names, pool)) + " = " +
                                         k::display(pool, k::subs(p, names, pool));
                LimitPath path{text,
                               [=, &pool](double s) {
                                   const double at = eval_uv(p, u, v, w == 0 ? 0 : s, w == 0 ? s : 0, pool)
                                                         .value_or(std::numeric_limits<double>::quiet_NaN());
                                   return w == 0 ? std::pair{at, s} : std::pair{s, at};
                               },
                               restricted};
                auto pl = path_limit(path, u, v, pool);
                if (pl && std::fabs(pl->value_numeric - seen.value_numeric) > 1e-4) return pl;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> eval_uv(ExprId expr, ExprId u, ExprId v, double uv, double vv, const ExprPool& pool) {
    SafeHashMap<ExprId, std::optional<double>> memo;
    return eval_uv_memo(expr, u, v, uv, vv, pool, memo);
}

std::pair<ExprId, ExprId> numer_denom(ExprId expr, const ExprPool& pool) {
    std::vector<ExprId> factors;
    if (auto* m = std::get_if<k::Mul>(&pool.node(expr))) factors = m->factors;
    else factors = {expr};
    std::vector<ExprId> num, den;
    for (ExprId f : factors) {
        auto* p = std::get_if<k::Pow>(&pool.node(f));
        auto n = p ? k::as_integer(pool, p->exp) : std::nullopt;
        if (n && *n < 0) {
            ExprId mm = simp(pool.mul({pool.integer(-1), p->exp}), pool);
            den.push_back(pool.pow(p->base, mm));
        } else {
            num.push_back(f);
        }
    }
    auto join = [&](std::vector<ExprId> l) { return l.empty() ? pool.integer(1) : simp(pool.mul(std::move(l)), pool); };
    return {join(std::move(num)), join(std::move(den))};
}

std::vector<LimitPath> multilimit_paths(ExprId f, ExprId u, ExprId v, const ExprPool& pool) {
    auto times = [&](int c) { return simp(pool.mul({pool.integer(c), u}), pool); };
    auto power = [&](ExprId b, int n) { return simp(pool.pow(b, pool.integer(n)), pool); };
    std::vector<LimitPath> out;
    auto add = [&](const char* d, std::function<std::pair<double, double>(double)> param, ExprId w, ExprId p) {
        out.push_back({d, std::move(param), restrict_to_path(f, w, p, pool)});
    };
    add("v = 0 (the u-axis)", [](double s) { return std::pair{s, 0.0}; }, v, pool.integer(0));
    add("u = 0 (the v-axis)", [](double s) { return std::pair{0.0, s}; }, u, pool.integer(0));
    add("v = u", [](double s) { return std::pair{s, s}; }, v, times(1));
    add("v = -u", [](double s) { return std::pair{s, -s}; }, v, times(-1));
    add("v = 2\u00b7u", [](double s) { return std::pair{s, 2 * s}; }, v, times(2));
    add("v = 3\u00b7u", [](double s) { return std::pair{s, 3 * s}; }, v, times(3));
    add("v = u\u00b2", [](double s) { return std::pair{s, s * s}; }, v, power(u, 2));
    add("v = u\u00b3", [](double s) { return std::pair{s, s * s * s}; }, v, power(u, 3));
    add("u = v\u00b2", [](double s) { return std::pair{s * s, s}; }, u, power(v, 2));
    add("u = v\u00b3", [](double s) { return std::pair{s * s * s, s}; }, u, power(v, 3));
    return out;
}

std::optional<PathLimit> path_limit(const LimitPath& path, ExprId u, ExprId v, const ExprPool& pool) {
    ExprId r = path.restricted;
    bool has_u = occurs_in(r, u, pool), has_v = occurs_in(r, v, pool);
    if (has_u && has_v) return std::nullopt;
    if (!has_u && !has_v) {
        auto x = eval_uv(r, u, v, 0, 0, pool);
        if (!finite(x) || !proven_defined(r, pool)) return std::nullopt;
        return PathLimit{path.description, *x, r};
    }
    ExprId c = has_u ? u : v;
    // A path whose function has no value near the point (it holds symbols
    // other than u and v, or a point such as a^(2^31) past the range of a
    // double) is given up before its limit is taken.
    std::optional<double> best;
    for (double s : {0.01, 0.001, 0.0001}) {
        auto [pu, pv] = path.param(s);
        auto x = eval_uv(r, u, v, pu, pv, pool);
        if (finite(x)) best = x;
    }
    if (!best) return std::nullopt;
    auto l = limit(r, c, pool.integer(0), LimitDirection::Plus, pool);
    if (!l) return std::nullopt;
    auto vl = eval_uv(*l, u, v, 0, 0, pool);
    if (!finite(vl)) return std::nullopt;
    if (std::fabs(*best - *vl) > (std::fabs(*vl) + 1) * 0.01) return std::nullopt;
    return PathLimit{path.description, *vl, *l};
}

MultilimitOutcome multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    MultilimitOutcome undecided;
    if (x == y) return undecided;
    for (ExprId e : {f, a, b})
        if (expr_depth(e, pool, kMaxCalculusDepth) > kMaxCalculusDepth) return undecided;
    ExprId u = pool.internal_symbol("ml_u", k::Domain::Real), v = pool.internal_symbol("ml_v", k::Domain::Real);
    ExprId xs = simp(pool.add({a, u}), pool), ys = simp(pool.add({b, v}), pool);
    k::SubsMap m;
    m.emplace(x, xs);
    m.emplace(y, ys);
    ExprId big_f = simp(k::subs(f, m, pool), pool);

    auto [n, d] = numer_denom(big_f, pool);
    k::SubsMap z;
    z.emplace(u, pool.integer(0));
    z.emplace(v, pool.integer(0));
    {
        // Built by sums, products and integer powers from numbers and a few
        // functions, each at a point where it is continuous, every base of
        // a negative power not 0 there: the function is continuous at the
        // point, and its exact value there is the limit, however near the
        // point a zero curve of a denominator passes.
        if (auto c = coefficient_rational_value(k::subs(big_f, z, pool), pool)) {
            MultilimitOutcome out;
            out.kind = MultilimitOutcome::Kind::Value;
            out.value = pool.number(*c);
            return out;
        }
    }
    if (auto d0 = eval_uv(d, u, v, 0, 0, pool); finite(d0) && std::fabs(*d0) >= 1e-12) {
        ExprId f0 = simp(k::subs(big_f, z, pool), pool);
        // A value with a division by zero inside (exp(-1/0), which doubles
        // evaluate to 0) is no value.
        if (!occurs_in(f0, u, pool) && !occurs_in(f0, v, pool) && proven_defined(f0, pool)) {
            auto c0 = eval_uv(f0, u, v, 0, 0, pool);
            if (finite(c0)) {
                static constexpr std::pair<double, double> kRing[] = {
                    {0.06, 0.08}, {-0.08, 0.06}, {0.05, -0.0866}, {-0.0707, -0.0707}, {0.1, 0.01}};
                double dev[3] = {0, 0, 0};
                bool ok = true;
                double scale = 1;
                for (int ring = 0; ring < 3 && ok; ++ring, scale *= 0.1) {
                    for (auto [pu, pv] : kRing) {
                        auto fv = eval_uv(big_f, u, v, pu * scale, pv * scale, pool);
                        if (!finite(fv)) {
                            ok = false;
                            break;
                        }
                        dev[ring] = std::max(dev[ring], std::fabs(*fv - *c0));
                    }
                }
                if (ok && dev[1] <= dev[0] + 1e-12 && dev[2] <= dev[1] + 1e-12 &&
                    dev[2] <= (std::fabs(*c0) + 1) * 1e-6) {
                    MultilimitOutcome out;
                    out.kind = MultilimitOutcome::Kind::Value;
                    out.value = f0;
                    return out;
                }
            }
        }
    }

    std::vector<PathLimit> kept;
    for (const LimitPath& p : multilimit_paths(big_f, u, v, pool)) {
        auto pl = path_limit(p, u, v, pool);
        if (!pl) continue;
        for (const PathLimit& k0 : kept) {
            if (std::fabs(k0.value_numeric - pl->value_numeric) > 1e-4) {
                MultilimitOutcome out;
                out.kind = MultilimitOutcome::Kind::DoesNotExist;
                out.path_a = k0;
                out.path_b = *pl;
                return out;
            }
        }
        kept.push_back(*pl);
    }
    if (kept.empty()) return undecided;
    auto rf = poly::RationalFunction::from_symbolic(n, d, {u, v}, pool);
    if (!rf) return undecided;
    // A denominator in lowest terms that vanishes on a curve through the
    // point leaves the function unbounded beside it, however the paths
    // through the point agree: no value, and where a path beside the curve
    // is found, no limit.
    if (vanishes_on_circle(rf->denom).value_or(true)) {
        if (auto pl = beside_zero_curve(*rf, u, v, kept[0], pool)) {
            MultilimitOutcome out;
            out.kind = MultilimitOutcome::Kind::DoesNotExist;
            out.path_a = kept[0];
            out.path_b = std::move(*pl);
            return out;
        }
        return undecided;
    }
    if (kept.size() < 3) return undecided;
    ExprId l = kept[0].value;
    // The quotient in lowest terms equals the function wherever it has a
    // value, which is near every point: a common factor vanishing on a curve
    // through the point would otherwise stop the sampling on that curve.
    ExprId reduced =
        simp(pool.mul({rf->numer.to_expr(pool), pool.pow(rf->denom.to_expr(pool), pool.integer(-1))}), pool);
    ExprId delta = simp(pool.add({reduced, simp(pool.mul({pool.integer(-1), l}), pool)}), pool);
    ExprId d_delta = numer_denom(delta, pool).second;
    double first = 0, prev = 0, last = 0, largest = 0;
    double r = 0.5;
    for (int i = 0; i <= 6; ++i, r *= 0.25) {
        double mr = 0;
        for (int kk = 0; kk < 720; ++kk) {
            double th = kk * 2 * std::numbers::pi / 720;
            double pu = r * std::cos(th), pv = r * std::sin(th);
            auto dd = eval_uv(d_delta, u, v, pu, pv, pool);
            if (!finite(dd) || std::fabs(*dd) <= 1e-9) return undecided;
            auto dv = eval_uv(delta, u, v, pu, pv, pool);
            if (!finite(dv)) return undecided;
            mr = std::max(mr, std::fabs(*dv));
        }
        if (i > 0 && mr > 1.05 * prev + 1e-12) return undecided;
        if (i == 0) first = mr;
        prev = mr;
        last = mr;
        largest = std::max(largest, mr);
    }
    if (last < 0.01 && last < 0.05 * first + 1e-12 && last < 0.5 * largest + 1e-12) {
        MultilimitOutcome out;
        out.kind = MultilimitOutcome::Kind::Value;
        out.value = l;
        return out;
    }
    return undecided;
}

}  // namespace quenlith::calculus
