#include "calculus/limit.hpp"

#include "calculus/gruntz.hpp"

#include "base/cancel.hpp"
#include "base/hash_map.hpp"

#include <algorithm>

#include "calculus/branch_cuts.hpp"
#include "calculus/limit_continuity.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "diff/diff.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

inline constexpr std::uint32_t kLimitSeriesOrder = 32;

std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, CutApproach cuts,
                                          const ExprPool& pool);
StrategyResult limit_at_step(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool);
StrategyResult limit_by_leading_term(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);
StrategyResult limit_through_infinity(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                                      const ExprPool& pool);
bool nonvanishing_near(ExprId u, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);
bool defined_by_parts_near(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);

// Moves of a point between ±oo and a finite one active on this thread: a
// finite point is moved to +oo only outside every such move, since moving
// back the point just moved from ends where the chain began.
thread_local std::uint32_t t_point_moves = 0;

class PointMoveScope {
public:
    PointMoveScope() { ++t_point_moves; }
    ~PointMoveScope() { --t_point_moves; }
    PointMoveScope(const PointMoveScope&) = delete;
    PointMoveScope& operator=(const PointMoveScope&) = delete;
};

ExprId substitute(ExprId expr, ExprId var, ExprId value, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(var, value);
    return k::subs(expr, m, pool);
}

// Whether expr has a value at the points near `point` on the side(s) of
// dir: at var = point ± t for a generic t > 0 the definedness decision
// finds every part defined, or, at a finite point, the parts that must not
// vanish are shown nonzero near it.
bool defined_near(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    ExprId t = pool.internal_symbol("lt_near", k::Domain::Positive);
    ExprId minus_t = pool.mul({pool.integer(-1), t});
    // Near ±oo: at var = t and var = -t, t large.
    if (is_infinity(point, pool) || is_neg_infinity(point, pool)) {
        ExprId at = is_infinity(point, pool) ? t : minus_t;
        return zero::decide_definedness(substitute(expr, var, at, pool), pool) == zero::Definedness::Defined;
    }
    for (bool above : {true, false}) {
        if ((above && dir == LimitDirection::Minus) || (!above && dir == LimitDirection::Plus)) continue;
        ExprId off = above ? t : minus_t;
        ExprId at = k::is_integer_zero(pool, point) ? off : pool.add({point, off});
        if (zero::decide_definedness(substitute(expr, var, at, pool), pool) != zero::Definedness::Defined)
            return defined_by_parts_near(expr, var, point, dir, pool);
    }
    return true;
}

std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, CutApproach cuts,
                                          const ExprPool& pool) {
    // A step function at its jump, a function whose argument leaves its
    // branch cut there for a side other than the one whose limit its value
    // is, or a piecewise at the boundary of a condition has a value but not
    // the limit.
    if (step_jump(expr, var, point, pool) ||
        (cuts != CutApproach::Clear && cuts != CutApproach::FromValueSide) ||
        relation_at_boundary(expr, var, point, pool))
        return std::nullopt;
    // 0^u with u tending to 0 is 0 on one side of u = 0 and has no value on
    // the other: its value 0^0 = 1 at the point is no limit.
    // One memo for every power: exponents and bases are shared in the DAG.
    k::FreeMemo free;
    auto holds_var = [&](ExprId e) {
        return !k::free_of(pool, e, var, k::Through::Every, k::Binders::Respect, free);
    };
    const bool zero_to_zero = k::any_node(pool, expr, [&](ExprId e) {
        const auto* pw = std::get_if<k::Pow>(&pool.node(e));
        return pw != nullptr && holds_var(pw->exp) && !holds_var(pw->base) &&
               simplifies_to_zero(pw->base, pool) &&
               simplifies_to_zero(substitute(pw->exp, var, point, pool), pool);
    });
    if (zero_to_zero) return std::nullopt;
    ExprId at = substitute(expr, var, point, pool);
    // A value holding 1/0, 0^(-1/2), log(0), a pole or an infinity is an
    // indeterminate form or a pole, not a limit; so is one holding a part not
    // shown defined (tan(2·atan(1))), which the simplifier may absorb by a
    // zero factor: the value is decided before it is simplified.
    if (zero::decide_definedness(at, pool) != zero::Definedness::Defined) return std::nullopt;
    ExprId y = fold_special_values(simp(at, pool), pool);
    if (!contains_var(y, var, pool) && zero::decide_definedness(y, pool) == zero::Definedness::Defined) return y;
    return std::nullopt;
}

// The side from which u approaches its value c at the point: the sign of
// u - c there, read off the leading term of its expansion.
std::optional<int> approach_side(ExprId u, const mpq_class& c, ExprId var, ExprId point, LimitDirection dir,
                                 const ExprPool& pool) {
    ExprId c_node = pool.number(c);
    ExprId d = pool.add({u, pool.mul({pool.integer(-1), c_node})});
    auto t = taylor_coefficients(d, var, point, kLimitSeriesOrder, pool);
    if (!t) return std::nullopt;
    zero::ZeroDecider z(pool);
    for (std::size_t i = 0; i < t->coeffs.size(); ++i) {
        switch (z.decide(t->coeffs[i])) {
            case zero::ZeroAnswer::Zero: continue;
            case zero::ZeroAnswer::Unknown: return std::nullopt;
            case zero::ZeroAnswer::NonZero: break;
        }
        auto s = decided_sign(t->coeffs[i], pool);
        if (!s) return std::nullopt;
        std::int64_t k = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i);
        if (k % 2 != 0) {
            // The two sides differ: only a one-sided limit has a value.
            if (dir == LimitDirection::TwoSided) return std::nullopt;
            if (dir == LimitDirection::Minus) return -*s;
        }
        return *s;
    }
    return std::nullopt;
}

// pi as 4·atan(1).
ExprId pi_constant(const ExprPool& pool) {
    return pool.mul({pool.integer(4), pool.func(k::Head::Atan, {pool.integer(1)})});
}

// atan2(u, v) where v < 0, with u of sign `side`: atan(u/v) + pi for u > 0
// and atan(u/v) - pi for u < 0.
ExprId atan2_off_cut(ExprId u, ExprId v, int side, const ExprPool& pool) {
    ExprId ratio = pool.mul({u, pool.pow(v, pool.integer(-1))});
    return pool.add({pool.func(k::Head::Atan, {ratio}), pool.mul({pool.integer(side), pi_constant(pool)})});
}

// The side of c from which u comes at the point, where u - c has no
// expansion there (exp(-1/x) at 0, any u at ±oo): read off the limit of
// u - c, one of a sign when the jump is at 0 (u then stays off it), or 0,
// where the side is that of the infinite limit of 1/(u - c).
std::optional<int> side_by_limits(ExprId u, const mpq_class& c, bool jump_at_zero, ExprId var, ExprId point,
                                  LimitDirection dir, std::uint32_t depth, const ExprPool& pool) {
    ExprId gap = simp(pool.add({u, pool.mul({pool.integer(-1), pool.number(c)})}), pool);
    auto l = limit_rec(gap, var, point, dir, depth + 1, pool);
    if (!l) return std::nullopt;
    if (jump_at_zero && is_infinity(*l, pool)) return 1;
    if (jump_at_zero && is_neg_infinity(*l, pool)) return -1;
    if (!is_finite_limit(*l, var, pool)) return std::nullopt;
    if (zero::decide_zero(*l, pool) != zero::ZeroAnswer::Zero)
        return jump_at_zero ? decided_sign(*l, pool) : std::nullopt;
    auto r = limit_rec(simp(pool.pow(gap, pool.integer(-1)), pool), var, point, dir, depth + 1, pool);
    if (r && is_infinity(*r, pool)) return 1;
    if (r && is_neg_infinity(*r, pool)) return -1;
    return std::nullopt;
}

