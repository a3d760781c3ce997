#include "base/hash_map.hpp"
#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "ball/ball_env.hpp"
#include "base/cancel.hpp"
#include "kernel/views.hpp"
#include "poly/multipoly.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::simplify {

using namespace kernel;

std::optional<ExprId> is_negation(ExprId id, const ExprPool& pool) {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < m->factors.size(); ++i) {
        if (!is_integer_minus_one(pool, m->factors[i])) continue;
        std::vector<ExprId> rest;
        rest.reserve(m->factors.size() - 1);
        for (std::size_t j = 0; j < m->factors.size(); ++j) {
            if (j != i) rest.push_back(m->factors[j]);
        }
        if (rest.empty()) return pool.integer(1);
        if (rest.size() == 1) return rest[0];
        return pool.mul(std::move(rest));
    }
    return std::nullopt;
}

std::optional<Rewrite> SinNeg::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Sin);
    if (!a) return std::nullopt;
    auto u = is_negation(*a, pool);
    if (!u) return std::nullopt;
    return fired(kName, id, pool.mul({pool.integer(-1), pool.func(kernel::Head::Sin, {*u})}));
}

std::optional<Rewrite> CosNeg::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Cos);
    if (!a) return std::nullopt;
    auto u = is_negation(*a, pool);
    if (!u) return std::nullopt;
    return fired(kName, id, pool.func(kernel::Head::Cos, {*u}));
}

std::optional<Rewrite> TanExpand::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Tan);
    if (!a) return std::nullopt;
    ExprId p = pool.pow(pool.func(kernel::Head::Cos, {*a}), pool.integer(-1));
    return fired(kName, id, pool.mul({pool.func(kernel::Head::Sin, {*a}), p}));
}

namespace {

// The argument of f when t is f(a)^2.
std::optional<ExprId> squared_arg(ExprId t, Head f, const ExprPool& pool) {
    const auto* p = std::get_if<Pow>(&pool.node(t));
    if (p == nullptr || !is_integer_two(pool, p->exp)) return std::nullopt;
    return unary_func_arg(pool, p->base, f);
}

}  // namespace

std::optional<Rewrite> SinSqPlusCosSq::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr) return std::nullopt;
    const auto& terms = a->terms;
    std::size_t i = 0;
    std::optional<ExprId> arg;
    for (; i < terms.size(); ++i) {
        if ((arg = squared_arg(terms[i], Head::Sin, pool))) break;
    }
    if (!arg) return std::nullopt;
    std::size_t j = 0;
    for (; j < terms.size(); ++j) {
        auto c = squared_arg(terms[j], Head::Cos, pool);
        if (c && *c == *arg) break;
    }
    if (j == terms.size()) return std::nullopt;
    // sin(a)^2 + cos(a)^2 has no value where a has none (a = log 0, ∞).
    if (!zero::has_value(*arg, pool)) return std::nullopt;
    std::vector<ExprId> rest;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (k != i && k != j) rest.push_back(terms[k]);
    }
    if (rest.empty()) return fired(kName, id, pool.integer(1));
    rest.push_back(pool.integer(1));
    return fired(kName, id, pool.add(std::move(rest)));
}

bool is_known_real(ExprId id, const ExprPool& pool) {
    SafeHashMap<ExprId, bool> memo;
    return is_known_real(id, pool, memo);
}

bool is_known_real(ExprId id, const ExprPool& pool, SafeHashMap<ExprId, bool>& real) {
    // Post-order over the DAG with an explicit stack: a node is decided
    // once its children are.
    std::vector<std::pair<ExprId, bool>> stack{{id, false}};
    auto children = [&](ExprId e) -> std::optional<std::vector<ExprId>> {
        const ExprData& d = pool.node(e);
        if (const auto* a = std::get_if<Add>(&d)) return a->terms;
        if (const auto* m = std::get_if<Mul>(&d)) return m->factors;
        if (const auto* p = std::get_if<Pow>(&d)) {
            if (pool.tag(p->exp) != Tag::Integer) return std::nullopt;
            return std::vector<ExprId>{p->base};
        }
        if (const auto* f = std::get_if<Func>(&d)) {
            static constexpr HeadSet kRealToReal{Head::Exp, Head::Sin, Head::Cos, Head::Atan};
            if (f->args.size() != 1 || !kRealToReal.contains(pool.head(e))) return std::nullopt;
            return f->args;
        }
        return std::vector<ExprId>{};
    };
    auto leaf_real = [&](ExprId e) {
        const ExprData& d = pool.node(e);
        if (const auto* s = std::get_if<Symbol>(&d)) return s->domain != Domain::Complex && s->commutative;
        return std::holds_alternative<Integer>(d) || std::holds_alternative<Rational>(d) ||
               std::holds_alternative<Float>(d);
    };
    while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        if (real.contains(e)) {
            stack.pop_back();
            continue;
        }
        auto kids = children(e);
        if (!kids) {
            stack.pop_back();
            real.emplace(e, false);
            continue;
        }
        if (kids->empty()) {
            stack.pop_back();
            real.emplace(e, leaf_real(e));
            continue;
        }
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : *kids) stack.emplace_back(k, false);
            continue;
        }
        stack.pop_back();
        bool all = std::all_of(kids->begin(), kids->end(), [&](ExprId k) { return real.at(k); });
        real.emplace(e, all);
        if (!all) return false;
    }
    return real.at(id);
}

std::optional<Rewrite> LogOfExp::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Log);
    if (!a) return std::nullopt;
    auto x = unary_func_arg(pool, *a, Head::Exp);
    if (!x) return std::nullopt;
    // log(exp(z)) = z only while Im z lies in (-pi, pi]: log(exp(4i)) is
    // (4 - 2pi)i.
    if (!is_known_real(*x, pool)) return std::nullopt;
    return fired(kName, id, *x);
}

