#include "calculus/asymptotic.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "jit/interpreter.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"
#include "ball/ball_env.hpp"
#include <array>
#include <mpfr.h>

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

namespace {

// Shared subexpressions are split once per call: the expression is a DAG
// whose unfolded tree may be exponentially larger.
using Split = std::optional<std::pair<std::int64_t, ExprId>>;
using SplitMemo = absl::flat_hash_map<ExprId, Split>;

Split split_memo(ExprId expr, ExprId t, const ExprPool& pool, SplitMemo& memo);

Split split_node(ExprId expr, ExprId t, const ExprPool& pool, SplitMemo& memo) {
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
                auto p = split_memo(x, t, pool, memo);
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
                auto p = split_memo(x, t, pool, memo);
                if (!p) return std::nullopt;
                if (__builtin_add_overflow(kk, p->first, &kk)) return std::nullopt;
                gs.push_back(p->second);
            }
            return std::pair{kk, simp(pool.mul(std::move(gs)), pool)};
        }
        case k::Tag::Pow: {
            const auto& p = std::get<k::Pow>(d);
            auto b = split_memo(p.base, t, pool, memo);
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
            auto a = split_memo(f.args[0], t, pool, memo);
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

Split split_memo(ExprId expr, ExprId t, const ExprPool& pool, SplitMemo& memo) {
    if (auto it = memo.find(expr); it != memo.end()) return it->second;
    Split r = split_node(expr, t, pool, memo);
    memo.emplace(expr, r);
    return r;
}

}  // namespace

std::optional<std::pair<std::int64_t, ExprId>> leading_power_split(ExprId expr, ExprId t, const ExprPool& pool) {
    SplitMemo memo;
    return split_memo(expr, t, pool, memo);
}

