/*
 * Builds the number fields generated by nested square roots √(d0 + d1√r), with every element
 * written as a polynomial in one primitive element modulo its minimal polynomial. Powers of a
 * candidate γ are written as coordinate vectors over K[β], and linear solves on them give the
 * minimal polynomial and the expressions of α and β. The quartic and octic builders share one
 * validated base, construct the second root β′ from it, and check their results modulo the final
 * polynomial before returning. Unsuitable input gives an empty optional, while short arrays or a
 * zero divisor panic.
 */
#include "integrate/algebraic/alg_tower.hpp"

#include "base/panic.hpp"
#include "field/number_field.hpp"
#include "puiseux/extension.hpp"

namespace quenlith::integrate::algebraic {

namespace {

using poly::qpoly_add;
using poly::qpoly_degree;
using poly::qpoly_mul;
using poly::qpoly_scale;
using poly::qpoly_sub;
using poly::qpoly_trim;

// With x = a + b·β and y = c + e·β, β² is replaced by d, so the product is (ac + d·be) + (ae +
// bc)·β. Both halves are reduced modulo m, which keeps repeated multiplication from growing the
// degrees.
TowerElem tower_mul(const QPoly& m, const QPoly& d, const TowerElem& x, const TowerElem& y) {
    const auto& [a, b] = x;
    const auto& [c, e] = y;
    return {qpoly_rem(qpoly_add(qpoly_mul(a, c), qpoly_mul(d, qpoly_mul(b, e))), m),
            qpoly_rem(qpoly_add(qpoly_mul(a, e), qpoly_mul(b, c)), m)};
}

// Degree exactly 2 with no t term: t² − r up to the leading coefficient,
// which is not read.
std::optional<mpq_class> pure_quadratic(const QPoly& c0) {
    const QPoly c = qpoly_trim(c0);
    if (qpoly_degree(c) != 2 || sgn(c[1]) != 0) return std::nullopt;
    return mpq_class(-c[0]);
}

bool is_zero(const QPoly& p) { return qpoly_trim(p).empty(); }

// What both towers start from: r, the quartic primitive element of
// Q(√r, β), d0, d1 and the norm N = d0² − d1²·r of β², which must not vanish.
struct TowerBase {
    mpq_class r;
    PrimitiveElement pe;
    mpq_class d0, d1, norm;
};

// Only the coefficients of 1 and t in d enter d0, d1 and the norm. A zero norm is refused because
// the quartic case divides by it and the octic case adjoins its square root.
std::optional<TowerBase> tower_base(const QPoly& c, const QPoly& d) {
    auto r = pure_quadratic(c);
    if (!r) return std::nullopt;
    auto pe = primitive_element(c, d);
    if (!pe || qpoly_degree(pe->minpoly) != 4) return std::nullopt;
    const mpq_class d0 = poly::qpoly_coeff(d, 0), d1 = poly::qpoly_coeff(d, 1);
    const mpq_class norm = d0 * d0 - d1 * d1 * *r;
    if (sgn(norm) == 0) return std::nullopt;
    return TowerBase{*r, std::move(*pe), d0, d1, norm};
}

}  // namespace

// Expanding the square gives x² + c·y² = a and 2xy = b. With b = 0 one of x, y can be zero, so a
// and then a/c are tried as rational squares. Otherwise x² = (a ± √(a² − b²c))/2 and y = b/(2x).
// For 3 + 2√2, the discriminant is 9 − 8 = 1, the plus sign gives x² = 2, which fails, and the
// minus sign gives x = 1, y = 1.
std::optional<std::pair<mpq_class, mpq_class>> quadratic_sqrt(const mpq_class& a, const mpq_class& b,
                                                              const mpq_class& c) {
    if (sgn(b) == 0) {
        if (auto s = exact_rational_sqrt(a)) return std::pair{*s, mpq_class(0)};
        if (sgn(c) == 0) panic("quadratic_sqrt: a / c with c = 0");
        if (auto s = exact_rational_sqrt(a / c)) return std::pair{mpq_class(0), *s};
        return std::nullopt;
    }
    auto delta = exact_rational_sqrt(a * a - b * b * c);
    if (!delta) return std::nullopt;
    for (int s : {1, -1}) {
        const mpq_class h = (a + s * *delta) / 2;
        auto x = exact_rational_sqrt(h);
        // Here b is nonzero, so 2xy = b rules out x = 0; the test also guards the division.
        if (x && sgn(*x) != 0) return std::pair{*x, mpq_class(b / (2 * *x))};
    }
    return std::nullopt;
}

std::optional<std::vector<mpq_class>> solve_columns_q(std::span<const std::vector<mpq_class>> columns,
                                                      std::span<const mpq_class> rhs, std::size_t n) {
    // The sizes are checked first because the copies below take n entries from each span. Surplus
    // columns and right-hand sides are ignored.
    if (columns.size() < n || rhs.size() < n) panic("solve_columns_q: fewer columns or right-hand sides than n");
    for (std::size_t j = 0; j < n; ++j)
        if (columns[j].size() < n) panic("solve_columns_q: a column shorter than n");
    return puiseux::qmatrix_solve(std::vector<std::vector<mpq_class>>(columns.begin(), columns.begin() + n),
                                        std::vector<mpq_class>(rhs.begin(), rhs.begin() + n), n);
}

// The basis order is 1, t, …, tⁿ⁻¹, then the same powers times β. For n = 2, (2 + 3t) + (5 + 7t)·β
// becomes [2, 3, 5, 7].
std::vector<mpq_class> tower_coordinates(const TowerElem& e, std::size_t n) {
    std::vector<mpq_class> out(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = poly::qpoly_coeff(e.first, static_cast<std::int64_t>(i));
        out[n + i] = poly::qpoly_coeff(e.second, static_cast<std::int64_t>(i));
    }
    return out;
}

QPoly qpoly_rem(const QPoly& a, const QPoly& m) { return qpoly_trim(poly::qpoly_divrem(a, m).second); }

QPoly qpoly_square_mod(const QPoly& m, const QPoly& y) { return qpoly_rem(qpoly_mul(y, y), m); }

// d0 + k·d1·α, so k = 1 gives β² and k = −1 gives β′².
QPoly signed_radicand(const mpq_class& d0, const mpq_class& d1, const QPoly& alpha, std::int64_t k) {
    return qpoly_add(QPoly{d0}, qpoly_scale(alpha, mpq_class(d1 * static_cast<long>(k))));
}

// Horner's scheme from the top coefficient down, reducing after every product so that intermediate
// degrees stay bounded by m and y. An empty p gives zero.
QPoly qpoly_compose_mod(const QPoly& p, const QPoly& y, const QPoly& m) {
    QPoly acc;
    for (std::size_t i = p.size(); i-- > 0;) {
        acc = qpoly_rem(qpoly_mul(acc, y), m);
        if (sgn(p[i]) != 0) acc = qpoly_add(acc, QPoly{p[i]});
    }
    return qpoly_rem(acc, m);
}

// Tries γ = k·α + β for k = 0 to 8 until 1, γ, …, γ²ⁿ⁻¹ are linearly independent. For m = t² − 2
// and d = 3, k = 0 fails since γ² = 3 is a multiple of 1. With k = 1, γ² = 5 + 2√6 and γ⁴ = 49 +
// 20√6 = 10γ² − 1, so the minimal polynomial is t⁴ − 10t² + 1.
std::optional<PrimitiveElement> primitive_element(const QPoly& m0, const QPoly& d) {
    const QPoly m = qpoly_trim(m0);
    const std::int64_t sn = qpoly_degree(m);
    if (sn < 2) return std::nullopt;
    const auto n = static_cast<std::size_t>(sn);
    const TowerElem one{poly::qpoly_one(), {}}, alpha{qpoly_rem({mpq_class(0), mpq_class(1)}, m), {}},
        beta{{}, poly::qpoly_one()};
    for (long k = 0; k <= 8; ++k) {
        const TowerElem gamma{qpoly_rem({mpq_class(0), mpq_class(k)}, m), poly::qpoly_one()};
        std::vector<std::vector<mpq_class>> columns;
        TowerElem power = one;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            columns.push_back(tower_coordinates(power, n));
            // The column is stored before multiplying, so after the loop power holds γ²ⁿ, the
            // right-hand side of the first solve.
            power = tower_mul(m, d, power, gamma);
        }
        auto c = solve_columns_q(columns, tower_coordinates(power, n), 2 * n);
        if (!c) continue;
        QPoly minpoly(2 * n + 1);
        // γ²ⁿ = Σ cᵢγⁱ turns into the monic relation γ²ⁿ − Σ cᵢγⁱ = 0, hence the sign change.
        for (std::size_t i = 0; i < 2 * n; ++i) minpoly[i] = -(*c)[i];
        minpoly[2 * n] = 1;
        // Solving against the same columns yields the coefficients of α and β in powers of γ.
        auto a = solve_columns_q(columns, tower_coordinates(alpha, n), 2 * n);
        auto b = solve_columns_q(columns, tower_coordinates(beta, n), 2 * n);
        if (!a || !b) return std::nullopt;
        return PrimitiveElement{std::move(minpoly), qpoly_trim(std::move(*a)), qpoly_trim(std::move(*b))};
    }
    return std::nullopt;
}