std::optional<Rewrite> ExpOfLog::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Exp);
    if (!a) return std::nullopt;
    auto x = unary_func_arg(pool, *a, Head::Log);
    if (!x) return std::nullopt;
    // exp(log 0) has no value, and 0 is no answer for it.
    if (!zero::has_value(*a, pool)) return std::nullopt;
    return fired(kName, id, *x);
}

namespace {

// The signs a value may take, as a set of these bits; the empty set is a
// value that has none, as log(0).
using SignSet = std::uint8_t;
constexpr SignSet kNegative = 1, kZero = 2, kPositive = 4, kNonReal = 8, kAnySign = 15;
constexpr SignSet kReal = kNegative | kZero | kPositive;

// Past this depth of sums, products and powers, this many parts read or
// this many constants decided for one question, a part's sign is not read:
// the rules ask at every logarithm of every pass.
constexpr int kMaxSignDepth = 32;
constexpr int kMaxSignParts = 256;
constexpr int kMaxSignDecisions = 8;
// Signs of the ends of ranges decided for one question, and the largest
// integer power a range is raised to.
constexpr int kMaxRangeDecisions = 16;
constexpr unsigned long kMaxRangePower = 64;

// A value that is surely not real times a real one is not real, or 0; plus
// a real one it is not real.
bool nonreal_and_real(SignSet a, SignSet b) { return a == kNonReal && (b & kNonReal) == 0; }

// A part without a value leaves the sum or product without one.
SignSet product_signs(SignSet a, SignSet b) {
    if (a == 0 || b == 0) return 0;
    if (nonreal_and_real(a, b) || nonreal_and_real(b, a)) return kNonReal | ((a | b) & kZero);
    if ((a | b) & kNonReal) return kAnySign;
    SignSet r = 0;
    if ((a & kZero) || (b & kZero)) r |= kZero;
    if (((a & kNegative) && (b & kPositive)) || ((a & kPositive) && (b & kNegative))) r |= kNegative;
    if (((a & kPositive) && (b & kPositive)) || ((a & kNegative) && (b & kNegative))) r |= kPositive;
    return r;
}

SignSet sum_signs(SignSet a, SignSet b) {
    if (a == 0 || b == 0) return 0;
    if (nonreal_and_real(a, b) || nonreal_and_real(b, a)) return kNonReal;
    if ((a | b) & kNonReal) return kAnySign;
    SignSet r = (a | b) & (kNegative | kPositive);
    if (((a & kZero) && (b & kZero)) || ((a & kNegative) && (b & kPositive)) || ((a & kPositive) && (b & kNegative)))
        r |= kZero;
    return r;
}

// The signs of constants decided on this thread, for the pool last asked:
// every pass asks again at every logarithm, and a pool's nodes never
// change. Past the bound it starts afresh.
constexpr std::size_t kMaxCachedSigns = std::size_t{1} << 16;
struct SignCache {
    std::uint64_t serial = 0;
    SafeHashMap<ExprId, SignSet> signs;
};
thread_local SignCache t_signs;

bool single_sign(SignSet s) { return s == kNegative || s == kZero || s == kPositive || s == kNonReal; }

// The signs of b^n for an integer n, b taking the signs in `b`.
SignSet integer_power_signs(SignSet b, const mpz_class& n) {
    if (b == 0) return 0;
    // 1/z is conj(z)/|z|^2.
    if (b == kNonReal && abs(n) == 1) return kNonReal;
    if (b & kNonReal) return kAnySign;
    if (sgn(n) == 0) return kPositive;
    const SignSet nonzero = b & (kNegative | kPositive);
    SignSet r = mpz_even_p(n.get_mpz_t()) ? (nonzero ? kPositive : 0) : nonzero;
    if ((b & kZero) && sgn(n) > 0) r |= kZero;
    // 0 to a negative power has no sign.
    return r == 0 ? kAnySign : r;
}

// The signs a real or complex value may take over the domains of its
// symbols, read through sums, products and integer powers; an exact constant
// the reading leaves open is decided exactly.
class SignReader {
public:
    explicit SignReader(const ExprPool& pool) : pool_(pool) {}

    SignSet signs(ExprId id, int depth = 0) {
        if (auto it = memo_.find(id); it != memo_.end()) return it->second.signs;
        if (depth > kMaxSignDepth || ++parts_ > kMaxSignParts) return kAnySign;
        Read r = read(id, depth);
        // An exact constant is decided when its reading leaves it open.
        if (r.constant && !single_sign(r.signs)) r.signs = decided(id);
        memo_.emplace(id, r);
        // A real part with symbols whose signs stay open is bounded by the
        // ranges of its terms: cos(x) - 2 is at most -1.
        if (!r.constant && (r.signs & kNonReal) == 0 && r.signs != 0 && !single_sign(r.signs)) {
            if (auto rg = range(id, depth)) {
                const SignSet narrowed = r.signs & range_signs(*rg);
                if (narrowed != 0) memo_[id].signs = r.signs = narrowed;
            }
        }
        return r.signs;
    }

    // Whether a part read before is free of symbols.
    bool is_constant(ExprId id) const { return constant(id); }

    // Whether a part with symbols is 0 for every value of them, as y - y
    // or tan(sin(x)^2 + cos(x)^2 - 1) are: asked within the bound on
    // decisions, once the reading leaves 0 open.
    bool vanishes(ExprId id) {
        if (constant(id) || (signs(id) & kZero) == 0 || ++decisions_ > kMaxSignDecisions) return false;
        return zero::identically_zero(id, pool_);
    }

private:
    struct Read {
        SignSet signs = kAnySign;
        bool constant = false;
    };

