#include "matrix/eigen.hpp"

#include <algorithm>
#include <functional>

#include "base/hash_map.hpp"

#include "base/panic.hpp"
#include "flint/mat.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "matrix/elimination.hpp"
#include "matrix/fraction_free.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::matrix {

namespace {

using kernel::ExprData;
using zero::ZeroAnswer;

constexpr auto& simp = simplify::simplified;

// a + b·√q in Q(√q), q a rational that is not a square (or 0 for Q itself,
// where b stays 0): the field of an eigenvalue of a rational matrix.
struct QSqrt {
    mpq_class a, b;
    bool is_zero() const { return sgn(a) == 0 && sgn(b) == 0; }
    bool operator==(const QSqrt&) const = default;
};

struct QuadField {
    mpq_class q;
    QSqrt mul(const QSqrt& x, const QSqrt& y) const {
        if (sgn(x.b) == 0 && sgn(y.b) == 0) return {x.a * y.a, 0};
        return {x.a * y.a + q * x.b * y.b, x.a * y.b + x.b * y.a};
    }
    QSqrt inv(const QSqrt& x) const {
        if (sgn(x.b) == 0) return {1 / x.a, 0};
        const mpq_class n = x.a * x.a - q * x.b * x.b;
        return {x.a / n, -x.b / n};
    }
    static QSqrt sub(const QSqrt& x, const QSqrt& y) { return {x.a - y.a, x.b - y.b}; }
    static QSqrt neg(const QSqrt& x) { return {-x.a, -x.b}; }
};

using FieldGrid = std::vector<std::vector<QSqrt>>;

// A bottom-up rebuild of Pow, Mul and Add nodes with an explicit stack and a
// memo by id; `leaf` maps a Pow node whose children are already rebuilt.
ExprId rebuild(ExprId root, const ExprPool& pool, const std::function<std::optional<ExprId>(ExprId)>& replace) {
    SafeHashMap<ExprId, ExprId> memo;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    const auto kids = [&](ExprId e) -> std::vector<ExprId> {
        const ExprData& d = pool.node(e);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) return {p->base, p->exp};
        if (const auto* m = std::get_if<kernel::Mul>(&d)) return m->factors;
        if (const auto* a = std::get_if<kernel::Add>(&d)) return a->terms;
        return {};
    };
    while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        if (memo.contains(e)) {
            stack.pop_back();
            continue;
        }
        if (auto r = replace(e)) {
            memo.emplace(e, *r);
            stack.pop_back();
            continue;
        }
        auto ks = kids(e);
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : ks)
                if (!memo.contains(k)) stack.push_back({k, false});
            continue;
        }
        std::vector<ExprId> nk;
        for (ExprId k : ks) nk.push_back(memo.at(k));
        const ExprData& d = pool.node(e);
        ExprId out = e;
        if (std::holds_alternative<kernel::Pow>(d)) out = pool.pow(nk[0], nk[1]);
        else if (std::holds_alternative<kernel::Mul>(d)) out = pool.mul(std::move(nk));
        else if (std::holds_alternative<kernel::Add>(d)) out = pool.add(std::move(nk));
        memo.emplace(e, out);
        stack.pop_back();
    }
    return memo.at(root);
}

// An eigenvalue of a matrix with its exact value in the field Q(√q) of its
// irreducible factor (q = 0 for a rational eigenvalue) and the node √q that
// the field's elements are written with.
struct EigenValue {
    ExprId value;
    std::size_t multiplicity;
    mpq_class q;
    QSqrt exact;
    ExprId root = 0;
};

