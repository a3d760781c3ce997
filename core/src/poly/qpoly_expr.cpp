#include "poly/qpoly_expr.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "poly/limits.hpp"

namespace quenlith::poly {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

bool fits_i64(const mpz_class& v) {
    return mpz_fits_slong_p(v.get_mpz_t()) != 0 && sizeof(long) == 8;
}

// p^n by squaring; the same value as n successive multiplications.
QPoly qpoly_pow_u64(const QPoly& p, std::uint64_t n) {
    QPoly r = qpoly_one(), b = p;
    while (n > 0) {
        if (n & 1) r = qpoly_mul(r, b);
        n >>= 1;
        if (n > 0) b = qpoly_mul(b, b);
    }
    return r;
}

std::int64_t deg_of(const QPoly& p) { return std::max<std::int64_t>(qpoly_degree(p), 0); }

bool too_large(const RatfnPair& r) {
    return qpoly_degree(r.first) > kMaxRatfnDegree || qpoly_degree(r.second) > kMaxRatfnDegree;
}

double coeff_bits(const mpq_class& c) {
    return static_cast<double>(mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2));
}

double max_bits(const QPoly& p) {
    double best = 0;
    for (const auto& c : p) best = std::max(best, coeff_bits(c));
    return best;
}

double total_bits(const QPoly& p) {
    double sum = 0;
    for (const auto& c : p) sum += coeff_bits(c);
    return sum;
}

constexpr double kBitsLimit = static_cast<double>(kMaxRatfnConstantBits);

// Upper estimates of the total coefficient bits of a·b and p^n, from the
// operands alone, so the check comes before GMP allocates.
double product_bits(const QPoly& a, const QPoly& b) {
    if (a.empty() || b.empty()) return 0;
    const double la = static_cast<double>(a.size()), lb = static_cast<double>(b.size());
    return (la + lb - 1) * (max_bits(a) + max_bits(b) + std::log2(std::min(la, lb)) + 1);
}

double power_bits(const QPoly& p, std::uint64_t n) {
    if (p.empty() || n == 0) return 0;
    const double e = static_cast<double>(n);
    const double len = static_cast<double>(p.size());
    return (static_cast<double>(deg_of(p)) * e + 1) * e * (max_bits(p) + std::log2(len));
}

bool result_too_big(const RatfnPair& r) { return total_bits(r.first) + total_bits(r.second) > kBitsLimit; }

std::vector<ExprId> operands(const ExprPool& pool, ExprId id) {
    const auto& d = pool.node(id);
    if (auto* a = std::get_if<kernel::Add>(&d)) return a->terms;
    if (auto* m = std::get_if<kernel::Mul>(&d)) return m->factors;
    if (auto* p = std::get_if<kernel::Pow>(&d)) return {p->base};
    return {};
}

}  // namespace