    bool constant(ExprId id) const {
        auto it = memo_.find(id);
        return it != memo_.end() && it->second.constant;
    }

    Read read(ExprId id, int depth) {
        const ExprData& d = pool_.node(id);
        if (const auto* n = std::get_if<Integer>(&d)) return {sign_bit(sgn(n->value)), true};
        if (const auto* q = std::get_if<Rational>(&d)) return {sign_bit(sgn(q->value)), true};
        if (const auto* f = std::get_if<Float>(&d)) {
            if (mpfr_nan_p(f->value.get())) return {kAnySign, false};
            return {sign_bit(mpfr_sgn(f->value.get())), true};
        }
        if (const auto* s = std::get_if<Symbol>(&d)) {
            if (pool_.is_imaginary_unit(id)) return {kNonReal, true};
            if (!s->commutative || is_infinity_symbol(pool_, id)) return {kAnySign, false};
            switch (s->domain) {
                case Domain::Positive: return {kPositive, false};
                case Domain::NonNegative: return {kZero | kPositive, false};
                case Domain::NonZero: return {kNegative | kPositive, false};
                case Domain::Real:
                case Domain::Integer: return {kNegative | kZero | kPositive, false};
                case Domain::Complex: return {kAnySign, false};
            }
            return {kAnySign, false};
        }
        auto fold = [&](std::span<const ExprId> args, SignSet unit, SignSet (*combine)(SignSet, SignSet)) {
            Read r{unit, true};
            for (ExprId a : args) {
                r.signs = combine(r.signs, signs(a, depth + 1));
                r.constant = r.constant && constant(a);
            }
            return r;
        };
        if (const auto* a = std::get_if<Add>(&d)) {
            // The numbers of a sum count as one: 2 + (-1·2) + x^2 is x^2.
            mpq_class c = 0;
            std::vector<ExprId> rest;
            for (ExprId t : a->terms) {
                if (auto v = number_value(t)) c += *v;
                else rest.push_back(t);
            }
            return fold(rest, sign_bit(sgn(c)), sum_signs);
        }
        if (const auto* m = std::get_if<Mul>(&d)) {
            // A factor that repeats is a power of it: x·x is a square, and
            // so is x·(x·-1) up to its sign, read through the nested product.
            std::vector<ExprId> factors;
            std::vector<ExprId> stack(m->factors.rbegin(), m->factors.rend());
            while (!stack.empty()) {
                const ExprId f = stack.back();
                stack.pop_back();
                const auto* inner = std::get_if<Mul>(&pool_.node(f));
                if (inner != nullptr && factors.size() + stack.size() < kMaxSignParts)
                    stack.insert(stack.end(), inner->factors.rbegin(), inner->factors.rend());
                else
                    factors.push_back(f);
            }
            std::sort(factors.begin(), factors.end());
            Read r{kPositive, true};
            for (std::size_t i = 0; i < factors.size();) {
                std::size_t j = i;
                while (j < factors.size() && factors[j] == factors[i]) ++j;
                SignSet f = signs(factors[i], depth + 1);
                if (j - i > 1) f = integer_power_signs(f, mpz_class(static_cast<unsigned long>(j - i)));
                r.signs = product_signs(r.signs, f);
                r.constant = r.constant && constant(factors[i]);
                i = j;
            }
            return r;
        }
        if (const auto* p = std::get_if<Pow>(&d)) {
            SignSet b = signs(p->base, depth + 1);
            SignSet e = signs(p->exp, depth + 1);
            bool c = constant(p->base) && constant(p->exp);
            // A rational node may hold an integer.
            std::optional<mpq_class> r;
            if (const auto* n = std::get_if<Integer>(&pool_.node(p->exp))) r = mpq_class(n->value);
            if (const auto* v = std::get_if<Rational>(&pool_.node(p->exp))) r = v->value;
            if (r && r->get_den() == 1) return {integer_power_signs(b, r->get_num()), c};
            // The principal power of a positive number to a real exponent
            // is positive, and that of 0 to a positive one is 0.
            if (b == kPositive && e != 0 && (e & kNonReal) == 0) return {kPositive, c};
            if (b != 0 && (b & ~(kZero | kPositive)) == 0 && e == kPositive) return {b, c};
            // b^r = |b|^r·e^(i·r·arg b) for a rational r that is no
            // integer: not real for b < 0, nor for b off the line when
            // |r| < 1, as |r·arg b| then lies in (0, pi).
            if (r) {
                if (b == kNegative) return {kNonReal, c};
                if (b == kNonReal && abs(*r) < 1) return {kNonReal, c};
            }
            return {kAnySign, c};
        }
        if (const auto* f = std::get_if<Func>(&d)) {
            bool c = true;
            for (ExprId a : f->args) {
                signs(a, depth + 1);
                c = c && constant(a);
            }
            if (f->args.size() != 1) return {kAnySign, c};
            return {function_signs(pool_.head(id), f->args[0]), c};
        }
        return {kAnySign, false};
    }

