#include "zero/zero.hpp"

#include <mpfr.h>

#include "base/hash_map.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ball/ball_env.hpp"
#include "flint/integer.hpp"
#include "kernel/views.hpp"
#include "zero/definedness.hpp"
#include "zero/state.hpp"

namespace quenlith::zero {

namespace {

bool exactly_zero(const ball::ArbBall& b) { return b.is_exact() && mpfr_zero_p(b.mid().get()); }

int ball_sign(const ball::ArbBall& b) { return mpfr_sgn(b.lo_down().get()) > 0 ? 1 : -1; }

}  // namespace

namespace {

// Whether a node for which `hit` holds stands anywhere in e, or e is past
// the node bound.
template <class Hit>
bool holds(ExprId e, const ExprPool& pool, Hit&& hit) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        if (seen.size() > kMaxZeroNodes) return true;
        const ExprData& d = pool.node(id);
        if (hit(id, d)) return true;
        switch (kernel::tag_of(d)) {
            case Tag::Add: for (ExprId c : std::get<kernel::Add>(d).terms) stack.push_back(c); break;
            case Tag::Mul: for (ExprId c : std::get<kernel::Mul>(d).factors) stack.push_back(c); break;
            case Tag::Pow:
                stack.push_back(std::get<kernel::Pow>(d).base);
                stack.push_back(std::get<kernel::Pow>(d).exp);
                break;
            case Tag::Func: for (ExprId c : std::get<kernel::Func>(d).args) stack.push_back(c); break;
            default: break;
        }
    }
    return false;
}

// Whether a Float stands anywhere in e: the exact value of a rounded number
// is no exact answer.
bool holds_float(ExprId e, const ExprPool& pool) {
    return holds(e, pool, [](ExprId, const ExprData& d) { return kernel::tag_of(d) == Tag::Float; });
}

// Whether a symbol other than the imaginary unit stands anywhere in e, also
// inside the arguments of an atom, where the atoms of a normal form do not
// show it: a sign at a sample point is no sign of the expression.
bool holds_symbol(ExprId e, const ExprPool& pool) {
    return holds(e, pool, [&](ExprId id, const ExprData& d) {
        return kernel::tag_of(d) == Tag::Symbol && !pool.is_imaginary_unit(id);
    });
}

}  // namespace

bool nonzero_polynomial_by_shape(ExprId e, const ExprPool& pool, const std::function<bool(ExprId)>& constant) {
    // The symbols of a monomial with their exponents, by symbol.
    using Monomial = std::vector<std::pair<ExprId, std::int64_t>>;
    auto variable = [&](ExprId k) {
        return pool.tag(k) == Tag::Symbol && !pool.is_imaginary_unit(k) && !kernel::is_infinity_symbol(pool, k) &&
               pool.is_commutative(k);
    };
    auto power_of_variable = [&](ExprId k, Monomial& m) {
        if (variable(k)) {
            m.emplace_back(k, 1);
            return true;
        }
        const auto* p = std::get_if<kernel::Pow>(&pool.node(k));
        if (p == nullptr || !variable(p->base)) return false;
        const auto* n = std::get_if<kernel::Integer>(&pool.node(p->exp));
        if (n == nullptr || sgn(n->value) <= 0 || !n->value.fits_slong_p()) return false;
        m.emplace_back(p->base, n->value.get_si());
        return true;
    };
    // A term as its monomial, with `plain` where its coefficient is a
    // nonzero rational; false for a term of another shape.
    auto read_term = [&](ExprId t, Monomial& m, bool& plain) {
        m.clear();
        plain = true;
        if (auto r = kernel::as_rational(pool, t)) return sgn(*r) != 0;
        if (power_of_variable(t, m)) return true;
        if (const auto* mul = std::get_if<kernel::Mul>(&pool.node(t)); mul != nullptr && pool.is_commutative(t)) {
            for (ExprId f : mul->factors) {
                if (power_of_variable(f, m)) continue;
                if (auto r = kernel::as_rational(pool, f)) {
                    if (sgn(*r) == 0) return false;
                    continue;
                }
                if (!constant(f)) return false;
                plain = false;
            }
            std::sort(m.begin(), m.end());
            Monomial merged;
            for (const auto& [v, k] : m) {
                if (!merged.empty() && merged.back().first == v) merged.back().second += k;
                else merged.emplace_back(v, k);
            }
            m = std::move(merged);
            return true;
        }
        if (!constant(t)) return false;
        plain = false;
        return true;
    };
    auto nonzero_sum = [&](const kernel::Add& a) {
        std::vector<std::pair<Monomial, bool>> terms(a.terms.size());
        for (std::size_t i = 0; i < a.terms.size(); ++i)
            if (!read_term(a.terms[i], terms[i].first, terms[i].second)) return false;
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (!terms[i].second) continue;
            bool alone = true;
            for (std::size_t j = 0; j < terms.size() && alone; ++j) alone = j == i || terms[j].first != terms[i].first;
            if (alone) return true;
        }
        return false;
    };
    auto nonzero_factor = [&](ExprId f) {
        if (const auto* p = std::get_if<kernel::Pow>(&pool.node(f));
            p != nullptr && std::holds_alternative<kernel::Integer>(pool.node(p->exp)))
            f = p->base;
        if (auto r = kernel::as_rational(pool, f)) return sgn(*r) != 0;
        if (variable(f) || sign_by_shape(f, pool) != 0) return true;
        const auto* a = std::get_if<kernel::Add>(&pool.node(f));
        return a != nullptr && nonzero_sum(*a);
    };
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(e)))
        return pool.is_commutative(e) && std::all_of(m->factors.begin(), m->factors.end(), nonzero_factor);
    return nonzero_factor(e);
}

