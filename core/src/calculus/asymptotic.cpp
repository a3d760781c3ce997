#include "calculus/asymptotic.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "calculus/limit.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "jit/interpreter.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"
#include "ball/ball_env.hpp"
#include <array>
#include <mpfr.h>

namespace quenlith::calculus {

namespace k = kernel;

namespace {

ExprId asy_t(const ExprPool& pool) { return pool.internal_symbol("asy_t", k::Domain::Positive); }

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
    return !k::free_of(pool, e, x, k::Through::Operators, k::Binders::Ignore);
}

std::optional<double> eval_near_zero(ExprId expr, ExprId t, const ExprPool& pool) {
    return eval_at(expr, t, 1e-6, pool);
}

namespace {

// Shared subexpressions are split once per call: the expression is a DAG
// whose unfolded tree may be exponentially larger.
using Split = std::optional<std::pair<std::int64_t, ExprId>>;
using SplitMemo = SafeHashMap<ExprId, Split>;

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
            const k::Head h = pool.head(s);
            if (k::HeadSet{k::Head::Sin, k::Head::Cos, k::Head::Tan, k::Head::Exp, k::Head::Sinh, k::Head::Cosh,
                           k::Head::Tanh, k::Head::Gamma}
                    .contains(h)) {
                if (a->first < 0) return std::nullopt;
                ExprId arg = a->first == 0
                                 ? a->second
                                 : simp(pool.mul({pool.pow(t, pool.integer_i64(a->first)), a->second}), pool);
                return std::pair<std::int64_t, ExprId>{0, simp(pool.func(h, {arg}), pool)};
            }
            if (h == k::Head::Sqrt) {
                if (a->first % 2 != 0) return std::nullopt;
                return std::pair{a->first / 2, simp(pool.func(k::Head::Sqrt, {a->second}), pool)};
            }
            if (h == k::Head::Log) {
                if (a->first != 0) return std::nullopt;
                auto v = eval_near_zero(a->second, t, pool);
                if (!v || *v == 0.0) return std::nullopt;
                return std::pair<std::int64_t, ExprId>{0, simp(pool.func(k::Head::Log, {a->second}), pool)};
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
                    const k::Head h = pool.head(x);
                    if (k::HeadSet{k::Head::Sin, k::Head::Tan, k::Head::Sinh, k::Head::Tanh}.contains(h))
                        return pool.integer(0);
                    if (k::HeadSet{k::Head::Cos, k::Head::Exp, k::Head::Cosh}.contains(h)) return pool.integer(1);
                }
                return simp(pool.func(f->name, {kids[0]}), pool);
            }
            return std::nullopt;
        });
}