    // The signs of f(a) from those of a, read before: real functions of a
    // real argument, and the inverse functions and log, which are real only
    // at real arguments (log only at positive ones, asin and acos only
    // within [-1, 1]).
    SignSet function_signs(Head f, ExprId arg) {
        const SignSet a = signs(arg);
        if (a == 0) return 0;
        const bool real = (a & kNonReal) == 0;
        if (f == Head::Exp || f == Head::Cosh) return real ? kPositive : kAnySign;
        // The principal root: i·sqrt(-a) below 0, and not real off the
        // line, its argument halved.
        if (f == Head::Sqrt) {
            if (a == kNegative || a == kNonReal) return kNonReal;
            return (a & ~(kZero | kPositive)) == 0 ? a : kAnySign;
        }
        // Odd and increasing on the line: the sign of the argument. The
        // inverse functions are not real off it: tan and sinh of a real
        // value are real.
        if (f == Head::Atan || f == Head::Asinh) return real ? a : a == kNonReal ? kNonReal : kAnySign;
        if (HeadSet{Head::Sinh, Head::Tanh, Head::Erf}.contains(f)) return real ? a : kAnySign;
        if (HeadSet{Head::Sin, Head::Cos, Head::Tan}.contains(f)) return real ? kReal : kAnySign;
        if (f == Head::Log) {
            if (a == kZero) return 0;
            if ((a & (kZero | kPositive)) == 0) return kNonReal;
            if (a == kPositive) {
                if (auto v = as_rational(pool_, arg)) return sign_bit(cmp(*v, 1));
                auto rg = range(arg);
                return rg ? log_signs(*rg) : kReal;
            }
            return kAnySign;
        }
        // |z| is 0 only at 0.
        if (f == Head::Abs) return (a & kZero) == 0 ? kPositive : kZero | kPositive;
        if (f == Head::Gamma) return gamma_signs(arg, a);
        if (HeadSet{Head::Asin, Head::Acos, Head::Acosh, Head::Atanh}.contains(f)) {
            if (a == kNonReal) return kNonReal;
            if ((f == Head::Asin || f == Head::Acos) && real && constant(arg) && outside_unit_interval(arg))
                return kNonReal;
        }
        return kAnySign;
    }

    // The value of a number, or of a product of numbers as (-1·1).
    std::optional<mpq_class> number_value(ExprId e) const {
        if (auto v = as_rational(pool_, e)) return v;
        const auto* m = std::get_if<Mul>(&pool_.node(e));
        if (m == nullptr) return std::nullopt;
        mpq_class r = 1;
        for (ExprId f : m->factors) {
            auto v = as_rational(pool_, f);
            if (!v) return std::nullopt;
            r *= *v;
        }
        return r;
    }

    // An end of a range: q + c·x for rationals q, c and an exact constant
    // x, or q alone. Ends enter the pool only where their sign is asked or
    // two constants meet.
    struct End {
        mpq_class q;
        mpq_class c;
        std::optional<ExprId> x;
    };
    // A closed interval that holds every real value a part takes over the
    // domains of its symbols: wider is safe, narrower is not. An absent end
    // is unbounded. Nothing for a part that may not be real or is not read.
    struct Range {
        std::optional<End> lo, hi;
    };

    static End rat(mpq_class q) { return End{std::move(q), 0, std::nullopt}; }
    static End exact(ExprId x) { return End{0, 1, x}; }
    // c·x, without q.
    ExprId scaled_part(const End& e) const { return e.c == 1 ? *e.x : pool_.mul({pool_.number(e.c), *e.x}); }
    ExprId expr_of(const End& e) const {
        if (!e.x) return pool_.number(e.q);
        if (sgn(e.q) == 0) return scaled_part(e);
        return pool_.add({scaled_part(e), pool_.number(e.q)});
    }

    std::optional<int> end_sign(const End& e) {
        if (!e.x) return sgn(e.q);
        switch (decided(expr_of(e), range_decisions_, kMaxRangeDecisions)) {
            case kNegative: return -1;
            case kZero: return 0;
            case kPositive: return 1;
            default: return std::nullopt;
        }
    }
    // Sums, products and powers of ends, exact.
    End end_add(const End& a, const End& b) const {
        if (!b.x) return End{a.q + b.q, a.c, a.x};
        if (!a.x) return End{a.q + b.q, b.c, b.x};
        if (*a.x == *b.x) {
            End r{a.q + b.q, a.c + b.c, a.x};
            if (sgn(r.c) == 0) r.x.reset();
            return r;
        }
        return End{a.q + b.q, 1, pool_.add({scaled_part(a), scaled_part(b)})};
    }
    End end_neg(const End& a) const { return End{-a.q, -a.c, a.x}; }
    End end_mul(const End& a, const End& b) const {
        if (a.x && b.x) return exact(pool_.mul({expr_of(a), expr_of(b)}));
        const End& r = a.x ? b : a;
        const End& o = a.x ? a : b;
        if (sgn(r.q) == 0) return rat(0);
        return End{o.q * r.q, o.c * r.q, o.x};
    }
    // a^n for a rational n; nothing for 0 to a negative power and past the
    // bound on exact integer powers.
    std::optional<End> end_pow(const End& a, const mpq_class& n) const {
        if (!a.x && sgn(a.q) == 0) {
            if (sgn(n) <= 0) return std::nullopt;
            return a;
        }
        if (!a.x && a.q == 1) return a;
        if (!a.x && n.get_den() == 1) {
            const mpz_class m = abs(n.get_num());
            if (m > kMaxRangePower) return std::nullopt;
            mpz_class num, den;
            mpz_pow_ui(num.get_mpz_t(), a.q.get_num_mpz_t(), m.get_ui());
            mpz_pow_ui(den.get_mpz_t(), a.q.get_den_mpz_t(), m.get_ui());
            if (sgn(n) < 0) std::swap(num, den);
            mpq_class r(num, den);
            r.canonicalize();
            return rat(r);
        }
        return exact(pool_.pow(expr_of(a), pool_.number(n)));
    }
    // Whether a <= b, when decided.
    std::optional<bool> end_le(const End& a, const End& b) {
        auto c = end_sign(end_add(b, end_neg(a)));
        if (!c) return std::nullopt;
        return *c >= 0;
    }
    std::optional<End> opt_neg(const std::optional<End>& a) const {
        if (!a) return std::nullopt;
        return end_neg(*a);
    }
    Range negated(const Range& r) const { return {opt_neg(r.hi), opt_neg(r.lo)}; }

