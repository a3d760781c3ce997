#include "calculus/asymptotic.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "jit/interpreter.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

ExprId asy_t(const ExprPool& pool) { return pool.symbol("__asy_t", k::Domain::Positive); }

ExprId subs1(ExprId e, ExprId key, ExprId value, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(key, value);
    return k::subs(e, m, pool);
}

std::optional<double> eval_at(ExprId e, ExprId var, double x, const ExprPool& pool) {
    jit::Bindings b;
    b.emplace(var, x);
    auto v = jit::eval_expr(e, b, pool);
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
}

}  // namespace

bool occurs_in(ExprId e, ExprId x, const ExprPool& pool) {
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        ExprId c = stack.back();
        stack.pop_back();
        if (c == x) return true;
        if (!seen.insert(c).second) continue;
        auto kids = k::children(pool, c);
        stack.insert(stack.end(), kids.begin(), kids.end());
    }
    return false;
}

std::optional<double> eval_near_zero(ExprId expr, ExprId t, const ExprPool& pool) {
    return eval_at(expr, t, 1e-6, pool);
}

std::optional<std::pair<std::int64_t, ExprId>> leading_power_split(ExprId expr, ExprId t, const ExprPool& pool) {
    ExprId s = simp(expr, pool);
    const k::ExprData& d = pool.node(s);
    switch (k::tag_of(d)) {
        case k::Tag::Symbol:
            if (s == t) return std::pair<std::int64_t, ExprId>{1, pool.integer(1)};
            [[fallthrough]];
        case k::Tag::Integer:
        case k::Tag::Rational:
        case k::Tag::Float: return std::pair<std::int64_t, ExprId>{0, s};
        case k::Tag::Add: {
            const auto& terms = std::get<k::Add>(d).terms;
            if (terms.empty()) return std::nullopt;
            std::vector<std::pair<std::int64_t, ExprId>> parts;
            for (ExprId x : terms) {
                auto p = leading_power_split(x, t, pool);
                if (!p) return std::nullopt;
                parts.push_back(*p);
            }
            std::int64_t m = parts[0].first;
            for (auto& p : parts) m = std::min(m, p.first);
            std::vector<ExprId> out;
            for (auto& [kk, g] : parts) {
                if (kk == m) out.push_back(g);
                else out.push_back(simp(pool.mul({pool.pow(t, pool.integer_i64(kk - m)), g}), pool));
            }
            return std::pair{m, simp(pool.add(std::move(out)), pool)};
        }
        case k::Tag::Mul: {
            std::int64_t kk = 0;
            std::vector<ExprId> gs;
            for (ExprId x : std::get<k::Mul>(d).factors) {
                auto p = leading_power_split(x, t, pool);
                if (!p) return std::nullopt;
                if (__builtin_add_overflow(kk, p->first, &kk)) return std::nullopt;
                gs.push_back(p->second);
            }
            return std::pair{kk, simp(pool.mul(std::move(gs)), pool)};
        }
        case k::Tag::Pow: {
            const auto& p = std::get<k::Pow>(d);
            auto b = leading_power_split(p.base, t, pool);
            if (!b) return std::nullopt;
            auto r = k::as_rational(pool, p.exp);
            if (!r) return std::nullopt;
            mpz_class prod = mpz_class(b->first) * r->get_num();
            if (!mpz_divisible_p(prod.get_mpz_t(), r->get_den().get_mpz_t())) return std::nullopt;
            mpz_class q = prod / r->get_den();
            if (!q.fits_slong_p()) return std::nullopt;
            return std::pair{static_cast<std::int64_t>(q.get_si()), simp(pool.pow(b->second, p.exp), pool)};
        }
        case k::Tag::Func: {
            const auto& f = std::get<k::Func>(d);
            if (f.args.size() != 1) return std::nullopt;
            auto a = leading_power_split(f.args[0], t, pool);
            if (!a) return std::nullopt;
            const std::string& n = f.name;
            if (n == "sin" || n == "cos" || n == "tan" || n == "exp" || n == "sinh" || n == "cosh" || n == "tanh" ||
                n == "gamma") {
                if (a->first < 0) return std::nullopt;
                ExprId arg = a->first == 0
                                 ? a->second
                                 : simp(pool.mul({pool.pow(t, pool.integer_i64(a->first)), a->second}), pool);
                return std::pair<std::int64_t, ExprId>{0, simp(pool.func(n, {arg}), pool)};
            }
            if (n == "sqrt") {
                if (a->first % 2 != 0) return std::nullopt;
                return std::pair{a->first / 2, simp(pool.func("sqrt", {a->second}), pool)};
            }
            if (n == "log") {
                if (a->first != 0) return std::nullopt;
                auto v = eval_near_zero(a->second, t, pool);
                if (!v || *v == 0.0) return std::nullopt;
                return std::pair<std::int64_t, ExprId>{0, simp(pool.func("log", {a->second}), pool)};
            }
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

ExprId fold_at_zero(ExprId e, const ExprPool& pool) {
    ExprId s = simp(e, pool);
    const k::ExprData& d = pool.node(s);
    if (auto* a = std::get_if<k::Add>(&d)) {
        std::vector<ExprId> ts;
        for (ExprId x : a->terms) ts.push_back(fold_at_zero(x, pool));
        return simp(pool.add(std::move(ts)), pool);
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId x : m->factors) fs.push_back(fold_at_zero(x, pool));
        return simp(pool.mul(std::move(fs)), pool);
    }
    if (auto* p = std::get_if<k::Pow>(&d)) return simp(pool.pow(fold_at_zero(p->base, pool), fold_at_zero(p->exp, pool)), pool);
    if (auto* f = std::get_if<k::Func>(&d); f && f->args.size() == 1) {
        ExprId a = fold_at_zero(f->args[0], pool);
        if (k::is_integer_zero(pool, a)) {
            const std::string& n = f->name;
            if (n == "sin" || n == "tan" || n == "sinh" || n == "tanh") return pool.integer(0);
            if (n == "cos" || n == "exp" || n == "cosh") return pool.integer(1);
        }
        return simp(pool.func(f->name, {a}), pool);
    }
    return s;
}

std::expected<std::vector<ExpansionPair>, AsymptoticError> expand_at_infinity(ExprId f, ExprId var,
                                                                              std::uint32_t order,
                                                                              const ExprPool& pool) {
    ExprId t = asy_t(pool);
    ExprId u = simp(subs1(f, var, pool.pow(t, pool.integer(-1)), pool), pool);
    auto split = leading_power_split(u, t, pool);
    if (!split) return std::unexpected(AsymptoticError::series_failed());
    auto tc = taylor_coefficients(split->second, t, pool.integer(0), order, pool);
    if (!tc) return std::unexpected(AsymptoticError::series_failed());
    std::int64_t s = split->first + tc->valuation;
    std::vector<ExpansionPair> pairs;
    for (std::size_t j = 0; j < tc->coeffs.size(); ++j) {
        ExprId c = fold_at_zero(tc->coeffs[j], pool);
        if (auto q = k::as_rational(pool, c); q && *q == 0) continue;
        if (k::tag_of(pool.node(c)) != k::Tag::Integer && k::tag_of(pool.node(c)) != k::Tag::Rational) {
            auto v = jit::eval_expr(c, {}, pool);
            if (v && *v == 0.0) continue;
        }
        std::int64_t i = s + static_cast<std::int64_t>(j);
        ExprId p = i == -1 ? var : i == 0 ? pool.integer(1) : pool.pow(var, pool.integer_i64(-i));
        pairs.push_back({-i, simp(pool.mul({c, p}), pool)});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return pairs;
}

std::vector<ExprId> numeric_o_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool) {
    if (terms.empty()) return {};
    static constexpr double kX[3] = {100, 10000, 1000000};
    double big_f[3];
    for (int i = 0; i < 3; ++i) {
        auto v = eval_at(f, var, kX[i], pool);
        if (!v) return {};
        big_f[i] = *v;
    }
    const double nan = std::nan("");
    std::vector<std::array<double, 3>> tv;
    for (ExprId t : terms) {
        std::array<double, 3> tr{nan, nan, nan};
        for (int i = 0; i < 3; ++i) {
            auto v = eval_at(t, var, kX[i], pool);
            if (!v) {
                tr = {nan, nan, nan};
                break;
            }
            tr[i] = *v;
        }
        tv.push_back(tr);
    }
    auto rho = [](double r, double w) { return w != 0 ? r / std::fabs(w) : r; };
    auto fin = [](const std::array<double, 3>& a) {
        return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
    };
    const auto& [a, b, c] = tv[0];
    if (!fin(tv[0])) return {};
    double r1 = std::fabs(big_f[0] - a), r2 = std::fabs(big_f[1] - b), r3 = std::fabs(big_f[2] - c);
    if (!(r1 <= 8 * std::fabs(a) + 1e-12 && r2 <= 8 * std::fabs(b) + 1e-12 && rho(r2, b) <= 8 * rho(r1, a) + 1e-12 &&
          r3 <= 8 * std::fabs(c) + 1e-12 && rho(r3, c) <= 8 * rho(r2, b) + 1e-12))
        return {};
    std::vector<ExprId> out{terms[0]};
    double s1 = a, s2 = b, s3 = c;
    for (std::size_t j = 1; j < terms.size(); ++j) {
        const auto& p = tv[j - 1];
        const auto& q = tv[j];
        if (!fin(q)) break;
        if (p[0] == 0 || p[1] == 0 || p[2] == 0) break;
        double q1 = std::fabs(q[0] / p[0]), q2 = std::fabs(q[1] / p[1]), q3 = std::fabs(q[2] / p[2]);
        if (!(q1 <= 1 && q2 <= 1 && q2 <= q1 * 1.000000001 && q3 <= 1 && q3 <= q2 * 1.000000001)) break;
        double e1 = std::fabs(big_f[0] - (s1 + q[0])), e2 = std::fabs(big_f[1] - (s2 + q[1]));
        if (!(e1 <= 8 * std::fabs(q[0]) + 1e-12 && e2 <= 8 * std::fabs(q[1]) + 1e-12)) break;
        if (!(rho(e2, q[1]) <= 8 * rho(e1, q[0]) + 1e-12)) break;
        double e3 = std::fabs(big_f[2] - (s3 + q[2]));
        if (!(e3 <= 8 * std::fabs(q[2]) + 1e-12 && rho(e3, q[2]) <= 8 * rho(e2, q[1]) + 1e-12)) break;
        s1 += q[0];
        s2 += q[1];
        s3 += q[2];
        out.push_back(terms[j]);
    }
    return out;
}

std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, std::uint64_t n,
                                                                      const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (n == 0) return std::unexpected(AsymptoticError::n_terms_too_small());
    if (expr_depth(f, pool, kMaxCalculusDepth) > kMaxCalculusDepth)
        return std::unexpected(AsymptoticError::too_deep());
    ExprId f1 = simp(f, pool);
    std::uint32_t big_n = n >= 16 ? 40 : static_cast<std::uint32_t>(2 * n + 8);
    auto first_terms = [](const std::vector<ExpansionPair>& pairs, std::size_t count) {
        std::vector<ExprId> out;
        for (std::size_t i = 0; i < pairs.size() && i < count; ++i) out.push_back(pairs[i].second);
        return out;
    };
    if (auto pairs = expand_at_infinity(f1, var, big_n, pool); pairs && !pairs->empty()) {
        auto accepted = numeric_o_gate(f1, var, first_terms(*pairs, n), pool);
        if (!accepted.empty()) return accepted;
    }
    const k::ExprData& d = pool.node(f1);
    if (auto w = k::unary_func_arg(pool, f1, "log")) {
        ExprId t = asy_t(pool);
        ExprId wt = simp(subs1(*w, var, pool.pow(t, pool.integer(-1)), pool), pool);
        auto split = leading_power_split(wt, t, pool);
        if (!split || split->first >= 0) return std::unexpected(AsymptoticError::unsupported_scale());
        std::int64_t m = -split->first;
        ExprId h = simp(pool.mul({*w, pool.pow(pool.pow(var, pool.integer_i64(m)), pool.integer(-1))}), pool);
        ExprId lead = simp(pool.mul({pool.integer_i64(m), pool.func("log", {var})}), pool);
        std::uint32_t order = n + 6 >= 40 ? 40 : static_cast<std::uint32_t>(n + 6);
        auto pairs = expand_at_infinity(pool.func("log", {h}), var, order, pool);
        if (!pairs) return std::unexpected(pairs.error());
        std::vector<ExprId> proposal{lead};
        for (std::size_t i = 0; i < pairs->size() && i + 1 < n; ++i)
            if (!k::is_integer_zero(pool, (*pairs)[i].second)) proposal.push_back((*pairs)[i].second);
        auto accepted = numeric_o_gate(f1, var, proposal, pool);
        if (!accepted.empty()) return accepted;
        return std::unexpected(AsymptoticError::unsupported_scale());
    }
    if (auto* mul = std::get_if<k::Mul>(&d)) {
        std::optional<ExprId> special;
        std::vector<ExprId> rest;
        for (ExprId fac : mul->factors) {
            bool is_special = false;
            if (!special) {
                if (auto a = k::unary_func_arg(pool, fac, "log"); a && *a == var) is_special = true;
                if (auto a = k::unary_func_arg(pool, fac, "exp"); a && occurs_in(*a, var, pool)) is_special = true;
            }
            if (is_special) special = fac;
            else rest.push_back(fac);
        }
        if (!special) return std::unexpected(AsymptoticError::unsupported_scale());
        ExprId o = rest.empty() ? pool.integer(1) : simp(pool.mul(rest), pool);
        auto pairs = expand_at_infinity(o, var, big_n, pool);
        if (!pairs) return std::unexpected(pairs.error());
        if (pairs->empty()) return std::unexpected(AsymptoticError::unsupported_scale());
        std::vector<ExprId> proposal;
        for (std::size_t i = 0; i < pairs->size() && i < n; ++i)
            proposal.push_back(simp(pool.mul({*special, (*pairs)[i].second}), pool));
        ExprId f2 = simp(pool.mul(mul->factors), pool);
        auto accepted = numeric_o_gate(f2, var, proposal, pool);
        if (!accepted.empty()) return accepted;
        return std::unexpected(AsymptoticError::unsupported_scale());
    }
    return std::unexpected(AsymptoticError::unsupported_scale());
}

}  // namespace quenlith::calculus
