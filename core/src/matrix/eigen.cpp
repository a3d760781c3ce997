/*
 * Computes eigenvalues, eigenvectors, diagonal and Jordan forms, minimal polynomials and
 * exponentials of matrices with exact entries. exact_grid first tries to read the entries as
 * elements of Q or Q(i); eigen_values then factors the characteristic polynomial and solves
 * factors of degree 1 and 2, keeping each root both as an expression and as an exact pair in
 * K(√q). With those pairs, null vectors and Jordan chains come from field arithmetic in which zero
 * tests are exact. Matrices whose entries cannot be read that way go through the same steps on
 * expressions, where zeros must be decided. diagonalize builds on eigenvects, and matrix_exp on
 * diagonalize or, when that fails, on jordan_form.
 */
#include "matrix/eigen.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"
#include "base/panic.hpp"
#include "flint/mat.hpp"
#include "field/number_field.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "matrix/elimination.hpp"
#include "matrix/fraction_free.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"
#include "puiseux/kroots.hpp"
#include "simplify/engine.hpp"
#include "zero/zero.hpp"

namespace quenlith::matrix {

using kernel::Head;

namespace {

using kernel::ExprData;
using zero::ZeroAnswer;

constexpr auto& simp = simplify::simplified;

// The field K of a matrix's entries, Q or Q(i), as the base of the field
// K(√q) of an eigenvalue; elements are written with `unit` for i.
struct RationalBase {
    using E = mpq_class;
    static bool is_zero(const E& x) { return sgn(x) == 0; }
    static E add(const E& x, const E& y) { return x + y; }
    static E sub(const E& x, const E& y) { return x - y; }
    static E mul(const E& x, const E& y) { return x * y; }
    static E neg(const E& x) { return -x; }
    // x must be nonzero, as GMP faults on division by zero; elimination inverts pivots, which have
    // passed the zero test.
    static E inv(const E& x) { return 1 / x; }
    // Drops the imaginary part. That loses nothing, because this base is used for rational
    // matrices, whose exact values are stored with zero imaginary parts.
    static E of(const QiElem& x) { return x.re; }
    static ExprId expr(const E& x, ExprId, const ExprPool& pool) { return pool.number(x); }
};

// Offers the same operations under the same names as RationalBase, so QuadField and the templates
// below work over either field. Here `unit` matters: it is the node that i is written with.
struct GaussianBase {
    using E = QiElem;
    static bool is_zero(const E& x) { return x.is_zero(); }
    static E add(const E& x, const E& y) { return qi_add(x, y); }
    static E sub(const E& x, const E& y) { return qi_sub(x, y); }
    static E mul(const E& x, const E& y) { return qi_mul(x, y); }
    static E neg(const E& x) { return qi_neg(x); }
    static E inv(const E& x) { return qi_inv(x); }
    static E of(const QiElem& x) { return x; }
    static ExprId expr(const E& x, ExprId unit, const ExprPool& pool) { return qi_expr(x, unit, pool); }
};

// a + b·√q over K, with q an element of K that is not a square there (or 0
// for K itself, where b stays 0): the field of an eigenvalue.
template <class B>
struct QSqrt {
    typename B::E a, b;
    // Testing the two parts separately is enough because q is not a square in K: a + b·√q vanishes
    // just when a and b both do.
    bool is_zero() const { return B::is_zero(a) && B::is_zero(b); }
};

template <class B>
struct QuadField {
    using S = QSqrt<B>;
    // Elements do not carry q themselves, so operands of mul and inv must belong to the field this
    // object describes.
    typename B::E q;
    // (a + b√q)(c + d√q) = (ac + q·bd) + (ad + bc)√q. With q = 2, (1 + √2)(3 + √2) has parts 3 + 2
    // = 5 and 1 + 3 = 4, giving 5 + 4√2.
    S mul(const S& x, const S& y) const {
        if (B::is_zero(x.b) && B::is_zero(y.b)) return {B::mul(x.a, y.a), {}};
        return {B::add(B::mul(x.a, y.a), B::mul(q, B::mul(x.b, y.b))), B::add(B::mul(x.a, y.b), B::mul(x.b, y.a))};
    }
    // Multiplies by the conjugate: the inverse is (a − b√q)/(a² − q·b²). The denominator cannot
    // vanish for nonzero x, since q would then be a square in K. With q = 2 and x = 1 + √2 it is 1
    // − 2 = −1, so the inverse is −1 + √2.
    S inv(const S& x) const {
        if (B::is_zero(x.b)) return {B::inv(x.a), {}};
        const typename B::E n = B::inv(B::sub(B::mul(x.a, x.a), B::mul(q, B::mul(x.b, x.b))));
        return {B::mul(x.a, n), B::neg(B::mul(x.b, n))};
    }
    // Sums do not involve q, so these are static and can be handed to field_eliminate as plain
    // functions.
    static S add(const S& x, const S& y) { return {B::add(x.a, y.a), B::add(x.b, y.b)}; }
    static S sub(const S& x, const S& y) { return {B::sub(x.a, y.a), B::sub(x.b, y.b)}; }
    static S neg(const S& x) { return {B::neg(x.a), B::neg(x.b)}; }
};

template <class B>
using FieldGrid = std::vector<std::vector<QSqrt<B>>>;

// A bottom-up rebuild of Pow, Mul and Add nodes with an explicit stack and a
// memo by id; `leaf` maps a Pow node whose children are already rebuilt.
ExprId rebuild(ExprId root, const ExprPool& pool, const std::function<std::optional<ExprId>(ExprId)>& replace) {
    // The memo makes a subexpression shared by several parents be rebuilt once.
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
        // A node can be on the stack twice when two parents pushed it before either copy was
        // handled; the later one finds its result here.
        if (memo.contains(e)) {
            stack.pop_back();
            continue;
        }
        // Asked on the original node before its children are pushed. An answer ends the descent,
        // so the children of a replaced node are not visited; no answer means rebuild from the
        // children.
        if (auto r = replace(e)) {
            memo.emplace(e, *r);
            stack.pop_back();
            continue;
        }
        auto ks = kids(e);
        // The first visit marks the entry and pushes the children above it. When the entry is on
        // top again, all its children are in the memo and the node can be put together.
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : ks)
                if (!memo.contains(k)) stack.push_back({k, false});
            continue;
        }
        std::vector<ExprId> nk;
        for (ExprId k : ks) nk.push_back(memo.at(k));
        const ExprData& d = pool.node(e);
        // A node of any other type, which has no children here, stands for itself.
        ExprId out = e;
        if (std::holds_alternative<kernel::Pow>(d)) out = pool.pow(nk[0], nk[1]);
        else if (std::holds_alternative<kernel::Mul>(d)) out = pool.mul(std::move(nk));
        else if (std::holds_alternative<kernel::Add>(d)) out = pool.add(std::move(nk));
        memo.emplace(e, out);
        stack.pop_back();
    }
    return memo.at(root);
}