namespace {

// The answers the decisions of one thread gave for the nodes of the pool
// last asked: the steps of one call (a series, its plans and coefficients,
// a limit and its rewrites) ask of the same constants with deciders of
// their own. Only answers to questions asked outside a walk for values are
// kept, whose answers do not depend on the walk, and only those that decide
// something: a decider that spent its budget leaves a later one free to
// answer. Past the bound it starts afresh.
inline constexpr std::size_t kMaxCachedDecisions = std::size_t{1} << 16;

class Decisions {
public:
    void reset_for(const ExprPool& pool) {
        if (serial_ == pool.serial() && zero_.size() + rational_.size() <= kMaxCachedDecisions) return;
        zero_.clear();
        rational_.clear();
        serial_ = pool.serial();
    }
    SafeHashMap<ExprId, ZeroAnswer>& zero() { return zero_; }
    SafeHashMap<ExprId, std::optional<mpq_class>>& rational() { return rational_; }

private:
    std::uint64_t serial_ = 0;
    SafeHashMap<ExprId, ZeroAnswer> zero_;
    SafeHashMap<ExprId, std::optional<mpq_class>> rational_;
};
thread_local Decisions t_decisions;

// The answer to a question kept for e, or the one `ask` gives, kept when
// `decided(answer)`.
template <class V, class Ask, class Decided>
V kept_answer(SafeHashMap<ExprId, V>& (Decisions::*table)(), ExprId e, const ExprPool& pool, Ask&& ask,
              Decided&& decided) {
    if (deciding_inside_walk()) return ask();
    t_decisions.reset_for(pool);
    if (auto it = (t_decisions.*table)().find(e); it != (t_decisions.*table)().end()) return it->second;
    V v = ask();
    if (!decided(v)) return v;
    // The question may have asked others that filled the cache past its
    // bound and emptied it.
    t_decisions.reset_for(pool);
    V kept = v;
    (t_decisions.*table)().insert_or_assign(e, std::move(kept));
    return v;
}

}  // namespace

