#include "calculus/series.hpp"

#include "base/hash_map.hpp"

#include <limits>

#include "calculus/branch_cuts.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/series_constants.hpp"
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
        // with symbols stay generic in them, but not their constant parts:
        // a/h for a hidden zero h is no coefficient, whatever a is.
        if (has_symbols(value, pool) ? !zero::has_value(value, pool) : !proven_defined(value, pool))
            return std::unexpected(SeriesError::not_analytic());
        if (i == n) break;
        ExprId inv = pool.rational_big(1, fact);
        out.push_back(simp(pool.mul({value, inv}), pool));
        auto d = diff::diff(cur, h, pool);
        if (!d) return std::unexpected(SeriesError::from_diff(d.error()));
        cur = d->value;
        if (dag_size(cur, pool, kMaxDerivativeNodes) > kMaxDerivativeNodes)
            return std::unexpected(SeriesError::coefficients_too_large());
    }
    return out;
}

// What the routes below ask the zero decision about the parts free of h,
// answered by it.
class ExactQuestions {
public:
    explicit ExactQuestions(const ExprPool& pool) : pool_(pool) {}
    // Most expansions never ask; the decider is made on the first question.
    zero::ZeroDecider& zd() {
        if (!zd_) zd_.emplace(pool_);
        return *zd_;
    }
    bool gave_up() const { return false; }
    // Whether the constant factor that zero() let pass last is shown nonzero.
    bool scale_shown_nonzero() const { return false; }
    bool zero(ExprId scale) { return zd().decide(scale) == zero::ZeroAnswer::Zero; }
    bool singular(ExprId scale) { return has_singular_point(scale, pool_, &zd()); }
    RationalExpansion whole(ExprId e, ExprId h, std::uint32_t order, bool positive) {
        return rational_expansion(e, h, order, pool_, positive);
    }
    RationalExpansion part(ExprId e, ExprId h, std::uint32_t order, bool positive) {
        return rational_expansion(e, h, order, pool_, positive);
    }
    SymbolicExpansion symbolic(ExprId e, ExprId h, std::uint32_t order, bool positive) {
        return symbolic_expansion(e, h, order, pool_, positive);
    }

private:
    const ExprPool& pool_;
    std::optional<zero::ZeroDecider> zd_;
};