    // What the range of a positive argument says of its log: 0 or more
    // where it stays at 1 or above, 0 or less where it stays at 1 or below
    // (log((-x^2 - 1)^-2) <= 0, log(1/(y + 3)) < 0 for y > 0).
    SignSet log_signs(const Range& r) {
        SignSet s = kReal;
        if (r.lo) {
            if (auto c = end_sign(end_add(*r.lo, rat(-1))); c && *c >= 0) s &= *c > 0 ? kPositive : kZero | kPositive;
        }
        if (r.hi) {
            if (auto c = end_sign(end_add(*r.hi, rat(-1))); c && *c <= 0) s &= *c < 0 ? kNegative : kNegative | kZero;
        }
        return s;
    }

    std::optional<Range> range(ExprId id, int depth = 0) {
        if (auto it = range_at_.find(id); it != range_at_.end()) return ranges_[it->second];
        std::optional<Range> r;
        if (depth <= kMaxSignDepth && ++range_parts_ <= kMaxSignParts) r = read_range(id, depth);
        ranges_.push_back(r);
        range_at_.emplace(id, ranges_.size() - 1);
        return r;
    }

    // The signs a value in the range may take.
    SignSet range_signs(const Range& r) {
        SignSet s = kReal;
        if (r.lo) {
            if (auto c = end_sign(*r.lo); c && *c >= 0) s &= *c > 0 ? kPositive : kZero | kPositive;
        }
        if (r.hi) {
            if (auto c = end_sign(*r.hi); c && *c <= 0) s &= *c < 0 ? kNegative : kNegative | kZero;
        }
        return s;
    }

    // +1 for a range within [0, oo), -1 within (-oo, 0], 0 otherwise.
    int side(const Range& r) {
        if (r.lo && end_sign(*r.lo).value_or(-1) >= 0) return 1;
        if (r.hi && end_sign(*r.hi).value_or(1) <= 0) return -1;
        return 0;
    }

    // The product of two ranges, each within [0, oo) or within (-oo, 0], or
    // one of them bounded and the other within one of those.
    std::optional<Range> product(const Range& a, const Range& b) {
        const int sa = side(a), sb = side(b);
        if (sa != 0 && sb != 0) {
            const Range x = sa > 0 ? a : negated(a), y = sb > 0 ? b : negated(b);
            Range r{end_mul(*x.lo, *y.lo), std::nullopt};
            if (x.hi && y.hi) r.hi = end_mul(*x.hi, *y.hi);
            return sa * sb > 0 ? r : negated(r);
        }
        if (sa == 0 && sb == 0) {
            // Both about 0 (or of signs not decided): between the least and
            // the greatest of the products of their ends, sin x·cos y in
            // [-1, 1].
            if (!a.lo || !a.hi || !b.lo || !b.hi) return std::nullopt;
            const End ends[] = {end_mul(*a.lo, *b.lo), end_mul(*a.lo, *b.hi), end_mul(*a.hi, *b.lo),
                                end_mul(*a.hi, *b.hi)};
            Range r{ends[0], ends[0]};
            for (const End& e : std::span(ends).subspan(1)) {
                auto below = end_le(e, *r.lo), above = end_le(*r.hi, e);
                if (!below || !above) return std::nullopt;
                if (*below) r.lo = e;
                if (*above) r.hi = e;
            }
            return r;
        }
        // u·v for u in [l, h] with l < 0 < h and v in [0, m]: [l·m, h·m].
        const Range& u = sa == 0 ? a : b;
        Range v = sa == 0 ? b : a;
        const bool flip = side(v) < 0;
        if (flip) v = negated(v);
        if (!u.lo || !u.hi || !v.hi) return std::nullopt;
        Range r{end_mul(*u.lo, *v.hi), end_mul(*u.hi, *v.hi)};
        return flip ? negated(r) : r;
    }

    // 1/v for v in a range within [0, oo).
    std::optional<Range> reciprocal(const Range& r) {
        Range out{rat(0), std::nullopt};
        if (r.hi) {
            auto h = end_pow(*r.hi, -1);
            if (!h) return std::nullopt;
            out.lo = *h;
        }
        if (r.lo && end_sign(*r.lo).value_or(0) > 0) {
            auto l = end_pow(*r.lo, -1);
            if (!l) return std::nullopt;
            out.hi = *l;
        }
        return out;
    }

    std::optional<Range> integer_power(const Range& b, const mpz_class& n) {
        if (sgn(n) == 0) return Range{rat(1), rat(1)};
        if (abs(n) > kMaxRangePower) return std::nullopt;
        const mpq_class m(abs(n));
        const bool even = mpz_even_p(n.get_mpz_t()) != 0;
        // The power of both ends of x, an absent end staying absent.
        auto powers = [&](const Range& x) -> std::optional<Range> {
            Range r;
            for (auto [from, to] : {std::pair{&x.lo, &r.lo}, std::pair{&x.hi, &r.hi}}) {
                if (!*from) continue;
                auto e = end_pow(**from, m);
                if (!e) return std::nullopt;
                *to = *e;
            }
            return r;
        };
        std::optional<Range> p;
        const int sb = side(b);
        if (sb != 0) {
            p = powers(sb > 0 ? b : negated(b));
            if (p && sb < 0 && !even) p = negated(*p);
        } else if (!even) {
            // Odd powers keep the order of the line.
            p = powers(b);
        } else {
            // Even ones of a range about 0: up to the larger of |lo|, |hi|.
            p = Range{rat(0), std::nullopt};
            if (b.lo && b.hi) {
                if (auto wider = end_le(end_neg(*b.lo), *b.hi)) {
                    auto top = end_pow(*wider ? *b.hi : end_neg(*b.lo), m);
                    if (!top) return std::nullopt;
                    p->hi = *top;
                }
            }
        }
        if (!p || sgn(n) > 0) return p;
        const int sp = side(*p);
        if (sp > 0) return reciprocal(*p);
        if (sp < 0) {
            auto r = reciprocal(negated(*p));
            if (!r) return std::nullopt;
            return negated(*r);
        }
        return std::nullopt;
    }

