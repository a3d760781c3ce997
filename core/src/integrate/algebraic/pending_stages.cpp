/*
 * Reads an expression as a linear form P + Q·y, where y stands for a square root and s for its
 * square, so y² is replaced by s wherever it arises. The reader walks the tree bottom-up: leaves
 * become pairs (P, Q), and sums, products and integer powers combine the pairs of their children.
 * Products and powers share one multiplication rule, and a negative power is turned into a
 * positive one by inverting the pair first. A separate helper extracts integer coefficients for a
 * quadratic.
 */
#include "integrate/algebraic/pending_stages.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/algebraic/walk.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::integrate::algebraic::pending {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

using Form = std::pair<ExprId, ExprId>;

// Powers of a linear form are built by repeated squaring; the pair grows
// with the exponent, and the later simplification expands it, so the
// exponents are held to the degree the rational-function reader accepts.
inline constexpr std::int64_t kMaxLinearFormPower = poly::kMaxRatfnDegree;

}  // namespace

// None when fewer than three coefficients come back or the one at index 2 is zero; the rest are
// handed over from index 2 down to index 0.
std::optional<QuadCoeffs> quadratic_int_coeffs(ExprId p, ExprId x, const ExprPool& pool) {
    auto c = int_poly_coeffs(p, x, pool);
    if (!c || c->size() < 3 || (*c)[2] == 0) return std::nullopt;
    return QuadCoeffs{pool.integer_big((*c)[2]), pool.integer_big((*c)[1]), pool.integer_big((*c)[0])};
}

namespace {

// Operands are ordered by id, so a + b and b + a are built from the same list.
ExprId add2(ExprId a, ExprId b, const ExprPool& pool) { return pool.add({std::min(a, b), std::max(a, b)}); }

// (a + b·y)(c + d·y) = (ac + bd·s) + (ad + bc)·y, using y² = s.
Form form_mul(const Form& u, const Form& v, ExprId s, const ExprPool& pool) {
    return {add2(pool.mul({u.first, v.first}), pool.mul({u.second, v.second, s}), pool),
            add2(pool.mul({u.first, v.second}), pool.mul({u.second, v.first}), pool)};
}

Form form_pow(Form f, std::int64_t k, ExprId s, const ExprPool& pool) {
    if (k < 0) {
        if (is_numeric_zero(f.first, pool)) {
            // 1/(q·y) = y/(q·s), so the inverse is again a pure y term.
            f = {pool.integer(0), pool.pow(pool.mul({f.second, s}), pool.integer(-1))};
        } else {
            // Multiplying by the conjugate gives 1/(p + q·y) = (p − q·y)/(p² − q²·s), which clears
            // y from the denominator.
            const ExprId d = add2(pool.pow(f.first, pool.integer(2)),
                                  pool.mul({pool.integer(-1), pool.mul({pool.pow(f.second, pool.integer(2)), s})}), pool);
            const ExprId inv = pool.pow(d, pool.integer(-1));
            f = {pool.mul({f.first, inv}), pool.mul({pool.integer(-1), f.second, inv})};
        }
        k = -k;
    }
    Form r{pool.integer(1), pool.integer(0)};
    bool first = true;
    // Bits are read from the top, and squaring starts only after the first set bit. For k = 5
    // (binary 101), r goes f, f², f⁴, f⁵; k = 0 leaves (1, 0).
    for (int bit = 62; bit >= 0; --bit) {
        if (!first) r = form_mul(r, r, s, pool);
        if (((k >> bit) & 1) != 0) {
            r = first ? f : form_mul(r, f, s, pool);
            first = false;
        }
    }
    return r;
}

}  // namespace

std::optional<std::pair<ExprId, ExprId>> linear_form(ExprId e, ExprId y, ExprId s, const ExprPool& pool) {
    FreeOf free(y, pool, true);
    auto pre = [&](ExprId id) -> Visit<Form> {
        if (id == y) return Visit<Form>::leaf({pool.integer(0), pool.integer(1)});
        // A subtree without y is kept whole as P, whatever functions it holds.
        if (free(id)) return Visit<Form>::leaf({id, pool.integer(0)});
        const auto& d = pool.node(id);
        if (const auto* a = std::get_if<kernel::Add>(&d)) return Visit<Form>::children(a->terms);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return Visit<Form>::children(m->factors);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto k = int_node_as_i64(p->exp, pool);
            if (!k || *k > kMaxLinearFormPower || *k < -kMaxLinearFormPower) return Visit<Form>::none();
            if (p->base != y) return Visit<Form>::children({p->base});
            if (*k == 0) return Visit<Form>::leaf({pool.integer(1), pool.integer(0)});
            // Powers of y itself are written directly: y⁴ gives (s², 0) and y⁵ gives (0, s²).
            if (*k > 0 && *k % 2 == 0) return Visit<Form>::leaf({pool.pow(s, pool.integer_i64(*k / 2)), pool.integer(0)});
            if (*k > 0) return Visit<Form>::leaf({pool.integer(0), pool.pow(s, pool.integer_i64((*k - 1) / 2))});
            return Visit<Form>::leaf(form_pow({pool.integer(0), pool.integer(1)}, *k, s, pool));
        }
        return Visit<Form>::none();
    };
    auto post = [&](ExprId id, const std::vector<Form>& kids) -> std::optional<Form> {
        const auto& d = pool.node(id);
        if (std::holds_alternative<kernel::Add>(d)) {
            Form acc{pool.integer(0), pool.integer(0)};
            for (const Form& f : kids) acc = {add2(acc.first, f.first, pool), add2(acc.second, f.second, pool)};
            return acc;
        }
        if (std::holds_alternative<kernel::Mul>(d)) {
            Form acc{pool.integer(1), pool.integer(0)};
            for (const Form& f : kids) acc = form_mul(acc, f, s, pool);
            return acc;
        }
        // The exponent can be dereferenced because the descent into a power happens only after it
        // was read as a bounded integer.
        return form_pow(kids[0], *int_node_as_i64(std::get<kernel::Pow>(d).exp, pool), s, pool);
    };
    return rewrite_bottom_up<Form>(e, pre, post);
}

}  // namespace quenlith::integrate::algebraic::pending
