/*
 * Finds the radicals P^(1/n) of polynomials in an expression and reduces them to the one that can
 * generate a radical field. The recursive collector walks the nodes and appends each hit, and the
 * wrapper removes duplicates and answers only when a single index and radicand pair is left.
 */
#include "integrate/risch/exp_case.hpp"

#include <algorithm>
#include <variant>

#include "integrate/risch/walk.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// Denominators of a rational exponent that fit in 64 bits, 2 and above.
std::optional<std::int64_t> radical_index(const ExprPool& pool, ExprId exp) {
    const auto* r = std::get_if<kernel::Rational>(&pool.node(exp));
    if (r == nullptr) return std::nullopt;
    const mpz_class& q = r->value.get_den();
    // The numerator plays no part: P^(3/2) and P^(-1/2) both give index 2, since both lie in the
    // field of √P.
    if (!mpz_fits_slong_p(q.get_mpz_t()) || q < 2) return std::nullopt;
    return q.get_si();
}

}  // namespace

void collect_polynomial_radicals_rec(ExprId expr, ExprId var, const ExprPool& pool, std::vector<PolyRadical>& out) {
    // Each node is looked at once: a repeated occurrence would only add a
    // duplicate, which the caller removes anyway.
    auto radicand = [&](ExprId b) -> std::optional<poly::QPoly> {
        auto q = poly::expr_to_qpoly(b, var, pool);
        // Constants are refused, so √2 does not count as a radical here.
        if (!q || poly::qpoly_degree(*q) < 1) return std::nullopt;
        return q;
    };
    walk_once(expr, pool, [&](ExprId id, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (auto q = radical_index(pool, p->exp)) {
                if (auto r = radicand(p->base)) {
                    out.push_back({*q, std::move(*r)});
                    return false;
                }
            }
            // Reached also when the base is no polynomial, as in (x + √x)^(1/2), where the inner
            // √x is still to be found.
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            const kernel::Head head = pool.head(id);
            if (f->args.size() == 1 && (head == kernel::Head::Sqrt || head == kernel::Head::Cbrt))
                if (auto r = radicand(f->args[0])) out.push_back({head == kernel::Head::Sqrt ? 2 : 3, std::move(*r)});
        }
        return false;
    });
}

std::optional<PolyRadical> collect_polynomial_radicals(ExprId expr, ExprId var, const ExprPool& pool) {
    std::vector<PolyRadical> all;
    collect_polynomial_radicals_rec(expr, var, pool, all);
    std::vector<PolyRadical> distinct;
    for (auto& r : all)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const PolyRadical& s) {
                return s.n == r.n && poly::qpoly_eq(s.radicand, r.radicand);
            }))
            distinct.push_back(std::move(r));
    // √x next to x^(1/3) makes two entries and so gives nothing, although one field contains both.
    if (distinct.size() != 1) return std::nullopt;
    return std::move(distinct[0]);
}

}  // namespace quenlith::integrate::risch
