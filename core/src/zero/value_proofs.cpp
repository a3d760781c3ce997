/*
 * Shows that a constant node has a value once its parts do, by keeping powers and functions off
 * the points where they have none. Each condition goes from cheap evidence to costly: an exact
 * rational, a sign read from the shape, balls at rising proof levels, then the exact decider.
 * Those steps return a three-way Check, and the boolean methods above them count only a shown
 * condition, so their false means unproven as well as undefined. Nothing here visits the parts, so
 * a caller must have settled them first.
 */
#include "zero/value_proofs.hpp"

#include <mpfr.h>

#include "kernel/views.hpp"
#include "zero/pole_arguments.hpp"
#include "zero/proof_balls.hpp"
#include "zero/state.hpp"

namespace quenlith::zero::detail {

using kernel::ExprData;
using kernel::ExprId;
using kernel::Head;
using kernel::PoleFacts;
using kernel::PoleKind;
using kernel::Tag;

namespace {

std::optional<ComplexBall> minus_one(const ComplexBall& b) {
    return complex_ball::sub(b, complex_ball::constant(1, b.prec()));
}

}  // namespace

// The node to decide is built only after the balls have failed, so a condition settled by a ball
// adds nothing to the pool. A ball can only ever prove Holds; Fails needs the decider to answer
// Zero.
template <class BallAt, class Build>
Check ValueProofs::nonzero_by(BallAt&& ball_at, Build&& build) {
    for (int level = 0; level < kProofLevels; ++level) {
        std::optional<ComplexBall> b = ball_at(level);
        if (!b || !b->finite()) break;
        if (b->excludes_zero()) return Check::Holds;
    }
    switch (answers_.decider().decide(build())) {
        case ZeroAnswer::Zero: return Check::Fails;
        case ZeroAnswer::NonZero: return Check::Holds;
        case ZeroAnswer::Unknown: break;
    }
    return Check::Open;
}

template <class F>
auto ValueProofs::ball_map(ExprId c, F&& f) {
    // The closure holds its own copies of c and f, since it is called after this function has
    // returned.
    return [this, c, f](int level) -> std::optional<ComplexBall> {
        auto b = proof_complex_ball(pool_, c, level);
        if (!b) return std::nullopt;
        return f(*b);
    };
}

Check ValueProofs::nonzero(ExprId c) {
    if (auto v = kernel::as_rational(pool_, c)) return sgn(*v) != 0 ? Check::Holds : Check::Fails;
    if (answers_.shape_sign(c) != 0) return Check::Holds;
    // A head with one zero is 0 exactly at that argument: the balls of
    // acos(3), which hold both sides of the cut, straddle 0.
    if (auto u = unary_arg(c); u && kernel::head_facts(pool_.head(c)).sole_zero) {
        // For acos the sole zero is 1, so acos(3) holds by 3 != 1 with no ball.
        const int z = *kernel::head_facts(pool_.head(c)).sole_zero;
        if (auto r = kernel::as_rational(pool_, *u)) return *r != z ? Check::Holds : Check::Fails;
        // With the zero at 0, c vanishes exactly when its argument does, so either definite answer
        // carries over; an open one still leaves the balls of c itself to try.
        if (z == 0)
            if (const Check at = nonzero(*u); at != Check::Open) return at;
    }
    return nonzero_by([&](int level) { return proof_complex_ball(pool_, c, level); }, [&] { return c; });
}

std::optional<ExprId> ValueProofs::unary_arg(ExprId c) const {
    const auto* f = std::get_if<kernel::Func>(&pool_.node(c));
    if (f == nullptr || f->args.size() != 1) return std::nullopt;
    return f->args[0];
}

bool ValueProofs::real_ball(ExprId c) {
    if (answers_.shape_sign(c) != 0) return true;
    auto b = proof_ball(pool_, c, 0);
    return b && finite(*b);
}

Check ValueProofs::off_root(const PoleFacts& pf, ExprId u) {
    if (auto r = kernel::as_rational(pool_, u)) return rational_at_root(pf, *r) ? Check::Fails : Check::Holds;
    if (pf.at_zero()) return nonzero(u);
    if (pf.off_line && real_ball(u)) return Check::Holds;
    return nonzero_by(ball_map(u, [&pf](const ComplexBall& b) { return root_condition_ball(pf, b); }),
                      [&] { return root_condition(pool_, pf, u); });
}

bool ValueProofs::off_unit_pole(const PoleFacts& pf, ExprId phi, ExprId m) {
    if (shown(nonzero_by(ball_map(m, minus_one), [&] { return pool_.add({m, pool_.integer(-1)}); }))) return true;
    return shown(off_root(pf, phi));
}

bool ValueProofs::gamma_argument_off_poles(ExprId a) {
    // A rational is settled both ways here: 5/2 passes and -3 is refused at once.
    if (auto v = kernel::as_rational(pool_, a)) return !is_gamma_pole(*v);
    for (int level = 0; level < kProofLevels; ++level) {
        auto b = proof_complex_ball(pool_, a, level);
        if (!b || !b->finite()) break;
        if (ball_off_gamma_poles(b->re) || ball_excludes_zero(b->im)) return true;
    }
    if (auto v = answers_.rational_value(a)) return !is_gamma_pole(*v);
    // A negative sign is not enough, as the poles past 0 are negative too.
    const Sign s = answers_.decider().constant_sign(a);
    return s == Sign::Positive || s == Sign::NonReal;
}

bool ValueProofs::power_has_value(const kernel::Pow& p) {
    // Zero is allowed as an exponent because 0^0 is 1, so only a negative rational such as -1/2
    // needs a nonzero base.
    if (auto r = kernel::as_rational(pool_, p.exp)) return sgn(*r) >= 0 || shown(nonzero(p.base));
    if (auto b = proof_complex_ball(pool_, p.base, 0); b && b->excludes_zero()) return true;
    // The lower end of the real part must be positive, so that every exponent in the ball gives
    // 0^e a value even if the base is 0.
    if (auto e = proof_complex_ball(pool_, p.exp, 0); e && e->finite() && mpfr_sgn(e->re.lo_down().get()) > 0)
        return true;
    if (shown(nonzero(p.base))) return true;
    if (auto r = answers_.rational_value(p.exp); r && sgn(*r) >= 0) return true;
    return answers_.decider().real_part_sign(p.exp) == Sign::Positive;
}

bool ValueProofs::function_has_value(Head head, const kernel::Func& f) {
    const auto& a = f.args;
    const PoleFacts* pf = kernel::poles_of(head, a.size());
    if (pf == nullptr) return true;
    switch (pf->kind) {
        case PoleKind::Root: return shown(off_root(*pf, a[0]));
        case PoleKind::NonPositiveInteger: return gamma_argument_off_poles(a[0]);
        case PoleKind::BothZero: return shown(nonzero(a[0])) || shown(nonzero(a[1]));
        case PoleKind::UnitParameter: return off_unit_pole(*pf, a[0], a[1]);
        case PoleKind::ThirdKind: {
            // 1 - n·sin(phi)^2 nonzero covers n = 1, where it is cos^2.
            auto end_ball = [&](int level) -> std::optional<ComplexBall> {
                auto n = proof_complex_ball(pool_, a[0], level), phi = proof_complex_ball(pool_, a[1], level);
                if (!n || !phi) return std::nullopt;
                return third_kind_end_ball(*n, *phi);
            };
            // Both factors of the denominator must be off 0, so the two proofs are joined by and.
            return shown(nonzero_by(end_ball, [&] { return third_kind_end(pool_, a[0], a[1]); })) &&
                   off_unit_pole(*pf, a[1], a[2]);
        }
        case PoleKind::None: break;
    }
    return true;
}

bool ValueProofs::own_has_value(ExprId id, const ExprData& d) {
    switch (kernel::tag_of(d)) {
        case Tag::Pow: return power_has_value(std::get<kernel::Pow>(d));
        case Tag::Func: return function_has_value(pool_.head(id), std::get<kernel::Func>(d));
        case Tag::Integer:
        case Tag::Rational:
        case Tag::Float:
        case Tag::Symbol:
        case Tag::Add:
        case Tag::Mul: return true;
        // Any other kind of node counts as not shown to have a value.
        default: return false;
    }
}

}  // namespace quenlith::zero::detail