// At ±oo, atan2(u, v) with v tending to a negative number read as atan(u/v)
// ± pi by the side of 0 u stays on there: the comparison step does not read
// atan2, and moved to 0 the limit of u may not be reached. Nothing when
// expr holds no such atan2 or the side is not found.
StrategyResult atan2_at_infinity(ExprId expr, ExprId var, ExprId point, std::uint32_t depth, const ExprPool& pool) {
    std::optional<ExprId> node;
    k::any_node(pool, expr, [&](ExprId e) {
        const auto* f = std::get_if<k::Func>(&pool.node(e));
        if (pool.head(e) != k::Head::Atan2 || f->args.size() != 2 || !contains_var(f->args[0], var, pool))
            return false;
        node = e;
        return true;
    });
    if (!node) return std::nullopt;
    const auto& f = std::get<k::Func>(pool.node(*node));
    auto lv = limit_rec(f.args[1], var, point, LimitDirection::TwoSided, depth + 1, pool);
    if (!lv || !is_finite_limit(*lv, var, pool) || decided_sign(*lv, pool) != -1) return std::nullopt;
    auto side = side_by_limits(f.args[0], 0, true, var, point, LimitDirection::TwoSided, depth, pool);
    if (!side) return std::unexpected(LimitError::no_rule());
    k::SubsMap m;
    m.emplace(*node, atan2_off_cut(f.args[0], f.args[1], *side, pool));
    auto r = limit_rec(simp(k::subs(expr, m, pool), pool), var, point, LimitDirection::TwoSided, depth + 1, pool);
    if (!r) return std::unexpected(r.error());
    return *r;
}

// A step function at its jump is constant on each side of it: replace it
// by its value on the side its argument comes from.
StrategyResult limit_at_step(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool) {
    auto j = step_jump(expr, var, point, pool, true);
    if (!j) return std::nullopt;
    // Neither the side values nor the side of the jump can be read off a
    // jump whose place is not known.
    if (!j->value) return std::unexpected(LimitError::no_rule());
    const auto& f = std::get<k::Func>(pool.node(j->node));
    const k::Head h = pool.head(j->node);
    if (h == k::Head::Atan2) {
        // Off its cut atan2(u, v) is read as atan(u/v) ± pi only where v < 0.
        k::SubsMap at;
        at.emplace(var, point);
        if (decided_sign(simp(k::subs(f.args[1], at, pool), pool), pool) != -1)
            return std::unexpected(LimitError::no_rule());
    }
    // The limit with the step function replaced by its value on the side
    // its argument comes from.
    auto on_side = [&](int side, LimitDirection d) {
        k::SubsMap m;
        if (h == k::Head::Atan2) {
            m.emplace(j->node, atan2_off_cut(f.args[0], f.args[1], side, pool));
        } else if (h == k::Head::Abs) {
            m.emplace(j->node, side > 0 ? j->arg : pool.mul({pool.integer(-1), j->arg}));
        } else {
            const k::StepFacts& step = k::head_facts(h).step;
            mpq_class v = mpq_class(static_cast<int>(side > 0 ? step.above : step.below)) / 2;
            if (step.at == k::StepAt::Lattice) v += *j->value;
            m.emplace(j->node, pool.number(v));
        }
        return limit_rec(simp(k::subs(expr, m, pool), pool), var, point, d, depth + 1, pool);
    };
    // Beside its cut atan2 has no value the other methods may take.
    auto none = [&]() -> StrategyResult {
        if (h == k::Head::Atan2) return std::unexpected(LimitError::no_rule());
        return std::nullopt;
    };
    // The side of the jump u comes from: read off the leading term of u - c,
    // else off limits.
    const bool jump_at_zero = k::head_facts(h).step.at != k::StepAt::Lattice;
    auto side_of = [&](LimitDirection d) -> std::optional<int> {
        if (auto s = approach_side(j->arg, *j->value, var, point, d, pool)) return s;
        return side_by_limits(j->arg, *j->value, jump_at_zero, var, point, d, depth, pool);
    };
    if (dir == LimitDirection::TwoSided) {
        // The argument comes from opposite sides of the jump: the limits
        // from above and below, which must agree.
        auto up = side_of(LimitDirection::Plus);
        auto down = side_of(LimitDirection::Minus);
        if (up && down && *up != *down) {
            auto a = on_side(*up, LimitDirection::Plus);
            auto b = on_side(*down, LimitDirection::Minus);
            if (!a || !b) return none();
            const bool inf_a = is_signed_infinity(*a, pool), inf_b = is_signed_infinity(*b, pool);
            if (*a == *b || (!inf_a && !inf_b && zero::decide_equal(*a, *b, pool) == zero::ZeroAnswer::Zero))
                return *a;
            if (inf_a && inf_b) return std::unexpected(LimitError::two_sided_pole());
            if (inf_a || inf_b || zero::decide_equal(*a, *b, pool) == zero::ZeroAnswer::NonZero)
                return std::unexpected(LimitError::sides_differ());
            return none();
        }
    }
    auto side = side_of(dir);
    if (!side) return none();
    auto r = on_side(*side, dir);
    if (!r) return std::unexpected(r.error());
    return *r;
}

}  // namespace

namespace {

// The nested limits of one top-level call (the Gruntz comparisons ask for
// the same limits again and again) are remembered, keyed by what decides
// them, and counted against a budget.
struct LimitKey {
    ExprId expr, var, point;
    LimitDirection dir;
    std::uint32_t gruntz;
    // Inside a move of the point a finite point is not moved to +oo again.
    bool moved;
    bool operator==(const LimitKey&) const = default;
    template <typename H>
    friend H AbslHashValue(H h, const LimitKey& k) {
        return H::combine(std::move(h), k.expr, k.var, k.point, static_cast<int>(k.dir), k.gruntz, k.moved);
    }
};

struct LimitMemo {
    const ExprPool* pool;
    SafeHashMap<LimitKey, LimitResult> results;
    std::size_t calls = 0;
};

thread_local LimitMemo* t_limit_memo = nullptr;

class LimitMemoScope {
public:
    explicit LimitMemoScope(const ExprPool& pool) : owner_(t_limit_memo == nullptr) {
        if (owner_) t_limit_memo = new LimitMemo{&pool, {}, 0};
    }
    ~LimitMemoScope() {
        if (owner_) {
            delete t_limit_memo;
            t_limit_memo = nullptr;
        }
    }
    LimitMemoScope(const LimitMemoScope&) = delete;
    LimitMemoScope& operator=(const LimitMemoScope&) = delete;

private:
    bool owner_;
};

LimitResult limit_uncached(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);

}  // namespace