// An eigenvalue of a matrix with its exact value in the field K(√q) of its
// irreducible factor over K (q = 0 for an eigenvalue in K), each part held
// in Q(i) (real for a rational matrix), and the node √q that the field's
// elements are written with.
struct EigenValue {
    ExprId value;
    std::size_t multiplicity;
    // Has to be the square of `root`, or elements computed with q would be printed as different
    // numbers.
    QiElem q;
    QSqrt<GaussianBase> exact;
    // The node for √q. For an eigenvalue in K it stays 0, which is harmless because field_expr
    // returns before using it when the √q part is zero.
    ExprId root = 0;
};

// The entries of a matrix of exact constants: over Q, or over Q(i) when
// some entry is not real.
struct ExactGrid {
    // One of the two grids is meaningful: `rational` when `gaussian` is empty, and otherwise
    // `gaussian`, with `rational` left empty.
    RationalGrid rational;
    std::optional<GaussianGrid> gaussian;
};

// The entries read over Q(i), or else each decided to be a rational number;
// nothing when some entry is neither.
std::optional<ExactGrid> exact_grid(const Matrix& m, const ExprPool& pool) {
    ExactGrid out{RationalGrid(m.rows, std::vector<mpq_class>(m.cols)), std::nullopt};
    if (auto q = gaussian_grid(m, pool)) {
        for (std::size_t i = 0; i < m.rows; ++i)
            for (std::size_t j = 0; j < m.cols; ++j) {
                // The first entry with an imaginary part switches the result to the whole Gaussian
                // grid; the rational rows copied so far are dropped.
                if (sgn(q->a[i][j].im) != 0) return ExactGrid{{}, std::move(*q)};
                out.rational[i][j] = q->a[i][j].re;
            }
        return out;
    }
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) {
            // Reached when the matrix as a whole could not be read over Q(i). Each entry gets two
            // attempts at a rational value, and a single failure makes the callers use expression
            // arithmetic.
            auto v = expr_to_rational(m.at(i, j), pool);
            if (!v) v = zero::exact_rational(m.at(i, j), pool);
            if (!v) return std::nullopt;
            out.rational[i][j] = std::move(*v);
        }
    return out;
}

// B must match the grid: asking for GaussianBase entries when `gaussian` is empty would
// dereference an empty optional.
template <class B>
const std::vector<std::vector<typename B::E>>& entries(const ExactGrid& g) {
    if constexpr (std::is_same_v<B, RationalBase>) return g.rational;
    else return g.gaussian->a;
}

// Where the entries are rational, i does not occur.
ExprId unit_of(const ExactGrid& g, const ExprPool& pool) { return g.gaussian ? g.gaussian->unit : pool.imaginary_unit(); }

template <class B>
QSqrt<B> exact_in(const EigenValue& e) {
    return {B::of(e.exact.a), B::of(e.exact.b)};
}

// Writes a + b·√q without zero terms: a element of K comes out as a plain number, and a pure
// multiple of √q without a leading zero.
template <class B>
ExprId field_expr(const QSqrt<B>& x, ExprId root, ExprId unit, const ExprPool& pool) {
    if (B::is_zero(x.b)) return B::expr(x.a, unit, pool);
    const ExprId b = simp(pool.mul({B::expr(x.b, unit, pool), root}), pool);
    if (B::is_zero(x.a)) return b;
    return simp(pool.add({B::expr(x.a, unit, pool), b}), pool);
}

// The two roots of an irreducible quadratic, in the order of their texts.
void push_pair(EigenValue first, EigenValue second, const ExprPool& pool, std::vector<EigenValue>& out) {
    // Whole records are swapped, not just the expressions, so each exact pair stays with the value
    // it describes.
    if (order_by_display(first.value, second.value, pool).first != first.value) std::swap(first, second);
    out.push_back(std::move(first));
    out.push_back(std::move(second));
}

// The roots of c2·x² + c1·x + c0, irreducible over Q with integer
// coefficients.
void rational_quadratic_roots(const mpz_class& c0, const mpz_class& c1, const mpz_class& c2, std::size_t mult,
                              const ExprPool& pool, std::vector<EigenValue>& out) {
    const ExprId m1 = pool.integer(-1);
    // Without a linear term the roots are ±√(−c0/c2): x² − 2 gives q = 2 and the exact pairs (0,
    // 1) and (0, −1) over the node √2.
    if (c1 == 0) {
        mpq_class q(-c0, c2);
        q.canonicalize();
        ExprId s = simp(pool.func(Head::Sqrt, {pool.number(q)}), pool);
        ExprId t = simp(pool.mul({m1, s}), pool);
        const QiElem one{1, 0};
        push_pair({s, mult, {q, 0}, {{}, one}, s}, {t, mult, {q, 0}, {{}, qi_neg(one)}, s}, pool, out);
        return;
    }
    // The general case writes (−c1 ± √D)/(2·c2) twice, as an expression and as the pair a ± e·√D,
    // and both must denote the same number. For x² − x − 1, D = 1 + 4 = 5 and a = e = 1/2, so the
    // roots are (1 ± √5)/2.
    mpz_class D = c1 * c1 - 4 * c2 * c0;
    ExprId r = simp(pool.func(Head::Sqrt, {pool.integer_big(D)}), pool);
    ExprId b = pool.integer_big(-c1);
    ExprId h = pool.rational_big(mpz_class(1), 2 * c2);
    ExprId plus = simp(pool.mul({h, simp(pool.add({b, r}), pool)}), pool);
    ExprId rn = simp(pool.mul({m1, r}), pool);
    ExprId minus = simp(pool.mul({h, simp(pool.add({b, rn}), pool)}), pool);
    mpq_class a(-c1, 2 * c2), e(1, 2 * c2);
    // mpq_class does not reduce a fraction built from two integers, and GMP's rational arithmetic
    // expects reduced operands.
    a.canonicalize();
    e.canonicalize();
    // D may keep square factors, as 8 does: the field arithmetic needs a nonsquare q, not a
    // squarefree one.
    const QiElem q{mpq_class(D), 0};
    push_pair({plus, mult, q, {{a, 0}, {e, 0}}, r}, {minus, mult, q, {{a, 0}, {-e, 0}}, r}, pool, out);
}

