/*
 * Writes the condition for a function's pole as an expression node and as a ball, then tests it.
 * Two of the tests copy the arguments into the scratch pool of an Apart, build the condition there
 * and ask for a decision; the third looks only at balls the caller has already computed. The
 * answers lean in opposite directions: pole_everywhere and pole_decided_away return true only on a
 * decided condition, so false means not shown, while pole_possible returns true whenever the balls
 * fail to exclude the pole.
 */
#include "zero/pole_arguments.hpp"

#include <span>

#include "zero/apart.hpp"
#include "zero/part_shapes.hpp"
#include "zero/proof_balls.hpp"

namespace quenlith::zero::detail {

using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;
using kernel::PoleFacts;
using kernel::PoleKind;

// Zero coefficients add no term and a coefficient of 1 adds no product, so with no function in
// between the coefficients 1, 0, -1 give 1 + (-1)·u^2. The nodes are made in the pool passed in,
// and u must belong to that pool.
ExprId root_condition(const ExprPool& pool, const PoleFacts& pf, ExprId u) {
    const ExprId t = pf.through == Head::Other ? u : pool.func(pf.through, {u});
    std::vector<ExprId> terms;
    for (int k = 0; k < 3; ++k) {
        const int c = pf.poly[static_cast<std::size_t>(k)];
        if (c == 0) continue;
        const ExprId power = k == 0 ? pool.integer(1) : k == 1 ? t : pool.pow(t, pool.integer(k));
        terms.push_back(c == 1 ? power : pool.mul({pool.integer(c), power}));
    }
    return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

std::optional<ComplexBall> root_condition_ball(const PoleFacts& pf, const ComplexBall& u) {
    std::optional<ComplexBall> t = u;
    if (pf.through != Head::Other) t = complex_ball::function(pf.through, std::span<const ComplexBall>(&u, 1));
    // Without a ball for through(u) there is no ball for the condition, which pole_possible reads
    // as a condition that may vanish.
    if (!t) return std::nullopt;
    const std::uint32_t p = u.prec();
    ComplexBall acc = complex_ball::constant(pf.poly[0], p);
    if (pf.poly[1] != 0) acc = complex_ball::add(acc, complex_ball::mul(complex_ball::constant(pf.poly[1], p), *t));
    if (pf.poly[2] != 0)
        acc = complex_ball::add(acc, complex_ball::mul(complex_ball::constant(pf.poly[2], p), complex_ball::mul(*t, *t)));
    return acc;
}

bool rational_at_root(const PoleFacts& pf, const mpq_class& r) {
    if (pf.through != Head::Other) return false;
    // Horner's form, exact in rationals: for the coefficients 1, 0, -1 at r = -1 it is 1 + (-1)·(0
    // + (-1)·(-1)) = 0, a root.
    return pf.poly[0] + r * (pf.poly[1] + r * pf.poly[2]) == 0;
}

ExprId third_kind_end(const ExprPool& pool, ExprId n, ExprId phi) {
    const ExprId s2 = pool.pow(pool.func(Head::Sin, {phi}), pool.integer(2));
    return pool.add({pool.integer(1), pool.mul({pool.integer(-1), n, s2})});
}

std::optional<ComplexBall> third_kind_end_ball(const ComplexBall& n, const ComplexBall& phi) {
    auto si = complex_ball::function(Head::Sin, std::span<const ComplexBall>(&phi, 1));
    if (!si) return std::nullopt;
    return complex_ball::sub(complex_ball::constant(1, n.prec()), complex_ball::mul(n, complex_ball::mul(*si, *si)));
}

bool pole_everywhere(const ExprPool& pool, const PoleFacts& pf, const kernel::Func& fn) {
    // The roots of cos and cosh are odd multiples of pi/2 and i·pi/2, which
    // the decision reads only through acos, asin and atan of exact values
    // (and log(-1) = i·pi); a pole off the line needs a value off it.
    if (pf.kind == PoleKind::Root) {
        if (pf.through != Head::Other && !may_reach(pool, fn.args[0], false)) return false;
        if (pf.off_line && !may_reach(pool, fn.args[0], true)) return false;
    }
    Apart apart(pool);
    auto copied = apart.copy_all(fn.args);
    // Arguments that cannot be copied leave the question open, and false is the answer for open.
    if (!copied) return false;
    const std::vector<ExprId>& a = *copied;
    ExprPool& s = apart.scratch;
    auto at_root = [&](ExprId u) { return apart.zero(root_condition(s, pf, u)); };
    auto is_one = [&](ExprId u) {
        auto r = apart.rational(u);
        return r && *r == 1;
    };
    switch (pf.kind) {
        case PoleKind::Root: return at_root(a[0]);
        case PoleKind::NonPositiveInteger: {
            auto r = apart.rational(a[0]);
            // An argument that does not come out as a rational proves no pole, even if it might be
            // an integer for some values of its symbols.
            return r && is_gamma_pole(*r);
        }
        case PoleKind::BothZero: return apart.zero(a[0]) && apart.zero(a[1]);
        case PoleKind::UnitParameter: return is_one(a[1]) && at_root(a[0]);
        case PoleKind::ThirdKind:
            // Two separate ways to a pole: the argument a[1] at a root while a[0] or a[2] is 1, or
            // the end condition itself being 0. With n = 4 and phi = pi/6 the second holds, as 1 -
            // 4·(1/2)^2 = 0.
            return ((is_one(a[0]) || is_one(a[2])) && at_root(a[1])) || apart.zero(third_kind_end(s, a[0], a[1]));
        case PoleKind::None: break;
    }
    return false;
}

bool pole_possible(const ExprPool& pool, const PoleFacts& pf, const kernel::Func& fn,
                   const std::vector<std::optional<ComplexBall>>& b, std::optional<bool>& opaque) {
    for (const auto& v : b)
        if (!v || !v->finite()) {
            // The tree walk runs only when a ball is missing or unbounded, and its result stays in
            // the caller's variable, so later sample points with the same arguments do not repeat
            // it.
            if (!opaque) opaque = holds_opaque(pool, fn.args);
            return !*opaque;
        }
    // The loop above has settled missing argument balls, but the condition's own ball can still be
    // missing or unbounded, and then it excludes nothing.
    auto may_vanish = [](const std::optional<ComplexBall>& v) { return !v || !v->finite() || v->may_be(0); };
    auto at_root = [&](const ComplexBall& u) { return may_vanish(root_condition_ball(pf, u)); };
    switch (pf.kind) {
        case PoleKind::Root: return at_root(*b[0]);
        case PoleKind::NonPositiveInteger: return b[0]->im.contains(0.0) && !ball_off_gamma_poles(b[0]->re);
        case PoleKind::BothZero: return b[0]->may_be(0) && b[1]->may_be(0);
        case PoleKind::UnitParameter: return b[1]->may_be(1) && at_root(*b[0]);
        case PoleKind::ThirdKind:
            return ((b[0]->may_be(1) || b[2]->may_be(1)) && at_root(*b[1])) ||
                   may_vanish(third_kind_end_ball(*b[0], *b[1]));
        case PoleKind::None: break;
    }
    return false;
}

bool pole_decided_away(const ExprPool& pool, const PoleFacts& pf, const kernel::Func& fn) {
    // These poles are infinitely many points, not the zeros of one expression built here, so there
    // is no single condition to show nonzero.
    if (pf.kind == PoleKind::NonPositiveInteger) return false;
    Apart apart(pool);
    auto copied = apart.copy_all(fn.args);
    if (!copied) return false;
    const std::vector<ExprId>& a = *copied;
    ExprPool& s = apart.scratch;
    // Only a definite NonZero counts; an undecided answer leaves the pole standing.
    auto away = [&](ExprId e) { return apart.answer(e) == ZeroAnswer::NonZero; };
    auto off_root = [&](ExprId u) { return away(root_condition(s, pf, u)); };
    auto off_one = [&](ExprId e) { return away(s.add({e, s.integer(-1)})); };
    switch (pf.kind) {
        case PoleKind::Root: return off_root(a[0]);
        case PoleKind::BothZero: return away(a[0]) || away(a[1]);
        case PoleKind::UnitParameter: return off_one(a[1]) || off_root(a[0]);
        case PoleKind::ThirdKind: {
            const bool off_cos = off_root(a[1]);
            // The negation of the ThirdKind test in pole_everywhere, with its "or" spread over
            // both parameters: each must be off 1 unless the root is already excluded, and the end
            // condition must be nonzero in either case. The root is decided once, and when it is
            // excluded neither parameter is asked about.
            return (off_cos || off_one(a[0])) && (off_cos || off_one(a[2])) && away(third_kind_end(s, a[0], a[1]));
        }
        default: break;
    }
    return false;
}

}  // namespace quenlith::zero::detail