LimitResult limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    LimitMemoScope scope(pool);
    LimitMemo& m = *t_limit_memo;
    if (m.pool != &pool) return limit_uncached(expr, var, point, dir, pool);
    LimitKey key{expr, var, point, dir, gruntz_depth(), t_point_moves > 0};
    if (auto it = m.results.find(key); it != m.results.end()) return it->second;
    if (++m.calls > kMaxNestedLimits) return std::unexpected(LimitError::depth_exceeded());
    LimitResult r = limit_uncached(expr, var, point, dir, pool);
    m.results.insert_or_assign(key, LimitResult(r));
    return r;
}

std::expected<ExprId, std::string> limit_at_infinite_end(ExprId f, ExprId var, ExprId b, const ExprPool& pool) {
    const std::string where = is_infinity(b, pool) ? "at \u221e" : "at -\u221e";
    auto l = limit(f, var, b, LimitDirection::TwoSided, pool);
    if (!l) return std::unexpected(where + ": " + l.error().display());
    if (!is_signed_infinity(*l, pool) && (contains_var(*l, pool.pos_infinity(), pool) || contains_var(*l, var, pool)))
        return std::unexpected(where + " not decided");
    return *l;
}

namespace {

LimitResult limit_uncached(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (expr_depth(expr, pool, kMaxCalculusDepth) > kMaxCalculusDepth ||
        expr_depth(point, pool, kMaxCalculusDepth) > kMaxCalculusDepth)
        return std::unexpected(LimitError::depth_exceeded());
    if (contains_var(point, var, pool)) return std::unexpected(LimitError::point_holds_variable());
    if (auto p = read_point(point, pool)) point = *p;
    else return std::unexpected(LimitError::point_not_a_number());
    // An undefined part free of var (log 0 beside x·e) stays undefined at
    // every x; the growth comparison would read it as a bounded constant.
    if (!zero::has_value(expr, pool)) return std::unexpected(LimitError::no_rule());
    // An expression that is 0 wherever it has a value (x/x - 1, 0·log(x))
    // tends to 0 where it has one near the point; the methods below would
    // read its simplified form 0 also where it has none (0/(sqrt(x^2) - x)
    // for x > 0). Only its value at the point, where that is shown defined,
    // or a step function at its jump, constant on each side, may still show
    // a value there.
    LimitResult r = std::unexpected(LimitError::no_rule());
    if (zero::decide_zero(expr, pool) == zero::ZeroAnswer::Zero) {
        if (defined_near(expr, var, point, dir, pool)) return pool.integer(0);
        if (is_signed_infinity(point, pool)) return std::unexpected(LimitError::no_rule());
        if (direct_substitution(expr, var, point, cut_approach(expr, var, point, dir, pool), pool))
            return pool.integer(0);
        StrategyResult s = limit_at_step(expr, var, point, dir, 0, pool);
        if (!s) return std::unexpected(s.error());
        if (!*s) return std::unexpected(LimitError::no_rule());
        r = **s;
    } else {
        r = limit_rec(expr, var, point, dir, 0, pool);
    }
    if (!r) return r;
    ExprId v = simp(fold_special_values(simp(*r, pool), pool), pool);
    if (auto q = zero::exact_rational(v, pool))
        v = pool.number(*q);
    // An answer holding a division by zero or a pole is no answer.
    if (!is_infinity(v, pool) && !is_neg_infinity(v, pool) && !proven_defined(v, pool))
        return std::unexpected(LimitError::no_rule());
    return v;
}

}  // namespace

namespace {

// expr with log(var) written u and every other var written exp(u).
ExprId log_substitution(ExprId root, ExprId var, ExprId u, const ExprPool& pool) {
    ExprId exp_u = pool.func(k::Head::Exp, {u});
    auto pre = [&](ExprId e) -> std::optional<ExprId> {
        if (e == var) return exp_u;
        if (is_log_of(e, var, pool)) return u;
        // var^a is exp(a·u), and sqrt(var) exp(u/2): powers of var become
        // exponentials the comparison step can order.
        if (auto r = k::unary_func_arg(pool, e, k::Head::Sqrt); r && *r == var)
            return pool.func(k::Head::Exp, {pool.mul({pool.rational(1, 2), u})});
        return std::nullopt;
    };
    auto post = [&](ExprId e, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        if (auto* p = std::get_if<k::Pow>(&pool.node(e)); p && p->base == var)
            return pool.func(k::Head::Exp, {pool.mul({nk[1], u})});
        return std::nullopt;
    };
    return rewrite_bottom_up(root, pool, pre, post);
}

}  // namespace

std::optional<LimitResult> limit_through_log(ExprId expr, ExprId var, std::uint32_t depth, const ExprPool& pool) {
    if (!k::any_node(pool, expr, [&](ExprId e) { return is_log_of(e, var, pool); })) return std::nullopt;
    ExprId u = pool.internal_symbol("lt_log", k::Domain::Real);
    ExprId e = simp(log_substitution(expr, var, u, pool), pool);
    auto r = limit_rec(e, u, pool.pos_infinity(), LimitDirection::TwoSided, depth + 1, pool);
    if (!r) return std::nullopt;
    return r;
}

namespace {

// The limit of a function of one argument as the argument tends to +oo (up)
// or -oo; nothing where there is none (sin, cos) or it is not real (log at
// -oo).
struct AtInfinity {
    bool known = false;
    enum class Kind : std::uint8_t { None, Log, Sqrt, Sinh, Cosh, Tanh, Atan, Erf, Erfc } kind = Kind::None;

    std::optional<ExprId> value(bool up, const ExprPool& pool) const {
        const ExprId inf = pool.pos_infinity(), ninf = neg_infinity(pool);
        switch (kind) {
            case Kind::Log:
            case Kind::Sqrt: return up ? std::optional<ExprId>(inf) : std::nullopt;
            case Kind::Sinh: return up ? inf : ninf;
            case Kind::Cosh: return inf;
            case Kind::Tanh:
            case Kind::Erf: return pool.integer(up ? 1 : -1);
            case Kind::Erfc: return pool.integer(up ? 0 : 2);
            // ±pi/2, written 2·atan(1) as the system has no constant pi.
            case Kind::Atan: return pool.mul({pool.integer(up ? 2 : -2), pool.func(k::Head::Atan, {pool.integer(1)})});
            case Kind::None: break;
        }
        return std::nullopt;
    }
};

AtInfinity function_at_infinity(k::Head h) {
    using K = AtInfinity::Kind;
    switch (h) {
        case k::Head::Log: return AtInfinity{true, K::Log};
        case k::Head::Sqrt: return AtInfinity{true, K::Sqrt};
        case k::Head::Sinh: return AtInfinity{true, K::Sinh};
        case k::Head::Cosh: return AtInfinity{true, K::Cosh};
        case k::Head::Tanh: return AtInfinity{true, K::Tanh};
        case k::Head::Atan: return AtInfinity{true, K::Atan};
        case k::Head::Erf: return AtInfinity{true, K::Erf};
        case k::Head::Erfc: return AtInfinity{true, K::Erfc};
        default: return {};
    }
}

// Whether expr holds a function with a finite limit at ±oo that the
// comparison step, which knows exp and log only, does not read.
bool has_bounded_function(ExprId expr, const ExprPool& pool) {
    return k::any_node(pool, expr, [&](ExprId e) {
        return k::HeadSet{k::Head::Atan, k::Head::Tanh, k::Head::Erf, k::Head::Erfc}.contains(pool.head(e));
    });
}

}  // namespace