    // The range of f(a) for an increasing f from that of a: f of each
    // bounded end, `at_lo` and `at_hi` (the limits of f) for absent ones.
    Range increasing(Head f, const Range& a, std::optional<End> at_lo, std::optional<End> at_hi) {
        auto apply = [&](const End& e) -> End {
            if (!e.x && sgn(e.q) == 0 && HeadSet{Head::Atan, Head::Sqrt, Head::Sinh}.contains(f)) return e;
            if (!e.x && sgn(e.q) == 0 && f == Head::Exp) return rat(1);
            if (!e.x && e.q == 1 && f == Head::Log) return rat(0);
            return exact(pool_.func(f, {expr_of(e)}));
        };
        Range r{at_lo, at_hi};
        if (a.lo) r.lo = apply(*a.lo);
        if (a.hi) r.hi = apply(*a.hi);
        return r;
    }

    // Whether a product is a/(a + b) for a >= 0 and b >= 0, which lies in
    // [0, 1]: y/(y + 1) for y > 0.
    bool ratio_to_larger_sum(const Mul& m) {
        for (std::size_t i = 0; i < m.factors.size() && m.factors.size() >= 2; ++i) {
            const auto* p = std::get_if<Pow>(&pool_.node(m.factors[i]));
            if (p == nullptr || !is_integer_minus_one(pool_, p->exp)) continue;
            const auto* sum = std::get_if<Add>(&pool_.node(p->base));
            if (sum == nullptr) continue;
            std::vector<ExprId> rest;
            for (std::size_t j = 0; j < m.factors.size(); ++j)
                if (j != i) rest.push_back(m.factors[j]);
            const ExprId a = rest.size() == 1 ? rest[0] : pool_.mul(rest);
            if (std::find(sum->terms.begin(), sum->terms.end(), a) == sum->terms.end()) continue;
            auto nonnegative = [&](ExprId t) {
                auto r = range(t);
                return r && side(*r) > 0;
            };
            if (std::all_of(sum->terms.begin(), sum->terms.end(), nonnegative)) return true;
        }
        return false;
    }

    std::optional<Range> read_range(ExprId id, int depth) {
        const SignSet s = signs(id, depth);
        if (s == 0 || (s & kNonReal) != 0) return std::nullopt;
        if (auto v = number_value(id)) return Range{rat(*v), rat(*v)};
        if (constant(id)) return single_sign(s) ? std::optional<Range>(Range{exact(id), exact(id)}) : std::nullopt;
        // What the signs alone say.
        Range by_signs;
        if ((s & kNegative) == 0) by_signs.lo = rat(0);
        if ((s & kPositive) == 0) by_signs.hi = rat(0);
        const ExprData& d = pool_.node(id);
        if (const auto* a = std::get_if<Add>(&d)) {
            Range r{rat(0), rat(0)};
            for (ExprId t : a->terms) {
                auto tr = range(t, depth + 1);
                if (!tr) return by_signs;
                r.lo = r.lo && tr->lo ? std::optional<End>(end_add(*r.lo, *tr->lo)) : std::nullopt;
                r.hi = r.hi && tr->hi ? std::optional<End>(end_add(*r.hi, *tr->hi)) : std::nullopt;
            }
            return r;
        }
        if (const auto* m = std::get_if<Mul>(&d)) {
            if (ratio_to_larger_sum(*m)) return Range{rat(0), rat(1)};
            std::optional<Range> acc = Range{rat(1), rat(1)};
            for (ExprId f : m->factors) {
                auto r = range(f, depth + 1);
                if (!r) return by_signs;
                acc = product(*acc, *r);
                if (!acc) return by_signs;
            }
            return acc;
        }
        if (const auto* p = std::get_if<Pow>(&d)) {
            auto b = range(p->base, depth + 1);
            auto e = as_rational(pool_, p->exp);
            if (!b || !e) return by_signs;
            if (e->get_den() == 1) {
                auto r = integer_power(*b, e->get_num());
                return r ? *r : by_signs;
            }
            // A positive root of a value in [l, h], l >= 0: between the
            // roots of l and h.
            if (side(*b) <= 0 || sgn(*e) < 0) return by_signs;
            Range r{end_pow(*b->lo, *e), std::nullopt};
            if (b->hi) r.hi = end_pow(*b->hi, *e);
            return r.lo ? r : by_signs;
        }
        if (const auto* f = std::get_if<Func>(&d); f != nullptr && f->args.size() == 1) {
            const Head h = pool_.head(id);
            if (h == Head::Sin || h == Head::Cos) return Range{rat(-1), rat(1)};
            if (h == Head::Cosh) return Range{rat(1), std::nullopt};
            auto a = range(f->args[0], depth + 1);
            if (h == Head::Abs) {
                Range r{rat(0), std::nullopt};
                if (!a) return r;
                if (const int sa = side(*a); sa != 0) return sa > 0 ? *a : negated(*a);
                if (a->lo && a->hi) {
                    if (auto wider = end_le(end_neg(*a->lo), *a->hi)) r.hi = *wider ? *a->hi : end_neg(*a->lo);
                }
                return r;
            }
            if (!a) return by_signs;
            // Bounded and increasing: tanh and erf within [-1, 1], atan
            // within [-pi/2, pi/2].
            if (h == Head::Tanh || h == Head::Erf) {
                const int sa = side(*a);
                return Range{rat(sa > 0 ? 0 : -1), rat(sa < 0 ? 0 : 1)};
            }
            if (h == Head::Atan) {
                const End half_pi{0, mpq_class(1, 2), pool_.func(kernel::Head::Acos, {pool_.integer(-1)})};
                return increasing(h, *a, end_neg(half_pi), half_pi);
            }
            if (h == Head::Exp) return increasing(h, *a, rat(0), std::nullopt);
            if (h == Head::Sinh) return increasing(h, *a, std::nullopt, std::nullopt);
            if ((h == Head::Log || h == Head::Sqrt) && side(*a) > 0) {
                // log(0) is no bound: below every value.
                Range at = *a;
                if (h == Head::Log && end_sign(*a->lo).value_or(0) == 0) at.lo.reset();
                return increasing(h, at, std::nullopt, std::nullopt);
            }
        }
        return by_signs;
    }

