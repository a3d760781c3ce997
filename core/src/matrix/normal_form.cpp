/*
 * Provides exact integer matrices and their row Hermite form. The elimination itself is left to
 * FLINT: hermite_normal_form checks the size, copies the entries into FLINT matrices and reads
 * both results back. The size check must come before any FLINT matrix is made, and other normal
 * forms can share it.
 */
#include "matrix/normal_form.hpp"

#include "base/panic.hpp"
#include "flint/mat.hpp"
#include "matrix/row_major.hpp"

namespace quenlith::matrix {

std::expected<IntMatrix, MatrixShapeError> IntMatrix::from_i64_rows(const std::vector<std::vector<std::int64_t>>& rows) {
    std::vector<std::vector<mpz_class>> big(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::int64_t v : rows[i]) {
            mpz_class z;
            mpz_set_si(z.get_mpz_t(), static_cast<long>(v));
            big[i].push_back(std::move(z));
        }
    // Row lengths are not compared here; from_rows does that and reports the first uneven row.
    return from_rows(std::move(big));
}

std::expected<IntMatrix, MatrixShapeError> IntMatrix::from_rows(std::vector<std::vector<mpz_class>> rows) {
    return dense_from_rows<IntMatrix>(std::move(rows));
}

IntMatrix IntMatrix::identity(std::size_t n) {
    IntMatrix m;
    m.rows = m.cols = n;
    m.data.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) m.data[i * n + i] = 1;
    return m;
}

std::expected<IntMatrix, MatrixShapeError> IntMatrix::mul(const IntMatrix& a, const IntMatrix& b) {
    if (a.cols != b.rows) return std::unexpected(MatrixShapeError::incompatible_multiply(a.cols, b.rows));
    IntMatrix r;
    r.rows = a.rows;
    r.cols = b.cols;
    // The new entries start at zero, which the accumulating loop below relies on.
    r.data.resize(r.rows * r.cols);
    for (std::size_t i = 0; i < a.rows; ++i)
        for (std::size_t k = 0; k < a.cols; ++k) {
            const mpz_class& x = a.at(i, k);
            // A zero factor adds nothing to row i, so the whole pass over row k of b is skipped.
            if (x == 0) continue;
            for (std::size_t j = 0; j < b.cols; ++j) r.data[i * r.cols + j] += x * b.at(k, j);
        }
    return r;
}

std::vector<std::vector<mpz_class>> IntMatrix::to_rows() const { return dense_to_rows(*this); }

std::expected<void, MatrixShapeError> check_int_normal_form_size(const IntMatrix& a) {
    if (a.rows > kMaxIntNormalFormDim)
        return std::unexpected(MatrixShapeError::too_large("integer matrix row count", a.rows, kMaxIntNormalFormDim));
    if (a.cols > kMaxIntNormalFormDim)
        return std::unexpected(
            MatrixShapeError::too_large("integer matrix column count", a.cols, kMaxIntNormalFormDim));
    for (const mpz_class& v : a.data) {
        // Counts the bits of the absolute value, so the sign doesn't matter, and zero counts as
        // one bit. With a limit of 4096, 2^4096 − 1 passes and 2^4096, which has 4097 bits, is
        // refused.
        const std::size_t bits = mpz_sizeinbase(v.get_mpz_t(), 2);
        if (bits > kMaxIntNormalFormEntryBits)
            return std::unexpected(
                MatrixShapeError::too_large("integer matrix entry bit size", bits, kMaxIntNormalFormEntryBits));
    }
    return {};
}

std::expected<std::pair<IntMatrix, IntMatrix>, MatrixShapeError> hermite_normal_form(const IntMatrix& a) {
    if (auto ok = check_int_normal_form_size(a); !ok) return std::unexpected(ok.error());
    // With no entries there is nothing to reduce: H keeps the shape of A, and the identity
    // satisfies U·A = H.
    if (a.rows == 0 || a.cols == 0) {
        IntMatrix h;
        h.rows = a.rows;
        h.cols = a.cols;
        return std::pair{std::move(h), IntMatrix::identity(a.rows)};
    }
    // fu is square of order a.rows because it multiplies A from the left.
    flint::FlintMat fa(a.rows, a.cols), fh(a.rows, a.cols), fu(a.rows, a.rows);
    for (std::size_t i = 0; i < a.rows; ++i)
        for (std::size_t j = 0; j < a.cols; ++j)
            fa.set(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j),
                   flint::FlintInteger::from_integer(a.at(i, j)));
    // The first two arguments receive H and U; fa is the input.
    flint::FlintMat::hnf_transform(fh, fu, fa);
    auto read = [](const flint::FlintMat& f, std::size_t rows, std::size_t cols) {
        IntMatrix m;
        m.rows = rows;
        m.cols = cols;
        m.data.reserve(rows * cols);
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j)
                m.data.push_back(f.get(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)).to_integer());
        return m;
    };
    return std::pair{read(fh, a.rows, a.cols), read(fu, a.rows, a.rows)};
}

}  // namespace quenlith::matrix