bool is_finite_limit(ExprId l, ExprId var, const ExprPool& pool) {
    return !is_infinity(l, pool) && !is_neg_infinity(l, pool) && !contains_var(l, pool.pos_infinity(), pool) &&
           !contains_var(l, var, pool) && proven_defined(l, pool);
}

namespace {

// The limit of a sum, a product or an integer power at ±oo from the limits
// of its parts: the terms (factors) with a finite (finite nonzero) limit one
// by one, the others together; nothing when no part has one or the rest has
// no limit.
std::optional<ExprId> limit_by_parts(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                                     const ExprPool& pool) {
    if (const auto* pw = std::get_if<k::Pow>(&pool.node(expr))) {
        // An integer power of a base with a limit.
        const auto* n = std::get_if<k::Integer>(&pool.node(pw->exp));
        if (n == nullptr) return std::nullopt;
        auto l = limit_rec(pw->base, var, point, dir, depth + 1, pool);
        if (!l) return std::nullopt;
        const bool up = is_infinity(*l, pool), down = is_neg_infinity(*l, pool);
        if (up || down) {
            if (sgn(n->value) < 0) return pool.integer(0);
            if (sgn(n->value) == 0) return std::nullopt;
            return up || mpz_even_p(n->value.get_mpz_t()) ? pool.pos_infinity() : neg_infinity(pool);
        }
        if (!is_finite_limit(*l, var, pool)) return std::nullopt;
        if (sgn(n->value) <= 0 && zero::decide_zero(*l, pool) != zero::ZeroAnswer::NonZero) return std::nullopt;
        return simp(pool.pow(*l, pw->exp), pool);
    }
    const auto* a = std::get_if<k::Add>(&pool.node(expr));
    const auto* m = std::get_if<k::Mul>(&pool.node(expr));
    if (a == nullptr && m == nullptr) return std::nullopt;
    const std::vector<ExprId>& parts = a != nullptr ? a->terms : m->factors;
    std::vector<ExprId> known, rest;
    for (ExprId u : parts) {
        auto l = limit_rec(u, var, point, dir, depth + 1, pool);
        bool take = l && is_finite_limit(*l, var, pool);
        if (take && m != nullptr) take = zero::decide_zero(*l, pool) == zero::ZeroAnswer::NonZero;
        if (take) known.push_back(*l);
        else rest.push_back(u);
    }
    if (known.empty()) return std::nullopt;
    ExprId c = simp(known.size() == 1 ? known[0] : a != nullptr ? pool.add(known) : pool.mul(known), pool);
    if (rest.empty()) return c;
    ExprId r = rest.size() == 1 ? rest[0] : a != nullptr ? pool.add(rest) : pool.mul(rest);
    auto l = limit_rec(r, var, point, dir, depth + 1, pool);
    if (!l) return std::nullopt;
    const bool up = is_infinity(*l, pool), down = is_neg_infinity(*l, pool);
    if (up || down) {
        if (a != nullptr) return *l;
        auto sg = decided_sign(c, pool);
        if (!sg) return std::nullopt;
        return (*sg > 0) == up ? pool.pos_infinity() : neg_infinity(pool);
    }
    if (!is_finite_limit(*l, var, pool)) return std::nullopt;
    return simp(a != nullptr ? pool.add({c, *l}) : pool.mul({c, *l}), pool);
}

// expr with each factor erfc(u) whose argument tends to +oo replaced by
// exp(-u^2)/(sqrt(pi)·u), the leading term of its expansion there: their
// ratio tends to 1, so the product has the same limit, and the comparison
// step reads the exponential. Factors under an integer power count too.
// Nothing when there is no such factor.
std::optional<ExprId> erfc_by_leading_term(ExprId expr, ExprId var, ExprId point, LimitDirection dir,
                                           std::uint32_t depth, const ExprPool& pool) {
    auto grows = [&](ExprId f) -> std::optional<ExprId> {
        auto u = k::unary_func_arg(pool, f, k::Head::Erfc);
        if (!u || !contains_var(*u, var, pool)) return std::nullopt;
        auto l = limit_rec(*u, var, point, dir, depth + 1, pool);
        if (!l || !is_infinity(*l, pool)) return std::nullopt;
        ExprId pi = pi_constant(pool);
        return pool.mul({pool.func(k::Head::Exp, {pool.mul({pool.integer(-1), pool.pow(*u, pool.integer(2))})}),
                         pool.pow(*u, pool.integer(-1)), pool.pow(pi, pool.rational(-1, 2))});
    };
    auto replaced = [&](ExprId f) -> std::optional<ExprId> {
        if (auto r = grows(f)) return r;
        if (const auto* pw = std::get_if<k::Pow>(&pool.node(f)); pw && k::as_integer(pool, pw->exp)) {
            if (auto r = grows(pw->base)) return pool.pow(*r, pw->exp);
        }
        return std::nullopt;
    };
    std::vector<ExprId> factors = flatten_mul_factors(expr, pool);
    bool any = false;
    for (ExprId& f : factors) {
        if (auto r = replaced(f)) {
            f = *r;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return simp(factors.size() == 1 ? factors[0] : pool.mul(factors), pool);
}

// expr with each erf(u) whose argument tends to +oo written 1 - erfc(u), and
// to -oo erfc(-u) - 1: a factor erf(u) - 1, which tends to 0, becomes
// -erfc(u), whose leading term erfc_by_leading_term reads. Nothing when no
// erf has such an argument.
std::optional<ExprId> erf_as_erfc(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                                  const ExprPool& pool) {
    bool any = false;
    auto pre = [](ExprId) -> std::optional<ExprId> { return std::nullopt; };
    auto post = [&](ExprId e, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        if (!k::is_func(pool, e, k::Head::Erf) || nk.size() != 1 || !contains_var(nk[0], var, pool))
            return std::nullopt;
        auto l = limit_rec(nk[0], var, point, dir, depth + 1, pool);
        if (!l || !is_signed_infinity(*l, pool)) return std::nullopt;
        any = true;
        if (is_infinity(*l, pool)) return pool.add({pool.integer(1), pool.mul({pool.integer(-1), pool.func(k::Head::Erfc, nk)})});
        return pool.add({pool.func(k::Head::Erfc, {pool.mul({pool.integer(-1), nk[0]})}), pool.integer(-1)});
    };
    ExprId r = rewrite_bottom_up(expr, pool, pre, post);
    if (!any) return std::nullopt;
    // Multiplied out, x·erf(x) - x is -x·erfc(x) as x·(erf(x) - 1) is.
    if (auto ex = simplify::try_simplify_expanded(r, pool)) return ex->value;
    return simp(r, pool);
}

// A sum holding several logarithms at ±oo: where every argument tends to +oo
// or to a positive number, the arguments are eventually positive, and there
// the sum of c_i·log(u_i) is log(prod u_i^c_i) (log(x + 1) - log(x) is
// log((x + 1)/x), which tends to 0). Nothing where that does not hold.
std::optional<ExprId> logs_combined(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                                    const ExprPool& pool) {
    const auto* a = std::get_if<k::Add>(&pool.node(expr));
    if (a == nullptr) return std::nullopt;
    auto varying_log = [&](ExprId t) {
        auto lt = log_term(t, pool);
        return lt && contains_var(lt->second, var, pool);
    };
    if (std::count_if(a->terms.begin(), a->terms.end(), varying_log) < 2) return std::nullopt;
    std::vector<ExprId> rest, powers;
    for (ExprId t : a->terms) {
        auto lt = log_term(t, pool);
        if (!lt || !contains_var(lt->second, var, pool)) {
            rest.push_back(t);
            continue;
        }
        auto l = limit_rec(lt->second, var, point, dir, depth + 1, pool);
        if (!l) return std::nullopt;
        if (!is_infinity(*l, pool)) {
            if (!is_finite_limit(*l, var, pool)) return std::nullopt;
            auto sg = decided_sign(*l, pool);
            if (!sg || *sg <= 0) return std::nullopt;
        }
        powers.push_back(pool.pow(lt->second, pool.number(lt->first)));
    }
    rest.push_back(pool.func(k::Head::Log, {pool.mul(powers)}));
    return rest.size() == 1 ? rest[0] : pool.add(rest);
}

}  // namespace

LimitResult limit_rec(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                      const ExprPool& pool) {
    if (depth > kMaxLimitRecursion) return std::unexpected(LimitError::depth_exceeded());
    poll_cancel();
    if (!contains_var(expr, var, pool)) {
        if (has_zero_division(expr, pool) || !proven_defined(expr, pool)) return std::unexpected(LimitError::no_rule());
        return fold_special_values(simp(expr, pool), pool);
    }
    bool at_inf = is_infinity(point, pool), at_ninf = is_neg_infinity(point, pool);
    if (auto a = k::unary_func_arg(pool, expr, k::Head::Exp); a && *a == var) {
        if (at_inf) return pool.pos_infinity();
        if (at_ninf) return pool.integer(0);
        if (k::is_integer_zero(pool, point)) return pool.integer(1);
    }
    // exp is continuous, with exp(+oo) = +oo and exp(-oo) = 0: the limit of
    // exp(u) is read off the limit of u. Towers of exponentials need this;
    // the comparison step alone nests too deep for them.
    if (auto a = k::unary_func_arg(pool, expr, k::Head::Exp); a && *a != var) {
        if (auto l = limit_rec(*a, var, point, dir, depth + 1, pool)) {
            if (is_infinity(*l, pool)) return pool.pos_infinity();
            if (is_neg_infinity(*l, pool)) return pool.integer(0);
            if (!contains_var(*l, var, pool) && proven_defined(*l, pool))
                return simp(pool.func(k::Head::Exp, {*l}), pool);
        }
    }
    // Functions with a known limit as their argument tends to ±oo: the limit
    // of f(u) is read off an infinite limit of u (log(x + 1) and atan(x) at
    // oo, which the comparison step does not reach).
    if (auto* f = std::get_if<k::Func>(&pool.node(expr)); f && f->args.size() == 1) {
        if (auto at = function_at_infinity(pool.head(expr)); at.known) {
            if (auto l = limit_rec(f->args[0], var, point, dir, depth + 1, pool)) {
                const bool up = is_infinity(*l, pool), down = is_neg_infinity(*l, pool);
                if (up || down) {
                    if (auto v = at.value(up, pool)) return *v;
                } else if ((at_inf || at_ninf) && is_finite_limit(*l, var, pool)) {
                    // Continuity at a finite real limit off the cuts and branch
                    // points (a complex one may sit on a cut).
                    auto sg = decided_sign(*l, pool);
                    const bool real = sg || zero::decide_zero(*l, pool) == zero::ZeroAnswer::Zero;
                    if (real && off_every_cut(pool.head(expr), *l, pool)) return simp(pool.func(f->name, {*l}), pool);
                }
            }
        }
    }
    // A constant factor c != 0 comes out: lim c*f = c*lim f.
    if (auto* m = std::get_if<k::Mul>(&pool.node(expr))) {
        std::vector<ExprId> consts, rest;
        for (ExprId f : m->factors) (contains_var(f, var, pool) ? rest : consts).push_back(f);
        if (!consts.empty() && !rest.empty()) {
            ExprId c = simp(consts.size() == 1 ? consts[0] : pool.mul(consts), pool);
            auto s = decided_sign(c, pool);
            if (s && proven_defined(c, pool)) {
                ExprId f = rest.size() == 1 ? rest[0] : pool.mul(rest);
                auto l = limit_rec(f, var, point, dir, depth + 1, pool);
                if (!l) return l;
                if (is_infinity(*l, pool)) return *s > 0 ? pool.pos_infinity() : neg_infinity(pool);
                if (is_neg_infinity(*l, pool)) return *s > 0 ? neg_infinity(pool) : pool.pos_infinity();
                return simp(pool.mul({c, *l}), pool);
            }
        }
    }
    if (is_log_of(expr, var, pool)) {
        if (at_inf) return pool.pos_infinity();
        if (k::is_integer_zero(pool, point)) {
            if (dir == LimitDirection::Plus) return neg_infinity(pool);
            return std::unexpected(LimitError::two_sided_pole());
        }
    }
    // A power with a varying exponent is exp(e·log b), which the exponential
    // methods read.
    if (auto* pw = std::get_if<k::Pow>(&pool.node(expr)); pw && contains_var(pw->exp, var, pool)) {
        ExprId as_exp = pool.func(k::Head::Exp, {pool.mul({pw->exp, pool.func(k::Head::Log, {pw->base})})});
        auto r = limit_rec(as_exp, var, point, dir, depth + 1, pool);
        if (r) return r;
    }
    if (at_inf || at_ninf) {
        if (auto e = erfc_by_leading_term(expr, var, point, dir, depth, pool)) {
            if (auto r = limit_rec(*e, var, point, dir, depth + 1, pool)) return r;
        } else if (auto ef = erf_as_erfc(expr, var, point, dir, depth, pool)) {
            if (auto e2 = erfc_by_leading_term(*ef, var, point, dir, depth, pool)) {
                if (auto r = limit_rec(*e2, var, point, dir, depth + 1, pool)) return r;
            }
        }
    }
    if (at_inf || at_ninf) {
        StrategyResult r = atan2_at_infinity(expr, var, point, depth, pool);
        if (!r) return std::unexpected(r.error());
        if (*r) return **r;
    }
    // The comparison step knows exp and log only: a sum or product with atan,
    // tanh, erf or erfc in it is first read off the limits of its parts.
    if ((at_inf || at_ninf) && has_bounded_function(expr, pool)) {
        if (auto r = limit_by_parts(expr, var, point, dir, depth, pool)) return *r;
    }
    if (at_inf || at_ninf) {
        if (auto c = logs_combined(expr, var, point, dir, depth, pool)) {
            if (auto r = limit_rec(*c, var, point, dir, depth + 1, pool)) return r;
        }
    }
    if (at_inf) {
        auto g = gruntz_step(expr, var, pool);
        if (!g) return std::unexpected(g.error());
        if (*g) return **g;
        // Logarithmic growth: with var = exp(u), log(var) is u and the
        // comparison step sees var as an exponential.
        if (auto r = limit_through_log(expr, var, depth, pool)) return *r;
    }
    if (at_ninf) {
        // At -oo the comparison step reads expr at -var as var -> +oo.
        auto g = gruntz_step(substitute(expr, var, pool.mul({pool.integer(-1), var}), pool), var, pool);
        if (!g) return std::unexpected(g.error());
        if (*g) return **g;
    }
    if (at_inf || at_ninf) {
        ExprId t = pool.symbol(at_inf ? "__lt_inf" : "__lt_ninf", k::Domain::Real);
        ExprId inv = pool.pow(t, pool.integer(-1));
        ExprId image = at_inf ? inv : pool.mul({pool.integer(-1), inv});
        ExprId e = simp(rationalise_in(merge_nested_powers(substitute(expr, var, image, pool), pool), t, pool), pool);
        PointMoveScope moved;
        return limit_rec(e, t, pool.integer(0), LimitDirection::Plus, depth + 1, pool);
    }
    // An argument that leaves its branch cut for a side whose limit the value
    // there is not leaves no method a value to take: each reads the function
    // on the cut, or its expansion, which holds on one side only.
    const CutApproach cuts = cut_approach(expr, var, point, dir, pool);
    if (cuts == CutApproach::SidesDiffer) return std::unexpected(LimitError::sides_differ());
    if (cuts == CutApproach::Refused) return std::unexpected(LimitError::no_rule());
    auto [num, den] = split_num_den(expr, pool);
    if (den == pool.integer(1) || !simplifies_to_zero(eval_at_point(num, var, point, pool), pool) ||
        !simplifies_to_zero(eval_at_point(den, var, point, pool), pool)) {
        if (auto y = direct_substitution(expr, var, point, cuts, pool)) return *y;
        // A composite continuous wherever it has a value is its value at
        // the point, where that has one: the strategies below expand and
        // differentiate it to no other answer, and at length. Where the
        // value is neither shown defined nor undefined (atan of a value
        // not shown off ±i) none of them shows more.
        if (continuous_where_defined(expr, var, pool) &&
            zero::decide_definedness(substitute(expr, var, point, pool), pool) == zero::Definedness::Unknown)
            return std::unexpected(LimitError::no_rule());
    }
    // A derivative L'Hopital's rule cannot take leaves the other strategies
    // to try; its error is the answer only when none of them has one.
    std::optional<LimitError> diff_error;
    for (int s = 0; s < 6; ++s) {
        StrategyResult r = s == 0   ? limit_at_step(expr, var, point, dir, depth, pool)
                           : s == 1 ? limit_x_log_x(expr, var, point, dir, depth, pool)
                           : s == 2 ? limit_lhopital(expr, var, point, dir, depth, pool)
                           : s == 3 ? limit_by_series(expr, var, point, dir, pool)
                           : s == 4 ? limit_by_leading_term(expr, var, point, dir, pool)
                                    : limit_through_infinity(expr, var, point, dir, depth, pool);
        if (!r && s == 2 && r.error().kind == LimitError::Kind::Diff) {
            diff_error = r.error();
            continue;
        }
        if (!r) return std::unexpected(r.error());
        if (*r) return **r;
    }
    if (diff_error) return std::unexpected(*diff_error);
    return std::unexpected(LimitError::no_rule());
}

StrategyResult limit_x_log_x(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                             const ExprPool& pool) {
    if (dir == LimitDirection::Minus || !k::is_integer_zero(pool, point)) return std::nullopt;
    auto* m = std::get_if<k::Mul>(&pool.node(expr));
    if (m == nullptr || m->factors.size() != 2) return std::nullopt;
    ExprId a = m->factors[0], b = m->factors[1];
    if (!((a == var && is_log_of(b, var, pool)) || (b == var && is_log_of(a, var, pool)))) return std::nullopt;
    ExprId l = pool.func(k::Head::Log, {var});
    ExprId r = pool.pow(var, pool.integer(-1));
    auto dl = diff::diff(l, var, pool);
    if (!dl) return std::unexpected(LimitError::from_diff(dl.error()));
    auto dr = diff::diff(r, var, pool);
    if (!dr) return std::unexpected(LimitError::from_diff(dr.error()));
    auto v = limit_rec(simplified_quotient(dl->value, dr->value, pool), var, point, LimitDirection::Plus, depth + 1,
                       pool);
    if (!v) return std::unexpected(v.error());
    return *v;
}

StrategyResult limit_lhopital(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                              const ExprPool& pool) {
    auto [num, den] = split_num_den(expr, pool);
    if (simp(num, pool) == simp(den, pool)) return std::nullopt;
    // With num identically 0 the quotient of the derivatives is 0 even
    // where den' vanishes; the quotient is 0 only where it has a value,
    // which the check of identically zero expressions decides.
    if (zero::decide_zero(num, pool) == zero::ZeroAnswer::Zero) return std::nullopt;
    if (!simplifies_to_zero(eval_at_point(num, var, point, pool), pool) ||
        !simplifies_to_zero(eval_at_point(den, var, point, pool), pool))
        return std::nullopt;
    // b^u with u depending on var is exp(u·log(b)) where b has no zero near
    // the point, which the rules differentiate (x^x at 0); a constant part
    // whose rule derivative has no value (0^(1/4)) is a constant.
    auto readable = [&](ExprId e) {
        return varying_powers_as_exp(e, var, pool, [&](ExprId b) { return nonvanishing_near(b, var, point, dir, pool); });
    };
    const ExprId n = readable(num), d = readable(den);
    auto dn = diff::diff_defined(n, var, pool);
    if (!dn) return std::unexpected(LimitError::from_diff(dn.error()));
    auto dd = diff::diff_defined(d, var, pool);
    if (!dd) return std::unexpected(LimitError::from_diff(dd.error()));
    if (dn->value == n && dd->value == d) return std::nullopt;
    auto v = limit_rec(simplified_quotient(dn->value, dd->value, pool), var, point, dir, depth + 1, pool);
    if (!v) return std::unexpected(v.error());
    return *v;
}

StrategyResult limit_by_series(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    auto t = taylor_coefficients(expr, var, point, kLimitSeriesOrder, pool);
    if (!t) return std::nullopt;
    // The leading term is the first coefficient shown nonzero; one that
    // cannot be told from zero leaves the leading power unknown.
    zero::ZeroDecider z(pool);
    std::size_t i = 0;
    for (; i < t->coeffs.size(); ++i) {
        zero::ZeroAnswer a = z.decide(t->coeffs[i]);
        if (a == zero::ZeroAnswer::NonZero) break;
        if (a == zero::ZeroAnswer::Unknown) return std::nullopt;
    }
    if (i == t->coeffs.size()) {
        // Every coefficient is zero: expr is O((x - c)^m) past them, which
        // tends to 0 for m > 0, provided expr has a value near the point
        // (0·log(x - x) has none, though its expansion is that of 0).
        const std::int64_t past = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i);
        if (past > 0 && defined_near(expr, var, point, dir, pool)) return pool.integer(0);
        return std::nullopt;
    }
    std::int64_t kk = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i);
    if (kk > 0) return pool.integer(0);
    if (kk == 0) {
        if (!proven_defined(t->coeffs[i], pool)) return std::nullopt;
        return t->coeffs[i];
    }
    // The sign of a pole's coefficient decides the sign of the infinity; an
    // undecided one must not be guessed.
    auto s = decided_sign(t->coeffs[i], pool);
    if (!s) return std::unexpected(LimitError::no_rule());
    int sign = *s;
    if (kk % 2 != 0) {
        if (dir == LimitDirection::TwoSided) return std::unexpected(LimitError::two_sided_pole());
        if (dir == LimitDirection::Minus) sign = -sign;
    }
    return sign < 0 ? neg_infinity(pool) : pool.pos_infinity();
}

