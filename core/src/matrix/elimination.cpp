/*
 * Exact linear algebra on matrices of expressions: row reduction, rank, row and column spaces,
 * nullspace, inverse, LU, QR and Cholesky, with determinant and characteristic polynomial over
 * Q(i). Rational entries are tried first, usually scaled to an integer matrix whose estimated work
 * is checked against a limit before FLINT runs. Where a Q(i) path exists, constants containing i
 * are read next as pairs of rationals. What remains is eliminated on simplified expressions, where
 * the zero decision has to justify the pivots, except that the inverse refuses such entries.
 * Oversized, undecided or singular input comes back as an error value, and several Matrix members
 * check that entries have a value before they delegate to the free functions.
 */
#include "matrix/elimination.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/mat.hpp"
#include "kernel/display.hpp"
#include "kernel/fold.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "matrix/fraction_free.hpp"
#include "poly/limits.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::matrix {

namespace {

using kernel::ExprData;
using zero::ZeroAnswer;

// Each intermediate result of a symbolic elimination passes through this, so that cancelling terms
// can collapse before the next zero decision sees them and entries do not grow unchecked.
constexpr auto& simp = simplify::simplified;
ExprId inv_of(ExprId e, const ExprPool& pool) { return simp(pool.pow(e, pool.integer(-1)), pool); }

// The column count is a parameter because a grid without rows cannot tell its width. Entries go in
// row by row, so each row of g must hold exactly cols numbers or the row-major indexing of the
// result shifts.
Matrix from_grid(const RationalGrid& g, std::size_t cols, const ExprPool& pool) {
    Matrix m;
    m.rows = g.size();
    m.cols = cols;
    m.data.reserve(m.rows * cols);
    for (const auto& r : g)
        for (const auto& q : r) m.data.push_back(pool.number(q));
    return m;
}

// Both sides must be within the limit; a 2×50 matrix is refused when 50 exceeds it. Callers ask
// before they touch any entry, since the cost of symbolic work cannot be bounded once it has
// started.
std::optional<LinearAlgebraError> symbolic_order_refusal(const char* what, const Matrix& m,
                                                         std::size_t limit = kMaxSymbolicEliminationDim) {
    if (m.rows <= limit && m.cols <= limit) return std::nullopt;
    return LinearAlgebraError::too_large(symbolic_elimination_bound_text(what, m.rows, m.cols, limit));
}

}  // namespace

// Writes sqrt(q) as c·sqrt(n) with c rational and n a positive integer that is 1 or not a square.
// From a/b it takes sqrt(a·b)/b and moves square factors out of the root. For 8/3, n starts at 24
// and c at 1/3; dividing out 4 leaves n = 6 and outside = 2, so the result is 2/3·sqrt(6).
ScaledRoot scaled_root(const mpq_class& q) {
    // Zero is excluded too: callers divide by the root or use it as a pivot, so they have to rule
    // out zero and negative values beforehand.
    if (sgn(q) <= 0) throw Panic("scaled_root: the radicand is not positive");
    mpz_class n = q.get_num() * q.get_den();
    mpq_class c(1, q.get_den());
    mpz_class outside = 1, p2;
    constexpr unsigned long kSmallPrimes = 1000;
    // Trial division visits 2 and then the odd numbers. Odd composites such as 9 do no harm,
    // because the squares of their prime factors are already gone. The bound keeps the cost small
    // for huge radicands, so n may keep the square of a larger prime and need not be squarefree.
    for (unsigned long p = 2; p < kSmallPrimes; p += p == 2 ? 1 : 2) {
        p2 = p * p;
        // Once p² exceeds what is left, no square of p or of anything larger can divide it.
        if (p2 > n) break;
        while (mpz_divisible_p(n.get_mpz_t(), p2.get_mpz_t())) {
            n /= p2;
            outside *= p;
        }
    }
    // Catches a remainder that is itself a square of something beyond the trial bound, such as
    // 1009². Without this step n could be a square other than 1, which times_root does not allow.
    if (mpz_perfect_square_p(n.get_mpz_t())) {
        mpz_class r;
        mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
        outside *= r;
        n = 1;
    }
    c *= outside;
    c.canonicalize();
    return {c, n};
}

namespace {

// r·sqrt(n), with n a positive integer that is 1 or not a square: the form
// the simplifier leaves as it is, so it is built directly.
ExprId times_root(const mpq_class& r, const mpz_class& n, const ExprPool& pool) {
    // With n = 1 there is no root to write, and a zero coefficient must give the plain number 0
    // rather than a product with a root.
    if (n == 1 || sgn(r) == 0) return pool.number(r);
    const ExprId root = pool.func(kernel::Head::Sqrt, {pool.integer_big(n)});
    // A coefficient of 1 is dropped, so the entry is the bare root and not a product 1·sqrt(n).
    if (r == 1) return root;
    return pool.mul({pool.number(r), root});
}

// x^n, nothing for 0 to a negative power and for a power whose parts would
// pass the bits of the rational constants (units are reduced first: i^n has
// the period 4).
std::optional<QiElem> qi_pow(QiElem x, const mpz_class& n) {
    if (x.is_zero()) {
        // Zero is settled before the inversion below, which would divide by its norm. The exponent
        // 0 gives 1 here, so 0^0 counts as 1.
        if (sgn(n) < 0) return std::nullopt;
        return sgn(n) == 0 ? QiElem{1, 0} : x;
    }
    // After the inversion the exponent can be used by its absolute value: x^-3 becomes (1/x)^3.
    if (sgn(n) < 0) x = qi_inv(x);
    mpz_class k = abs(n);
    // The units are 1, -1, i and -i. Their powers repeat after four steps, so an exponent of any
    // size is reduced instead of being measured against the bit limit; i^7 becomes i^3 = -i.
    const bool unit = (abs(x.re) == 1 && x.im == 0) || (x.re == 0 && abs(x.im) == 1);
    if (unit) k %= 4;
    // An estimate of the bits one factor adds, with 2 spare bits for the sums inside a complex
    // product. Multiplied by the exponent it bounds the result before any large number is
    // allocated.
    const double bits = std::max(poly::log2_abs(x.re), poly::log2_abs(x.im)) + 2.0;
    if (!unit && (!k.fits_ulong_p() || bits * k.get_d() > static_cast<double>(poly::kMaxPolyBits)))
        return std::nullopt;
    QiElem r{1, 0};
    // Binary powering: x runs through the successive squares and r collects those whose bit is set
    // in the exponent. For exponent 3, r takes x and then x².
    for (unsigned long e = k.get_ui(); e != 0; e >>= 1) {
        if (e & 1) r = qi_mul(r, x);
        // The square after the last bit would not be used, and it would be the largest number of
        // the whole computation.
        if (e > 1) x = qi_mul(x, x);
    }
    return r;
}

// Whether a node is the imaginary unit, as the symbol I or as sqrt(-1).
bool is_unit_node(ExprId e, const ExprPool& pool) {
    if (pool.is_imaginary_unit(e)) return true;
    auto a = kernel::unary_func_arg(pool, e, kernel::Head::Sqrt);
    return a && kernel::is_integer_minus_one(pool, *a);
}

// The value in Q(i) of a constant built from numbers and the imaginary unit
// by sums, products and integer powers, however it is nested or expanded;
// nothing for any other expression. `saw_symbol` is set when the unit is met
// as the symbol I.
std::optional<QiElem> read_qi(ExprId e, const ExprPool& pool, bool& saw_symbol) {
    // The descent step: numbers and the unit are leaves with a value, sums and products hand over
    // their operands, and a power hands over its base when its exponent is an integer. Any other
    // node yields no value, which makes the whole read fail.
    const auto expand = [&](ExprId id, const ExprData& d) -> kernel::FoldStep<QiElem> {
        using Step = kernel::FoldStep<QiElem>;
        if (const auto* n = std::get_if<kernel::Integer>(&d)) return Step::of(QiElem{mpq_class(n->value), 0});
        if (const auto* q = std::get_if<kernel::Rational>(&d)) return Step::of(QiElem{q->value, 0});
        // This has to come before the general cases, since the unit may be the function node
        // sqrt(-1), which would otherwise end in the refusal at the bottom.
        if (is_unit_node(id, pool)) {
            if (pool.is_imaginary_unit(id)) saw_symbol = true;
            return Step::of(QiElem{0, 1});
        }
        if (const auto* a = std::get_if<kernel::Add>(&d)) return Step::over_view(a->terms);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return Step::over_view(m->factors);
        if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && kernel::as_integer(pool, p->exp))
            return Step::over({p->base});
        return Step::of(std::nullopt);
    };
    // The way back up: the values of the operands are added or multiplied in Q(i), starting from 0
    // for a sum and 1 for a product.
    const auto combine = [&](ExprId, const ExprData& d, std::span<const QiElem> kids) -> std::optional<QiElem> {
        if (std::holds_alternative<kernel::Add>(d)) {
            QiElem acc{0, 0};
            for (const QiElem& k : kids) acc = {acc.re + k.re, acc.im + k.im};
            return acc;
        }
        if (std::holds_alternative<kernel::Mul>(d)) {
            QiElem acc{1, 0};
            for (const QiElem& k : kids) acc = qi_mul(acc, k);
            return acc;
        }
        // Sums and products are handled above, so what is left is a power, and the descent step
        // has already checked that its exponent is an integer. The result can still be empty, for
        // 0 to a negative power or a power past the bit limit.
        return qi_pow(kids[0], *kernel::as_integer(pool, std::get<kernel::Pow>(d).exp));
    };
    return kernel::fold_once<QiElem>(e, pool, expand, combine);
}

}  // namespace