std::expected<std::vector<EigenValue>, EigenError> eigen_values(const Matrix& m, const ExprPool& pool) {
    auto cp = characteristic_polynomial(m, pool);
    if (!cp) return std::unexpected(cp.error());
    auto P = poly::UniPoly::from_symbolic_rational(cp->first, cp->second, pool);
    if (!P) return std::unexpected(EigenError::char_poly(P.error()));
    auto F = P->factor_z();
    if (!F) return std::unexpected(EigenError::factorization(F.error()));
    std::vector<EigenValue> out;
    const ExprId m1 = pool.integer(-1);
    for (const auto& [f, mult] : F->factors) {
        const auto deg = f.degree();
        const auto c = f.integer_coefficients();
        if (deg <= 0) continue;
        if (deg == 1) {
            mpq_class v(-c[0], c[1]);
            v.canonicalize();
            out.push_back({pool.number(v), mult, 0, {v, 0}});
        } else if (deg == 2) {
            if (c[1] == 0) {
                mpq_class q(-c[0], c[2]);
                q.canonicalize();
                ExprId s = simp(pool.func("sqrt", {pool.number(q)}), pool);
                ExprId t = simp(pool.mul({m1, s}), pool);
                EigenValue ps{s, mult, q, {0, 1}, s}, ns{t, mult, q, {0, -1}, s};
                if (order_by_display(s, t, pool).first == s) out.insert(out.end(), {ps, ns});
                else out.insert(out.end(), {ns, ps});
            } else {
                mpz_class D = c[1] * c[1] - 4 * c[2] * c[0];
                ExprId r = simp(pool.func("sqrt", {pool.integer_big(D)}), pool);
                ExprId b = pool.integer_big(-c[1]);
                ExprId h = pool.rational_big(mpz_class(1), 2 * c[2]);
                ExprId plus = simp(pool.mul({h, simp(pool.add({b, r}), pool)}), pool);
                ExprId rn = simp(pool.mul({m1, r}), pool);
                ExprId minus = simp(pool.mul({h, simp(pool.add({b, rn}), pool)}), pool);
                mpq_class a(-c[1], 2 * c[2]), e(1, 2 * c[2]);
                a.canonicalize();
                e.canonicalize();
                EigenValue pv{plus, mult, mpq_class(D), {a, e}, r}, mv{minus, mult, mpq_class(D), {a, -e}, r};
                if (order_by_display(plus, minus, pool).first == plus) out.insert(out.end(), {pv, mv});
                else out.insert(out.end(), {mv, pv});
            }
        } else {
            return std::unexpected(EigenError::unsupported_factor_degree(static_cast<std::uint64_t>(deg)));
        }
    }
    std::vector<std::string> texts;
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        texts.push_back(kernel::display(pool, out[i].value));
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    std::vector<EigenValue> sorted;
    for (std::size_t i : order) sorted.push_back(out[i]);
    return sorted;
}

// The exact rational entries of a matrix of constants, deciding each entry
// exactly; nothing when some entry is not a rational number.
std::optional<RationalGrid> exact_grid(const Matrix& m, const ExprPool& pool) {
    RationalGrid g(m.rows, std::vector<mpq_class>(m.cols));
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) {
            auto v = expr_to_rational(m.at(i, j), pool);
            if (!v) v = zero::exact_rational(m.at(i, j), pool);
            if (!v) return std::nullopt;
            g[i][j] = std::move(*v);
        }
    return g;
}

ExprId field_expr(const QSqrt& x, ExprId root, const ExprPool& pool) {
    if (sgn(x.b) == 0) return pool.number(x.a);
    const ExprId b = simp(pool.mul({pool.number(x.b), root}), pool);
    if (sgn(x.a) == 0) return b;
    return simp(pool.add({pool.number(x.a), b}), pool);
}

Matrix field_column(const std::vector<QSqrt>& v, ExprId root, const ExprPool& pool) {
    std::vector<ExprId> ids;
    ids.reserve(v.size());
    for (const auto& x : v) ids.push_back(field_expr(x, root, pool));
    return column_of(std::move(ids));
}

FieldGrid shifted(const RationalGrid& g, const QSqrt& lambda) {
    const std::size_t n = g.size();
    FieldGrid a(n, std::vector<QSqrt>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) a[i][j] = i == j ? QSqrt{g[i][j] - lambda.a, -lambda.b} : QSqrt{g[i][j], 0};
    return a;
}

