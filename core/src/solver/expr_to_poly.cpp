#include "solver/expr_to_poly.hpp"

#include <absl/container/flat_hash_map.h>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/panic.hpp"
#include "poly/limits.hpp"

namespace quenlith::solver {

namespace {

using kernel::ExprData;
using kernel::ExprId;
using kernel::Tag;
using poly::groebner::ExponentOverflow;
using poly::groebner::GbPoly;
using poly::groebner::Monomial;
using Result = std::expected<GbPoly, std::string>;

std::string too_many_terms() { return fmt::format("polynomial too large: more than {} terms", kMaxConvertTerms); }

double max_coeff_bits(const GbPoly& p) {
    double m = 0;
    for (const auto& [e, c] : p.terms) m = std::max(m, poly::log2_abs(c));
    return m;
}

std::optional<std::string> check_product(const GbPoly& a, const GbPoly& b) {
    double ta = static_cast<double>(a.terms.size()), tb = static_cast<double>(b.terms.size());
    if (ta * tb > static_cast<double>(kMaxConvertProductWork))
        return fmt::format("polynomial too large: a product of {} by {} terms", a.terms.size(), b.terms.size());
    double bits = poly::product_bits_estimate(ta, tb, max_coeff_bits(a), max_coeff_bits(b),
                                              static_cast<double>(kMaxConvertTerms));
    if (bits > static_cast<double>(poly::kMaxPolyBits))
        return fmt::format("polynomial too large: coefficients above {} bits", poly::kMaxPolyBits);
    return std::nullopt;
}

std::expected<GbPoly, std::string> product(const GbPoly& a, const GbPoly& b) {
    if (auto err = check_product(a, b)) return std::unexpected(std::move(*err));
    GbPoly r = GbPoly::mul(a, b);
    if (r.terms.size() > kMaxConvertTerms) return std::unexpected(too_many_terms());
    return r;
}

std::expected<GbPoly, std::string> power(GbPoly base, std::uint64_t k, std::size_t n_vars) {
    if (base.terms.size() >= 2) {
        // A power of k of a polynomial of two or more terms has at least
        // k + 1 terms (its Newton polytope is k times the base's).
        if (k + 1 > kMaxConvertTerms) return std::unexpected(too_many_terms());
        if (base.total_degree() * k > kMaxConvertDegree)
            return std::unexpected(fmt::format("polynomial too large: total degree above {}", kMaxConvertDegree));
    }
    GbPoly result = GbPoly::constant(1, n_vars);
    while (k != 0) {
        if (k & 1) {
            auto r = product(result, base);
            if (!r) return r;
            result = std::move(*r);
        }
        k >>= 1;
        if (k != 0) {
            auto b = product(base, base);
            if (!b) return b;
            base = std::move(*b);
        }
    }
    return result;
}

struct Frame {
    ExprId id;
    Tag tag;
    const std::vector<ExprId>* kids;  // Add, Mul
    ExprId base;                       // Pow
    std::uint64_t exp;                 // Pow
    std::size_t next;
    GbPoly acc;
};

}  // namespace

std::expected<GbPoly, std::string> expr_to_poly(ExprId root, std::span<const ExprId> vars, std::size_t n_vars,
                                                const kernel::ExprPool& pool) {
    if (n_vars < vars.size()) panic("expr_to_poly: n_vars smaller than the variable list");
    absl::flat_hash_map<ExprId, GbPoly> memo;
    std::vector<Frame> stack;

    // A finished polynomial (leaf or memo), nothing when a frame was pushed,
    // or the error.
    auto enter = [&](ExprId id) -> std::expected<std::optional<GbPoly>, std::string> {
        for (std::size_t i = 0; i < vars.size(); ++i)
            if (vars[i] == id) {
                Monomial e(n_vars, 0);
                e[i] = 1;
                return GbPoly::from_term(std::move(e), 1);
            }
        if (auto it = memo.find(id); it != memo.end()) return it->second;
        const ExprData& node = pool.node(id);
        switch (kernel::tag_of(node)) {
            case Tag::Integer: return GbPoly::constant(mpq_class(std::get<kernel::Integer>(node).value), n_vars);
            case Tag::Rational: return GbPoly::constant(std::get<kernel::Rational>(node).value, n_vars);
            case Tag::Float: {
                double d = std::get<kernel::Float>(node).value.to_double();
                // NaN prints without the sign bit it may carry.
                if (std::isnan(d)) return std::unexpected(std::string("non-finite float nan in polynomial"));
                if (!std::isfinite(d)) return std::unexpected(fmt::format("non-finite float {} in polynomial", d));
                return GbPoly::constant(mpq_class(d), n_vars);
            }
            case Tag::Symbol:
                return std::unexpected(
                    fmt::format("free symbol '{}' not in variable list", std::get<kernel::Symbol>(node).name));
            case Tag::Add:
                stack.push_back(Frame{id, Tag::Add, &std::get<kernel::Add>(node).terms, 0, 0, 0, GbPoly::zero(n_vars)});
                return std::optional<GbPoly>();
            case Tag::Mul:
                stack.push_back(
                    Frame{id, Tag::Mul, &std::get<kernel::Mul>(node).factors, 0, 0, 0, GbPoly::constant(1, n_vars)});
                return std::optional<GbPoly>();
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(node);
                const ExprData& en = pool.node(p.exp);
                if (kernel::tag_of(en) != Tag::Integer) return std::unexpected(std::string("symbolic or non-integer exponent"));
                const mpz_class& k = std::get<kernel::Integer>(en).value;
                if (sgn(k) < 0) return std::unexpected(fmt::format("negative exponent {} in polynomial", k.get_str()));
                if (k > mpz_class(std::to_string(poly::kMaxSparseExponent)))
                    return std::unexpected(
                        fmt::format("exponent {} exceeds the limit {}", k.get_str(), poly::kMaxSparseExponent));
                stack.push_back(Frame{id, Tag::Pow, nullptr, p.base, k.get_ui(), 0, GbPoly::zero(n_vars)});
                return std::optional<GbPoly>();
            }
            case Tag::Func:
                return std::unexpected(
                    fmt::format("function '{}' is not a polynomial", std::get<kernel::Func>(node).name));
            default: return std::unexpected(std::string("unsupported expression node"));
        }
    };

