#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// Exponent vector: entry i is the exponent of variable i; trailing zeros are
// never stored. std::vector's ordering is the lexicographic monomial order
// with variable 0 most significant and a prefix before its extensions.
using ExpKey = std::vector<std::uint32_t>;
using TermMap = std::map<ExpKey, mpz_class>;

// Shared owner of one FLINT multivariate context (lexicographic order).
class FlintMPolyCtx {
public:
    static std::shared_ptr<FlintMPolyCtx> create(std::size_t nvars);
    // The one live context with this many variables, made when none is, so
    // polynomials converted at different times can meet in one FLINT call.
    static std::shared_ptr<FlintMPolyCtx> shared(std::size_t nvars);
    ~FlintMPolyCtx() { fmpz_mpoly_ctx_clear(ctx_); }
    FlintMPolyCtx(const FlintMPolyCtx&) = delete;
    FlintMPolyCtx& operator=(const FlintMPolyCtx&) = delete;
    std::size_t nvars() const { return n_; }
    fmpz_mpoly_ctx_struct* raw() { return ctx_; }

    explicit FlintMPolyCtx(std::size_t nvars) : n_(nvars) { fmpz_mpoly_ctx_init(ctx_, static_cast<slong>(nvars), ORD_LEX); }

private:
    std::size_t n_;
    fmpz_mpoly_ctx_t ctx_;
};

// One FLINT multivariate polynomial; holds its context alive.
class FlintMPoly {
public:
    explicit FlintMPoly(std::shared_ptr<FlintMPolyCtx> ctx) : ctx_(std::move(ctx)) { fmpz_mpoly_init(p_, ctx_->raw()); }
    ~FlintMPoly() { fmpz_mpoly_clear(p_, ctx_->raw()); }
    // The moved-from object keeps its context and an empty polynomial.
    FlintMPoly(FlintMPoly&& o) noexcept : ctx_(o.ctx_) {
        fmpz_mpoly_init(p_, ctx_->raw());
        fmpz_mpoly_swap(p_, o.p_, ctx_->raw());
    }
    FlintMPoly(const FlintMPoly&) = delete;
    FlintMPoly& operator=(const FlintMPoly&) = delete;
    // Takes the other's context with its polynomial; the other keeps ours.
    FlintMPoly& operator=(FlintMPoly&& o) noexcept {
        if (this != &o) {
            fmpz_mpoly_swap(p_, o.p_, ctx_->raw());
            std::swap(ctx_, o.ctx_);
        }
        return *this;
    }
    // A copy in the same context, for a job that must own its operands.
    FlintMPoly clone() const {
        FlintMPoly c(ctx_);
        fmpz_mpoly_set(c.p_, p_, ctx_->raw());
        return c;
    }
    fmpz_mpoly_struct* raw() { return p_; }
    const fmpz_mpoly_struct* raw() const { return p_; }
    const std::shared_ptr<FlintMPolyCtx>& ctx() const { return ctx_; }

private:
    std::shared_ptr<FlintMPolyCtx> ctx_;
    fmpz_mpoly_t p_;
};

struct MultiPolyFactorization;
// What the product checks read of an operand (terms, exponent bounds,
// coefficient size); defined with them.
struct ProductShape;

// A sparse polynomial in several variables with big-integer coefficients.
class MultiPoly {
public:
    std::vector<ExprId> vars;
    TermMap terms;

    static std::expected<MultiPoly, ConversionError> from_symbolic(ExprId expr, std::vector<ExprId> vars,
                                                                   const ExprPool& pool);
    static std::expected<TermMap, ConversionError> terms_from_expr(ExprId expr, std::span<const ExprId> vars,
                                                                   const ExprPool& pool);
    static MultiPoly constant(std::vector<ExprId> vars, std::int64_t c);
    ExprId to_expr(const ExprPool& pool) const;

    bool is_zero() const { return terms.empty(); }

    // Different variable lists are an internal invariant violation.
    static MultiPoly add(MultiPoly a, MultiPoly b);
    static MultiPoly sub(MultiPoly a, MultiPoly b);
    static MultiPoly neg(MultiPoly a);
    // Refuses a product whose exponent in some variable would pass 2^32 - 1.
    static std::expected<MultiPoly, ConversionError> mul(const MultiPoly& a, const MultiPoly& b);

