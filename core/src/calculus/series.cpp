#include "calculus/series.hpp"

#include "base/hash_map.hpp"

#include <limits>

#include "calculus/limit_predicates.hpp"
#include "calculus/series_rational.hpp"
#include "diff/diff.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/definedness.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

// Whether a factor may stand in a quotient of polynomials in h.
bool classify_factor(ExprId f, const ExprPool& pool) {
    static const mpz_class kBound = (mpz_class(1) << 32) - 1;
    const k::ExprData& d = pool.node(f);
    switch (k::tag_of(d)) {
        case k::Tag::Symbol:
        case k::Tag::Integer:
        case k::Tag::Rational:
        case k::Tag::Float:
        case k::Tag::Func: return true;
        case k::Tag::Pow: {
            auto n = k::as_integer(pool, std::get<k::Pow>(d).exp);
            return n && (*n >= 0 || -*n <= kBound);
        }
        default: return false;
    }
}

std::size_t lowest_nonzero(const poly::QPoly& p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] != 0) return i;
    return p.size();
}

// The first n coefficients of num/den about 0, den(0) != 0: the quotient of
// the power series, exact in Q, which is what n derivatives of the quotient
// evaluated at 0 would give.
std::vector<ExprId> quotient_coefficients(const poly::QPoly& num, const poly::QPoly& den, std::size_t n,
                                          const ExprPool& pool) {
    std::vector<mpq_class> c(n);
    for (std::size_t i = 0; i < n; ++i) {
        mpq_class acc = i < num.size() ? num[i] : mpq_class(0);
        for (std::size_t j = 1; j <= i && j < den.size(); ++j) acc -= den[j] * c[i - j];
        c[i] = acc / den[0];
    }
    std::vector<ExprId> out;
    out.reserve(n);
    for (const auto& q : c) out.push_back(pool.number(q));
    return out;
}

std::expected<std::vector<ExprId>, SeriesError> taylor_by_derivatives(ExprId g, ExprId h, std::size_t n,
                                                                      const ExprPool& pool, zero::ZeroDecider& zd) {
    std::vector<ExprId> out;
    ExprId cur = g;
    ExprId zero = pool.integer(0);
    mpz_class fact = 1;
    // The derivative one past the last coefficient is taken and checked too:
    // the order term O(h^n) holds only where it is defined, and asin(1 + h)
    // has a value at 0 but no bound |asin(1 + h) - asin(1)| <= C|h|.
    for (std::size_t i = 0; i <= n; ++i) {
        if (i > 1) fact *= static_cast<unsigned long>(i);
        k::SubsMap m;
        m.emplace(h, zero);
        ExprId at = k::subs(cur, m, pool);
        // A pole or log(0) at the point has no Taylor coefficient; the
        // simplifier's reading of 1/0 must not pass for one.
        if (has_singular_point(at, pool, &zd)) return std::unexpected(SeriesError::not_analytic());
        ExprId value = simp(at, pool);
        if (has_singular_point(value, pool, &zd)) return std::unexpected(SeriesError::not_analytic());
        // A constant coefficient must be shown defined: 1/tanh(log(-1)) is
        // 1/tanh(i·pi) = 1/0 though no zero is decided in it. Coefficients
        // with symbols stay generic in them.
        if (!has_symbols(value, pool) && !proven_defined(value, pool))
            return std::unexpected(SeriesError::not_analytic());
        if (i == n) break;
        ExprId inv = pool.rational_big(1, fact);
        out.push_back(simp(pool.mul({value, inv}), pool));
        auto d = diff::diff(cur, h, pool);
        if (!d) return std::unexpected(SeriesError::from_diff(d.error()));
        cur = d->value;
    }
    return out;
}


// Where a function's cut lies: the negative reals, the reals beyond ±1, or
// the imaginary axis beyond ±i.
enum class Cut : std::uint8_t { None, NegativeReals, RealsPastOne, ImaginaryPastOne };

