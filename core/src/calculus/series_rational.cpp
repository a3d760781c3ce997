#include "calculus/series_rational.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "flint/qseries.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace {

using flint::QSeries;
using kernel::ExprId;
using kernel::ExprPool;

// Absolute precision of an expansion known exactly (a polynomial).
constexpr std::int64_t kExact = std::numeric_limits<std::int64_t>::max() / 4;
// Largest valuation, in units of the variable, that an expansion may carry;
// TaylorExpansion holds it in 32 bits.
constexpr std::int64_t kMaxValuation = std::int64_t{1} << 30;
// Most terms of one sum (factors of one product), nested ones included, that
// are searched for constant parts cancelling together.
constexpr std::size_t kMaxRegroupTerms = 4096;
// Largest denominator of the fractional exponents met on the way.
constexpr std::int64_t kMaxRamification = 64;

// Σ c_i h^((v + i)/d) + O(h^(prec/d)), with c(0) != 0 unless c is zero. A
// zero c with a finite prec says only that the value is O(h^(prec/d)); with
// prec = kExact it is exactly zero.
struct Ser {
    std::int64_t v = 0;
    QSeries c;
    std::int64_t prec = kExact;
    std::int64_t d = 1;

    bool exact() const { return prec >= kExact; }
    bool exact_zero() const { return exact() && c.is_zero(); }
    bool unknown() const { return !exact() && c.is_zero(); }
    // Relative precision: the number of terms known from v on.
    std::int64_t rel() const { return exact() ? kExact : prec - v; }
};

enum class Fail : std::uint8_t { None, Outside, Singular, Precision };

std::uint64_t log2_ceil(std::uint64_t n) { return n <= 1 ? 1 : static_cast<std::uint64_t>(std::bit_width(n - 1)); }