namespace {

// What a constant's shape shows of its being a rational number, before any
// normal form.
enum class Rationality : std::uint8_t { Rational, Irrational, Open };

// The largest root index whose exactness a power of a rational is read
// for, and the largest parts read as algebraic by their shape.
inline constexpr unsigned long kMaxShapeRootIndex = 1UL << 16;
inline constexpr std::size_t kMaxShapeNodes = 256;
// The largest power of such a root, in bits, that is formed.
inline constexpr unsigned long kMaxShapePowerBits = 1UL << 20;

// r^x for rationals r ≠ 0 and x = p/q with q > 1 in lowest terms: rational
// exactly when the q-th roots of r's numerator and denominator are
// integers, and not real (so no rational) for r < 0.
Rationality rational_power(const mpq_class& r, const mpq_class& x, mpq_class& out) {
    if (sgn(r) == 0 || x.get_den() == 1 || x.get_den() > kMaxShapeRootIndex) return Rationality::Open;
    if (sgn(r) < 0) return Rationality::Irrational;
    const unsigned long q = x.get_den().get_ui();
    mpz_class n, d;
    if (mpz_root(n.get_mpz_t(), r.get_num().get_mpz_t(), q) == 0 ||
        mpz_root(d.get_mpz_t(), r.get_den().get_mpz_t(), q) == 0)
        return Rationality::Irrational;
    const mpz_class& p = x.get_num();
    if (!mpz_fits_slong_p(p.get_mpz_t()) ||
        abs(p) * (mpz_sizeinbase(n.get_mpz_t(), 2) + mpz_sizeinbase(d.get_mpz_t(), 2)) > kMaxShapePowerBits)
        return Rationality::Open;
    const long k = mpz_get_si(p.get_mpz_t());
    mpz_class a, b;
    mpz_pow_ui(a.get_mpz_t(), n.get_mpz_t(), static_cast<unsigned long>(k < 0 ? -k : k));
    mpz_pow_ui(b.get_mpz_t(), d.get_mpz_t(), static_cast<unsigned long>(k < 0 ? -k : k));
    out = k < 0 ? mpq_class(b, a) : mpq_class(a, b);
    out.canonicalize();
    return Rationality::Rational;
}

// The rational radicand and exponent of sqrt(r), cbrt(r) for r ≥ 0, or
// r^x.
std::optional<std::pair<mpq_class, mpq_class>> rational_radical(ExprId e, const ExprPool& pool) {
    const ExprData& d = pool.node(e);
    if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        auto r = kernel::as_rational(pool, p->base);
        auto x = r ? kernel::as_rational(pool, p->exp) : std::nullopt;
        if (x) return std::pair{*r, *x};
        return std::nullopt;
    }
    const auto* f = std::get_if<kernel::Func>(&d);
    const kernel::Head h = pool.head(e);
    if (f == nullptr || f->args.size() != 1 || (h != kernel::Head::Sqrt && h != kernel::Head::Cbrt))
        return std::nullopt;
    auto r = kernel::as_rational(pool, f->args[0]);
    if (!r || (h == kernel::Head::Cbrt && sgn(*r) < 0)) return std::nullopt;
    return std::pair{*r, mpq_class(1, h == kernel::Head::Sqrt ? 2 : 3)};
}

// Whether a part is an algebraic number by its shape: rationals and i,
// their sums and products, rational powers and square and cube roots.
bool algebraic_by_shape(ExprId e, const ExprPool& pool) {
    std::vector<ExprId> stack{e};
    std::size_t seen = 0;
    std::array<ExprId, 2> pair{};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (++seen > kMaxShapeNodes) return false;
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case Tag::Integer:
            case Tag::Rational: break;
            case Tag::Symbol:
                if (!pool.is_imaginary_unit(id)) return false;
                break;
            case Tag::Add:
            case Tag::Mul:
                for (ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
                break;
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                if (!kernel::as_rational(pool, p.exp)) return false;
                stack.push_back(p.base);
                break;
            }
            case Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                const kernel::Head h = pool.head(id);
                if (f.args.size() != 1 || (h != kernel::Head::Sqrt && h != kernel::Head::Cbrt)) return false;
                stack.push_back(f.args[0]);
                break;
            }
            default: return false;
        }
    }
    return true;
}