// The entries read over Q(i); nothing when one of them is not such a
// constant (a rational matrix is served by the paths over Q before).
std::optional<GaussianGrid> gaussian_grid(const Matrix& m, const ExprPool& pool) {
    GaussianGrid g;
    g.a.assign(m.rows, std::vector<QiElem>(m.cols));
    bool saw_symbol = false;
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) {
            auto v = read_qi(m.at(i, j), pool, saw_symbol);
            if (!v) return std::nullopt;
            g.a[i][j] = std::move(*v);
        }
    g.unit = saw_symbol ? pool.imaginary_unit() : pool.func(kernel::Head::Sqrt, {pool.integer(-1)});
    return g;
}

// Writes a + b·unit without empty parts: a alone when b = 0, b·unit alone when a = 0. The unit
// should be the one chosen by gaussian_grid, so that the output matches the input's spelling.
ExprId qi_expr(const QiElem& q, ExprId unit, const ExprPool& pool) {
    if (q.im == 0) return pool.number(q.re);
    const ExprId b = simp(pool.mul({pool.number(q.im), unit}), pool);
    if (q.re == 0) return b;
    return simp(pool.add({pool.number(q.re), b}), pool);
}

namespace {

// The message speaks of a square matrix, so for a rectangular one the larger side is reported: it
// is the side that breaks the limit.
std::optional<LinearAlgebraError> number_field_refusal(const char* what, const Matrix& m) {
    if (m.rows <= kMaxNumberFieldDim && m.cols <= kMaxNumberFieldDim) return std::nullopt;
    return LinearAlgebraError::too_large(number_field_bound_text(what, std::max(m.rows, m.cols)));
}

// Row reduction over Q(i), with the control flow of row_echelon.
EchelonResult gaussian_echelon(std::vector<std::vector<QiElem>> a, std::size_t cols) {
    const std::size_t rows = a.size();
    // The three callbacks find a pivot, swap rows and clear a column, and all of them work on the
    // local copy a. Only rows below the pivot are cleared, because the positions of the pivots do
    // not depend on the entries above them.
    auto e = echelon_by(
        rows, cols,
        [&](std::size_t r, std::size_t c) -> std::expected<std::optional<std::size_t>, LinearAlgebraError> {
            // Zero tests on pairs of rationals are exact, so the first nonzero entry can be taken
            // and no candidate is ever undecided.
            for (std::size_t i = r; i < rows; ++i)
                if (!a[i][c].is_zero()) return i;
            return std::nullopt;
        },
        [&](std::size_t i, std::size_t r) { std::swap(a[i], a[r]); },
        [&](std::size_t r, std::size_t c) -> std::optional<LinearAlgebraError> {
            // The pivot must already stand in row r here, so the row exchange has to come before
            // this callback.
            const QiElem iv = qi_inv(a[r][c]);
            for (std::size_t L = r + 1; L < rows; ++L) {
                if (a[L][c].is_zero()) continue;
                // The factor is fixed before the inner loop, whose first step, k = c, overwrites
                // a[L][c] with zero.
                const QiElem f = qi_mul(a[L][c], iv);
                for (std::size_t k = c; k < cols; ++k)
                    if (!a[r][k].is_zero()) a[L][k] = qi_sub(a[L][k], qi_mul(f, a[r][k]));
            }
            return std::nullopt;
        });
    // The callbacks above return no error, so a failure here would mean a broken assumption and
    // not bad input. That is why it is a panic and not an error value.
    if (!e) throw Panic("row reduction over Q(i): a zero test failed");
    return std::move(*e);
}

// Symbolic Gauss–Jordan elimination with a pivot taken only where the zero
// decision proves it nonzero: an undecided candidate is passed over while
// a later row of the column holds a proven pivot, and the column is refused
// when none does. Factors are skipped only when proven zero.
std::expected<EchelonResult, LinearAlgebraError> symbolic_echelon(const Matrix& m, const ExprPool& pool) {
    if (auto refusal = symbolic_order_refusal("row reduction", m)) return std::unexpected(std::move(*refusal));
    // Entries that the polynomial elimination can handle are finished there; the expression-level
    // loop below is for those it hands back with no result.
    if (auto exact = polynomial_echelon(m, pool)) return std::move(*exact);
    const ExprId m1 = pool.integer(-1);
    std::vector<std::vector<ExprId>> a = m.to_rows();
    // Shared by the two callbacks: pivot_row leaves the proven pivot here and eliminate inverts
    // it. It is valid only directly after a successful pivot_row for the same column, since each
    // later search overwrites it.
    ExprId s = 0;  // the simplified pivot
    const auto pivot_row = [&](std::size_t r, std::size_t c)
        -> std::expected<std::optional<std::size_t>, LinearAlgebraError> {
        std::optional<ExprId> undecided;
        for (std::size_t i = r; i < m.rows; ++i) {
            s = simp(a[i][c], pool);
            const ZeroAnswer z = zero::decide_zero(s, pool);
            if (z == ZeroAnswer::NonZero) return i;
            // The first undecided candidate is kept for the error message; it matters only if no
            // later row of the column has a proven pivot.
            if (z == ZeroAnswer::Unknown && !undecided) undecided = s;
        }
        // Treating the column as zero here would be a guess that could lower the rank, so the
        // caller gets the undecided expression instead.
        if (undecided) return std::unexpected(undecided_pivot(*undecided, pool));
        return std::nullopt;
    };
    const auto eliminate = [&](std::size_t r, std::size_t c) -> std::optional<LinearAlgebraError> {
        // The pivot row is scaled first, so its entry in column c becomes 1 and the factor for
        // each other row is simply that row's entry in the column.
        const ExprId inv = inv_of(s, pool);
        for (auto& e : a[r]) e = simp(pool.mul({inv, e}), pool);
        // Rows above the pivot are cleared as well, which makes this the Gauss–Jordan form.
        for (std::size_t L = 0; L < m.rows; ++L) {
            if (L == r) continue;
            const ExprId f = simp(a[L][c], pool);
            // A factor that is merely undecided is still applied: subtracting a multiple of the
            // pivot row is valid whatever the factor's value, whereas skipping a nonzero one would
            // leave the column uncleared.
            if (zero::decide_zero(f, pool) == ZeroAnswer::Zero) continue;
            for (std::size_t k = 0; k < m.cols; ++k) {
                ExprId p = simp(pool.mul({f, a[r][k]}), pool);
                ExprId q = simp(pool.mul({m1, p}), pool);
                a[L][k] = simp(pool.add({a[L][k], q}), pool);
            }
        }
        return std::nullopt;
    };
    return echelon_by(m.rows, m.cols, pivot_row, [&](std::size_t i, std::size_t r) { std::swap(a[i], a[r]); },
                      eliminate);
}

}  // namespace

// The determinant as the signed product of the pivots of an elimination over Q(i). Nothing is
// returned for a matrix that is not square, is past the size limit or has an entry outside Q(i),
// so the caller can try another method. For [[0, i], [1, 0]] one swap gives the sign -1 and the
// pivots 1 and i, hence -i. The 0×0 matrix gives 1.
std::optional<ExprId> gaussian_det(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square() || m.rows > kMaxNumberFieldDim) return std::nullopt;
    auto g = gaussian_grid(m, pool);
    if (!g) return std::nullopt;
    auto& a = g->a;
    const std::size_t n = m.rows;
    QiElem d{1, 0};
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t i = c;
        while (i < n && a[i][c].is_zero()) ++i;
        // No pivot in this column means the columns so far are dependent, so the determinant is
        // zero and the rest need not be reduced.
        if (i == n) return pool.integer(0);
        if (i != c) {
            std::swap(a[i], a[c]);
            // Each exchange of two rows changes the sign of the determinant.
            d = qi_neg(d);
        }
        d = qi_mul(d, a[c][c]);
        const QiElem iv = qi_inv(a[c][c]);
        for (std::size_t L = c + 1; L < n; ++L) {
            if (a[L][c].is_zero()) continue;
            const QiElem f = qi_mul(a[L][c], iv);
            for (std::size_t k = c; k < n; ++k) a[L][k] = qi_sub(a[L][k], qi_mul(f, a[c][k]));
        }
    }
    return qi_expr(d, g->unit, pool);
}