    // Folds a finished child into its frame.
    auto combine = [&](Frame& f, GbPoly&& child) -> std::optional<std::string> {
        switch (f.tag) {
            case Tag::Add:
                f.acc = GbPoly::add(f.acc, child);
                if (f.acc.terms.size() > kMaxConvertTerms) return too_many_terms();
                return std::nullopt;
            case Tag::Mul: {
                auto r = product(f.acc, child);
                if (!r) return std::move(r.error());
                f.acc = std::move(*r);
                return std::nullopt;
            }
            default: {
                auto r = power(std::move(child), f.exp, n_vars);
                if (!r) return std::move(r.error());
                f.acc = std::move(*r);
                return std::nullopt;
            }
        }
    };

    try {
        auto first = enter(root);
        if (!first) return std::unexpected(std::move(first.error()));
        if (*first) return std::move(**first);
        while (true) {
            Frame& f = stack.back();
            std::size_t nkids = f.tag == Tag::Pow ? 1 : f.kids->size();
            if (f.next < nkids) {
                ExprId c = f.tag == Tag::Pow ? f.base : (*f.kids)[f.next];
                ++f.next;
                std::size_t depth = stack.size();
                auto r = enter(c);
                if (!r) return std::unexpected(std::move(r.error()));
                if (*r)
                    if (auto err = combine(stack[depth - 1], std::move(**r))) return std::unexpected(std::move(*err));
                continue;
            }
            GbPoly done = std::move(f.acc);
            ExprId id = f.id;
            stack.pop_back();
            memo.emplace(id, done);
            if (stack.empty()) return done;
            if (auto err = combine(stack.back(), std::move(done))) return std::unexpected(std::move(*err));
        }
    } catch (const ExponentOverflow&) {
        return std::unexpected(std::string("exponent overflow in polynomial arithmetic"));
    }
}

std::expected<GbPoly, std::string> expr_to_gbpoly(const kernel::ExprPool& pool, ExprId e,
                                                  std::span<const ExprId> vars) {
    return expr_to_poly(e, vars, vars.size(), pool);
}

}  // namespace quenlith::solver
