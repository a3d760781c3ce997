/*
 * Looks for v in the algebraic field with D(v) + f·v = g by undetermined coefficients. It tries v
 * = Σ c·x^j·y^i/E for a short list of denominators E and a growing degree in x, turns the equation
 * into a linear system over Q for the constants c, and checks each solution in the field before
 * returning it. The search is capped in degree, denominator and system size, so an empty result
 * means only that no v was found within those limits.
 */
#include "integrate/risch/alg_rde.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "field/linear_system.hpp"
#include "field/number_field.hpp"
#include "integrate/risch/rational_rde.hpp"

namespace quenlith::integrate::risch {

using namespace poly;
using namespace field;

namespace {

std::uint64_t x_degree(const RatFn& r) {
    // The 0 in the maximum keeps a negative degree from wrapping in the unsigned cast.
    return static_cast<std::uint64_t>(std::max<std::int64_t>({qpoly_degree(r.num), qpoly_degree(r.den), 0}));
}

// D(y^e) for e = 0 … n − 1.
std::vector<AlgElem> power_derivatives(const AlgField& field, std::size_t n) {
    std::vector<AlgElem> out;
    out.reserve(n);
    // p is y^e at the top of each pass, so its derivative is taken before the next multiplication
    // by y.
    AlgElem p = field.from_int(1);
    for (std::size_t e = 0; e < n; ++e) {
        out.push_back(field.derivative(p));
        p = field.mul(p, AlgElem::y());
    }
    return out;
}

const RatFn& zero_ratfn() {
    static const RatFn z = RatFn::from_i64(0);
    return z;
}

// Powers of y past the stored coefficients read as zero. The result may refer into a, which must
// outlive it.
const RatFn& coeff(const AlgElem& a, std::size_t s) { return s < a.coeffs.size() ? a.coeffs[s] : zero_ratfn(); }

// Rows by y-power s, then by power of x: the coefficients of x^t in the
// numerators of Σ c_k·L_k and g brought over one denominator per s. None past
// kMaxAlgRdeSystemRows.
std::optional<std::pair<std::vector<std::vector<mpq_class>>, std::vector<mpq_class>>> coefficient_system(
    std::span<const AlgElem> images, const AlgElem& g, std::size_t n) {
    std::vector<std::vector<mpq_class>> rows;
    std::vector<mpq_class> rhs;
    const std::size_t cols = images.size();
    for (std::size_t s = 0; s < n; ++s) {
        // m becomes the common denominator of this y-power over the images and g: with
        // denominators x and x^2 it is x^2, and the numerators are multiplied by x and 1.
        QPoly m = qpoly_one();
        for (const AlgElem& l : images) m = qpoly_lcm(m, coeff(l, s).den);
        const RatFn& gamma = coeff(g, s);
        m = qpoly_lcm(m, gamma.den);
        std::vector<QPoly> p;
        p.reserve(cols);
        std::size_t len = 0;
        for (const AlgElem& l : images) {
            const RatFn& r = coeff(l, s);
            p.push_back(qpoly_mul(r.num, qpoly_quo(m, r.den)));
            len = std::max(len, p.back().size());
        }
        const QPoly rr = qpoly_mul(gamma.num, qpoly_quo(m, gamma.den));
        len = std::max(len, rr.size());
        // Checked before the rows are appended, so the cap holds for the total over the y-powers.
        if (rows.size() + len > kMaxAlgRdeSystemRows) return std::nullopt;
        for (std::size_t t = 0; t < len; ++t) {
            std::vector<mpq_class> row(cols);
            for (std::size_t k = 0; k < cols; ++k)
                if (t < p[k].size()) row[k] = p[k][t];
            rows.push_back(std::move(row));
            rhs.push_back(t < rr.size() ? rr[t] : mpq_class(0));
        }
    }
    return std::pair{std::move(rows), std::move(rhs)};
}

bool satisfies(const AlgField& field, const AlgElem& f, const AlgElem& g, const AlgElem& v) {
    return field.eq(field.add(field.derivative(v), field.mul(f, v)), g);
}

}  // namespace

std::uint64_t alg_rde_degree_bound(const AlgField& field, const AlgElem& f, const AlgElem& g) {
    const std::int64_t n = field.degree();
    std::uint64_t h = 0;
    auto see = [&](const AlgElem& a) {
        for (const RatFn& c : a.coeffs) h = std::max(h, x_degree(c));
    };
    // A negative degree would turn into a huge count in the cast.
    if (n >= 1)
        for (const AlgElem& d : power_derivatives(field, static_cast<std::size_t>(n))) see(d);
    see(f);
    see(g);
    return h + 2;
}

std::optional<AlgElem> solve_alg_rde(const AlgField& field, const AlgElem& f, const AlgElem& g) {
    const std::int64_t deg = field.degree();
    if (deg < 1 || static_cast<std::uint64_t>(deg) > kMaxAlgRadicalIndex) return std::nullopt;
    const auto n = static_cast<std::size_t>(deg);
    const std::vector<AlgElem> dy = power_derivatives(field, n);

    QPoly d0 = qpoly_one();
    auto see = [&](const AlgElem& a) {
        for (const RatFn& c : a.coeffs) d0 = qpoly_lcm(d0, c.den);
    };
    for (const AlgElem& d : dy) see(d);
    see(f);
    see(g);
    // The bound is raised to the minimum first and capped last, so the cap wins if the two
    // conflict.
    const std::size_t top = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(alg_rde_degree_bound(field, f, g), kAlgRdeMinXDegree), kMaxAlgRdeXDegree));

    std::vector<QPoly> candidates{qpoly_one()};
    for (std::size_t e = 1; e <= kAlgRdeMaxDenominatorPower; ++e) {
        // With d0 = x the candidates run 1, x, x^2 and so on; with d0 = 1 the product repeats the
        // last entry and only 1 is kept.
        QPoly next = qpoly_mul(candidates.back(), d0);
        if (next == candidates.back()) continue;
        candidates.push_back(std::move(next));
    }

    for (const QPoly& e : candidates) {
        // The image of x^j·y^i/E does not depend on d, so each is built once
        // per candidate; column order is (i, j) with i outer.
        std::vector<std::vector<AlgElem>> basis(n), images(n);
        // Each pass adds one power of x to every basis[i], so the earlier columns are reused and
        // small systems are tried first. For n = 2 and d = 3 there are 8 unknowns.
        for (std::size_t d = 0; d <= top; ++d) {
            for (std::size_t i = 0; i < n; ++i) {
                QPoly xj(d + 1);
                xj[d] = 1;
                std::vector<RatFn> c(i + 1, RatFn::from_i64(0));
                c[i] = RatFn::create(std::move(xj), e);
                AlgElem b{std::move(c)};
                images[i].push_back(field.add(field.derivative(b), field.mul(f, b)));
                basis[i].push_back(std::move(b));
            }
            std::vector<AlgElem> cols;
            // Rebuilt for each d, after this pass has grown basis: the push_back of a later pass
            // may move the elements these pointers refer to.
            std::vector<const AlgElem*> col_basis;
            cols.reserve(n * (d + 1));
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j <= d; ++j) {
                    cols.push_back(images[i][j]);
                    col_basis.push_back(&basis[i][j]);
                }
            auto sys = coefficient_system(cols, g, n);
            if (!sys) continue;
            auto sol = solve_linear_system_q(std::move(sys->first), std::move(sys->second), cols.size());
            if (!sol) continue;
            AlgElem v;
            for (std::size_t k = 0; k < sol->size(); ++k) {
                if (sgn((*sol)[k]) == 0) continue;
                v = field.add(v, field.mul(AlgElem::from_ratfn(field, RatFn::from_poly(QPoly{(*sol)[k]})),
                                           *col_basis[k]));
            }
            // A v that fails the full equation is dropped and the search goes on with the next
            // degree.
            if (satisfies(field, f, g, v)) return v;
        }
    }
    return std::nullopt;
}

std::optional<AlgElem> solve_alg_rde_ratfn_coeff(const AlgField& field, const RatFn& f, const AlgElem& g) {
    return solve_alg_rde(field, AlgElem::from_ratfn(field, f), g);
}

}  // namespace quenlith::integrate::risch
