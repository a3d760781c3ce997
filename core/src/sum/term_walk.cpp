#include "sum/term_walk.hpp"

#include <absl/container/flat_hash_set.h>

#include <utility>
#include <variant>
#include <vector>

#include "calculus/limit_predicates.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::sum {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

bool is_negative_number(const ExprPool& pool, ExprId e) {
    const kernel::ExprData& d = pool.node(e);
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return sgn(i->value) < 0;
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return sgn(q->value) < 0;
    if (const auto* f = std::get_if<kernel::Float>(&d)) return f->value.to_double() < 0;
    return false;
}

void keep_smaller(std::optional<mpz_class>& best, const mpz_class& v) {
    if (!best || v < *best) best = v;
}

}  // namespace

std::optional<mpz_class> first_pole_in_range(const ExprPool& pool, ExprId t, ExprId k, ExprId lo, ExprId hi) {
    // An Integer bound, or none for a bound at ∞ on its own side (the range
    // is unbounded there); a symbolic bound leaves the range unknown.
    std::optional<mpz_class> lo_v, hi_v;
    if (const mpz_class* v = integer_value(pool, lo))
        lo_v = *v;
    else if (!calculus::is_neg_infinity(lo, pool))
        return std::nullopt;
    if (const mpz_class* v = integer_value(pool, hi))
        hi_v = *v;
    else if (!calculus::is_infinity(hi, pool))
        return std::nullopt;
    if (lo_v && hi_v && *lo_v > *hi_v) return std::nullopt;
    auto inside = [&](const mpz_class& v) { return (!lo_v || *lo_v <= v) && (!hi_v || v <= *hi_v); };
    std::optional<mpz_class> best;
    // (node, whether it stands in a denominator)
    std::vector<std::pair<ExprId, bool>> stack{{t, false}};
    absl::flat_hash_set<std::pair<ExprId, bool>> seen;
    while (!stack.empty()) {
        auto [e, inverted] = stack.back();
        stack.pop_back();
        if (!seen.insert({e, inverted}).second) continue;
        const kernel::ExprData& d = pool.node(e);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            for (ExprId f : m->factors) stack.emplace_back(f, inverted);
        } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const mpz_class* n = integer_value(pool, p->exp);
            if (n != nullptr && sgn(*n) != 0) stack.emplace_back(p->base, inverted != (sgn(*n) < 0));
        } else if (inverted && (e == k || std::holds_alternative<kernel::Add>(d))) {
            auto u = poly::UniPoly::from_symbolic(e, k, pool);
            if (!u || u->degree() < 1) continue;
            auto fac = u->factor_z();
            if (!fac) continue;
            for (const auto& [f, mult] : fac->factors) {
                if (f.degree() != 1) continue;
                auto cs = f.integer_coefficients();
                if (!mpz_divisible_p(cs[0].get_mpz_t(), cs[1].get_mpz_t())) continue;
                mpz_class root = -cs[0] / cs[1];
                if (inside(root)) keep_smaller(best, root);
            }
        } else if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && !inverted && f->name == "gamma" &&
                                                                     f->args.size() == 1) {
            auto u = poly::UniPoly::from_symbolic(f->args[0], k, pool);
            if (!u || u->degree() > 1) continue;
            auto cs = u->integer_coefficients();
            mpz_class b = cs.empty() ? mpz_class(0) : cs[0];
            mpz_class a = cs.size() < 2 ? mpz_class(0) : cs[1];
            if (sgn(a) < 0) continue;  // the analysis refuses these slopes
            if (lo_v) {
                // a·k + b is smallest at k = lo.
                if (a * *lo_v + b <= 0) keep_smaller(best, *lo_v);
            } else if (sgn(a) == 0) {
                if (b <= 0) keep_smaller(best, hi_v ? *hi_v : mpz_class(0));
            } else {
                // Unbounded below: a·k + b ≤ 0 from k = ⌊−b/a⌋ down.
                mpz_class top;
                mpz_fdiv_q(top.get_mpz_t(), mpz_class(-b).get_mpz_t(), a.get_mpz_t());
                keep_smaller(best, hi_v && *hi_v < top ? *hi_v : top);
            }
        }
    }
    return best;
}

bool has_undefined_value(const ExprPool& pool, ExprId e) {
    return any_subexpression(pool, e, [&](const kernel::ExprData& d) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const mpz_class* b = integer_value(pool, p->base);
            return b != nullptr && sgn(*b) == 0 && is_negative_number(pool, p->exp);
        }
        if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->name == "gamma" && f->args.size() == 1) {
            const mpz_class* v = integer_value(pool, f->args[0]);
            return v != nullptr && sgn(*v) <= 0;
        }
        return false;
    });
}

}  // namespace quenlith::sum