// The roots (−c1 ± √D)/2, D = c1² − 4·c0, of x² + c1·x + c0 irreducible
// over Q(i). √D is written c·√(n·w), with D = u·w for a positive rational u
// and a Gaussian integer w of coprime parts, and √u = c·√n (√ of a positive
// number times z is the product of the roots on the principal branch).
void gaussian_quadratic_roots(const QiElem& c0, const QiElem& c1, std::size_t mult, ExprId unit,
                              const ExprPool& pool, std::vector<EigenValue>& out) {
    const QiElem D = qi_sub(qi_mul(c1, c1), qi_mul(QiElem{4, 0}, c0));
    mpz_class L, g;
    // L is the common denominator of D's two parts, so D = (A + B·i)/L; taking out g = gcd(A, B)
    // leaves u = g/L and w = (A + B·i)/g. For x² − i, D = 4i: L = 1, A = 0, B = 4 and g = 4, hence
    // u = 4 and w = i.
    mpz_lcm(L.get_mpz_t(), D.re.get_den_mpz_t(), D.im.get_den_mpz_t());
    const mpz_class A = D.re.get_num() * (L / D.re.get_den()), B = D.im.get_num() * (L / D.im.get_den());
    mpz_gcd(g.get_mpz_t(), A.get_mpz_t(), B.get_mpz_t());
    mpq_class u(g, L);
    u.canonicalize();
    const ScaledRoot s = scaled_root(u);
    // q = n·w has integer parts, so the divisions by g must be exact, and √D = c·√q.
    const QiElem q{mpq_class(s.n * (A / g)), mpq_class(s.n * (B / g))};
    const ExprId r = simp(pool.func(Head::Sqrt, {qi_expr(q, unit, pool)}), pool);
    // Halving −c1 ± c·√q gives the pair: a = −c1/2 and the √q part h = c/2.
    const QiElem a{-c1.re / 2, -c1.im / 2}, h{s.c / 2, 0};
    EigenValue plus{0, mult, q, {a, h}, r}, minus{0, mult, q, {a, qi_neg(h)}, r};
    // The expressions are derived from the exact pairs instead of being built separately, so the
    // two cannot disagree.
    plus.value = field_expr<GaussianBase>(plus.exact, r, unit, pool);
    minus.value = field_expr<GaussianBase>(minus.exact, r, unit, pool);
    push_pair(std::move(plus), std::move(minus), pool, out);
}

// Q(i) as the number field Q[y]/(y² + 1) of the splitting over number fields.
field::NumberField gaussian_field() {
    return field::NumberField(field::Rational{}, field::FieldPoly<field::Rational>{1, 0, 1});
}
// A field element is a coefficient list in y that may be shorter than two: an empty one is 0, and
// one entry means a real value.
QiElem qi_of(const field::NfElem& e) { return {e.empty() ? 0 : e[0], e.size() < 2 ? 0 : e[1]}; }

// The irreducible factors over Q(i), monic, of a monic polynomial over Q(i)
// (coefficients lowest first) with their multiplicities: the linear ones
// first, in the order the splitting over number fields gives them.
std::expected<std::vector<std::pair<field::KPoly, std::size_t>>, EigenError> gaussian_factors(
    const std::vector<QiElem>& c) {
    const field::NumberField K = gaussian_field();
    field::KPoly P;
    // Each coefficient re + im·i becomes re + im·y, with y playing the part of i.
    for (const QiElem& x : c) P.push_back(K.reduce({x.re, x.im}));
    P = field::kpoly_trim(std::move(P));
    const puiseux::KSplit split = puiseux::kpoly_roots_and_factors(K, P);
    // An unsplit part would mean missing eigenvalues, so the whole computation is refused instead
    // of returning an incomplete list.
    if (split.unsplit != 0)
        return std::unexpected(EigenError::too_large(
            fmt::format("characteristic polynomial over Q(i): a part of degree {} was not split into irreducible "
                        "factors within the bounds of the factorisation",
                        split.unsplit)));
    std::vector<field::KPoly> irreducible;
    // A root r becomes the monic factor x − r, stored lowest coefficient first as {−r, 1}.
    for (const auto& r : split.roots) irreducible.push_back({K.neg(r), K.from_int(1)});
    for (const auto& f : split.factors) irreducible.push_back(f.factor);
    std::vector<std::pair<field::KPoly, std::size_t>> out;
    for (auto& f : irreducible) {
        std::size_t mult = 0;
        // The splitting gives distinct factors, so multiplicities are found by dividing P until
        // the division is no longer exact. For (x − i)²(x + 1), the factor x − i divides twice and
        // gets multiplicity 2, leaving x + 1 for the next factor.
        while (auto q = field::kpoly_exquo(K, P, f)) {
            P = std::move(*q);
            ++mult;
        }
        if (mult == 0) throw Panic("eigenvalues over Q(i): an irreducible factor does not divide");
        out.push_back({std::move(f), mult});
    }
    // After all divisions only a constant may remain; a higher degree would mean that the
    // multiplicities do not add up to the matrix size.
    if (field::kpoly_degree(P) != 0) throw Panic("eigenvalues over Q(i): the factors do not make up the polynomial");
    return out;
}

// The eigenvalues of a square matrix over Q(i), from the irreducible factors
// of its characteristic polynomial over Q(i) as those over Q are solved: in
// closed form up to degree 2.
std::expected<std::vector<EigenValue>, EigenError> gaussian_eigen_values(const GaussianGrid& g, const ExprPool& pool) {
    const std::size_t n = g.a.size();
    if (n > kMaxNumberFieldDim) return std::unexpected(EigenError::too_large(number_field_bound_text("eigenvalues", n)));
    auto F = gaussian_factors(gaussian_charpoly_coefficients(g.a));
    if (!F) return std::unexpected(F.error());
    std::vector<EigenValue> out;
    for (const auto& [f, mult] : *F) {
        const std::int64_t deg = field::kpoly_degree(f);
        if (deg == 1) {
            // The factor is monic, x + f0, so its root is −f0.
            const QiElem v = qi_neg(qi_of(f[0]));
            out.push_back({qi_expr(v, g.unit, pool), mult, {}, {v, {}}});
        } else if (deg == 2) {
            const QiElem c0 = qi_of(f[0]), c1 = qi_of(f[1]);
            // A factor with an imaginary coefficient needs the Gaussian formula. One with real
            // coefficients is irreducible over Q too, because it is irreducible over the larger
            // field, and can go to the rational solver.
            if (sgn(c0.im) != 0 || sgn(c1.im) != 0) {
                gaussian_quadratic_roots(c0, c1, mult, g.unit, pool, out);
                continue;
            }
            // Written as the roots of the same factor of a rational matrix.
            mpz_class L, G;
            // Scales the monic factor to integer coefficients and removes their common divisor: x²
            // + x/2 + 3 has L = 2, k0 = 6, k1 = 1 and G = 1, and is passed on as 2x² + x + 6.
            mpz_lcm(L.get_mpz_t(), c0.re.get_den_mpz_t(), c1.re.get_den_mpz_t());
            mpz_class k0 = c0.re.get_num() * (L / c0.re.get_den()), k1 = c1.re.get_num() * (L / c1.re.get_den());
            mpz_gcd(G.get_mpz_t(), k0.get_mpz_t(), k1.get_mpz_t());
            mpz_gcd(G.get_mpz_t(), G.get_mpz_t(), L.get_mpz_t());
            rational_quadratic_roots(k0 / G, k1 / G, L / G, mult, pool, out);
        } else {
            return std::unexpected(EigenError::unsupported_factor_degree(static_cast<std::uint64_t>(deg)));
        }
    }
    return out;
}