// The rational r > 0, r ≠ 1, of log(r), whose value is transcendental.
std::optional<mpq_class> log_of_rational(ExprId e, const ExprPool& pool) {
    const auto* f = std::get_if<kernel::Func>(&pool.node(e));
    const kernel::Head h = pool.head(e);
    if (f == nullptr || f->args.size() != 1 || (h != kernel::Head::Log && h != kernel::Head::Ln)) return std::nullopt;
    auto r = kernel::as_rational(pool, f->args[0]);
    if (!r || sgn(*r) <= 0 || *r == 1) return std::nullopt;
    return r;
}

// The r of a constant α + β·log(r), with α and β ≠ 0 algebraic by their
// shape (the terms of β having one sign by shape) and one log of a rational
// r > 0, r ≠ 1: log(r) is transcendental (e^a is, for algebraic a ≠ 0), so
// α + β·log(r) is.
std::optional<mpq_class> one_log_form(ExprId e, const ExprPool& pool) {
    const ExprData& d = pool.node(e);
    std::span<const ExprId> terms(&e, 1);
    if (const auto* a = std::get_if<kernel::Add>(&d)) terms = std::span<const ExprId>(a->terms.data(), a->terms.size());
    std::optional<ExprId> log_atom;
    std::optional<mpq_class> r;
    int beta_sign = 0;
    for (ExprId t : terms) {
        std::span<const ExprId> factors(&t, 1);
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t)))
            factors = std::span<const ExprId>(m->factors.data(), m->factors.size());
        std::optional<ExprId> log_here;
        int sign = 1;
        for (ExprId f : factors) {
            if (auto v = log_of_rational(f, pool)) {
                if (log_here || (log_atom && *log_atom != f)) return std::nullopt;
                log_here = f;
                r = std::move(v);
                continue;
            }
            if (!algebraic_by_shape(f, pool)) return std::nullopt;
            sign *= sign_by_shape(f, pool);
        }
        if (!log_here) continue;
        log_atom = log_here;
        if (sign == 0 || (beta_sign != 0 && sign != beta_sign)) return std::nullopt;
        beta_sign = sign;
    }
    return r;
}

// Whether two rationals r, s > 0 other than 1 are multiplicatively
// independent, shown by a prime of one that the other lacks: then no
// r^a = s^b but for a = b = 0.
bool independent_logs(const mpq_class& r, const mpq_class& s) {
    auto lacks = [](mpz_class a, const mpz_class& b) {
        // a stripped of the primes of b.
        for (mpz_class g; (g = gcd(a, b)) != 1;) a /= g;
        return a != 1;
    };
    const mpz_class a = r.get_num() * r.get_den(), b = s.get_num() * s.get_den();
    return lacks(a, b) || lacks(b, a);
}

// Whether the shape shows a constant is no rational number: α + β·log(r)
// as above, times algebraic parts of a sign by shape, or over one; or the
// quotient of two such forms in logs of independent rationals r and s,
// which would otherwise give a vanishing α + β·log(r) - q·(γ + δ·log(s)),
// with β ≠ 0, that Baker's theorem rules out: 1, log(r) and log(s) are
// linearly independent over the algebraic numbers.
bool transcendental_by_shape(ExprId e, const ExprPool& pool) {
    if (one_log_form(e, pool)) return true;
    const auto* m = std::get_if<kernel::Mul>(&pool.node(e));
    if (m == nullptr) return false;
    std::optional<mpq_class> up, down;
    for (ExprId f : m->factors) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(f));
        const auto* n = p != nullptr ? std::get_if<kernel::Integer>(&pool.node(p->exp)) : nullptr;
        if (n != nullptr && n->value == -1) {
            if (auto r = one_log_form(p->base, pool)) {
                if (down) return false;
                down = std::move(r);
                continue;
            }
        }
        if (auto r = one_log_form(f, pool)) {
            if (up) return false;
            up = std::move(r);
            continue;
        }
        if (!algebraic_by_shape(f, pool) || sign_by_shape(f, pool) == 0) return false;
    }
    if (up && down) return independent_logs(*up, *down);
    return up || down;
}