namespace {

// The leading term c·t^a (c != 0 decided, a rational) of an expression as the
// positive symbol t tends to 0, read structurally: products and rational
// powers of leading terms, the smallest power of a sum whose coefficients do
// not cancel, and the first nonzero Taylor coefficient of what is analytic
// at 0. It covers the roots and absolute values the series cannot expand.
struct LeadingTerm {
    ExprId coeff;
    mpq_class power;
    using moves_without_throwing = void;  // for the tables (base/hash_map.hpp)
};

class LeadingTerms {
public:
    LeadingTerms(ExprId t, const ExprPool& pool) : t_(t), pool_(pool), zero_(pool) {}

    std::optional<LeadingTerm> of(ExprId e) {
        if (auto it = memo_.find(e); it != memo_.end()) return it->second;
        if (++work_ > kMaxLeadingTermNodes) return std::nullopt;
        poll_cancel();
        std::optional<LeadingTerm> r = compute(e);
        memo_.emplace(e, std::optional<LeadingTerm>(r));
        return r;
    }

private:
    ExprId t_;
    const ExprPool& pool_;
    zero::ZeroDecider zero_;
    SafeHashMap<ExprId, std::optional<LeadingTerm>> memo_;
    std::size_t work_ = 0;
    static constexpr std::size_t kMaxLeadingTermNodes = 4096;