// The argument of a function with a branch cut, and its cut.
std::pair<Cut, ExprId> cut_argument(ExprId e, const ExprPool& pool) {
    const k::ExprData& d = pool.node(e);
    if (const auto* f = std::get_if<k::Func>(&d); f && f->args.size() == 1) {
        if (f->name == "log" || f->name == "sqrt") return {Cut::NegativeReals, f->args[0]};
        if (f->name == "asin" || f->name == "acos") return {Cut::RealsPastOne, f->args[0]};
        if (f->name == "atan") return {Cut::ImaginaryPastOne, f->args[0]};
        return {Cut::None, 0};
    }
    if (const auto* p = std::get_if<k::Pow>(&d)) {
        if (auto r = k::as_rational(pool, p->exp); r && r->get_den() == 1) return {Cut::None, 0};
        const auto* s = std::get_if<k::Symbol>(&pool.node(p->exp));
        if (s != nullptr && s->domain == k::Domain::Integer) return {Cut::None, 0};
        return {Cut::NegativeReals, p->base};
    }
    return {Cut::None, 0};
}

thread_local std::uint32_t t_branch_cut_nesting = 0;

}  // namespace

bool leaves_branch_cut(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    if (t_branch_cut_nesting >= kMaxBranchCutNesting) return false;
    struct Nesting {
        Nesting() { ++t_branch_cut_nesting; }
        ~Nesting() { --t_branch_cut_nesting; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    } nesting;
    zero::ZeroDecider z(pool);
    const ExprId minus_i = pool.mul({pool.integer(-1), pool.imaginary_unit()});
    auto sign = [&](ExprId e) { return z.constant_sign(simp(e, pool)); };
    auto shifted = [&](ExprId e, int by) { return pool.add({e, pool.integer(by)}); };
    // Whether a value free of var lies on the cut; a sign not decided is no cut.
    auto on_cut = [&](Cut cut, ExprId v) {
        if (cut == Cut::NegativeReals) return sign(v) == zero::Sign::Negative;
        if (cut == Cut::ImaginaryPastOne) v = pool.mul({minus_i, v});
        return sign(shifted(v, -1)) == zero::Sign::Positive || sign(shifted(v, 1)) == zero::Sign::Negative;
    };
    k::SubsMap at_point;
    at_point.emplace(var, point);
    return k::any_node(pool, expr, [&](ExprId e) {
        auto [cut, u] = cut_argument(e, pool);
        if (cut == Cut::None || !contains_var(u, var, pool)) return false;
        ExprId v = simp(k::subs(u, at_point, pool), pool);
        if (contains_var(v, var, pool) || !on_cut(cut, v)) return false;
        auto t = taylor_coefficients(u, var, point, kBranchCutOrder, pool);
        if (!t) return false;
        for (std::size_t i = 0; i < t->coeffs.size(); ++i) {
            if (static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(i) <= 0) continue;
            ExprId c = cut == Cut::ImaginaryPastOne ? pool.mul({minus_i, t->coeffs[i]}) : t->coeffs[i];
            if (sign(c) == zero::Sign::NonReal) return true;
        }
        return false;
    });
}

std::expected<TaylorExpansion, SeriesError> taylor_coefficients(ExprId expr, ExprId var, ExprId point,
                                                                std::uint32_t order, const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (order == 0) return std::unexpected(SeriesError::invalid_order());
    if (order > kMaxSeriesOrder) return std::unexpected(SeriesError::order_too_large());
    if (expr_depth(expr, pool, kMaxCalculusDepth) > kMaxCalculusDepth ||
        (!k::as_rational(pool, point) && expr_depth(point, pool, kMaxCalculusDepth) > kMaxCalculusDepth))
        return std::unexpected(SeriesError::too_deep());
    if (contains_var(point, var, pool)) return std::unexpected(SeriesError::point_holds_variable());
    ExprId h = pool.symbol("__sxp", k::Domain::Real);
    TaylorExpansion out;
    ExprId image;
    // At ±∞ the expansion is in 1/x: x = 1/h (x = -1/h) about h = 0. Any
    // other point holding ∞ is no point to expand at.
    const bool at_infinity = is_infinity(point, pool) || is_neg_infinity(point, pool);
    if (at_infinity) {
        ExprId inv_h = pool.pow(h, pool.integer(-1)), inv_x = pool.pow(var, pool.integer(-1));
        const bool neg = is_neg_infinity(point, pool);
        image = neg ? pool.mul({pool.integer(-1), inv_h}) : inv_h;
        out.base = neg ? pool.mul({pool.integer(-1), inv_x}) : inv_x;
    } else if (contains_var(point, pool.pos_infinity(), pool)) {
        return std::unexpected(SeriesError::not_analytic());
    } else {
        image = pool.add({point, h});
        out.base = k::is_integer_zero(pool, point) ? var : pool.add({var, pool.mul({pool.integer(-1), point})});
    }
    k::SubsMap m;
    m.emplace(var, image);
    ExprId e = k::subs(expr, m, pool);
    if (!at_infinity && (leaves_branch_cut(e, h, pool.integer(0), pool) || relation_at_boundary(e, h, pool.integer(0), pool)))
        return std::unexpected(SeriesError::not_analytic());
    {
        // b^u with u depending on h is exp(u·log(b)) where b has a value
        // other than 0 at h = 0: the exponential is what the expansions read,
        // (1 + h)^(1/h) as exp(log(1 + h)/h) among them.
        std::optional<zero::ZeroDecider> z;
        k::SubsMap at_zero;
        at_zero.emplace(h, pool.integer(0));
        e = varying_powers_as_exp(e, h, pool, [&](ExprId b) {
            if (!z) z.emplace(pool);
            ExprId b0 = k::subs(b, at_zero, pool);
            return proven_defined(b0, pool) && z->decide(simp(b0, pool)) == zero::ZeroAnswer::NonZero;
        });
    }
    // At ±∞, and at 0 for a variable that is never negative, h tends to 0
    // from above, where roots of even powers of h have their expansions.
    bool positive = at_infinity;
    if (k::is_integer_zero(pool, point)) {
        const auto* sym = std::get_if<k::Symbol>(&pool.node(var));
        positive = sym && (sym->domain == k::Domain::Positive || sym->domain == k::Domain::NonNegative);
    }
    // Most expansions never ask; the decider is made on the first question.
    std::optional<zero::ZeroDecider> zd_store;
    auto zd = [&]() -> zero::ZeroDecider& {
        if (!zd_store) zd_store.emplace(pool);
        return *zd_store;
    };

    // Factors free of h are carried as one constant multiplier, so that
    // sqrt(2)/x^2 or a/x keep the rational route.
    bool rational = true;
    std::vector<ExprId> factors, constants;
    if (auto* mul = std::get_if<k::Mul>(&pool.node(e))) factors = mul->factors;
    else factors = {e};
    std::vector<ExprId> varying;
    for (ExprId f : factors) {
        if (!contains_var(f, h, pool)) constants.push_back(f);
        else if (classify_factor(f, pool)) varying.push_back(f);
        else rational = false;
    }
    ExprId scale = constants.empty() ? pool.integer(1) : constants.size() == 1 ? constants[0] : pool.mul(constants);
    ExprId rest = varying.empty() ? pool.integer(1) : varying.size() == 1 ? varying[0] : pool.mul(varying);
    if (rational) {
        if (auto rf = poly::expr_to_ratfn(rest, h, pool)) {
            poly::QPoly num = poly::qpoly_trim(rf->first), den = poly::qpoly_trim(rf->second);
            if (num.empty() || zd().decide(scale) == zero::ZeroAnswer::Zero) {
                out.coeffs = {pool.integer(0)};
                return out;
            }
            std::size_t vn = lowest_nonzero(num), vd = lowest_nonzero(den);
            if (vd < den.size()) {
                num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(vn));
                den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(vd));
                std::int64_t kk = static_cast<std::int64_t>(vn) - static_cast<std::int64_t>(vd);
                out.valuation = static_cast<std::int32_t>(kk);
                std::int64_t count = kk >= 0 ? static_cast<std::int64_t>(order) - kk : order;
                if (count > 0) out.coeffs = quotient_coefficients(num, den, static_cast<std::size_t>(count), pool);
                if (!k::is_integer_one(pool, scale)) {
                    if (has_singular_point(scale, pool, &zd())) return std::unexpected(SeriesError::not_analytic());
                    for (ExprId& c : out.coeffs)
                        if (!k::is_integer_zero(pool, c)) c = simp(pool.mul({scale, c}), pool);
                }
                return out;
            }
        }
    }
    // Exact rational coefficients come from power-series arithmetic, whose
    // cost does not grow with the size of the derivatives; the factors free
    // of h scale them as on the rational route.
    RationalExpansion fast = rational_expansion(e, h, order, pool, positive);
    bool scaled = false;
    if (fast.status == RationalExpansion::Status::Outside) {
        std::vector<ExprId> free, dependent;
        for (ExprId f : flatten_mul_factors(e, pool)) (contains_var(f, h, pool) ? dependent : free).push_back(f);
        if (!free.empty() && !dependent.empty()) {
            scale = free.size() == 1 ? free[0] : pool.mul(free);
            fast = rational_expansion(dependent.size() == 1 ? dependent[0] : pool.mul(dependent), h, order, pool,
                                      positive);
            scaled = true;
        }
    }
    if (fast.status != RationalExpansion::Status::Outside && scaled) {
        if (zd().decide(scale) == zero::ZeroAnswer::Zero) {
            out.coeffs = {pool.integer(0)};
            return out;
        }
        if (has_singular_point(scale, pool, &zd())) return std::unexpected(SeriesError::not_analytic());
    }
    if (fast.status == RationalExpansion::Status::Singular) return std::unexpected(SeriesError::not_analytic());
    if (fast.status == RationalExpansion::Status::Ok) {
        out.valuation = static_cast<std::int32_t>(fast.low);
        out.coeffs.reserve(fast.coeffs.size());
        for (const mpq_class& c : fast.coeffs) {
            ExprId q = pool.number(c);
            out.coeffs.push_back(scaled && sgn(c) != 0 ? simp(pool.mul({scale, q}), pool) : q);
        }
        return out;
    }
    // Symbols and constants without a rational value (log(3), sin(3)) are
    // parameters of the same arithmetic, which keeps Laurent expansions and
    // expansions at ±∞ that repeated differentiation cannot start at a pole.
    SymbolicExpansion sym = symbolic_expansion(e, h, order, pool, positive);
    if (sym.status == RationalExpansion::Status::Singular) return std::unexpected(SeriesError::not_analytic());
    // Repeated differentiation would not do with less.
    if (sym.status == RationalExpansion::Status::TooLarge)
        return std::unexpected(SeriesError::coefficients_too_large());
    if (sym.status == RationalExpansion::Status::Ok) {
        out.valuation = static_cast<std::int32_t>(sym.low);
        out.coeffs = std::move(sym.coeffs);
        out.nonzero = std::move(sym.nonzero);
        return out;
    }
    auto cs = taylor_by_derivatives(e, h, order, pool, zd());
    if (!cs) return std::unexpected(cs.error());
    out.coeffs = std::move(*cs);
    return out;
}