// The same questions answered by ConstantProofs first, and by the exact
// decision where they leave one open, for an expression of the shape
// quick_shape reads; a route that finds nothing here gives the routes up.
class QuickQuestions {
public:
    // `numbers_outside`: the arithmetic over Q ran over the whole
    // expression and found no expansion.
    QuickQuestions(const ExprPool& pool, ConstantProofs& proofs, bool numbers_outside)
        : pool_(pool), proofs_(proofs), numbers_outside_(numbers_outside) {}
    bool gave_up() const { return gave_up_; }
    bool scale_shown_nonzero() const { return scale_nonzero_; }
    bool zero(ExprId scale) {
        scale_nonzero_ = proofs_.nonzero(scale);
        return !scale_nonzero_ && proofs_.decider().decide(scale) == zero::ZeroAnswer::Zero;
    }
    // has_singular_point's walk, with no base under a negative or
    // fractional power, nor argument of log or sqrt, shown nonzero first.
    bool singular(ExprId scale) {
        bool open = false;
        k::any_node(pool_, scale, [&](ExprId u) {
            const k::ExprData& d = pool_.node(u);
            if (const auto* p = std::get_if<k::Pow>(&d)) {
                auto r = k::as_rational(pool_, p->exp);
                if (r && sgn(*r) >= 0 && r->get_den() == 1) return false;
                open = !proofs_.nonzero(p->base);
            } else if (const auto* f = std::get_if<k::Func>(&d); f && f->args.size() == 1) {
                const k::Head h = pool_.head(u);
                if (h == k::Head::Gamma) open = true;
                if (h == k::Head::Log || h == k::Head::Sqrt) open = !proofs_.nonzero(f->args[0]);
            }
            return open;
        });
        return open && has_singular_point(scale, pool_, &proofs_.decider());
    }
    // rational_expansion's two readings: the arithmetic over numbers (made
    // already over the whole expression where `numbers_outside`, which the
    // arithmetic over Q makes only where every part free of h is a number),
    // then the one over the parts with a rational value. Where a root held on one
    // side only, both sides would be read again: left to the other route.
    RationalExpansion whole(ExprId e, ExprId h, std::uint32_t order, bool positive) {
        if (!numbers_outside_) return part(e, h, order, positive);
        // Its parts free of h are plain numbers, of which the second reading
        // asks nothing.
        return RationalExpansion{};
    }
    RationalExpansion part(ExprId e, ExprId h, std::uint32_t order, bool positive) {
        bool one_sided = false;
        if (!numbers_reading_fails(e, h, pool_, proofs_)) {
            RationalExpansion r = rational_expansion_by_numbers(e, h, order, pool_, positive, one_sided);
            if (r.status != RationalExpansion::Status::Outside) return r;
        }
        return second(e, h, order, positive, one_sided);
    }
    SymbolicExpansion symbolic(ExprId e, ExprId h, std::uint32_t order, bool positive) {
        QuickExpansion q = quick_symbolic_expansion(e, h, order, pool_, positive, proofs_);
        if (!q.answered) gave_up_ = true;
        return std::move(q.expansion);
    }

private:
    RationalExpansion second(ExprId e, ExprId h, std::uint32_t order, bool positive, bool one_sided) {
        RationalExpansion r = second_reading(e, h, order, pool_, positive, proofs_, one_sided);
        if (r.status == RationalExpansion::Status::Outside && one_sided && !positive) gave_up_ = true;
        return r;
    }

    const ExprPool& pool_;
    ConstantProofs& proofs_;
    bool numbers_outside_;
    bool scale_nonzero_ = false;
    bool gave_up_ = false;
};

