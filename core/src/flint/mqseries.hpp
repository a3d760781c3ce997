#pragma once

// Truncated power series whose coefficients are polynomials over Q in a
// fixed number of parameters, on FLINT's fmpq_mpoly: the coefficient of x^i
// at index i. What the parameters stand for is the caller's business; here
// they are only variables, algebraically independent.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "flint/compat.hpp"
#include "flint/qseries.hpp"

namespace quenlith::flint {

// Size bounds of the arithmetic below. A product of two polynomials is
// charged before FLINT allocates it, every coefficient made is measured, and
// past any bound the operation gives nothing.
struct MQBounds {
    // Terms of one coefficient.
    std::uint64_t terms;
    // Degree of one coefficient in any one variable.
    std::uint64_t degree;
    // Bits of one rational number of a coefficient.
    std::uint64_t bits;
    // Terms times bits of one whole series.
    std::uint64_t series_size;
    // The work of all the products charged to one budget: terms times
    // terms, each weighted by the words its coefficients span.
    std::uint64_t work;
};

// The work done under one set of bounds, across many operations.
class MQBudget {
public:
    explicit MQBudget(const MQBounds& bounds) : bounds_(bounds) {}
    const MQBounds& bounds() const { return bounds_; }
    // Charges a product of polynomials with these terms and these bits of
    // their largest coefficients; false once the work passes its bound.
    bool charge(std::uint64_t terms_a, std::uint64_t terms_b, std::uint64_t bits);
    std::uint64_t work() const { return work_; }

private:
    MQBounds bounds_;
    std::uint64_t work_ = 0;
};

// Owner of one FLINT context of polynomials in `nvars` variables. Every
// MQPoly and MQSeries of it points to it and must go before it.
class MQContext {
public:
    explicit MQContext(std::size_t nvars);
    ~MQContext();
    MQContext(const MQContext&) = delete;
    MQContext& operator=(const MQContext&) = delete;
    std::size_t nvars() const { return nvars_; }
    // The variables of FLINT's context, which has one at least: the length
    // of the exponent lists of push_term and term_exponents.
    std::size_t width() const { return nvars_ == 0 ? 1 : nvars_; }
    fmpq_mpoly_ctx_struct* raw() const { return ctx_; }

private:
    std::size_t nvars_;
    mutable fmpq_mpoly_ctx_struct ctx_[1];
};

// Owner of one polynomial of a context. Moved, never shared; copies only by
// clone().
//
// Its storage is FLINT's fmpq_mpoly, or, for a polynomial made by
// from_sorted_terms, the list of its terms: the series over many atoms make
// many small polynomials that are read more than computed with, in a context
// of many variables, where FLINT's packing and unpacking of every exponent
// list costs more than the reading. The list makes FLINT's form the first
// time arithmetic needs it; every answer is the same from either.
class MQPoly {
public:
    explicit MQPoly(const MQContext& ctx);
    ~MQPoly();
    MQPoly(MQPoly&& o) noexcept;
    MQPoly& operator=(MQPoly&& o) noexcept;
    MQPoly(const MQPoly&) = delete;
    MQPoly& operator=(const MQPoly&) = delete;

    // A term: its rational coefficient and its exponent of each variable.
    using Term = std::pair<mpq_class, std::vector<std::uint64_t>>;

    static MQPoly constant(const MQContext& ctx, const mpq_class& c);
    static MQPoly generator(const MQContext& ctx, std::size_t var);
    // The sum of the terms; their exponent lists may be shorter than the
    // context's variables (the missing exponents are 0), never longer.
    static MQPoly from_terms(const MQContext& ctx, const std::vector<Term>& terms);
    // The polynomial of these terms, kept as their list: nonzero
    // coefficients, and width() exponents for each, flat, the terms in
    // FLINT's order (decreasing lexicographic order of the exponents, the
    // first variable the most significant) and no two alike.
    static MQPoly from_sorted_terms(const MQContext& ctx, std::vector<mpq_class> coefficients,
                                    std::vector<flint_ulong> exponents);
    MQPoly clone() const;
    const MQContext& context() const { return *ctx_; }

    bool is_zero() const;
    bool is_one() const;
    // The value of a constant polynomial.
    std::optional<mpq_class> rational() const;
    std::uint64_t terms() const;
    // Bits of the largest rational number among the coefficients, bounded
    // from above.
    std::uint64_t bits() const;
    // The largest degree in one variable.
    std::uint64_t degree() const;
    // The variables that occur, in increasing order.
    std::vector<std::size_t> used_variables() const;
    // The polynomial is content() times the integer polynomial whose term i
    // has the coefficient integer_coefficient(i) and the exponents
    // exponents(i), in FLINT's term order; its leading coefficient is
    // positive.
    mpq_class content() const;
    mpz_class integer_coefficient(std::size_t i) const;
    std::vector<std::uint64_t> exponents(std::size_t i) const;
    std::vector<Term> rational_terms() const;
    // Term i, in FLINT's term order, without the lists rational_terms()
    // makes: its coefficient, and its exponents into e (width() of them).
    mpq_class term_coefficient(std::size_t i) const;
    void term_exponents(std::size_t i, std::span<flint_ulong> e) const;
    // c_0, ..., c_d with p = sum_j c_j v^j, each free of variable v.
    std::vector<MQPoly> coefficients_in(std::size_t var) const;

