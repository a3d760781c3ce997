/*
 * Computes the exact rational Taylor coefficients of an expression at 0 and serves them as a
 * lazily extended power series. A rational expansion of the whole expression is tried first; where
 * it gives no verdict, the expression is differentiated step by step, 0 is put in for the
 * variable, and a walk over the constant result looks for its rational value. An empty optional
 * from that walk means "no rational value found" and becomes the NotRational error. The series
 * keeps its last good expansion and asks for a longer one only when a request goes past it.
 */
#include "calculus/fps_expr.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>

#include "calculus/fps.hpp"
#include "calculus/fps_internal.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "calculus/series_rational.hpp"
#include "diff/diff.hpp"
#include "kernel/subs.hpp"
#include "simplify/engine.hpp"

namespace quenlith::calculus {

namespace {

using kernel::ExprId;
using kernel::ExprPool;

std::optional<std::int32_t> small_integer_exponent(const ExprPool& pool, ExprId e) {
    const auto* i = std::get_if<kernel::Integer>(&pool.node(e));
    if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
    long v = i->value.get_si();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The test for k == 0 comes first, so 0^0 gives 1, while 0 to a negative power has no value.
std::optional<mpq_class> power_value(const mpq_class& base, std::int32_t k) {
    if (k == 0) return mpq_class(1);
    if (k < 0 && sgn(base) == 0) return std::nullopt;
    // Widened to 64 bits before the sign flips, because the negation of the smallest 32-bit
    // exponent does not fit in 32 bits.
    const std::uint64_t m = k < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(k)) : static_cast<std::uint64_t>(k);
    const std::uint64_t bits = std::max(mpz_sizeinbase(base.get_num_mpz_t(), 2), mpz_sizeinbase(base.get_den_mpz_t(), 2));
    // 0, 1 and -1 stay small; any other base grows by its size each time.
    const bool unit = base.get_den() == 1 && abs(base.get_num()) <= 1;
    // Checked before any power is computed. The base 3/2 counts 2 bits, so exponent 524288 just
    // meets the bound of 2^20 and 524289 is refused.
    if (!unit && bits * m > kMaxFpsPowerBits) return std::nullopt;
    // Powers of coprime numbers stay coprime, so the parts can be written directly without
    // reducing the fraction. For k < 0 the division also moves the sign back to the numerator:
    // (-2/3)^-3 goes from -8/27 to -27/8.
    mpq_class r;
    mpz_pow_ui(r.get_num_mpz_t(), base.get_num_mpz_t(), static_cast<unsigned long>(m));
    mpz_pow_ui(r.get_den_mpz_t(), base.get_den_mpz_t(), static_cast<unsigned long>(m));
    if (k < 0) r = 1 / r;
    return r;
}

std::optional<mpq_class> function_value(kernel::Head h, const mpq_class& arg) {
    using H = kernel::Head;
    if (sgn(arg) == 0) {
        if (kernel::HeadSet{H::Exp, H::Cos, H::Cosh}.contains(h)) return mpq_class(1);
        if (kernel::HeadSet{H::Sin, H::Tan, H::Sinh, H::Tanh, H::Atan, H::Asin, H::Asinh}.contains(h))
            return mpq_class(0);
    }
    if (arg == 1 && (h == H::Ln || h == H::Log)) return mpq_class(0);
    return std::nullopt;
}

// Values of constant expressions, each node evaluated once per evaluator and
// without recursion, so that deep expressions cannot exhaust the stack.
class Evaluator {
public:
    explicit Evaluator(const ExprPool& pool) : pool_(pool) {}

    std::optional<mpq_class> value(ExprId root) {
        std::vector<std::pair<ExprId, bool>> stack{{root, false}};
        while (!stack.empty()) {
            // A copy, not a reference: the pushes and pops below would invalidate a reference into
            // the stack.
            auto [id, expanded] = stack.back();
            // A node shared by two parents can be on the stack twice; the later copy is dropped
            // here.
            if (memo_.contains(id)) {
                stack.pop_back();
                continue;
            }
            const kernel::ExprData& d = pool_.node(id);
            std::vector<ExprId> kids = children(d);
            if (!expanded) {
                // The first visit marks the node and pushes its children above it, so the second
                // visit finds all of them in the memo.
                stack.back().second = true;
                for (ExprId k : kids)
                    if (!memo_.contains(k)) stack.push_back({k, false});
                continue;
            }
            stack.pop_back();
            memo_.emplace(id, combine(id, d));
        }
        return memo_.at(root);
    }

private:
    // Must list every child that combine looks up in the memo. A power whose exponent is no small
    // integer lists none, since combine gives up before reading its base.
    std::vector<ExprId> children(const kernel::ExprData& d) const {
        if (const auto* a = std::get_if<kernel::Add>(&d)) return a->terms;
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return m->factors;
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (small_integer_exponent(pool_, p->exp)) return {p->base};
            return {};
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() == 1) return {f->args[0]};
        }
        return {};
    }