std::vector<std::vector<QSqrt>> field_nullspace(FieldGrid a, std::size_t cols, const QuadField& F) {
    return field_eliminate<QSqrt>(
        std::move(a), cols, QSqrt{0, 0}, QSqrt{1, 0}, [](const QSqrt& x) { return x.is_zero(); },
        [&](const QSqrt& x) { return F.inv(x); }, [&](const QSqrt& x, const QSqrt& y) { return F.mul(x, y); },
        QuadField::sub, QuadField::neg);
}

FieldGrid field_mul(const FieldGrid& a, const FieldGrid& b, const QuadField& F) {
    const std::size_t n = a.size(), k = b.size(), m = b.empty() ? 0 : b[0].size();
    FieldGrid c(n, std::vector<QSqrt>(m));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t t = 0; t < k; ++t) {
            if (a[i][t].is_zero()) continue;
            for (std::size_t j = 0; j < m; ++j) {
                if (b[t][j].is_zero()) continue;
                const QSqrt p = F.mul(a[i][t], b[t][j]);
                c[i][j].a += p.a;
                c[i][j].b += p.b;
            }
        }
    return c;
}

std::vector<QSqrt> field_apply(const FieldGrid& a, const std::vector<QSqrt>& v, const QuadField& F) {
    std::vector<QSqrt> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < v.size(); ++j) {
            if (a[i][j].is_zero() || v[j].is_zero()) continue;
            const QSqrt p = F.mul(a[i][j], v[j]);
            out[i].a += p.a;
            out[i].b += p.b;
        }
    return out;
}

// The dimension of the span of the vectors (each of length n).
std::size_t field_span_dim(const std::vector<std::vector<QSqrt>>& vs, std::size_t n, const QuadField& F) {
    if (vs.empty()) return 0;
    FieldGrid a(n, std::vector<QSqrt>(vs.size()));
    for (std::size_t j = 0; j < vs.size(); ++j)
        for (std::size_t i = 0; i < n; ++i) a[i][j] = vs[j][i];
    return vs.size() - field_nullspace(std::move(a), vs.size(), F).size();
}

// The eigenvectors of λ for a rational matrix: the nullspace of M − λI over
// the field of λ, with the 2 × 2 shortcut of nullspace_exact decided exactly
// (M − λI is singular there by construction).
std::expected<std::vector<Matrix>, EigenError> field_eigenvectors(const RationalGrid& g, const EigenValue& ev,
                                                                 const ExprPool& pool) {
    const std::size_t n = g.size();
    if (sgn(ev.exact.b) == 0 && n != 2) {
        RationalGrid s = g;
        for (std::size_t i = 0; i < n; ++i) s[i][i] -= ev.exact.a;
        auto basis = checked_rational_nullspace(flint::cleared_rows(s, n).b, "eigenvectors", pool);
        if (!basis) return std::unexpected(EigenError::too_large(std::move(basis.error().msg)));
        return std::move(*basis);
    }
    if (n > kMaxNumberFieldDim) return std::unexpected(EigenError::too_large(number_field_bound_text("eigenvectors", n)));
    const QuadField F{ev.q};
    FieldGrid a = shifted(g, ev.exact);
    std::vector<std::vector<QSqrt>> basis;
    if (n == 2 && (!a[0][0].is_zero() || !a[0][1].is_zero())) basis.push_back({QuadField::neg(a[0][1]), a[0][0]});
    else if (n == 2 && (!a[1][0].is_zero() || !a[1][1].is_zero()))
        basis.push_back({QuadField::neg(a[1][1]), a[1][0]});
    else basis = field_nullspace(std::move(a), n, F);
    std::vector<Matrix> out;
    for (const auto& v : basis) out.push_back(field_column(v, ev.root, pool));
    return out;
}

// Σ c_k·λ^k term by term, each term and the sum simplified.
ExprId minimal_polynomial_expr(const std::vector<mpz_class>& c, ExprId lambda, const ExprPool& pool) {
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (c[k] == 0) continue;
        const ExprId ck = pool.integer_big(c[k]);
        if (k == 0) terms.push_back(ck);
        else if (k == 1) terms.push_back(simp(pool.mul({ck, lambda}), pool));
        else terms.push_back(simp(pool.mul({ck, pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)))}), pool));
    }
    return terms.empty() ? pool.integer(0) : simp(pool.add(std::move(terms)), pool);
}

}  // namespace

