#include "calculus/gruntz.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <functional>

#include "base/cancel.hpp"
#include "calculus/limit_predicates.hpp"
#include "diff/diff.hpp"
#include "kernel/heads.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/expansion_size.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "simplify/rulesets.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

// Terms of one expansion in w; past it the expansion is cut there.
inline constexpr std::size_t kMaxWTerms = 64;
// Expansions, coefficient products, derivatives and the terms of merged
// coefficients one expansion in w may spend.
inline constexpr std::size_t kMaxWWork = std::size_t{1} << 14;
// The highest truncation order in w asked for while looking for a leading
// term.
inline constexpr long kMaxWOrder = 32;
// Nesting of the walks over one expression (classes, expansions, signs);
// deeper expressions are left to the driver's other methods.
inline constexpr int kMaxWalkDepth = 256;
// Logarithms of rational constants are written over the divisors below this
// bound and a cofactor of at most kMaxLogRootBits bits reduced to its
// perfect-power root.
inline constexpr unsigned kMaxLogTrialDivisor = 1000;
inline constexpr std::size_t kMaxLogRootBits = 4096;

thread_local std::uint32_t t_gruntz_depth = 0;

// Raises the nesting on entry and puts the entry value back on every exit,
// an exception's included.
class NestingGuard {
public:
    NestingGuard() : saved_(t_gruntz_depth) { t_gruntz_depth = saved_ + 1; }
    ~NestingGuard() { t_gruntz_depth = saved_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    std::uint32_t saved_;
};

LimitResult lim(ExprId h, ExprId var, const ExprPool& pool) {
    return limit(h, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
}

ExprId negate(ExprId e, const ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }
ExprId reciprocal(ExprId e, const ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

bool decided_zero(ExprId e, const ExprPool& pool) { return zero::decide_zero(e, pool) == zero::ZeroAnswer::Zero; }

// A limit value that is a real number other than 0.
bool real_nonzero(ExprId l, ExprId var, const ExprPool& pool) {
    return is_finite_limit(l, var, pool) && decided_sign(l, pool).has_value();
}

// log(q) for a rational q > 0 as a sum of multiples of logarithms of small
// divisors and of one cofactor root, so that log(27) and 3*log(3) are one
// expression; nothing when that is log(q) itself.
std::optional<ExprId> log_of_rational(const mpq_class& q, const ExprPool& pool) {
    if (sgn(q) <= 0 || q == 1) return std::nullopt;
    std::vector<std::pair<mpz_class, long>> parts;
    auto split = [&](mpz_class n, long sign) {
        for (unsigned d = 2; d < kMaxLogTrialDivisor && n > 1; ++d) {
            long e = 0;
            while (mpz_divisible_ui_p(n.get_mpz_t(), d) != 0) {
                mpz_divexact_ui(n.get_mpz_t(), n.get_mpz_t(), d);
                ++e;
            }
            if (e != 0) parts.emplace_back(mpz_class(d), sign * e);
        }
        if (n <= 1) return;
        mpz_class base = n;
        long power = 1;
        const std::size_t bits = mpz_sizeinbase(n.get_mpz_t(), 2);
        if (bits <= kMaxLogRootBits && mpz_perfect_power_p(n.get_mpz_t()) != 0) {
            for (unsigned long r = bits; r >= 2; --r) {
                mpz_class root;
                if (mpz_root(root.get_mpz_t(), n.get_mpz_t(), r) != 0) {
                    base = root;
                    power = static_cast<long>(r);
                    break;
                }
            }
        }
        parts.emplace_back(base, sign * power);
    };
    split(q.get_num(), 1);
    split(q.get_den(), -1);
    if (parts.size() == 1 && parts[0].second == 1) return std::nullopt;
    std::vector<ExprId> terms;
    for (const auto& [b, e] : parts) {
        ExprId l = pool.func(k::Head::Log, {pool.integer_big(b)});
        terms.push_back(e == 1 ? l : pool.mul({pool.integer_i64(e), l}));
    }
    return terms.size() == 1 ? terms[0] : pool.add(terms);
}

// Logarithms of rationals in e written over their divisors.
ExprId logs_over_divisors(ExprId e, const ExprPool& pool) {
    auto pre = [&](ExprId u) -> std::optional<ExprId> {
        auto a = k::unary_func_arg(pool, u, k::Head::Log);
        if (!a) return std::nullopt;
        if (auto q = k::as_rational(pool, *a)) return log_of_rational(*q, pool);
        return std::nullopt;
    };
    auto post = [](ExprId, const std::vector<ExprId>&) -> std::optional<ExprId> { return std::nullopt; };
    return rewrite_bottom_up(e, pool, pre, post);
}

// The expression in exp-log form: sinh, cosh and tanh of var and powers with
// var in the exponent as exponentials; then products and integer powers of
// exponentials merged. Logarithms of rationals in exponents are written over
// their divisors, where the comparison of growth rates reads them.
ExprId exp_log_form(ExprId root, ExprId var, const ExprPool& pool) {
    ExprId half = pool.rational(1, 2), minus_one = pool.integer(-1);
    poly::FreeMemo free;
    auto varying = [&](ExprId e) { return !poly::is_free_of_memo(e, var, pool, free); };
    auto pre = [](ExprId) -> std::optional<ExprId> { return std::nullopt; };
    auto post = [&](ExprId e, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        const k::ExprData& d = pool.node(e);
        if (std::holds_alternative<k::Pow>(d)) {
            if (!varying(nk[1])) {
                if (k::as_rational(pool, nk[1])) return std::nullopt;
                return pool.pow(nk[0], logs_over_divisors(nk[1], pool));
            }
            return pool.func(k::Head::Exp, {logs_over_divisors(pool.mul({nk[1], pool.func(k::Head::Log, {nk[0]})}), pool)});
        }
        const auto* f = std::get_if<k::Func>(&d);
        if (f == nullptr || f->args.size() != 1) return std::nullopt;
        const k::Head h = pool.head(e);
        if (h == k::Head::Exp) return pool.func(k::Head::Exp, {logs_over_divisors(nk[0], pool)});
        if (!varying(nk[0]) || !k::HeadSet{k::Head::Sinh, k::Head::Cosh, k::Head::Tanh}.contains(h))
            return std::nullopt;
        ExprId u = nk[0];
        ExprId ep = pool.func(k::Head::Exp, {u});
        ExprId em = pool.func(k::Head::Exp, {pool.mul({minus_one, u})});
        ExprId sum = pool.add({ep, em}), dif = pool.add({ep, pool.mul({minus_one, em})});
        if (h == k::Head::Sinh) return pool.mul({half, dif});
        if (h == k::Head::Cosh) return pool.mul({half, sum});
        return pool.mul({dif, pool.pow(sum, minus_one)});
    };
    simplify::SimplifyConfig config;
    ExprId merged = simplify::simplify_with(rewrite_bottom_up(root, pool, pre, post), pool,
                                            simplify::exp_growth_rules(), config)
                        .value;
    // exp(a + c) = exp(c)·exp(a) for c free of var: the growth is that of
    // exp(a), whatever the constant (log(-1/3) among them).
    auto split = [&](ExprId e, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        if (!k::is_func(pool, e, k::Head::Exp) || nk.size() != 1) return std::nullopt;
        auto* a = std::get_if<k::Add>(&pool.node(nk[0]));
        if (a == nullptr) return std::nullopt;
        std::vector<ExprId> constant, varying_terms;
        for (ExprId t : a->terms) (varying(t) ? varying_terms : constant).push_back(t);
        if (constant.empty() || varying_terms.empty()) return std::nullopt;
        ExprId c = constant.size() == 1 ? constant[0] : pool.add(constant);
        ExprId v = varying_terms.size() == 1 ? varying_terms[0] : pool.add(varying_terms);
        return pool.mul({simp(pool.func(k::Head::Exp, {c}), pool), pool.func(k::Head::Exp, {v})});
    };
    return rewrite_bottom_up(merged, pool, pre, split);
}

// Whether a constant in expr may not be real: the imaginary unit, or a
// logarithm or fractional power of a constant not shown positive. Such an
// expression may tend to a complex number but not to ±oo, and sin or cos of
// it need not be bounded.
bool has_nonreal_constant(ExprId expr, ExprId var, const ExprPool& pool) {
    poly::FreeMemo free;
    auto positive_constant = [&](ExprId b) {
        auto s = decided_sign(b, pool);
        return s && *s > 0;
    };
    return k::any_node(pool, expr, [&](ExprId e) {
        if (pool.is_imaginary_unit(e)) return true;
        const k::ExprData& d = pool.node(e);
        if (const auto* p = std::get_if<k::Pow>(&d)) {
            auto r = k::as_rational(pool, p->exp);
            if (r && r->get_den() == 1) return false;
            // 0 to a positive power is 0, whatever the root (0^(1/4)).
            if (r && sgn(*r) > 0 && k::is_integer_zero(pool, p->base)) return false;
            return poly::is_free_of_memo(p->base, var, pool, free) && !positive_constant(p->base);
        }
        const auto* f = std::get_if<k::Func>(&d);
        const k::Head h = pool.head(e);
        if (f == nullptr || f->args.size() != 1 || (h != k::Head::Log && h != k::Head::Sqrt)) return false;
        if (h == k::Head::Sqrt && k::is_integer_zero(pool, f->args[0])) return false;
        return poly::is_free_of_memo(f->args[0], var, pool, free) && !positive_constant(f->args[0]);
    });
}

// Whether pred holds for every part of expr that is free of x and lies in
// no larger such part.
template <class Pred>
bool all_free_parts(ExprId expr, ExprId x, const ExprPool& pool, Pred&& pred) {
    poly::FreeMemo free;
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        if (poly::is_free_of_memo(e, x, pool, free)) {
            if (!pred(e)) return false;
            continue;
        }
        for (ExprId c : k::children(pool, e)) stack.push_back(c);
    }
    return true;
}

// Whether every part of expr free of var is shown to have a value: a
// constant such as log(0) or 1/0 must not vanish against a power of w.
bool constants_defined(ExprId expr, ExprId var, const ExprPool& pool) {
    return all_free_parts(expr, var, pool, [&](ExprId e) { return proven_defined(e, pool); });
}

// An exponent of w: a real constant, exact rational where it is one.
struct WExp {
    ExprId id;
    std::optional<mpq_class> q;
    using moves_without_throwing = void;  // for the tables (base/hash_map.hpp)
};

struct WTerm {
    WExp k;
    ExprId c;
};

// Σ c·w^k over the terms (exponents ascending, distinct), plus O(w^order);
// no order: exact.
struct WSeries {
    std::vector<WTerm> terms;
    std::optional<WExp> order;
    using moves_without_throwing = void;
    bool exact_zero() const { return terms.empty() && !order; }
};

// coeff·w^power; `nonzero` when coeff is shown nonzero. Terms of higher
// powers may follow a coefficient not shown nonzero, so only a positive
// power is then known to bound the expansion.
struct Lead {
    ExprId coeff;
    WExp power;
    bool nonzero = true;
    // Whether a value may have turned complex on the way (a fractional
    // power of a negative leading term).
    bool complex = false;
};

using SignFn = std::function<std::optional<int>(ExprId)>;
using Opaque = SafeHashSet<ExprId>;

// The expansion of an expression in w -> 0+, with coefficients free of w
// (functions of var of lower growth) and real constant exponents.
class WExpansion {
public:
    WExpansion(ExprId w, ExprId logw, ExprId var, bool real, Opaque opaque, const ExprPool& pool, SignFn sign)
        : w_(w),
          logw_(logw),
          var_(var),
          real_(real),
          opaque_(std::move(opaque)),
          pool_(pool),
          zd_(pool),
          sign_(std::move(sign)) {}

    // The first term; nothing when none is found within the order bound.
    std::optional<Lead> leading(ExprId e) {
        for (long n = 1; n <= kMaxWOrder; n *= 2) {
            auto s = of(e, rat(n), 0);
            if (!s) return std::nullopt;
            if (s->exact_zero()) return Lead{pool_.integer(0), rat(0)};
            if (s->terms.empty()) continue;
            if (zd_.decide(s->terms[0].c) != zero::ZeroAnswer::NonZero)
                return Lead{s->terms[0].c, s->terms[0].k, false, complex_};
            // Products and powers of exponentials merged, so exp(-2)^-1 is exp(2).
            simplify::SimplifyConfig config;
            ExprId c = simplify::simplify_with(s->terms[0].c, pool_, simplify::exp_growth_rules(), config).value;
            return Lead{c, s->terms[0].k, true, complex_};
        }
        return std::nullopt;
    }

    WExp exponent(ExprId id) {
        auto q = k::as_rational(pool_, id);
        if (!q) q = zd_.exact_rational(id);
        if (q) return rat(*q);
        return {id, std::nullopt};
    }

    std::optional<int> sign(const WExp& a) { return cmp(a, rat(0)); }

private:
    ExprId w_, logw_, var_;
    bool real_;
    Opaque opaque_;
    const ExprPool& pool_;
    zero::ZeroDecider zd_;
    bool complex_ = false;
    SignFn sign_;
    poly::FreeMemo free_w_;
    SafeHashMap<ExprId, WSeries> memo_;
    SafeHashMap<ExprId, double> weights_;
    std::size_t work_ = 0;

    bool spend(std::size_t n = 1) {
        work_ += n;
        poll_cancel();
        return work_ <= kMaxWWork;
    }

    // The terms a coefficient expands to, estimated over its DAG: the zero
    // decision of a coefficient merged from two reads its expansion.
    double weight(ExprId c) {
        if (auto it = weights_.find(c); it != weights_.end()) return it->second;
        struct Terms {
            using Refusal = bool;
            const ExprPool& pool;
            poly::ExpansionRole role(ExprId id) const {
                const k::ExprData& d = pool.node(id);
                if (std::holds_alternative<k::Integer>(d) || std::holds_alternative<k::Rational>(d))
                    return poly::ExpansionRole::number(0, 0, k::is_integer_zero(pool, id));
                if (std::holds_alternative<k::Add>(d) || std::holds_alternative<k::Mul>(d))
                    return poly::ExpansionRole::arith();
                if (const auto* p = std::get_if<k::Pow>(&d); p && std::holds_alternative<k::Integer>(pool.node(p->exp)))
                    return poly::ExpansionRole::arith();
                return poly::ExpansionRole::atom(id);
            }
            std::optional<bool> product(const poly::TermShape&, const poly::TermShape&) const { return std::nullopt; }
            std::optional<bool> power(const poly::TermShape&, std::uint64_t) const { return std::nullopt; }
        } terms{pool_};
        poly::TermShape shape = poly::TermShape::one();
        poly::expansion_refusal(c, pool_, terms, &shape);
        const double w = std::max(1.0, shape.terms);
        weights_.emplace(c, w);
        return w;
    }

    WExp rat(const mpq_class& q) { return {pool_.number(q), q}; }
    WExp add(const WExp& a, const WExp& b) {
        if (a.q && b.q) return rat(*a.q + *b.q);
        return exponent(simp(pool_.add({a.id, b.id}), pool_));
    }
    WExp neg(const WExp& a) {
        if (a.q) return rat(-*a.q);
        return exponent(simp(negate(a.id, pool_), pool_));
    }
    WExp mul(const WExp& a, const WExp& b) {
        if (a.q && b.q) return rat(*a.q * *b.q);
        return exponent(simp(pool_.mul({a.id, b.id}), pool_));
    }
    std::optional<int> cmp(const WExp& a, const WExp& b) {
        if (a.q && b.q) return cmp_rat(*a.q, *b.q);
        ExprId d = simp(pool_.add({a.id, negate(b.id, pool_)}), pool_);
        switch (zd_.decide(d)) {
            case zero::ZeroAnswer::Zero: return 0;
            case zero::ZeroAnswer::Unknown: return std::nullopt;
            case zero::ZeroAnswer::NonZero: break;
        }
        return decided_sign(d, pool_);
    }
    std::optional<WExp> min(const WExp& a, const WExp& b) {
        auto c = cmp(a, b);
        if (!c) return std::nullopt;
        return *c <= 0 ? a : b;
    }
    std::optional<WExp> max(const WExp& a, const WExp& b) {
        auto c = cmp(a, b);
        if (!c) return std::nullopt;
        return *c >= 0 ? a : b;
    }

    ExprId cmul(ExprId a, ExprId b) {
        if (k::is_integer_one(pool_, a)) return b;
        if (k::is_integer_one(pool_, b)) return a;
        return simp(pool_.mul({a, b}), pool_);
    }

    // The lowest exponent, or the order when no term is known; nothing for
    // an exact zero.
    std::optional<WExp> val(const WSeries& s) const {
        if (!s.terms.empty()) return s.terms[0].k;
        return s.order;
    }

    bool insert(std::vector<WTerm>& ts, const WExp& k, ExprId c) {
        for (std::size_t i = 0; i < ts.size(); ++i) {
            auto r = cmp(k, ts[i].k);
            if (!r) return false;
            if (*r == 0) {
                ts[i].c = simp(pool_.add({ts[i].c, c}), pool_);
                const double w = weight(ts[i].c);
                return w <= 1 || (w <= static_cast<double>(kMaxWWork) && spend(static_cast<std::size_t>(w)));
            }
            if (*r < 0) {
                ts.insert(ts.begin() + static_cast<std::ptrdiff_t>(i), WTerm{k, c});
                return true;
            }
        }
        ts.push_back(WTerm{k, c});
        return true;
    }

    // Drops the terms at or past the order and the coefficients shown zero;
    // a series past the term bound is cut at its first extra term.
    bool trim(WSeries& s) {
        std::vector<WTerm> kept;
        for (const WTerm& t : s.terms) {
            if (s.order) {
                auto r = cmp(t.k, *s.order);
                if (!r) return false;
                if (*r >= 0) break;
            }
            if (zd_.decide(t.c) == zero::ZeroAnswer::Zero) continue;
            if (kept.size() == kMaxWTerms) {
                s.order = t.k;
                break;
            }
            kept.push_back(t);
        }
        s.terms = std::move(kept);
        return true;
    }

    std::optional<WSeries> add_series(const WSeries& a, const WSeries& b) {
        WSeries out = a;
        for (const WTerm& t : b.terms)
            if (!insert(out.terms, t.k, t.c)) return std::nullopt;
        if (b.order) {
            if (out.order) {
                auto m = min(*out.order, *b.order);
                if (!m) return std::nullopt;
                out.order = *m;
            } else {
                out.order = b.order;
            }
        }
        if (!trim(out)) return std::nullopt;
        return out;
    }

    // a·b, cut at `cut`.
    std::optional<WSeries> mul_series(const WSeries& a, const WSeries& b, const WExp& cut) {
        if (a.exact_zero() || b.exact_zero()) return WSeries{};
        WExp order = cut;
        if (a.order) {
            auto m = min(order, add(*a.order, *val(b)));
            if (!m) return std::nullopt;
            order = *m;
        }
        if (b.order) {
            auto m = min(order, add(*b.order, *val(a)));
            if (!m) return std::nullopt;
            order = *m;
        }
        WSeries out{{}, order};
        bool cut_off = false;
        for (const WTerm& ta : a.terms) {
            for (const WTerm& tb : b.terms) {
                WExp kk = add(ta.k, tb.k);
                auto r = cmp(kk, order);
                if (!r) return std::nullopt;
                if (*r >= 0) {
                    cut_off = true;
                    break;
                }
                if (!spend() || !insert(out.terms, kk, cmul(ta.c, tb.c))) return std::nullopt;
            }
        }
        // The product of two exact expansions is exact when no term of it
        // was cut.
        if (!a.order && !b.order && !cut_off) out.order.reset();
        if (!trim(out)) return std::nullopt;
        return out;
    }

    // Σ_j coeff(j)·r^j cut at `cut`, for r of positive valuation.
    std::optional<WSeries> compose(const WSeries& r, const std::function<std::optional<ExprId>(std::size_t)>& coeff,
                                   const WExp& cut) {
        WSeries out{{}, cut};
        // Of r exactly 0 only the constant term is left, exactly.
        if (r.exact_zero()) out.order.reset();
        if (r.order) {
            auto m = min(cut, *r.order);
            if (!m) return std::nullopt;
            out.order = *m;
        }
        WSeries power{{WTerm{rat(0), pool_.integer(1)}}, std::nullopt};
        for (std::size_t j = 0;; ++j) {
            if (j > 0) {
                auto p = mul_series(power, r, cut);
                if (!p) return std::nullopt;
                power = std::move(*p);
                if (power.terms.empty()) break;
            }
            if (j > kMaxWTerms || !spend()) return std::nullopt;
            auto c = coeff(j);
            if (!c) return std::nullopt;
            if (k::is_integer_zero(pool_, *c)) continue;
            for (const WTerm& t : power.terms)
                if (!insert(out.terms, t.k, cmul(*c, t.c))) return std::nullopt;
        }
        if (!trim(out)) return std::nullopt;
        return out;
    }

    WSeries scaled(const WSeries& s, ExprId c, const WExp& shift) {
        WSeries out;
        for (const WTerm& t : s.terms) out.terms.push_back(WTerm{add(t.k, shift), cmul(c, t.c)});
        if (s.order) out.order = add(*s.order, shift);
        return out;
    }

    // An expansion of e whose first term has a coefficient shown nonzero.
    std::optional<WSeries> with_lead(ExprId e, const WExp& n, int depth) {
        WExp m = n;
        for (long step = 1; step <= kMaxWOrder; step *= 2) {
            auto s = of(e, m, depth);
            if (!s || s->exact_zero()) return std::nullopt;
            if (!s->terms.empty()) {
                if (zd_.decide(s->terms[0].c) != zero::ZeroAnswer::NonZero) return std::nullopt;
                return s;
            }
            auto next = max(m, *s->order);
            if (!next) return std::nullopt;
            m = add(*next, rat(step));
            auto past = cmp(m, rat(kMaxWOrder));
            if (!past || *past > 0) return std::nullopt;
        }
        return std::nullopt;
    }

    // s / (c·w^v) − 1 for s led by c·w^v.
    WSeries relative(const WSeries& s) {
        const WTerm& lead = s.terms[0];
        ExprId inv = simp(reciprocal(lead.c, pool_), pool_);
        WSeries r;
        WExp shift = neg(lead.k);
        for (std::size_t i = 1; i < s.terms.size(); ++i)
            r.terms.push_back(WTerm{add(s.terms[i].k, shift), cmul(inv, s.terms[i].c)});
        if (s.order) r.order = add(*s.order, shift);
        return r;
    }

    // The expansion of e led by its first term, to relative order `rel`.
    std::optional<WSeries> led(ExprId e, const WExp& rel, int depth) {
        auto s = with_lead(e, rel, depth);
        if (!s) return std::nullopt;
        WExp need = add(s->terms[0].k, rel);
        if (s->order) {
            auto c = cmp(*s->order, need);
            if (!c) return std::nullopt;
            if (*c < 0) {
                s = of(e, need, depth);
                if (!s || s->terms.empty() || zd_.decide(s->terms[0].c) != zero::ZeroAnswer::NonZero)
                    return std::nullopt;
            }
        }
        return s;
    }

    // Whether c holds an opaque bounded function: such a leading
    // coefficient may vanish at points, and is no divisor.
    bool holds_opaque(ExprId c) {
        return !opaque_.empty() && k::any_node(pool_, c, [&](ExprId u) { return opaque_.contains(u); });
    }

    bool eventually_positive(ExprId c) {
        auto s = sign_(c);
        return s && *s > 0;
    }

    // The part of s at w^0 and the part of positive exponent; nothing when a
    // term of negative exponent is present.
    std::optional<std::pair<ExprId, WSeries>> split_constant(const WSeries& s) {
        ExprId c0 = pool_.integer(0);
        WSeries r{{}, s.order};
        for (const WTerm& t : s.terms) {
            auto sg = sign(t.k);
            if (!sg || *sg < 0) return std::nullopt;
            if (*sg == 0) c0 = t.c;
            else r.terms.push_back(t);
        }
        return std::pair{c0, std::move(r)};
    }

    std::optional<WSeries> power_of(ExprId base, const WExp& a, const WExp& n, int depth) {
        if (a.q && *a.q == 0) return WSeries{{WTerm{rat(0), pool_.integer(1)}}, std::nullopt};
        // The exponent of the leading term is needed before the relative
        // order is known: a first expansion gives it.
        auto first = with_lead(base, n, depth);
        if (!first) return std::nullopt;
        WExp v = first->terms[0].k;
        WExp av = mul(a, v);
        auto rel = max(add(n, neg(av)), rat(1));
        if (!rel) return std::nullopt;
        const bool integral = a.q && a.q->get_den() == 1;
        if (holds_opaque(first->terms[0].c)) {
            // A natural power is a product, which divides by nothing.
            if (!integral || sgn(*a.q) < 0 || *a.q > kMaxWTerms) return std::nullopt;
            return product(std::vector<ExprId>(a.q->get_num().get_ui(), base), n, depth);
        }
        auto s = led(base, *rel, depth);
        if (!s || holds_opaque(s->terms[0].c)) return std::nullopt;
        ExprId c = s->terms[0].c;
        if (!integral && !eventually_positive(c)) {
            // (c·P)^a = c^a·P^a for P > 0, which holds while every value so
            // far is real; a logarithm or a fractional power of what is now
            // complex might cross the branch cut, and is not read.
            auto sg = sign_(c);
            if (!sg || *sg > 0 || !real_ || complex_) return std::nullopt;
            complex_ = true;
        }
        WSeries r = relative(*s);
        ExprId acc = pool_.integer(1);
        auto binomial = [&](std::size_t j) -> std::optional<ExprId> {
            if (j > 0) {
                ExprId factor = a.q ? pool_.number((*a.q - static_cast<long>(j - 1)) /
                                                                 mpq_class(static_cast<long>(j)))
                                    : simp(pool_.mul({pool_.add({a.id, pool_.integer_i64(1 - static_cast<long>(j))}),
                                                      pool_.rational_i64(1, static_cast<long>(j))}),
                                           pool_);
                acc = cmul(acc, factor);
            }
            return acc;
        };
        auto u = compose(r, binomial, *rel);
        if (!u) return std::nullopt;
        return scaled(*u, simp(pool_.pow(c, a.id), pool_), av);
    }

    std::optional<WSeries> exp_of(ExprId u, const WExp& n, int depth) {
        auto s = of(u, n, depth);
        if (!s) return std::nullopt;
        auto parts = split_constant(*s);
        if (!parts) return std::nullopt;
        ExprId fact = pool_.integer(1);
        auto inverse_factorial = [&](std::size_t j) -> std::optional<ExprId> {
            if (j > 1) fact = simp(pool_.mul({fact, pool_.rational_i64(1, static_cast<long>(j))}), pool_);
            return fact;
        };
        auto e = compose(parts->second, inverse_factorial, n);
        if (!e) return std::nullopt;
        ExprId e0 = k::is_integer_zero(pool_, parts->first) ? pool_.integer(1)
                                                            : simp(pool_.func(k::Head::Exp, {parts->first}), pool_);
        return scaled(*e, e0, rat(0));
    }

    std::optional<WSeries> log_of(ExprId u, const WExp& n, int depth) {
        auto s = led(u, n, depth);
        if (!s) return std::nullopt;
        ExprId c = s->terms[0].c;
        WExp v = s->terms[0].k;
        if (holds_opaque(c) || !eventually_positive(c)) return std::nullopt;
        auto alternating = [&](std::size_t j) -> std::optional<ExprId> {
            if (j == 0) return pool_.integer(0);
            return pool_.rational_i64(j % 2 == 1 ? 1 : -1, static_cast<long>(j));
        };
        auto l = compose(relative(*s), alternating, n);
        if (!l) return std::nullopt;
        ExprId l0 = pool_.func(k::Head::Log, {c});
        if (!(v.q && *v.q == 0)) l0 = pool_.add({l0, pool_.mul({v.id, logw_})});
        WSeries head{{WTerm{rat(0), simp(l0, pool_)}}, std::nullopt};
        return add_series(head, *l);
    }

    std::optional<WSeries> abs_of(ExprId u, const WExp& n, int depth) {
        auto s = led(u, rat(1), depth);
        if (!s) return std::nullopt;
        if (s->order) {
            auto c = cmp(*s->order, n);
            if (!c) return std::nullopt;
            if (*c < 0) s = of(u, n, depth);
            if (!s || s->terms.empty()) return std::nullopt;
        }
        if (holds_opaque(s->terms[0].c)) return std::nullopt;
        auto sg = sign_(s->terms[0].c);
        if (!sg) return std::nullopt;
        return *sg > 0 ? *s : scaled(*s, pool_.integer(-1), rat(0));
    }

    // f(u) for u led by a term of exponent >= 0: the Taylor expansion of f
    // about the w^0 part of u. atan of a u that grows is pi/2·sign − atan(1/u).
    std::optional<WSeries> function_of(k::Head h, const std::string& name, ExprId u, const WExp& n, int depth) {
        auto s = of(u, n, depth);
        if (!s) return std::nullopt;
        auto parts = split_constant(*s);
        if (!parts) {
            if (h != k::Head::Atan) return std::nullopt;
            auto l = with_lead(u, n, depth);
            if (!l) return std::nullopt;
            auto sg = sign_(l->terms[0].c);
            if (!sg) return std::nullopt;
            auto t = function_of(h, name, reciprocal(u, pool_), n, depth + 1);
            if (!t) return std::nullopt;
            ExprId half_pi = pool_.mul({pool_.integer(*sg > 0 ? 2 : -2), pool_.func(k::Head::Atan, {pool_.integer(1)})});
            WSeries head{{WTerm{rat(0), simp(half_pi, pool_)}}, std::nullopt};
            return add_series(head, scaled(*t, pool_.integer(-1), rat(0)));
        }
        ExprId z = pool_.internal_symbol("gz_z", k::Domain::Real);
        ExprId derivative = pool_.func(name, {z});
        const bool constant_point = poly::is_free_of(parts->first, var_, pool_);
        mpz_class fact = 1;
        bool failed = false;
        auto taylor = [&](std::size_t j) -> std::optional<ExprId> {
            if (j > 0) {
                auto d = diff::diff(derivative, z, pool_);
                if (!d || !spend()) {
                    failed = true;
                    return std::nullopt;
                }
                derivative = d->value;
                fact *= static_cast<unsigned long>(j);
            }
            k::SubsMap m;
            m.emplace(z, parts->first);
            ExprId at = simp(k::subs(derivative, m, pool_), pool_);
            if (constant_point && !proven_defined(at, pool_)) return std::nullopt;
            return simp(pool_.mul({at, pool_.rational_big(1, fact)}), pool_);
        };
        auto out = compose(parts->second, taylor, n);
        if (failed) return std::nullopt;
        return out;
    }

    std::optional<WSeries> compute(ExprId e, const WExp& n, int depth) {
        const k::ExprData& d = pool_.node(e);
        if (const auto* a = std::get_if<k::Add>(&d)) {
            WSeries acc;
            for (ExprId t : a->terms) {
                auto s = of(t, n, depth + 1);
                if (!s) return std::nullopt;
                auto sum = add_series(acc, *s);
                if (!sum) return std::nullopt;
                acc = std::move(*sum);
            }
            return acc;
        }
        if (const auto* m = std::get_if<k::Mul>(&d)) return product(m->factors, n, depth);
        if (const auto* p = std::get_if<k::Pow>(&d)) {
            if (poly::is_free_of_memo(p->exp, w_, pool_, free_w_) && poly::is_free_of(p->exp, var_, pool_)) {
                WExp a = exponent(p->exp);
                if (p->base == w_) return WSeries{{WTerm{a, pool_.integer(1)}}, std::nullopt};
                return power_of(p->base, a, n, depth + 1);
            }
            ExprId as_exp = pool_.func(k::Head::Exp, {pool_.mul({p->exp, pool_.func(k::Head::Log, {p->base})})});
            return of(as_exp, n, depth + 1);
        }
        const auto* f = std::get_if<k::Func>(&d);
        if (f == nullptr || f->args.size() != 1) return std::nullopt;
        ExprId u = f->args[0];
        const k::Head h = pool_.head(e);
        if (h == k::Head::Exp) return exp_of(u, n, depth + 1);
        if (h == k::Head::Log) return log_of(u, n, depth + 1);
        if (h == k::Head::Sqrt) return power_of(u, rat(mpq_class(1, 2)), n, depth + 1);
        if (h == k::Head::Abs) return abs_of(u, n, depth + 1);
        return function_of(h, f->name, u, n, depth + 1);
    }

    std::optional<WSeries> product(const std::vector<ExprId>& fs, const WExp& n, int depth) {
        std::vector<WSeries> ss;
        for (ExprId f : fs) {
            auto s = of(f, n, depth + 1);
            if (!s) return std::nullopt;
            if (s->exact_zero()) return WSeries{};
            ss.push_back(std::move(*s));
        }
        // Each factor to the order the valuations of the others leave it;
        // a valuation only rises with more terms, so this settles.
        for (std::size_t round = 0; round <= fs.size(); ++round) {
            bool changed = false;
            WExp total = rat(0);
            for (const WSeries& s : ss) total = add(total, *val(s));
            for (std::size_t i = 0; i < fs.size(); ++i) {
                if (!ss[i].order) continue;
                WExp need = add(n, neg(add(total, neg(*val(ss[i])))));
                auto c = cmp(*ss[i].order, need);
                if (!c) return std::nullopt;
                if (*c >= 0) continue;
                auto s = of(fs[i], need, depth + 1);
                if (!s) return std::nullopt;
                if (s->exact_zero()) return WSeries{};
                auto better = s->order ? cmp(*s->order, *ss[i].order) : std::optional<int>(1);
                if (!better) return std::nullopt;
                if (*better > 0) {
                    ss[i] = std::move(*s);
                    changed = true;
                }
            }
            if (!changed) break;
        }
        WExp rest = rat(0);
        for (std::size_t i = 1; i < ss.size(); ++i) rest = add(rest, *val(ss[i]));
        WSeries acc = ss[0];
        for (std::size_t i = 1; i < ss.size(); ++i) {
            rest = add(rest, neg(*val(ss[i])));
            auto p = mul_series(acc, ss[i], add(n, neg(rest)));
            if (!p) return std::nullopt;
            acc = std::move(*p);
        }
        return acc;
    }

    std::optional<WSeries> of(ExprId e, const WExp& n_in, int depth) {
        // Every expansion reaches past w^0, so that valuations are seen.
        auto n = max(n_in, rat(1));
        if (!n) return std::nullopt;
        if (poly::is_free_of_memo(e, w_, pool_, free_w_)) {
            if (zd_.decide(e) == zero::ZeroAnswer::Zero) return WSeries{};
            return WSeries{{WTerm{rat(0), e}}, std::nullopt};
        }
        if (e == w_) return WSeries{{WTerm{rat(1), pool_.integer(1)}}, std::nullopt};
        if (auto it = memo_.find(e); it != memo_.end()) {
            if (!it->second.order) return it->second;
            auto c = cmp(*it->second.order, *n);
            if (!c) return std::nullopt;
            if (*c >= 0) return it->second;
        }
        if (depth > kMaxWalkDepth || !spend()) return std::nullopt;
        auto r = compute(e, *n, depth);
        if (r) memo_.insert_or_assign(e, WSeries(*r));
        return r;
    }

    static int cmp_rat(const mpq_class& a, const mpq_class& b) { return sgn(a - b); }
};

std::optional<int> sign_at_infinity(ExprId e, ExprId var, const ExprPool& pool, int depth = 0);

// The most rapidly varying subexpressions of one expression and what they
// are rewritten in.
class Comparison {
public:
    Comparison(ExprId var, bool real, const ExprPool& pool) : var_(var), real_(real), pool_(pool), zd_(pool) {}

    using Class = std::vector<ExprId>;

    // The subexpressions of e (var itself, or exp(u) with u -> ±oo) in the
    // class of fastest growth, in discovery order; nothing when a
    // comparison is not decided or e holds what the expansion cannot read.
    std::optional<Class> mrv(ExprId e, int depth = 0) {
        if (free(e)) return Class{};
        if (e == var_) return Class{var_};
        if (auto it = memo_.find(e); it != memo_.end()) return it->second;
        if (depth > kMaxWalkDepth) return std::nullopt;
        std::optional<Class> out = compute(e, depth);
        memo_.emplace(e, std::optional<Class>(out));
        return out;
    }

    // +1 for an element of a class that tends to +oo (var itself among
    // them), −1 for one that tends to 0.
    int growth(ExprId f) const { return f == var_ ? 1 : growth_.at(f); }
    // The bounded functions read as coefficients, in discovery order.
    const std::vector<ExprId>& opaque() const { return opaque_; }

    // The leading term of e in w -> 0+, for its class omega of exponentials
    // that grow (+1) or decay (−1) as given.
    std::optional<Lead> expand(ExprId e, const Class& omega, const std::vector<int>& grow,
                               const std::vector<ExprId>& opaque) {
        // w stands for an element whose argument holds no other element, so
        // that log(w) grows more slowly than the class.
        std::optional<ExprId> g;
        bool grows = false;
        for (std::size_t i = 0; i < omega.size() && !g; ++i) {
            bool inner = false;
            for (ExprId h : omega) inner = inner || (h != omega[i] && k::contains(pool_, omega[i], h));
            if (!inner) {
                g = omega[i];
                grows = grow[i] > 0;
            }
        }
        if (!g) return std::nullopt;
        ExprId t = arg_of(*g);
        ExprId logw = grows ? simp(negate(t, pool_), pool_) : t;
        ExprId w = pool_.internal_symbol("gz_w", k::Domain::Positive);
        WExpansion expansion(w, logw, var_, real_, Opaque(opaque.begin(), opaque.end()), pool_,
                             [this](ExprId c) { return sign_at_infinity(c, var_, pool_); });
        // exp(s) = exp(s − c·log w)·w^c with c the limit of s / log w.
        SafeHashMap<ExprId, ExprId> ratio;
        for (ExprId f : omega) {
            if (f == *g) {
                ratio.emplace(f, pool_.integer(grows ? -1 : 1));
                continue;
            }
            auto c = lim(simp(pool_.mul({arg_of(f), reciprocal(logw, pool_)}), pool_), var_, pool_);
            if (!c || !real_nonzero(*c, var_, pool_)) return std::nullopt;
            ratio.emplace(f, expansion.exponent(*c).id);
        }
        auto pre = [&](ExprId e2) -> std::optional<ExprId> {
            if (std::find(opaque.begin(), opaque.end(), e2) != opaque.end()) return e2;
            return std::nullopt;
        };
        auto post = [&](ExprId e2, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
            auto it = ratio.find(e2);
            if (it == ratio.end()) return std::nullopt;
            ExprId wc = pool_.pow(w, it->second);
            if (e2 == *g) return wc;
            ExprId rest = simplify::simplify_expanded(
                              pool_.add({nk[0], negate(pool_.mul({it->second, logw}), pool_)}), pool_)
                              .value;
            if (decided_zero(rest, pool_)) return wc;
            return pool_.mul({pool_.func(k::Head::Exp, {rest}), wc});
        };
        ExprId rewritten = rewrite_bottom_up(e, pool_, pre, post);
        bool complex = false;
        if (!opaque.empty() && !bounded_coefficients(rewritten, w, Opaque(opaque.begin(), opaque.end()), complex))
            return std::nullopt;
        auto lead = expansion.leading(rewritten);
        if (lead) lead->complex = lead->complex || complex;
        return lead;
    }

private:
    ExprId var_;
    bool real_;
    const ExprPool& pool_;
    zero::ZeroDecider zd_;
    poly::FreeMemo free_;
    SafeHashMap<ExprId, std::optional<Class>> memo_;
    SafeHashMap<ExprId, int> growth_;
    std::vector<ExprId> opaque_;

    bool free(ExprId e) { return poly::is_free_of_memo(e, var_, pool_, free_); }

    // Whether every coefficient of e (a part free of w) that holds an opaque
    // bounded function is itself of lower growth: built from them and
    // ordinary coefficients by sums, products, positive powers and bounded
    // functions, or a quotient, logarithm or power of what stays away from
    // 0. The quotient or logarithm of sin(x) is unbounded near its zeros. A
    // fractional power of one may be complex: `complex` is then set.
    bool bounded_coefficients(ExprId e, ExprId w, const Opaque& opaque, bool& complex) {
        auto holds_opaque = [&](ExprId u) {
            return k::any_node(pool_, u, [&](ExprId v) { return opaque.contains(v); });
        };
        // u tends to ±oo or to a real number other than 0 (> 0 if positive).
        auto away_from_zero = [&](ExprId u, bool positive) {
            auto l = lim(u, var_, pool_);
            if (!l) return false;
            if (is_infinity(*l, pool_)) return true;
            if (is_neg_infinity(*l, pool_)) return !positive;
            auto sg = is_finite_limit(*l, var_, pool_) ? decided_sign(*l, pool_) : std::nullopt;
            return sg && (!positive || *sg > 0);
        };
        std::function<bool(ExprId, int)> bounded_form = [&](ExprId u, int depth) {
            if (opaque.contains(u) || !holds_opaque(u)) return true;
            if (depth > kMaxWalkDepth) return false;
            const k::ExprData& d = pool_.node(u);
            if (const auto* p = std::get_if<k::Pow>(&d)) {
                auto sg = free(p->exp) ? decided_sign(p->exp, pool_) : std::nullopt;
                if (sg && *sg > 0) {
                    complex = complex || !k::as_integer(pool_, p->exp);
                    return bounded_form(p->base, depth + 1);
                }
                return sg && away_from_zero(p->base, false);
            }
            if (const auto* f = std::get_if<k::Func>(&d)) {
                if (f->args.size() != 1) return false;
                using H = k::Head;
                const H h = pool_.head(u);
                if (k::HeadSet{H::Sin, H::Cos, H::Atan, H::Erf, H::Erfc, H::Tanh}.contains(h)) return true;
                complex = complex || h == H::Sqrt;
                if (k::HeadSet{H::Abs, H::Exp, H::Sqrt}.contains(h)) return bounded_form(f->args[0], depth + 1);
                if (h == H::Log) return away_from_zero(f->args[0], true);
                return false;
            }
            if (!std::holds_alternative<k::Add>(d) && !std::holds_alternative<k::Mul>(d)) return false;
            for (ExprId c : k::children(pool_, u))
                if (!bounded_form(c, depth + 1)) return false;
            return true;
        };
        return all_free_parts(e, w, pool_, [&](ExprId u) { return bounded_form(u, 0); });
    }

    ExprId arg_of(ExprId e) const { return std::get<k::Func>(pool_.node(e)).args[0]; }

    // +1 when a grows faster than b (log a / log b tends to ±oo), −1 when
    // more slowly (to 0), 0 when both are in one class.
    std::optional<int> compare(ExprId a, ExprId b) {
        auto log_of = [&](ExprId e) { return e == var_ ? pool_.func(k::Head::Log, {var_}) : arg_of(e); };
        auto l = lim(simp(pool_.mul({log_of(a), reciprocal(log_of(b), pool_)}), pool_), var_, pool_);
        if (!l) return std::nullopt;
        if (is_signed_infinity(*l, pool_)) return 1;
        if (auto q = zd_.exact_rational(*l); q && *q == 0) return -1;
        if (real_nonzero(*l, var_, pool_)) return 0;
        return std::nullopt;
    }

    std::optional<Class> faster(const Class& a, const Class& b) {
        if (a.empty()) return b;
        if (b.empty()) return a;
        auto joined = [&] {
            Class out = a;
            for (ExprId e : b)
                if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
            return out;
        };
        for (ExprId e : a)
            if (std::find(b.begin(), b.end(), e) != b.end()) return joined();
        auto c = compare(a[0], b[0]);
        if (!c) return std::nullopt;
        if (*c > 0) return a;
        if (*c < 0) return b;
        return joined();
    }

    enum class Reading : std::uint8_t { No, Expand, Opaque };

    // How f(u) is read: expanded when u tends to a real number at which f is
    // analytic (or f is atan of a u that tends to ±oo); a bounded f of a real
    // u without such a limit is an opaque coefficient, which still vanishes
    // against a positive power of w. A u with a constant off the real line
    // may come to a real point of a cut from either side, where the
    // expansion of f holds on one of them only (acos(2 + i/x)): f is read
    // then only when its cuts miss the real line (atan and asinh, cut along
    // the imaginary axis beyond ±i).
    Reading reading(k::Head h, const std::string& name, ExprId u) {
        using H = k::Head;
        const bool bounded = k::HeadSet{H::Sin, H::Cos, H::Atan, H::Erf, H::Erfc}.contains(h);
        auto l = lim(u, var_, pool_);
        if (l && is_signed_infinity(*l, pool_) && h == H::Atan) return Reading::Expand;
        if (!l || !is_finite_limit(*l, var_, pool_) ||
            (!decided_sign(*l, pool_) && zd_.decide(*l) != zero::ZeroAnswer::Zero))
            return bounded && real_ && real_for_large(u, 0) ? Reading::Opaque : Reading::No;
        if (!real_ && k::cut_meets_reals(h)) return Reading::No;
        if (bounded) return Reading::Expand;
        return analytic_at(name, *l) ? Reading::Expand : Reading::No;
    }

    // Whether u is real for all large var: built from var and real constants
    // by arithmetic, exponentials, bounded real functions, and logarithms
    // and fractional powers of what is eventually positive.
    bool real_for_large(ExprId u, int depth) {
        if (free(u)) return true;
        if (u == var_) return true;
        if (depth > kMaxWalkDepth) return false;
        auto positive = [&](ExprId b) {
            auto sg = sign_at_infinity(b, var_, pool_);
            return sg && *sg > 0;
        };
        const k::ExprData& d = pool_.node(u);
        if (const auto* p = std::get_if<k::Pow>(&d)) {
            if (!real_for_large(p->base, depth + 1) || !real_for_large(p->exp, depth + 1)) return false;
            auto n = k::as_integer(pool_, p->exp);
            return n || positive(p->base);
        }
        std::vector<ExprId> kids = k::children(pool_, u);
        for (ExprId c : kids)
            if (!real_for_large(c, depth + 1)) return false;
        if (std::holds_alternative<k::Add>(d) || std::holds_alternative<k::Mul>(d)) return true;
        const auto* f = std::get_if<k::Func>(&d);
        if (f == nullptr || f->args.size() != 1) return false;
        using H = k::Head;
        const H h = pool_.head(u);
        if (h == H::Log || h == H::Sqrt) return positive(f->args[0]);
        return k::HeadSet{H::Exp, H::Sin, H::Cos, H::Atan, H::Erf, H::Erfc, H::Abs, H::Tanh, H::Sinh, H::Cosh}.contains(
            h);
    }

    bool analytic_at(const std::string& name, ExprId l) {
        ExprId z = pool_.internal_symbol("gz_z", k::Domain::Real);
        ExprId fz = pool_.func(name, {z});
        auto d = diff::diff(fz, z, pool_);
        if (!d) return false;
        k::SubsMap m;
        m.emplace(z, l);
        return proven_defined(simp(k::subs(fz, m, pool_), pool_), pool_) &&
               proven_defined(simp(k::subs(d->value, m, pool_), pool_), pool_);
    }

    std::optional<Class> compute(ExprId e, int depth) {
        const k::ExprData& d = pool_.node(e);
        auto fold = [&](const std::vector<ExprId>& kids) -> std::optional<Class> {
            Class acc;
            for (ExprId c : kids) {
                auto m = mrv(c, depth + 1);
                if (!m) return std::nullopt;
                auto f = faster(acc, *m);
                if (!f) return std::nullopt;
                acc = std::move(*f);
            }
            return acc;
        };
        if (const auto* a = std::get_if<k::Add>(&d)) return fold(a->terms);
        if (const auto* m = std::get_if<k::Mul>(&d)) return fold(m->factors);
        if (const auto* p = std::get_if<k::Pow>(&d)) {
            if (!free(p->exp)) return std::nullopt;
            return mrv(p->base, depth + 1);
        }
        const auto* f = std::get_if<k::Func>(&d);
        if (f == nullptr || f->args.size() != 1) return std::nullopt;
        ExprId u = f->args[0];
        const k::Head h = pool_.head(e);
        if (h == k::Head::Exp) {
            auto l = u == var_ ? LimitResult(pool_.pos_infinity()) : lim(u, var_, pool_);
            if (!l) return std::nullopt;
            auto inner = mrv(u, depth + 1);
            if (!inner) return std::nullopt;
            if (is_signed_infinity(*l, pool_)) {
                growth_.emplace(e, is_infinity(*l, pool_) ? 1 : -1);
                return faster(Class{e}, *inner);
            }
            if (!is_finite_limit(*l, var_, pool_)) return std::nullopt;
            return inner;
        }
        if (!k::HeadSet{k::Head::Log, k::Head::Sqrt, k::Head::Abs}.contains(h)) {
            switch (reading(h, f->name, u)) {
                case Reading::No: return std::nullopt;
                case Reading::Opaque: opaque_.push_back(e); return Class{};
                case Reading::Expand: break;
            }
        }
        return mrv(u, depth + 1);
    }
};

// The leading term c·w^e of expr as var -> +oo, w -> 0+ one of its fastest
// subexpressions; c is written in var moved up a level when var itself is
// among them.
std::optional<Lead> leading_term(ExprId expr, ExprId var, bool real, const ExprPool& pool) {
    simplify::SimplifyConfig config;
    ExprId e = simplify::simplify_with(expr, pool, simplify::exp_growth_rules(), config).value;
    if (poly::is_free_of(e, var, pool)) return Lead{e, {pool.integer(0), mpq_class(0)}};
    e = exp_log_form(e, var, pool);
    if (poly::is_free_of(e, var, pool)) return Lead{e, {pool.integer(0), mpq_class(0)}};
    Comparison cmp(var, real, pool);
    auto omega = cmp.mrv(e);
    if (!omega || omega->empty()) return std::nullopt;
    std::vector<int> grow;
    for (ExprId f : *omega) grow.push_back(cmp.growth(f));
    std::vector<ExprId> opaque = cmp.opaque();
    if (std::find(omega->begin(), omega->end(), var) != omega->end()) {
        // var is in the class: move everything up a level, var = exp(var),
        // which keeps the limit and makes the class one of exponentials.
        ExprId exp_var = pool.func(k::Head::Exp, {var});
        auto pre = [&](ExprId u) -> std::optional<ExprId> {
            if (u == var) return exp_var;
            if (is_log_of(u, var, pool)) return var;
            return std::nullopt;
        };
        auto post = [](ExprId, const std::vector<ExprId>&) -> std::optional<ExprId> { return std::nullopt; };
        e = rewrite_bottom_up(e, pool, pre, post);
        for (ExprId& f : *omega) f = rewrite_bottom_up(f, pool, pre, post);
        for (ExprId& f : opaque) f = rewrite_bottom_up(f, pool, pre, post);
    }
    return cmp.expand(e, *omega, grow, opaque);
}

// The sign of e for all large var; nothing when undecided.
std::optional<int> sign_at_infinity(ExprId e, ExprId var, const ExprPool& pool, int depth) {
    if (poly::is_free_of(e, var, pool)) return decided_sign(simp(e, pool), pool);
    if (e == var) return 1;
    if (depth > kMaxWalkDepth) return std::nullopt;
    const k::ExprData& d = pool.node(e);
    if (const auto* m = std::get_if<k::Mul>(&d)) {
        int s = 1;
        for (ExprId f : m->factors) {
            auto fs = sign_at_infinity(f, var, pool, depth + 1);
            if (!fs) return std::nullopt;
            s *= *fs;
        }
        return s;
    }
    if (const auto* p = std::get_if<k::Pow>(&d)) {
        if (auto n = k::as_integer(pool, p->exp)) {
            auto bs = sign_at_infinity(p->base, var, pool, depth + 1);
            if (!bs) return std::nullopt;
            return mpz_even_p(n->get_mpz_t()) != 0 ? 1 : *bs;
        }
    }
    if (t_gruntz_depth >= kMaxGruntzNesting) return std::nullopt;
    NestingGuard guard;
    auto l = lim(e, var, pool);
    if (!l) return std::nullopt;
    if (is_infinity(*l, pool)) return 1;
    if (is_neg_infinity(*l, pool)) return -1;
    if (!is_finite_limit(*l, var, pool)) return std::nullopt;
    if (auto s = decided_sign(*l, pool)) return s;
    if (!decided_zero(*l, pool)) return std::nullopt;
    // Tending to 0: the sign is that of the leading coefficient.
    auto lt = leading_term(e, var, !has_nonreal_constant(e, var, pool), pool);
    if (!lt || !lt->nonzero) return std::nullopt;
    return sign_at_infinity(lt->coeff, var, pool, depth + 1);
}

}  // namespace

std::uint32_t gruntz_depth() { return t_gruntz_depth; }

StrategyResult gruntz_step(ExprId expr, ExprId var, const ExprPool& pool) {
    if (t_gruntz_depth >= kMaxGruntzNesting) return std::nullopt;
    NestingGuard guard;
    if (!constants_defined(expr, var, pool)) return std::nullopt;
    const bool real = !has_nonreal_constant(expr, var, pool);
    auto lt = leading_term(expr, var, real, pool);
    if (!lt) return std::nullopt;
    std::optional<int> w_sign;
    if (lt->power.q) {
        w_sign = sgn(*lt->power.q);
    } else if (zero::decide_zero(lt->power.id, pool) == zero::ZeroAnswer::NonZero) {
        w_sign = decided_sign(lt->power.id, pool);
    }
    if (!w_sign) return std::nullopt;
    if (*w_sign > 0) return pool.integer(0);
    if (!lt->nonzero) return std::nullopt;
    // A function that may take complex values tends to no signed infinity.
    const bool real_valued = real && !lt->complex;
    if (*w_sign < 0) {
        // An infinity of undecided sign is no answer, not a guess.
        if (!real_valued) return std::nullopt;
        auto s = sign_at_infinity(lt->coeff, var, pool);
        if (!s) return std::nullopt;
        return *s > 0 ? pool.pos_infinity() : neg_infinity(pool);
    }
    auto l = lim(lt->coeff, var, pool);
    if (!l || (!real_valued && is_signed_infinity(*l, pool))) return std::nullopt;
    return *l;
}

}  // namespace quenlith::calculus