std::vector<QiElem> gaussian_charpoly_coefficients(const std::vector<std::vector<QiElem>>& a) {
    // Faddeev–LeVerrier: N_k = A·N_(k−1) + c_(n−k+1)·I, c_(n−k) = −tr(A·N_k)/k,
    // exact in characteristic 0.
    const std::size_t n = a.size();
    using Grid = std::vector<std::vector<QiElem>>;
    // The product A·b, with the factor A on the left. Zero entries of either factor are skipped,
    // which saves rational arithmetic on sparse input.
    const auto times_a = [&](const Grid& b) {
        Grid r(n, std::vector<QiElem>(n, QiElem{0, 0}));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t t = 0; t < n; ++t) {
                if (a[i][t].is_zero()) continue;
                for (std::size_t j = 0; j < n; ++j)
                    if (!b[t][j].is_zero()) {
                        const QiElem p = qi_mul(a[i][t], b[t][j]);
                        r[i][j] = QiElem{r[i][j].re + p.re, r[i][j].im + p.im};
                    }
            }
        return r;
    };
    std::vector<QiElem> c(n + 1, QiElem{0, 0});
    c[n] = QiElem{1, 0};
    // N starts as zero, so the first step yields the identity: A·0 plus c[n] = 1 on the diagonal.
    Grid N(n, std::vector<QiElem>(n, QiElem{0, 0}));
    for (std::size_t k = 1; k <= n; ++k) {
        // Each step makes two full matrix products on numbers that keep growing, so a cancel
        // request is looked for once per step.
        poll_cancel();
        N = times_a(N);
        for (std::size_t i = 0; i < n; ++i) N[i][i] = QiElem{N[i][i].re + c[n - k + 1].re, N[i][i].im + c[n - k + 1].im};
        const Grid AN = times_a(N);
        QiElem tr{0, 0};
        for (std::size_t i = 0; i < n; ++i) tr = QiElem{tr.re + AN[i][i].re, tr.im + AN[i][i].im};
        // Numerator -1 over a positive k is already in lowest terms, so no canonicalisation is
        // needed before the multiplications.
        const mpq_class by(-1, static_cast<unsigned long>(k));
        c[n - k] = QiElem{tr.re * by, tr.im * by};
    }
    return c;
}

// Wraps the coefficient computation for expressions: the order stays lowest degree first, and the
// coefficients are written with the unit of the input. The empty result has the same three causes
// as in gaussian_det.
std::optional<std::vector<ExprId>> gaussian_charpoly(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square() || m.rows > kMaxNumberFieldDim) return std::nullopt;
    auto g = gaussian_grid(m, pool);
    if (!g) return std::nullopt;
    const std::vector<QiElem> c = gaussian_charpoly_coefficients(g->a);
    std::vector<ExprId> out;
    out.reserve(c.size());
    for (const QiElem& x : c) out.push_back(qi_expr(x, g->unit, pool));
    return out;
}

Matrix unit_as_symbol(const Matrix& m, const ExprPool& pool) {
    const ExprId root = pool.func(kernel::Head::Sqrt, {pool.integer(-1)});
    kernel::SubsMap to_symbol;
    to_symbol.emplace(root, pool.imaginary_unit());
    Matrix r = m;
    // The containment test spares entries without the root the substitution, so their ids stay
    // unchanged.
    for (ExprId& e : r.data)
        if (e == root || kernel::contains(pool, e, root)) e = kernel::subs(e, to_symbol, pool);
    return r;
}

// The entries are taken by value and moved in, so a caller that passes a temporary pays for no
// copy. An empty list gives a 0×1 matrix.
Matrix column_of(std::vector<ExprId> entries) {
    Matrix m;
    m.rows = entries.size();
    m.cols = 1;
    m.data = std::move(entries);
    return m;
}

// The common error of the symbolic paths when a pivot can be proven neither zero nor nonzero. It
// carries the text of the expression, so the user can see which quantity stopped the computation.
LinearAlgebraError undecided_pivot(ExprId e, const ExprPool& pool) {
    // The entries of a symbolic elimination can be large: the text is cut.
    constexpr std::size_t kMaxText = 200;
    return LinearAlgebraError::undecided_zero(kernel::display(pool, e, kMaxText));
}

std::string symbolic_elimination_bound_text(const char* what, std::size_t rows, std::size_t cols, std::size_t limit) {
    return fmt::format("{} of a symbolic {}\u00d7{} matrix: elimination on symbolic entries is limited to order {}",
                       what, rows, cols, limit);
}

// Returns the text of a refusal when the estimated cost exceeds the limit, else nothing. Each kind
// models a different algorithm, so a limit is meaningful only together with its kind. When
// rank_modulo_prime is given, it is filled only by the modular row reduction, and only if the rank
// was actually taken.
std::optional<std::string> rational_work_refusal(const char* what, const flint::FlintMat& b, std::uint64_t limit,
                                                 RationalWork kind, std::optional<std::size_t>* rank_modulo_prime) {
    // The estimate is formed in doubles, where the product of several large factors loses
    // precision but does not wrap round to a small number that would pass the limit.
    const auto rows = static_cast<double>(b.rows()), cols = static_cast<double>(b.cols());
    const double small = std::min(rows, cols);
    const flint::SizeBits size = flint::size_bits(b);
    // Hadamard's bound is raised to at least 1 bit so that the work does not vanish for trivial
    // entries. An entry of 63 bits counts as 1 word and one of 64 bits as 2.
    const std::uint64_t h = std::max<std::uint64_t>(size.hadamard, 1), words = size.max_entry / 64 + 1;
    // big_h is the size of the minors in words, floored at 1; this also keeps the logarithm in the
    // fraction-free estimate from going negative.
    const double w = static_cast<double>(words), big_h = std::max(static_cast<double>(h) / 64, 1.0);
    double work = 0;
    switch (kind) {
        // For a 10×10 matrix with a 64-bit Hadamard bound and one-word entries this is 10·10·10·64
        // = 64000, about 2^16.
        case RationalWork::Elimination: work = rows * cols * small * static_cast<double>(h) * w * w; break;
        case RationalWork::Multimodular: work = rows * cols * big_h * (small + w); break;
        case RationalWork::ModularDeterminant: work = rows * cols * big_h * (small + 3 * w); break;
        case RationalWork::PAdicInverse: work = rows * cols * small * big_h * (1 + 5 * (w - 1)); break;
        case RationalWork::FractionFree:
            work = rows * cols * big_h * std::sqrt(big_h) * (small + std::log2(big_h));
            break;
        case RationalWork::ModularRowReduction: {
            // The rank modulo a prime, then the r pivot columns solved for
            // the others and the result checked by a product: entries of
            // the r×r minors' bits times those of the input.
            // The rank costs the first term already, so a matrix past the
            // limit on it alone is refused before the rank is taken.
            work = rows * cols * small;
            if (work > static_cast<double>(limit)) break;
            const std::size_t rank = flint::rank_modulo_prime(b);
            // Handed back because it was paid for anyway: Matrix::rank can then often finish
            // without a reduced form.
            if (rank_modulo_prime != nullptr) *rank_modulo_prime = rank;
            const double r = static_cast<double>(rank);
            work += rows * r * (cols - r) * std::max(big_h * r / small, 1.0) * w;
            break;
        }
    }
    if (work <= static_cast<double>(limit)) return std::nullopt;
    // This kind spells out its whole formula, so the user can recompute the figure; the other
    // estimates are described only by the quantities they rest on.
    if (kind == RationalWork::Elimination)
        return fmt::format(
            "{} of a {}\u00d7{} rational matrix: its exact work, rows \u00d7 columns \u00d7 the smaller of them "
            "\u00d7 the {} bits of Hadamard's bound on its minors \u00d7 the square of the {} words of its largest "
            "entry, is about 2^{:.1f}, past the limit of 2^{:.0f}",
            what, b.rows(), b.cols(), h, words, std::log2(work), std::log2(static_cast<double>(limit)));
    return fmt::format(
        "{} of a {}\u00d7{} rational matrix: its exact work, estimated from its shape, the {} bits of Hadamard's "
        "bound on its minors and the {} words of its largest entry, is about 2^{:.1f}, past the limit of 2^{:.0f}",
        what, b.rows(), b.cols(), h, words, std::log2(work), std::log2(static_cast<double>(limit)));
}

// Chooses the cost model by the smaller side: fraction-free below the threshold, modular from
// there on. In the first case rank_modulo_prime is left untouched, so callers must be ready to
// find it empty.
std::optional<std::string> row_reduction_refusal(const char* what, const flint::FlintMat& b,
                                                 std::optional<std::size_t>* rank_modulo_prime) {
    if (static_cast<std::size_t>(std::min(b.rows(), b.cols())) < kFractionFreeBelowDim)
        return rational_work_refusal(what, b, kMaxFractionFreeResultWork, RationalWork::FractionFree);
    return rational_work_refusal(what, b, kMaxModularRowReductionWork, RationalWork::ModularRowReduction,
                                 rank_modulo_prime);
}

// Only the number of rows picks the model, as a determinant is taken of a square matrix. The
// switch is at the same dimension as for row reduction, but the modular limit and estimate are the
// determinant's own.
std::optional<std::string> determinant_refusal(const flint::FlintMat& b) {
    if (static_cast<std::size_t>(b.rows()) < kFractionFreeBelowDim)
        return rational_work_refusal("determinant", b, kMaxFractionFreeResultWork, RationalWork::FractionFree);
    return rational_work_refusal("determinant", b, kMaxModularDeterminantWork, RationalWork::ModularDeterminant);
}