    // gamma is positive on (0, oo); between the poles -n and -n + 1 below
    // 0 it has the sign (-1)^n, so at a negative a that is no integer the
    // sign (-1)^ceil(-a), and at 0, -1, -2, ... no value.
    SignSet gamma_signs(ExprId arg, SignSet a) {
        if (auto v = as_rational(pool_, arg)) {
            if (sgn(*v) > 0) return kPositive;
            mpz_class up;
            mpz_cdiv_q(up.get_mpz_t(), mpz_class(-v->get_num()).get_mpz_t(), v->get_den_mpz_t());
            if (v->get_den() == 1) return 0;
            return mpz_even_p(up.get_mpz_t()) ? kPositive : kNegative;
        }
        return a == kPositive ? kPositive : kAnySign;
    }

    // Whether a real constant lies outside [-1, 1], decided exactly.
    bool outside_unit_interval(ExprId a) {
        if (auto v = as_rational(pool_, a)) return abs(*v) > 1;
        if (decided(pool_.add({a, pool_.integer(-1)})) == kPositive) return true;
        return decided(pool_.add({a, pool_.integer(1)})) == kNegative;
    }

    static SignSet sign_bit(int s) { return s < 0 ? kNegative : s == 0 ? kZero : kPositive; }

    SignSet decided(ExprId id) { return decided(id, decisions_, kMaxSignDecisions); }

    // Each question counts against its own budget: `used` of at most `cap`.
    SignSet decided(ExprId id, int& used, int cap) {
        if (t_signs.serial != pool_.serial() || t_signs.signs.size() > kMaxCachedSigns) {
            t_signs.signs.clear();
            t_signs.serial = pool_.serial();
        }
        if (auto it = t_signs.signs.find(id); it != t_signs.signs.end()) return it->second;
        if (++used > cap) return kAnySign;
        if (!zero_) zero_.emplace(pool_);
        SignSet r = kAnySign;
        switch (zero_->constant_sign(id)) {
            case zero::Sign::Negative: r = kNegative; break;
            case zero::Sign::Zero: r = kZero; break;
            case zero::Sign::Positive: r = kPositive; break;
            case zero::Sign::NonReal: r = kNonReal; break;
            // A constant without a value has no sign at all.
            case zero::Sign::Unknown:
                if (zero::known_undefined(id, pool_)) r = 0;
                break;
        }
        t_signs.signs.emplace(id, r);
        return r;
    }