std::optional<QuarticGaloisTower> galois_tower_quartic(const QPoly& c, const QPoly& d) {
    auto base = tower_base(c, d);
    if (!base) return std::nullopt;
    const auto& [r, pe, d0, d1, norm] = *base;
    const QPoly& A = pe.alpha;
    const QPoly& B = pe.beta;
    const QPoly& M = pe.minpoly;
    QPoly beta_conj;
    // β′ = β·√((d0 − d1√r)/(d0 + d1√r)), else √(d0 − d1√r) directly.
    if (auto s = quadratic_sqrt((d0 * d0 + d1 * d1 * r) / norm, -2 * d0 * d1 / norm, r)) {
        // The quotient under the root equals (d0 − d1√r)²/N, which supplies the arguments of
        // quadratic_sqrt. For r = 2, d0 = 2, d1 = 1, N is 2 and the quotient 3 − 2√2 has root 1 −
        // √2, so β′ = (1 − √2)·β.
        beta_conj = qpoly_rem(qpoly_mul(qpoly_add(QPoly{s->first}, qpoly_scale(A, s->second)), B), M);
    } else if (auto s2 = quadratic_sqrt(d0, -d1, r)) {
        beta_conj = qpoly_trim(qpoly_add(QPoly{s2->first}, qpoly_scale(A, s2->second)));
    } else {
        return std::nullopt;
    }
    const QPoly t{mpq_class(0), mpq_class(1)};
    // Since γ = k·α + β, the multiple k is never needed: k·α is t − B. Sending β to −β gives t −
    // 2B, and sending α to −α gives B − t plus or minus β′.
    std::vector<QPoly> conj{t, qpoly_rem(qpoly_sub(t, qpoly_scale(B, mpq_class(2))), M),
                            qpoly_rem(qpoly_sub(qpoly_add(beta_conj, B), t), M),
                            qpoly_rem(qpoly_sub(qpoly_sub(B, beta_conj), t), M)};
    // An image that is not a root of M modulo M, or that repeats an earlier one, rejects the
    // tower.
    for (std::size_t i = 0; i < conj.size(); ++i) {
        if (!is_zero(qpoly_compose_mod(M, conj[i], M))) return std::nullopt;
        for (std::size_t j = 0; j < i; ++j)
            if (poly::qpoly_eq(qpoly_trim(conj[i]), qpoly_trim(conj[j]))) return std::nullopt;
    }
    return QuarticGaloisTower{pe.minpoly, pe.alpha, pe.beta, std::move(conj)};
}