// Evaluates an expression made of numbers, sums and products, and with with_powers also powers
// with a non-negative integer exponent. Anything else gives nothing. For 2 + 3·(1/2) the product
// is evaluated first to 3/2 and stored, and then the sum reads 2 and 3/2 from the memo and gives
// 7/2.
std::optional<mpq_class> constant_value(const ExprPool& pool, ExprId id, bool with_powers) {
    // Sums and products of numbers can nest as deep as the input, so the
    // walk keeps its own stack and a memo by id.
    SafeHashMap<ExprId, mpq_class> memo;
    // The flag tells whether the operands of a node have been pushed already. A compound node is
    // therefore met twice: once to push its operands and once to combine their values.
    std::vector<std::pair<ExprId, bool>> stack{{id, false}};
    while (!stack.empty()) {
        // Copied out and not held by reference, because the pushes below may move the stack's
        // storage.
        auto [e, expanded] = stack.back();
        // A shared operand can be on the stack more than once before it is evaluated; the later
        // copies are dropped here.
        if (memo.contains(e)) {
            stack.pop_back();
            continue;
        }
        const ExprData& d = pool.node(e);
        if (const auto* n = std::get_if<kernel::Integer>(&d)) {
            memo.emplace(e, mpq_class(n->value));
            stack.pop_back();
            continue;
        }
        if (const auto* q = std::get_if<kernel::Rational>(&d)) {
            memo.emplace(e, mpq_class(q->value));
            stack.pop_back();
            continue;
        }
        std::vector<ExprId> ks;
        int kind = 0;
        std::uint32_t power = 0;
        if (const auto* a = std::get_if<kernel::Add>(&d)) ks = a->terms, kind = 0;
        else if (const auto* m = std::get_if<kernel::Mul>(&d)) ks = m->factors, kind = 1;
        else if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && with_powers) {
            const auto* ex = std::get_if<kernel::Integer>(&pool.node(p->exp));
            // A negative exponent is refused and not inverted, and one beyond int is refused too,
            // so the conversion to 32 bits below loses nothing.
            if (ex == nullptr || ex->value < 0 || !ex->value.fits_sint_p()) return std::nullopt;
            power = static_cast<std::uint32_t>(ex->value.get_si());
            ks = {p->base};
            kind = 2;
        } else {
            return std::nullopt;
        }
        if (!expanded) {
            // The mark must be set before the pushes, while this node is still on top of the
            // stack.
            stack.back().second = true;
            for (ExprId k : ks)
                if (!memo.contains(k)) stack.push_back({k, false});
            continue;
        }
        mpq_class acc = kind == 0 ? 0 : 1;
        if (kind == 2) {
            const mpq_class& b = memo.at(ks[0]);
            // The size of the power is bounded before GMP allocates it.
            const double bits = (poly::log2_abs(b) + 2.0) * power;
            // The bases 0, 1 and -1 stay small under any exponent and are exempt from the bound.
            if (power > 0 && b != 0 && b != 1 && b != -1 && bits > static_cast<double>(poly::kMaxPolyBits))
                return std::nullopt;
            // Numerator and denominator are raised separately. They have no common factor, so
            // neither do their powers, and the result needs no canonicalisation. Exponent 0 gives
            // 1/1, also for base 0.
            mpz_pow_ui(acc.get_num_mpz_t(), b.get_num_mpz_t(), power);
            mpz_pow_ui(acc.get_den_mpz_t(), b.get_den_mpz_t(), power);
        } else {
            for (ExprId k : ks) {
                if (kind == 0) acc += memo.at(k);
                else acc *= memo.at(k);
            }
        }
        memo.emplace(e, std::move(acc));
        stack.pop_back();
    }
    return memo.at(id);
}

// Evaluates without powers, so an unevaluated power such as 2^3 has no value here although
// expr_to_rational would find one.
std::optional<mpq_class> rational_value(const ExprPool& pool, ExprId id) {
    // Most entries are numbers; only sums and products need the walk.
    const ExprData& d = pool.node(id);
    if (const auto* n = std::get_if<kernel::Integer>(&d)) return mpq_class(n->value);
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return q->value;
    return constant_value(pool, id, false);
}

// A look at the node and not a decision: false means only that the entry is not literally the
// number 0. An unevaluated sum 1 + (-1) answers false.
bool is_zero_entry(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* n = std::get_if<kernel::Integer>(&d)) return n->value == 0;
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return q->value == 0;
    return false;
}

// Succeeds only if each entry is a number or a sum or product of numbers; the first other entry
// abandons the grid. An integer is set straight into the numerator, which avoids a temporary
// rational for the commonest entries.
std::optional<RationalGrid> Matrix::to_rational_grid(const Matrix& m, const ExprPool& pool) {
    RationalGrid g(m.rows, std::vector<mpq_class>(m.cols));
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) {
            const ExprData& d = pool.node(m.at(i, j));
            if (const auto* n = std::get_if<kernel::Integer>(&d)) {
                mpq_set_z(g[i][j].get_mpq_t(), n->value.get_mpz_t());
            } else if (const auto* q = std::get_if<kernel::Rational>(&d)) {
                g[i][j] = q->value;
            } else {
                auto v = constant_value(pool, m.at(i, j), false);
                if (!v) return std::nullopt;
                g[i][j] = std::move(*v);
            }
        }
    return g;
}

// Scales each row by the least common multiple of its denominators and returns the integer matrix
// with the scales, so row i of A is row i of b divided by scale[i]. The row (1/2, 1/3, 5) has the
// scale 6 and becomes (3, 2, 30). Nothing is returned if an entry is not a rational constant. Each
// scale is positive, so rank, pivot columns and nullspace are unchanged.
std::optional<flint::ClearedRows> cleared_matrix(const Matrix& m, const ExprPool& pool) {
    flint::ClearedRows c{flint::FlintMat(m.rows, m.cols), std::vector<mpz_class>(m.rows, mpz_class(1))};
    // Sums and products of numbers are rare entries: their values wait here
    // while the row's lcm is formed.
    std::vector<std::optional<mpq_class>> other(m.cols);
    // Most entries have a word-size numerator and denominator: the row's
    // lcm and each product are then formed in words, from values read once.
    struct Word {
        long num = 0;
        unsigned long den = 0;  // 0: not a word pair
    };
    std::vector<Word> words(m.cols);
    std::vector<const ExprData*> nodes(m.cols);
    mpz_class t;
    flint::FlintInteger f, lf;
    for (std::size_t i = 0; i < m.rows; ++i) {
        mpz_class& l = c.scale[i];
        unsigned long l_word = 1;
        bool l_is_word = true, any_other = false;
        // Folds one denominator into the row's lcm. The lcm stays in a machine word as long as it
        // fits; on overflow, or with a denominator wider than a word, it moves to l and stays
        // there for the rest of the row.
        const auto take_den = [&](const mpz_class& den) {
            if (den == 1) return;
            if (l_is_word && den.fits_ulong_p()) {
                const unsigned long d = den.get_ui();
                if (l_word % d == 0) return;
                unsigned long lcm = 0;
                // Dividing by the gcd first keeps the product as small as possible, so overflow is
                // reported only when the lcm itself does not fit.
                if (!__builtin_mul_overflow(l_word / std::gcd(l_word, d), d, &lcm)) {
                    l_word = lcm;
                    return;
                }
            }
            // The lcm gathered so far must be carried into l before the big denominator joins it,
            // or the earlier denominators would be lost.
            if (l_is_word) {
                l = l_word;
                l_is_word = false;
            }
            if (!mpz_divisible_p(l.get_mpz_t(), den.get_mpz_t())) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), den.get_mpz_t());
        };
        for (std::size_t j = 0; j < m.cols; ++j) {
            const ExprData& d = pool.node(m.at(i, j));
            nodes[j] = &d;
            // The word pairs are reused from row to row, so the marker has to be cleared or a wide
            // entry would pick up the value from the row above.
            words[j].den = 0;
            if (const auto* n = std::get_if<kernel::Integer>(&d)) {
                if (n->value.fits_slong_p()) words[j] = {n->value.get_si(), 1};
                continue;
            }
            if (const auto* q = std::get_if<kernel::Rational>(&d)) {
                if (q->value.get_num().fits_slong_p() && q->value.get_den().fits_ulong_p())
                    words[j] = {q->value.get_num().get_si(), q->value.get_den().get_ui()};
                take_den(q->value.get_den());
                continue;
            }
            other[j] = constant_value(pool, m.at(i, j), false);
            if (!other[j]) return std::nullopt;
            take_den(other[j]->get_den());
            any_other = true;
        }
        // Puts the word result into the returned scale; in the big case l already is that scale.
        if (l_is_word) l = l_word;
        // The lcm of small denominators fits a word, and so does each factor.
        const bool l_small = l_is_word || l.fits_ulong_p();
        const unsigned long l_ui = l_is_word ? l_word : l_small ? l.get_ui() : 0;
        if (!l_small) fmpz_set_mpz(lf.raw(), l.get_mpz_t());
        for (std::size_t j = 0; j < m.cols; ++j) {
            fmpz* e = c.b.entry(static_cast<slong>(i), static_cast<slong>(j));
            if (l_small && words[j].den != 0) {
                const long num = words[j].num;
                // Zero entries can be skipped here and below because the integer matrix starts out
                // as zero.
                if (num == 0) continue;
                // Exact, since the lcm is a multiple of each denominator of the row.
                const unsigned long factor = l_ui / words[j].den;
                long prod = 0;
                // The product is formed in a signed word when it fits; otherwise FLINT multiplies
                // the numerator and grows the entry as needed.
                if (factor <= static_cast<unsigned long>(LONG_MAX) &&
                    !__builtin_mul_overflow(num, static_cast<long>(factor), &prod)) {
                    fmpz_set_si(e, prod);
                } else {
                    fmpz_set_si(e, num);
                    fmpz_mul_ui(e, e, factor);
                }
                continue;
            }
            const ExprData& d = *nodes[j];
            const mpq_class* q = nullptr;
            // An integer reaches this point when it is wider than a word or the lcm is; its
            // denominator is 1, so its factor is the whole lcm.
            if (const auto* n = std::get_if<kernel::Integer>(&d)) {
                if (sgn(n->value) == 0) continue;
                fmpz_set_mpz(e, n->value.get_mpz_t());
                if (l_small) fmpz_mul_ui(e, e, l_ui);
                else fmpz_mul(e, e, lf.raw());
                continue;
            }
            if (const auto* r = std::get_if<kernel::Rational>(&d)) q = &r->value;
            else q = &*other[j];
            if (sgn(*q) == 0) continue;
            fmpz_set_mpz(e, q->get_num_mpz_t());
            // The factor would be 1, so the numerator already is the scaled entry.
            if (q->get_den() == l) continue;
            if (l_small) {
                // The denominator divides an lcm that fits a word, so it fits one too and the
                // conversion cuts nothing off.
                fmpz_mul_ui(e, e, l_ui / mpz_get_ui(q->get_den_mpz_t()));
                continue;
            }
            mpz_divexact(t.get_mpz_t(), l.get_mpz_t(), q->get_den_mpz_t());
            fmpz_set_mpz(f.raw(), t.get_mpz_t());
            fmpz_mul(e, e, f.raw());
        }
        // Frees the stored values, which may be large, before the next row. Rows without such
        // entries skip the pass.
        if (any_other)
            for (auto& o : other) o.reset();
    }
    return c;
}

