/*
 * Eliminates matrices with polynomial entries without forming fractions, using FLINT's
 * multivariate integer polynomials. FractionFree::read turns the matrix into a grid over one
 * shared context, or returns nullopt, which the entry points pass on. Each pivot step then
 * replaces entries by 2×2 cross products divided exactly by the previous pivot, which is kept as
 * the divisor between calls, so the order of steps matters. The imaginary unit is an ordinary
 * variable whose exponent is kept below 2. Row reduction, nullspace and LU share these steps but
 * differ in which rows they clear and when they read the grid over the divisor.
 */
#include "matrix/fraction_free.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "simplify/engine.hpp"

namespace quenlith::matrix {

namespace {

using poly::FlintMPoly;

constexpr auto& simp = simplify::simplified;

std::size_t len_of(const FlintMPoly& p) { return static_cast<std::size_t>(fmpz_mpoly_length(p.raw(), p.ctx()->raw())); }

std::uint64_t words_of(const FlintMPoly& p) {
    // FLINT reports the bit count as a negative number when some coefficient is negative, hence
    // the sign change. The result is at least 1: 63 bits give 1 word and 70 bits give 2.
    const slong b = fmpz_mpoly_max_bits(p.raw());
    return static_cast<std::uint64_t>(b < 0 ? -b : b) / 64 + 1;
}

// Words of one exponent vector in FLINT's packed form.
std::uint64_t monomial_words(const FlintMPoly& p) {
    return (static_cast<std::uint64_t>(p.raw()->bits) * p.ctx()->nvars() + 63) / 64;
}

bool zero(const FlintMPoly& p) { return fmpz_mpoly_is_zero(p.raw(), p.ctx()->raw()) != 0; }

}  // namespace

// Rewrites p in place modulo unit² = −1. For i³·x + i·x the first term becomes −i·x, the two
// cancel, and p ends as zero.
void reduce_unit_square(FlintMPoly& p, std::size_t unit) {
    auto* ctx = p.ctx()->raw();
    if (fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(unit), ctx) < 2) return;
    FlintMPoly out(p.ctx());
    std::vector<flint::flint_ulong> exps(p.ctx()->nvars());
    flint::FlintInteger c;
    const slong n = fmpz_mpoly_length(p.raw(), ctx);
    for (slong t = 0; t < n; ++t) {
        fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), t, ctx);
        fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), t, ctx);
        // i^(2k + r) = (-1)^k·i^r.
        if ((exps[unit] / 2) % 2 == 1) fmpz_neg(c.raw(), c.raw());
        // Exponent 2 becomes 0 and 3 becomes 1, both with the sign flipped above; 4 becomes 0 with
        // its sign kept.
        exps[unit] %= 2;
        fmpz_mpoly_push_term_fmpz_ui(out.raw(), c.raw(), exps.data(), ctx);
    }
    // Lowering exponents can put terms out of order and make monomials coincide, such as i²·x and
    // x. Sorting comes first because combining merges neighbours only.
    fmpz_mpoly_sort_terms(out.raw(), ctx);
    fmpz_mpoly_combine_like_terms(out.raw(), ctx);
    fmpz_mpoly_swap(p.raw(), out.raw(), ctx);
}