ExprId fold_at_zero(ExprId e, const ExprPool& pool) {
    // Each shared subexpression is folded once; the children of a simplified
    // node are simplified already.
    return rewrite_bottom_up(
        simp(e, pool), pool,
        [&](ExprId x) -> std::optional<ExprId> {
            const auto* f = std::get_if<k::Func>(&pool.node(x));
            if (f && f->args.size() != 1) return x;
            return std::nullopt;
        },
        [&](ExprId x, const std::vector<ExprId>& kids) -> std::optional<ExprId> {
            const k::ExprData& d = pool.node(x);
            if (std::holds_alternative<k::Add>(d)) return simp(pool.add(kids), pool);
            if (std::holds_alternative<k::Mul>(d)) return simp(pool.mul(kids), pool);
            if (std::holds_alternative<k::Pow>(d)) return simp(pool.pow(kids[0], kids[1]), pool);
            if (const auto* f = std::get_if<k::Func>(&d)) {
                if (k::is_integer_zero(pool, kids[0])) {
                    const std::string& n = f->name;
                    if (n == "sin" || n == "tan" || n == "sinh" || n == "tanh") return pool.integer(0);
                    if (n == "cos" || n == "exp" || n == "cosh") return pool.integer(1);
                }
                return simp(pool.func(f->name, {kids[0]}), pool);
            }
            return std::nullopt;
        });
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
    zero::ZeroDecider z(pool);
    for (std::size_t j = 0; j < tc->coeffs.size(); ++j) {
        ExprId c = fold_at_zero(tc->coeffs[j], pool);
        // Only a coefficient decided to be zero is dropped: one that a double
        // rounds to 0.0, or that is not decided, stays.
        if (z.decide(c) == zero::ZeroAnswer::Zero) continue;
        std::int64_t i = s + static_cast<std::int64_t>(j);
        ExprId p = i == -1 ? var : i == 0 ? pool.integer(1) : pool.pow(var, pool.integer_i64(-i));
        pairs.push_back({-i, simp(pool.mul({c, p}), pool)});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return pairs;
}

namespace {

// The gate's arithmetic runs on MPFR numbers of this precision, so that a
// remainder that is exactly zero does not show up as the rounding error of
// a double at 10^6.
constexpr mpfr_prec_t kGatePrec = 256;

MpFloat gate_num(double v) { return MpFloat(v, kGatePrec); }
MpFloat gate_abs(const MpFloat& a) {
    MpFloat r(kGatePrec);
    mpfr_abs(r.get(), a.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_sub(const MpFloat& a, const MpFloat& b) {
    MpFloat r(kGatePrec);
    mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_add(const MpFloat& a, const MpFloat& b) {
    MpFloat r(kGatePrec);
    mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_div(const MpFloat& a, const MpFloat& b) {
    MpFloat r(kGatePrec);
    mpfr_div(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
// 8*|w| + 1e-12
MpFloat gate_bound(const MpFloat& w) {
    MpFloat r(kGatePrec);
    mpfr_mul_ui(r.get(), gate_abs(w).get(), 8, MPFR_RNDN);
    mpfr_add_d(r.get(), r.get(), 1e-12, MPFR_RNDN);
    return r;
}
bool le(const MpFloat& a, const MpFloat& b) { return mpfr_lessequal_p(a.get(), b.get()) != 0; }
bool is_zero_num(const MpFloat& a) { return mpfr_zero_p(a.get()) != 0; }
MpFloat rho(const MpFloat& r, const MpFloat& w) { return is_zero_num(w) ? r : gate_div(r, gate_abs(w)); }

// e at var = x, by a ball when the ball functions cover e and its radius is
// small, else by the interpreter in double precision.
std::optional<MpFloat> gate_eval(ExprId e, ExprId var, double x, const ExprPool& pool) {
    ball::BallEnv env(kGatePrec, ball::BallFunctions::All);
    env.bind(var, ball::ArbBall::from_f64(x, kGatePrec));
    if (auto b = env.eval(e, pool)) {
        const MpFloat& m = b->mid();
        if (mpfr_number_p(m.get()) && mpfr_number_p(b->rad().get())) {
            MpFloat scaled(kGatePrec);
            mpfr_mul_2si(scaled.get(), gate_abs(m).get(), -64, MPFR_RNDN);
            // A value past the double range counts as failed, as it does
            // for the interpreter.
            bool in_range = std::isfinite(mpfr_get_d(m.get(), MPFR_RNDN));
            if (in_range && (mpfr_lessequal_p(b->rad().get(), scaled.get()) || mpfr_zero_p(m.get()))) {
                MpFloat out(kGatePrec);
                mpfr_set(out.get(), m.get(), MPFR_RNDN);
                return out;
            }
        }
    }
    auto v = eval_at(e, var, x, pool);
    if (!v) return std::nullopt;
    return gate_num(*v);
}

constexpr double kGatePoints[3] = {100, 10000, 1000000};

// Whether f has a value at every point of the gate; one without (a value
// past the double range, as x^(2^60) has at 100) fails the gate whatever
// its expansion, so none is made.
bool gate_can_evaluate(ExprId f, ExprId var, const ExprPool& pool) {
    for (double x : kGatePoints)
        if (!gate_eval(f, var, x, pool)) return false;
    return true;
}

}  // namespace

std::vector<ExprId> numeric_o_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool) {
    if (terms.empty()) return {};
    const auto& kX = kGatePoints;
    std::vector<MpFloat> big_f;
    for (int i = 0; i < 3; ++i) {
        auto v = gate_eval(f, var, kX[i], pool);
        if (!v) return {};
        big_f.push_back(std::move(*v));
    }
    std::vector<std::optional<std::array<MpFloat, 3>>> tv;
    for (ExprId t : terms) {
        std::optional<std::array<MpFloat, 3>> tr;
        auto a = gate_eval(t, var, kX[0], pool);
        auto b = a ? gate_eval(t, var, kX[1], pool) : std::nullopt;
        auto c = b ? gate_eval(t, var, kX[2], pool) : std::nullopt;
        if (c) tr = std::array<MpFloat, 3>{std::move(*a), std::move(*b), std::move(*c)};
        tv.push_back(std::move(tr));
    }
    if (!tv[0]) return {};
    const auto& [a, b, c] = *tv[0];
    MpFloat r1 = gate_abs(gate_sub(big_f[0], a)), r2 = gate_abs(gate_sub(big_f[1], b)),
            r3 = gate_abs(gate_sub(big_f[2], c));
    auto slack8 = [](const MpFloat& v) {
        MpFloat r(kGatePrec);
        mpfr_mul_ui(r.get(), v.get(), 8, MPFR_RNDN);
        mpfr_add_d(r.get(), r.get(), 1e-12, MPFR_RNDN);
        return r;
    };
    if (!(le(r1, gate_bound(a)) && le(r2, gate_bound(b)) && le(rho(r2, b), slack8(rho(r1, a))) &&
          le(r3, gate_bound(c)) && le(rho(r3, c), slack8(rho(r2, b)))))
        return {};
    std::vector<ExprId> out{terms[0]};
    MpFloat s1 = a, s2 = b, s3 = c;
    MpFloat one = gate_num(1.0), ratio_slack = gate_num(1.000000001);
    auto times = [](const MpFloat& x, const MpFloat& y) {
        MpFloat r(kGatePrec);
        mpfr_mul(r.get(), x.get(), y.get(), MPFR_RNDN);
        return r;
    };
    for (std::size_t j = 1; j < terms.size(); ++j) {
        if (!tv[j]) break;
        const auto& p = *tv[j - 1];
        const auto& q = *tv[j];
        if (is_zero_num(p[0]) || is_zero_num(p[1]) || is_zero_num(p[2])) break;
        MpFloat q1 = gate_abs(gate_div(q[0], p[0])), q2 = gate_abs(gate_div(q[1], p[1])),
                q3 = gate_abs(gate_div(q[2], p[2]));
        if (!(le(q1, one) && le(q2, one) && le(q2, times(q1, ratio_slack)) && le(q3, one) &&
              le(q3, times(q2, ratio_slack))))
            break;
        MpFloat e1 = gate_abs(gate_sub(big_f[0], gate_add(s1, q[0])));
        MpFloat e2 = gate_abs(gate_sub(big_f[1], gate_add(s2, q[1])));
        if (!(le(e1, gate_bound(q[0])) && le(e2, gate_bound(q[1])))) break;
        if (!le(rho(e2, q[1]), slack8(rho(e1, q[0])))) break;
        MpFloat e3 = gate_abs(gate_sub(big_f[2], gate_add(s3, q[2])));
        if (!(le(e3, gate_bound(q[2])) && le(rho(e3, q[2]), slack8(rho(e2, q[1]))))) break;
        s1 = gate_add(s1, q[0]);
        s2 = gate_add(s2, q[1]);
        s3 = gate_add(s3, q[2]);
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
    if (!gate_can_evaluate(f1, var, pool)) return std::unexpected(AsymptoticError::unsupported_scale());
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
