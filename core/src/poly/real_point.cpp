/*
 * Builds exact real numbers of three kinds, orders them, and writes some roots as radicals.
 * RealRootTable::add isolates a polynomial's roots and returns the index an algebraic point
 * carries, so it has to run before such a point is enclosed or compared. compare decides by exact
 * values or root indices where it can, and otherwise asks enclose for tighter rational bounds
 * until the two are disjoint.
 */
#include "poly/real_point.hpp"

#include <limits>

#include "ball/ball_env.hpp"
#include "base/cancel.hpp"
#include "poly/qpoly_ball.hpp"

namespace quenlith::poly {

using kernel::ExprId;
using kernel::ExprPool;

RealPoint rational_point(const mpq_class& q) {
    RealPoint p;
    p.q = q;
    return p;
}

RealPoint algebraic_point(std::size_t poly, std::size_t index, std::optional<ExprId> expr) {
    RealPoint p;
    p.kind = RealPoint::Algebraic;
    p.poly = poly;
    p.index = index;
    p.expr = expr;
    return p;
}

RealPoint constant_point(ExprId expr) {
    RealPoint p;
    p.kind = RealPoint::Constant;
    p.expr = expr;
    return p;
}

// Entries are appended and not moved or removed, so an index handed out stays valid. A failed
// isolation leaves the table unchanged.
std::optional<std::size_t> RealRootTable::add(const QPoly& q) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (qpoly_eq(entries_[i].q, q)) return i;
    flint::FlintPoly z = flint::FlintPoly::from_integers(qpoly_integer_multiple(q));
    auto r = isolate_real_roots(z);
    if (!r) return std::nullopt;
    entries_.push_back(Entry{q, std::move(z), std::move(*r)});
    return entries_.size() - 1;
}

std::optional<std::pair<mpq_class, mpq_class>> RealRootTable::enclose(const RealPoint& p, std::uint32_t prec) const {
    switch (p.kind) {
        case RealPoint::Rational: return std::pair{p.q, p.q};
        case RealPoint::Algebraic: {
            // p.poly and p.index are used unchecked: they must come from add on this same table
            // and from its entry's roots.
            const auto& e = at(p.poly);
            auto iv = refine_root_interval(e.z, e.roots[p.index], prec);
            if (!iv) return std::nullopt;
            return std::pair{iv->lo, iv->hi};
        }
        case RealPoint::Constant: {
            ball::BallEnv env(prec, ball::BallFunctions::All);
            auto b = env.eval(*p.expr, pool_);
            if (!b) return std::nullopt;
            return rational_ends(*b);
        }
    }
    return std::nullopt;
}

std::optional<int> RealRootTable::compare(const RealPoint& a, const RealPoint& b) const {
    if (a.kind == RealPoint::Rational && b.kind == RealPoint::Rational)
        return cmp(a.q, b.q) < 0 ? -1 : cmp(a.q, b.q) > 0;
    // The roots of an entry are stored in ascending order, so their indices compare like the
    // numbers.
    if (a.kind == RealPoint::Algebraic && b.kind == RealPoint::Algebraic && a.poly == b.poly)
        return a.index < b.index ? -1 : a.index > b.index;
    // Distinct irreducible polynomials share no root, and a root of one of
    // degree 2 or more is no rational: the balls part every other pair but
    // equal constants.
    for (std::uint32_t prec = kRealPointFirstPrec; prec <= kRealPointLastPrec; prec *= 2) {
        poll_cancel();
        auto ea = enclose(a, prec), eb = enclose(b, prec);
        if (!ea || !eb) return std::nullopt;
        // The ends must be strictly apart; intervals that touch may hold equal numbers, so the
        // precision doubles, from 128 up to 2048.
        if (ea->second < eb->first) return -1;
        if (eb->second < ea->first) return 1;
    }
    return std::nullopt;
}

std::optional<ExprId> radical_form(const QPoly& q, std::size_t index, std::size_t count, const ExprPool& pool) {
    const std::int64_t n = qpoly_degree(q);
    if (n == 2) {
        // For t^2 + pt + r the roots are -p/2 ∓ sqrt(disc)/2, index 0 taking the minus as the
        // smaller. For t^2 - 2t - 1, disc = 8 and the roots are 1 ∓ sqrt(8)/2.
        const mpq_class p = q[1], r = q[0], disc = p * p - 4 * r;
        const ExprId s = pool.func(kernel::Head::Sqrt, {pool.number(disc)});
        return pool.add({pool.number(-p / 2),
                         pool.mul({pool.number(mpq_class(index == 0 ? -1 : 1, 2)), s})});
    }
    for (std::int64_t i = 1; i < n; ++i)
        if (q[static_cast<std::size_t>(i)] != 0) return std::nullopt;
    if (n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    const mpq_class r = -q[0];
    const ExprId root = pool.pow(pool.number(abs(r)), pool.rational(1, static_cast<std::int32_t>(n)));
    // Two real roots are ± the n-th root, the negative one first. A single root takes the sign of
    // r: t^3 + 5 has r = -5 and gives -(5^(1/3)).
    const bool negative = count == 2 ? index == 0 : sgn(r) < 0;
    return negative ? pool.mul({pool.integer(-1), root}) : root;
}

}  // namespace quenlith::poly