std::optional<FractionFree> FractionFree::read(const Matrix& input, const ExprPool& pool, const char* what) {
    const Matrix m = unit_as_symbol(input, pool);
    std::set<ExprId> syms;
    for (ExprId e : m.data) poly::collect_free_symbols(e, pool, syms);
    // A matrix without symbols is declined as well, so purely numeric input yields nullopt here.
    if (syms.empty() ||
        !polynomial_entries_within(m, pool, syms.size(), kMaxFractionFreeDegree, kMaxFractionFreeEntryTerms))
        return std::nullopt;
    // All entries use this one variable list and the context made from it, since FLINT polynomials
    // can be combined only within the same context. The set makes the list sorted and free of
    // duplicates.
    FractionFree g(pool, std::vector<ExprId>(syms.begin(), syms.end()), what);
    for (std::size_t v = 0; v < g.vars_.size(); ++v)
        if (pool.is_imaginary_unit(g.vars_[v])) g.unit_ = v;
    g.ctx_ = poly::FlintMPolyCtx::create(g.vars_.size());
    g.cols_ = m.cols;
    g.a_.resize(m.rows);
    for (std::size_t i = 0; i < m.rows; ++i) {
        g.a_[i].reserve(m.cols);
        for (std::size_t j = 0; j < m.cols; ++j) {
            auto t = poly::MultiPoly::terms_from_expr(m.at(i, j), g.vars_, pool);
            if (!t) return std::nullopt;
            g.a_[i].push_back(poly::MultiPoly{g.vars_, std::move(*t)}.to_flint(g.ctx_));
            // Establishes the rule that the unit's exponent stays below 2 in the grid; later steps
            // reduce after multiplying to keep it.
            if (g.unit_) reduce_unit_square(g.a_[i].back(), *g.unit_);
        }
    }
    return g;
}

bool FractionFree::is_zero(std::size_t i, std::size_t j) const { return zero(a_[i][j]); }

// Called before an operation so that an oversized one is refused instead of started. The product
// flag adds the limit for a single product, while work_ sums over all calls. Polynomials of 1000
// and 2000 terms with 4 words in total cost 8,000,000.
std::optional<LinearAlgebraError> FractionFree::spend(const FlintMPoly& a, const FlintMPoly& b, bool product) {
    // Term pairs times the words of a coefficient and of a monomial: the
    // cost of a product a·b, or of an exact division of a by b (about that
    // of the quotient times b); a product may also hold that much.
    const double words = static_cast<double>(words_of(a) + words_of(b) + monomial_words(a) + monomial_words(b));
    const double cost = static_cast<double>(len_of(a)) * static_cast<double>(len_of(b)) * words;
    // The cost is computed in double so that the multiplication cannot wrap, and the cap at 1e18
    // keeps the conversion to a 64-bit integer in range.
    work_ += static_cast<std::uint64_t>(std::min(cost, 1e18));
    if ((!product || cost <= static_cast<double>(kMaxFractionFreeProduct)) && work_ <= kMaxFractionFreeWork)
        return std::nullopt;
    return LinearAlgebraError::too_large(fmt::format(
        "{} of a {}\u00d7{} matrix of polynomials: its exact elimination is limited to 2^{:.0f} term pairs "
        "times words, and to 2^{:.0f} in one product",
        what_, rows(), cols(), std::log2(static_cast<double>(kMaxFractionFreeWork)),
        std::log2(static_cast<double>(kMaxFractionFreeProduct))));
}

void FractionFree::multiply(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) const {
    fmpz_mpoly_mul(out.raw(), a.raw(), b.raw(), ctx_->raw());
    if (unit_) reduce_unit_square(out, *unit_);
}

bool FractionFree::holds_unit(const FlintMPoly& q) const {
    return unit_ && fmpz_mpoly_degree_si(q.raw(), static_cast<slong>(*unit_), ctx_->raw()) > 0;
}

// Needs unit_ to be set; the callers here test holds_unit first. Since only signs change, as in 3x
// + 2ix to 3x − 2ix, the terms stay sorted.
FlintMPoly FractionFree::conjugate(const FlintMPoly& q) const {
    auto* ctx = ctx_->raw();
    FlintMPoly out(ctx_);
    fmpz_mpoly_set(out.raw(), q.raw(), ctx);
    std::vector<flint::flint_ulong> exps(ctx_->nvars());
    flint::FlintInteger c;
    const slong n = fmpz_mpoly_length(out.raw(), ctx);
    for (slong t = 0; t < n; ++t) {
        fmpz_mpoly_get_term_exp_ui(exps.data(), out.raw(), t, ctx);
        if (exps[*unit_] % 2 == 0) continue;
        fmpz_mpoly_get_term_coeff_fmpz(c.raw(), out.raw(), t, ctx);
        fmpz_neg(c.raw(), c.raw());
        fmpz_mpoly_set_term_coeff_fmpz(out.raw(), t, c.raw(), ctx);
    }
    return out;
}