std::uint64_t rational_bits(const mpq_class& q) {
    return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// The q-th root of c > 0 when it is rational.
std::optional<mpq_class> rational_root(const mpq_class& c, unsigned long q) {
    if (sgn(c) <= 0) return std::nullopt;
    mpz_class a, b;
    if (mpz_root(a.get_mpz_t(), c.get_num_mpz_t(), q) == 0) return std::nullopt;
    if (mpz_root(b.get_mpz_t(), c.get_den_mpz_t(), q) == 0) return std::nullopt;
    return mpq_class(a, b);
}

std::optional<QSeries::Fn> elementary_fn(std::string_view name) {
    using Fn = QSeries::Fn;
    static constexpr std::pair<std::string_view, Fn> kFns[] = {
        {"sin", Fn::Sin},   {"cos", Fn::Cos},   {"tan", Fn::Tan},   {"sinh", Fn::Sinh},
        {"cosh", Fn::Cosh}, {"tanh", Fn::Tanh}, {"asin", Fn::Asin}, {"atan", Fn::Atan},
    };
    for (const auto& [n, fn] : kFns)
        if (name == n) return fn;
    return std::nullopt;
}

bool has_expansion(std::string_view name) {
    return name == "exp" || name == "log" || name == "sqrt" || name == "abs" || elementary_fn(name).has_value();
}

// What the walk before the arithmetic found: how often each node is read as
// an operand, and the parts free of h that are rational constants.
struct Plan {
    absl::flat_hash_map<ExprId, std::uint32_t> uses;
    absl::flat_hash_map<ExprId, mpq_class> constants;
    // Sums and products whose terms free of h are read as one constant.
    absl::flat_hash_map<ExprId, std::vector<ExprId>> regrouped;
};

class Engine {
public:
    Engine(const ExprPool& pool, ExprId h, std::int64_t rel, const Plan& plan)
        : pool_(pool), h_(h), rel_(rel), constants_(plan.constants), regrouped_(plan.regrouped),
          remaining_(plan.uses) {}

    Fail fail() const { return fail_; }

    // The expansion of root; nothing when the walk failed (see fail()).
    std::optional<Ser> run(ExprId root) {
        std::vector<std::pair<ExprId, bool>> stack{{root, false}};
        while (!stack.empty() && fail_ == Fail::None) {
            auto [id, expanded] = stack.back();
            if (done_.contains(id)) {
                stack.pop_back();
                continue;
            }
            if (!expanded) {
                stack.back().second = true;
                for (ExprId k : operands(id))
                    if (!done_.contains(k)) stack.push_back({k, false});
                continue;
            }
            stack.pop_back();
            std::optional<Ser> s = node(id);
            if (!s) {
                if (fail_ == Fail::None) fail_ = Fail::Outside;
                break;
            }
            if (fail_ == Fail::None) done_.emplace(id, std::move(*s));
        }
        if (fail_ != Fail::None) return std::nullopt;
        auto it = done_.find(root);
        if (it == done_.end()) return std::nullopt;
        return std::move(it->second);
    }

    // The operands whose expansions a node is built from, in the order
    // needed; the same as plan_walk sees.
    static std::vector<ExprId> operands_of(const ExprPool& pool, ExprId id) {
        const kernel::ExprData& d = pool.node(id);
        if (const auto* a = std::get_if<kernel::Add>(&d)) return a->terms;
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return m->factors;
        if (const auto* p = std::get_if<kernel::Pow>(&d)) return {p->base};
        if (const auto* f = std::get_if<kernel::Func>(&d)) return f->args;
        return {};
    }

private:
    std::vector<ExprId> operands(ExprId id) const {
        if (id == h_ || constants_.contains(id)) return {};
        if (auto it = regrouped_.find(id); it != regrouped_.end()) return it->second;
        return operands_of(pool_, id);
    }

    // The expansion of one operand, released from the memo after its last use.
    Ser take(ExprId id) {
        auto it = done_.find(id);
        auto left = remaining_.find(id);
        if (left != remaining_.end() && left->second > 1) {
            --left->second;
            return copy(it->second);
        }
        Ser s = std::move(it->second);
        done_.erase(it);
        return s;
    }

    static Ser copy(const Ser& s) { return Ser{s.v, s.c.clone(), s.prec, s.d}; }

    std::optional<Ser> outside() {
        fail_ = Fail::Outside;
        return std::nullopt;
    }
    std::optional<Ser> singular() {
        fail_ = Fail::Singular;
        return std::nullopt;
    }
    std::optional<Ser> need_precision() {
        fail_ = Fail::Precision;
        return std::nullopt;
    }
    bool too_big(std::uint64_t estimate) {
        if (estimate <= kMaxSeriesCoefficientBits) return false;
        fail_ = Fail::Outside;
        return true;
    }

    std::int64_t budget(const Ser& s) const { return rel_ * s.d; }

    static Ser constant(const mpq_class& q) {
        Ser s;
        if (sgn(q) != 0) s.c = QSeries::constant(q);
        return s;
    }

    // Strips leading zeros and cuts the expansion to the working precision.
    bool normalise(Ser& s) {
        const std::int64_t z = s.c.lowest_index();
        if (s.c.is_zero()) {
            if (!s.exact()) s.v = s.prec;
        } else {
            s.c.shift_down(z);
            s.v += z;
            const std::int64_t cap = s.v + budget(s);
            if (!s.exact() || s.c.length() > budget(s)) s.prec = std::min(s.prec, cap);
            s.c.truncate(s.prec - s.v);
        }
        if (std::llabs(s.v) > kMaxValuation * s.d) {
            fail_ = Fail::Outside;
            return false;
        }
        return true;
    }

    bool align(Ser& a, Ser& b) {
        if (a.d == b.d) return true;
        const std::int64_t d = std::lcm(a.d, b.d);
        if (d > kMaxRamification) {
            fail_ = Fail::Outside;
            return false;
        }
        inflate(a, d / a.d);
        inflate(b, d / b.d);
        return true;
    }

    static void inflate(Ser& s, std::int64_t k) {
        if (k == 1) return;
        s.c.inflate(k);
        s.v *= k;
        if (!s.exact()) s.prec *= k;
        s.d *= k;
    }

    std::optional<Ser> add(Ser a, Ser b) {
        if (a.exact_zero()) return b;
        if (b.exact_zero()) return a;
        if (!align(a, b)) return std::nullopt;
        if (too_big(a.c.bits() + b.c.bits() + 1)) return std::nullopt;
        Ser r;
        r.d = a.d;
        r.v = std::min(a.v, b.v);
        r.prec = std::min(a.prec, b.prec);
        // Terms at or past the precision, or past the working budget, are
        // dropped before shifting, so h^(10^9) + 1 costs nothing; a sum of
        // polynomials that fits the budget stays exact.
        const std::int64_t end = std::max(a.v + a.c.length(), b.v + b.c.length());
        std::int64_t limit = std::min(r.prec, r.v + budget(r));
        if (r.exact() && end <= limit)
            limit = end;
        else
            r.prec = limit;
        auto placed = [&](Ser& s) {
            if (s.v >= limit) return QSeries();
            s.c.truncate(limit - s.v);
            s.c.shift_up(s.v - r.v);
            return std::move(s.c);
        };
        QSeries pa = placed(a), pb = placed(b);
        r.c = QSeries::add(pa, pb);
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    static bool is_one(const Ser& s) {
        return s.exact() && s.v == 0 && s.d == 1 && s.c.length() == 1 && s.c.coefficient(0) == 1;
    }

    std::optional<Ser> mul(Ser a, Ser b) {
        if (a.exact_zero() || b.exact_zero()) return Ser{};
        if (is_one(a)) return b;
        if (is_one(b)) return a;
        if (!align(a, b)) return std::nullopt;
        Ser r;
        r.d = a.d;
        r.v = a.v + b.v;
        std::int64_t n = std::min(a.rel(), b.rel());
        if (n >= kExact) {
            n = a.c.length() + b.c.length() - 1;
            if (n > budget(r)) {
                n = budget(r);
                r.prec = r.v + n;
            }
        } else {
            n = std::min(n, budget(r));
            r.prec = r.v + n;
        }
        if (too_big(a.c.bits() + b.c.bits() + log2_ceil(static_cast<std::uint64_t>(n) + 1))) return std::nullopt;
        r.c = QSeries::mul(a.c, b.c, n);
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    std::optional<Ser> inverse(Ser a) {
        if (a.exact_zero()) return singular();
        if (a.unknown()) return need_precision();
        Ser r;
        r.d = a.d;
        r.v = -a.v;
        if (a.exact() && a.c.length() == 1) {
            r.c = QSeries::constant(1 / a.c.coefficient(0));
            return r;
        }
        const std::int64_t n = std::min(a.rel(), budget(r));
        if (too_big(static_cast<std::uint64_t>(n) * (a.c.bits() + log2_ceil(static_cast<std::uint64_t>(n)) + 1)))
            return std::nullopt;
        r.c = QSeries::inverse(a.c, n);
        r.prec = r.v + n;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    std::optional<Ser> power(Ser a, const mpz_class& e) {
        if (sgn(e) == 0) {
            // 0^0 reads 1 as the pool's constant folding does, but an
            // expansion that is only known to be small stays unknown.
            if (a.unknown()) return need_precision();
            return constant(mpq_class(1));
        }
        if (sgn(e) < 0) {
            auto p = power(std::move(a), -e);
            if (!p) return std::nullopt;
            return inverse(std::move(*p));
        }
        if (a.exact_zero() || e == 1) return a;
        if (!e.fits_slong_p() || e > kMaxValuation) return outside();
        const auto k = static_cast<std::int64_t>(e.get_si());
        if (a.unknown()) {
            if (a.v <= 0) return need_precision();
            if (a.v > kMaxValuation * a.d / k) return outside();
            a.v *= k;
            a.prec = a.v;
            return a;
        }
        if (std::llabs(a.v) > kMaxValuation * a.d / k) return outside();
        Ser r;
        r.d = a.d;
        r.v = a.v * k;
        std::int64_t n;
        if (a.exact() && (a.c.length() - 1) <= (budget(r) - 1) / k) {
            n = (a.c.length() - 1) * k + 1;
        } else {
            n = std::min(a.rel(), budget(r));
            r.prec = r.v + n;
        }
        // Bits that c0^k adds to every coefficient; none for c0 = ±1.
        const std::uint64_t c0 = rational_bits(a.c.coefficient(0)) - 2;
        const auto uk = static_cast<std::uint64_t>(k);
        if (c0 > kMaxSeriesCoefficientBits / uk) return outside();
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(uk * c0 + un * (a.c.bits() + log2_ceil(uk) + log2_ceil(un) + 2))) return std::nullopt;
        r.c = QSeries::pow(a.c, uk, n);
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    // a^(p/q) for q > 1: for h > 0 on the principal branch, exact where the
    // leading coefficient has a rational power and the leading exponent lies
    // in (-1, 1], where (h^t)^(p/q) = h^(t p/q) holds for both signs of h.
    std::optional<Ser> root_power(Ser a, const mpq_class& alpha) {
        if (a.exact_zero()) {
            if (sgn(alpha) > 0) return Ser{};
            return singular();
        }
        if (a.unknown()) return need_precision();
        if (a.v <= -a.d || a.v > a.d) return outside();
        const mpz_class& q = alpha.get_den();
        if (!q.fits_ulong_p() || !alpha.get_num().fits_slong_p()) return outside();
        const mpq_class c0 = a.c.coefficient(0);
        auto root = rational_root(c0, q.get_ui());
        if (!root) return outside();
        const long p = alpha.get_num().get_si();
        const std::uint64_t up = static_cast<std::uint64_t>(p < 0 ? -p : p);
        if (up != 0 && rational_bits(*root) > kMaxSeriesCoefficientBits / up) return outside();
        mpq_class scale;
        mpz_pow_ui(scale.get_num_mpz_t(), root->get_num_mpz_t(), up);
        mpz_pow_ui(scale.get_den_mpz_t(), root->get_den_mpz_t(), up);
        if (p < 0) scale = 1 / scale;
        // The leading exponent v/d · p/q and the new exponent denominator.
        mpq_class lead(mpz_class(a.v) * alpha.get_num(), mpz_class(a.d) * q);
        lead.canonicalize();
        if (!lead.get_den().fits_slong_p()) return outside();
        const std::int64_t d = std::lcm(a.d, static_cast<std::int64_t>(lead.get_den().get_si()));
        if (d > kMaxRamification) return outside();
        const std::int64_t n = std::min(a.rel(), budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + rational_bits(alpha) + log2_ceil(un) + 2) + rational_bits(scale)))
            return std::nullopt;
        QSeries u = std::move(a.c);
        u.scale(1 / c0);
        QSeries lg = QSeries::log(u, n);
        lg.scale(alpha);
        Ser r;
        r.c = QSeries::exp(lg, n);
        r.c.scale(scale);
        r.d = a.d;
        r.v = 0;
        r.prec = n;
        inflate(r, d / a.d);
        mpq_class v = lead * d;
        r.v = v.get_num().get_si();
        r.prec += r.v;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    // f(a) for a function analytic at 0 with a rational value there only at
    // 0: the argument must vanish at the point.
    std::optional<Ser> analytic(QSeries::Fn f, bool is_exp, Ser a) {
        if (a.unknown() && a.v <= 0) return need_precision();
        const bool zero = a.exact_zero();
        if (!zero && a.v <= 0) return outside();
        const std::int64_t n = std::min(zero ? std::int64_t{1} : a.prec, budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + log2_ceil(un) + 2))) return std::nullopt;
        QSeries arg;
        if (a.v < n) {
            arg = std::move(a.c);
            arg.truncate(n - a.v);
            arg.shift_up(a.v);
        }
        Ser r;
        r.d = a.d;
        r.c = is_exp ? QSeries::exp(arg, n) : QSeries::elementary(f, arg, n);
        r.prec = zero ? kExact : n;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    std::optional<Ser> log(Ser a) {
        if (a.exact_zero()) return singular();
        if (a.unknown()) return need_precision();
        if (a.v != 0 || a.c.coefficient(0) != 1) return outside();
        if (a.exact() && a.c.length() == 1) return Ser{};
        const std::int64_t n = std::min(a.rel(), budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + log2_ceil(un) + 2))) return std::nullopt;
        Ser r;
        r.d = a.d;
        r.c = QSeries::log(a.c, n);
        r.prec = n;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    // |a| for real h, where it is the expansion times the sign of its leading
    // coefficient: an even leading exponent, or a nonzero constant term.
    std::optional<Ser> abs(Ser a) {
        if (a.exact_zero()) return a;
        if (a.unknown()) return need_precision();
        if (a.d != 1 || a.v % 2 != 0) return outside();
        if (a.c.coefficient_sign(0) < 0) a.c.negate();
        return a;
    }

    std::optional<Ser> node(ExprId id) {
        if (auto it = constants_.find(id); it != constants_.end()) {
            if (too_big(rational_bits(it->second))) return std::nullopt;
            return constant(it->second);
        }
        if (id == h_) {
            Ser s;
            s.v = 1;
            s.c = QSeries::constant(mpq_class(1));
            return s;
        }
        const kernel::ExprData& d = pool_.node(id);
        if (const auto* i = std::get_if<kernel::Integer>(&d)) {
            if (too_big(mpz_sizeinbase(i->value.get_mpz_t(), 2))) return std::nullopt;
            return constant(mpq_class(i->value));
        }
        if (const auto* q = std::get_if<kernel::Rational>(&d)) {
            if (too_big(rational_bits(q->value))) return std::nullopt;
            return constant(q->value);
        }
        auto regrouped = regrouped_.find(id);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            std::optional<Ser> acc = Ser{};
            for (ExprId t : regrouped != regrouped_.end() ? regrouped->second : a->terms) {
                acc = add(std::move(*acc), take(t));
                if (!acc) return std::nullopt;
            }
            return acc;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            std::optional<Ser> acc = constant(mpq_class(1));
            for (ExprId f : regrouped != regrouped_.end() ? regrouped->second : m->factors) {
                acc = mul(std::move(*acc), take(f));
                if (!acc) return std::nullopt;
            }
            return acc;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const kernel::ExprData& ed = pool_.node(p->exp);
            if (const auto* i = std::get_if<kernel::Integer>(&ed)) return power(take(p->base), i->value);
            if (const auto* q = std::get_if<kernel::Rational>(&ed)) {
                if (q->value.get_den() == 1) return power(take(p->base), q->value.get_num());
                return root_power(take(p->base), q->value);
            }
            return outside();
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() != 1) return outside();
            const std::string_view name = f->name;
            if (name == "exp") return analytic(QSeries::Fn::Sin, true, take(f->args[0]));
            if (name == "log") return log(take(f->args[0]));
            if (name == "sqrt") return root_power(take(f->args[0]), mpq_class(1, 2));
            if (name == "abs") return abs(take(f->args[0]));
            if (auto fn = elementary_fn(name)) return analytic(*fn, false, take(f->args[0]));
            return outside();
        }
        return outside();
    }

    const ExprPool& pool_;
    ExprId h_;
    std::int64_t rel_;
    const absl::flat_hash_map<ExprId, mpq_class>& constants_;
    const absl::flat_hash_map<ExprId, std::vector<ExprId>>& regrouped_;
    Fail fail_ = Fail::None;
    absl::flat_hash_map<ExprId, Ser> done_;
    absl::flat_hash_map<ExprId, std::uint32_t> remaining_;
};