std::expected<std::vector<EigenValue>, EigenError> eigen_values(const Matrix& m, const std::optional<ExactGrid>& g,
                                                                const ExprPool& pool) {
    std::vector<EigenValue> out;
    if (g && g->gaussian) {
        // The Gaussian route does not go through characteristic_polynomial, so the shape is
        // checked here.
        if (!m.is_square()) return std::unexpected(EigenError::not_square());
        auto r = gaussian_eigen_values(*g->gaussian, pool);
        if (!r) return std::unexpected(r.error());
        out = std::move(*r);
    } else {
        auto cp = characteristic_polynomial(m, pool);
        if (!cp) return std::unexpected(cp.error());
        // The entries may lie outside Q as long as the polynomial does not: √2 and −√2 on a
        // diagonal give x² − 2. Coefficients that are not rational end in a char_poly error.
        auto P = poly::UniPoly::from_symbolic_rational(cp->first, cp->second, pool);
        if (!P) return std::unexpected(EigenError::char_poly(P.error()));
        auto F = P->factor_z();
        if (!F) return std::unexpected(EigenError::factorization(F.error()));
        for (const auto& [f, mult] : F->factors) {
            const auto deg = f.degree();
            const auto c = f.integer_coefficients();
            // Constant factors have no roots.
            if (deg <= 0) continue;
            if (deg == 1) {
                // The root of c1·x + c0 is −c0/c1, so 2x − 3 gives 3/2; canonicalize also moves a
                // negative sign out of the denominator.
                mpq_class v(-c[0], c[1]);
                v.canonicalize();
                out.push_back({pool.number(v), mult, {}, {{v, 0}, {}}});
            } else if (deg == 2) {
                rational_quadratic_roots(c[0], c[1], c[2], mult, pool, out);
            } else {
                // One factor of degree 3 or more fails the whole call, even if eigenvalues from
                // other factors are already in `out`.
                return std::unexpected(EigenError::unsupported_factor_degree(static_cast<std::uint64_t>(deg)));
            }
        }
    }
    // Orders the eigenvalues by their displayed text, so the result does not depend on the order
    // of the factors. It is not a numeric order: "10" comes before "2". Sorting indices keeps each
    // text computed once.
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

template <class B>
Matrix field_column(const std::vector<QSqrt<B>>& v, ExprId root, ExprId unit, const ExprPool& pool) {
    std::vector<ExprId> ids;
    ids.reserve(v.size());
    for (const auto& x : v) ids.push_back(field_expr<B>(x, root, unit, pool));
    return column_of(std::move(ids));
}

// Builds M − λI over the field of λ: the √q part of λ appears on the diagonal alone. Passing a
// zero λ just lifts the matrix itself into the field, as gaussian_minimal_polynomial does.
template <class B>
FieldGrid<B> shifted(const std::vector<std::vector<typename B::E>>& g, const QSqrt<B>& lambda) {
    const std::size_t n = g.size();
    FieldGrid<B> a(n, std::vector<QSqrt<B>>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            a[i][j] = i == j ? QSqrt<B>{B::sub(g[i][j], lambda.a), B::neg(lambda.b)} : QSqrt<B>{g[i][j], {}};
    return a;
}

template <class B>
FieldGrid<B> identity_grid(std::size_t n) {
    FieldGrid<B> id(n, std::vector<QSqrt<B>>(n));
    for (std::size_t i = 0; i < n; ++i) id[i][i].a = B::of(QiElem{1, 0});
    return id;
}

// Lends the field's operations to the generic elimination. Because is_zero is exact here, a pivot
// is plainly zero or nonzero and no undecided case can arise. The basis vectors have `cols`
// entries each.
template <class B>
std::vector<std::vector<QSqrt<B>>> field_nullspace(FieldGrid<B> a, std::size_t cols, const QuadField<B>& F) {
    using S = QSqrt<B>;
    return field_eliminate<S>(
        std::move(a), cols, S{}, S{B::of(QiElem{1, 0}), {}}, [](const S& x) { return x.is_zero(); },
        [&](const S& x) { return F.inv(x); }, [&](const S& x, const S& y) { return F.mul(x, y); },
        QuadField<B>::sub, QuadField<B>::neg);
}

template <class B>
FieldGrid<B> field_mul(const FieldGrid<B>& a, const FieldGrid<B>& b, const QuadField<B>& F) {
    const std::size_t n = a.size(), k = b.size(), m = b.empty() ? 0 : b[0].size();
    FieldGrid<B> c(n, std::vector<QSqrt<B>>(m));
    for (std::size_t i = 0; i < n; ++i) {
        // Polled once per row so that a long product of large fractions can be cancelled part way.
        poll_cancel();
        for (std::size_t t = 0; t < k; ++t) {
            if (a[i][t].is_zero()) continue;
            for (std::size_t j = 0; j < m; ++j) {
                if (b[t][j].is_zero()) continue;
                c[i][j] = QuadField<B>::add(c[i][j], F.mul(a[i][t], b[t][j]));
            }
        }
    }
    return c;
}

template <class B>
std::vector<QSqrt<B>> field_apply(const FieldGrid<B>& a, const std::vector<QSqrt<B>>& v, const QuadField<B>& F) {
    std::vector<QSqrt<B>> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < v.size(); ++j) {
            if (a[i][j].is_zero() || v[j].is_zero()) continue;
            out[i] = QuadField<B>::add(out[i], F.mul(a[i][j], v[j]));
        }
    return out;
}

// The dimension of the span of the vectors (each of length n).
template <class B>
std::size_t field_span_dim(const std::vector<std::vector<QSqrt<B>>>& vs, std::size_t n, const QuadField<B>& F) {
    // The vectors become the columns of a matrix, whose rank is the column count less the nullity:
    // three columns with a one-dimensional nullspace span dimension 2.
    if (vs.empty()) return 0;
    FieldGrid<B> a(n, std::vector<QSqrt<B>>(vs.size()));
    for (std::size_t j = 0; j < vs.size(); ++j)
        for (std::size_t i = 0; i < n; ++i) a[i][j] = vs[j][i];
    return vs.size() - field_nullspace<B>(std::move(a), vs.size(), F).size();
}

// The eigenvectors of λ for a matrix over Q or Q(i): the nullspace of M − λI
// over the field of λ, with the 2 × 2 shortcut of nullspace_exact decided
// exactly (M − λI is singular there by construction).
template <class B>
std::vector<Matrix> field_eigenvectors(const ExactGrid& g, const EigenValue& ev, const ExprPool& pool) {
    using S = QSqrt<B>;
    const std::size_t n = entries<B>(g).size();
    const QuadField<B> F{B::of(ev.q)};
    FieldGrid<B> a = shifted<B>(entries<B>(g), exact_in<B>(ev));
    std::vector<std::vector<S>> basis;
    // A singular 2 × 2 matrix with a nonzero row (p, r) has the null vector (−r, p), since the
    // other row is dependent on it. For [[2, 1], [1, 2]] and λ = 3 the first row is (−1, 1),
    // giving (−1, −1). If both rows are zero, the elimination returns a basis of the whole plane.
    if (n == 2 && (!a[0][0].is_zero() || !a[0][1].is_zero())) basis.push_back({QuadField<B>::neg(a[0][1]), a[0][0]});
    else if (n == 2 && (!a[1][0].is_zero() || !a[1][1].is_zero()))
        basis.push_back({QuadField<B>::neg(a[1][1]), a[1][0]});
    else basis = field_nullspace<B>(std::move(a), n, F);
    std::vector<Matrix> out;
    for (const auto& v : basis) out.push_back(field_column<B>(v, ev.root, unit_of(g, pool), pool));
    return out;
}

std::expected<std::vector<Matrix>, EigenError> exact_eigenvectors(const ExactGrid& g, const EigenValue& ev,
                                                                 const ExprPool& pool) {
    if (g.gaussian) {
        const std::size_t n = g.gaussian->a.size();
        if (n > kMaxNumberFieldDim)
            return std::unexpected(EigenError::too_large(number_field_bound_text("eigenvectors", n)));
        return field_eigenvectors<GaussianBase>(g, ev, pool);
    }
    const std::size_t n = g.rational.size();
    // A rational eigenvalue of a rational matrix needs no √q, so the nullspace is taken on a
    // matrix cleared of denominators; scaling a row does not change it. Size 2 is left to
    // field_eigenvectors, which has its own shortcut.
    if (ev.exact.b.is_zero() && n != 2) {
        RationalGrid s = g.rational;
        for (std::size_t i = 0; i < n; ++i) s[i][i] -= ev.exact.a.re;
        auto basis = checked_rational_nullspace(flint::cleared_rows(s, n).b, "eigenvectors", pool);
        if (!basis) return std::unexpected(EigenError::too_large(std::move(basis.error().msg)));
        return std::move(*basis);
    }
    // The size bound applies to the elimination over the eigenvalue's field, so it comes after the
    // rational case has returned.
    if (n > kMaxNumberFieldDim) return std::unexpected(EigenError::too_large(number_field_bound_text("eigenvectors", n)));
    return field_eigenvectors<RationalBase>(g, ev, pool);
}

// Σ c_k·λ^k term by term, each term and the sum simplified.
ExprId minimal_polynomial_expr(const std::vector<QiElem>& c, ExprId unit, ExprId lambda, const ExprPool& pool) {
    std::vector<ExprId> terms;
    // The index k is the power of λ: coefficients run from the lowest up. Zero ones are skipped,
    // and a list with no nonzero coefficient gives the number 0.
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (c[k].is_zero()) continue;
        const ExprId ck = qi_expr(c[k], unit, pool);
        if (k == 0) terms.push_back(ck);
        else if (k == 1) terms.push_back(simp(pool.mul({ck, lambda}), pool));
        else terms.push_back(simp(pool.mul({ck, pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)))}), pool));
    }
    return terms.empty() ? pool.integer(0) : simp(pool.add(std::move(terms)), pool);
}