// Entry (r, c) must be nonzero. Rows from first on, except r, are cleared in column c. For rows
// (x, 1) and (1, x), pivot(0, 0, 1) makes the second row (0, x² − 1) and leaves x as divisor;
// pivot(1, 1, 0) then turns the first row into (x² − 1, 0). An error can leave the grid partly
// updated.
std::optional<LinearAlgebraError> FractionFree::pivot(std::size_t r, std::size_t c, std::size_t first) {
    const FlintMPoly& p = a_[r][c];
    auto* ctx = ctx_->raw();
    FlintMPoly s(ctx_), t(ctx_);
    for (std::size_t L = first; L < rows(); ++L) {
        if (L == r) continue;
        auto& row = a_[L];
        // A row that is already zero in column c is still multiplied by p and divided by the old
        // divisor. Skipping it would leave its scale behind the others and break later exact
        // divisions.
        const bool eliminated = zero(row[c]);
        for (std::size_t k = 0; k < cols_; ++k) {
            // row[c] is the multiplier for the whole row, so it stays untouched until the loop
            // over k has finished.
            if (k == c) continue;
            // (p·a[L][k] − a[L][c]·a[r][k]) / the previous pivot: a minor of
            // the input, so the division is exact.
            const bool other = !eliminated && !zero(a_[r][k]);
            if (zero(row[k]) && !other) continue;
            if (auto e = spend(p, row[k], true)) return e;
            fmpz_mpoly_mul(s.raw(), p.raw(), row[k].raw(), ctx);
            if (other) {
                if (auto e = spend(row[c], a_[r][k], true)) return e;
                fmpz_mpoly_mul(t.raw(), row[c].raw(), a_[r][k].raw(), ctx);
                fmpz_mpoly_sub(s.raw(), s.raw(), t.raw(), ctx);
            }
            if (unit_) reduce_unit_square(s, *unit_);
            if (divisor_ && !zero(s)) {
                // Exact in Z[i][symbols]: s·conj(d) is the norm of d times
                // the quotient, and the norm is free of i.
                const FlintMPoly* by = &*divisor_;
                // For the divisor i, the conjugate is −i and the norm 1: s = i·x becomes x, and
                // dividing by 1 gives the quotient x.
                if (divisor_conj_) {
                    if (auto e = spend(s, *divisor_conj_, true)) return e;
                    multiply(t, s, *divisor_conj_);
                    fmpz_mpoly_swap(s.raw(), t.raw(), ctx);
                    by = &*divisor_norm_;
                }
                if (auto e = spend(s, *by, false)) return e;
                if (fmpz_mpoly_divides(row[k].raw(), s.raw(), by->raw(), ctx) == 0)
                    throw Panic("fraction-free elimination: inexact division by the previous pivot");
            } else {
                fmpz_mpoly_swap(row[k].raw(), s.raw(), ctx);
            }
        }
        fmpz_mpoly_zero(row[c].raw(), ctx);
    }

    FlintMPoly d(ctx_);
    fmpz_mpoly_set(d.raw(), p.raw(), ctx);
    // The old conjugate and norm belong to the previous divisor and must go, or a new divisor free
    // of i would still take the conjugate path.
    divisor_conj_.reset();
    divisor_norm_.reset();
    if (holds_unit(d)) {
        FlintMPoly conj = conjugate(d), norm(ctx_);
        if (auto e = spend(d, conj, true)) return e;
        multiply(norm, d, conj);
        divisor_conj_ = std::move(conj);
        divisor_norm_ = std::move(norm);
    }
    divisor_ = std::move(d);
    return std::nullopt;
}