// Whether each node reached from root holds h; node kinds the route does
// not enter count as holding it, so that they are never taken for constants.
absl::flat_hash_map<ExprId, bool> holds_var(ExprId root, ExprId h, const ExprPool& pool) {
    absl::flat_hash_map<ExprId, bool> holds;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (holds.contains(id)) {
            stack.pop_back();
            continue;
        }
        const kernel::Tag t = pool.tag(id);
        const bool inner = t == kernel::Tag::Add || t == kernel::Tag::Mul || t == kernel::Tag::Pow ||
                           t == kernel::Tag::Func;
        if (id == h || !inner) {
            stack.pop_back();
            holds.emplace(id, id == h || (t != kernel::Tag::Integer && t != kernel::Tag::Rational &&
                                          t != kernel::Tag::Symbol && t != kernel::Tag::Float));
            continue;
        }
        std::vector<ExprId> kids = kernel::children(pool, id);
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : kids)
                if (!holds.contains(k)) stack.push_back({k, false});
            continue;
        }
        stack.pop_back();
        bool any = false;
        for (ExprId k : kids) any = any || holds.at(k);
        holds.emplace(id, any);
    }
    return holds;
}

// How often each node is read as an operand, and whether every node is of a
// kind the route can expand; nothing when one is not, before any arithmetic.
// Parts free of h that are no plain numbers (sqrt(4), y/4 - y/4) are read as
// constants where the exact zero decision gives them a rational value.
std::optional<Plan> plan_walk(ExprId root, ExprId h, const ExprPool& pool, bool decide_constants) {
    Plan plan;
    std::optional<absl::flat_hash_map<ExprId, bool>> holds;
    std::optional<zero::ZeroDecider> zd;
    // The flag marks nodes under a constant part that had no rational value:
    // their own parts are not asked again.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    plan.uses.emplace(root, 1);
    while (!stack.empty()) {
        auto [id, asked] = stack.back();
        stack.pop_back();
        if (id == h || plan.constants.contains(id)) continue;
        const kernel::ExprData& d = pool.node(id);
        const kernel::Tag tag = kernel::tag_of(d);
        if (!decide_constants) asked = true;
        if (!asked && tag != kernel::Tag::Integer && tag != kernel::Tag::Rational) {
            if (!holds) holds = holds_var(root, h, pool);
            if (!holds->at(id)) {
                if (!zd) zd.emplace(pool);
                if (auto v = zd->exact_rational(id)) {
                    plan.constants.emplace(id, std::move(*v));
                    continue;
                }
                asked = true;
            }
        }
        std::vector<ExprId> ops = Engine::operands_of(pool, id);
        if (!asked && (tag == kernel::Tag::Add || tag == kernel::Tag::Mul)) {
            // Terms free of h may cancel only together (y/4 - y/4 + x),
            // also across nested sums (products) of the same kind.
            std::vector<ExprId> flat, free, rest;
            std::vector<ExprId> todo(ops.rbegin(), ops.rend());
            while (!todo.empty() && flat.size() <= kMaxRegroupTerms) {
                ExprId k = todo.back();
                todo.pop_back();
                if (k != h && pool.tag(k) == tag && holds->at(k)) {
                    std::vector<ExprId> more = Engine::operands_of(pool, k);
                    todo.insert(todo.end(), more.rbegin(), more.rend());
                } else {
                    flat.push_back(k);
                }
            }
            if (!todo.empty()) flat.clear();
            bool plain = true;
            for (ExprId k : flat) {
                if (k != h && !holds->at(k)) {
                    free.push_back(k);
                    plain = plain && (pool.tag(k) == kernel::Tag::Integer || pool.tag(k) == kernel::Tag::Rational);
                } else {
                    rest.push_back(k);
                }
            }
            if (free.size() >= 2 && !plain && !rest.empty()) {
                if (!zd) zd.emplace(pool);
                ExprId g = tag == kernel::Tag::Add ? pool.add(free) : pool.mul(free);
                if (auto v = zd->exact_rational(g)) {
                    plan.constants.emplace(g, std::move(*v));
                    rest.push_back(g);
                    ops = rest;
                    plan.regrouped.emplace(id, ops);
                }
            }
        }
        switch (tag) {
            case kernel::Tag::Integer:
            case kernel::Tag::Rational:
            case kernel::Tag::Add:
            case kernel::Tag::Mul: break;
            case kernel::Tag::Pow: {
                const kernel::Tag t = kernel::tag_of(pool.node(std::get<kernel::Pow>(d).exp));
                if (t != kernel::Tag::Integer && t != kernel::Tag::Rational) return std::nullopt;
                break;
            }
            case kernel::Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                if (f.args.size() != 1 || !has_expansion(f.name)) return std::nullopt;
                break;
            }
            default: return std::nullopt;
        }
        for (ExprId k : ops) {
            auto [it, fresh] = plan.uses.try_emplace(k, 0);
            ++it->second;
            if (fresh) stack.push_back({k, asked});
        }
    }
    return plan;
}