namespace {

// An expansion at +infinity in powers x^(k/q): (exponent of x, term), most
// significant first, and the exponent of the first power past them.
struct PowerExpansion {
    std::vector<std::pair<mpq_class, ExprId>> pairs;
    mpq_class rest;
};

// With x = t^(-q) the powers x^(k/q) are whole powers of t. Where the
// leading-power splitting refuses a shape, the Laurent expansion in t takes
// the pole itself.
std::expected<PowerExpansion, AsymptoticError> expand_powers(ExprId f, ExprId var, std::uint32_t order,
                                                             std::int64_t q, const ExprPool& pool) {
    ExprId t = asy_t(pool);
    ExprId u = simp(subs1(f, var, pool.pow(t, pool.integer_i64(-q)), pool), pool);
    std::int64_t k = 0;
    ExprId g = u;
    if (auto split = leading_power_split(u, t, pool)) {
        k = split->first;
        g = split->second;
    }
    auto tc = taylor_coefficients(g, t, pool.integer(0), order, pool);
    if (!tc) return std::unexpected(AsymptoticError::series_failed());
    std::int64_t s = k + tc->valuation;
    PowerExpansion out;
    zero::ZeroDecider z(pool);
    for (std::size_t j = 0; j < tc->coeffs.size(); ++j) {
        ExprId c = fold_at_zero(tc->coeffs[j], pool);
        // Only a coefficient decided to be zero is dropped: one that a double
        // rounds to 0.0, or that is not decided, stays.
        if (z.decide(c) == zero::ZeroAnswer::Zero) continue;
        mpq_class e(-(s + static_cast<std::int64_t>(j)), q);
        e.canonicalize();
        ExprId p = e == 1 ? var : e == 0 ? pool.integer(1) : pool.pow(var, pool.number(e));
        out.pairs.push_back({e, simp(pool.mul({c, p}), pool)});
    }
    std::stable_sort(out.pairs.begin(), out.pairs.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    out.rest = mpq_class(-(s + static_cast<std::int64_t>(tc->coeffs.size())), q);
    out.rest.canonicalize();
    return out;
}

}  // namespace

std::expected<std::vector<ExpansionPair>, AsymptoticError> expand_at_infinity(ExprId f, ExprId var,
                                                                              std::uint32_t order,
                                                                              const ExprPool& pool) {
    auto pe = expand_powers(f, var, order, 1, pool);
    if (!pe) return std::unexpected(pe.error());
    std::vector<ExpansionPair> pairs;
    pairs.reserve(pe->pairs.size());
    for (const auto& [e, term] : pe->pairs) pairs.push_back({e.get_num().get_si(), term});
    return pairs;
}

namespace {

// The gate's arithmetic runs on MPFR numbers of at least this precision,
// so that a remainder that is exactly zero does not show up as the rounding
// error of a double at 10^6.
constexpr mpfr_prec_t kGatePrec = 256;
// Most bits the gate works with. A term far below f at a sample point needs
// the bits between them to be seen in f's remainder at all; past this bound
// the scan ends there.
constexpr mpfr_prec_t kMaxGatePrec = 4096;
// Bits kept below the smallest term when the precision follows the terms.
constexpr mpfr_prec_t kGateGuardBits = 64;

mpfr_prec_t prec_of(const MpFloat& a) { return mpfr_get_prec(a.get()); }
MpFloat gate_abs(const MpFloat& a) {
    MpFloat r(prec_of(a));
    mpfr_abs(r.get(), a.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_sub(const MpFloat& a, const MpFloat& b) {
    MpFloat r(prec_of(a));
    mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_add(const MpFloat& a, const MpFloat& b) {
    MpFloat r(prec_of(a));
    mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_div(const MpFloat& a, const MpFloat& b) {
    MpFloat r(prec_of(a));
    mpfr_div(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
MpFloat gate_times(const MpFloat& a, const MpFloat& b) {
    MpFloat r(prec_of(a));
    mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDN);
    return r;
}
// 8*v + 1e-12
MpFloat slack8(const MpFloat& v) {
    MpFloat r(prec_of(v));
    mpfr_mul_ui(r.get(), v.get(), 8, MPFR_RNDN);
    mpfr_add_d(r.get(), r.get(), 1e-12, MPFR_RNDN);
    return r;
}
MpFloat gate_bound(const MpFloat& w) { return slack8(gate_abs(w)); }
bool le(const MpFloat& a, const MpFloat& b) { return mpfr_lessequal_p(a.get(), b.get()) != 0; }
bool is_zero_num(const MpFloat& a) { return mpfr_zero_p(a.get()) != 0; }
MpFloat rho(const MpFloat& r, const MpFloat& w) { return is_zero_num(w) ? r : gate_div(r, gate_abs(w)); }

// e at var = x, by a ball when the ball functions cover e and its radius is
// small, else by the interpreter in double precision.
std::optional<MpFloat> gate_eval(ExprId e, ExprId var, double x, mpfr_prec_t prec, const ExprPool& pool) {
    ball::BallEnv env(static_cast<std::uint32_t>(prec), ball::BallFunctions::All);
    env.bind(var, ball::ArbBall::from_f64(x, static_cast<std::uint32_t>(prec)));
    if (auto b = env.eval(e, pool)) {
        const MpFloat& m = b->mid();
        if (mpfr_number_p(m.get()) && mpfr_number_p(b->rad().get())) {
            MpFloat scaled(prec);
            mpfr_mul_2si(scaled.get(), gate_abs(m).get(), -64, MPFR_RNDN);
            // A value past the double range counts as failed, as it does
            // for the interpreter.
            bool in_range = std::isfinite(mpfr_get_d(m.get(), MPFR_RNDN));
            if (in_range && (mpfr_lessequal_p(b->rad().get(), scaled.get()) || mpfr_zero_p(m.get()))) {
                MpFloat out(prec);
                mpfr_set(out.get(), m.get(), MPFR_RNDN);
                return out;
            }
        }
    }
    auto v = eval_at(e, var, x, pool);
    if (!v) return std::nullopt;
    return MpFloat(*v, prec);
}

constexpr double kGatePoints[3] = {100, 10000, 1000000};
// Factors by which the sample points move out when the terms are not yet
// small at them: a pole or a scale far from 0, as in 1/(x - 1000), puts
// x = 100 where the expansion does not hold yet.
constexpr double kGateScales[] = {1, 1e3, 1e6, 1e9};

// Whether f has a value at every point of the gate; one without (a value
// past the double range, as x^(2^60) has at 100) fails the gate whatever
// its expansion, so none is made.
bool gate_can_evaluate(ExprId f, ExprId var, const ExprPool& pool) {
    for (double x : kGatePoints)
        if (!gate_eval(f, var, x, kGatePrec, pool)) return false;
    return true;
}

// f and the terms at the three sample points; a term without a value at
// one of them has none at all.
struct GateValues {
    std::array<MpFloat, 3> f;
    std::vector<std::optional<std::array<MpFloat, 3>>> terms;
};

std::optional<GateValues> gate_values(ExprId f, ExprId var, const std::vector<ExprId>& terms, const double (&x)[3],
                                      mpfr_prec_t prec, const ExprPool& pool) {
    std::vector<MpFloat> fv;
    for (int i = 0; i < 3; ++i) {
        auto v = gate_eval(f, var, x[i], prec, pool);
        if (!v) return std::nullopt;
        fv.push_back(std::move(*v));
    }
    GateValues out{{std::move(fv[0]), std::move(fv[1]), std::move(fv[2])}, {}};
    for (ExprId t : terms) {
        std::optional<std::array<MpFloat, 3>> tr;
        auto a = gate_eval(t, var, x[0], prec, pool);
        auto b = a ? gate_eval(t, var, x[1], prec, pool) : std::nullopt;
        auto c = b ? gate_eval(t, var, x[2], prec, pool) : std::nullopt;
        if (c) tr = std::array<MpFloat, 3>{std::move(*a), std::move(*b), std::move(*c)};
        out.terms.push_back(std::move(tr));
    }
    return out;
}

// The bits that show the smallest term inside f's value, with guard bits.
mpfr_prec_t gate_needed_prec(const GateValues& v) {
    long span = 0;
    for (const auto& tr : v.terms) {
        if (!tr) break;
        for (int i = 0; i < 3; ++i)
            if (!is_zero_num(v.f[i]) && !is_zero_num((*tr)[i]))
                span = std::max(span, static_cast<long>(mpfr_get_exp(v.f[i].get())) -
                                          static_cast<long>(mpfr_get_exp((*tr)[i].get())));
    }
    return std::clamp<mpfr_prec_t>(span + kGateGuardBits, kGatePrec, kMaxGatePrec);
}

// The length of the prefix of terms that the values accept.
std::size_t gate_prefix(const GateValues& v) {
    const auto& big_f = v.f;
    const auto& tv = v.terms;
    if (tv.empty() || !tv[0]) return 0;
    const auto& [a, b, c] = *tv[0];
    MpFloat r1 = gate_abs(gate_sub(big_f[0], a)), r2 = gate_abs(gate_sub(big_f[1], b)),
            r3 = gate_abs(gate_sub(big_f[2], c));
    if (!(le(r1, gate_bound(a)) && le(r2, gate_bound(b)) && le(rho(r2, b), slack8(rho(r1, a))) &&
          le(r3, gate_bound(c)) && le(rho(r3, c), slack8(rho(r2, b)))))
        return 0;
    std::size_t accepted = 1;
    const mpfr_prec_t prec = prec_of(a);
    MpFloat s1 = a, s2 = b, s3 = c;
    MpFloat one(1.0, prec), ratio_slack(1.000000001, prec);
    for (std::size_t j = 1; j < tv.size(); ++j) {
        if (!tv[j]) break;
        const auto& p = *tv[j - 1];
        const auto& q = *tv[j];
        if (is_zero_num(p[0]) || is_zero_num(p[1]) || is_zero_num(p[2])) break;
        MpFloat q1 = gate_abs(gate_div(q[0], p[0])), q2 = gate_abs(gate_div(q[1], p[1])),
                q3 = gate_abs(gate_div(q[2], p[2]));
        if (!(le(q1, one) && le(q2, one) && le(q2, gate_times(q1, ratio_slack)) && le(q3, one) &&
              le(q3, gate_times(q2, ratio_slack))))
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
        ++accepted;
    }
    return accepted;
}

}  // namespace

std::vector<ExprId> numeric_o_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool) {
    if (terms.empty()) return {};
    std::size_t best = 0;
    for (double scale : kGateScales) {
        const double x[3] = {kGatePoints[0] * scale, kGatePoints[1] * scale, kGatePoints[2] * scale};
        auto v = gate_values(f, var, terms, x, kGatePrec, pool);
        if (!v) break;
        if (mpfr_prec_t need = gate_needed_prec(*v); need > kGatePrec) {
            v = gate_values(f, var, terms, x, need, pool);
            if (!v) break;
        }
        best = std::max(best, gate_prefix(*v));
        if (best == terms.size()) break;
    }
    return {terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(best)};
}

namespace {

// Largest q of the change of variable x = t^(-q) that takes the fractional
// powers x^(k/q) of an expansion to whole powers of t.
constexpr std::int64_t kMaxAsymptoticRamification = 12;
// Most terms of a sum expanded one by one: each costs an expansion.
constexpr std::size_t kMaxAsymptoticSummands = 64;
// Largest numerator and denominator of the exponent of a root b^(p/q)
// whose expansion is compared with b^p as s^q: the powers are expanded.
constexpr long kMaxAsymptoticRootDegree = 12;

// The lcm of the denominators of the fractional exponents in e (a square
// root counts 2); 1 past the bound.
std::int64_t ramification(ExprId e, const ExprPool& pool) {
    std::int64_t q = 1;
    k::any_node(pool, e, [&](ExprId u) {
        std::int64_t d = 1;
        if (auto* p = std::get_if<k::Pow>(&pool.node(u))) {
            if (auto r = k::as_rational(pool, p->exp))
                d = r->get_den().fits_slong_p() ? r->get_den().get_si() : kMaxAsymptoticRamification + 1;
        } else if (k::unary_func_arg(pool, u, k::Head::Sqrt)) {
            d = 2;
        }
        if (d > kMaxAsymptoticRamification) q = kMaxAsymptoticRamification + 1;
        if (q <= kMaxAsymptoticRamification) q = std::lcm(q, d);
        return false;
    });
    return q > kMaxAsymptoticRamification ? 1 : q;
}

// The scale of a term: exp(w)·x^power·log(x)^log_power, with w = 0 when
// there is no exponential.
struct Scale {
    std::optional<ExprId> exp_arg;
    mpq_class power;
    std::int64_t log_power = 0;
    bool operator==(const Scale&) const = default;
};

struct Keyed {
    Scale scale;
    ExprId term;
};

// The accepted terms of an expansion, most significant first, and the scale
// of what is left after them, absent when that is shown to be zero.
struct Partial {
    std::vector<Keyed> terms;
    std::optional<Scale> rest;
};

Scale times(const Scale& special, const mpq_class& power) {
    Scale r = special;
    r.power += power;
    return r;
}

// Whether u is positive for all large var: its limit at +oo is +oo or a
// positive number.
bool eventually_positive(ExprId u, ExprId var, const ExprPool& pool) {
    auto l = limit(u, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
    if (!l) return false;
    if (is_infinity(*l, pool)) return true;
    if (!is_finite_limit(*l, var, pool)) return false;
    auto s = decided_sign(*l, pool);
    return s && *s > 0;
}

// Whether f equals the sum s of terms for all large var: f - s is decided
// zero, or f is a root b^(p/q) (sqrt(b) among them) of a b that is
// eventually positive and s is eventually positive with s^q = b^p, so that
// both are the positive q-th root of b^p there (sqrt(x^2 - 2x + 1) is x - 1
// for x > 1, though not for every x).
bool equals_for_large(ExprId f, ExprId s, ExprId var, const ExprPool& pool) {
    if (zero::decide_zero(pool.add({f, pool.mul({pool.integer(-1), s})}), pool) == zero::ZeroAnswer::Zero)
        return true;
    ExprId b;
    mpq_class r;
    if (auto u = k::unary_func_arg(pool, f, k::Head::Sqrt)) {
        b = *u;
        r = mpq_class(1, 2);
    } else if (const auto* pw = std::get_if<k::Pow>(&pool.node(f))) {
        auto e = k::as_rational(pool, pw->exp);
        if (!e || e->get_den() == 1) return false;
        b = pw->base;
        r = *e;
    } else {
        return false;
    }
    if (!r.get_num().fits_slong_p() || !r.get_den().fits_ulong_p() || r.get_den() > kMaxAsymptoticRootDegree ||
        abs(r.get_num()) > kMaxAsymptoticRootDegree)
        return false;
    ExprId sq = pool.pow(s, pool.integer_big(r.get_den()));
    ExprId bp = pool.pow(b, pool.integer_big(r.get_num()));
    if (zero::decide_zero(pool.add({sq, pool.mul({pool.integer(-1), bp})}), pool) != zero::ZeroAnswer::Zero)
        return false;
    return eventually_positive(b, var, pool) && eventually_positive(s, var, pool);
}

// The accepted prefix of the candidates; what follows it, or the scale past
// all of them, is the rest, unless f is shown equal to the sum of them all.
Partial accept(ExprId f, ExprId var, std::vector<Keyed> candidates, const Scale& past, std::uint64_t n,
               const ExprPool& pool) {
    std::vector<ExprId> proposal;
    for (std::size_t i = 0; i < candidates.size() && i < n; ++i) proposal.push_back(candidates[i].term);
    const std::size_t k = numeric_o_gate(f, var, proposal, pool).size();
    Partial out;
    if (k < candidates.size()) {
        out.rest = candidates[k].scale;
    } else {
        std::vector<ExprId> sum;
        for (const Keyed& c : candidates) sum.push_back(c.term);
        if (!equals_for_large(f, sum.empty() ? pool.integer(0) : pool.add(std::move(sum)), var, pool))
            out.rest = past;
    }
    candidates.resize(k);
    out.terms = std::move(candidates);
    return out;
}

std::uint32_t direct_order(std::uint64_t n) { return n >= 16 ? 40 : static_cast<std::uint32_t>(2 * n + 8); }

// Whether f is shown equal to the sum of the terms of an expansion.
bool sums_to(ExprId f, ExprId var, const PowerExpansion& pe, const ExprPool& pool) {
    std::vector<ExprId> sum;
    for (const auto& pair : pe.pairs) sum.push_back(pair.second);
    return equals_for_large(f, sum.empty() ? pool.integer(0) : pool.add(std::move(sum)), var, pool);
}

// The expansion of f in powers x^(k/q) from the given order on, the order
// doubled (up to the series bound) while it holds fewer than n terms and
// is not all of f: a sparse expansion such as that of 1/(x^50 + 1) has its
// second term only past order 50.
std::expected<PowerExpansion, AsymptoticError> expand_enough(ExprId f, ExprId var, std::uint32_t order,
                                                             std::int64_t q, std::uint64_t n, const ExprPool& pool) {
    for (;;) {
        auto pe = expand_powers(f, var, order, q, pool);
        if (!pe || pe->pairs.size() >= n || order >= kMaxSeriesOrder || sums_to(f, var, *pe, pool)) return pe;
        order = std::min<std::uint32_t>(2 * order, kMaxSeriesOrder);
    }
}

// The steps q of the powers x^(k/q) to expand f in: whole powers, then
// those that take the fractional exponents in f.
std::vector<std::int64_t> ramifications(ExprId f, const ExprPool& pool) {
    const std::int64_t ram = ramification(f, pool);
    if (ram > 1) return {1, ram};
    return {1};
}

// The expansion of f in powers x^(k/q) with enough terms for n of them.
std::expected<PowerExpansion, AsymptoticError> expand_in_powers(ExprId f, ExprId var, std::int64_t q,
                                                                std::uint64_t n, const ExprPool& pool) {
    const auto order = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{direct_order(n)} * static_cast<std::uint64_t>(q), kMaxSeriesOrder));
    return expand_enough(f, var, order, q, n, pool);
}

// The factors of a product, or f itself.
std::vector<ExprId> factors_of(ExprId f, const ExprPool& pool) {
    if (const auto* m = std::get_if<k::Mul>(&pool.node(f))) return {m->factors.begin(), m->factors.end()};
    return {f};
}

// Whether w tends to +oo as var does.
bool grows_without_bound(ExprId w, ExprId var, const ExprPool& pool) {
    auto l = limit(w, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
    return l && is_infinity(*l, pool);
}

// Whether w tends to +oo or to -oo as var tends to +oo.
bool tends_to_infinity(ExprId w, ExprId var, const ExprPool& pool) {
    auto l = limit(w, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
    return l && (is_infinity(*l, pool) || is_neg_infinity(*l, pool));
}

// The w of a factor exp(w), or k·w of exp(w)^k for an integer k.
std::optional<ExprId> exp_arg_of(ExprId fac, const ExprPool& pool) {
    if (auto a = k::unary_func_arg(pool, fac, k::Head::Exp)) return *a;
    if (const auto* pw = std::get_if<k::Pow>(&pool.node(fac)))
        if (auto a = k::unary_func_arg(pool, pw->base, k::Head::Exp); a && k::as_integer(pool, pw->exp))
            return simp(pool.mul({pw->exp, *a}), pool);
    return std::nullopt;
}

// Whether some factor of g is exp(w) with w -> +oo.
bool has_growing_exp(ExprId g, ExprId var, const ExprPool& pool) {
    const std::vector<ExprId> factors = factors_of(g, pool);
    return std::any_of(factors.begin(), factors.end(), [&](ExprId fac) {
        auto a = exp_arg_of(fac, pool);
        return a && occurs_in(*a, var, pool) && grows_without_bound(*a, var, pool);
    });
}

// The scale of a factor that carries one: log(var)^k for an integer k != 0
// (log(var) itself among them), or exp(w) with w depending on var and
// without a finite limit (exp(1/x) is expanded in powers instead).
std::optional<Scale> special_scale(ExprId fac, ExprId var, const ExprPool& pool) {
    if (auto a = exp_arg_of(fac, pool); a && occurs_in(*a, var, pool)) {
        auto l = limit(*a, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
        if (l && is_finite_limit(*l, var, pool)) return std::nullopt;
        return Scale{*a, 0, 0};
    }
    ExprId base = fac;
    std::int64_t power = 1;
    if (const auto* pw = std::get_if<k::Pow>(&pool.node(fac))) {
        auto e = k::as_integer(pool, pw->exp);
        if (!e || *e == 0 || !e->fits_slong_p()) return std::nullopt;
        base = pw->base;
        power = e->get_si();
    }
    if (auto a = k::unary_func_arg(pool, base, k::Head::Log); a && *a == var) return Scale{std::nullopt, 0, power};
    return std::nullopt;
}

// Deepest nesting of products and whole powers read as one term.
constexpr int kMaxMonomialDepth = 32;

// Adds fac^m, m an integer, to the scale sc of a single term: its constant
// factors go to `constants` and the arguments w of its factors exp(w), times
// m, to `exp_args`; false for a factor of no such term.
bool add_monomial_factor(ExprId fac, const mpz_class& m, ExprId var, Scale& sc, std::vector<ExprId>& constants,
                         std::vector<ExprId>& exp_args, int depth, const ExprPool& pool) {
    if (depth > kMaxMonomialDepth) return false;
    if (!occurs_in(fac, var, pool)) {
        constants.push_back(fac);
        return true;
    }
    if (fac == var) {
        sc.power += m;
        return true;
    }
    if (auto u = k::unary_func_arg(pool, fac, k::Head::Sqrt); u && *u == var) {
        sc.power += mpq_class(m, 2);
        return true;
    }
    if (const auto* mul = std::get_if<k::Mul>(&pool.node(fac))) {
        for (ExprId f : mul->factors)
            if (!add_monomial_factor(f, m, var, sc, constants, exp_args, depth + 1, pool)) return false;
        return true;
    }
    if (const auto* pw = std::get_if<k::Pow>(&pool.node(fac))) {
        auto r = k::as_rational(pool, pw->exp);
        if (!r) return false;
        if (pw->base == var) {
            sc.power += mpq_class(m) * *r;
            return true;
        }
        if (r->get_den() != 1) return false;
        return add_monomial_factor(pw->base, m * r->get_num(), var, sc, constants, exp_args, depth + 1, pool);
    }
    auto s = special_scale(fac, var, pool);
    if (!s) return false;
    if (s->exp_arg) {
        if (!tends_to_infinity(*s->exp_arg, var, pool)) return false;
        exp_args.push_back(m == 1 ? *s->exp_arg : pool.mul({pool.integer_big(m), *s->exp_arg}));
    }
    mpz_class lp = m * mpz_class(static_cast<long>(s->log_power)) + mpz_class(static_cast<long>(sc.log_power));
    if (!lp.fits_slong_p()) return false;
    sc.log_power = lp.get_si();
    return true;
}

// The scale of f when f is a single term c·x^r·log(x)^k·exp(w), c a constant
// shown nonzero and defined, r rational, k an integer and w tending to ±oo,
// read through products and whole powers: such a term is all of its own
// expansion, whatever its values at the points of the numeric check
// (x^(1/100) is below log(x)^100 there).
// The term itself is written c·x^r·log(x)^k·exp(w).
std::optional<Keyed> monomial_term(ExprId f, ExprId var, const ExprPool& pool) {
    Scale sc;
    std::vector<ExprId> constants, exp_args;
    if (!add_monomial_factor(f, 1, var, sc, constants, exp_args, 0, pool)) return std::nullopt;
    std::vector<ExprId> factors = constants;
    if (!constants.empty()) {
        ExprId c = constants.size() == 1 ? constants[0] : pool.mul(constants);
        if (zero::decide_zero(c, pool) != zero::ZeroAnswer::NonZero || !proven_defined(c, pool)) return std::nullopt;
    }
    if (!exp_args.empty()) {
        ExprId w = simp(exp_args.size() == 1 ? exp_args[0] : pool.add(exp_args), pool);
        if (occurs_in(w, var, pool)) {
            if (exp_args.size() > 1 && !tends_to_infinity(w, var, pool)) return std::nullopt;
            sc.exp_arg = w;
        }
        factors.push_back(pool.func(k::Head::Exp, {w}));
    }
    if (sc.power != 0) factors.push_back(sc.power == 1 ? var : pool.pow(var, pool.number(sc.power)));
    if (sc.log_power != 0) {
        ExprId log_x = pool.func(k::Head::Log, {var});
        factors.push_back(sc.log_power == 1 ? log_x : pool.pow(log_x, pool.integer_i64(sc.log_power)));
    }
    ExprId term = factors.empty() ? pool.integer(1) : factors.size() == 1 ? factors[0] : pool.mul(factors);
    return Keyed{sc, simp(term, pool)};
}

// One expression in one scale: its powers of x (whole, then fractional),
// the logarithm of a growing argument, or a product with factors log(x)^k
// and exp(w).
std::expected<Partial, AsymptoticError> expand_one(ExprId f1, ExprId var, std::uint64_t n, const ExprPool& pool) {
    if (auto term = monomial_term(f1, var, pool)) return Partial{{*term}, std::nullopt};
    for (std::int64_t q : ramifications(f1, pool)) {
        auto pe = expand_in_powers(f1, var, q, n, pool);
        if (!pe || pe->pairs.empty()) continue;
        std::vector<Keyed> cands;
        for (const auto& [e, term] : pe->pairs) cands.push_back({Scale{std::nullopt, e, 0}, term});
        Partial p = accept(f1, var, std::move(cands), Scale{std::nullopt, pe->rest, 0}, n, pool);
        if (!p.terms.empty()) return p;
    }
    const k::ExprData& d = pool.node(f1);
    if (auto w = k::unary_func_arg(pool, f1, k::Head::Log)) {
        ExprId t = asy_t(pool);
        ExprId wt = simp(subs1(*w, var, pool.pow(t, pool.integer(-1)), pool), pool);
        auto split = leading_power_split(wt, t, pool);
        if (!split || split->first >= 0) return std::unexpected(AsymptoticError::unsupported_scale());
        std::int64_t m = -split->first;
        ExprId h = simp(pool.mul({*w, pool.pow(pool.pow(var, pool.integer_i64(m)), pool.integer(-1))}), pool);
        ExprId lead = simp(pool.mul({pool.integer_i64(m), pool.func(k::Head::Log, {var})}), pool);
        std::uint32_t order = n + 6 >= 40 ? 40 : static_cast<std::uint32_t>(n + 6);
        auto pe = expand_enough(pool.func(k::Head::Log, {h}), var, order, 1, n - 1, pool);
        if (!pe) return std::unexpected(pe.error());
        std::vector<Keyed> cands{{Scale{std::nullopt, 0, 1}, lead}};
        for (std::size_t i = 0; i < pe->pairs.size() && i + 1 < n; ++i)
            if (!k::is_integer_zero(pool, pe->pairs[i].second))
                cands.push_back({Scale{std::nullopt, pe->pairs[i].first, 0}, pe->pairs[i].second});
        Scale past{std::nullopt, pe->rest, 0};
        if (pe->pairs.size() + 1 > n) past = Scale{std::nullopt, pe->pairs[n - 1].first, 0};
        Partial p = accept(f1, var, std::move(cands), past, n, pool);
        if (!p.terms.empty()) return p;
        return std::unexpected(AsymptoticError::unsupported_scale());
    }
    const auto* mul = std::get_if<k::Mul>(&d);
    if (mul != nullptr) {
        // A constant factor scales the expansion of the rest, in its scales.
        std::vector<ExprId> constant, varying;
        for (ExprId fac : mul->factors) (occurs_in(fac, var, pool) ? varying : constant).push_back(fac);
        if (!constant.empty() && !varying.empty()) {
            ExprId c = simp(constant.size() == 1 ? constant[0] : pool.mul(constant), pool);
            ExprId g = simp(varying.size() == 1 ? varying[0] : pool.mul(varying), pool);
            if (g != f1) {
                if (auto p = expand_one(g, var, n, pool)) {
                    std::vector<Keyed> cands;
                    for (const Keyed& kt : p->terms) cands.push_back({kt.scale, simp(pool.mul({c, kt.term}), pool)});
                    Partial out = accept(f1, var, std::move(cands), p->rest.value_or(Scale{}), n, pool);
                    if (!out.terms.empty()) return out;
                }
            }
        }
    }
    // A product with factors log(var)^k and exp(w): those factors times the
    // expansion of the others in powers of var. f1 itself may be such a
    // factor.
    const std::vector<ExprId> factors = factors_of(f1, pool);
    std::vector<ExprId> specials, rest, exp_args;
    std::int64_t log_power = 0;
    for (ExprId fac : factors) {
        std::optional<Scale> sc = special_scale(fac, var, pool);
        if (!sc) {
            rest.push_back(fac);
            continue;
        }
        if (sc->exp_arg) exp_args.push_back(*sc->exp_arg);
        if (__builtin_add_overflow(log_power, sc->log_power, &log_power))
            return std::unexpected(AsymptoticError::unsupported_scale());
        specials.push_back(fac);
    }
    if (specials.empty()) return std::unexpected(AsymptoticError::unsupported_scale());
    ExprId special = specials.size() == 1 ? specials[0] : simp(pool.mul(specials), pool);
    // exp(u)·exp(v) is in the scale exp(u + v); a sum of the arguments free
    // of var leaves a constant factor, in no exponential scale.
    Scale sscale{std::nullopt, 0, log_power};
    if (!exp_args.empty()) {
        ExprId w = exp_args.size() == 1 ? exp_args[0] : simp(pool.add(exp_args), pool);
        if (occurs_in(w, var, pool)) sscale.exp_arg = w;
    }
    ExprId o = rest.empty() ? pool.integer(1) : simp(pool.mul(rest), pool);
    ExprId f2 = mul != nullptr ? simp(pool.mul(factors), pool) : f1;
    // exp(w) with w -> +oo or -oo passes the range of a double at the
    // sample points (exp(x) at 10^6, exp(-x^2) at 10^3): the other factors
    // are gated against their own terms instead, which asks the same of
    // them, as the positive factor exp(w)·log(x)^k changes no ratio the gate
    // compares.
    const bool gate_cofactor = sscale.exp_arg && tends_to_infinity(*sscale.exp_arg, var, pool);
    bool formed = false;
    for (std::int64_t q : ramifications(o, pool)) {
        auto pe = expand_in_powers(o, var, q, n, pool);
        if (!pe) continue;
        formed = true;
        if (pe->pairs.empty()) continue;
        std::vector<Keyed> cands;
        for (const auto& [e, term] : pe->pairs)
            cands.push_back({times(sscale, e), simp(pool.mul({special, term}), pool)});
        Partial p;
        if (!gate_cofactor) {
            p = accept(f2, var, std::move(cands), times(sscale, pe->rest), n, pool);
        } else {
            std::vector<Keyed> plain;
            for (const auto& [e, term] : pe->pairs) plain.push_back({Scale{std::nullopt, e, 0}, term});
            p = accept(o, var, std::move(plain), Scale{std::nullopt, pe->rest, 0}, n, pool);
            for (std::size_t i = 0; i < p.terms.size(); ++i) p.terms[i] = cands[i];
            if (p.rest) p.rest = times(sscale, p.rest->power);
        }
        if (!p.terms.empty()) return p;
    }
    if (!formed) return std::unexpected(AsymptoticError::series_failed());
    return std::unexpected(AsymptoticError::unsupported_scale());
}

// The order of scales at +infinity. Scales without an exponential, or with
// one exponential, compare by their powers of x, then of log(x); scales with
// different exponentials by the limit of the logarithm of their quotient,
// wa - wb + (pa - pb)·log(x) + (la - lb)·log(log(x)), so that exp(sqrt(log x))
// sits below sqrt(x), however far it is above every power of log(x).
class ScaleOrder {
public:
    ScaleOrder(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

    // 1 when a is the larger, -1 when b is, 0 for one scale; nothing when
    // the exponentials cannot be compared.
    std::optional<int> compare(const Scale& a, const Scale& b) {
        if (a.exp_arg != b.exp_arg) {
            ExprId wa = a.exp_arg.value_or(pool_.integer(0)), wb = b.exp_arg.value_or(pool_.integer(0));
            std::vector<ExprId> parts{wa, pool_.mul({pool_.integer(-1), wb})};
            ExprId log_x = pool_.func(k::Head::Log, {var_});
            if (a.power != b.power) parts.push_back(pool_.mul({pool_.number(a.power - b.power), log_x}));
            if (a.log_power != b.log_power)
                parts.push_back(pool_.mul({pool_.integer_big(mpz_class(static_cast<long>(a.log_power)) -
                                                             mpz_class(static_cast<long>(b.log_power))),
                                           pool_.func(k::Head::Log, {log_x})}));
            ExprId diff = simp(pool_.add(std::move(parts)), pool_);
            auto it = memo_.find(diff);
            if (it == memo_.end()) {
                std::optional<int> r;
                auto l = limit(diff, var_, pool_.pos_infinity(), LimitDirection::TwoSided, pool_);
                if (l && is_infinity(*l, pool_)) r = 1;
                else if (l && is_neg_infinity(*l, pool_)) r = -1;
                it = memo_.emplace(diff, r).first;
            }
            return it->second;
        }
        if (a.power != b.power) return a.power > b.power ? 1 : -1;
        if (a.log_power != b.log_power) return a.log_power > b.log_power ? 1 : -1;
        return 0;
    }

private:
    ExprId var_;
    const ExprPool& pool_;
    SafeHashMap<ExprId, std::optional<int>> memo_;
};

// A sum of terms each in a scale of its own: the expansions of the terms,
// like scales added, in the order of the scales, cut before the largest of
// what the terms leave over.
// The terms of an expansion, and whether they are all of it.
struct Terms {
    std::vector<ExprId> terms;
    bool whole = false;
};

// A term of a sum, and the w of the scale exp(w) of all the terms of its
// expansion (none without an exponential).
struct Summand {
    ExprId term;
    std::optional<ExprId> exp_arg;
};

// g divided by exp(w). Where the factors exp(u) of g have arguments that
// add up to w, they are left out, so that no value on the way passes the
// range of the numbers the gate evaluates with (exp(x^2) at 10^6).
ExprId divide_by_exp(ExprId g, ExprId w, ExprId var, const ExprPool& pool) {
    std::vector<ExprId> keep, args;
    for (ExprId fac : factors_of(g, pool)) {
        auto sc = special_scale(fac, var, pool);
        if (sc && sc->exp_arg) args.push_back(*sc->exp_arg);
        else keep.push_back(fac);
    }
    if (!args.empty()) {
        ExprId sum = args.size() == 1 ? args[0] : simp(pool.add(args), pool);
        if (sum == w || zero::decide_zero(pool.add({sum, pool.mul({pool.integer(-1), w})}), pool) ==
                            zero::ZeroAnswer::Zero)
            return keep.empty() ? pool.integer(1) : simp(pool.mul(std::move(keep)), pool);
    }
    return simp(pool.mul({g, pool.func(k::Head::Exp, {pool.mul({pool.integer(-1), w})})}), pool);
}

// The length of the prefix of the proposal that the gate accepts, each
// exponential scale of the sum gated on its own: the summands in the scale
// exp(w) and their terms, all divided by exp(w), a positive factor that
// changes no ratio the gate compares. Gated together, the terms of a lower
// scale would sit past the bits the gate carries (exp(-x)/x beside 1 at
// x = 10^4) and the sum past the range of a double (exp(x) + 1 at 10^6);
// the scales themselves are ordered by the limits of their arguments.
// The length of the prefix of terms in scales x^r·log(x)^k, with coefficients
// shown nonzero. Each is a term of the expansion of a summand, confirmed
// there, and their order is that of the exponents, compared exactly: the
// gate of the whole sum may see them out of order at its sample points
// (x^(2/5)·log(x) is above sqrt(x) at 10^6, and log(x)^100 above x^(1/100)).
std::size_t exactly_ordered_prefix(const std::vector<Keyed>& terms, zero::ZeroDecider& z) {
    std::size_t i = 0;
    while (i < terms.size() && !terms[i].scale.exp_arg && z.decide(terms[i].term) == zero::ZeroAnswer::NonZero) ++i;
    return i;
}

std::size_t gate_by_exp_scale(const std::vector<Summand>& parts, const std::vector<Keyed>& proposal, ExprId var,
                              const ExprPool& pool) {
    zero::ZeroDecider z(pool);
    std::size_t accepted = proposal.size();
    std::vector<std::optional<ExprId>> done;
    for (const Summand& part : parts) {
        const std::optional<ExprId>& w = part.exp_arg;
        if (std::find(done.begin(), done.end(), w) != done.end()) continue;
        done.push_back(w);
        std::vector<ExprId> summands;
        for (const Summand& other : parts)
            if (other.exp_arg == w) summands.push_back(other.term);
        if (w)
            for (ExprId& t : summands) t = divide_by_exp(t, *w, var, pool);
        ExprId g = summands.size() == 1 ? summands[0] : pool.add(std::move(summands));
        std::vector<std::size_t> at;
        std::vector<ExprId> terms;
        for (std::size_t i = 0; i < proposal.size(); ++i) {
            if (proposal[i].scale.exp_arg != w) continue;
            at.push_back(i);
            terms.push_back(w ? divide_by_exp(proposal[i].term, *w, var, pool) : proposal[i].term);
        }
        if (terms.empty()) continue;
        std::size_t k = numeric_o_gate(g, var, terms, pool).size();
        if (!w && k < terms.size()) {
            std::vector<Keyed> plain;
            for (std::size_t i : at) plain.push_back(proposal[i]);
            k = std::max(k, exactly_ordered_prefix(plain, z));
        }
        if (k < terms.size()) accepted = std::min(accepted, at[k]);
    }
    return accepted;
}

std::optional<Terms> expand_sum(ExprId f1, ExprId var, std::uint64_t n, const ExprPool& pool) {
    const auto* add = std::get_if<k::Add>(&pool.node(f1));
    if (!add || add->terms.size() > kMaxAsymptoticSummands) return std::nullopt;
    const std::uint64_t m = std::min<std::uint64_t>(n + 8, 40);
    std::vector<Keyed> all;
    std::vector<Scale> rests;
    std::vector<Summand> parts;
    bool one_exp_each = true;
    for (ExprId term : add->terms) {
        auto p = expand_one(term, var, m, pool);
        if (!p) return std::nullopt;
        const std::optional<ExprId> w = p->terms.empty() ? std::nullopt : p->terms[0].scale.exp_arg;
        for (const Keyed& kt : p->terms) one_exp_each = one_exp_each && kt.scale.exp_arg == w;
        parts.push_back({term, w});
        for (Keyed& kt : p->terms) {
            auto same = std::find_if(all.begin(), all.end(), [&](const Keyed& o) { return o.scale == kt.scale; });
            if (same == all.end()) all.push_back(std::move(kt));
            else same->term = pool.add({same->term, kt.term});
        }
        if (p->rest) rests.push_back(*p->rest);
    }
    ScaleOrder order(var, pool);
    bool comparable = true;
    auto greater = [&](const Scale& a, const Scale& b) {
        auto c = order.compare(a, b);
        if (!c) comparable = false;
        return c.value_or(0) > 0;
    };
    std::optional<Scale> cut;
    for (const Scale& r : rests)
        if (!cut || greater(r, *cut)) cut = r;
    std::vector<Keyed> kept;
    zero::ZeroDecider z(pool);
    for (Keyed& kt : all) {
        kt.term = simp(kt.term, pool);
        if (z.decide(kt.term) == zero::ZeroAnswer::Zero) continue;
        if (cut && !greater(kt.scale, *cut)) continue;
        kept.push_back(std::move(kt));
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const Keyed& a, const Keyed& b) { return greater(a.scale, b.scale); });
    if (!comparable || kept.empty()) return std::nullopt;
    const std::vector<Keyed> asked(
        kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(kept.size(), n)));
    std::vector<ExprId> accepted;
    if (one_exp_each) {
        const std::size_t k = gate_by_exp_scale(parts, asked, var, pool);
        for (std::size_t i = 0; i < k; ++i) accepted.push_back(asked[i].term);
    } else if (gate_can_evaluate(f1, var, pool)) {
        std::vector<ExprId> proposal;
        for (const Keyed& kt : asked) proposal.push_back(kt.term);
        accepted = numeric_o_gate(f1, var, proposal, pool);
        for (std::size_t i = accepted.size(), e = exactly_ordered_prefix(asked, z); i < e; ++i)
            accepted.push_back(asked[i].term);
    }
    if (accepted.empty()) return std::nullopt;
    const bool whole = rests.empty() && accepted.size() == kept.size();
    return Terms{std::move(accepted), whole};
}

// Most additive terms read out of the argument of one exp; past it the exp
// is left as it stands.
constexpr std::size_t kMaxExpArgTerms = 256;

// The additive terms of e, rational multiples of sums opened (2·(x + log x)
// is 2x + 2·log(x)); nothing past kMaxExpArgTerms.
std::optional<std::vector<ExprId>> additive_terms(ExprId e, const ExprPool& pool) {
    std::vector<ExprId> out;
    std::vector<std::pair<ExprId, mpq_class>> stack{{e, mpq_class(1)}};
    while (!stack.empty()) {
        if (out.size() + stack.size() > kMaxExpArgTerms) return std::nullopt;
        auto [u, c] = stack.back();
        stack.pop_back();
        if (const auto* a = std::get_if<k::Add>(&pool.node(u))) {
            for (ExprId t : a->terms) stack.push_back({t, c});
            continue;
        }
        if (const auto* m = std::get_if<k::Mul>(&pool.node(u))) {
            mpq_class r = c;
            std::optional<ExprId> sum;
            bool other = false;
            for (ExprId fac : m->factors) {
                if (auto q = k::as_rational(pool, fac)) r *= *q;
                else if (!sum && std::holds_alternative<k::Add>(pool.node(fac))) sum = fac;
                else other = true;
            }
            if (sum && !other) {
                stack.push_back({*sum, r});
                continue;
            }
        }
        out.push_back(c == 1 ? u : pool.mul({pool.number(c), u}));
    }
    return out;
}

// f with every exp(w + k·log(x) + m·log(log(x)) + c), k rational, m an
// integer and c free of x, written x^k·log(x)^m·exp(c)·exp(w). For large x
// they are one function, and one function has one scale: x^2 and
// exp(2·log(x)), x·exp(x) and exp(x + log(x)) expand alike.
ExprId powers_out_of_exp(ExprId f, ExprId var, const ExprPool& pool) {
    const ExprId log_x = pool.func(k::Head::Log, {var});
    auto pre = [](ExprId) -> std::optional<ExprId> { return std::nullopt; };
    auto post = [&](ExprId e, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        // A whole power of what became a product is the product of the
        // powers: 1/exp(x + log(x)) is x^-1·exp(x)^-1, not (x·exp(x))^-1.
        if (const auto* pw = std::get_if<k::Pow>(&pool.node(e))) {
            const auto* m = std::get_if<k::Mul>(&pool.node(nk[0]));
            if (m == nullptr || nk[0] == pw->base || !k::as_integer(pool, nk[1])) return std::nullopt;
            std::vector<ExprId> powers;
            for (ExprId fac : m->factors) powers.push_back(pool.pow(fac, nk[1]));
            return pool.mul(std::move(powers));
        }
        if (!k::is_func(pool, e, k::Head::Exp) || nk.size() != 1 || !occurs_in(nk[0], var, pool)) return std::nullopt;
        auto terms = additive_terms(nk[0], pool);
        if (!terms) return std::nullopt;
        mpq_class power = 0, log_power = 0;
        std::vector<ExprId> constant, rest;
        for (ExprId t : *terms) {
            auto lt = log_term(t, pool);
            if (lt && lt->second == var) power += lt->first;
            else if (lt && lt->second == log_x && lt->first.get_den() == 1) log_power += lt->first;
            else (occurs_in(t, var, pool) ? rest : constant).push_back(t);
        }
        if (power == 0 && log_power == 0 && (constant.empty() || rest.empty())) return std::nullopt;
        auto sum = [&](std::vector<ExprId> v) { return v.size() == 1 ? v[0] : pool.add(std::move(v)); };
        std::vector<ExprId> factors;
        if (power != 0) factors.push_back(power == 1 ? var : pool.pow(var, pool.number(power)));
        if (log_power != 0) factors.push_back(pool.pow(log_x, pool.number(log_power)));
        if (!constant.empty()) factors.push_back(pool.func(k::Head::Exp, {sum(std::move(constant))}));
        if (!rest.empty()) factors.push_back(pool.func(k::Head::Exp, {sum(std::move(rest))}));
        return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
    };
    return rewrite_bottom_up(f, pool, pre, post);
}

}  // namespace

std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, std::uint64_t n,
                                                                      const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (n == 0) return std::unexpected(AsymptoticError::n_terms_too_small());
    if (!zero::has_value(f, pool)) return std::unexpected(AsymptoticError::from_diff(diff::DiffError::no_value()));
    if (expr_depth(f, pool, kMaxCalculusDepth) > kMaxCalculusDepth)
        return std::unexpected(AsymptoticError::too_deep());
    ExprId f1 = simp(powers_out_of_exp(simp(f, pool), var, pool), pool);
    // f ≡ 0 has no leading term, however small the sample values of its
    // written form.
    if (zero::decide_zero(f1, pool) == zero::ZeroAnswer::Zero) return std::unexpected(AsymptoticError::identically_zero());
    if (!gate_can_evaluate(f1, var, pool)) {
        // Only a factor exp(w) that grows past the range of a double, of f
        // or of a term of f, may keep f from the gate: the rest is gated
        // instead.
        const auto* add = std::get_if<k::Add>(&pool.node(f1));
        const bool gated_otherwise =
            has_growing_exp(f1, var, pool) ||
            (add != nullptr && std::any_of(add->terms.begin(), add->terms.end(),
                                           [&](ExprId term) { return has_growing_exp(term, var, pool); }));
        if (!gated_otherwise) return std::unexpected(AsymptoticError::unsupported_scale());
    }
    auto one = expand_one(f1, var, n, pool);
    std::optional<Terms> best;
    if (one) {
        best = Terms{{}, !one->rest};
        for (const Keyed& kt : one->terms) best->terms.push_back(kt.term);
    }
    if (!best || (!best->whole && best->terms.size() < n))
        if (auto sum = expand_sum(f1, var, n, pool); sum && (!best || sum->whole || sum->terms.size() > best->terms.size()))
            best = std::move(sum);
    if (!best) return std::unexpected(one.error());
    // Fewer terms than asked are an answer only when they are all of f.
    if (!best->whole && best->terms.size() < n)
        return std::unexpected(AsymptoticError::terms_unconfirmed(best->terms.size(), n));
    return std::move(best->terms);
}

}  // namespace quenlith::calculus