std::optional<OcticTower> galois_tower_octic(const QPoly& c, const QPoly& d) {
    auto base = tower_base(c, d);
    if (!base) return std::nullopt;
    const auto& [r, pe1, d0, d1, norm] = *base;
    // δ = β·β′ with δ² = N generates the closure over Q(γ).
    auto pe2 = primitive_element(pe1.minpoly, QPoly{norm});
    if (!pe2 || qpoly_degree(pe2->minpoly) != 8) return std::nullopt;
    const QPoly& M = pe2->minpoly;
    // pe1 expresses α and β in the first γ, and pe2->alpha is that γ written in the new primitive
    // element. Composing the two moves both roots into arithmetic modulo M.
    QPoly alpha = qpoly_compose_mod(pe1.alpha, pe2->alpha, M);
    QPoly beta = qpoly_compose_mod(pe1.beta, pe2->alpha, M);
    const field::NumberField k1(field::Rational{}, pe1.minpoly);
    // β′ = δ/β, so β is inverted in Q(γ), where the modulus has degree 4, and the inverse is then
    // carried over to M.
    auto inv = field::nf_inverse(k1, k1.reduce(pe1.beta));
    if (!inv) return std::nullopt;
    QPoly beta_conj = qpoly_rem(qpoly_mul(pe2->beta, qpoly_compose_mod(*inv, pe2->alpha, M)), M);
    // The three defining relations α² = r, β² = d0 + d1·α and β′² = d0 − d1·α must hold modulo M
    // before the tower is returned.
    const QPoly e1 = qpoly_rem(qpoly_sub(qpoly_square_mod(M, alpha), QPoly{r}), M);
    const QPoly e2 = qpoly_rem(qpoly_sub(qpoly_square_mod(M, beta), signed_radicand(d0, d1, alpha, 1)), M);
    const QPoly e3 = qpoly_rem(qpoly_sub(qpoly_square_mod(M, beta_conj), signed_radicand(d0, d1, alpha, -1)), M);
    if (!is_zero(e1) || !is_zero(e2) || !is_zero(e3)) return std::nullopt;
    return OcticTower{M, std::move(alpha), std::move(beta), std::move(beta_conj)};
}

}  // namespace quenlith::integrate::algebraic