namespace {

// The expansion at 0 that the arithmetic over Q finds for every part of the
// expression, where it finds one: the series is unique, so it is the one
// taylor_coefficients gives, and finding it shows that the expression has a
// value near 0, without a cut or a relation there, so that none of the
// checks the other routes need is made. Within the depth bound, as a path
// from the root passes each part at most once.
std::optional<TaylorExpansion> exact_at_zero(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                             const ExprPool& pool) {
    if (order == 0 || order > kMaxSeriesOrder || !k::is_integer_zero(pool, point)) return std::nullopt;
    const auto* sym = std::get_if<k::Symbol>(&pool.node(var));
    if (sym == nullptr || k::is_infinity_symbol(pool, var) || pool.is_imaginary_unit(var)) return std::nullopt;
    const bool positive = sym->domain == k::Domain::Positive || sym->domain == k::Domain::NonNegative;
    // The nodes that the other routes make before any coefficient, in the
    // order they make them: the pool orders the factors and terms of the
    // answer by id, which must not depend on the route taken. Made only once
    // this route has its answer, as the others make them later.
    auto other_routes_nodes = [](const ExprPool& p) {
        p.pos_infinity();
        p.integer(0);
        p.mul({p.integer(-1), p.imaginary_unit()});
        p.integer(1);
    };
    ExactExpansion r = exact_expansion(expr, var, order, pool, positive, kMaxCalculusDepth - 1, other_routes_nodes);
    if (r.status != RationalExpansion::Status::Ok) return std::nullopt;
    TaylorExpansion t;
    t.base = var;
    t.valuation = static_cast<std::int32_t>(r.low);
    t.coeffs = std::move(r.coeffs);
    return t;
}

}  // namespace