ExprId minimal_polynomial_expr(const std::vector<mpz_class>& c, ExprId lambda, const ExprPool& pool) {
    std::vector<QiElem> q;
    q.reserve(c.size());
    for (const auto& x : c) q.push_back({mpq_class(x), 0});
    return minimal_polynomial_expr(q, pool.imaginary_unit(), lambda, pool);
}

// The minimal polynomial of a square matrix over Q(i): each irreducible
// factor f over Q(i) of multiplicity e of the characteristic polynomial to
// the least power k at which ker f(M)^k reaches deg f · e, the dimension of
// f's generalised eigenspace. Cleared of denominators and made primitive
// over Z with a positive leading coefficient, as the one over Q is.
std::expected<std::vector<QiElem>, LinearAlgebraError> gaussian_minimal_polynomial(const GaussianGrid& g) {
    const std::size_t n = g.a.size();
    if (n > kMaxNumberFieldDim)
        return std::unexpected(LinearAlgebraError::too_large(number_field_bound_text("minimal polynomial", n)));
    auto F = gaussian_factors(gaussian_charpoly_coefficients(g.a));
    if (!F) return std::unexpected(LinearAlgebraError::from_eigen(F.error()));
    const field::NumberField K = gaussian_field();
    using B = GaussianBase;
    // With q = 0 and every b part 0, this is plain arithmetic in Q(i) through the same templates.
    const QuadField<B> Q{};
    const FieldGrid<B> A = shifted<B>(g.a, {}), identity = identity_grid<B>(n);
    field::KPoly product{K.from_int(1)};
    for (const auto& [f, e] : *F) {
        const auto deg = static_cast<std::size_t>(field::kpoly_degree(f));
        // f(M) by Horner's rule, f monic.
        FieldGrid<B> fm = identity;
        for (std::size_t k = deg; k-- > 0;) {
            fm = field_mul<B>(fm, A, Q);
            const QiElem ck = qi_of(f[k]);
            for (std::size_t i = 0; i < n; ++i) fm[i][i].a = qi_add(fm[i][i].a, ck);
        }
        FieldGrid<B> power = identity;
        std::size_t k = 0;
        bool full = false;
        // At k = e the kernel must have reached full dimension, so e bounds the loop. For f = x −
        // i with e = 2, a two-dimensional kernel of f(M) stops at k = 1, and a one-dimensional one
        // needs k = 2.
        while (!full && k < e) {
            poll_cancel();
            power = field_mul<B>(power, fm, Q);
            ++k;
            full = field_nullspace<B>(power, n, Q).size() == deg * e;
        }
        if (!full) return std::unexpected(LinearAlgebraError::nullspace_failed());
        // Powers of different irreducible factors are coprime, so multiplying them gives the least
        // polynomial that vanishes on all the generalised eigenspaces together.
        product = field::kpoly_mul(K, product, field::kpoly_pow(K, f, static_cast<std::uint32_t>(k)));
    }
    std::vector<QiElem> c;
    mpz_class L = 1, G = 0;
    // L gathers the denominators of both parts of every coefficient before any is scaled. The gcd
    // in the next loop reads numerators, which is right only after multiplying by L has made the
    // values integers.
    for (const auto& x : product) {
        c.push_back(qi_of(x));
        mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.back().re.get_den_mpz_t());
        mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.back().im.get_den_mpz_t());
    }
    for (auto& x : c) {
        x.re *= L;
        x.im *= L;
        mpz_gcd(G.get_mpz_t(), G.get_mpz_t(), x.re.get_num_mpz_t());
        mpz_gcd(G.get_mpz_t(), G.get_mpz_t(), x.im.get_num_mpz_t());
    }
    // Needs its own loop because G is final only after every coefficient has been seen. The
    // product is monic, so its leading coefficient becomes L/G, which is positive.
    for (auto& x : c) {
        x.re /= G;
        x.im /= G;
    }
    return c;
}

}  // namespace

