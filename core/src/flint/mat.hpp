#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "flint/integer.hpp"

namespace quenlith::flint {

// Owner of one FLINT integer matrix, entries 0 at creation.
class FlintMat {
public:
    FlintMat(std::uint64_t rows, std::uint64_t cols) {
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (rows > kMax || cols > kMax)
            panic("assertion failed: rows <= i64::MAX as usize && cols <= i64::MAX as usize");
        fmpz_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
    }
    ~FlintMat() { fmpz_mat_clear(m_); }
    FlintMat(FlintMat&& o) noexcept {
        fmpz_mat_init(m_, 0, 0);
        fmpz_mat_swap(m_, o.m_);
    }
    FlintMat(const FlintMat&) = delete;
    FlintMat& operator=(const FlintMat&) = delete;

    std::int64_t rows() const { return fmpz_mat_nrows(m_); }
    std::int64_t cols() const { return fmpz_mat_ncols(m_); }
    FlintInteger get(std::int64_t i, std::int64_t j) const {
        FlintInteger r;
        fmpz_set(r.raw(), fmpz_mat_entry(m_, i, j));
        return r;
    }
    void set(std::int64_t i, std::int64_t j, const FlintInteger& v) { fmpz_set(fmpz_mat_entry(m_, i, j), v.raw()); }
    fmpz* entry(std::int64_t i, std::int64_t j) { return fmpz_mat_entry(m_, i, j); }
    const fmpz* entry(std::int64_t i, std::int64_t j) const { return fmpz_mat_entry(m_, i, j); }

    // H = Hermite normal form of A and U unimodular with U·A = H; H and U
    // must already have the right shapes.
    static void hnf_transform(FlintMat& h, FlintMat& u, const FlintMat& a) {
        if (h.rows() != a.rows() || h.cols() != a.cols() || u.rows() != a.rows() || u.cols() != a.rows())
            panic("FlintMat::hnf_transform: matrix shapes do not match");
        fmpz_mat_hnf_transform(h.m_, u.m_, a.m_);
    }

