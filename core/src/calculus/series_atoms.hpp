#pragma once

// Truncated power series whose coefficients are polynomials over Q in a few
// atoms (the constants and symbols of an expression), held as a sum of
// monomials in the atoms times series over Q: sin(1)·cos(x) + cos(1)·sin(x)
// is two products of a monomial and one of FLINT's series over Q, so that the
// arithmetic over Q does the work. The operations are those of
// flint::MQSeries, with the same results: the atoms are independent
// variables, and every series operation has one formal answer. The sizes
// are measured from above of what MQSeries measures, so that a bound that
// stops one stops the other first.

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "flint/mqseries.hpp"
#include "flint/qseries.hpp"

namespace quenlith::calculus {

// Most atoms of one expansion.
inline constexpr std::size_t kMaxAtoms = 32;

// The exponents of one monomial, atom 0 first; monomials compare in FLINT's
// lexicographic order, atom 0 the most significant.
using AtomMonomial = std::array<std::uint16_t, kMaxAtoms>;

// The atoms known so far; more may come while an expansion runs, and every
// polynomial made before stays valid.
class AtomContext {
public:
    explicit AtomContext(std::size_t nvars) : nvars_(nvars) {}
    std::size_t nvars() const { return nvars_; }
    void grow(std::size_t nvars) {
        if (nvars > nvars_) nvars_ = nvars;
    }
    // Set where an operation stopped at a bound in a way its result does
    // not show (an exact division not tried), so that the caller drops what
    // the expansion found.
    void refuse() const { refused_ = true; }
    bool refused() const { return refused_; }

private:
    std::size_t nvars_;
    mutable bool refused_ = false;
};

// A polynomial over Q in the atoms: its terms with nonzero coefficients, in
// decreasing order of their monomials.
class AtomPoly {
public:
    using Term = flint::MQPoly::Term;

    explicit AtomPoly(const AtomContext& ctx) : ctx_(&ctx) {}
    AtomPoly(AtomPoly&&) noexcept = default;
    AtomPoly& operator=(AtomPoly&&) noexcept = default;
    AtomPoly(const AtomPoly&) = delete;
    AtomPoly& operator=(const AtomPoly&) = delete;

    static AtomPoly constant(const AtomContext& ctx, const mpq_class& c);
    static AtomPoly generator(const AtomContext& ctx, std::size_t var);
    static AtomPoly from_terms(const AtomContext& ctx, const std::vector<Term>& terms);
    AtomPoly clone() const;
    const AtomContext& context() const { return *ctx_; }

    bool is_zero() const { return t_.empty(); }
    bool is_one() const;
    std::optional<mpq_class> rational() const;
    std::uint64_t terms() const { return t_.size(); }
    // At least MQPoly::bits() of the same polynomial.
    std::uint64_t bits() const;
    std::uint64_t degree() const;
    std::vector<bool> used_variables() const;
    // As MQPoly: content() times a primitive integer polynomial whose
    // leading coefficient is positive.
    mpq_class content() const;
    mpz_class integer_coefficient(std::size_t i) const;
    std::vector<std::uint64_t> exponents(std::size_t i) const;
    std::vector<Term> rational_terms() const;
    std::vector<AtomPoly> coefficients_in(std::size_t var) const;

    void negate();
    void scale(const mpq_class& c);
    static AtomPoly add(const AtomPoly& a, const AtomPoly& b);
    static AtomPoly sub(const AtomPoly& a, const AtomPoly& b);
    static std::optional<AtomPoly> mul(const AtomPoly& a, const AtomPoly& b, flint::MQBudget& budget);
    static std::optional<AtomPoly> divide(const AtomPoly& a, const AtomPoly& b, flint::MQBudget& budget);

    // The terms, for the series below and for evaluations.
    const std::vector<std::pair<AtomMonomial, mpq_class>>& raw_terms() const { return t_; }
    static AtomPoly from_sorted(const AtomContext& ctx, std::vector<std::pair<AtomMonomial, mpq_class>> t);

private:
    const AtomContext* ctx_;
    std::vector<std::pair<AtomMonomial, mpq_class>> t_;
};

// A series over the polynomials in the atoms: monomials, in decreasing
// order, each with its nonzero series over Q.
class AtomSeries {
public:
    explicit AtomSeries(const AtomContext& ctx) : ctx_(&ctx) {}
    AtomSeries(AtomSeries&&) noexcept = default;
    AtomSeries& operator=(AtomSeries&&) noexcept = default;
    AtomSeries(const AtomSeries&) = delete;
    AtomSeries& operator=(const AtomSeries&) = delete;

    static AtomSeries lift(const AtomContext& ctx, const flint::QSeries& q);
    static AtomSeries constant(AtomPoly c);
    AtomSeries clone() const;
    const AtomContext& context() const { return *ctx_; }

    std::int64_t length() const;
    bool is_zero() const { return e_.empty(); }
    AtomPoly coefficient(std::int64_t i) const;
    void set_coefficient(std::int64_t i, AtomPoly c);
    // At least MQSeries::bits() of the same series.
    std::uint64_t bits() const;

    std::int64_t lowest_index() const;
    void shift_down(std::int64_t k);
    void shift_up(std::int64_t k);
    void truncate(std::int64_t n);
    void inflate(std::int64_t k);
    void deflate(std::int64_t k);
    void negate();
    void scale(const mpq_class& c);

    static std::optional<AtomSeries> add(const AtomSeries& a, const AtomSeries& b, flint::MQBudget& budget);
    static std::optional<AtomSeries> mul(const AtomSeries& a, const AtomSeries& b, std::int64_t n,
                                         flint::MQBudget& budget);
    static std::optional<AtomSeries> scale(const AtomSeries& a, const AtomPoly& c, flint::MQBudget& budget);
    static std::optional<AtomSeries> inverse(const AtomSeries& a, const AtomPoly& inv0, std::int64_t n,
                                             flint::MQBudget& budget);
    static std::optional<AtomSeries> pow(const AtomSeries& a, std::uint64_t e, std::int64_t n,
                                         flint::MQBudget& budget);
    static std::optional<AtomSeries> exp(const AtomSeries& a, std::int64_t n, flint::MQBudget& budget);
    static std::optional<std::pair<AtomSeries, AtomSeries>> sin_cos(const AtomSeries& a, std::int64_t n,
                                                                    bool hyperbolic, flint::MQBudget& budget);
    static std::optional<AtomSeries> log(const AtomSeries& a, std::int64_t n, flint::MQBudget& budget);
    static std::optional<AtomSeries> power(const AtomSeries& a, const mpq_class& alpha, std::int64_t n,
                                           flint::MQBudget& budget);
    AtomSeries derivative() const;
    AtomSeries integral() const;

private:
    using Entry = std::pair<AtomMonomial, flint::QSeries>;
    // The series over Q when the unit monomial is the only one.
    const flint::QSeries* over_q() const;
    static AtomSeries of_q(const AtomContext& ctx, flint::QSeries q);
    // Σ f_k a^k for a(0) = 0, by Horner's rule.
    static std::optional<AtomSeries> compose(const std::vector<mpq_class>& f, const AtomSeries& a, std::int64_t n,
                                             flint::MQBudget& budget);
    bool fits(flint::MQBudget& budget) const;
    void drop_zero();

    const AtomContext* ctx_;
    std::vector<Entry> e_;
};

}  // namespace quenlith::calculus