std::expected<ExprId, SeriesError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                          const ExprPool& pool) {
    std::optional<TaylorExpansion> exact = exact_at_zero(expr, var, point, order, pool);
    // ∞ and constants without a value (log 0) would be carried as symbols,
    // and ∞ − ∞ cancel to 0 among the coefficients.
    if (!exact && !zero::has_value(expr, pool)) return std::unexpected(SeriesError::not_analytic());
    auto t = exact ? std::expected<TaylorExpansion, SeriesError>(std::move(*exact))
                   : taylor_coefficients(expr, var, point, order, pool);
    if (!t) return std::unexpected(t.error());
    // At ±∞ the powers of the base 1/x (or -1/x) are written as powers of x.
    const bool at_neg_inf = is_neg_infinity(point, pool);
    const bool at_inf = at_neg_inf || is_infinity(point, pool);
    auto power_of = [&](std::int64_t e) {
        if (at_inf) e = -e;
        ExprId b = at_inf ? var : t->base;
        // The pool keeps the ids of small integers at hand.
        ExprId k = e >= std::numeric_limits<std::int32_t>::min() && e <= std::numeric_limits<std::int32_t>::max()
                       ? pool.integer(static_cast<std::int32_t>(e))
                       : pool.integer_i64(e);
        return e == 1 ? b : e == 0 ? pool.integer(1) : pool.pow(b, k);
    };
    std::vector<ExprId> terms;
    terms.reserve(t->coeffs.size() + 1);
    std::optional<zero::ZeroDecider> zd;
    for (std::size_t j = 0; j < t->coeffs.size(); ++j) {
        ExprId c = t->coeffs[j];
        if (k::is_integer_zero(pool, c)) continue;
        const k::Tag tag = pool.tag(c);
        const bool number = tag == k::Tag::Integer || tag == k::Tag::Rational;
        if (!number && !(j < t->nonzero.size() && t->nonzero[j])) {
            if (!zd) zd.emplace(pool);
            if (zd->decide(c) == zero::ZeroAnswer::Zero) continue;
        }
        std::int64_t e = static_cast<std::int64_t>(t->valuation) + static_cast<std::int64_t>(j);
        if (at_neg_inf && e % 2 != 0) c = simp(pool.mul({pool.integer(-1), c}), pool);
        terms.push_back(pool.mul({c, power_of(e)}));
    }
    // The order term lies past the last coefficient: a Laurent expansion
    // carries `order` coefficients from its valuation on.
    std::int64_t big = t->valuation >= 0 ? order
                                         : static_cast<std::int64_t>(t->valuation) +
                                               static_cast<std::int64_t>(t->coeffs.size());
    terms.push_back(pool.big_o(power_of(big)));
    return pool.add(std::move(terms));
}

}  // namespace quenlith::calculus
