#pragma once

// Dense row-major matrices of exact entries (fields `data`, `rows`, `cols`)
// made from their lists of rows and turned back into them.

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "matrix/errors.hpp"

namespace quenlith::matrix {

// The rows moved into a dense matrix; no rows give the 0 × 0 one, and the
// first row of another length than the first is the error.
template <class Dense, class T>
std::expected<Dense, MatrixShapeError> dense_from_rows(std::vector<std::vector<T>> rows) {
    Dense m;
    if (rows.empty()) return m;
    const std::size_t cols = rows[0].size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() != cols) return std::unexpected(MatrixShapeError::dimension_mismatch(i, cols, rows[i].size()));
    m.rows = rows.size();
    m.cols = cols;
    m.data.reserve(m.rows * m.cols);
    for (auto& r : rows)
        for (auto& v : r) m.data.push_back(std::move(v));
    return m;
}

template <class Dense>
auto dense_to_rows(const Dense& m) {
    std::vector<std::vector<typename decltype(m.data)::value_type>> out(m.rows);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].assign(m.data.begin() + static_cast<std::ptrdiff_t>(i * m.cols),
                      m.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * m.cols));
    return out;
}

}  // namespace quenlith::matrix
