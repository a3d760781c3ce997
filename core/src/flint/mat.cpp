#include "flint/mat.hpp"

namespace quenlith::flint {

namespace {

struct RationalMat {
    fmpq_mat_t m;
    RationalMat(slong r, slong c) { fmpq_mat_init(m, r, c); }
    ~RationalMat() { fmpq_mat_clear(m); }
    RationalMat(const RationalMat&) = delete;
    RationalMat& operator=(const RationalMat&) = delete;
};

}  // namespace

std::optional<std::vector<mpq_class>> rational_rref_solve(const std::vector<std::vector<mpq_class>>& rows,
                                                          const std::vector<mpq_class>& rhs, std::size_t n) {
    const auto m = static_cast<slong>(rows.size()), w = static_cast<slong>(n);
    std::vector<mpq_class> x(n);
    if (m == 0) return x;
    RationalMat a(m, w + 1), r(m, w + 1);
    for (slong i = 0; i < m; ++i) {
        for (slong j = 0; j < w; ++j)
            if (sgn(rows[i][j]) != 0) fmpq_set_mpq(fmpq_mat_entry(a.m, i, j), rows[i][j].get_mpq_t());
        if (sgn(rhs[i]) != 0) fmpq_set_mpq(fmpq_mat_entry(a.m, i, w), rhs[i].get_mpq_t());
    }
    const slong rank = fmpq_mat_rref(r.m, a.m);
    for (slong i = 0; i < rank; ++i) {
        slong j = 0;
        while (fmpq_is_zero(fmpq_mat_entry(r.m, i, j))) ++j;
        if (j == w) return std::nullopt;
        fmpq_get_mpq(x[static_cast<std::size_t>(j)].get_mpq_t(), fmpq_mat_entry(r.m, i, w));
    }
    return x;
}

}  // namespace quenlith::flint
