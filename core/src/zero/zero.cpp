#include "zero/zero.hpp"

#include <mpfr.h>

#include "base/hash_map.hpp"

#include <optional>
#include <vector>

#include "ball/ball_env.hpp"
#include "flint/integer.hpp"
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
    st.identity_used = false;
    {
        st.work = 0;
        MeterScope meter;
        try {
            R r = run(true);
            if (r != unknown || !st.identity_used) return r;
        } catch (const GiveUp& g) {
            if (g.undefined || !st.identity_used) return unknown;
        }
    }
    st.work = 0;
    MeterScope meter;
    try {
        return run(false);
    } catch (const GiveUp&) {
        return unknown;
    }
}

}  // namespace

ZeroAnswer ZeroDecider::decide(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return ZeroAnswer::Unknown;
    // A value that has none is neither 0 nor anything else: 0·gamma(-3) is
    // no 0, though the arithmetic makes it one, nor is a constant whose
    // value is not shown (0·tan(pi/2 + h) for an h the decision may not
    // read as 0).
    if (no_value_before_deciding(e, pool_)) return ZeroAnswer::Unknown;
    return by_both_readings(st, ZeroAnswer::Unknown, [&](bool identities) {
        if (st.shape(e) == ZeroState::Shape::Number)
            return sgn(st.number_value(e)) == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
        st.prepare(e);
        ZeroState::Context c(st, e, identities);
        return answer_of(c, c.value_of(e));
    });
}

Sign ZeroDecider::constant_sign(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return Sign::Unknown;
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
            if (st.atoms.at(a).symbol) return Sign::Unknown;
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
            if (st.atoms.at(a).symbol) return Sign::Unknown;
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
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return std::nullopt;
    if (holds_float(e, pool_)) return std::nullopt;
    if (no_value_before_deciding(e, pool_)) return std::nullopt;
    return by_both_readings(st, std::optional<mpq_class>{}, [&](bool identities) -> std::optional<mpq_class> {
        if (st.shape(e) == ZeroState::Shape::Number) return st.number_value(e);
        st.prepare(e);
        ZeroState::Context c(st, e, identities);
        RatFn f = c.value_of(e);
        if (!is_const(f.num) || !is_const(f.den)) return std::nullopt;
        flint::FlintInteger n, d;
        fmpz_mpoly_get_fmpz(n.raw(), f.num.raw(), f.num.ctx()->raw());
        fmpz_mpoly_get_fmpz(d.raw(), f.den.raw(), f.den.ctx()->raw());
        mpq_class v(fmpz_value(n.raw()), fmpz_value(d.raw()));
        v.canonicalize();
        return v;
    });
}

ZeroAnswer decide_zero(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).decide(e); }

ZeroAnswer decide_equal(ExprId a, ExprId b, const ExprPool& pool) { return ZeroDecider(pool).decide_equal(a, b); }

std::optional<mpq_class> exact_rational(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).exact_rational(e); }

Sign constant_sign(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).constant_sign(e); }

}  // namespace quenlith::zero