std::vector<std::size_t> jordan_block_sizes(const std::vector<std::size_t>& d) {
    const std::size_t top = d.empty() ? 0 : d.size() - 1;
    // c_k = d_k − d_(k−1) blocks have size at least k.
    std::vector<std::size_t> c(top + 2, 0);
    for (std::size_t k = 1; k <= top; ++k) c[k] = d[k] >= d[k - 1] ? d[k] - d[k - 1] : 0;
    std::vector<std::size_t> sizes;
    for (std::size_t k = 1; k <= top; ++k)
        for (std::size_t t = c[k + 1]; t < c[k]; ++t) sizes.push_back(k);
    std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
    return sizes;
}

std::pair<ExprId, ExprId> order_by_display(ExprId a, ExprId b, const ExprPool& pool) {
    if (kernel::display(pool, a) <= kernel::display(pool, b)) return {a, b};
    return {b, a};
}

std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> eigenvals(const Matrix& m,
                                                                               const ExprPool& pool) {
    auto ev = eigen_values(m, pool);
    if (!ev) return std::unexpected(ev.error());
    std::vector<std::pair<ExprId, std::size_t>> out;
    for (const auto& e : *ev) out.push_back({e.value, e.multiplicity});
    return out;
}

std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, const ExprPool& pool) {
    auto ev = eigen_values(m, pool);
    if (!ev) return std::unexpected(ev.error());
    std::vector<EigenTriple> out;
    if (auto g = exact_grid(m, pool)) {
        for (const auto& e : *ev) {
            auto basis = field_eigenvectors(*g, e, pool);
            if (!basis) return std::unexpected(basis.error());
            out.push_back({e.value, e.multiplicity, std::move(*basis)});
        }
        return out;
    }
    for (const auto& e : *ev) {
        auto basis = nullspace_exact(Matrix::shift(m, e.value, pool), pool);
        if (!basis) {
            if (basis.error().kind == LinearAlgebraError::Kind::TooLarge)
                return std::unexpected(EigenError::too_large(std::move(basis.error().msg)));
            return std::unexpected(EigenError::nullspace_failed());
        }
        out.push_back({e.value, e.multiplicity, std::move(*basis)});
    }
    return out;
}

ExprId fold_unit_square(ExprId id, const ExprPool& pool) {
    const ExprId two = pool.integer(2);
    return rebuild(id, pool, [&](ExprId e) -> std::optional<ExprId> {
        const ExprData& d = pool.node(e);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (p->exp != two) return std::nullopt;
            // sqrt(q)^2 = q for every rational q (the simplifier keeps the
            // power), so eigenvectors of quadratic eigenvalues compare equal.
            if (auto a = kernel::unary_func_arg(pool, p->base, kernel::Head::Sqrt); a && rational_value(pool, *a))
                return *a;
            return std::nullopt;
        }
        if (std::holds_alternative<kernel::Mul>(d) || std::holds_alternative<kernel::Add>(d)) return std::nullopt;
        return e;
    });
}

ExprId canonical_entry(ExprId id, const ExprPool& pool) {
    ExprId x = fold_unit_square(id, pool);
    for (int pass = 0; pass < 12; ++pass) {
        // Squares of roots appear only once products are collected, so the
        // fold runs after every pass too.
        ExprId y = fold_unit_square(simp(simplify::simplify_expanded(x, pool).value, pool), pool);
        y = simp(y, pool);
        if (y == x) return x;
        x = y;
    }
    return x;
}