    const ExprPool& pool_;
    SafeHashMap<ExprId, Read> memo_;
    // The ranges read, by part; kept apart from the table, as a rational
    // does not move without the chance of a throw.
    SafeHashMap<ExprId, std::size_t> range_at_;
    std::vector<std::optional<Range>> ranges_;
    std::optional<zero::ZeroDecider> zero_;
    int parts_ = 0;
    int range_parts_ = 0;
    int decisions_ = 0;
    int range_decisions_ = 0;
};

// Whether the side condition Positive(e) of a logarithm rule is declined: it
// can hold for no value of the symbols, so that the rewrite would be true
// nowhere (log(-2·x) is not log(-2) + log(x), and log((-x^2 - 1)^2) is not
// 2·log(-x^2 - 1)); or e is a constant, which holds it or fails it once for
// all, and its sign is not decided positive (gamma(-1/2), abs(h) for an h
// that is 0 through an identity, exp(i)).
bool known_not_positive(ExprId e, SignReader& reader, const ExprPool& pool) {
    if (!zero::has_value(e, pool)) return true;
    const SignSet s = reader.signs(e);
    if (reader.is_constant(e)) return s != kPositive;
    return (s & kPositive) == 0 || reader.vanishes(e);
}

// Sample values of the symbols, in the order they are tried: small and
// large, of both signs (1/512 and 10^6 reach conditions such as
// 11/10 - log(y + 3) > 0 and x - 1000 > 0); each domain takes those it holds.
constexpr std::pair<long, long> kSampleValues[] = {
    {2, 1},   {-2, 1},   {1, 3},    {-1, 3},    {7, 10},  {-7, 10},      {1, 1},        {-1, 1}, {3, 1},
    {-3, 1},  {10, 1},   {-10, 1},  {1, 10},    {-1, 10}, {100, 1},      {-100, 1},     {1, 512}, {-1, 512},
    {64, 1},  {-64, 1},  {1000, 1}, {-1000, 1}, {5, 4},   {1000000, 1}, {-1000000, 1}, {0, 1}};

std::vector<mpq_class> sample_values(Domain d, std::size_t count) {
    std::vector<mpq_class> out;
    for (const auto& [n, k] : kSampleValues) {
        if (out.size() == count) break;
        const bool held = d == Domain::Positive      ? n > 0
                          : d == Domain::NonNegative ? n >= 0
                          : d == Domain::NonZero     ? n != 0
                          : d == Domain::Integer     ? k == 1
                                                     : true;
        if (held) out.emplace_back(n, k);
    }
    return out;
}

// Sample points tried for one question, at most, and their precision.
constexpr std::size_t kMaxSignSamples = 400;
constexpr std::uint32_t kSignSamplePrec = 128;

// Whether the parts are positive together at some sample point of their
// symbols' domains, shown by balls: a side condition that no point
// satisfies strictly is no condition to record (sin(x)·cos(x) - 1/2 > 0
// holds nowhere, though every bound of its terms allows it).
bool positive_somewhere(std::span<const ExprId> parts, const ExprPool& pool) {
    // The question about one part is asked at every pass: its answer is kept.
    thread_local SignCache cache;
    if (cache.serial != pool.serial() || cache.signs.size() > kMaxCachedSigns) {
        cache.signs.clear();
        cache.serial = pool.serial();
    }
    const bool one = parts.size() == 1;
    if (auto it = cache.signs.find(parts[0]); one && it != cache.signs.end()) return it->second != 0;
    std::set<ExprId> found;
    for (ExprId e : parts) poly::collect_free_symbols(e, pool, found);
    std::vector<ExprId> syms;
    for (ExprId v : found) {
        if (pool.is_imaginary_unit(v)) continue;
        // Real balls reach only the real points of a complex symbol, where
        // -c^2 - 1 > 0 fails although c = 2i satisfies it: such a part is
        // left to the sign reader alone.
        const auto* sym = std::get_if<Symbol>(&pool.node(v));
        if (sym == nullptr || sym->domain == Domain::Complex) return true;
        syms.push_back(v);
    }
    // Each symbol takes the first `per` values of its domain, in every
    // combination.
    std::size_t per = 1;
    if (!syms.empty()) {
        per = static_cast<std::size_t>(
            std::floor(std::pow(static_cast<double>(kMaxSignSamples), 1.0 / static_cast<double>(syms.size()))));
        per = std::max<std::size_t>(per, 2);
    }
    std::vector<std::vector<mpq_class>> values;
    for (ExprId v : syms) values.push_back(sample_values(std::get<Symbol>(pool.node(v)).domain, per));
    std::vector<std::size_t> at(syms.size(), 0);
    bool positive = false;
    for (std::size_t tried = 0; tried < kMaxSignSamples && !positive; ++tried) {
        poll_cancel();
        ball::BallEnv env(kSignSamplePrec, ball::BallFunctions::All);
        for (std::size_t k = 0; k < syms.size(); ++k)
            env.bind(syms[k], ball::ArbBall::from_rational(values[k][at[k]], kSignSamplePrec));
        positive = std::all_of(parts.begin(), parts.end(), [&](ExprId e) {
            auto b = env.eval(e, pool);
            return b && b->lo_f64() > 0;
        });
        std::size_t k = 0;
        while (k < at.size() && ++at[k] == values[k].size()) at[k++] = 0;
        if (k == at.size()) break;
    }
    if (one) cache.signs.emplace(parts[0], positive ? kPositive : 0);
    return positive;
}

}  // namespace

std::optional<Rewrite> LogOfProduct::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Log);
    if (!a) return std::nullopt;
    const auto* m = std::get_if<Mul>(&pool.node(*a));
    if (m == nullptr || m->factors.size() < 2) return std::nullopt;
    SignReader reader(pool);
    // The conditions hold together only where the product is positive too:
    // x > 0 and -x > 0 hold nowhere.
    if (known_not_positive(*a, reader, pool)) return std::nullopt;
    std::vector<ExprId> open;
    for (ExprId f : m->factors) {
        if (known_not_positive(f, reader, pool)) return std::nullopt;
        if (!reader.is_constant(f)) open.push_back(f);
    }
    if (!open.empty() && !positive_somewhere(open, pool)) return std::nullopt;
    std::vector<ExprId> logs;
    std::vector<SideCondition> conditions;
    for (ExprId f : m->factors) {
        logs.push_back(pool.func(kernel::Head::Log, {f}));
        conditions.push_back(SideCondition::positive(f));
    }
    ExprId out = pool.add(std::move(logs));
    DerivationLog log;
    log.push_back(RewriteStep{kName, id, out, std::move(conditions)});
    return Rewrite{out, std::move(log)};
}

std::optional<Rewrite> LogOfPow::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Log);
    if (!a) return std::nullopt;
    const auto* p = std::get_if<Pow>(&pool.node(*a));
    if (p == nullptr) return std::nullopt;
    // Even for b > 0, log(b^e) = e·log(b) needs Im(e·log b) in (-pi, pi]:
    // log(2^(10i)) is not 10i·log(2).
    if (!is_known_real(p->exp, pool)) return std::nullopt;
    SignReader reader(pool);
    if (known_not_positive(p->base, reader, pool)) return std::nullopt;
    if (!reader.is_constant(p->base) && !positive_somewhere(std::span(&p->base, 1), pool))
        return std::nullopt;
    ExprId out = pool.mul({p->exp, pool.func(kernel::Head::Log, {p->base})});
    // log(b^e) = e·log(b) fails for b < 0 with even e: the step says what it assumed.
    DerivationLog log;
    log.push_back(RewriteStep{kName, id, out, {SideCondition::positive(p->base)}});
    return Rewrite{out, std::move(log)};
}

}  // namespace quenlith::simplify