// The indices of the pivot columns in ascending order. Rational input needs only the reduced form
// and avoids the replay of pivot rows that row_echelon performs; Q(i) and symbolic input go
// through row_echelon.
std::expected<std::vector<std::size_t>, LinearAlgebraError> pivot_columns(const Matrix& m, const ExprPool& pool) {
    if (auto c = cleared_matrix(m, pool)) {
        if (auto refusal = row_reduction_refusal("row reduction", c->b))
            return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
        return flint::rref(c->b).pivots;
    }
    auto e = row_echelon(m, pool);
    if (!e) return std::unexpected(e.error());
    return std::move(e->pivot_cols);
}

// Reports where the pivots are, as column indices and a flag per row of the input, and not the
// reduced entries. For the rows (0, 0), (1, 2), (2, 4) the pivot column is 0 and only the second
// row is flagged. Rational, Q(i) and symbolic entries are tried in that order, each with its own
// size check.
std::expected<EchelonResult, LinearAlgebraError> row_echelon(const Matrix& m, const ExprPool& pool) {
    auto c = cleared_matrix(m, pool);
    if (!c) {
        // Constants with i are read over Q(i), where i^2 = -1, as every
        // other exact path reads them.
        if (auto g = gaussian_grid(m, pool)) {
            if (auto refusal = number_field_refusal("row reduction", m)) return std::unexpected(std::move(*refusal));
            return gaussian_echelon(std::move(g->a), m.cols);
        }
        return symbolic_echelon(m, pool);
    }
    if (auto refusal = row_reduction_refusal("row reduction", c->b))
        return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
    // The pivot columns are those of the reduced form; which rows supply
    // them depends on the search order of the elimination, replayed exactly.
    EchelonResult res;
    res.pivot_cols = flint::rref(c->b).pivots;
    res.pivot_rows.assign(m.rows, false);
    // The replay has its own work limit, separate from that of the reduction. An empty result
    // means the limit was reached, and it is reported as such and not taken for a matrix without
    // pivots.
    auto rows = flint::first_nonzero_pivot_rows(c->b, res.pivot_cols, kMaxPivotReplayWork);
    if (!rows)
        return std::unexpected(LinearAlgebraError::too_large(fmt::format(
            "row reduction of a {}\u00d7{} rational matrix: proving which rows supply the pivots would take more "
            "than 2^{:.0f} word operations",
            m.rows, m.cols, std::log2(static_cast<double>(kMaxPivotReplayWork)))));
    for (std::size_t i : *rows) res.pivot_rows[i] = true;
    return res;
}

// Rational matrices are first given the chance to finish by a rank modulo a prime; other matrices
// count their pivot columns.
std::expected<std::size_t, LinearAlgebraError> Matrix::rank(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    if (auto c = cleared_matrix(m, pool)) {
        // Stays empty for matrices small enough for the fraction-free model, which then go
        // straight to the reduced form.
        std::optional<std::size_t> modular;
        if (auto refusal = row_reduction_refusal("row reduction", c->b, &modular))
            return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
        // The rank modulo a prime is at most the rank, so one that reaches
        // the smaller side is the rank; the reduced form is needed only
        // below it.
        if (modular && *modular == std::min(m.rows, m.cols)) return *modular;
        return flint::rref(c->b).pivots.size();
    }
    auto p = pivot_columns(m, pool);
    if (!p) return std::unexpected(p.error());
    return p->size();
}

// The basis consists of rows of the matrix as given, not of reduced ones: the rows that supplied
// pivots, in their original order. A zero matrix gives an empty basis.
std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, const ExprPool& pool) {
    auto e = row_echelon(m, pool);
    if (!e) return std::unexpected(e.error());
    std::vector<Matrix> out;
    for (std::size_t i = 0; i < m.rows; ++i)
        if (e->pivot_rows[i]) {
            Matrix r;
            r.rows = 1;
            r.cols = m.cols;
            r.data = m.row(i);
            out.push_back(std::move(r));
        }
    return out;
}

// Picks the columns of the original matrix at the pivot positions. Columns of the reduced form
// would not do, because row operations change the column space.
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, const ExprPool& pool) {
    auto p = pivot_columns(m, pool);
    if (!p) return std::unexpected(p.error());
    std::vector<Matrix> out;
    for (std::size_t c : *p) out.push_back(column_of(m.column(c)));
    return out;
}

// The check comes first because the elimination would otherwise treat an entry without a value as
// an ordinary expression. The call is qualified to reach the free function and not this member
// again.
std::expected<std::vector<Matrix>, LinearAlgebraError> Matrix::row_space(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    return matrix::row_space(m, pool);
}
// As for the row space, the check for entries without a value comes before the free function,
// which does not make it itself.
std::expected<std::vector<Matrix>, LinearAlgebraError> Matrix::column_space(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    return matrix::column_space(m, pool);
}

namespace {

// The inverse over Q(i): [A | I] reduces to [I | A^-1] exactly when A is
// regular, and the free columns' null vectors of it are then the columns
// of -A^-1 above the unit columns.
std::expected<Matrix, MatrixError> gaussian_inverse(GaussianGrid g, const ExprPool& pool) {
    const std::size_t n = g.a.size();
    if (n > kMaxNumberFieldDim) return std::unexpected(MatrixError::too_large(number_field_bound_text("inverse", n)));
    // Widens each row in place to [A | I]; the new cells are zero except the one on the diagonal
    // of the right half.
    for (std::size_t i = 0; i < n; ++i) {
        g.a[i].resize(2 * n, QiElem{0, 0});
        g.a[i][n + i] = QiElem{1, 0};
    }
    std::vector<std::size_t> pivots;
    auto basis = field_eliminate<QiElem>(std::move(g.a), 2 * n, QiElem{0, 0}, QiElem{1, 0},
                                         [](const QiElem& x) { return x.is_zero(); }, qi_inv, qi_mul, qi_sub, qi_neg,
                                         &pivots);
    // [A | I] has rank n whatever A is, so the count alone does not show regularity. A is regular
    // exactly when the last pivot falls in column n-1, which means that all of them lie in the
    // left half.
    if (pivots.size() != n || (n > 0 && pivots.back() != n - 1)) return std::unexpected(MatrixError::singular_matrix());
    Matrix r = Matrix::zeros(n, n, pool);
    // Vector j belongs to the free column n + j, and its first n entries are column j of -A^-1.
    // For A = [2i] the reduced row is [1 | -i/2], the vector is (i/2, 1), and the sign change
    // gives -i/2 = 1/(2i).
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) r.data[i * n + j] = qi_expr(qi_neg(basis[j][i]), g.unit, pool);
    return r;
}

}  // namespace

// Works for rational and Q(i) matrices. A singular matrix, one that is too large and one with
// symbolic entries each give their own error, so the caller can tell a mathematical answer from a
// refusal.
std::expected<Matrix, MatrixError> inverse(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(MatrixError::not_square());
    auto c = cleared_matrix(m, pool);
    if (!c) {
        if (auto g = gaussian_grid(m, pool)) return gaussian_inverse(std::move(*g), pool);
        // A symbolic matrix may well be invertible; say why it is refused.
        return std::unexpected(MatrixError::non_rational_entries());
    }
    // The cost model has to follow the algorithm, which changes at this dimension; both the limit
    // and the kind are switched together.
    const bool direct = m.rows <= flint::kDirectInverseMaxDim;
    if (auto refusal = rational_work_refusal("inverse", c->b, direct ? kMaxFractionFreeResultWork : kMaxPAdicInverseWork,
                                             direct ? RationalWork::FractionFree : RationalWork::PAdicInverse))
        return std::unexpected(MatrixError::too_large(std::move(*refusal)));
    // The whole of c is passed and not only its integer matrix b, because the row scales are
    // needed to undo the clearing: with b = S·A the inverse is b^-1·S.
    auto inv = flint::inverse(*c);
    if (!inv) return std::unexpected(MatrixError::singular_matrix());
    return from_grid(*inv, m.rows, pool);
}