// The routes that need no differentiation, in turn: the rational function
// of h times the factors free of it, the arithmetic over Q (with those
// factors aside), the arithmetic over the parameters. True with `out` filled
// where one answers; false where every one steps aside, or the questions
// gave up.
template <class Questions>
std::expected<bool, SeriesError> expand_by_routes(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool,
                                                  bool positive, TaylorExpansion& out, Questions& q) {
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
            if (num.empty() || q.zero(scale)) {
                if (q.gave_up()) return false;
                out.coeffs = {pool.integer(0)};
                return true;
            }
            if (q.gave_up()) return false;
            std::size_t vn = lowest_nonzero(num), vd = lowest_nonzero(den);
            if (vd < den.size()) {
                num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(vn));
                den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(vd));
                std::int64_t kk = static_cast<std::int64_t>(vn) - static_cast<std::int64_t>(vd);
                out.valuation = static_cast<std::int32_t>(kk);
                std::int64_t count = kk >= 0 ? static_cast<std::int64_t>(order) - kk : order;
                if (count > 0) out.coeffs = quotient_coefficients(num, den, static_cast<std::size_t>(count), pool);
                if (!k::is_integer_one(pool, scale)) {
                    const bool singular = q.singular(scale);
                    if (q.gave_up()) return false;
                    if (singular) return std::unexpected(SeriesError::not_analytic());
                    for (ExprId& c : out.coeffs)
                        if (!k::is_integer_zero(pool, c)) c = simp(pool.mul({scale, c}), pool);
                    // A nonzero number times the nonzero factor.
                    if (q.scale_shown_nonzero())
                        for (ExprId c : out.coeffs) out.nonzero.push_back(!k::is_integer_zero(pool, c));
                }
                return true;
            }
        }
    }
    // Exact rational coefficients come from power-series arithmetic, whose
    // cost does not grow with the size of the derivatives; the factors free
    // of h scale them as on the rational route.
    RationalExpansion fast = q.whole(e, h, order, positive);
    if (q.gave_up()) return false;
    bool scaled = false;
    if (fast.status == RationalExpansion::Status::Outside) {
        std::vector<ExprId> free, dependent;
        for (ExprId f : flatten_mul_factors(e, pool)) (contains_var(f, h, pool) ? dependent : free).push_back(f);
        if (!free.empty() && !dependent.empty()) {
            scale = free.size() == 1 ? free[0] : pool.mul(free);
            fast = q.part(dependent.size() == 1 ? dependent[0] : pool.mul(dependent), h, order, positive);
            if (q.gave_up()) return false;
            scaled = true;
        }
    }
    if (fast.status != RationalExpansion::Status::Outside && scaled) {
        const bool zero = q.zero(scale);
        if (q.gave_up()) return false;
        if (zero) {
            out.coeffs = {pool.integer(0)};
            return true;
        }
        const bool singular = q.singular(scale);
        if (q.gave_up()) return false;
        if (singular) return std::unexpected(SeriesError::not_analytic());
    }
    if (fast.status == RationalExpansion::Status::Singular) return std::unexpected(SeriesError::not_analytic());
    if (fast.status == RationalExpansion::Status::Ok) {
        out.valuation = static_cast<std::int32_t>(fast.low);
        out.coeffs.reserve(fast.coeffs.size());
        for (const mpq_class& c : fast.coeffs) {
            ExprId v = pool.number(c);
            out.coeffs.push_back(scaled && sgn(c) != 0 ? simp(pool.mul({scale, v}), pool) : v);
            if (scaled && q.scale_shown_nonzero()) out.nonzero.push_back(sgn(c) != 0);
        }
        return true;
    }
    // Symbols and constants without a rational value (log(3), sin(3)) are
    // parameters of the same arithmetic, which keeps Laurent expansions and
    // expansions at ±∞ that repeated differentiation cannot start at a pole.
    SymbolicExpansion sym = q.symbolic(e, h, order, positive);
    if (q.gave_up()) return false;
    if (sym.status == RationalExpansion::Status::Singular) return std::unexpected(SeriesError::not_analytic());
    // Repeated differentiation would not do with less.
    if (sym.status == RationalExpansion::Status::TooLarge)
        return std::unexpected(SeriesError::coefficients_too_large());
    if (sym.status == RationalExpansion::Status::Ok) {
        out.valuation = static_cast<std::int32_t>(sym.low);
        out.coeffs = std::move(sym.coeffs);
        out.nonzero = std::move(sym.nonzero);
        return true;
    }
    return false;
}

}  // namespace

std::expected<TaylorExpansion, SeriesError> taylor_coefficients(ExprId expr, ExprId var, ExprId point,
                                                                std::uint32_t order, const ExprPool& pool) {
    SimplifyMemoScope memo(pool);
    if (order == 0) return std::unexpected(SeriesError::invalid_order());
    if (order > kMaxSeriesOrder) return std::unexpected(SeriesError::order_too_large());
    if (expr_depth(expr, pool, kMaxCalculusDepth) > kMaxCalculusDepth ||
        (!k::as_rational(pool, point) && expr_depth(point, pool, kMaxCalculusDepth) > kMaxCalculusDepth))
        return std::unexpected(SeriesError::too_deep());
    if (contains_var(point, var, pool)) return std::unexpected(SeriesError::point_holds_variable());
    ExprId h = pool.internal_symbol("sxp", k::Domain::Real);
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
        // x − a for a number a is the sum of x and the number −a, without the
        // product (−1)·a that simplify would fold.
        const std::optional<mpq_class> a = k::as_rational(pool, point);
        out.base = k::is_integer_zero(pool, point) ? var
                   : a                             ? pool.add({var, pool.number(-*a)})
                                                   : pool.add({var, pool.mul({pool.integer(-1), point})});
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
    ExactQuestions questions(pool);
    auto routed = expand_by_routes(e, h, order, pool, positive, out, questions);
    if (!routed) return std::unexpected(routed.error());
    if (*routed) return out;
    auto cs = taylor_by_derivatives(e, h, order, pool, questions.zd());
    if (!cs) return std::unexpected(cs.error());
    out.coeffs = std::move(*cs);
    return out;
}

