#pragma once

// Small readers and builders that the three transform files share; not part
// of the transforms' interface.

#include <string>
#include <string_view>
#include <vector>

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
inline ExprId exp_of(const ExprPool& pool, ExprId arg) { return pool.func(kernel::Head::Exp, {arg}); }
inline ExprId subs1(const ExprPool& pool, ExprId e, ExprId key, ExprId value) {
    kernel::SubsMap m;
    m.emplace(key, value);
    return kernel::subs(e, m, pool);
}
inline std::string power_text(std::uint64_t k) {
    return "power above " + std::to_string(kMaxTransformPower) + ": " + std::to_string(k);
}
inline bool is_func1(const ExprPool& pool, ExprId e, kernel::Head h, ExprId& arg) {
    auto a = kernel::unary_func_arg(pool, e, h);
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

// Linearity over a sum: the sum of each(term) over the terms, or the first
// term's failure.
template <class Terms, class Each>
auto transform_each_term(const ExprPool& pool, const Terms& terms, Each&& each) -> decltype(each(ExprId{})) {
    std::vector<ExprId> out;
    for (ExprId u : terms) {
        auto r = each(u);
        if (!r) return r;
        out.push_back(*r);
    }
    return pool.add(out);
}

// The factors of a product free of v (a constant to the transform) and the
// others, each in the product's order.
struct FactorSplit {
    std::vector<ExprId> consts, deps;
};
template <class Factors>
FactorSplit split_free_factors(const ExprPool& pool, const Factors& factors, ExprId v) {
    FactorSplit out;
    for (ExprId u : factors) (kernel::free_of_everywhere(pool, u, v) ? out.consts : out.deps).push_back(u);
    return out;
}

}  // namespace quenlith::transform::detail