    void negate();
    void scale(const mpq_class& c);
    static MQPoly add(const MQPoly& a, const MQPoly& b);
    static MQPoly sub(const MQPoly& a, const MQPoly& b);
    // Nothing past a bound of the budget.
    static std::optional<MQPoly> mul(const MQPoly& a, const MQPoly& b, MQBudget& budget);
    // Charges the exact division a / b to the budget: false past its bound,
    // where the division is not to be tried. Apart from exact_quotient, so
    // that a caller can tell a division refused from one that has no
    // quotient.
    static bool charge_division(const MQPoly& a, const MQPoly& b, MQBudget& budget);
    // a / b when b divides a exactly; nothing when it does not, or for b = 0.
    static std::optional<MQPoly> exact_quotient(const MQPoly& a, const MQPoly& b);

    // FLINT's form; the one for writing leaves the list behind.
    fmpq_mpoly_struct* raw();
    const fmpq_mpoly_struct* raw() const { return flint_form(); }

private:
    // FLINT's form, made from the list when there is none yet.
    const fmpq_mpoly_struct* flint_form() const;
    bool listed() const { return listed_; }
    // content() of a list of two terms or more, made once.
    const mpq_class& list_content() const;
    const flint_ulong* listed_exponents(std::size_t i) const { return list_e_.data() + i * ctx_->width(); }

    const MQContext* ctx_;
    mutable fmpq_mpoly_t p_;
    // Whether the list holds the polynomial, and whether p_ holds it too.
    bool listed_ = false;
    mutable bool made_ = true;
    std::vector<mpq_class> list_c_;
    std::vector<flint_ulong> list_e_;
    // content() of the list, once asked for.
    mutable std::optional<mpq_class> list_content_;
};

// A series over the polynomials of one context; trailing zero coefficients
// are never stored. Every operation taking a length n gives the result
// modulo x^n. The preconditions on constant terms are checked here and a
// violation panics.
// base^e by repeated squaring from one, for the series types whose products
// may refuse (mul(a, b) empty past a bound).
template <class S, class Mul>
std::optional<S> power_by_squaring(S one, S base, std::uint64_t e, Mul&& mul) {
    std::optional<S> result = std::move(one);
    std::optional<S> b = std::move(base);
    while (e != 0) {
        if (e & 1U) {
            result = mul(*result, *b);
            if (!result) return std::nullopt;
        }
        e >>= 1U;
        if (e != 0) {
            b = mul(*b, *b);
            if (!b) return std::nullopt;
        }
    }
    return result;
}

class MQSeries {
public:
    explicit MQSeries(const MQContext& ctx) : ctx_(&ctx) {}
    MQSeries(MQSeries&&) noexcept = default;
    MQSeries& operator=(MQSeries&&) noexcept = default;
    MQSeries(const MQSeries&) = delete;
    MQSeries& operator=(const MQSeries&) = delete;

    static MQSeries lift(const MQContext& ctx, const QSeries& q);
    static MQSeries constant(MQPoly c);
    MQSeries clone() const;
    const MQContext& context() const { return *ctx_; }

    std::int64_t length() const { return static_cast<std::int64_t>(c_.size()); }
    bool is_zero() const { return c_.empty(); }
    // Coefficient i; i must lie below length().
    const MQPoly& coefficient(std::int64_t i) const { return c_[static_cast<std::size_t>(i)]; }
    void set_coefficient(std::int64_t i, MQPoly c);
    // The largest bits() of a coefficient.
    std::uint64_t bits() const;

    // The reshaping of QSeries, with its meanings and preconditions.
    std::int64_t lowest_index() const;
    void shift_down(std::int64_t k);
    void shift_up(std::int64_t k);
    void truncate(std::int64_t n);
    void inflate(std::int64_t k);
    void deflate(std::int64_t k);
    void negate();
    void scale(const mpq_class& c);

    static std::optional<MQSeries> add(const MQSeries& a, const MQSeries& b, MQBudget& budget);
    static std::optional<MQSeries> mul(const MQSeries& a, const MQSeries& b, std::int64_t n, MQBudget& budget);
    static std::optional<MQSeries> scale(const MQSeries& a, const MQPoly& c, MQBudget& budget);
    // 1/a, where inv0 has the value 1/a(0).
    static std::optional<MQSeries> inverse(const MQSeries& a, const MQPoly& inv0, std::int64_t n,
                                           MQBudget& budget);
    static std::optional<MQSeries> pow(const MQSeries& a, std::uint64_t e, std::int64_t n, MQBudget& budget);
    // a(0) = 0.
    static std::optional<MQSeries> exp(const MQSeries& a, std::int64_t n, MQBudget& budget);
    // (sin a, cos a), or (sinh a, cosh a); a(0) = 0.
    static std::optional<std::pair<MQSeries, MQSeries>> sin_cos(const MQSeries& a, std::int64_t n, bool hyperbolic,
                                                                MQBudget& budget);
    // a(0) = 1.
    static std::optional<MQSeries> log(const MQSeries& a, std::int64_t n, MQBudget& budget);
    // a^alpha on the branch with value 1 at 0; a(0) = 1.
    static std::optional<MQSeries> power(const MQSeries& a, const mpq_class& alpha, std::int64_t n,
                                         MQBudget& budget);
    MQSeries derivative() const;
    // The antiderivative with constant term 0.
    MQSeries integral() const;

private:
    void trim();

    const MQContext* ctx_;
    std::vector<MQPoly> c_;
};

}  // namespace quenlith::flint
