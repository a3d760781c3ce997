/*
 * Finds the parameter values at which a definite integral's value would divide by zero, by walking
 * its expression tree and collecting the bases under negative rational powers. Each base is split
 * into factors, and each distinct factor free of the integration variable is solved, first as a
 * rational polynomial in its only parameter, then as a linear form in one of its parameters. The
 * points gather in one list without duplicates. One factor that neither way solves turns the whole
 * result into an error holding that factor, so callers never see a partial list.
 */
#include "integrate/front_end/parameter_zeros.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <variant>

#include "base/cancel.hpp"
#include "integrate/risch/rational_integrate.hpp"
#include "integrate/risch/walk.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/real_point.hpp"
#include "poly/real_roots.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::front_end {

using kernel::ExprId;
using kernel::ExprPool;
using poly::QPoly;
using poly::radical_form;
using risch::integer_multiple;
using risch::irreducible_factors_over_q;
using risch::walk_once;

namespace {

// Whether a symbol of this domain may take the value q.
bool admits(kernel::Domain d, const mpq_class& q) {
    // Domains without a case, Complex among them, exclude no rational value, so the default keeps
    // the point.
    switch (d) {
        case kernel::Domain::Positive: return sgn(q) > 0;
        case kernel::Domain::NonNegative: return sgn(q) >= 0;
        case kernel::Domain::NonZero: return sgn(q) != 0;
        case kernel::Domain::Integer: return q.get_den() == 1;
        default: return true;
    }
}

}  // namespace

std::expected<std::vector<ParameterZero>, ExprId> parameter_zeros(ExprId v, ExprId var, const ExprPool& pool) {
    zero::ZeroDecider z(pool);
    std::vector<ParameterZero> out;
    std::optional<ExprId> unlocated;
    SafeHashSet<ExprId> seen;
    auto parameters = [&](ExprId d) {
        std::vector<ExprId> found;
        walk_once(d, pool, [&](ExprId e, const kernel::ExprData& n, std::vector<ExprId>& stack) {
            if (std::holds_alternative<kernel::Symbol>(n)) {
                // Infinity and the imaginary unit are Symbol nodes too, but they are not
                // parameters to solve for.
                if (e != pool.pos_infinity() && !pool.is_imaginary_unit(e) &&
                    std::find(found.begin(), found.end(), e) == found.end())
                    found.push_back(e);
                return false;
            }
            for (ExprId c : kernel::children(pool, e)) stack.push_back(c);
            return false;
        });
        return found;
    };
    auto push = [&](ExprId symbol, ExprId at) {
        for (const auto& p : out)
            if (p.symbol == symbol && p.at == at) return;
        out.push_back({symbol, at});
    };
    // false when the zeros of d are not located
    auto polynomial = [&](ExprId d, ExprId s) {
        auto pq = poly::expr_to_qpoly(d, s, pool);
        if (!pq) return false;
        const QPoly p = poly::qpoly_trim(std::move(*pq));
        if (poly::qpoly_degree(p) < 1) return false;
        auto factors = irreducible_factors_over_q(p);
        if (!factors) return false;
        const kernel::Domain dom = std::get<kernel::Symbol>(pool.node(s)).domain;
        for (const QPoly& factor : *factors) {
            // Made monic, a linear factor has its root at -q[0]: 2a - 6 becomes a - 3 and gives a
            // = 3.
            const QPoly q = poly::qpoly_scale(factor, 1 / factor.back());
            if (poly::qpoly_degree(q) == 1) {
                const mpq_class at = -q[0];
                if (admits(dom, at)) push(s, pool.number(at));
                continue;
            }
            // An irrational root: by its radical form, which the quadratic
            // formula gives for every root of a quadratic.
            if (dom == kernel::Domain::Integer) continue;
            const bool complex = dom == kernel::Domain::Complex;
            if (poly::qpoly_degree(q) == 2) {
                // The discriminant of the monic quadratic: a^2 + 1 gives 0 - 4 = -4, so no real
                // parameter makes it vanish, while a Complex one gets both roots.
                if (!complex && q[1] * q[1] - 4 * q[0] < 0) continue;
                for (std::size_t k = 0; k < 2; ++k) push(s, simplify::simplify(*radical_form(q, k, 2, pool), pool).value);
                continue;
            }
            // From degree three on only the real roots are isolated, which would miss points of a
            // Complex parameter.
            if (complex) return false;
            auto roots = poly::isolate_real_roots(integer_multiple(q));
            if (!roots) return false;
            for (std::size_t k = 0; k < roots->size(); ++k) {
                auto at = radical_form(q, k, roots->size(), pool);
                if (!at) return false;
                push(s, simplify::simplify(*at, pool).value);
            }
        }
        // Success with nothing pushed means the divisor has no zero the parameter can take, not
        // that it went unsolved.
        return true;
    };
    auto factor = [&](ExprId d) {
        if (!seen.insert(d).second || !poly::is_free_of(d, var, pool)) return;
        const auto ps = parameters(d);
        if (ps.empty()) return;
        if (ps.size() == 1 && polynomial(d, ps[0])) return;
        // Also reached by a single parameter whose factor is no rational polynomial: a + sqrt(2)
        // has coefficient 1 and gives a = -sqrt(2). With several, the first that fits is solved,
        // so 2a + b can give a = -b/2.
        for (ExprId s : ps) {
            auto ab = linear_coefficients(d, s, pool);
            if (!ab) continue;
            auto a = z.exact_rational(ab->first);
            // A symbolic coefficient could itself vanish, so only a decided nonzero rational may
            // be divided by.
            if (!a || sgn(*a) == 0) continue;
            push(s, simplify::simplify(pool.mul({pool.number(-1 / *a), ab->second}), pool).value);
            return;
        }
        if (!unlocated) unlocated = d;
    };
    walk_once(v, pool, [&](ExprId e, const kernel::ExprData& n, std::vector<ExprId>& stack) {
        poll_cancel();
        if (const auto* p = std::get_if<kernel::Pow>(&n)) {
            if (auto r = kernel::as_rational(pool, p->exp); r && sgn(*r) < 0) {
                // the factors of the divisor, through products and positive powers
                std::vector<ExprId> parts{p->base};
                while (!parts.empty()) {
                    const ExprId u = parts.back();
                    parts.pop_back();
                    const auto& un = pool.node(u);
                    if (const auto* m = std::get_if<kernel::Mul>(&un)) {
                        parts.insert(parts.end(), m->factors.begin(), m->factors.end());
                    } else if (const auto* q = std::get_if<kernel::Pow>(&un);
                               q && kernel::as_rational(pool, q->exp).value_or(0) > 0) {
                        parts.push_back(q->base);
                    } else if (!q || kernel::as_rational(pool, q->exp).value_or(0) == 0) {
                        // A power without a rational exponent is taken whole. A negative power
                        // inside the divisor is passed over here, because the outer walk meets it
                        // as a divisor of its own.
                        factor(u);
                    }
                }
            }
        }
        for (ExprId c : kernel::children(pool, e)) stack.push_back(c);
        return false;
    });
    if (unlocated) return std::unexpected(*unlocated);
    return out;
}

}  // namespace quenlith::integrate::front_end