// Reads block sizes off the kernel dimensions d[k] = dim ker N^k, with d[0] = 0. For d = {0, 2,
// 3}, c is 2 for k = 1 and 1 for k = 2, so there is one block of size 1 and one of size 2,
// returned as {2, 1}.
std::vector<std::size_t> jordan_block_sizes(const std::vector<std::size_t>& d) {
    const std::size_t top = d.empty() ? 0 : d.size() - 1;
    // c_k = d_k − d_(k−1) blocks have size at least k.
    std::vector<std::size_t> c(top + 2, 0);
    // The comparison guards the unsigned subtraction: a decreasing pair counts as no blocks
    // instead of wrapping round.
    for (std::size_t k = 1; k <= top; ++k) c[k] = d[k] >= d[k - 1] ? d[k] - d[k - 1] : 0;
    std::vector<std::size_t> sizes;
    // c[k] − c[k + 1] blocks have size exactly k. The two spare slots in c keep c[k + 1] readable,
    // and zero, for k = top.
    for (std::size_t k = 1; k <= top; ++k)
        for (std::size_t t = c[k + 1]; t < c[k]; ++t) sizes.push_back(k);
    // Largest first, because the Jordan routines build chains in this order: a short chain taken
    // early could use up a vector that a longer one has to pass through.
    std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
    return sizes;
}

// Compares displayed texts; equal texts keep the order of the arguments.
std::pair<ExprId, ExprId> order_by_display(ExprId a, ExprId b, const ExprPool& pool) {
    if (kernel::display(pool, a) <= kernel::display(pool, b)) return {a, b};
    return {b, a};
}

std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> eigenvals(const Matrix& m,
                                                                               const ExprPool& pool) {
    auto ev = eigen_values(m, exact_grid(m, pool), pool);
    if (!ev) return std::unexpected(ev.error());
    std::vector<std::pair<ExprId, std::size_t>> out;
    for (const auto& e : *ev) out.push_back({e.value, e.multiplicity});
    return out;
}

std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, const ExprPool& pool) {
    const auto g = exact_grid(m, pool);
    auto ev = eigen_values(m, g, pool);
    if (!ev) return std::unexpected(ev.error());
    std::vector<EigenTriple> out;
    // With an exact grid the null vectors come from field arithmetic; otherwise each shifted
    // matrix is solved as expressions, where the nullspace itself can fail.
    if (g) {
        for (const auto& e : *ev) {
            auto basis = exact_eigenvectors(*g, e, pool);
            if (!basis) return std::unexpected(basis.error());
            out.push_back({e.value, e.multiplicity, std::move(*basis)});
        }
        return out;
    }
    for (const auto& e : *ev) {
        auto basis = nullspace_exact(Matrix::shift(m, e.value, pool), pool);
        if (!basis) {
            // A size refusal keeps its message for the caller; other failures are reported as a
            // failed nullspace.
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
    // The callback either answers with a replacement or returns nothing to have the node rebuilt
    // from its children. sqrt(2)^2 + 1 thus descends through the Add and comes back with 2 in
    // place of the power.
    return rebuild(id, pool, [&](ExprId e) -> std::optional<ExprId> {
        const ExprData& d = pool.node(e);
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (p->exp != two) return std::nullopt;
            // sqrt(q)^2 = q for every rational q (the simplifier keeps the
            // power), so eigenvectors of quadratic eigenvalues compare equal.
            if (auto a = kernel::unary_func_arg(pool, p->base, Head::Sqrt); a && rational_value(pool, *a))
                return *a;
            return std::nullopt;
        }
        if (std::holds_alternative<kernel::Mul>(d) || std::holds_alternative<kernel::Add>(d)) return std::nullopt;
        // Any other node is returned as it is, which also stops the walk: squares inside a
        // function's argument are not folded.
        return e;
    });
}

ExprId canonical_entry(ExprId id, const ExprPool& pool) {
    ExprId x = fold_unit_square(id, pool);
    // Repeats simplification until a pass returns the same id, and settles for the last form after
    // 12 passes. Two equal expressions may therefore still end in different forms, so diagonalize
    // does not take a mismatch as proof that they differ.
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
    // Every eigenvalue needs as many independent eigenvectors as its multiplicity. [[1, 1], [0,
    // 1]] has the eigenvalue 1 twice but a single eigenvector, and is turned away here.
    for (const auto& t : *T)
        if (t.basis.size() != t.multiplicity) return std::unexpected(EigenError::not_diagonalizable());
    std::vector<Matrix> C;
    std::vector<ExprId> L;
    // C and L grow in step, so column k of P belongs to diagonal entry k of D.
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
    // The comparison below indexes m, P and L up to n, so the shapes are settled first.
    if (m.cols != n || P->rows != n || P->cols != n || L.size() != n)
        return std::unexpected(EigenError::not_diagonalizable());
    // The eigenvectors of a matrix over Q or Q(i) are exact null vectors over
    // the eigenvalue's field, so M·P = P·D holds by construction; otherwise each
    // entry is decided, and an undecided one is not taken as equal.
    if (exact_grid(m, pool)) return std::pair{std::move(*P), std::move(D)};
    // Compares column k of M·P with λ_k times column k of P, entry by entry.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<ExprId> prods;
            for (std::size_t j = 0; j < n; ++j) prods.push_back(pool.mul({m.at(i, j), P->at(j, k)}));
            const ExprId lhs = simp(pool.add(std::move(prods)), pool);
            const ExprId rhs = simp(pool.mul({L[k], P->at(i, k)}), pool);
            // Identical canonical forms settle an entry; only a mismatch is passed to the zero
            // decision, where anything short of a proven zero refuses the diagonalisation.
            if (canonical_entry(lhs, pool) == canonical_entry(rhs, pool)) continue;
            if (zero::decide_equal(lhs, rhs, pool) != ZeroAnswer::Zero)
                return std::unexpected(EigenError::not_diagonalizable());
        }
    return std::pair{std::move(*P), std::move(D)};
}