    std::optional<LeadingTerm> constant(ExprId e) {
        if (zero_.decide(e) != zero::ZeroAnswer::NonZero || !proven_defined(e, pool_)) return std::nullopt;
        return LeadingTerm{e, 0};
    }

    std::optional<LeadingTerm> from_series(ExprId e) {
        auto tc = taylor_coefficients(e, t_, pool_.integer(0), 12, pool_);
        if (!tc) return std::nullopt;
        for (std::size_t i = 0; i < tc->coeffs.size(); ++i) {
            zero::ZeroAnswer a = zero_.decide(tc->coeffs[i]);
            if (a == zero::ZeroAnswer::Zero) continue;
            if (a == zero::ZeroAnswer::Unknown || !proven_defined(tc->coeffs[i], pool_)) return std::nullopt;
            return LeadingTerm{simp(tc->coeffs[i], pool_), mpq_class(static_cast<long>(tc->valuation) +
                                                                      static_cast<long>(i))};
        }
        return std::nullopt;
    }

    std::optional<LeadingTerm> compute(ExprId e) {
        if (e == t_) return LeadingTerm{pool_.integer(1), 1};
        if (!contains_var(e, t_, pool_)) return constant(e);
        // A composite continuous where it has a value, with a value at 0
        // shown nonzero, has that value for its leading term; with a value
        // not shown defined it has none that an expansion would show.
        if (continuous_where_defined(e, t_, pool_)) {
            const ExprId v = substitute(e, t_, pool_.integer(0), pool_);
            switch (zero::decide_definedness(v, pool_)) {
                case zero::Definedness::Unknown: return std::nullopt;
                case zero::Definedness::Defined:
                    if (leaves_branch_cut(e, t_, pool_.integer(0), pool_)) break;
                    if (auto c = constant(simp(v, pool_))) return c;
                    break;
                case zero::Definedness::Undefined: break;
            }
        }
        if (auto r = from_series(e)) return r;
        const k::ExprData& d = pool_.node(e);
        if (auto* m = std::get_if<k::Mul>(&d)) {
            std::vector<ExprId> cs;
            mpq_class a = 0;
            for (ExprId f : m->factors) {
                auto l = of(f);
                if (!l) return std::nullopt;
                cs.push_back(l->coeff);
                a += l->power;
            }
            return LeadingTerm{simp(pool_.mul(cs), pool_), a};
        }
        if (auto* p = std::get_if<k::Pow>(&d)) {
            auto r = k::as_rational(pool_, p->exp);
            if (!r) return std::nullopt;
            auto l = of(p->base);
            if (!l) return std::nullopt;
            // A non-integer power of a negative or undecided coefficient has
            // no real leading term.
            if (r->get_den() != 1) {
                auto sg = decided_sign(l->coeff, pool_);
                if (!sg || *sg < 0) return std::nullopt;
            }
            return LeadingTerm{simp(pool_.pow(l->coeff, p->exp), pool_), l->power * *r};
        }
        if (auto* f = std::get_if<k::Func>(&d); f && f->args.size() == 1) {
            const k::Head h = pool_.head(e);
            if (h == k::Head::Sqrt) return of(pool_.pow(f->args[0], pool_.rational(1, 2)));
            auto l = of(f->args[0]);
            if (!l) return std::nullopt;
            if (h == k::Head::Abs) {
                auto sg = decided_sign(l->coeff, pool_);
                if (!sg) return std::nullopt;
                return LeadingTerm{*sg > 0 ? l->coeff : simp(pool_.mul({pool_.integer(-1), l->coeff}), pool_),
                                   l->power};
            }
            // Functions with f(u) ~ u as u -> 0.
            bool like_arg = k::HeadSet{k::Head::Sin,  k::Head::Tan,  k::Head::Sinh,
                                       k::Head::Tanh, k::Head::Asin, k::Head::Atan}
                                .contains(h);
            if (like_arg && l->power > 0) return l;
            return std::nullopt;
        }
        if (auto* a = std::get_if<k::Add>(&d)) {
            std::vector<LeadingTerm> ls;
            for (ExprId u : a->terms) {
                auto l = of(u);
                if (!l) return std::nullopt;
                ls.push_back(*l);
            }
            mpq_class least = ls[0].power;
            for (const auto& l : ls) least = std::min(least, l.power);
            std::vector<ExprId> cs;
            for (const auto& l : ls)
                if (l.power == least) cs.push_back(l.coeff);
            ExprId c = simp(cs.size() == 1 ? cs[0] : pool_.add(cs), pool_);
            // Leading coefficients that cancel leave the leading term to the
            // terms after them, which this reading does not have.
            if (zero_.decide(c) != zero::ZeroAnswer::NonZero) return std::nullopt;
            return LeadingTerm{c, least};
        }
        return std::nullopt;
    }
};

// The limit on one side, from the leading term of expr with var = point ± t.
std::optional<ExprId> one_side(ExprId expr, ExprId var, ExprId point, bool plus, const ExprPool& pool) {
    ExprId t = pool.internal_symbol("lt_side", k::Domain::Positive);
    ExprId at = plus ? pool.add({point, t}) : pool.add({point, pool.mul({pool.integer(-1), t})});
    ExprId e = simp(substitute(expr, var, at, pool), pool);
    LeadingTerms lt(t, pool);
    auto l = lt.of(e);
    if (!l) return std::nullopt;
    if (l->power > 0) return pool.integer(0);
    if (l->power == 0) return l->coeff;
    auto sg = decided_sign(l->coeff, pool);
    if (!sg) return std::nullopt;
    return *sg > 0 ? pool.pos_infinity() : neg_infinity(pool);
}

// The two-sided limit from the limits a from above and b from below: their
// common value, the pole or differing sides error, or nothing when their
// equality is not decided.
StrategyResult sides_combined(ExprId a, ExprId b, const ExprPool& pool) {
    if (a == b || zero::decide_equal(a, b, pool) == zero::ZeroAnswer::Zero) return a;
    bool inf_a = is_signed_infinity(a, pool);
    bool inf_b = is_signed_infinity(b, pool);
    if (inf_a && inf_b) return std::unexpected(LimitError::two_sided_pole());
    if (inf_a || inf_b || zero::decide_equal(a, b, pool) == zero::ZeroAnswer::NonZero)
        return std::unexpected(LimitError::sides_differ());
    return std::nullopt;
}

StrategyResult limit_by_leading_term(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    if (dir == LimitDirection::Plus) return one_side(expr, var, point, true, pool);
    if (dir == LimitDirection::Minus) return one_side(expr, var, point, false, pool);
    auto a = one_side(expr, var, point, true, pool);
    auto b = one_side(expr, var, point, false, pool);
    if (!a || !b) return std::nullopt;
    return sides_combined(*a, *b, pool);
}

// Most parts that one check of definedness near a point asks to be nonzero:
// each costs a leading term or a limit.
constexpr std::size_t kMaxNearHazards = 16;

// Whether u is nonzero at every point near `point` on the side(s) of dir,
// the point itself left out: its leading term there has a coefficient shown
// nonzero, or its limit there is ±oo or a number shown nonzero.
bool nonvanishing_near(ExprId u, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    if (is_signed_infinity(point, pool)) return false;
    for (bool above : {true, false}) {
        if ((above && dir == LimitDirection::Minus) || (!above && dir == LimitDirection::Plus)) continue;
        ExprId t = pool.internal_symbol("lt_side", k::Domain::Positive);
        ExprId at = above ? pool.add({point, t}) : pool.add({point, pool.mul({pool.integer(-1), t})});
        LeadingTerms lt(t, pool);
        if (lt.of(simp(substitute(u, var, at, pool), pool))) continue;
        auto l = limit(u, var, point, above ? LimitDirection::Plus : LimitDirection::Minus, pool);
        if (l && (is_signed_infinity(*l, pool) ||
                  (is_finite_limit(*l, var, pool) && zero::decide_zero(*l, pool) == zero::ZeroAnswer::NonZero)))
            continue;
        return false;
    }
    return true;
}

// Whether expr has a value at every point near a finite point on the
// side(s) of dir: every part free of var is shown defined, every function on
// a path to var has a value everywhere (or is log, whose argument, or tan,
// whose cosine, must not vanish), and each of those and each base under a
// negative or non-numeric exponent is nonzero near the point. The
// definedness decision reads var = point ± t for a generic t, and cannot
// show a base nonzero that vanishes at t = 0 only: x^(1/4) - (1/2)^(1/4)
// near 1/2.
bool defined_by_parts_near(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    if (is_signed_infinity(point, pool)) return false;
    std::vector<ExprId> hazards;
    const bool readable = all_varying_parts(expr, var, pool, [&](ExprId e, const k::ExprData& d) {
        if (const auto* p = std::get_if<k::Pow>(&d)) {
            auto r = k::as_rational(pool, p->exp);
            if (!r || sgn(*r) < 0) hazards.push_back(p->base);
        } else if (const auto* f = std::get_if<k::Func>(&d)) {
            using H = k::Head;
            const H h = pool.head(e);
            if (f->args.size() != 1) return false;
            if (h == H::Log) hazards.push_back(f->args[0]);
            else if (h == H::Tan) hazards.push_back(pool.func(k::Head::Cos, f->args));
            else if (!k::HeadSet{H::Exp, H::Sin, H::Cos, H::Sinh, H::Cosh, H::Sqrt, H::Abs, H::Erf, H::Erfc}
                          .contains(h))
                return false;
        }
        return hazards.size() <= kMaxNearHazards;
    });
    if (!readable) return false;
    for (ExprId h : hazards)
        if (!nonvanishing_near(simp(h, pool), var, point, dir, pool)) return false;
    return true;
}

// A limit at a real point c from one side is the limit at +oo of expr at
// c + 1/u (from above) or c - 1/u (from below): there the comparison of
// growth classes reads forms that no expansion in x - c has, x^2·log(x) and
// exp(-1/x)/x^3 at 0 among them. A two-sided limit takes both sides.
StrategyResult limit_through_infinity(ExprId expr, ExprId var, ExprId point, LimitDirection dir, std::uint32_t depth,
                                      const ExprPool& pool) {
    if (t_point_moves > 0) return std::nullopt;
    if (!k::as_rational(pool, point) && !decided_sign(point, pool)) return std::nullopt;
    PointMoveScope moved;
    ExprId u = pool.internal_symbol("lt_side_inf", k::Domain::Real);
    auto side = [&](bool above) -> std::optional<ExprId> {
        ExprId inv = pool.pow(u, pool.integer(-1));
        ExprId off = above ? inv : pool.mul({pool.integer(-1), inv});
        ExprId at = k::is_integer_zero(pool, point) ? off : pool.add({point, off});
        ExprId e = simp(merge_nested_powers(substitute(expr, var, at, pool), pool), pool);
        // A constant (x/x - 1 is 0) is the limit only where expr has a value
        // near the point, which the simplified form no longer shows.
        if (!contains_var(e, u, pool) &&
            !defined_near(expr, var, point, above ? LimitDirection::Plus : LimitDirection::Minus, pool))
            return std::nullopt;
        auto r = limit_rec(e, u, pool.pos_infinity(), LimitDirection::TwoSided, depth + 1, pool);
        if (!r || contains_var(*r, u, pool)) return std::nullopt;
        return *r;
    };
    if (dir != LimitDirection::TwoSided) return side(dir == LimitDirection::Plus);
    auto a = side(true);
    if (!a) return std::nullopt;
    auto b = side(false);
    if (!b) return std::nullopt;
    return sides_combined(*a, *b, pool);
}

}  // namespace

}  // namespace quenlith::calculus
