#include "sum/term_walk.hpp"

#include "base/hash_map.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "calculus/limit_predicates.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"
#include "sum/product.hpp"

namespace quenlith::sum {

using kernel::ExprId;
using kernel::ExprPool;

std::optional<mpq_class> first_pole_in_range(const ExprPool& pool, ExprId t, ExprId k, ExprId lo, ExprId hi) {
    // A rational bound, or none for a bound at ∞ on its own side (the range
    // is unbounded there); a symbolic bound leaves the range unknown. The
    // range is the finite bound plus the integers (all integers when both
    // are infinite).
    auto bound = [&](ExprId b, bool lower, std::optional<mpq_class>& v) {
        v = kernel::as_rational(pool, b);
        return v || (lower ? calculus::is_neg_infinity(b, pool) : calculus::is_infinity(b, pool));
    };
    std::optional<mpq_class> lo_v, hi_v;
    if (!bound(lo, true, lo_v) || !bound(hi, false, hi_v)) return std::nullopt;
    if (lo_v && hi_v && *lo_v > *hi_v) return std::nullopt;
    const mpq_class anchor = lo_v ? *lo_v : hi_v ? *hi_v : mpq_class(0);
    auto on_grid = [&](const mpq_class& v) { return mpq_class(v - anchor).get_den() == 1; };
    auto inside = [&](const mpq_class& v) {
        return on_grid(v) && (!lo_v || *lo_v <= v) && (!hi_v || v <= *hi_v);
    };
    std::optional<mpq_class> best;
    auto keep_smaller = [&](const mpq_class& v) {
        if (!best || v < *best) best = v;
    };
    // (node, whether it stands in a denominator)
    std::vector<std::pair<ExprId, bool>> stack{{t, false}};
    SafeHashSet<std::pair<ExprId, bool>> seen;
    while (!stack.empty()) {
        auto [e, inverted] = stack.back();
        stack.pop_back();
        if (!seen.insert({e, inverted}).second) continue;
        const kernel::ExprData& d = pool.node(e);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            for (ExprId f : m->factors) stack.emplace_back(f, inverted);
        } else if (const auto* a = std::get_if<kernel::Add>(&d); a != nullptr && !inverted) {
            for (ExprId part : a->terms) stack.emplace_back(part, false);
        } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const mpz_class* n = integer_value(pool, p->exp);
            if (n != nullptr && sgn(*n) != 0) stack.emplace_back(p->base, inverted != (sgn(*n) < 0));
        } else if (inverted && (e == k || std::holds_alternative<kernel::Add>(d))) {
            // The poles of the parts of a sum in a denominator are the
            // term's too, beside the zeros of the sum.
            if (const auto* a = std::get_if<kernel::Add>(&d))
                for (ExprId part : a->terms) stack.emplace_back(part, false);
            // Rational coefficients too: k/2 − 1 vanishes at k = 2, and a sum
            // of fractions where its numerator over one denominator does.
            auto u = poly::UniPoly::from_symbolic_rational_with_multiplier(e, k, pool);
            std::optional<poly::UniPoly> zeros;
            if (u) {
                zeros = std::move(u->first);
            } else if (auto r = poly::expr_to_ratfn(e, k, pool)) {
                if (auto c = product_clear_denominators(r->first, k)) zeros = std::move(c->first);
            }
            if (!zeros || zeros->degree() < 1) continue;
            auto fac = zeros->factor_z();
            if (!fac) continue;
            for (const auto& [f, mult] : fac->factors) {
                if (f.degree() != 1) continue;
                auto cs = f.integer_coefficients();
                mpq_class root(-cs[0], cs[1]);
                root.canonicalize();
                if (inside(root)) keep_smaller(root);
            }
        } else if (const auto* f = std::get_if<kernel::Func>(&d);
                   !inverted && kernel::is_func(pool, e, kernel::Head::Gamma) && f->args.size() == 1) {
            auto u = poly::UniPoly::from_symbolic(f->args[0], k, pool);
            if (!u || u->degree() > 1) continue;
            auto cs = u->integer_coefficients();
            mpz_class b = cs.empty() ? mpz_class(0) : cs[0];
            mpz_class a = cs.size() < 2 ? mpz_class(0) : cs[1];
            if (sgn(a) < 0) continue;  // the analysis refuses these slopes
            // a·k + b over the range: an integer only when a·anchor is one.
            const mpq_class at_anchor = mpq_class(a) * anchor + mpq_class(b);
            if (at_anchor.get_den() != 1) continue;
            if (lo_v) {
                // a·k + b is smallest at k = lo.
                if (at_anchor <= 0) keep_smaller(*lo_v);
            } else if (sgn(a) == 0) {
                if (b <= 0) keep_smaller(hi_v ? *hi_v : mpq_class(0));
            } else if (!hi_v) {
                // All integers: a·k + b ≤ 0 from k = ⌊−b/a⌋ down.
                mpz_class top;
                mpz_fdiv_q(top.get_mpz_t(), mpz_class(-b).get_mpz_t(), a.get_mpz_t());
                keep_smaller(mpq_class(top));
            } else {
                // Unbounded below: a·k + b ≤ 0 from k = hi − j down, j the
                // least with a·j ≥ a·hi + b.
                mpz_class j = 0;
                if (sgn(at_anchor) > 0) mpz_cdiv_q(j.get_mpz_t(), at_anchor.get_num_mpz_t(), a.get_mpz_t());
                keep_smaller(anchor - mpq_class(j));
            }
        }
    }
    return best;
}

}  // namespace quenlith::sum
