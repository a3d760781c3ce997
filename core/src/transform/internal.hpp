#pragma once

// Small readers and builders that the three transform files share; not part
// of the transforms' interface.

#include <string>
#include <string_view>

#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"
#include "transform/laplace.hpp"
#include "zero/zero.hpp"

namespace quenlith::transform::detail {

using simplify::simplified;
// Whether e is shown to be zero by the exact decision; Unknown is not zero.
inline bool is_zero(const ExprPool& pool, ExprId e) {
    return e == pool.integer(0) || zero::decide_zero(e, pool) == zero::ZeroAnswer::Zero;
}
// Texts quoted in error messages are cut: a shared expression can unfold
// to a text exponential in its size.
inline std::string text(const ExprPool& pool, ExprId e) { return kernel::display(pool, e, kernel::kMaxQuotedBytes); }
inline ExprId exp_of(const ExprPool& pool, ExprId arg) { return pool.func("exp", {arg}); }
inline ExprId subs1(const ExprPool& pool, ExprId e, ExprId key, ExprId value) {
    kernel::SubsMap m;
    m.emplace(key, value);
    return kernel::subs(e, m, pool);
}
inline std::string power_text(std::uint64_t k) {
    return "power above " + std::to_string(kMaxTransformPower) + ": " + std::to_string(k);
}
inline bool is_func1(const ExprPool& pool, ExprId e, std::string_view name, ExprId& arg) {
    auto a = kernel::unary_func_arg(pool, e, name);
    if (!a) return false;
    arg = *a;
    return true;
}
inline bool sign_below(const ExprPool& pool, ExprId e, int bound) {
    auto sign = numeric_sign(pool, e);
    return sign && *sign < bound;
}
// A number that is not positive (zero, negative or NaN): a decay rate or a
// width of that sign makes the transform's integral diverge.
inline bool nonpositive_number(const ExprPool& pool, ExprId e) {
    auto sign = numeric_sign(pool, e);
    return sign && *sign <= 0;
}
inline bool nonnegative_number(const ExprPool& pool, ExprId e) {
    auto sign = numeric_sign(pool, e);
    return sign && *sign >= 0;
}

}  // namespace quenlith::transform::detail