std::expected<std::pair<Matrix, Matrix>, EigenError> diagonalize(const Matrix& m, const ExprPool& pool) {
    auto T = eigenvects(m, pool);
    if (!T) return std::unexpected(T.error());
    const std::size_t n = m.rows;
    for (const auto& t : *T)
        if (t.basis.size() != t.multiplicity) return std::unexpected(EigenError::not_diagonalizable());
    std::vector<Matrix> C;
    std::vector<ExprId> L;
    for (const auto& t : *T)
        for (const auto& v : t.basis) {
            C.push_back(v);
            L.push_back(t.value);
        }
    if (C.size() != n) return std::unexpected(EigenError::not_diagonalizable());
    auto P = Matrix::from_columns(C);
    if (!P) return std::unexpected(EigenError::nullspace_failed());
    Matrix D = Matrix::zeros(n, n, pool);
    for (std::size_t k = 0; k < n; ++k) D.data[k * n + k] = L[k];
    if (m.cols != n || P->rows != n || P->cols != n || L.size() != n)
        return std::unexpected(EigenError::not_diagonalizable());
    // The eigenvectors of a rational matrix are exact null vectors over the
    // eigenvalue's field, so M·P = P·D holds by construction; otherwise each
    // entry is decided, and an undecided one is not taken as equal.
    if (exact_grid(m, pool)) return std::pair{std::move(*P), std::move(D)};
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<ExprId> prods;
            for (std::size_t j = 0; j < n; ++j) prods.push_back(pool.mul({m.at(i, j), P->at(j, k)}));
            const ExprId lhs = simp(pool.add(std::move(prods)), pool);
            const ExprId rhs = simp(pool.mul({L[k], P->at(i, k)}), pool);
            if (canonical_entry(lhs, pool) == canonical_entry(rhs, pool)) continue;
            if (zero::decide_equal(lhs, rhs, pool) != ZeroAnswer::Zero)
                return std::unexpected(EigenError::not_diagonalizable());
        }
    return std::pair{std::move(*P), std::move(D)};
}

std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> Matrix::eigenvals(const Matrix& m,
                                                                                       const ExprPool& pool) {
    return matrix::eigenvals(m, pool);
}
std::expected<std::vector<EigenTriple>, EigenError> Matrix::eigenvects(const Matrix& m, const ExprPool& pool) {
    return matrix::eigenvects(m, pool);
}
std::expected<std::pair<Matrix, Matrix>, EigenError> Matrix::diagonalize(const Matrix& m, const ExprPool& pool) {
    return matrix::diagonalize(m, pool);
}

