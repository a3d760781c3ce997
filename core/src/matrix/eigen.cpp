#include "matrix/eigen.hpp"

#include <algorithm>
#include <functional>

#include <absl/container/flat_hash_map.h>

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "matrix/linear_algebra.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"
#include "simplify/engine.hpp"

namespace quenlith::matrix {

namespace {

using kernel::ExprData;

ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }

struct QiElem {
    mpq_class re, im;
    bool is_zero() const { return re == 0 && im == 0; }
};
QiElem qi_mul(const QiElem& x, const QiElem& y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
QiElem qi_inv(const QiElem& x) {
    const mpq_class n = x.re * x.re + x.im * x.im;
    return {x.re / n, -x.im / n};
}

// Gauss–Jordan on a grid with the field operations of F; the pivot columns
// in order. Returns the free-column basis (step "Basis").
template <class T, class IsZero, class Inv, class Mul, class Sub, class Neg>
std::vector<std::vector<T>> eliminate(std::vector<std::vector<T>> a, std::size_t cols, const T& zero, const T& one,
                                      IsZero is_zero, Inv inv, Mul mul, Sub sub, Neg neg) {
    const std::size_t rows = a.size();
    std::vector<std::size_t> pivots;
    std::size_t p = 0;
    for (std::size_t j = 0; j < cols && p < rows; ++j) {
        std::size_t i = p;
        while (i < rows && is_zero(a[i][j])) ++i;
        if (i == rows) continue;
        if (i != p) std::swap(a[i], a[p]);
        const T iv = inv(a[p][j]);
        for (auto& e : a[p]) e = mul(iv, e);
        for (std::size_t q = 0; q < rows; ++q) {
            if (q == p || is_zero(a[q][j])) continue;
            const T f = a[q][j];
            for (std::size_t k = 0; k < cols; ++k) a[q][k] = sub(a[q][k], mul(f, a[p][k]));
        }
        pivots.push_back(j);
        ++p;
    }
    std::vector<std::vector<T>> basis;
    for (std::size_t j = 0, k = 0; j < cols; ++j) {
        if (k < pivots.size() && pivots[k] == j) {
            ++k;
            continue;
        }
        std::vector<T> v(cols, zero);
        v[j] = one;
        for (std::size_t t = 0; t < pivots.size(); ++t) v[pivots[t]] = neg(a[t][j]);
        basis.push_back(std::move(v));
    }
    return basis;
}

Matrix column_of(std::vector<ExprId> entries) {
    Matrix m;
    m.rows = entries.size();
    m.cols = 1;
    m.data = std::move(entries);
    return m;
}

// The Q(i) reading of an entry, with `unit` the node sqrt(−1).
std::optional<QiElem> read_qi(ExprId e, ExprId unit, const ExprPool& pool) {
    if (auto q = expr_to_rational(e, pool)) return QiElem{*q, 0};
    if (e == unit) return QiElem{0, 1};
    const auto coefficient_of_unit = [&](const kernel::Mul& m) -> std::optional<std::optional<mpq_class>> {
        auto it = std::find(m.factors.begin(), m.factors.end(), unit);
        if (it == m.factors.end()) return std::nullopt;
        std::vector<ExprId> rest(m.factors.begin(), it);
        rest.insert(rest.end(), it + 1, m.factors.end());
        ExprId c = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
        return expr_to_rational(c, pool);
    };
    const ExprData& d = pool.node(e);
    if (const auto* a = std::get_if<kernel::Add>(&d)) {
        QiElem acc{0, 0};
        for (ExprId t : a->terms) {
            if (t == unit) {
                acc.im += 1;
                continue;
            }
            if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) {
                if (auto c = coefficient_of_unit(*m)) {
                    if (!*c) return std::nullopt;
                    acc.im += **c;
                    continue;
                }
            }
            auto v = expr_to_rational(t, pool);
            if (!v) return std::nullopt;
            acc.re += *v;
        }
        return acc;
    }
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        if (auto c = coefficient_of_unit(*m)) {
            if (!*c) return std::nullopt;
            return QiElem{0, **c};
        }
    }
    return std::nullopt;
}