std::expected<RatfnPair, RatfnFailure> expr_to_ratfn_checked(ExprId e, ExprId x, const ExprPool& pool) {
    // Post-order walk on an explicit stack: expressions may be deeper than the
    // C++ stack, and shared subexpressions are converted once.
    absl::flat_hash_map<ExprId, RatfnPair> done;
    std::vector<std::pair<ExprId, bool>> stack{{e, false}};
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (done.contains(id)) {
            stack.pop_back();
            continue;
        }
        if (!expanded && id != x) {
            stack.back().second = true;
            for (ExprId c : operands(pool, id))
                if (!done.contains(c)) stack.push_back({c, false});
            continue;
        }
        stack.pop_back();
        RatfnPair out;
        const auto& node = pool.node(id);
        if (id == x) {
            out = {QPoly{0, 1}, qpoly_one()};
        } else if (auto* n = std::get_if<kernel::Integer>(&node)) {
            if (!fits_i64(n->value)) return std::unexpected(RatfnFailure::NotRational);
            out = {QPoly{mpq_class(n->value)}, qpoly_one()};
        } else if (auto* q = std::get_if<kernel::Rational>(&node)) {
            out = {QPoly{q->value}, qpoly_one()};
        } else if (auto* a = std::get_if<kernel::Add>(&node)) {
            out = {QPoly{}, qpoly_one()};
            for (ExprId t : a->terms) {
                const RatfnPair& c = done.at(t);
                if (deg_of(out.second) + deg_of(c.second) > kMaxRatfnDegree ||
                    std::max(deg_of(out.first) + deg_of(c.second), deg_of(c.first) + deg_of(out.second)) >
                        kMaxRatfnDegree)
                    return std::unexpected(RatfnFailure::DegreeTooLarge);
                if (product_bits(out.first, c.second) + product_bits(c.first, out.second) +
                        product_bits(out.second, c.second) >
                    kBitsLimit)
                    return std::unexpected(RatfnFailure::SizeTooLarge);
                out = {qpoly_add(qpoly_mul(out.first, c.second), qpoly_mul(c.first, out.second)),
                       qpoly_mul(out.second, c.second)};
            }
        } else if (auto* m = std::get_if<kernel::Mul>(&node)) {
            out = {qpoly_one(), qpoly_one()};
            for (ExprId f : m->factors) {
                const RatfnPair& c = done.at(f);
                if (deg_of(out.first) + deg_of(c.first) > kMaxRatfnDegree ||
                    deg_of(out.second) + deg_of(c.second) > kMaxRatfnDegree)
                    return std::unexpected(RatfnFailure::DegreeTooLarge);
                if (product_bits(out.first, c.first) + product_bits(out.second, c.second) > kBitsLimit)
                    return std::unexpected(RatfnFailure::SizeTooLarge);
                out = {qpoly_mul(out.first, c.first), qpoly_mul(out.second, c.second)};
            }
        } else if (auto* p = std::get_if<kernel::Pow>(&node)) {
            auto* ex = std::get_if<kernel::Integer>(&pool.node(p->exp));
            if (ex == nullptr || !fits_i64(ex->value)) return std::unexpected(RatfnFailure::NotRational);
            const std::int64_t n = ex->value.get_si();
            const RatfnPair& b = done.at(p->base);
            const std::uint64_t mag = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
            const QPoly* top = &b.first;
            const QPoly* bot = &b.second;
            if (n < 0) {
                if (qpoly_degree(b.first) < 0) return std::unexpected(RatfnFailure::NotRational);
                std::swap(top, bot);
            }
            const std::uint64_t dmax = static_cast<std::uint64_t>(std::max(deg_of(*top), deg_of(*bot)));
            if (dmax > 0 && mag > static_cast<std::uint64_t>(kMaxRatfnDegree) / dmax)
                return std::unexpected(RatfnFailure::DegreeTooLarge);
            if (power_bits(*top, mag) + power_bits(*bot, mag) > kBitsLimit)
                return std::unexpected(RatfnFailure::SizeTooLarge);
            out = {qpoly_pow_u64(*top, mag), qpoly_pow_u64(*bot, mag)};
        } else {
            return std::unexpected(RatfnFailure::NotRational);
        }
        if (too_large(out)) return std::unexpected(RatfnFailure::DegreeTooLarge);
        if (result_too_big(out)) return std::unexpected(RatfnFailure::SizeTooLarge);
        done.emplace(id, std::move(out));
    }
    return done.at(e);
}

std::optional<RatfnPair> expr_to_ratfn(ExprId e, ExprId x, const ExprPool& pool) {
    auto r = expr_to_ratfn_checked(e, x, pool);
    if (!r) return std::nullopt;
    return std::move(*r);
}

ExprId rational_to_expr(const mpq_class& q, const ExprPool& pool) {
    if (q.get_den() == 1) return pool.integer_big(q.get_num());
    return pool.rational_big(q.get_num(), q.get_den());
}

ExprId qpoly_to_expr(const QPoly& p0, ExprId x, const ExprPool& pool) {
    QPoly p = qpoly_trim(p0);
    if (p.empty()) return pool.integer(0);
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const mpq_class& c = p[i];
        if (c == 0) continue;
        if (i == 0) {
            terms.push_back(rational_to_expr(c, pool));
            continue;
        }
        ExprId mono = i == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
        terms.push_back(c == 1 ? mono : pool.mul({rational_to_expr(c, pool), mono}));
    }
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

}  // namespace quenlith::poly
