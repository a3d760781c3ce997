#pragma once

// Truncated power series over Q on FLINT's fmpq_poly: the coefficient of
// x^i at index i, a whole series over one common denominator.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "flint/compat.hpp"

namespace quenlith::flint {

// Owner of one fmpq_poly, read as a series or a polynomial. Moved, never shared; copies only
// by clone(). Every operation taking a length n gives the result modulo x^n;
// the preconditions on constant terms are checked here and a violation
// panics, since FLINT aborts the process on them.
class QSeries {
public:
    QSeries() { fmpq_poly_init(p_); }
    ~QSeries() { fmpq_poly_clear(p_); }
    QSeries(QSeries&& o) noexcept {
        fmpq_poly_init(p_);
        fmpq_poly_swap(p_, o.p_);
    }
    QSeries& operator=(QSeries&& o) noexcept {
        fmpq_poly_swap(p_, o.p_);
        return *this;
    }
    QSeries(const QSeries&) = delete;
    QSeries& operator=(const QSeries&) = delete;

    static QSeries from_coefficients(std::span<const mpq_class> c);
    // The series with coefficients num[i] / den (den > 0).
    static QSeries from_scaled(std::span<const mpz_class> num, const mpz_class& den);
    static QSeries constant(const mpq_class& c);
    QSeries clone() const;

    std::vector<mpq_class> coefficients() const;
    mpq_class coefficient(std::int64_t i) const;
    int coefficient_sign(std::int64_t i) const;
    // coefficient(i) written into out, whose storage is reused.
    void coefficient_into(std::int64_t i, mpq_class& out) const;
    bool coefficient_is_one(std::int64_t i) const;
    // Sets coefficient i to c (0 drops it).
    void set_coefficient(std::int64_t i, const mpq_class& c);
    static QSeries small_constant(long c);
    std::int64_t length() const { return fmpq_poly_length(p_); }
    bool is_zero() const { return fmpq_poly_is_zero(p_); }
    // Index of the lowest nonzero coefficient; length() for zero.
    std::int64_t lowest_index() const;
    // Bits of the common denominator plus bits of the largest numerator: a
    // bound on the size of every coefficient.
    std::uint64_t bits() const;

    // Divides by x^k, dropping the k lowest coefficients.
    void shift_down(std::int64_t k);
    // Multiplies by x^k.
    void shift_up(std::int64_t k);
    void truncate(std::int64_t n);
    // Substitutes x^k for x (k >= 1).
    void inflate(std::int64_t k);
    // Substitutes x^(1/k) for x; every nonzero coefficient must sit at a
    // multiple of k.
    void deflate(std::int64_t k);
    void scale(const mpq_class& c);
    void negate();

    static QSeries add(const QSeries& a, const QSeries& b);
    static QSeries mul(const QSeries& a, const QSeries& b, std::int64_t n);
    // a(0) != 0.
    static QSeries inverse(const QSeries& a, std::int64_t n);
    static QSeries pow(const QSeries& a, std::uint64_t e, std::int64_t n);
    // a(0) = 0.
    static QSeries exp(const QSeries& a, std::int64_t n);
    // a(0) = 1.
    static QSeries log(const QSeries& a, std::int64_t n);
    // The elementary functions of a series with a(0) = 0.
    enum class Fn : std::uint8_t { Sin, Cos, Tan, Sinh, Cosh, Tanh, Asin, Atan };
    static QSeries elementary(Fn f, const QSeries& a, std::int64_t n);
    // a(b), b(0) = 0.
    static QSeries compose(const QSeries& a, const QSeries& b, std::int64_t n);
    // The series r with a(r) = x; a(0) = 0 and a'(0) != 0.
    static QSeries revert(const QSeries& a, std::int64_t n);
    // As compose and revert, or nothing, before any large allocation, when
    // the route they take is estimated to hold more than max_bits at once
    // (its result included), from the operands' sizes and n.
    static std::optional<QSeries> compose(const QSeries& a, const QSeries& b, std::int64_t n, std::uint64_t max_bits);
    static std::optional<QSeries> revert(const QSeries& a, std::int64_t n, std::uint64_t max_bits);

    fmpq_poly_struct* raw() { return p_; }
    const fmpq_poly_struct* raw() const { return p_; }

private:
    fmpq_poly_t p_;
};

}  // namespace quenlith::flint