    // One child without a value leaves the whole sum or product without one, even when another
    // factor is 0.
    std::optional<mpq_class> combine(ExprId id, const kernel::ExprData& d) const {
        if (const auto* i = std::get_if<kernel::Integer>(&d)) return mpq_class(i->value);
        if (const auto* q = std::get_if<kernel::Rational>(&d)) return q->value;
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            mpq_class s;
            for (ExprId t : a->terms) {
                const auto& v = memo_.at(t);
                if (!v) return std::nullopt;
                s += *v;
            }
            return s;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            mpq_class s(1);
            for (ExprId f : m->factors) {
                const auto& v = memo_.at(f);
                if (!v) return std::nullopt;
                s *= *v;
            }
            return s;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto k = small_integer_exponent(pool_, p->exp);
            if (!k) return std::nullopt;
            const auto& b = memo_.at(p->base);
            if (!b) return std::nullopt;
            return power_value(*b, *k);
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() != 1) return std::nullopt;
            const auto& a = memo_.at(f->args[0]);
            if (!a) return std::nullopt;
            return function_value(pool_.head(id), *a);
        }
        return std::nullopt;
    }

    const ExprPool& pool_;
    // An empty optional is stored too, so presence here means visited, not that a value exists.
    SafeHashMap<ExprId, std::optional<mpq_class>> memo_;
};

bool is_integer_zero(const ExprPool& pool, ExprId id) {
    const auto* i = std::get_if<kernel::Integer>(&pool.node(id));
    return i != nullptr && sgn(i->value) == 0;
}

}  // namespace

std::optional<mpq_class> coefficient_rational_value(ExprId id, const ExprPool& pool) {
    Evaluator ev(pool);
    return ev.value(id);
}

std::expected<std::vector<mpq_class>, FpsError> taylor_rational_coefficients(ExprId expr, ExprId var,
                                                                             std::uint32_t order,
                                                                             const ExprPool& pool) {
    // An order of 257 is still allowed, as it ends at index 256; 258 is refused with index 257 in
    // the error.
    if (order > kMaxFpsExprOrder + 1)
        return std::unexpected(FpsError::index_too_large(order - 1, kMaxFpsExprOrder));
    RationalExpansion fast = rational_expansion(expr, var, order, pool);
    if (fast.status == RationalExpansion::Status::Singular || (fast.status == RationalExpansion::Status::Ok && fast.low < 0))
        return std::unexpected(FpsError::not_analytic());
    if (fast.status == RationalExpansion::Status::Ok) return std::move(fast.coeffs);
    // Irrational constants, other symbols and functions without a series
    // on Q: the derivatives decide, and say which coefficient is no rational.
    std::vector<mpq_class> out(order);
    zero::ZeroDecider zd(pool);
    const kernel::SubsMap at_zero{{var, pool.integer(0)}};
    ExprId d = simplify::simplify(expr, pool).value;
    mpz_class factorial(1);
    for (std::uint32_t k = 0; k < order; ++k) {
        if (k > 0) {
            // Here d is still the previous derivative. Once it is the integer 0, all later ones
            // vanish, and out already holds zeros for them.
            if (is_integer_zero(pool, d)) break;
            auto r = diff::diff(d, var, pool);
            if (!r) return std::unexpected(FpsError::series_failed(r.error().display()));
            d = r->value;
            // Keeps factorial equal to k! in step with d, the k-th derivative: at k = 3 a
            // derivative value of 12 gives the coefficient 12/6 = 2.
            factorial *= k;
        }
        ExprId v = simplify::simplify(kernel::subs(d, at_zero, pool), pool).value;
        // Has to precede the rational evaluation, which would report a singular value without a
        // rational result as NotRational.
        if (has_singular_point(v, pool, &zd)) return std::unexpected(FpsError::not_analytic());
        auto q = coefficient_rational_value(v, pool);
        if (!q) return std::unexpected(FpsError::not_rational());
        out[k] = *q / factorial;
    }
    return out;
}

// Coefficient 0 is computed at once, so a failure there surfaces here; failures of later
// coefficients appear when they are requested. The series holds a pointer to the pool, which must
// outlive it.
std::expected<Fps, FpsError> Fps::from_expr(ExprId expr, ExprId var, const ExprPool& pool) {
    auto first = taylor_rational_coefficients(expr, var, 1, pool);
    if (!first) return std::unexpected(std::move(first.error()));
    return make_fps({}, [pool = &pool, expr, var, list = std::vector<mpq_class>()](
                            std::vector<Fps>&, std::size_t n, const FpsPrefix&) mutable -> FpsCoeff {
        if (n < list.size()) return list[n];
        // Also keeps the capped length below greater than n, so that list[n] exists.
        if (n > kMaxFpsExprOrder) return std::unexpected(FpsError::index_too_large(n, kMaxFpsExprOrder));
        // Reading in order grows the list to 4, 8, 16 and so on up to 256, then 257; a first
        // request for index 100 computes 101 entries.
        std::size_t m = std::max<std::size_t>({2 * list.size(), n + 1, 4});
        m = std::min<std::size_t>(m, kMaxFpsExprOrder + 1);
        // A failed expansion is reported, not read as zeros; the list keeps
        // the last good expansion and the next request tries again.
        auto r = taylor_rational_coefficients(expr, var, static_cast<std::uint32_t>(m), *pool);
        // The failure may lie past n, in a coefficient nobody asked for yet.
        if (!r && m > n + 1) r = taylor_rational_coefficients(expr, var, static_cast<std::uint32_t>(n + 1), *pool);
        // If only coefficient 2 fails, requests 0 and 1 each fail at length 4 and succeed at
        // length n + 1; request 2 returns the error.
        if (!r) return std::unexpected(std::move(r.error()));
        list = std::move(*r);
        return list[n];
    });
}

}  // namespace quenlith::calculus