std::expected<std::vector<std::pair<ExprId, std::size_t>>, EigenError> Matrix::eigenvals(const Matrix& m,
                                                                                       const ExprPool& pool) {
    // The namespace qualifier is needed: inside the member the bare name would find the member
    // itself and recurse.
    return matrix::eigenvals(m, pool);
}
std::expected<std::vector<EigenTriple>, EigenError> Matrix::eigenvects(const Matrix& m, const ExprPool& pool) {
    return matrix::eigenvects(m, pool);
}
std::expected<std::pair<Matrix, Matrix>, EigenError> Matrix::diagonalize(const Matrix& m, const ExprPool& pool) {
    return matrix::diagonalize(m, pool);
}

namespace {

// The Jordan form over the fields of the eigenvalues, from their chains.
template <class B>
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_over(const ExactGrid& g,
                                                                        const std::vector<EigenValue>& ev,
                                                                        const ExprPool& pool) {
    using Result = std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>;
    const std::size_t n = entries<B>(g).size();
    const auto fail = [] { return Result(std::unexpected(LinearAlgebraError::nullspace_failed())); };
    const ExprId one = pool.integer(1);
    std::vector<Matrix> columns, blocks;
    for (const auto& e : ev) {
        const QuadField<B> F{B::of(e.q)};
        const FieldGrid<B> N = shifted<B>(entries<B>(g), exact_in<B>(e));
        const std::size_t mult = e.multiplicity;
        // d_k = dim ker N^k grows until it reaches the multiplicity, at the
        // size of the largest block.
        std::vector<FieldGrid<B>> powers{identity_grid<B>(n)};
        std::vector<std::size_t> d{0};
        // At most `mult` powers are formed, since a kernel that grows must gain at least one
        // dimension each time. powers[k] holds N^k and d[k] its nullity, and both start with the
        // entry for k = 0.
        while (d.back() < mult && d.size() <= mult) {
            powers.push_back(field_mul<B>(powers.back(), N, F));
            d.push_back(field_nullspace<B>(powers.back(), n, F).size());
        }
        // The kernels must fill the generalised eigenspace, whose dimension is the multiplicity;
        // otherwise the block sizes would not add up.
        if (d.back() != mult) return fail();
        const std::vector<std::size_t> sizes = jordan_block_sizes(d);
        std::vector<std::vector<QSqrt<B>>> collected;
        for (std::size_t s : sizes) {
            const auto K = field_nullspace<B>(powers[s], n, F);
            // The generator lies in ker N^s but outside ker N^(s−1) plus the
            // chains already taken, so every new chain is independent.
            std::vector<std::vector<QSqrt<B>>> base = s > 1 ? field_nullspace<B>(powers[s - 1], n, F)
                                                         : std::vector<std::vector<QSqrt<B>>>{};
            // Vectors already collected may lie in ker N^(s−1) as well, so this list can be
            // dependent. That is why its dimension is computed below and its length is not used.
            base.insert(base.end(), collected.begin(), collected.end());
            const std::size_t base_dim = field_span_dim<B>(base, n, F);
            const std::vector<QSqrt<B>>* v = nullptr;
            // Some basis vector of ker N^s must enlarge the span if a block of size s is still
            // due, so testing the basis is enough.
            for (const auto& cand : K) {
                auto with = base;
                with.push_back(cand);
                if (field_span_dim<B>(with, n, F) > base_dim) {
                    v = &cand;
                    break;
                }
            }
            if (v == nullptr) return fail();
            // The chain is v, N·v, …, N^(s−1)·v, and its last vector is a true eigenvector.
            std::vector<std::vector<QSqrt<B>>> chain{*v};
            for (std::size_t k = 1; k < s; ++k) chain.push_back(field_apply<B>(N, chain.back(), F));
            // Reversed so that the eigenvector comes first: N then maps each column to the one
            // before it, which is what a 1 above the diagonal states.
            std::reverse(chain.begin(), chain.end());
            for (auto& col : chain) {
                // The column is built before the vector is moved into `collected`; the other order
                // would read an emptied vector.
                columns.push_back(field_column<B>(col, e.root, unit_of(g, pool), pool));
                collected.push_back(std::move(col));
            }
            Matrix b = Matrix::zeros(s, s, pool);
            for (std::size_t i = 0; i < s; ++i) {
                b.data[i * s + i] = e.value;
                if (i + 1 < s) b.data[i * s + i + 1] = one;
            }
            // Blocks are appended in the same order as their columns, which keeps the transform
            // and the Jordan matrix aligned.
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

}  // namespace

std::optional<std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>> exact_jordan_form(
    const Matrix& m, const ExprPool& pool) {
    using Result = std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError>;
    auto g = exact_grid(m, pool);
    // Nothing means that the entries are not exact and the caller should use expressions. An error
    // inside the optional is a final answer for an exact matrix.
    if (!g) return std::nullopt;
    const std::size_t n = m.rows;
    auto ev = eigen_values(m, g, pool);
    if (!ev) return Result(std::unexpected(LinearAlgebraError::from_eigen(ev.error())));
    if (n > kMaxNumberFieldDim)
        return Result(std::unexpected(LinearAlgebraError::too_large(number_field_bound_text("Jordan form", n))));
    if (g->gaussian) return jordan_over<GaussianBase>(*g, *ev, pool);
    return jordan_over<RationalBase>(*g, *ev, pool);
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
        // Asked for its variable: the polynomial itself is not used on this route.
        auto cp = characteristic_polynomial(m, pool);
        if (!cp) return std::unexpected(LinearAlgebraError::from_eigen(cp.error()));
        const ExprId lambda = cp->second;
        const mpz_class d = flint::make_common(*cleared);
        return std::pair{minimal_polynomial_expr(flint::minpoly_primitive(cleared->b, d), lambda, pool), lambda};
    }
    auto cp = characteristic_polynomial(m, pool);
    if (!cp) return std::unexpected(LinearAlgebraError::from_eigen(cp.error()));
    const ExprId lambda = cp->second;
    // A matrix with nonreal Gaussian entries is handled factor by factor; other matrices that were
    // not cleared go on to the candidate search.
    if (auto g = exact_grid(m, pool); g && g->gaussian) {
        auto c = gaussian_minimal_polynomial(*g->gaussian);
        if (!c) return std::unexpected(std::move(c.error()));
        return std::pair{minimal_polynomial_expr(*c, g->gaussian->unit, lambda, pool), lambda};
    }
    auto P = poly::UniPoly::from_symbolic_rational(cp->first, lambda, pool);
    if (!P) return std::unexpected(LinearAlgebraError::char_poly(P.error()));
    auto F = P->factor_z();
    if (!F) return std::unexpected(LinearAlgebraError::factorization(F.error()));
    const std::int64_t one_c[] = {1};
    std::vector<poly::UniPoly> cands;
    cands.push_back(poly::UniPoly::from_coefficients(one_c, F->factors.empty() ? lambda : F->factors[0].first.var));
    // Builds every product of the factors with exponents from 0 up to their multiplicities. (x −
    // 1)²(x − 2) gives 3 · 2 = 6 candidates, so the list multiplies by e + 1 with each factor.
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
    // The minimal polynomial divides every other annihilating polynomial, so in order of degree it
    // is the first candidate to pass.
    std::stable_sort(cands.begin(), cands.end(),
                     [](const poly::UniPoly& a, const poly::UniPoly& b) { return a.degree() < b.degree(); });
    for (const auto& p : cands) {
        const auto c = p.integer_coefficients();
        bool annihilates = true;
        // Evaluates the candidate at M: Q holds M^k while A collects the terms c[k]·M^k.
        Matrix A = Matrix::zeros(n, n, pool), Q = Matrix::identity(n, pool);
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k] != 0) {
                auto s = Matrix::add(A, Matrix::scalar_mul(Q, pool.integer_big(c[k]), pool), pool);
                if (!s) return std::unexpected(LinearAlgebraError::nullspace_failed());
                A = std::move(*s);
            }
            // The next power is formed only while coefficients remain, which saves one matrix
            // product per candidate.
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
    // Any outcome of the exact route is returned, errors included; the expression route below runs
    // only when the entries could not be read exactly.
    if (auto r = exact_jordan_form(m, pool)) return std::move(*r);
    const std::size_t n = m.rows;
    auto ev = eigenvals(m, pool);
    if (!ev) return std::unexpected(LinearAlgebraError::from_eigen(ev.error()));
    const auto fail = [] { return std::unexpected(LinearAlgebraError::nullspace_failed()); };
    const auto times = [&](const Matrix& a, const Matrix& b) {
        auto r = Matrix::mul(a, b, pool);
        // Both operands are n × n, so a failing product would be a broken internal assumption and
        // not bad input.
        if (!r) throw Panic("jordan_form: product of square matrices failed");
        return std::move(*r);
    };
    // The dimension of the span of the columns, by exact rank.
    const auto span_dim = [&](const std::vector<Matrix>& cols) -> std::size_t {
        auto t = Matrix::from_columns(cols);
        // Columns that cannot be joined, such as an empty list, and a rank that cannot be
        // determined both count as 0. A chain chosen on such a count is still held to the full
        // rank test at the end.
        if (!t) return 0;
        return Matrix::rank(Matrix::simplify(*t, pool), pool).value_or(0);
    };
    const ExprId one = pool.integer(1);
    std::vector<Matrix> columns, blocks;
    for (const auto& [lambda, mult] : *ev) {
        const Matrix N = Matrix::shift(m, lambda, pool);
        std::vector<Matrix> powers{Matrix::identity(n, pool)};
        std::vector<std::size_t> d{0};
        // All powers up to the multiplicity are formed, even once the kernel stops growing. The
        // repeated dimensions add zero differences, and jordan_block_sizes makes no blocks from
        // them.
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
                // Copied into `collected` first and moved into `columns` second; swapping the two
                // lines would collect an emptied matrix.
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
    // Independence rested on decided ranks along the way, so the finished transform is checked
    // once more for full rank before it is returned.
    if (!T || span_dim(columns) != n) return fail();
    return std::pair{std::move(*T), Matrix::block_diagonal(blocks, pool)};
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> Matrix::jordan_form(const Matrix& m,
                                                                                 const ExprPool& pool) {
    return matrix::jordan_form(m, pool);
}

// Uses exp(M) = S·E·S⁻¹, where E is the exponential of the diagonal or Jordan form of M and S the
// matching transform.
std::expected<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, const ExprPool& pool) {
    if (!m.is_square()) return std::unexpected(LinearAlgebraError::not_square());
    const std::size_t n = m.rows;
    Matrix S, E = Matrix::zeros(n, n, pool);
    // The diagonal of D or J: an eigenvalue that is not rational gives the
    // transform entries the exact inverse below cannot take.
    std::vector<ExprId> eigenvalues;
    // Any failure of diagonalize leads to the Jordan route, not just a defective matrix; if the
    // cause persists, jordan_form reports it.
    if (auto pd = diagonalize(m, pool)) {
        S = std::move(pd->first);
        for (std::size_t i = 0; i < n; ++i) eigenvalues.push_back(pd->second.at(i, i));
        for (std::size_t i = 0; i < n; ++i) E.data[i * n + i] = simp(pool.func(Head::Exp, {pd->second.at(i, i)}), pool);
    } else {
        auto tj = jordan_form(m, pool);
        if (!tj) return std::unexpected(tj.error());
        S = std::move(tj->first);
        const Matrix& J = tj->second;
        for (std::size_t i = 0; i < n; ++i) eigenvalues.push_back(J.at(i, i));
        const ExprId one = pool.integer(1);
        std::size_t i = 0;
        while (i < n) {
            // The block starting at i reaches as far as 1s stand above the diagonal and the
            // eigenvalue stays the same, so s is its size.
            const ExprId lambda = J.at(i, i);
            std::size_t s = 1;
            while (i + s < n && J.at(i + s - 1, i + s) == one && J.at(i + s, i + s) == lambda) ++s;
            const ExprId e = simp(pool.func(Head::Exp, {lambda}), pool);
            mpz_class fact = 1;
            // The exponential of a Jordan block has e^λ/k! all along its k-th superdiagonal. For
            // size 3 the first row is e^λ, e^λ, e^λ/2; `fact` carries k! from one round to the
            // next.
            for (std::size_t k = 0; k < s; ++k) {
                if (k > 0) fact *= static_cast<unsigned long>(k);
                const ExprId term = simp(pool.mul({e, pool.pow(pool.integer_big(fact), pool.integer(-1))}), pool);
                // Row i + r and column i + r + k, with r + k < s, so the entries stay inside the
                // block.
                for (std::size_t r = 0; r + k < s; ++r) E.data[(i + r) * n + i + r + k] = term;
            }
            i += s;
        }
    }
    // The closed form is made for rational eigenvalues only; a transform
    // over Q(i) of them is inverted exactly.
    constexpr std::size_t kMaxText = 200;
    // Checked before the inverse so that the error can name the eigenvalue in question, with its
    // text cut to a bounded length.
    for (ExprId lambda : eigenvalues)
        if (!kernel::as_rational(pool, lambda))
            return std::unexpected(LinearAlgebraError::irrational_eigenvalue(kernel::display(pool, lambda, kMaxText)));
    auto inv = inverse(S, pool);
    if (!inv) {
        if (inv.error().kind == MatrixError::Kind::NonRationalEntries)
            return std::unexpected(LinearAlgebraError::entry_not_rational());
        return std::unexpected(LinearAlgebraError::singular_similarity());
    }
    // Matrix products do not commute, so the transform goes on the left and its inverse on the
    // right.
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