std::optional<std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>> rational_jordan_form(
    const Matrix& m, const ExprPool& pool) {
    using Result = std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>;
    auto g = exact_grid(m, pool);
    if (!g) return std::nullopt;
    const std::size_t n = m.rows;
    auto ev = eigen_values(m, pool);
    if (!ev) return Result(std::unexpected(LinearAlgebraError::from_eigen(ev.error())));
    if (n > kMaxNumberFieldDim)
        return Result(std::unexpected(LinearAlgebraError::too_large(number_field_bound_text("Jordan form", n))));
    const auto fail = [] { return Result(std::unexpected(LinearAlgebraError::nullspace_failed())); };
    const ExprId one = pool.integer(1);
    std::vector<Matrix> columns, blocks;
    for (const auto& e : *ev) {
        const QuadField F{e.q};
        const FieldGrid N = shifted(*g, e.exact);
        const std::size_t mult = e.multiplicity;
        // d_k = dim ker N^k grows until it reaches the multiplicity, at the
        // size of the largest block.
        std::vector<FieldGrid> powers;
        FieldGrid id(n, std::vector<QSqrt>(n));
        for (std::size_t i = 0; i < n; ++i) id[i][i] = {1, 0};
        powers.push_back(std::move(id));
        std::vector<std::size_t> d{0};
        while (d.back() < mult && d.size() <= mult) {
            powers.push_back(field_mul(powers.back(), N, F));
            d.push_back(field_nullspace(powers.back(), n, F).size());
        }
        if (d.back() != mult) return fail();
        const std::vector<std::size_t> sizes = jordan_block_sizes(d);
        std::vector<std::vector<QSqrt>> collected;
        for (std::size_t s : sizes) {
            const auto K = field_nullspace(powers[s], n, F);
            // The generator lies in ker N^s but outside ker N^(s−1) plus the
            // chains already taken, so every new chain is independent.
            std::vector<std::vector<QSqrt>> base = s > 1 ? field_nullspace(powers[s - 1], n, F)
                                                         : std::vector<std::vector<QSqrt>>{};
            base.insert(base.end(), collected.begin(), collected.end());
            const std::size_t base_dim = field_span_dim(base, n, F);
            const std::vector<QSqrt>* v = nullptr;
            for (const auto& cand : K) {
                auto with = base;
                with.push_back(cand);
                if (field_span_dim(with, n, F) > base_dim) {
                    v = &cand;
                    break;
                }
            }
            if (v == nullptr) return fail();
            std::vector<std::vector<QSqrt>> chain{*v};
            for (std::size_t k = 1; k < s; ++k) chain.push_back(field_apply(N, chain.back(), F));
            std::reverse(chain.begin(), chain.end());
            for (auto& col : chain) {
                columns.push_back(field_column(col, e.root, pool));
                collected.push_back(std::move(col));
            }
            Matrix b = Matrix::zeros(s, s, pool);
            for (std::size_t i = 0; i < s; ++i) {
                b.data[i * s + i] = e.value;
                if (i + 1 < s) b.data[i * s + i + 1] = one;
            }
            blocks.push_back(std::move(b));
        }
    }
    // Chains of different eigenvalues lie in different generalised
    // eigenspaces, and those of one eigenvalue were taken independent, so
    // the n columns are a basis.
    if (columns.size() != n) return fail();
    if (n == 0) return Result(std::pair{Matrix{}, Matrix{}});
    auto T = Matrix::from_columns(columns);
    if (!T) return fail();
    return Result(std::pair{std::move(*T), Matrix::block_diagonal(blocks, pool)});
}

std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m,
                                                                                const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = m.rows;
    auto cleared = cleared_matrix(m, pool);
    if (cleared && n > 0) {
        // Every annihilating product of the characteristic polynomial's
        // factors is a multiple of the minimal polynomial, which is itself
        // one of them: the first to annihilate in the order of the search is
        // the minimal polynomial, primitive with a positive leading
        // coefficient, read directly from FLINT.
        if (auto refusal = rational_work_refusal("minimal polynomial", cleared->b, kMaxMinimalPolynomialWork,
                                                   RationalWork::Multimodular))
            return std::unexpected(LinearAlgebraError::too_large(std::move(*refusal)));
        auto cp = characteristic_polynomial(m, pool);
        if (!cp) return std::unexpected(LinearAlgebraError::from_eigen(cp.error()));
        const ExprId lambda = cp->second;
        const mpz_class d = flint::make_common(*cleared);
        return std::pair{minimal_polynomial_expr(flint::minpoly_primitive(cleared->b, d), lambda, pool), lambda};
    }
    auto cp = characteristic_polynomial(m, pool);
    if (!cp) return std::unexpected(LinearAlgebraError::from_eigen(cp.error()));
    const ExprId lambda = cp->second;
    auto P = poly::UniPoly::from_symbolic_rational(cp->first, lambda, pool);
    if (!P) return std::unexpected(LinearAlgebraError::char_poly(P.error()));
    auto F = P->factor_z();
    if (!F) return std::unexpected(LinearAlgebraError::factorization(F.error()));
    const std::int64_t one_c[] = {1};
    std::vector<poly::UniPoly> cands;
    cands.push_back(poly::UniPoly::from_coefficients(one_c, F->factors.empty() ? lambda : F->factors[0].first.var));
    for (const auto& [f, e] : F->factors) {
        std::vector<poly::UniPoly> next;
        for (const auto& c : cands) {
            poly::UniPoly cur = c.clone();
            for (std::uint32_t k = 0; k <= e; ++k) {
                next.push_back(cur.clone());
                if (k < e) cur = poly::UniPoly::mul_ref(cur, f);
            }
        }
        cands = std::move(next);
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const poly::UniPoly& a, const poly::UniPoly& b) { return a.degree() < b.degree(); });
    for (const auto& p : cands) {
        const auto c = p.integer_coefficients();
        bool annihilates = true;
        Matrix A = Matrix::zeros(n, n, pool), Q = Matrix::identity(n, pool);
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k] != 0) {
                auto s = Matrix::add(A, Matrix::scalar_mul(Q, pool.integer_big(c[k]), pool), pool);
                if (!s) return std::unexpected(LinearAlgebraError::nullspace_failed());
                A = std::move(*s);
            }
            if (k + 1 < c.size()) {
                auto q = Matrix::mul(Q, m, pool);
                if (!q) return std::unexpected(LinearAlgebraError::nullspace_failed());
                Q = Matrix::simplify(*q, pool);
            }
        }
        // An entry that cannot be decided leaves the candidate open: taking
        // it for nonzero could pass over the minimal polynomial.
        for (ExprId e : A.data) {
            const ExprId s = simp(e, pool);
            const ZeroAnswer z = zero::decide_zero(s, pool);
            if (z == ZeroAnswer::Unknown) return std::unexpected(undecided_pivot(s, pool));
            if (z == ZeroAnswer::NonZero) {
                annihilates = false;
                break;
            }
        }
        if (!annihilates) continue;
        return std::pair{minimal_polynomial_expr(c, lambda, pool), lambda};
    }
    return std::unexpected(LinearAlgebraError::nullspace_failed());
}

