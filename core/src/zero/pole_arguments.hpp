#pragma once

// The pole conditions of the head table (kernel/heads.hpp) at the
// arguments of a function: as nodes, as balls, and decided for arguments
// with symbols, apart from the caller's pool.

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "kernel/heads.hpp"
#include "kernel/pool.hpp"
#include "zero/complex_balls.hpp"

namespace quenlith::zero::detail {

// The root condition of a pole at the argument u: c0 + c1·t + c2·t^2 for t
// = through(u), as a node of `pool`.
kernel::ExprId root_condition(const kernel::ExprPool& pool, const kernel::PoleFacts& pf, kernel::ExprId u);
// The same of a ball of u.
std::optional<ComplexBall> root_condition_ball(const kernel::PoleFacts& pf, const ComplexBall& u);
// Whether a rational argument is at a root of the condition. The
// conditions through a function (cos, cosh) have none at a rational: pi is
// irrational, and cosh is positive on the line.
bool rational_at_root(const kernel::PoleFacts& pf, const mpq_class& r);
// Whether a one-argument head has a pole at the rational v (log 0,
// atanh(±1), K(1)); a distribution at its point has none.
inline bool pole_at_rational(kernel::Head head, const mpq_class& v) {
    const kernel::PoleFacts* pf = kernel::poles_of(head, 1);
    return pf != nullptr && pf->kind == kernel::PoleKind::Root && !pf->distribution && rational_at_root(*pf, v);
}
// 1 - n·sin(phi)^2, 0 exactly where Pi(n, phi, m) has its pole at the end.
kernel::ExprId third_kind_end(const kernel::ExprPool& pool, kernel::ExprId n, kernel::ExprId phi);
std::optional<ComplexBall> third_kind_end_ball(const ComplexBall& n, const ComplexBall& phi);
// An integer at or below 0: the poles of PoleKind::NonPositiveInteger
// (gamma's).
inline bool is_gamma_pole(const mpq_class& v) { return v.get_den() == 1 && sgn(v) <= 0; }

// Whether a function whose arguments hold symbols is at a pole for every
// value of them, as tan(acos(0) + x·(log(4) - 2·log(2))) is tan(pi/2) at
// every x: its pole condition, decided over the normal form with the
// symbols, holds identically. The balls of the arguments have left the pole
// possible at every sample point; the decisions read the arguments apart,
// so that the caller's pool gains no node.
bool pole_everywhere(const kernel::ExprPool& pool, const kernel::PoleFacts& pf, const kernel::Func& fn);

// Whether the balls of the arguments at one point of the symbols leave the
// function's pole possible there. A missing or unbounded ball proves
// nothing, unless it comes of an opaque part (`opaque` keeps whether the
// arguments hold one, once asked).
bool pole_possible(const kernel::ExprPool& pool, const kernel::PoleFacts& pf, const kernel::Func& fn,
                   const std::vector<std::optional<ComplexBall>>& balls, std::optional<bool>& opaque);

// Whether the pole condition of a function whose arguments hold symbols is
// decided away, over the normal form with the symbols and apart: shown not
// 0 for every value of them (a ball at a point of the decision's own
// excludes it).
bool pole_decided_away(const kernel::ExprPool& pool, const kernel::PoleFacts& pf, const kernel::Func& fn);

}  // namespace quenlith::zero::detail