// The rational coefficients over a basis of logs that a constant
// α + Σ q·log(r) reads as: α algebraic by its shape, each r a rational, each
// q rational, and each log(r) split over the small primes and a cofactor
// without one. Nothing when the constant has another shape, or two
// cofactors share a factor, so that the basis would not be independent.
std::optional<std::map<mpz_class, mpq_class>> log_linear_form(ExprId e, const ExprPool& pool) {
    std::map<mpz_class, mpq_class> logs;
    auto add_log = [&](const mpq_class& r, const mpq_class& q) {
        if (rational_bits(r) > kMaxZeroLogSplitBits) return false;
        for (int side = 0; side < 2; ++side) {
            const mpz_class& m = side == 0 ? r.get_num() : r.get_den();
            if (m == 1) continue;
            const mpq_class signed_q = side == 0 ? q : mpq_class(-q);
            SmallFactors split = small_factors(m);
            for (const auto& [prime, k] : split.primes) logs[mpz_class(prime)] += signed_q * static_cast<unsigned long>(k);
            if (split.cofactor != 1) logs[split.cofactor] += signed_q;
        }
        return true;
    };
    std::vector<std::pair<ExprId, mpq_class>> stack{{e, mpq_class(1)}};
    std::size_t seen = 0;
    while (!stack.empty()) {
        auto [id, scale] = std::move(stack.back());
        stack.pop_back();
        if (++seen > kMaxShapeNodes) return std::nullopt;
        const ExprData& d = pool.node(id);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            for (ExprId t : a->terms) stack.emplace_back(t, scale);
            continue;
        }
        if (auto r = log_of_rational(id, pool)) {
            if (!add_log(*r, scale)) return std::nullopt;
            continue;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            // A rational times one part, which is read with the scale.
            mpq_class c = scale;
            std::optional<ExprId> rest;
            bool more = false;
            for (ExprId f : m->factors) {
                if (auto v = kernel::as_rational(pool, f)) c *= *v;
                else if (rest) more = true;
                else rest = f;
            }
            if (!more && rest) {
                stack.emplace_back(*rest, std::move(c));
                continue;
            }
        }
        if (!algebraic_by_shape(id, pool)) return std::nullopt;
    }
    // The cofactors are free of the small primes; pairwise coprime, they and
    // the primes are multiplicatively independent.
    std::vector<const mpz_class*> bases;
    for (const auto& [b, q] : logs) bases.push_back(&b);
    for (std::size_t i = 0; i < bases.size(); ++i)
        for (std::size_t j = i + 1; j < bases.size(); ++j)
            if (gcd(*bases[i], *bases[j]) != 1) return std::nullopt;
    return logs;
}

// Whether a constant α + Σ q·log(r) as above has a log part that is not 0:
// the logs of its basis are linearly independent over the rationals, so by
// Baker's theorem 1 and they are independent over the algebraic numbers,
// and the constant is transcendental, so neither 0 nor rational.
bool nonzero_log_part(ExprId e, const ExprPool& pool) {
    auto logs = log_linear_form(e, pool);
    return logs && std::any_of(logs->begin(), logs->end(), [](const auto& kv) { return sgn(kv.second) != 0; });
}

// What the shape alone shows: a radical of a rational, or a constant that
// is transcendental.
Rationality shape_rationality(ExprId e, const ExprPool& pool, mpq_class& out) {
    if (auto r = rational_radical(e, pool)) return rational_power(r->first, r->second, out);
    return transcendental_by_shape(e, pool) || nonzero_log_part(e, pool) ? Rationality::Irrational
                                                                         : Rationality::Open;
}

}  // namespace

