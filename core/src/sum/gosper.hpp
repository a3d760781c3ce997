#pragma once

// Hypergeometric sums by Gosper's algorithm: the rational functions of the
// term ratios, the analysis of a summand into its ratio, the normal form and
// degree search, and the indefinite and definite sums and WZ checks built on
// them.

#include "base/hash_map.hpp"
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "sum/errors.hpp"
#include "sum/limits.hpp"

namespace quenlith::sum {

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;

// Operations on QPoly that only the summation code needs.
// p(α·k + β).
poly::QPoly rat_poly_compose_linear(const poly::QPoly& p, const mpq_class& alpha, const mpq_class& beta);
// p/q when q divides p exactly; nothing for q = 0 or a remainder.
std::optional<poly::QPoly> rat_poly_exact_div(const poly::QPoly& p, const poly::QPoly& q);

// num/den over Q in normal form: no common factor, den monic, 0 as 0/1.
struct RatUniFrac {
    poly::QPoly num;
    poly::QPoly den;

    // den must not be zero.
    static RatUniFrac create(poly::QPoly num, poly::QPoly den);
    static RatUniFrac zero();
    static RatUniFrac one();
    static RatUniFrac from_rational(mpq_class c);
    static RatUniFrac from_poly(poly::QPoly p);
    static RatUniFrac mul(const RatUniFrac& a, const RatUniFrac& b);
    static RatUniFrac add(RatUniFrac a, RatUniFrac b);
    static RatUniFrac neg(RatUniFrac a);
    // Nothing for 0.
    static std::optional<RatUniFrac> recip(const RatUniFrac& a);
    static RatUniFrac compose_linear(const RatUniFrac& a, const mpq_class& alpha, const mpq_class& beta);
    RatUniFrac clone() const { return *this; }

    bool is_zero() const { return num.empty(); }
    // The larger of the two degrees, 0 for constants.
    std::int64_t degree() const;
    bool operator==(const RatUniFrac&) const = default;
};

RatUniFrac operator*(RatUniFrac a, RatUniFrac b);
// r^n by squaring; the caller bounds n·deg r.
RatUniFrac rat_frac_pow(RatUniFrac r, std::uint64_t n);

// The memo by id and the depth guard of the walks that turn a term into a
// RatUniFrac node by node: Derived gives compute(e, depth) and too_deep().
template <class Derived, class Error>
class RatioWalk {
public:
    std::expected<RatUniFrac, Error> run(ExprId e, std::uint32_t depth) {
        if (depth > kMaxTermDepth) return std::unexpected(Derived::too_deep());
        if (auto it = memo_.find(e); it != memo_.end()) return it->second;
        auto r = static_cast<Derived*>(this)->compute(e, depth);
        if (r) memo_.emplace(e, RatUniFrac(*r));
        return r;
    }

protected:
    // The normalised product of the factors' ratios, in order; `too_large`
    // before a product whose degree would pass kMaxRatfnDegree is formed.
    std::expected<RatUniFrac, Error> product_of(const std::vector<ExprId>& factors, std::uint32_t depth,
                                                const Error& too_large) {
        RatUniFrac acc = RatUniFrac::one();
        for (ExprId f : factors) {
            auto r = run(f, depth + 1);
            if (!r) return r;
            if (acc.degree() + r->degree() > poly::kMaxRatfnDegree) return std::unexpected(too_large);
            acc = RatUniFrac::mul(acc, *r);
        }
        return RatUniFrac::create(std::move(acc.num), std::move(acc.den));
    }

private:
    SafeHashMap<ExprId, RatUniFrac> memo_;
};

// The term ratio t(k+1)/t(k) of a hypergeometric term.
std::expected<RatUniFrac, SumError> hypergeometric_term(const ExprPool& pool, ExprId t, ExprId k);
// The ratio of gamma(a·k + b).
std::expected<RatUniFrac, SumError> gamma_term_ratio(std::int64_t a, const mpq_class& b);

// Gauss–Jordan elimination over Q of the rows of m with the right-hand side
// h: column by column, the first row at or below the next pivot row with a
// nonzero entry is swapped up, scaled to 1 and cleared from every other row;
// a column without one is skipped. Returns the number of pivots.
std::size_t gauss_jordan_reduce(std::vector<std::vector<mpq_class>>& m, std::vector<mpq_class>& h);

struct GosperForm {
    poly::QPoly a;
    poly::QPoly b;
    poly::QPoly c;
};

poly::QPoly shifted_gcd(const poly::QPoly& f, const poly::QPoly& g, std::int64_t i);
// The largest h ≥ 1 at which f(k) and g(k + h) share a factor; nothing when
// there is none.
std::optional<mpz_class> dispersion(const poly::QPoly& f, const poly::QPoly& g);
// Shifts are searched up to a bound set by the degrees, or min_bound when
// that is larger.
GosperForm gosper_normal_form(poly::QPoly f, poly::QPoly g, std::int64_t min_bound = 0);
std::optional<poly::QPoly> solve_gosper_equation(const poly::QPoly& a, const poly::QPoly& B, const poly::QPoly& c,
                                                std::int64_t w);
// The certificate R with F = R·t, nothing when no polynomial solution exists
// up to the degree bound; a bound past kMaxGosperDegree is an error, since
// giving up there proves nothing.
std::expected<std::optional<RatUniFrac>, SumError> gosper(const RatUniFrac& r, std::int64_t min_shift_bound = 0);

// p written in k: a sum, ids ascending, of c, c·k and c·k^i terms.
ExprId rat_poly_to_expr(const ExprPool& pool, ExprId k, const poly::QPoly& p);

std::expected<DerivedResult, SumError> gosper_indefinite(const ExprPool& pool, ExprId t, ExprId k);
std::expected<DerivedResult, SumError> gosper_definite_telescope(const ExprPool& pool, ExprId t, ExprId k, ExprId lo,
                                                                 ExprId hi);
bool verify_wz_pair(const ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k);

}  // namespace quenlith::sum
