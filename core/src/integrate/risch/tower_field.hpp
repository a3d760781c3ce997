#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "field/alg_field.hpp"
#include "field/number_field.hpp"

namespace quenlith::integrate::risch {

using field::RatFn;

// The two kinds of transcendental tower level Q(x)(θ): θ = exp(η) with
// θ' = w·θ, and θ = log(u) with θ' = w. Only the derivation tells them apart.
struct Exp {};
struct Log {};

template <class K>
concept LevelKind = std::same_as<K, Exp> || std::same_as<K, Log>;

// An element of a tower level: num/den, polynomials in θ over Q(x). The normal
// form — trimmed, coprime in θ, den monic, zero as [] over [1] — is unique, so
// equality is structural.
struct TExpr {
    std::vector<RatFn> num;
    std::vector<RatFn> den;

    // Panics "TExpr: zero denominator" for a zero denominator.
    static TExpr create(std::vector<RatFn> num, std::vector<RatFn> den);
    static TExpr from_ratfn(RatFn c);
    static TExpr from_i64(std::int64_t n);
    static TExpr theta();
    // c·x^i·θ^j.
    static TExpr monomial(std::size_t j, std::size_t i, const mpq_class& c);
    static TExpr add(const TExpr& a, const TExpr& b);
    static TExpr mul(const TExpr& a, const TExpr& b);
    static TExpr neg(const TExpr& a);
    static std::optional<TExpr> inverse(const TExpr& a);
    template <class F>
    static std::optional<TExpr> inverse(const F&, const TExpr& a) {
        return inverse(a);
    }

    static TExpr quotient_rule(std::span<const RatFn> n, std::span<const RatFn> d, std::span<const RatFn> dn,
                               std::span<const RatFn> dd);
    template <LevelKind K, class F>
    static TExpr derivative(const F& field, const TExpr& e);
    template <LevelKind K, class F>
    static std::optional<TExpr> log_derivative(const F& field, const TExpr& a);
    // The θ-polynomial over Q[x] that clears every denominator of e.
    static TExpr clearing_denominator(const TExpr& e);

    bool is_zero() const { return num.empty(); }
    bool operator==(const TExpr&) const = default;
};

// The field context of one level; deriv_coeff is w. Arithmetic ignores it.
template <LevelKind K>
struct TowerField {
    using Elem = TExpr;
    using Kind = K;
    RatFn deriv_coeff;