namespace {

// The balls of the nodes of the pool last asked with its symbols at one
// point inside their domains, kept per thread: a value off 0 at a point of
// the domain shows that an expression with symbols is not 0, as the normal
// form's sample points do, without forming it. A symbol met later moves the
// points, and the balls are made again.
inline constexpr std::size_t kMaxPointDecisionBalls = std::size_t{1} << 16;

class PointOfSymbols {
public:
    ball::MemoBalls& at(const ExprPool& pool, const std::vector<ExprId>& symbols) {
        if (serial_ != pool.serial()) {
            symbols_.clear();
            balls_.reset();
            serial_ = pool.serial();
        }
        for (ExprId s : symbols) {
            auto it = std::lower_bound(symbols_.begin(), symbols_.end(), s);
            if (it != symbols_.end() && *it == s) continue;
            symbols_.insert(it, s);
            balls_.reset();
        }
        if (balls_ != nullptr && balls_->kept() > kMaxPointDecisionBalls) balls_.reset();
        if (balls_ == nullptr) {
            SafeHashMap<ExprId, ball::ArbBall> bindings;
            for (std::size_t k = 0; k < symbols_.size(); ++k) {
                const kernel::Domain dom = std::get<kernel::Symbol>(pool.node(symbols_[k])).domain;
                bindings.insert_or_assign(symbols_[k],
                                          ball::ArbBall::from_rational(domain_point(dom, k, 0), kZeroBallFirstPrec));
            }
            balls_ = std::make_unique<ball::MemoBalls>(pool, kZeroBallFirstPrec, ball::BallFunctions::All,
                                                       std::move(bindings));
        }
        return *balls_;
    }

private:
    std::uint64_t serial_ = 0;
    std::vector<ExprId> symbols_;  // increasing
    std::unique_ptr<ball::MemoBalls> balls_;
};
thread_local PointOfSymbols t_point_of_symbols;

// Whether e, which holds symbols and has a value, has a ball off 0 at the
// point: nothing for an infinity or a product that does not commute, whose
// scalar values the balls do not take.
bool off_zero_at_a_point(ExprId e, const ExprPool& pool) {
    std::vector<ExprId> symbols;
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{e};
    std::array<ExprId, 2> pair{};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        if (seen.size() > kMaxZeroNodes) return false;
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case Tag::Symbol:
                if (kernel::is_infinity_symbol(pool, id)) return false;
                if (!pool.is_imaginary_unit(id)) symbols.push_back(id);
                continue;
            case Tag::Mul:
                if (!pool.is_commutative(id)) return false;
                break;
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float:
            case Tag::Add:
            case Tag::Pow:
            case Tag::Func: break;
            default: return false;
        }
        for (ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
    }
    if (symbols.empty()) return false;
    auto b = t_point_of_symbols.at(pool, symbols).value(e);
    return b && finite(*b) && excludes_zero(*b);
}

}  // namespace

ZeroDecider::ZeroDecider(const ExprPool& pool) : pool_(pool), state_(std::make_unique<ZeroState>(pool)) {}
ZeroDecider::~ZeroDecider() = default;

namespace {

// Runs a decision under the identities and, when that decides nothing
// without having found a division by zero, again as before without them:
// the ball proofs over the plain atoms reach where those over the atoms of
// the identities overflow, as for tanh of a huge argument, a ratio of huge
// exponentials.
template <class R, class F>
R by_both_readings(ZeroState& st, const R& unknown, F&& run) {
    st.readings.set_used(false);
    {
        MeterScope reading(st.meter);
        const std::expected<R, GiveUp> r = attempt([&] { return run(true); });
        if (r.has_value()) {
            if (*r != unknown || !st.readings.used()) return *r;
        } else if (r.error().undefined || !st.readings.used()) {
            return unknown;
        }
    }
    MeterScope reading(st.meter);
    return attempt([&] { return run(false); }).value_or(unknown);
}

}  // namespace

ZeroAnswer ZeroDecider::decide(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return ZeroAnswer::Unknown;
    if (sign_by_shape(e, pool_) != 0) return ZeroAnswer::NonZero;
    // A value that has none is neither 0 nor anything else: 0·gamma(-3) is
    // no 0, though the arithmetic makes it one, nor is a constant whose
    // value is not shown (0·tan(pi/2 + h) for an h the decision may not
    // read as 0).
    if (no_value_before_deciding(e, pool_)) return ZeroAnswer::Unknown;
    return kept_answer(&Decisions::zero, e, pool_, [&] {
        if (!deciding_inside_walk() &&
            (nonzero_log_part(e, pool_) || proven_constant_off_zero(e, pool_) ||
             nonzero_polynomial_by_shape(e, pool_, [&](ExprId k) { return !holds_symbol(k, pool_); }) ||
             off_zero_at_a_point(e, pool_)))
            return ZeroAnswer::NonZero;
        return by_both_readings(st, ZeroAnswer::Unknown, [&](bool identities) {
            if (st.shape(e) == ZeroState::Shape::Number)
                return sgn(st.number_value(e)) == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
            st.prepare(e);
            ZeroState::Context c(st, e, identities);
            return answer_of(c, c.value_of(e));
        });
    }, [](ZeroAnswer a) { return a != ZeroAnswer::Unknown; });
}

