#pragma once

// How the arguments of the functions with branch cuts in an expression come
// to a point: the cuts are the head table's, read through the coordinate w
// of each (kernel/heads.hpp), which lies on the negative reals exactly on
// the cut. Along a cut the principal value is continuous; an argument whose
// w has, at the point, a value on the cut and an expansion with a
// coefficient off the real line leaves the cut there, to the side of the
// imaginary part of the first such coefficient.

#include <cstdint>

#include "calculus/limit.hpp"
#include "kernel/pool.hpp"

namespace quenlith::calculus {

using kernel::ExprId;
using kernel::ExprPool;

// Coefficients of w read, and how many such questions may nest inside one
// another (an expansion asks them of its own arguments) before the deeper
// ones are not asked.
inline constexpr std::uint32_t kBranchCutOrder = 8;
inline constexpr std::uint32_t kMaxBranchCutNesting = 8;

// Whether an argument of a function with a branch cut in expr, depending on
// var, sits on the cut at the point and leaves it there. The value at the
// point is then the limit from one side at most, so neither an expansion
// nor a limit may take it as it stands.
bool leaves_branch_cut(ExprId expr, ExprId var, ExprId point, const ExprPool& pool);

enum class CutApproach : std::uint8_t {
    // No argument leaves a cut at the point.
    Clear,
    // Each argument that leaves a cut comes, on the sides of dir, from the
    // side whose limit the value on the cut is (log(-2 + i·x) as x -> 0+):
    // there the value at the point is the limit.
    FromValueSide,
    // expr itself is the function whose argument leaves its cut to opposite
    // sides on the two sides of the point, where its values jump: no
    // two-sided limit.
    SidesDiffer,
    // An argument leaves a cut on a side whose limit the value on it is not,
    // or on a side not found.
    Refused,
};

// How the arguments of expr come to their cuts as var tends to point from
// the sides of dir (from the one side there is at ±oo).
CutApproach cut_approach(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool);

// Whether the one-argument head h at the value l lies off every cut it has,
// no branch point included: each coordinate w(l) is shown positive.
bool off_every_cut(kernel::Head h, ExprId l, const ExprPool& pool);

}  // namespace quenlith::calculus