std::expected<Matrix, MatrixError> Matrix::inverse(const Matrix& m, const ExprPool& pool) {
    return matrix::inverse(m, pool);
}

namespace {

// LU over Q(i), with the control flow of the symbolic LU: the first
// nonzero candidate of each column is its pivot.
LuResult gaussian_lu(std::vector<std::vector<QiElem>> w, std::size_t m, ExprId unit, const ExprPool& pool) {
    const std::size_t n = w.size();
    LuResult res;
    // perm records the exchanges: row i of L·U is row perm[i] of the input. For [[0, 1], [i, 0]]
    // the rows are swapped, perm is (1, 0), L is the identity and U is [[i, 0], [0, 1]].
    res.perm.resize(n);
    for (std::size_t i = 0; i < n; ++i) res.perm[i] = i;
    std::vector<std::vector<QiElem>> l(n, std::vector<QiElem>(n, QiElem{0, 0}));
    std::vector<std::vector<QiElem>> u(n, std::vector<QiElem>(m, QiElem{0, 0}));
    for (std::size_t i = 0; i < n; ++i) l[i][i] = QiElem{1, 0};
    for (std::size_t k = 0; k < std::min(n, m); ++k) {
        std::size_t p = k;
        while (p < n && w[p][k].is_zero()) ++p;
        if (p < n && p != k) {
            std::swap(w[p], w[k]);
            std::swap(res.perm[p], res.perm[k]);
            // The multipliers already stored belong to the rows and move with them. Columns from k
            // on are left alone, so the unit diagonal of L survives.
            for (std::size_t j = 0; j < k; ++j) std::swap(l[p][j], l[k][j]);
        }
        // Row k of U is final once the exchange is done. It is copied also when the column has no
        // pivot, since its entries to the right of column k still belong to U.
        for (std::size_t j = k; j < m; ++j) u[k][j] = w[k][j];
        // All candidates are zero, so there is nothing to clear, and the multipliers of this
        // column stay zero.
        if (p == n) continue;
        const QiElem inv = qi_inv(w[k][k]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const QiElem f = qi_mul(w[i][k], inv);
            l[i][k] = f;
            if (f.is_zero()) continue;
            for (std::size_t j = k; j < m; ++j) w[i][j] = qi_sub(w[i][j], qi_mul(f, w[k][j]));
        }
    }
    const auto to_matrix = [&](const std::vector<std::vector<QiElem>>& g, std::size_t cols) {
        Matrix r = Matrix::zeros(g.size(), cols, pool);
        for (std::size_t i = 0; i < g.size(); ++i)
            for (std::size_t j = 0; j < cols; ++j) r.data[i * cols + j] = qi_expr(g[i][j], unit, pool);
        return r;
    };
    res.l = to_matrix(l, n);
    res.u = to_matrix(u, m);
    return res;
}

}  // namespace

// Factors the matrix with rows permuted as L·U, where L is n×n with a unit diagonal and U has the
// shape of the input. Rational, Q(i), polynomial and general symbolic entries are tried in this
// order. A missing pivot is not an error, so singular and rectangular matrices are factored too.
std::expected<LuResult, LinearAlgebraError> lu(const Matrix& a, const ExprPool& pool) {
    const std::size_t n = a.rows, m = a.cols;
    LuResult res;
    // Without rows there is nothing to pivot; U keeps its column count and perm stays empty.
    if (n == 0) {
        res.l = Matrix::zeros(0, 0, pool);
        res.u = Matrix::zeros(0, m, pool);
        return res;
    }
    if (auto c = cleared_matrix(a, pool)) {
        if (auto refusal = rational_work_refusal("LU decomposition", c->b, kMaxFractionFreeResultWork,
                                                   RationalWork::FractionFree))
            return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
        // One scale for all rows is needed here. With d·A in place of A the multipliers in L are
        // unchanged and U is merely d times too large, whereas different scales per row would
        // alter L.
        const mpz_class d = flint::make_common(*c);
        auto f = flint::lu(std::move(c->b), d);
        res.l = from_grid(f.l, n, pool);
        res.u = from_grid(f.u, m, pool);
        res.perm = std::move(f.perm);
        return res;
    }
    if (auto g = gaussian_grid(a, pool)) {
        if (auto refusal = number_field_refusal("LU decomposition", a)) return std::unexpected(std::move(*refusal));
        return gaussian_lu(std::move(g->a), m, g->unit, pool);
    }
    if (auto refusal = symbolic_order_refusal("LU decomposition", a)) return std::unexpected(std::move(*refusal));
    if (auto exact = polynomial_lu(a, pool)) return std::move(*exact);
    res.perm.resize(n);
    for (std::size_t i = 0; i < n; ++i) res.perm[i] = i;
    const std::size_t steps = std::min(n, m);
    const ExprId m1 = pool.integer(-1);
    std::vector<std::vector<ExprId>> w = a.to_rows();
    res.l = Matrix::identity(n, pool);
    res.u = Matrix::zeros(n, m, pool);
    for (std::size_t k = 0; k < steps; ++k) {
        // The first candidate proven nonzero; a column whose candidates are
        // all proven zero has no pivot; an undecided one is refused.
        std::size_t p = k;
        std::optional<ExprId> undecided;
        for (; p < n; ++p) {
            // Tests run from the diagonal down and stop at the first proven pivot, so an undecided
            // entry is reported only if the search runs through the whole column.
            const ZeroAnswer z = zero::decide_zero(w[p][k], pool);
            if (z == ZeroAnswer::NonZero) break;
            if (z == ZeroAnswer::Unknown && !undecided) undecided = w[p][k];
        }
        if (p == n) {
            if (undecided) return std::unexpected(undecided_pivot(*undecided, pool));
            // All candidates are proven zero: the row goes to U as it is, and L keeps the zeros of
            // the identity below this diagonal entry.
            for (std::size_t j = k; j < m; ++j) res.u.data[k * m + j] = w[k][j];
            continue;
        }
        if (p != k) {
            std::swap(w[p], w[k]);
            std::swap(res.perm[p], res.perm[k]);
            for (std::size_t j = 0; j < k; ++j) std::swap(res.l.data[p * n + j], res.l.data[k * n + j]);
        }
        for (std::size_t j = k; j < m; ++j) res.u.data[k * m + j] = w[k][j];
        const ExprId inv = inv_of(w[k][k], pool);
        for (std::size_t i = k + 1; i < n; ++i) {
            // Computed before the inner loop, whose first step overwrites w[i][k], the entry the
            // factor is taken from.
            const ExprId f = simp(pool.mul({w[i][k], inv}), pool);
            res.l.data[i * n + k] = f;
            for (std::size_t j = k; j < m; ++j) {
                ExprId t = simp(pool.mul({f, w[k][j]}), pool);
                ExprId b = simp(pool.mul({m1, t}), pool);
                w[i][j] = simp(pool.add({w[i][j], b}), pool);
            }
        }
    }
    return res;
}

// Turns down entries without a value before any factorisation path is chosen.
std::expected<LuResult, LinearAlgebraError> Matrix::lu(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    return matrix::lu(m, pool);
}

namespace {

// Gram–Schmidt over Q, fraction free on A cleared column by column
// (A = B·S⁻¹, S = diag(s_j) positive): Q is that of B, R = R_B·S⁻¹. Every
// entry is a rational times the square root of the one rational Δ_(j−1)·Δ_j
// of its column of Q (row of R).
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_qr(const RationalGrid& g, std::size_t m,
                                                                          std::size_t n, const ExprPool& pool) {
    // Clearing works on rows but the scales are needed per column, so the matrix is transposed,
    // cleared, and transposed back into b. Afterwards c.scale[k] is the scale s_k of column k.
    RationalGrid t(n, std::vector<mpq_class>(m));
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) t[j][i] = g[i][j];
    flint::ClearedRows c = flint::cleared_rows(t, m);
    flint::FlintMat b(m, n);
    fmpz_mat_transpose(b.raw(), c.b.raw());
    const flint::IntegerGramSchmidt gs = flint::gram_schmidt(b);
    // Reports the index of a dependent column. The check must come before the loop, where the
    // radicand would be zero for such a column and scaled_root would panic.
    if (gs.dependent) return std::unexpected(LinearAlgebraError::rank_deficient(*gs.dependent));
    Matrix Q = Matrix::zeros(m, n, pool), R = Matrix::zeros(n, n, pool);
    mpq_class v;
    // The Δ before the first column is 1, the value of an empty Gram determinant.
    mpz_class prev = 1;
    const auto read = [&](const fmpz* e, const mpq_class& scale) {
        fmpz_get_mpz(v.get_num_mpz_t(), e);
        // v is reused between calls, so the denominator left by the previous entry must be reset
        // before scaling.
        v.get_den() = 1;
        v *= scale;
        return v;
    };
    for (std::size_t j = 0; j < n; ++j) {
        // The norm of the integer column j is sqrt(Δ_(j-1)·Δ_j). For the single column (3, 4) this
        // is sqrt(25), so c = 5 and n = 1, Q is (3/5, 4/5) and R is 25/5 = 5.
        const ScaledRoot root = scaled_root(mpq_class(prev * gs.delta[j]));
        // 1/(c·sqrt(N)) = sqrt(N)/(c·N).
        const mpq_class inv = 1 / (root.c * mpq_class(root.n));
        for (std::size_t i = 0; i < m; ++i)
            Q.data[i * n + j] = times_root(read(gs.w.entry(static_cast<slong>(i), static_cast<slong>(j)), inv), root.n,
                                           pool);
        // R is upper triangular, so the entries left of the diagonal keep their initial zeros.
        // Dividing by the column's scale undoes the clearing, which Q does not need because a
        // positive factor does not change a unit vector.
        for (std::size_t k = j; k < n; ++k)
            R.data[j * n + k] = times_root(
                read(gs.beta.entry(static_cast<slong>(j), static_cast<slong>(k)), inv / mpq_class(c.scale[k])), root.n,
                pool);
        prev = gs.delta[j];
    }
    return std::pair{std::move(Q), std::move(R)};
}

}  // namespace