Sign ZeroDecider::constant_sign(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return Sign::Unknown;
    if (const int s = sign_by_shape(e, pool_); s != 0) return s > 0 ? Sign::Positive : Sign::Negative;
    if (no_value_before_deciding(e, pool_) || holds_symbol(e, pool_)) return Sign::Unknown;
    bool kept_exps = false;
    auto sign_of = [&](bool identities, bool euler) {
        if (st.shape(e) == ZeroState::Shape::Number) {
            int s = sgn(st.number_value(e));
            return s < 0 ? Sign::Negative : s == 0 ? Sign::Zero : Sign::Positive;
        }
        st.prepare(e);
        ZeroState::Context c(st, e, identities, euler);
        kept_exps = kept_exps || c.kept_imaginary_exps();
        for (ExprId a : c.atoms())
            if (st.atoms.info(a).symbol) return Sign::Unknown;
        RatFn f = c.value_of(e);
        switch (answer_of(c, f)) {
            case ZeroAnswer::Zero: return Sign::Zero;
            case ZeroAnswer::Unknown: return Sign::Unknown;
            case ZeroAnswer::NonZero: break;
        }
        for (std::uint32_t prec = kZeroBallFirstPrec; prec <= kZeroBallLastPrec; prec *= 2) {
            auto n = c.ball_of(f.num, prec, 0);
            auto d = c.ball_of(f.den, prec, 0);
            if (!n || !d) return Sign::Unknown;
            const auto& [nr, ni] = *n;
            const auto& [dr, di] = *d;
            // Im(n/d) has the sign of Im(n)·Re(d) - Re(n)·Im(d).
            ball::ArbBall im = ball::ArbBall::sub(ball::ArbBall::mul(ni, dr), ball::ArbBall::mul(nr, di));
            if (excludes_zero(im)) return Sign::NonReal;
            // Real for certain only when no unit root entered the balls.
            if (!exactly_zero(ni) || !exactly_zero(di)) continue;
            if (excludes_zero(nr) && excludes_zero(dr))
                return ball_sign(nr) * ball_sign(dr) < 0 ? Sign::Negative : Sign::Positive;
        }
        return Sign::Unknown;
    };
    const Sign s = by_both_readings(st, Sign::Unknown, [&](bool identities) { return sign_of(identities, false); });
    if (s != Sign::Unknown || !kept_exps) return s;
    // exp(i·θ) has no real ball, where cos θ + i·sin θ has: exp(i) is not
    // real, and cosh(2·i) is cos(2) < 0.
    return by_both_readings(st, Sign::Unknown, [&](bool identities) {
        return identities ? sign_of(true, true) : Sign::Unknown;
    });
}