std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> Matrix::minimal_polynomial(const Matrix& m,
                                                                                        const ExprPool& pool) {
    return matrix::minimal_polynomial(m, pool);
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_form(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    if (auto r = rational_jordan_form(m, pool)) return std::move(*r);
    const std::size_t n = m.rows;
    auto ev = eigenvals(m, pool);
    if (!ev) return std::unexpected(LinearAlgebraError::from_eigen(ev.error()));
    const auto fail = [] { return std::unexpected(LinearAlgebraError::nullspace_failed()); };
    const auto times = [&](const Matrix& a, const Matrix& b) {
        auto r = Matrix::mul(a, b, pool);
        if (!r) throw Panic("jordan_form: product of square matrices failed");
        return std::move(*r);
    };
    // The dimension of the span of the columns, by exact rank.
    const auto span_dim = [&](const std::vector<Matrix>& cols) -> std::size_t {
        auto t = Matrix::from_columns(cols);
        if (!t) return 0;
        return Matrix::rank(Matrix::simplify(*t, pool), pool).value_or(0);
    };
    const ExprId one = pool.integer(1);
    std::vector<Matrix> columns, blocks;
    for (const auto& [lambda, mult] : *ev) {
        const Matrix N = Matrix::shift(m, lambda, pool);
        std::vector<Matrix> powers{Matrix::identity(n, pool)};
        std::vector<std::size_t> d{0};
        for (std::size_t k = 1; k <= mult; ++k) {
            powers.push_back(times(powers.back(), N));
            auto K = nullspace_exact(powers.back(), pool);
            if (!K) return std::unexpected(K.error());
            d.push_back(K->size());
        }
        const std::vector<std::size_t> sizes = jordan_block_sizes(d);
        std::vector<Matrix> collected;  // chain vectors of this eigenvalue
        for (std::size_t s : sizes) {
            auto K = nullspace_exact(powers[s], pool);
            if (!K) return std::unexpected(K.error());
            if (K->empty()) return fail();
            // The generator lies in ker N^s but outside ker N^(s−1) plus the
            // chains already taken, so every new chain is independent.
            std::vector<Matrix> base;
            if (s > 1) {
                auto B = nullspace_exact(powers[s - 1], pool);
                if (!B) return std::unexpected(B.error());
                base = std::move(*B);
            }
            base.insert(base.end(), collected.begin(), collected.end());
            const std::size_t base_dim = span_dim(base);
            const Matrix* v = nullptr;
            for (const auto& cand : *K) {
                auto with = base;
                with.push_back(cand);
                if (span_dim(with) > base_dim) {
                    v = &cand;
                    break;
                }
            }
            if (v == nullptr) return fail();
            std::vector<Matrix> chain{*v};
            for (std::size_t k = 1; k < s; ++k) chain.push_back(times(N, chain.back()));
            std::reverse(chain.begin(), chain.end());
            for (auto& col : chain) {
                collected.push_back(col);
                columns.push_back(std::move(col));
            }
            Matrix b = Matrix::zeros(s, s, pool);
            for (std::size_t i = 0; i < s; ++i) {
                b.data[i * s + i] = lambda;
                if (i + 1 < s) b.data[i * s + i + 1] = one;
            }
            blocks.push_back(std::move(b));
        }
    }
    if (columns.size() != n) return fail();
    if (n == 0) return std::pair{Matrix{}, Matrix{}};
    auto T = Matrix::from_columns(columns);
    if (!T || span_dim(columns) != n) return fail();
    return std::pair{std::move(*T), Matrix::block_diagonal(blocks, pool)};
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> Matrix::jordan_form(const Matrix& m,
                                                                                 const ExprPool& pool) {
    return matrix::jordan_form(m, pool);
}

std::expected<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = m.rows;
    Matrix S, E = Matrix::zeros(n, n, pool);
    // The diagonal of D or J: an eigenvalue that is not rational gives the
    // transform entries the exact inverse below cannot take.
    std::vector<ExprId> eigenvalues;
    if (auto pd = diagonalize(m, pool)) {
        S = std::move(pd->first);
        for (std::size_t i = 0; i < n; ++i) eigenvalues.push_back(pd->second.at(i, i));
        for (std::size_t i = 0; i < n; ++i) E.data[i * n + i] = simp(pool.func("exp", {pd->second.at(i, i)}), pool);
    } else {
        auto tj = jordan_form(m, pool);
        if (!tj) return std::unexpected(tj.error());
        S = std::move(tj->first);
        const Matrix& J = tj->second;
        for (std::size_t i = 0; i < n; ++i) eigenvalues.push_back(J.at(i, i));
        const ExprId one = pool.integer(1);
        std::size_t i = 0;
        while (i < n) {
            const ExprId lambda = J.at(i, i);
            std::size_t s = 1;
            while (i + s < n && J.at(i + s - 1, i + s) == one && J.at(i + s, i + s) == lambda) ++s;
            const ExprId e = simp(pool.func("exp", {lambda}), pool);
            mpz_class fact = 1;
            for (std::size_t k = 0; k < s; ++k) {
                if (k > 0) fact *= static_cast<unsigned long>(k);
                const ExprId term = simp(pool.mul({e, pool.pow(pool.integer_big(fact), pool.integer(-1))}), pool);
                for (std::size_t r = 0; r + k < s; ++r) E.data[(i + r) * n + i + r + k] = term;
            }
            i += s;
        }
    }
    // The closed form is made for rational eigenvalues only; a transform
    // over Q(i) of them is inverted exactly.
    constexpr std::size_t kMaxText = 200;
    for (ExprId lambda : eigenvalues)
        if (!kernel::as_rational(pool, lambda))
            return std::unexpected(LinearAlgebraError::irrational_eigenvalue(kernel::display(pool, lambda, kMaxText)));
    auto inv = inverse(S, pool);
    if (!inv) {
        if (inv.error().kind == MatrixError::Kind::NonRationalEntries)
            return std::unexpected(LinearAlgebraError::entry_not_rational());
        return std::unexpected(LinearAlgebraError::singular_similarity());
    }
    auto se = Matrix::mul(S, E, pool);
    if (!se) return std::unexpected(LinearAlgebraError::nullspace_failed());
    auto r = Matrix::mul(*se, *inv, pool);
    if (!r) return std::unexpected(LinearAlgebraError::nullspace_failed());
    return std::move(*r);
}

std::expected<Matrix, LinearAlgebraError> Matrix::matrix_exp(const Matrix& m, const ExprPool& pool) {
    return matrix::matrix_exp(m, pool);
}

}  // namespace quenlith::matrix