// Gives Q with the shape of the input and a square upper triangular R. Rational matrices go
// through integer Gram–Schmidt. Anything else, including constants with i, is orthogonalised on
// expressions. A column that depends on earlier ones is an error, since it cannot be normalised.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> qr(const Matrix& a, const ExprPool& pool) {
    const std::size_t m = a.rows, n = a.cols;
    // Without columns Q is m×0 and R is 0×0, and no path has to deal with an empty column list.
    if (n == 0) {
        Matrix q;
        q.rows = m;
        return std::pair{q, Matrix{}};
    }
    if (auto g = Matrix::to_rational_grid(a, pool)) {
        if (auto refusal = rational_work_refusal("QR decomposition", flint::cleared_rows(*g, n).b, kMaxRationalQrWork))
            return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
        return rational_qr(*g, m, n, pool);
    }
    if (auto refusal = symbolic_order_refusal("QR decomposition", a, kMaxSymbolicQrDim))
        return std::unexpected(std::move(*refusal));
    Matrix r = Matrix::zeros(n, n, pool);
    std::vector<Matrix> qs;
    for (std::size_t j = 0; j < n; ++j) {
        // v starts as column j and loses its components along the finished columns one at a time.
        Matrix v = column_of(a.column(j));
        for (std::size_t k = 0; k < j; ++k) {
            std::vector<ExprId> terms;
            // The product is taken with the current v and not with the original column: this is
            // the modified form of Gram–Schmidt. In exact arithmetic both give the same
            // coefficient.
            for (std::size_t i = 0; i < m; ++i) terms.push_back(simp(pool.mul({qs[k].data[i], v.data[i]}), pool));
            const ExprId c = simp(pool.add(std::move(terms)), pool);
            r.data[k * n + j] = c;
            auto d = Matrix::sub(v, Matrix::scalar_mul(qs[k], c, pool), pool);
            if (!d) return std::unexpected(LinearAlgebraError::nullspace_failed());
            v = std::move(*d);
        }
        std::vector<ExprId> sq;
        for (std::size_t i = 0; i < m; ++i) sq.push_back(simp(pool.mul({v.data[i], v.data[i]}), pool));
        // The squared norm is tested before the root is taken, which gives the zero decision a
        // simpler expression to work on.
        const ExprId s = simp(pool.add(std::move(sq)), pool);
        // A residual of norm zero is a column that depends on the ones
        // before it; one that cannot be decided is refused rather than
        // divided by.
        switch (zero::decide_zero(s, pool)) {
            case ZeroAnswer::Zero: return std::unexpected(LinearAlgebraError::rank_deficient(j));
            case ZeroAnswer::Unknown: return std::unexpected(undecided_pivot(s, pool));
            case ZeroAnswer::NonZero: break;
        }
        // The norm is both the diagonal entry of R and the divisor that makes v the next column of
        // Q.
        const ExprId norm = simp(pool.func(kernel::Head::Sqrt, {s}), pool);
        r.data[j * n + j] = norm;
        qs.push_back(Matrix::scalar_mul(v, inv_of(norm, pool), pool));
    }
    auto q = Matrix::from_columns(qs);
    if (!q) return std::unexpected(LinearAlgebraError::nullspace_failed());
    return std::pair{std::move(*q), std::move(r)};
}

// The check for entries without a value precedes the free function, as in the other
// decompositions.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> Matrix::qr(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    return matrix::qr(m, pool);
}

// Returns the lower triangular L with A = L·Lᵀ. For [[4, 2], [2, 3]] the elimination pivots are 4
// and 2 with multiplier 1/2, so L is [[2, 0], [1, sqrt(2)]]. A matrix that is found not to be
// symmetric is reported as not positive definite.
std::expected<Matrix, LinearAlgebraError> cholesky(const Matrix& a, const ExprPool& pool) {
    if (!a.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = a.rows;
    if (auto g = Matrix::to_rational_grid(a, pool)) {
        const RationalGrid& A = *g;
        // The factorisation reads only the lower triangle; a matrix that is
        // not symmetric has no such factor.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (A[i][j] != A[j][i]) return std::unexpected(LinearAlgebraError::not_positive_definite());
        auto c = flint::cleared_rows(A, n);
        if (auto refusal = rational_work_refusal("Cholesky decomposition", c.b, kMaxFractionFreeResultWork,
                                                   RationalWork::FractionFree))
            return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
        // A = L'·D·L'ᵀ from elimination without exchanges: the pivots d_j are
        // ratios of leading principal minors, all positive exactly when A is
        // positive definite, and L = L'·D^(1/2).
        const mpz_class d = flint::make_common(c);
        auto f = flint::lu(std::move(c.b), d, false);
        Matrix L = Matrix::zeros(n, n, pool);
        for (std::size_t j = 0; j < n; ++j) {
            // The pivots are checked from the top down, and each one before its column of
            // multipliers is used. The check also meets the precondition of scaled_root.
            if (sgn(f.u[j][j]) <= 0) return std::unexpected(LinearAlgebraError::not_positive_definite());
            const ScaledRoot s = scaled_root(f.u[j][j]);
            L.data[j * n + j] = times_root(s.c, s.n, pool);
            // Column j of L' is multiplied by the root of its pivot, so the whole column shares
            // the one radicand s.n.
            for (std::size_t i = j + 1; i < n; ++i) L.data[i * n + j] = times_root(f.l[i][j] * s.c, s.n, pool);
        }
        return L;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) switch (zero::decide_equal(a.at(i, j), a.at(j, i), pool)) {
                // decide_equal answers in terms of the difference: Zero means that the two entries
                // are proven equal.
                case ZeroAnswer::Zero: break;
                case ZeroAnswer::NonZero: return std::unexpected(LinearAlgebraError::not_positive_definite());
                case ZeroAnswer::Unknown:
                    return std::unexpected(
                        undecided_pivot(pool.add({a.at(i, j), pool.mul({pool.integer(-1), a.at(j, i)})}), pool));
            }
    if (auto refusal = symbolic_order_refusal("Cholesky decomposition", a)) return std::unexpected(std::move(*refusal));
    const ExprId m1 = pool.integer(-1);
    Matrix L = Matrix::zeros(n, n, pool);
    // Row by row from left to right: entry (i, j) uses rows i and j to the left of column j and
    // the diagonal entry (j, j), and all of these are finished by then.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            ExprId s = pool.integer(0);
            // Sums the products of the parts of rows i and j already known; for j = 0 the sum is
            // empty and s stays 0.
            for (std::size_t k = 0; k < j; ++k) s = simp(pool.add({s, pool.mul({L.at(i, k), L.at(j, k)})}), pool);
            const ExprId t = simp(pool.add({a.at(i, j), pool.mul({m1, s})}), pool);
            if (j < i) {
                L.data[i * n + j] = simp(pool.mul({t, pool.pow(L.at(j, j), m1)}), pool);
            } else {
                // A pivot proven zero would be divided by below.
                if (zero::decide_zero(t, pool) == ZeroAnswer::Zero)
                    return std::unexpected(LinearAlgebraError::not_positive_definite());
                L.data[i * n + i] = simp(pool.func(kernel::Head::Sqrt, {t}), pool);
            }
        }
    return L;
}

// Checks for entries without a value and then calls the free function, which tests shape and
// symmetry itself.
std::expected<Matrix, LinearAlgebraError> Matrix::cholesky(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    return matrix::cholesky(m, pool);
}

namespace {

// The basis of the nullspace read off the reduced row echelon form, one
// vector per free column in ascending order: what Gauss–Jordan elimination
// with the first nonzero pivot of each column gives (the reduced form does
// not depend on the pivots chosen).
std::vector<Matrix> rational_nullspace(const flint::FlintMat& b, const ExprPool& pool) {
    const auto cols = static_cast<std::size_t>(b.cols());
    const flint::Rref rr = flint::rref(b);
    const ExprId zero = pool.integer(0), one = pool.integer(1);
    std::vector<Matrix> out;
    mpq_class q;
    // k walks along the ascending pivot list in step with j, so each column is recognised as pivot
    // or free without a search.
    for (std::size_t j = 0, k = 0; j < cols; ++j) {
        if (k < rr.pivots.size() && rr.pivots[k] == j) {
            ++k;
            continue;
        }
        // The vector for free column j has 1 there, 0 in the other free columns and the negated
        // entries of column j in the pivot places. For [[1, 2], [2, 4]] the reduced row is (1, 2),
        // so the vector is (-2, 1).
        std::vector<ExprId> v(cols, zero);
        v[j] = one;
        for (std::size_t t = 0; t < rr.pivots.size(); ++t) {
            const fmpz* e = rr.r.entry(static_cast<slong>(t), static_cast<slong>(j));
            if (fmpz_is_zero(e)) continue;
            fmpz_get_mpz(q.get_num_mpz_t(), e);
            // The reduced form is stored as integers over one common denominator. An entry 3 over
            // the denominator 2 becomes 3/2 and enters the vector as -3/2.
            q.get_den() = rr.den;
            q.canonicalize();
            v[rr.pivots[t]] = pool.number(-q);
        }
        out.push_back(column_of(std::move(v)));
    }
    return out;
}

}  // namespace