Sign ZeroDecider::real_part_sign(ExprId e) {
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return Sign::Unknown;
    if (no_value_before_deciding(e, pool_)) return Sign::Unknown;
    switch (const Sign s = constant_sign(e)) {
        case Sign::Negative:
        case Sign::Zero:
        case Sign::Positive: return s;
        case Sign::Unknown:
        case Sign::NonReal: break;
    }
    // i times a real number: its square is a negative number.
    if (constant_sign(pool_.mul({e, e})) == Sign::Negative) return Sign::Zero;
    ZeroState& st = *state_;
    bool kept_exps = false;
    auto sign_of = [&](bool identities, bool euler) {
        st.prepare(e);
        ZeroState::Context c(st, e, identities, euler);
        kept_exps = kept_exps || c.kept_imaginary_exps();
        for (ExprId a : c.atoms())
            if (st.atoms.info(a).symbol) return Sign::Unknown;
        RatFn f = c.value_of(e);
        if (answer_of(c, f) != ZeroAnswer::NonZero) return Sign::Unknown;
        using ball::ArbBall;
        for (std::uint32_t prec = kZeroBallFirstPrec; prec <= kZeroBallLastPrec; prec *= 2) {
            auto n = c.ball_of(f.num, prec, 0);
            auto d = c.ball_of(f.den, prec, 0);
            if (!n || !d) return Sign::Unknown;
            const auto& [nr, ni] = *n;
            const auto& [dr, di] = *d;
            // Re(n/d) has the sign of Re(n)·Re(d) + Im(n)·Im(d).
            ArbBall re = ArbBall::add(ArbBall::mul(nr, dr), ArbBall::mul(ni, di));
            ArbBall norm = ArbBall::add(ArbBall::mul(dr, dr), ArbBall::mul(di, di));
            if (excludes_zero(re) && excludes_zero(norm)) return ball_sign(re) < 0 ? Sign::Negative : Sign::Positive;
        }
        return Sign::Unknown;
    };
    const Sign s = by_both_readings(st, Sign::Unknown, [&](bool identities) { return sign_of(identities, false); });
    if (s != Sign::Unknown || !kept_exps) return s;
    // As for the sign: exp(i·θ) has no ball, where cos θ + i·sin θ has, so
    // Re exp(i) is cos(1) > 0.
    return by_both_readings(st, Sign::Unknown, [&](bool identities) {
        return identities ? sign_of(true, true) : Sign::Unknown;
    });
}

ZeroAnswer ZeroDecider::decide_equal(ExprId a, ExprId b) {
    return decide(pool_.add({a, pool_.mul({pool_.integer(-1), b})}));
}


std::optional<mpq_class> ZeroDecider::exact_rational(ExprId e) {
    ZeroState& st = *state_;
    // A root of a nonzero rational has a value, and its shape says whether
    // it is rational: the radicals of an integrand or an expansion are
    // asked one by one.
    if (auto r = rational_radical(e, pool_); r && sgn(r->first) != 0) {
        mpq_class v;
        switch (rational_power(r->first, r->second, v)) {
            case Rationality::Rational: return v;
            case Rationality::Irrational: return std::nullopt;
            case Rationality::Open: break;
        }
    }
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return std::nullopt;
    if (holds_float(e, pool_)) return std::nullopt;
    if (no_value_before_deciding(e, pool_)) return std::nullopt;
    // Whether the last reading ran to its end, so that its answer, a value
    // or none, is no budget spent.
    bool settled = false;
    return kept_answer(&Decisions::rational, e, pool_, [&] {
        mpq_class v;
        switch (shape_rationality(e, pool_, v)) {
            case Rationality::Rational: return std::optional<mpq_class>(std::move(v));
            case Rationality::Irrational: settled = true; return std::optional<mpq_class>{};
            case Rationality::Open: break;
        }
        return by_both_readings(st, std::optional<mpq_class>{}, [&](bool identities) -> std::optional<mpq_class> {
            settled = false;
            if (st.shape(e) == ZeroState::Shape::Number) return st.number_value(e);
            st.prepare(e);
            ZeroState::Context c(st, e, identities);
            RatFn f = c.value_of(e);
            settled = true;
            if (!is_const(f.num) || !is_const(f.den)) return std::nullopt;
            flint::FlintInteger n, d;
            fmpz_mpoly_get_fmpz(n.raw(), f.num.raw(), f.num.ctx()->raw());
            fmpz_mpoly_get_fmpz(d.raw(), f.den.raw(), f.den.ctx()->raw());
            mpq_class v(fmpz_value(n.raw()), fmpz_value(d.raw()));
            v.canonicalize();
            return v;
        });
    }, [&](const std::optional<mpq_class>& v) { return v.has_value() || settled; });
}

ZeroAnswer decide_zero(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).decide(e); }

ZeroAnswer decide_equal(ExprId a, ExprId b, const ExprPool& pool) { return ZeroDecider(pool).decide_equal(a, b); }

std::optional<mpq_class> exact_rational(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).exact_rational(e); }

Sign constant_sign(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).constant_sign(e); }

}  // namespace quenlith::zero