    static void add_terms(TermMap& acc, TermMap other);
    static std::expected<TermMap, ConversionError> mul_terms(const TermMap& a, const TermMap& b);

    mpz_class integer_content() const;
    MultiPoly primitive_part() const;
    MultiPoly divexact_integer(const mpz_class& d) const;
    // 64-bit: sums of 32-bit exponents over several variables can pass 2^32.
    std::uint64_t total_degree() const;

    std::string fmt() const;
    std::string to_string_with_pool(const ExprPool& pool) const;

    // The FLINT bridge.
    FlintMPoly to_flint(const std::shared_ptr<FlintMPolyCtx>& ctx) const;
    static TermMap from_flint(const FlintMPoly& f);
    static std::optional<FlintMPoly> divides(const FlintMPoly& a, const FlintMPoly& b);
    // None for different variable lists, a zero operand and operands that
    // gcd_too_large refuses.
    static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b);
    // Whether the gcd of a and b would need a dense image of a degree past
    // kMaxDenseDegree.
    static bool gcd_too_large(const MultiPoly& a, const MultiPoly& b);
    static std::optional<MultiPoly> exact_quotient(const MultiPoly& a, const MultiPoly& b);
    std::optional<flint::FlintPoly> to_univariate_flint() const;
    static MultiPoly from_univariate_flint(const flint::FlintPoly& f, std::vector<ExprId> vars);

    // FLINT's factors in its order; a polynomial of total degree 16 or more
    // in one variable, or homogeneous in two, is factored in one variable
    // instead (the later one set to 1), its list running over the powers of
    // the variables first, in the list's order, then the other factors in
    // factor_univariate_z's order.
    std::expected<MultiPolyFactorization, FactorError> factor_z() const;
};

// A polynomial value that keeps its FLINT form beside the term map once either
// has been built, so a chain of products converts neither its operands again
// nor each intermediate result: a product of large operands stays in FLINT
// form until something reads its terms. The value never changes; each form
// is built at most once, under the lock, so readers on several threads agree.
class CachedMultiPoly {
public:
    explicit CachedMultiPoly(MultiPoly p);
    CachedMultiPoly(CachedMultiPoly&& o) noexcept
        : vars_(std::move(o.vars_)), poly_(std::move(o.poly_)), flint_(std::move(o.flint_)), shape_(std::move(o.shape_)) {}
    CachedMultiPoly(const CachedMultiPoly&) = delete;
    CachedMultiPoly& operator=(const CachedMultiPoly&) = delete;
    CachedMultiPoly& operator=(CachedMultiPoly&&) = delete;

    const std::vector<ExprId>& vars() const { return vars_; }
    const MultiPoly& poly() const;
    // In the shared context with max(vars, 1) variables.
    const FlintMPoly& flint() const;
    bool is_zero() const;
    std::size_t term_count() const;
    // The same product and the same refusals as MultiPoly::mul.
    static std::expected<CachedMultiPoly, ConversionError> mul(const CachedMultiPoly& a, const CachedMultiPoly& b);

private:
    CachedMultiPoly(std::vector<ExprId> vars, FlintMPoly f);

    // The product checks' reading of the value, made once.
    const ProductShape& shape() const;

    std::vector<ExprId> vars_;
    mutable std::mutex lock_;
    mutable std::unique_ptr<MultiPoly> poly_;
    mutable std::unique_ptr<FlintMPoly> flint_;
    mutable std::shared_ptr<const ProductShape> shape_;
};

struct MultiPolyFactorization {
    std::vector<std::pair<MultiPoly, std::uint32_t>> factors;
    mpz_class unit;

    std::expected<MultiPoly, ConversionError> expand() const;
};

bool same_vars(std::span<const ExprId> a, std::span<const ExprId> b);

// The expression expanded with like terms collected, in the canonical layout
// of MultiPoly::to_expr.
std::expected<ExprId, ConversionError> poly_normal(ExprId expr, std::vector<ExprId> vars, const ExprPool& pool);

// Adds the id of every Symbol node under expr to out.
void collect_free_symbols(ExprId expr, const ExprPool& pool, std::set<ExprId>& out);

}  // namespace quenlith::poly