std::vector<Matrix> eliminate_all(const Matrix& m, const ExprPool& pool) {
    // Over Q.
    {
        std::vector<std::vector<mpq_class>> g(m.rows, std::vector<mpq_class>(m.cols));
        bool ok = true;
        for (std::size_t i = 0; i < m.rows && ok; ++i)
            for (std::size_t j = 0; j < m.cols && ok; ++j) {
                auto v = expr_to_rational(m.at(i, j), pool);
                if (!v) ok = false;
                else g[i][j] = std::move(*v);
            }
        if (ok) {
            auto basis = eliminate<mpq_class>(
                std::move(g), m.cols, mpq_class(0), mpq_class(1), [](const mpq_class& x) { return x == 0; },
                [](const mpq_class& x) { return mpq_class(1 / x); },
                [](const mpq_class& x, const mpq_class& y) { return mpq_class(x * y); },
                [](const mpq_class& x, const mpq_class& y) { return mpq_class(x - y); },
                [](const mpq_class& x) { return mpq_class(-x); });
            std::vector<Matrix> out;
            for (const auto& v : basis) {
                std::vector<ExprId> ids;
                for (const auto& q : v) ids.push_back(rational_node(q, pool));
                out.push_back(column_of(std::move(ids)));
            }
            return out;
        }
    }
    // Over Q(i).
    {
        const ExprId unit = pool.func("sqrt", {pool.integer(-1)});
        std::vector<std::vector<QiElem>> g(m.rows, std::vector<QiElem>(m.cols));
        bool ok = true;
        for (std::size_t i = 0; i < m.rows && ok; ++i)
            for (std::size_t j = 0; j < m.cols && ok; ++j) {
                auto v = read_qi(m.at(i, j), unit, pool);
                if (!v) ok = false;
                else g[i][j] = std::move(*v);
            }
        if (ok) {
            auto basis = eliminate<QiElem>(
                std::move(g), m.cols, QiElem{0, 0}, QiElem{1, 0}, [](const QiElem& x) { return x.is_zero(); },
                qi_inv, qi_mul,
                [](const QiElem& x, const QiElem& y) { return QiElem{x.re - y.re, x.im - y.im}; },
                [](const QiElem& x) { return QiElem{-x.re, -x.im}; });
            std::vector<Matrix> out;
            for (const auto& v : basis) {
                std::vector<ExprId> ids;
                for (const auto& q : v) {
                    if (q.im == 0) {
                        ids.push_back(rational_node(q.re, pool));
                    } else {
                        ExprId b = simp(pool.mul({rational_node(q.im, pool), unit}), pool);
                        ids.push_back(simp(pool.add({rational_node(q.re, pool), b}), pool));
                    }
                }
                out.push_back(column_of(std::move(ids)));
            }
            return out;
        }
    }
    // Over expressions.
    const ExprId m1 = pool.integer(-1);
    std::vector<std::vector<ExprId>> g = m.to_rows();
    const ExprId zero = pool.integer(0), one = pool.integer(1);
    auto basis = eliminate<ExprId>(
        std::move(g), m.cols, zero, one, [&](ExprId x) { return is_zero_entry(pool, simp(x, pool)); },
        [&](ExprId x) { return simp(pool.pow(simp(x, pool), m1), pool); },
        [&](ExprId x, ExprId y) { return simp(pool.mul({x, y}), pool); },
        [&](ExprId x, ExprId t) { return simp(pool.add({x, simp(pool.mul({m1, t}), pool)}), pool); },
        [&](ExprId x) { return simp(pool.mul({m1, x}), pool); });
    std::vector<Matrix> out;
    for (auto& v : basis) out.push_back(column_of(std::move(v)));
    return out;
}

// A bottom-up rebuild of Pow, Mul and Add nodes with an explicit stack and a
// memo by id; `leaf` maps a Pow node whose children are already rebuilt.
ExprId rebuild(ExprId root, const ExprPool& pool, const std::function<std::optional<ExprId>(ExprId)>& replace) {
    absl::flat_hash_map<ExprId, ExprId> memo;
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

}  // namespace