RationalExpansion expand(ExprId e, ExprId h, std::uint32_t order, const Plan& plan, const ExprPool& pool) {
    RationalExpansion out;
    const std::int64_t n = order;
    // Cancellation in sums and poles cost relative precision; each retry
    // adds what the last one lacked and a little more, up to twice the
    // order and a little more.
    const std::int64_t max_rel = 2 * n + 16;
    std::int64_t rel = n;
    while (true) {
        Engine eng(pool, h, rel, plan);
        std::optional<Ser> r = eng.run(e);
        std::int64_t want = 0;
        if (r) {
            if (r->d > 1) {
                // A nonzero term of fractional degree: a branch point.
                const std::int64_t len = r->c.length();
                for (std::int64_t i = 0; i < len; ++i)
                    if (r->c.coefficient_sign(i) != 0 && (r->v + i) % r->d != 0) {
                        out.status = RationalExpansion::Status::Singular;
                        return out;
                    }
                const std::int64_t shift = ((r->v % r->d) + r->d) % r->d;
                r->c.shift_up(shift);
                r->c.deflate(r->d);
                r->v = (r->v - shift) / r->d;
                if (!r->exact()) r->prec = r->prec >= 0 ? r->prec / r->d : -((-r->prec + r->d - 1) / r->d);
                r->d = 1;
            }
            const std::int64_t low = r->c.is_zero() ? 0 : std::min<std::int64_t>(r->v, 0);
            if (r->exact() || r->prec >= low + n) {
                out.status = RationalExpansion::Status::Ok;
                out.low = low;
                out.coeffs.resize(static_cast<std::size_t>(n));
                const std::int64_t len = r->c.length();
                for (std::int64_t i = 0; i < len; ++i) {
                    const std::int64_t at = r->v + i - low;
                    if (at >= 0 && at < n) out.coeffs[static_cast<std::size_t>(at)] = r->c.coefficient(i);
                }
                return out;
            }
            want = low + n - r->prec;
        } else if (eng.fail() == Fail::Singular) {
            out.status = RationalExpansion::Status::Singular;
            return out;
        } else if (eng.fail() != Fail::Precision) {
            return out;
        }
        if (rel >= max_rel) return out;
        rel = std::min(max_rel, rel + std::max<std::int64_t>(want + 2, rel / 4 + 1));
    }
}

}  // namespace

RationalExpansion rational_expansion(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool) {
    // Plain numbers first; the exact zero decision is asked about the parts
    // free of h only when that does not do.
    if (auto plan = plan_walk(e, h, pool, false)) {
        RationalExpansion out = expand(e, h, order, *plan, pool);
        if (out.status != RationalExpansion::Status::Outside) return out;
    }
    auto plan = plan_walk(e, h, pool, true);
    if (!plan || plan->constants.empty()) return {};
    return expand(e, h, order, *plan, pool);
}

}  // namespace quenlith::calculus