    Elem zero() const { return TExpr::from_ratfn(RatFn::from_i64(0)); }
    Elem one() const { return TExpr::from_ratfn(RatFn::from_i64(1)); }
    Elem from_i64(std::int64_t n) const { return TExpr::from_i64(n); }
    Elem add(const Elem& a, const Elem& b) const { return TExpr::add(a, b); }
    Elem sub(const Elem& a, const Elem& b) const { return TExpr::add(a, TExpr::neg(b)); }
    Elem mul(const Elem& a, const Elem& b) const { return TExpr::mul(a, b); }
    Elem neg(const Elem& a) const { return TExpr::neg(a); }
    std::optional<Elem> inverse(const Elem& a) const { return TExpr::inverse(a); }
    bool is_zero(const Elem& a) const { return a.num.empty(); }
    bool eq(const Elem& a, const Elem& b) const { return a == b; }
};

static_assert(field::Field<TowerField<Exp>>);
static_assert(field::Field<TowerField<Log>>);

// Coefficients of the θ-derivative of Σ a_i θ^i, trimmed.
template <LevelKind K>
std::vector<RatFn> theta_poly_derivative(std::span<const RatFn> a, const RatFn& w);

template <LevelKind K, class F>
TExpr TExpr::derivative(const F& field, const TExpr& e) {
    static_assert(std::same_as<F, TowerField<K>>);
    return quotient_rule(e.num, e.den, theta_poly_derivative<K>(e.num, field.deriv_coeff),
                         theta_poly_derivative<K>(e.den, field.deriv_coeff));
}

template <LevelKind K, class F>
std::optional<TExpr> TExpr::log_derivative(const F& field, const TExpr& a) {
    if (a.is_zero()) return std::nullopt;
    return mul(derivative<K>(field, a), create(a.den, a.num));
}

// --- Linear solving over a level -------------------------------------------

using QRows = std::vector<std::vector<mpq_class>>;
struct QSystem {
    QRows rows;
    std::vector<mpq_class> rhs;
};

// The identities compared coefficient by coefficient have one row per x^i·θ^M
// (per coordinate, for the radical form); past this many rows the system is
// not built and the ansatz answers none ("not found within the bounds").
inline constexpr std::size_t kMaxTowerSystemRows = 2048;

std::vector<RatFn> theta_poly_lcm(std::span<const RatFn> a, std::span<const RatFn> b);
// Rows of Σ c_k·e_k = g over Q; none past kMaxTowerSystemRows.
std::optional<QSystem> tower_coefficient_system(std::span<const TExpr> terms, const TExpr& g);
// The same per coordinate 0 … n−1 of vectors of level elements.
std::optional<QSystem> radical_coefficient_system(std::span<const std::vector<TExpr>> terms,
                                                  std::span<const TExpr> rhs, std::size_t n);
// Gauss–Jordan over Q, first nonzero pivot, free unknowns 0; none when
// inconsistent. Every row has ncols entries.
std::optional<std::vector<mpq_class>> tower_linear_solve_q(QRows rows, std::vector<mpq_class> rhs, std::size_t ncols);

// --- y' + f·y = g by undetermined coefficients ---------------------------------

// The ansatz numerator has θ-degree kTowerThetaDegree and x-degree u, with
// u = kTowerFixedXDegree in the fixed form and clamped to
// [kTowerFixedXDegree, kMaxTowerXDegree] in the bounded form. None from the
// solvers below means "not found within these bounds and the candidate
// denominators", not a proof that no solution exists.
inline constexpr std::size_t kTowerThetaDegree = 3;
inline constexpr std::size_t kTowerFixedXDegree = 5;
inline constexpr std::size_t kMaxTowerXDegree = 48;

std::uint64_t tower_x_degree_bound(const TExpr& f, const TExpr& g, std::int64_t k);
// The larger x-degree of numerator and denominator of w (a zero numerator has
// degree −1).
std::int64_t deriv_coeff_x_degree(const RatFn& w);
template <LevelKind K>
std::vector<TExpr> tower_denominator_candidates(const TExpr& f, const TExpr& g);
template <LevelKind K>
std::optional<TExpr> tower_rde_ansatz(const TowerField<K>& field, const TExpr& f, const TExpr& g, bool use_bound,
                                      std::uint64_t x_degree_bound);

// --- Y' + F·Y = G in L[y]/(y^n − a) --------------------------------------------

// The coupled ansatz has n·4·(u + 1) unknowns; past this index it answers none.
inline constexpr std::size_t kMaxRadicalAnsatzIndex = 8;

std::vector<TExpr> radical_pad(std::size_t n, std::span<const TExpr> v);
template <LevelKind K>
std::optional<std::vector<TExpr>> radical_derivative(const TowerField<K>& field, const TExpr& a, std::size_t n,
                                                     std::span<const TExpr> y);
std::vector<TExpr> radical_mul(const TExpr& a, std::size_t n, std::span<const TExpr> f, std::span<const TExpr> y);
std::uint64_t radical_x_degree_bound(const TExpr& a, std::span<const TExpr> f, std::span<const TExpr> g,
                                     std::int64_t k);
template <LevelKind K>
std::optional<std::vector<TExpr>> radical_rde_ansatz(const TowerField<K>& field, std::size_t n, const TExpr& a,
                                                     std::span<const TExpr> f, std::span<const TExpr> g);

}  // namespace quenlith::integrate::risch

namespace quenlith::field {
extern template class AlgExt<integrate::risch::TowerField<integrate::risch::Exp>>;
extern template class AlgExt<integrate::risch::TowerField<integrate::risch::Log>>;
}  // namespace quenlith::field
