/*
 * Reads facts off pool expressions without rewriting them. The node tests look at a single node,
 * while the degree walk computes bottom-up from the children's results and gives up at the first
 * part holding x that has no structural degree. The coefficient readers go through a polynomial
 * conversion instead, so they have no result where it fails, and the last two hand entries of the
 * coefficient vector back as integer nodes of the pool.
 */
#include "integrate/expr_tests.hpp"

#include "base/hash_map.hpp"

#include <variant>

#include "kernel/views.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::integrate {

using kernel::ExprId;
using kernel::ExprPool;

std::optional<std::int64_t> int_node_as_i64(ExprId id, const ExprPool& pool) {
    const auto* i = std::get_if<kernel::Integer>(&pool.node(id));
    // The bound is that of long, so where long has 32 bits, 2^31 already gives nothing.
    if (i == nullptr || !mpz_fits_slong_p(i->value.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(i->value.get_si());
}

bool is_numeric_zero(ExprId id, const ExprPool& pool) {
    const auto& d = pool.node(id);
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return sgn(i->value) == 0;
    if (const auto* r = std::get_if<kernel::Rational>(&d)) return sgn(r->value) == 0;
    // Nothing is evaluated, so false means "not a literal zero", not "nonzero".
    return false;
}

std::optional<std::uint32_t> poly_degree_in(ExprId e, ExprId x, const ExprPool& pool) {
    // Post-order over every child, each node once. A node holding x whose
    // degree is absent makes every node above it absent too (they all hold
    // x, and none of the rules turns an absent child into a degree), so the
    // first such node ends the walk.
    struct Info {
        bool holds_x;
        std::uint32_t degree;
    };
    SafeHashMap<ExprId, Info> info;
    std::vector<std::pair<ExprId, bool>> stack{{e, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        // A node shared by two parents can be pushed twice before it is settled; the later copy is
        // dropped here.
        if (info.contains(id)) {
            stack.pop_back();
            continue;
        }
        if (id == x) {
            info.emplace(id, Info{true, 1});
            stack.pop_back();
            continue;
        }
        const auto& d = pool.node(id);
        kids.clear();
        kernel::append_children(d, kernel::Through::Operators, kids);
        if (!expanded) {
            // Marked before the pushes, which may move the stack's storage. The second visit then
            // finds every child in info.
            stack.back().second = true;
            for (ExprId c : kids)
                if (!info.contains(c)) stack.push_back({c, false});
            continue;
        }
        stack.pop_back();
        bool holds = false;
        for (ExprId c : kids) holds |= info.at(c).holds_x;
        // Tested before the node's shape, so that any part without x, such as sin(2), has degree 0
        // instead of ending the walk.
        if (!holds) {
            info.emplace(id, Info{false, 0});
            continue;
        }
        std::uint64_t deg = 0;
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp));
            // Only powers of x itself count: x^3 gives 3 and x^0 gives 0, while (x + 1)^2, x^(-1)
            // and 2^x give nothing. The fit test must come before get_ui, which keeps only the low
            // bits of a larger value.
            if (p->base != x || k == nullptr || sgn(k->value) < 0 || !mpz_fits_ulong_p(k->value.get_mpz_t()) ||
                k->value.get_ui() > UINT32_MAX)
                return std::nullopt;
            deg = k->value.get_ui();
        } else if (std::holds_alternative<kernel::Add>(d) || std::holds_alternative<kernel::Mul>(d)) {
            const bool is_add = std::holds_alternative<kernel::Add>(d);
            for (ExprId c : kids) {
                const std::uint64_t dc = info.at(c).degree;
                // x^2·(x^3 + 1) gives 2 + 3 = 5. Cancellation goes unseen, so the result is an
                // upper bound: x·(x + 1) - x^2 gives 2, though it equals x.
                deg = is_add ? std::max(deg, dc) : deg + dc;
                // Checked at each step, so both operands stay within 32 bits and the 64-bit sum
                // cannot wrap.
                if (deg > UINT32_MAX) return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        info.emplace(id, Info{true, static_cast<std::uint32_t>(deg)});
    }
    return info.at(e).degree;
}

std::optional<std::vector<mpz_class>> int_poly_coeffs(ExprId e, ExprId x, const ExprPool& pool) {
    auto up = poly::UniPoly::from_symbolic(e, x, pool);
    if (!up) return std::nullopt;
    std::vector<mpz_class> c = up->integer_coefficients();
    while (!c.empty() && sgn(c.back()) == 0) c.pop_back();
    // The zero polynomial comes out empty, so callers must check the size before indexing.
    return c;
}

std::optional<std::pair<ExprId, ExprId>> linear_int_coeffs(ExprId p, ExprId x, const ExprPool& pool) {
    auto c = int_poly_coeffs(p, x, pool);
    if (!c || c->size() < 2 || sgn((*c)[1]) == 0) return std::nullopt;
    return std::pair{pool.integer_big((*c)[1]), pool.integer_big((*c)[0])};
}

std::optional<std::tuple<ExprId, ExprId, ExprId>> quadratic_int_coeffs(ExprId p, ExprId x, const ExprPool& pool) {
    auto c = int_poly_coeffs(p, x, pool);
    if (!c || c->size() < 3 || sgn((*c)[2]) == 0) return std::nullopt;
    return std::tuple{pool.integer_big((*c)[2]), pool.integer_big((*c)[1]), pool.integer_big((*c)[0])};
}

}  // namespace quenlith::integrate