// Builds ±p/q in lowest terms, where a null q stands for 1 and any other q must be nonzero. For p
// = 2x and q = −4xy the gcd 2x leaves 1 over −2y, and the sign step turns this into −1 over 2y.
ExprId FractionFree::quotient(const FlintMPoly& p, const FlintMPoly* q, bool negated) const {
    if (zero(p)) return pool_.integer(0);
    auto* ctx = ctx_->raw();
    FlintMPoly n(ctx_), d(ctx_), g(ctx_);
    if (negated) fmpz_mpoly_neg(n.raw(), p.raw(), ctx);
    else fmpz_mpoly_set(n.raw(), p.raw(), ctx);
    if (q == nullptr) {
        fmpz_mpoly_one(d.raw(), ctx);
    } else {
        if (holds_unit(*q)) {
            // Over the norm, so that the denominator is free of i.
            const FlintMPoly conj = conjugate(*q);
            multiply(g, n, conj);
            fmpz_mpoly_swap(n.raw(), g.raw(), ctx);
            multiply(d, *q, conj);
        } else {
            fmpz_mpoly_set(d.raw(), q->raw(), ctx);
        }
        // A gcd that FLINT cannot compute returns 0. The fraction then stays unreduced but keeps
        // its value.
        if (fmpz_mpoly_gcd(g.raw(), n.raw(), d.raw(), ctx) != 0 && !fmpz_mpoly_is_one(g.raw(), ctx)) {
            fmpz_mpoly_divides(n.raw(), n.raw(), g.raw(), ctx);
            fmpz_mpoly_divides(d.raw(), d.raw(), g.raw(), ctx);
        }
        flint::FlintInteger lead;
        fmpz_mpoly_get_term_coeff_fmpz(lead.raw(), d.raw(), 0, ctx);
        if (fmpz_sgn(lead.raw()) < 0) {
            fmpz_mpoly_neg(n.raw(), n.raw(), ctx);
            fmpz_mpoly_neg(d.raw(), d.raw(), ctx);
        }
    }
    ExprId e = poly::MultiPoly{vars_, poly::MultiPoly::from_flint(n)}.to_expr(pool_);
    if (!fmpz_mpoly_is_one(d.raw(), ctx))
        e = pool_.mul({e, pool_.pow(poly::MultiPoly{vars_, poly::MultiPoly::from_flint(d)}.to_expr(pool_),
                                    pool_.integer(-1))});
    return simp(e, pool_);
}

ExprId FractionFree::over_divisor(std::size_t i, std::size_t j, bool negated) const {
    return quotient(a_[i][j], divisor_ ? &*divisor_ : nullptr, negated);
}

ExprId FractionFree::over_entry(std::size_t i, std::size_t j, std::size_t k, std::size_t l) const {
    return quotient(a_[i][j], &a_[k][l], false);
}