    fmpz_mat_struct* raw() { return m_; }
    const fmpz_mat_struct* raw() const { return m_; }

private:
    fmpz_mat_t m_;
};

// Rows of exact rationals; every row has the same length.
using RationalRows = std::vector<std::vector<mpq_class>>;

// A rational matrix A as the integer matrix B = S·A, S = diag(scale) with
// positive entries (the lcm of each row's denominators, or one common
// multiple for all rows). Scaling rows by positive numbers changes neither
// the row space nor which minors vanish.
struct ClearedRows {
    FlintMat b;
    std::vector<mpz_class> scale;
};

ClearedRows cleared_rows(const RationalRows& rows, std::size_t cols);
// The same matrix with one common multiplier D for all rows (so the ratios
// between rows are kept); returns D.
mpz_class make_common(ClearedRows& c);

// The sizes that set the cost of exact elimination on `m`: an upper bound,
// in bits, of Hadamard's bound on every minor (the sum over the nonzero rows
// of the bits of their largest entry and half the bits of their length), and
// the bits of the largest entry.
struct SizeBits {
    std::uint64_t hadamard = 0;
    std::uint64_t max_entry = 0;
};
SizeBits size_bits(const FlintMat& m);

mpq_class det(const ClearedRows& c);

// The rank modulo one word-size prime: never above the rank over Q, and
// equal to it unless the prime divides every maximal nonzero minor.
std::size_t rank_modulo_prime(const FlintMat& b);

// The reduced row echelon form (entries of its first `pivots.size()` rows,
// each `r(t, j) / den`) with the pivot column of each of those rows.
struct Rref {
    FlintMat r;
    mpz_class den;
    std::vector<std::size_t> pivots;
};
Rref rref(const FlintMat& b);

// The rows Gauss–Jordan elimination takes as pivots when it searches each
// column from the current pivot row down for the first nonzero entry and
// swaps that row up, given the pivot columns of the matrix (those of its
// reduced row echelon form); the rows in the order they are taken. The zero
// tests run modulo word-size primes; a test that says zero is trusted only
// once primes whose product passes Hadamard's bound on the minor behind it
// agree on it, so the answer is exact. Nothing when the primes that would
// take pass `max_word_ops` word operations.
std::optional<std::vector<std::size_t>> first_nonzero_pivot_rows(const FlintMat& b,
                                                                 const std::vector<std::size_t>& pivots,
                                                                 std::uint64_t max_word_ops);

// Up to this order the inverse is the adjugate over the determinant, a few
// products of entries: p-adic lifting takes seconds on a 2×2 matrix of
// 100000-digit entries, which this does in milliseconds.
inline constexpr std::size_t kDirectInverseMaxDim = 3;

// A⁻¹, every entry in lowest terms; none when A is singular.
std::optional<RationalRows> inverse(const ClearedRows& c);

// The X with A·X = B for a square integer A, every entry in lowest terms
// (p-adic lifting); none when A is singular. B has A's number of rows.
std::optional<RationalRows> solve(const FlintMat& a, const FlintMat& b);

// Up to this order FLINT's characteristic polynomial is a direct formula of
// a few products (a 3×3 matrix of 90000-digit entries takes 11 ms); from it
// on it is found modulo primes.
inline constexpr std::size_t kDirectCharpolyMaxDim = 3;

// det(λI − A) for a cleared A with a common multiplier d, coefficients
// lowest first (the last is 1).
std::vector<mpq_class> charpoly(const FlintMat& b, const mpz_class& d);
// The minimal polynomial of that A with integer coefficients, primitive and
// with a positive leading coefficient, lowest first.
std::vector<mpz_class> minpoly_primitive(const FlintMat& b, const mpz_class& d);

// Doolittle elimination with partial pivoting by the largest absolute value
// (the first of equal maxima), or with none: L·U = P·A with L unit lower
// triangular (n × n), U upper trapezoidal (n × m) and perm[i] the row of A
// that ends as row i. A step whose pivot candidate is zero is skipped
// without elimination and its working row copied to U. Computed
// fraction-free on the A cleared with a common multiplier d, so the
// absolute values compared are exact.
struct RationalLu {
    RationalRows l, u;
    std::vector<std::size_t> perm;
};
RationalLu lu(FlintMat w, const mpz_class& d, bool partial_pivoting = true);

// Gram–Schmidt on the columns b_0 … b_(n−1) of an integer matrix, fraction
// free: Δ_j is the Gram determinant of b_0 … b_j, w_j = Δ_(j−1)·v_j the
// orthogonal vector v_j scaled to integers (‖w_j‖² = Δ_(j−1)·Δ_j), and
// beta(k, j) = Δ_(k−1)·<v_k, b_j> for k ≤ j (so beta(j, j) = Δ_j). Then
// Q = [w_j / sqrt(Δ_(j−1)·Δ_j)] and R = [beta(k, j) / sqrt(Δ_(k−1)·Δ_k)].
// `dependent` is the first column that depends on the ones before it, if
// any (the other fields are then incomplete).
struct IntegerGramSchmidt {
    FlintMat w, beta;
    std::vector<mpz_class> delta;
    std::optional<std::size_t> dependent;
};
IntegerGramSchmidt gram_schmidt(const FlintMat& b);

// The solution of rows·x = rhs read off the reduced row echelon form of the
// augmented matrix, free unknowns zero (what Gauss–Jordan elimination with
// pivots taken column by column gives); none when inconsistent. Every row has
// n entries and rhs one entry per row.
std::optional<std::vector<mpq_class>> rational_rref_solve(const std::vector<std::vector<mpq_class>>& rows,
                                                          const std::vector<mpq_class>& rhs, std::size_t n);

}  // namespace quenlith::flint