std::optional<mpq_class> expr_to_rational(ExprId id, const ExprPool& pool) { return constant_value(pool, id, true); }

std::vector<Matrix> nullspace_exact(const Matrix& m, const ExprPool& pool, bool two_by_two_shortcut) {
    if (two_by_two_shortcut && m.rows == 2 && m.cols == 2) {
        const ExprId a = simp(m.at(0, 0), pool), b = simp(m.at(0, 1), pool);
        const ExprId c = simp(m.at(1, 0), pool), d = simp(m.at(1, 1), pool);
        const ExprId m1 = pool.integer(-1);
        if (!is_zero_entry(pool, a) || !is_zero_entry(pool, b))
            return {column_of({simp(pool.mul({m1, b}), pool), a})};
        if (!is_zero_entry(pool, c) || !is_zero_entry(pool, d))
            return {column_of({simp(pool.mul({m1, d}), pool), c})};
    }
    return eliminate_all(m, pool);
}

std::vector<Matrix> Matrix::nullspace(const Matrix& m, const ExprPool& pool) {
    // The shortcut is sound only on a singular matrix; use it when the
    // determinant is literally 0 and eliminate otherwise.
    bool singular = false;
    if (m.rows == 2 && m.cols == 2)
        if (auto d = Matrix::det(m, pool)) singular = is_zero_entry(pool, simp(*d, pool));
    return nullspace_exact(m, pool, singular);
}

std::pair<ExprId, ExprId> order_by_display(ExprId a, ExprId b, const ExprPool& pool) {
    if (kernel::display(pool, a) <= kernel::display(pool, b)) return {a, b};
    return {b, a};
}

std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> eigenvals(const Matrix& m,
                                                                               const ExprPool& pool) {
    auto cp = characteristic_polynomial(m, pool);
    if (!cp) return std::unexpected(cp.error());
    auto P = poly::UniPoly::from_symbolic_rational(cp->first, cp->second, pool);
    if (!P) return std::unexpected(EigenError::char_poly(P.error()));
    auto F = P->factor_z();
    if (!F) return std::unexpected(EigenError::factorization(F.error()));
    std::vector<std::pair<ExprId, std::size_t>> out;
    const ExprId m1 = pool.integer(-1);
    for (const auto& [f, mult] : F->factors) {
        const auto deg = f.degree();
        const auto c = f.integer_coefficients();
        if (deg <= 0) continue;
        if (deg == 1) {
            out.push_back({pool.neg_rational(c[0], c[1]), mult});
        } else if (deg == 2) {
            if (c[1] == 0) {
                mpq_class q(-c[0], c[2]);
                q.canonicalize();
                ExprId Q = q.get_den() == 1 ? pool.integer_big(q.get_num()) : rational_node(q, pool);
                ExprId s = simp(pool.func("sqrt", {Q}), pool);
                ExprId t = simp(pool.mul({m1, s}), pool);
                auto [first, second] = order_by_display(s, t, pool);
                out.push_back({first, mult});
                out.push_back({second, mult});
            } else {
                mpz_class D = c[1] * c[1] - 4 * c[2] * c[0];
                ExprId r = simp(pool.func("sqrt", {pool.integer_big(D)}), pool);
                ExprId b = pool.integer_big(-c[1]);
                ExprId h = pool.rational_big(mpz_class(1), 2 * c[2]);
                ExprId plus = simp(pool.mul({h, simp(pool.add({b, r}), pool)}), pool);
                ExprId rn = simp(pool.mul({m1, r}), pool);
                ExprId minus = simp(pool.mul({h, simp(pool.add({b, rn}), pool)}), pool);
                auto [first, second] = order_by_display(plus, minus, pool);
                out.push_back({first, mult});
                out.push_back({second, mult});
            }
        } else {
            return std::unexpected(EigenError::unsupported_factor_degree(static_cast<std::uint64_t>(deg)));
        }
    }
    std::vector<std::string> texts;
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        texts.push_back(kernel::display(pool, out[i].first));
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    std::vector<std::pair<ExprId, std::size_t>> sorted;
    for (std::size_t i : order) sorted.push_back(out[i]);
    return sorted;
}