namespace {

// The first row from r on with a nonzero entry in column c.
std::expected<std::optional<std::size_t>, LinearAlgebraError> first_nonzero(const FractionFree& g, std::size_t r,
                                                                             std::size_t c) {
    // The zero test on expanded polynomials always has an answer, so the error side of the return
    // type is never used here.
    for (std::size_t i = r; i < g.rows(); ++i)
        if (!g.is_zero(i, c)) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::expected<EchelonResult, LinearAlgebraError>> polynomial_echelon(const Matrix& m,
                                                                                  const ExprPool& pool) {
    auto g = FractionFree::read(m, pool, "row reduction");
    if (!g) return std::nullopt;
    // Rows above a pivot keep their entries: which columns and rows hold the
    // pivots is decided by the rows below alone.
    return echelon_by(
        m.rows, m.cols, [&](std::size_t r, std::size_t c) { return first_nonzero(*g, r, c); },
        [&](std::size_t i, std::size_t r) { g->swap_rows(i, r); },
        [&](std::size_t r, std::size_t c) { return g->pivot(r, c, r + 1); });
}

std::optional<std::expected<std::vector<Matrix>, LinearAlgebraError>> polynomial_nullspace(const Matrix& m,
                                                                                         const ExprPool& pool) {
    using Result = std::expected<std::vector<Matrix>, LinearAlgebraError>;
    auto g = FractionFree::read(m, pool, "nullspace");
    if (!g) return std::nullopt;
    auto e = echelon_by(
        m.rows, m.cols, [&](std::size_t r, std::size_t c) { return first_nonzero(*g, r, c); },
        [&](std::size_t i, std::size_t r) { g->swap_rows(i, r); },
        [&](std::size_t r, std::size_t c) { return g->pivot(r, c, 0); });
    if (!e) return Result(std::unexpected(std::move(e.error())));
    const std::vector<std::size_t>& pivots = e->pivot_cols;
    // Every pivot row now holds the last pivot d in its pivot column: the
    // reduced form is the grid over d.
    std::vector<Matrix> out;
    // k walks through the pivot columns in ascending order, and each column that is not a pivot
    // gives one basis vector.
    for (std::size_t j = 0, k = 0; j < m.cols; ++j) {
        if (k < pivots.size() && pivots[k] == j) {
            ++k;
            continue;
        }
        std::vector<ExprId> v(m.cols, pool.integer(0));
        v[j] = pool.integer(1);
        // Row t reads d·v[pivot] + a[t][j] = 0, hence the negated quotient. The matrix (x, y) has
        // its pivot in column 0 and yields the vector (−y/x, 1).
        for (std::size_t t = 0; t < pivots.size(); ++t) v[pivots[t]] = g->over_divisor(t, j, true);
        out.push_back(column_of(std::move(v)));
    }
    return Result(std::move(out));
}

std::optional<std::expected<LuResult, LinearAlgebraError>> polynomial_lu(const Matrix& a, const ExprPool& pool) {
    using Result = std::expected<LuResult, LinearAlgebraError>;
    auto g = FractionFree::read(a, pool, "LU decomposition");
    if (!g) return std::nullopt;
    const std::size_t n = a.rows, m = a.cols;
    LuResult res;
    res.perm.resize(n);
    for (std::size_t i = 0; i < n; ++i) res.perm[i] = i;
    res.l = Matrix::identity(n, pool);
    res.u = Matrix::zeros(n, m, pool);
    // Working entry (i, j) is the entry of the eliminated matrix times the
    // last pivot; a column without a pivot leaves the divisor as it was.
    for (std::size_t k = 0; k < std::min(n, m); ++k) {
        std::size_t p = k;
        while (p < n && g->is_zero(p, k)) ++p;
        if (p < n && p != k) {
            g->swap_rows(p, k);
            std::swap(res.perm[p], res.perm[k]);
            // Only the multipliers already found, in columns before k, move with the rows; the
            // unit diagonal of L stays in place.
            for (std::size_t j = 0; j < k; ++j) std::swap(res.l.data[p * n + j], res.l.data[k * n + j]);
        }
        // Must run before pivot replaces the divisor. For rows (x, 1) and (1, x), U gets (x, 1)
        // first and then (x² − 1)/x in its last place.
        for (std::size_t j = k; j < m; ++j) res.u.data[k * m + j] = g->over_divisor(k, j);
        // Without a pivot, column k is zero from row k down, so L keeps its zeros there and no
        // elimination is needed.
        if (p == n) continue;
        // Both entries carry the same scale, which cancels in the ratio. It has to be read before
        // pivot sets column k to zero below the diagonal.
        for (std::size_t i = k + 1; i < n; ++i) res.l.data[i * n + k] = g->over_entry(i, k, k, k);
        if (auto e = g->pivot(k, k, k + 1)) return Result(std::unexpected(std::move(*e)));
    }
    return Result(std::move(res));
}

}  // namespace quenlith::matrix