// Couples the work check with the reduction, so a caller cannot start the expensive step
// unchecked. The label in what appears in the refusal text.
std::expected<std::vector<Matrix>, LinearAlgebraError> checked_rational_nullspace(const flint::FlintMat& b,
                                                                                  const char* what,
                                                                                  const ExprPool& pool) {
    if (auto refusal = row_reduction_refusal(what, b))
        return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
    return rational_nullspace(b, pool);
}

namespace {

// The nullspace by the first representation that fits: rationals, rationals written with powers,
// Q(i), polynomials and finally general expressions. Scaling the rows, as the rational paths do,
// leaves the nullspace unchanged.
std::expected<std::vector<Matrix>, LinearAlgebraError> eliminate_all(const Matrix& m, const ExprPool& pool) {
    // Over Q: numbers read straight from their nodes, else constants with
    // powers.
    if (auto c = cleared_matrix(m, pool)) return checked_rational_nullspace(c->b, "nullspace", pool);
    {
        RationalGrid g(m.rows, std::vector<mpq_class>(m.cols));
        bool ok = true;
        for (std::size_t i = 0; i < m.rows && ok; ++i)
            for (std::size_t j = 0; j < m.cols && ok; ++j) {
                // Unlike the clearing above, this accepts powers with a non-negative integer
                // exponent, so a matrix holding 2^3 still takes the rational path.
                auto v = expr_to_rational(m.at(i, j), pool);
                if (!v) ok = false;
                else g[i][j] = std::move(*v);
            }
        if (ok) return checked_rational_nullspace(flint::cleared_rows(g, m.cols).b, "nullspace", pool);
    }
    // Over Q(i).
    if (auto g = gaussian_grid(m, pool)) {
        if (auto refusal = number_field_refusal("nullspace", m)) return std::unexpected(std::move(*refusal));
        auto basis = field_eliminate<QiElem>(std::move(g->a), m.cols, QiElem{0, 0}, QiElem{1, 0},
                                             [](const QiElem& x) { return x.is_zero(); }, qi_inv, qi_mul, qi_sub,
                                             qi_neg);
        std::vector<Matrix> out;
        for (const auto& v : basis) {
            std::vector<ExprId> ids;
            for (const auto& q : v) ids.push_back(qi_expr(q, g->unit, pool));
            out.push_back(column_of(std::move(ids)));
        }
        return out;
    }
    // Over expressions. A candidate pivot must be proven nonzero; an
    // undecided one is passed over while the column holds a proven pivot
    // below it, and refused when it does not. A factor is skipped only when
    // proven zero.
    if (m.rows > kMaxSymbolicEliminationDim || m.cols > kMaxSymbolicEliminationDim)
        return std::unexpected(
            LinearAlgebraError::too_large(symbolic_elimination_bound_text("nullspace", m.rows, m.cols)));
    if (auto exact = polynomial_nullspace(m, pool)) return std::move(*exact);
    const ExprId m1 = pool.integer(-1);
    // The same elimination scheme as over Q(i), with the field operations replaced by simplifying
    // ones and the zero test by the three-valued decision. On failure its error is the expression
    // that could not be decided.
    auto basis = eliminate<ExprId>(
        m.to_rows(), m.cols, pool.integer(0), pool.integer(1), [&](ExprId x) { return simp(x, pool); },
        [&](ExprId x) { return zero::decide_zero(x, pool); }, [&](ExprId x) { return simp(pool.pow(x, m1), pool); },
        [&](ExprId x, ExprId y) { return simp(pool.mul({x, y}), pool); },
        [&](ExprId x, ExprId t) { return simp(pool.add({x, simp(pool.mul({m1, t}), pool)}), pool); },
        [&](ExprId x) { return simp(pool.mul({m1, x}), pool); });
    if (!basis) return std::unexpected(undecided_pivot(basis.error(), pool));
    std::vector<Matrix> out;
    for (auto& v : *basis) out.push_back(column_of(std::move(v)));
    return out;
}

}  // namespace

// The text names a square n×n matrix; for a rectangular one the caller passes the larger side.
std::string number_field_bound_text(const char* what, std::size_t n) {
    return fmt::format("{} of a {}\u00d7{} matrix over a quadratic number field: exact elimination there is limited "
                       "to order {}",
                       what, n, n, kMaxNumberFieldDim);
}

// The variant of the constant evaluation that also takes powers, so it accepts more expressions
// than rational_value.
std::optional<mpq_class> expr_to_rational(ExprId id, const ExprPool& pool) { return constant_value(pool, id, true); }

// With two_by_two_shortcut the caller vouches that a 2×2 matrix is singular; a null vector is then
// read off one row. On a regular matrix that vector would satisfy only the row it came from. Other
// shapes, and rows that cannot be decided, go through the full elimination.
std::expected<std::vector<Matrix>, LinearAlgebraError> nullspace_exact(const Matrix& m, const ExprPool& pool,
                                                                       bool two_by_two_shortcut) {
    if (two_by_two_shortcut && m.rows == 2 && m.cols == 2) {
        const ExprId a = simp(m.at(0, 0), pool), b = simp(m.at(0, 1), pool);
        const ExprId c = simp(m.at(1, 0), pool), d = simp(m.at(1, 1), pool);
        const ExprId m1 = pool.integer(-1);
        // A row is read off only when one of its entries is proven nonzero
        // (else the column could be the zero vector); rows that are not
        // decided either way go to the elimination.
        const auto nonzero = [&](ExprId e) { return zero::decide_zero(e, pool) == ZeroAnswer::NonZero; };
        const auto zero_row = [&](ExprId x, ExprId y) {
            return zero::decide_zero(x, pool) == ZeroAnswer::Zero && zero::decide_zero(y, pool) == ZeroAnswer::Zero;
        };
        // The null vector (−y, x) of a row (x, y) with x = 0 is (−y, 0), which
        // vanishes wherever y does although (1, 0) is a null vector for every
        // value of the symbols: a y that holds a symbol gives way to −1 (and
        // such an x to 1 when y = 0).
        const auto has_symbol = [&](ExprId e) {
            std::set<ExprId> syms;
            poly::collect_free_symbols(e, pool, syms);
            // i and ∞ are constants: a row (0, 2i) keeps (−2i, 0).
            return std::any_of(syms.begin(), syms.end(), [&](ExprId s) {
                return !pool.is_imaginary_unit(s) && !kernel::is_infinity_symbol(pool, s);
            });
        };
        // The row (x, y) is orthogonal to (-y, x), because -x·y + y·x = 0. The singular matrix's
        // other row is a multiple of this nonzero one, so the vector serves for both; [[1, 2], [2,
        // 4]] gives (-2, 1).
        const auto read_off = [&](ExprId x, ExprId y) {
            const bool x_zero = zero::decide_zero(x, pool) == ZeroAnswer::Zero;
            const bool y_zero = zero::decide_zero(y, pool) == ZeroAnswer::Zero;
            if (x_zero && has_symbol(y)) return std::vector<Matrix>{column_of({m1, pool.integer(0)})};
            if (y_zero && has_symbol(x)) return std::vector<Matrix>{column_of({pool.integer(0), pool.integer(1)})};
            return std::vector<Matrix>{column_of({simp(pool.mul({m1, y}), pool), x})};
        };
        if (nonzero(a) || nonzero(b)) return read_off(a, b);
        // The second row may be used only if the first is proven zero, as an undecided first row
        // could still impose a condition of its own. A zero matrix passes neither test and gets
        // its two basis vectors from the elimination.
        if (zero_row(a, b) && (nonzero(c) || nonzero(d))) return read_off(c, d);
    }
    return eliminate_all(m, pool);
}

// Checks the entries, decides whether the 2×2 shortcut applies and hands over to nullspace_exact.
std::expected<std::vector<Matrix>, LinearAlgebraError> Matrix::nullspace(const Matrix& m, const ExprPool& pool) {
    if (auto e = entry_without_value(m, pool)) return std::unexpected(LinearAlgebraError::no_value(std::move(*e)));
    // The shortcut is sound only on a singular matrix: use it when the
    // determinant is decided to be zero, and eliminate otherwise.
    bool singular = false;
    // A determinant that fails or stays undecided leaves singular false, so doubt leads to the
    // full elimination and not to the shortcut.
    if (m.rows == 2 && m.cols == 2)
        if (auto d = Matrix::det(m, pool)) singular = zero::decide_zero(*d, pool) == ZeroAnswer::Zero;
    return nullspace_exact(m, pool, singular);
}

}  // namespace quenlith::matrix
