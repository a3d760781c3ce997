#pragma once

// Truncated power series whose coefficients are polynomials over Q in a few
// atoms (the constants and symbols of an expression), held as a sum of
// monomials in the atoms times series over Q: sin(1)·cos(x) + cos(1)·sin(x)
// is two products of a monomial and one of FLINT's series over Q, so that the
// arithmetic over Q does the work. It is another storage of the series of
// flint::MQSeries, whose coefficients it takes and gives as the same
// flint::MQPoly, with the same results: the atoms are independent
// variables, and every series operation has one formal answer. The sizes of
// a series are measured from above of what MQSeries measures, so that a
// bound that stops one stops the other first.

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

// Most atoms of one expansion: the variables of the context of the atoms,
// made once with all of them, so that atoms taken while an expansion runs
// leave every polynomial made before valid.
inline constexpr std::size_t kMaxAtoms = 32;

// The exponents of one monomial, atom 0 first; monomials compare in FLINT's
// lexicographic order, atom 0 the most significant.
using AtomMonomial = std::array<std::uint16_t, kMaxAtoms>;

// A series over the polynomials in the atoms: monomials, in decreasing
// order, each with its nonzero series over Q.
class AtomSeries {
public:
    explicit AtomSeries(const flint::MQContext& ctx) : ctx_(&ctx) {}
    AtomSeries(AtomSeries&&) noexcept = default;
    AtomSeries& operator=(AtomSeries&&) noexcept = default;
    AtomSeries(const AtomSeries&) = delete;
    AtomSeries& operator=(const AtomSeries&) = delete;

    static AtomSeries lift(const flint::MQContext& ctx, const flint::QSeries& q);
    static AtomSeries constant(const flint::MQPoly& c);
    AtomSeries clone() const;
    const flint::MQContext& context() const { return *ctx_; }

    std::int64_t length() const;
    bool is_zero() const { return e_.empty(); }
    flint::MQPoly coefficient(std::int64_t i) const;
    void set_coefficient(std::int64_t i, const flint::MQPoly& c);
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
    static std::optional<AtomSeries> scale(const AtomSeries& a, const flint::MQPoly& c, flint::MQBudget& budget);
    static std::optional<AtomSeries> inverse(const AtomSeries& a, const flint::MQPoly& inv0, std::int64_t n,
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
    static AtomSeries of_q(const flint::MQContext& ctx, flint::QSeries q);
    // Σ f_k a^k for a(0) = 0, by Horner's rule.
    static std::optional<AtomSeries> compose(const std::vector<mpq_class>& f, const AtomSeries& a, std::int64_t n,
                                             flint::MQBudget& budget);
    bool fits(flint::MQBudget& budget) const;
    void drop_zero();

    const flint::MQContext* ctx_;
    std::vector<Entry> e_;
};

}  // namespace quenlith::calculus