std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, const ExprPool& pool) {
    auto ev = eigenvals(m, pool);
    if (!ev) return std::unexpected(ev.error());
    std::vector<EigenTriple> out;
    for (const auto& [lambda, mult] : *ev)
        out.push_back({lambda, mult, nullspace_exact(Matrix::shift(m, lambda, pool), pool)});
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
            const auto* f = std::get_if<kernel::Func>(&pool.node(p->base));
            if (f != nullptr && f->name == "sqrt" && f->args.size() == 1 && rational_value(pool, f->args[0]))
                return f->args[0];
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
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<ExprId> prods;
            for (std::size_t j = 0; j < n; ++j) prods.push_back(pool.mul({m.at(i, j), P->at(j, k)}));
            const ExprId lhs = simp(pool.add(std::move(prods)), pool);
            const ExprId rhs = simp(pool.mul({L[k], P->at(i, k)}), pool);
            if (canonical_entry(lhs, pool) != canonical_entry(rhs, pool))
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

std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m,
                                                                                const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = m.rows;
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
    auto grid = Matrix::to_rational_grid(m, pool);
    for (const auto& p : cands) {
        const auto c = p.integer_coefficients();
        bool annihilates = true;
        if (grid) {
            // Horner's scheme on exact rationals: the zero test of a
            // rational entry after simplification is its exact value.
            RationalGrid A(n, std::vector<mpq_class>(n));
            for (std::size_t k = c.size(); k-- > 0;) {
                RationalGrid B(n, std::vector<mpq_class>(n));
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < n; ++j) {
                        mpq_class s = 0;
                        for (std::size_t t = 0; t < n; ++t) s += A[i][t] * (*grid)[t][j];
                        B[i][j] = s;
                    }
                for (std::size_t i = 0; i < n; ++i) B[i][i] += mpq_class(c[k]);
                A = std::move(B);
            }
            for (const auto& r : A)
                for (const auto& q : r)
                    if (q != 0) annihilates = false;
        } else {
            Matrix A = Matrix::zeros(n, n, pool), Q = Matrix::identity(n, pool);
            for (std::size_t k = 0; k < c.size(); ++k) {
                if (c[k] != 0) {
                    auto s = Matrix::add(A, Matrix::scalar_mul(Q, pool.rational_big(c[k], mpz_class(1)), pool), pool);
                    if (!s) return std::unexpected(LinearAlgebraError::nullspace_failed());
                    A = std::move(*s);
                }
                if (k + 1 < c.size()) {
                    auto q = Matrix::mul(Q, m, pool);
                    if (!q) return std::unexpected(LinearAlgebraError::nullspace_failed());
                    Q = Matrix::simplify(*q, pool);
                }
            }
            for (ExprId e : A.data)
                if (!is_zero_entry(pool, simp(e, pool))) {
                    annihilates = false;
                    break;
                }
        }
        if (!annihilates) continue;
        std::vector<ExprId> terms;
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k] == 0) continue;
            const ExprId ck = pool.rational_big(c[k], mpz_class(1));
            if (k == 0) terms.push_back(ck);
            else if (k == 1) terms.push_back(simp(pool.mul({ck, lambda}), pool));
            else terms.push_back(simp(pool.mul({ck, pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)))}), pool));
        }
        const ExprId r = terms.empty() ? pool.integer(0) : simp(pool.add(std::move(terms)), pool);
        return std::pair{r, lambda};
    }
    return std::unexpected(LinearAlgebraError::nullspace_failed());
}

std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> Matrix::minimal_polynomial(const Matrix& m,
                                                                                        const ExprPool& pool) {
    return matrix::minimal_polynomial(m, pool);
}

}  // namespace quenlith::matrix
