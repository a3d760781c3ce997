#pragma once

#include <cstdint>
#include <limits>
#include <optional>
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

    // H = Hermite normal form of A and U unimodular with U·A = H; H and U
    // must already have the right shapes.
    static void hnf_transform(FlintMat& h, FlintMat& u, const FlintMat& a) {
        if (h.rows() != a.rows() || h.cols() != a.cols() || u.rows() != a.rows() || u.cols() != a.rows())
            panic("FlintMat::hnf_transform: matrix shapes do not match");
        fmpz_mat_hnf_transform(h.m_, u.m_, a.m_);
    }

    fmpz_mat_struct* raw() { return m_; }

private:
    fmpz_mat_t m_;
};

// The solution of rows·x = rhs read off the reduced row echelon form of the
// augmented matrix, free unknowns zero (what Gauss–Jordan elimination with
// pivots taken column by column gives); none when inconsistent. Every row has
// n entries and rhs one entry per row.
std::optional<std::vector<mpq_class>> rational_rref_solve(const std::vector<std::vector<mpq_class>>& rows,
                                                          const std::vector<mpq_class>& rhs, std::size_t n);

}  // namespace quenlith::flint
