/*
 * Decides whether the divisors belonging to a set of residues are torsion. The residues come as
 * coordinate vectors over Q, one for each place; row reduction finds a basis of their span, and
 * the coefficients on one basis vector become the integer multiplicities of one divisor. The
 * oracle is asked about these divisors in turn, and their orders are joined by the least common
 * multiple. The first answer other than torsion ends the work.
 */
#include "integrate/algebraic/trager_log.hpp"

#include <numeric>

namespace quenlith::integrate::algebraic {

TorsionAnswer trager_log_part_with(const TorsionOracle& torsion, std::uint64_t root_index, const QPoly& radicand,
                                   std::span<const DivisorPlace> places,
                                   std::span<const std::vector<mpq_class>> place_residues,
                                   std::span<const AlgebraicPlace> algebraic_places,
                                   std::span<const std::vector<mpq_class>> algebraic_residues, std::uint64_t dim) {
    if (place_residues.size() != places.size() || algebraic_residues.size() != algebraic_places.size())
        return TorsionAnswer::undecided();
    const std::size_t rows = places.size() + algebraic_places.size();
    if (rows == 0) return TorsionAnswer::undecided();
    // Without coordinates every residue vector is zero, which leaves only the trivial divisor, of
    // order 1.
    if (dim == 0) return TorsionAnswer::torsion(1);
    std::vector<std::vector<mpq_class>> padded;
    padded.reserve(rows);
    // Rational places come first and algebraic ones after them; the index places.size() + i below
    // depends on this order.
    for (auto list : {place_residues, algebraic_residues})
        for (const auto& v : list) {
            std::vector<mpq_class> row(dim);
            for (std::size_t i = 0; i < dim && i < v.size(); ++i) row[i] = v[i];
            padded.push_back(std::move(row));
        }
    // The reduction works on a copy, since the multiplicities are read from the unreduced vectors
    // in padded.
    std::vector<std::vector<mpq_class>> red = padded;
    std::vector<std::size_t> pivots;
    for (std::size_t col = 0; col < dim && pivots.size() < rows; ++col) {
        const std::size_t rank = pivots.size();
        std::size_t p = rank;
        while (p < rows && sgn(red[p][col]) == 0) ++p;
        if (p == rows) continue;
        std::swap(red[rank], red[p]);
        const mpq_class inv = 1 / red[rank][col];
        for (mpq_class& e : red[rank]) e *= inv;
        for (std::size_t l = 0; l < rows; ++l) {
            if (l == rank || sgn(red[l][col]) == 0) continue;
            const mpq_class f = red[l][col];
            for (std::size_t j = 0; j < dim; ++j) red[l][j] -= f * red[rank][j];
        }
        pivots.push_back(col);
    }
    if (pivots.empty()) return TorsionAnswer::torsion(1);
    // On the reduced basis the coefficient of a vector of the span is its
    // entry at the basis vector's pivot column.
    std::uint64_t acc = 1;
    for (std::size_t j = 0; j < pivots.size(); ++j) {
        mpz_class den = 1;
        // Scaling by the common denominator makes the multiplicities integers: coefficients 2/3
        // and −2/3 become 2 and −2. This is why the numerator alone is enough for the algebraic
        // places.
        for (const auto& v : padded) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), v[pivots[j]].get_den_mpz_t());
        std::vector<DivisorPlace> dp(places.begin(), places.end());
        for (std::size_t i = 0; i < dp.size(); ++i) dp[i].second.residue = padded[i][pivots[j]] * den;
        std::vector<AlgebraicPlace> ap(algebraic_places.begin(), algebraic_places.end());
        for (std::size_t i = 0; i < ap.size(); ++i) {
            const mpq_class m = padded[places.size() + i][pivots[j]] * den;
            ap[i].multiplicity = m.get_num();
        }
        const TorsionAnswer a = torsion(root_index, radicand, dp, ap);
        if (!a.is_torsion()) return a;
        // Dividing by the gcd before multiplying keeps the product small: orders 4 and 6 give 4 /
        // 2 · 6 = 12. An order of 0 sets acc to 0, where it stays.
        acc = a.order == 0 || acc == 0 ? 0 : acc / std::gcd(acc, std::uint64_t{a.order}) * a.order;
        // Tested in 64 bits, before the result is narrowed to 32 bits at the end.
        if (acc > 0xFFFFFFFFull) return TorsionAnswer::undecided();
    }
    return TorsionAnswer::torsion(static_cast<std::uint32_t>(acc));
}

TorsionAnswer trager_log_part(std::uint64_t root_index, const QPoly& radicand, std::span<const DivisorPlace> places,
                              std::span<const std::vector<mpq_class>> place_residues,
                              std::span<const AlgebraicPlace> algebraic_places,
                              std::span<const std::vector<mpq_class>> algebraic_residues, std::uint64_t dim) {
    return trager_log_part_with(torsion_order, root_index, radicand, places, place_residues, algebraic_places,
                                algebraic_residues, dim);
}

}  // namespace quenlith::integrate::algebraic
