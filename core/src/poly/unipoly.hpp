#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quenlith::poly {

using kernel::ExprId;
using kernel::ExprPool;

struct UniPolyFactorization;

// A dense univariate polynomial with integer coefficients in one variable.
class UniPoly {
public:
    UniPoly(flint::FlintPoly p, ExprId var) : poly(std::move(p)), var(var) {}
    UniPoly(UniPoly&&) noexcept = default;
    UniPoly& operator=(UniPoly&&) noexcept = default;
    UniPoly clone() const { return UniPoly(poly.clone(), var); }

    using DegreeMap = std::map<std::uint32_t, mpz_class>;
    using RationalDegreeMap = std::map<std::uint32_t, mpq_class>;

    static std::expected<UniPoly, ConversionError> from_symbolic(ExprId expr, ExprId var, const ExprPool& pool);
    // from_symbolic of an expanded polynomial (a sum of at most max_terms
    // terms c·var^k with Integer c), in time linear in its terms; nothing
    // for any other shape, which from_symbolic converts or refuses.
    static std::optional<UniPoly> from_expanded(ExprId expr, ExprId var, const ExprPool& pool,
                                                std::size_t max_terms = SIZE_MAX);
    // from_symbolic of a sum of products of Integers, powers of var, sums
    // and powers of sums, read into one table; nothing for any other shape,
    // for shared compound nodes and near the bounds, where from_symbolic
    // walks.
    static std::optional<UniPoly> from_products(ExprId expr, ExprId var, const ExprPool& pool);
    // Rational coefficients allowed; the result is scaled by the lcm of their
    // denominators.
    static std::expected<UniPoly, ConversionError> from_symbolic_rational(ExprId expr, ExprId var,
                                                                          const ExprPool& pool);
    // The same, with the lcm L ≥ 1 it multiplied through: the expression is
    // the polynomial divided by L.
    static std::expected<std::pair<UniPoly, mpz_class>, ConversionError> from_symbolic_rational_with_multiplier(
        ExprId expr, ExprId var, const ExprPool& pool);
    static std::expected<DegreeMap, ConversionError> degree_map_from_expr(ExprId expr, ExprId var,
                                                                          const ExprPool& pool);
    static std::expected<RationalDegreeMap, ConversionError> rational_degree_map_from_expr(ExprId expr, ExprId var,
                                                                                           const ExprPool& pool);
    static UniPoly from_degree_map(const DegreeMap& m, ExprId var);
    static UniPoly from_coefficients(std::span<const std::int64_t> c, ExprId var) {
        return UniPoly(flint::FlintPoly::from_coefficients(c), var);
    }

    ExprId to_expr(const ExprPool& pool) const;
    std::vector<std::int64_t> coefficients() const { return poly.coefficients_i64(); }
    std::vector<mpz_class> integer_coefficients() const;
    std::int64_t degree() const { return poly.degree(); }
    bool is_zero() const { return poly.is_zero(); }
    mpq_class eval_rational(const mpq_class& x) const;

    // Different variables are an internal invariant violation.
    static UniPoly add(UniPoly a, UniPoly b) { return add_ref(a, b); }
    static UniPoly sub(UniPoly a, UniPoly b) { return sub_ref(a, b); }
    static UniPoly mul(UniPoly a, UniPoly b) { return mul_ref(a, b); }
    static UniPoly add_ref(const UniPoly& a, const UniPoly& b);
    static UniPoly sub_ref(const UniPoly& a, const UniPoly& b);
    static UniPoly mul_ref(const UniPoly& a, const UniPoly& b);
    static UniPoly lcm(const UniPoly& a, const UniPoly& b);
    // Nothing when the variables differ.
    static std::optional<UniPoly> gcd(const UniPoly& a, const UniPoly& b);
    // (Q, R) with lc(b)^d·a = Q·b + R; nothing when the variables differ.
    // b must be nonzero: a zero divisor is an internal invariant violation.
    static std::optional<std::pair<UniPoly, UniPoly>> pseudo_divrem(const UniPoly& a, const UniPoly& b);
    static UniPoly pow(const UniPoly& p, std::uint32_t e);
    // As pow, refusing a result whose degree would pass kMaxDenseDegree or
    // whose coefficients would pass kMaxPolyBits.
    static std::expected<UniPoly, ConversionError> pow_checked(const UniPoly& p, std::uint32_t e);
    // As mul_ref, refusing a product whose coefficients would pass kMaxPolyBits.
    static std::expected<UniPoly, ConversionError> mul_checked(const UniPoly& a, const UniPoly& b);
    UniPoly derivative() const { return UniPoly(poly.derivative(), var); }
    UniPoly squarefree_part() const;

    // The factors in the order of factor_univariate_z.
    std::expected<UniPolyFactorization, FactorError> factor_z() const;

    static bool eq(const UniPoly& a, const UniPoly& b) { return a.var == b.var && flint::FlintPoly::eq(a.poly, b.poly); }
    std::string fmt() const { return poly.fmt(); }
    std::string fmt_debug() const;

    flint::FlintPoly poly;
    ExprId var;
};

struct UniPolyFactorization {
    std::vector<std::pair<UniPoly, std::uint32_t>> factors;
    mpz_class unit;

    UniPoly expand(ExprId var) const;
};

struct UniPolyFactorModP {
    std::vector<std::pair<std::vector<std::uint64_t>, std::uint32_t>> factors;
    std::uint64_t modulus;
};

// Monic irreducible factors over F_p of the polynomial with these
// coefficients (constant term first), each reduced into [0, p) first.
std::expected<UniPolyFactorModP, FactorError> factor_univariate_mod_p(std::span<const std::int64_t> coeffs,
                                                                      std::uint64_t modulus);

}  // namespace quenlith::poly