namespace {

// The nodes that the other routes make before any coefficient, in the order
// they make them: the pool orders the factors and terms of the answer by id,
// which must not depend on the route taken.
void other_routes_nodes(const ExprPool& p) {
    p.pos_infinity();
    p.integer(0);
    p.mul({p.integer(-1), p.imaginary_unit()});
    p.integer(1);
}

// The expansion taylor_coefficients finds for an expression at 0 whose
// parts free of x are symbols and constants that ConstantProofs reads:
// found route for route as it finds it, with every question it asks the
// zero decision about those parts answered by the proofs, which answer as
// the decision does, and without the checks that cannot fail here. A
// branch cut is left at 0 only where a coefficient of the cut function's
// argument is no real number, which real constants and symbols never give;
// such an expression holds no relation and no power to an exponent with x.
// Nothing where a proof is missing, and the call goes on as before.
std::optional<TaylorExpansion> quick_at_zero(ExprId expr, ExprId var, std::uint32_t order, const ExprPool& pool,
                                             bool positive, bool numbers_outside) {
    if (!quick_shape(expr, var, pool, kMaxCalculusDepth - 1)) return std::nullopt;
    // What series asks before the other routes, and would refuse on.
    if (!zero::has_value(expr, pool)) return std::nullopt;
    // Before the atoms and coefficients, as the other routes make them.
    other_routes_nodes(pool);
    SimplifyMemoScope memo(pool);
    ConstantProofs proofs(pool, expr, var);
    QuickQuestions questions(pool, proofs, numbers_outside);
    TaylorExpansion out;
    out.base = var;
    auto routed = expand_by_routes(expr, var, order, pool, positive, out, questions);
    if (!routed || !*routed || questions.gave_up()) return std::nullopt;
    return out;
}

}  // namespace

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
    ExactExpansion r = exact_expansion(expr, var, order, pool, positive, kMaxCalculusDepth - 1, other_routes_nodes);
    if (r.status == RationalExpansion::Status::Ok) {
        TaylorExpansion t;
        t.base = var;
        t.valuation = static_cast<std::int32_t>(r.low);
        t.coeffs = std::move(r.coeffs);
        return t;
    }
    if (r.walked && r.status != RationalExpansion::Status::Outside) return std::nullopt;
    return quick_at_zero(expr, var, order, pool, positive,
                         r.walked && r.status == RationalExpansion::Status::Outside && !r.one_sided);
}

namespace {

std::expected<ExprId, SeriesError> series_from(std::optional<TaylorExpansion> exact, ExprId expr, ExprId var,
                                               ExprId point, std::uint32_t order, const ExprPool& pool) {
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
        // The constant term is its coefficient, and a coefficient 1 is no
        // factor: the answer holds nothing that simplify would drop.
        terms.push_back(e == 0 ? c : poly::mul_by_coeff(c, power_of(e), pool));
    }
    // The order term lies past the last coefficient: a Laurent expansion
    // carries `order` coefficients from its valuation on.
    std::int64_t big = t->valuation >= 0 ? order
                                         : static_cast<std::int64_t>(t->valuation) +
                                               static_cast<std::int64_t>(t->coeffs.size());
    terms.push_back(pool.big_o(power_of(big)));
    // A series that vanishes to the order asked is its order term alone.
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

}  // namespace

std::expected<ExprId, SeriesError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                          const ExprPool& pool) {
    return series_from(exact_at_zero(expr, var, point, order, pool), expr, var, point, order, pool);
}

std::expected<ExprId, SeriesError> series_by_other_routes(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                                          const ExprPool& pool) {
    return series_from(std::nullopt, expr, var, point, order, pool);
}

}  // namespace quenlith::calculus
