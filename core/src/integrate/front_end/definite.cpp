// Definite integration: the antiderivative between the bounds, split at every
// point of the range where the integrand or the antiderivative may be
// singular or discontinuous, with one-sided limits at those points.

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <variant>
#include <vector>

#include "ball/ball_env.hpp"
#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "calculus/limit.hpp"
#include "calculus/limit_predicates.hpp"
#include "calculus/root_sum.hpp"
#include "field/number_field.hpp"
#include "integrate/algebraic/parametrize.hpp"
#include "integrate/front_end/integrate.hpp"
#include "integrate/front_end/parameter_zeros.hpp"
#include "integrate/front_end/real_form.hpp"
#include "integrate/risch/derivative.hpp"
#include "integrate/risch/linear_form.hpp"
#include "integrate/risch/rational_integrate.hpp"
#include "integrate/risch/walk.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/fold.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/qpoly_ball.hpp"
#include "poly/real_point.hpp"
#include "poly/real_roots.hpp"
#include "simplify/engine.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::front_end {

using kernel::DerivedResult;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;
using kernel::HeadSet;
using poly::QPoly;
using risch::irreducible_factors_over_q;
using risch::walk_once;

namespace {

using poly::algebraic_point;
using poly::constant_point;
using poly::rational_point;
using Point = poly::RealPoint;

constexpr std::uint32_t kFirstPrec = poly::kRealPointFirstPrec;
constexpr std::uint32_t kLastPrec = poly::kRealPointLastPrec;

// An end of a range: ±∞, or a point, left out of the range when open.
struct End {
    int inf = 0;
    Point at;
    bool open = false;
};

End infinite_end(int sign) {
    End e;
    e.inf = sign;
    return e;
}

End finite_end(const Point& p, bool open = false) {
    End e;
    e.at = p;
    e.open = open;
    return e;
}

// What is shared by the questions of one call: the pool, the variable, the
// range, the zero decision and the algebraic numbers.
struct Context {
    const ExprPool& pool;
    ExprId x;
    End lo, hi;
    zero::ZeroDecider z;
    poly::RealRootTable roots;

    Context(const ExprPool& p, ExprId var) : pool(p), x(var), z(p), roots(p) {}

    // -1, 0 or 1; nothing when the balls cannot tell and equality is not
    // decided.
    std::optional<int> compare(const Point& a, const Point& b) {
        // Only a constant can be equal to a point the balls do not part.
        if ((a.kind == Point::Constant || b.kind == Point::Constant) && a.expr && b.expr &&
            z.decide_equal(*a.expr, *b.expr) == zero::ZeroAnswer::Zero)
            return 0;
        return roots.compare(a, b);
    }

    std::optional<std::pair<mpq_class, mpq_class>> enclose(const Point& p, std::uint32_t prec) {
        return roots.enclose(p, prec);
    }

    std::optional<int> compare(const Point& p, const End& e) {
        if (e.inf != 0) return -e.inf;
        return compare(p, e.at);
    }

    std::optional<bool> in_range(const Point& p) {
        auto a = compare(p, lo), b = compare(p, hi);
        if (!a || !b) return std::nullopt;
        return (*a > 0 || (*a == 0 && !lo.open)) && (*b < 0 || (*b == 0 && !hi.open));
    }

    bool bounded() const { return lo.inf == 0 && hi.inf == 0; }

    // Rational numbers at or beyond the ends of a bounded range.
    std::optional<std::pair<mpq_class, mpq_class>> outer() {
        auto a = enclose(lo.at, kFirstPrec), b = enclose(hi.at, kFirstPrec);
        if (!a || !b) return std::nullopt;
        return std::pair{a->first, b->second};
    }

    std::string text(const Point& p) {
        if (p.kind == Point::Rational) return fmt_plain(pool, pool.number(p.q));
        if (p.expr) return fmt_plain(pool, *p.expr);
        const auto& e = roots.at(p.poly);
        return fmt::format("the root of {} in [{}, {}]", fmt_plain(pool, poly::qpoly_to_expr(e.q, x, pool)),
                           fmt_plain(pool, pool.number(e.roots[p.index].lo)),
                           fmt_plain(pool, pool.number(e.roots[p.index].hi)));
    }
    std::string text(const End& e) {
        if (e.inf != 0) return e.inf > 0 ? "\u221e" : "-\u221e";
        return text(e.at);
    }
    std::string range_text() { return fmt::format("[{}, {}]", text(lo), text(hi)); }

    std::optional<ExprId> value_of(const Point& p) {
        if (p.kind == Point::Rational) return pool.number(p.q);
        return p.expr;
    }

    // e at a point that has an exact value.
    ExprId at(ExprId e, const Point& p) {
        auto v = value_of(p);
        if (!v) panic("integrate_definite: a point without an exact value is substituted");
        return subs_var(e, x, *v, pool);
    }
};

// The points of the range where an expression may be singular or
// discontinuous: zeros of bases under negative or fractional powers, of log
// and root arguments, poles of tan and gamma, jumps of step functions, and
// the real roots at which a RootSum of logarithms is singular. What cannot
// be located is named in `undecided`.
class Finder {
public:
    explicit Finder(Context& c) : c_(c) {}

    std::vector<Point> points;
    std::optional<std::string> undecided;
    // A RootSum of the antiderivative is singular in the range.
    std::optional<ExprId> root_sum_pole;
    // For a path off the real line: every part that is not entire is
    // undecided.
    bool entire_only = false;

    // Whether a takes real values over the range, from its shape.
    bool real(ExprId a) { return real_valued(a); }

    void walk(ExprId root) {
        std::vector<ExprId> stack{root};
        while (!stack.empty() && !undecided) {
            poll_cancel();
            const ExprId e = stack.back();
            stack.pop_back();
            if (free(e) || !walked_.insert(e).second) continue;
            const auto& d = c_.pool.node(e);
            if (entire_only && !entire(e, d)) return fail(fmt_plain(c_.pool, e));
            if (const auto* p = std::get_if<kernel::Pow>(&d)) {
                if (auto r = kernel::as_rational(c_.pool, p->exp); r && free(p->exp)) {
                    if (sgn(*r) < 0) zeros(p->base);
                    if (r->get_den() != 1) {
                        zeros(p->base);
                        need_real(p->base);
                    }
                } else if (!std::holds_alternative<kernel::Integer>(c_.pool.node(p->exp))) {
                    zeros(p->base);
                    need_real(p->base);
                }
                stack.push_back(p->base);
                stack.push_back(p->exp);
            } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
                if (f->args.size() != 1) return fail("the function " + f->name + " of several arguments");
                func(c_.pool.head(e), f->name, f->args[0]);
                stack.push_back(f->args[0]);
            } else if (const auto* a = std::get_if<kernel::Add>(&d)) {
                stack.insert(stack.end(), a->terms.begin(), a->terms.end());
            } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
                stack.insert(stack.end(), m->factors.begin(), m->factors.end());
            } else if (std::holds_alternative<kernel::RootSum>(d)) {
                root_sum(e);
            } else if (!std::holds_alternative<kernel::Symbol>(d)) {
                return fail(fmt_plain(c_.pool, e));
            }
        }
    }

private:
    // The questions on the parts of an argument recurse into its parts; an
    // argument nested deeper than this is not located.
    static constexpr int kMaxNesting = 200;
    struct Nesting {
        explicit Nesting(int& n) : n_(n) { ++n_; }
        ~Nesting() { --n_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        int& n_;
    };

    Context& c_;
    int nesting_ = 0;
    poly::FreeMemo free_memo_;
    SafeHashSet<ExprId> walked_, zeros_done_;
    SafeHashMap<ExprId, bool> real_memo_;
    SafeHashMap<ExprId, std::unique_ptr<ball::BoundedOn>> reciprocals_;

    bool free(ExprId e) { return poly::is_free_of_memo(e, c_.x, c_.pool, free_memo_); }

    // Sums, products, powers with exponents in N and the functions without
    // poles or cuts in the plane.
    bool entire(ExprId e, const kernel::ExprData& d) {
        if (std::holds_alternative<kernel::Add>(d) || std::holds_alternative<kernel::Mul>(d) ||
            std::holds_alternative<kernel::Symbol>(d))
            return true;
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto k = kernel::as_integer(c_.pool, p->exp);
            return k && sgn(*k) >= 0;
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            return f->args.size() == 1 && kernel::is_entire(c_.pool.head(e));
        }
        return false;
    }

    void fail(std::string what) {
        if (!undecided) undecided = std::move(what);
    }

    void add(const Point& p) {
        auto in = c_.in_range(p);
        if (!in) return fail(c_.text(p));
        if (!*in) return;
        for (const Point& q : points) {
            auto k = c_.compare(p, q);
            if (!k) return fail(c_.text(p));
            if (*k == 0) return;
        }
        if (points.size() >= kMaxDefinitePoints)
            return fail(fmt::format("more than {} points where it may be singular", kMaxDefinitePoints));
        points.push_back(p);
    }

    void func(Head head, const std::string& name, ExprId u) {
        if (free(u)) return;
        const ExprPool& pool = c_.pool;
        auto shifted = [&](const mpq_class& k) { return pool.add({u, pool.number(-k)}); };
        if (head == Head::Log || head == Head::Sqrt || head == Head::Cbrt) {
            zeros(u);
            need_real(u);
        } else if (head == Head::Atan || head == Head::Tanh) {
            // Their cuts and poles lie off the real line.
            need_real(u, true);
        } else if (head == Head::Asin || head == Head::Acos) {
            zeros(shifted(1));
            zeros(shifted(-1));
            need_real(u, true);
        } else if (head == Head::Tan) {
            zeros(pool.func(Head::Cos, {u}));
            need_real(u, true);
        } else if (head == Head::Sign || head == Head::Heaviside) {
            zeros(u);
            need_real(u, true);
        } else if (head == Head::Gamma || head == Head::Floor || head == Head::Ceil || head == Head::Round) {
            need_real(u, true);
            auto span = value_span(u);
            if (!span) return fail(fmt_plain(pool, pool.func(head, {u})));
            const mpq_class half = head == Head::Round ? mpq_class(1, 2) : mpq_class(0);
            mpz_class k0, k1;
            mpz_fdiv_q(k0.get_mpz_t(), mpq_class(span->first - half).get_num_mpz_t(),
                       mpq_class(span->first - half).get_den_mpz_t());
            mpz_cdiv_q(k1.get_mpz_t(), mpq_class(span->second - half).get_num_mpz_t(),
                       mpq_class(span->second - half).get_den_mpz_t());
            if (head == Head::Gamma && k1 > 0) k1 = 0;
            if (k1 >= k0 && k1 - k0 >= static_cast<long>(kMaxIntegerCrossings))
                return fail(fmt::format("{}, which passes more than {} integers", fmt_plain(pool, pool.func(head, {u})),
                                        kMaxIntegerCrossings));
            for (mpz_class k = k0; k <= k1; ++k) zeros(shifted(mpq_class(k) + half));
        } else if (!kernel::is_entire(head) && head != Head::Abs) {
            fail(fmt_plain(pool, pool.func(name, {u})));
        }
    }

    // A rational interval holding every value of u on the range.
    std::optional<std::pair<mpq_class, mpq_class>> value_span(ExprId u) {
        if (!c_.bounded()) return std::nullopt;
        auto o = c_.outer();
        if (!o) return std::nullopt;
        ball::BallEnv env(kFirstPrec, ball::BallFunctions::All);
        env.bind(c_.x, poly::rational_interval_ball(o->first, o->second, kFirstPrec));
        auto b = env.eval(u, c_.pool);
        if (!b) return std::nullopt;
        return poly::rational_ends(*b);
    }

    // Adds the real zeros of a in the range.
    void zeros(ExprId a) {
        if (undecided || free(a) || !zeros_done_.insert(a).second) return;
        Nesting guard(nesting_);
        if (nesting_ > kMaxNesting) return fail(fmt_plain(c_.pool, a));
        const ExprPool& pool = c_.pool;
        const auto& d = pool.node(a);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            for (ExprId f : m->factors) zeros(f);
            return;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            // A negative power has no zero but the poles the walk finds; b^e
            // with e varying is exp(e·log b).
            auto r = kernel::as_rational(pool, p->exp);
            if (r && sgn(*r) > 0) zeros(p->base);
            if (r || !free(p->exp)) return;
        }
        if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->args.size() == 1) {
            const Head head = pool.head(a);
            if (head == Head::Sqrt || head == Head::Cbrt) return zeros(f->args[0]);
            if (head == Head::Exp) return;
            if (head == Head::Log) return zeros(pool.add({f->args[0], pool.integer(-1)}));
        }
        // re + i·im vanishes only where im does.
        if (!real_valued(a))
            if (auto im = imaginary_part(a)) return zeros(*im);
        if (auto rf = poly::expr_to_ratfn(a, c_.x, pool)) {
            QPoly num = poly::qpoly_trim(rf->first), den = poly::qpoly_trim(rf->second);
            if (num.empty()) return fail(fmt_plain(pool, a));
            if (!den.empty()) num = poly::qpoly_quo(num, poly::qpoly_gcd(num, den));
            return polynomial_zeros(num, a);
        }
        if (auto ab = linear_coefficients(a, c_.x, pool); ab && poly::is_free_of(ab->first, c_.x, pool)) {
            if (c_.z.decide(ab->first) == zero::ZeroAnswer::NonZero) {
                const ExprId at = simplify::simplify(
                                      pool.mul({pool.integer(-1), ab->second, pool.pow(ab->first, pool.integer(-1))}), pool)
                                      .value;
                if (auto q = c_.z.exact_rational(at)) return add(rational_point(*q));
                const Point p = constant_point(at);
                if (c_.enclose(p, kFirstPrec)) return add(p);
            }
        }
        if (square_root_zeros(a)) return;
        exclude(a);
    }

    void polynomial_zeros(const QPoly& num, ExprId a) {
        if (poly::qpoly_degree(num) < 1) return;
        auto factors = irreducible_factors_over_q(num);
        if (!factors) return fail(fmt_plain(c_.pool, a));
        for (const QPoly& q : *factors) {
            if (poly::qpoly_degree(q) == 1) {
                add(rational_point(-q[0]));
                continue;
            }
            auto i = c_.roots.add(q);
            if (!i) return fail(fmt_plain(c_.pool, a));
            const auto& e = c_.roots.at(*i);
            for (std::size_t k = 0; k < e.roots.size(); ++k)
                add(algebraic_point(*i, k, poly::radical_form(q, k, e.roots.size(), c_.pool)));
        }
    }

    // The zeros of a function that is neither a polynomial nor linear: none,
    // by balls that exclude 0 over pieces of the range, or a zero at an end
    // or a midpoint that the zero decision shows, with a monotone piece
    // beside it. Anything else is not located.
    void exclude(ExprId a) {
        const ExprPool& pool = c_.pool;
        auto excludes = [&](ExprId e, const ball::ArbBall& xb) {
            ball::BallEnv env(kFirstPrec, ball::BallFunctions::All);
            env.bind(c_.x, xb);
            auto b = env.eval(e, pool);
            return b && mpfr_number_p(b->mid().get()) && mpfr_number_p(b->rad().get()) && !b->contains(0.0);
        };
        if (!c_.bounded()) {
            if (!excludes(a, ball::ArbBall::whole_line(kFirstPrec)) && !defined_parts_exclude(a, std::nullopt))
                fail(fmt_plain(pool, a));
            return;
        }
        auto zero_at = [&](const Point& p) -> std::optional<bool> {
            const auto v = c_.z.decide(c_.at(a, p));
            if (v == zero::ZeroAnswer::Unknown) return std::nullopt;
            return v == zero::ZeroAnswer::Zero;
        };
        auto o = c_.outer();
        if (!o) return fail(fmt_plain(pool, a));
        bool lo_zero = false, hi_zero = false;
        for (auto [end, flag] : {std::pair{&c_.lo, &lo_zero}, std::pair{&c_.hi, &hi_zero}}) {
            auto z = zero_at(end->at);
            if (!z) return fail(fmt_plain(pool, a));
            *flag = *z;
            if (*z) add(end->at);
        }
        std::optional<ExprId> derivative;
        bool tried_derivative = false;
        auto monotone = [&](const ball::ArbBall& xb) {
            if (!tried_derivative) {
                auto d = risch::derivative(a, c_.x, pool);
                derivative = d ? std::optional<ExprId>(d->value) : std::nullopt;
                tried_derivative = true;
            }
            return derivative && excludes(*derivative, xb);
        };
        struct Piece {
            mpq_class l, r;
            bool l_zero, r_zero;
        };
        std::vector<Piece> stack{{o->first, o->second, lo_zero, hi_zero}};
        std::size_t pieces = 0;
        while (!stack.empty() && !undecided) {
            poll_cancel();
            Piece pc = std::move(stack.back());
            stack.pop_back();
            const ball::ArbBall xb = poly::rational_interval_ball(pc.l, pc.r, kFirstPrec);
            if (excludes(a, xb) || defined_parts_exclude(a, std::pair{pc.l, pc.r})) continue;
            if ((pc.l_zero || pc.r_zero) && monotone(xb)) continue;
            if (++pieces > kMaxZeroExclusionPieces) return fail(fmt_plain(pool, a));
            mpq_class m = (pc.l + pc.r) / 2;
            const bool m_zero = zero_at(rational_point(m)).value_or(false);
            if (m_zero) add(rational_point(m));
            stack.push_back({m, pc.r, m_zero, pc.r_zero});
            stack.push_back({pc.l, std::move(m), pc.l_zero, m_zero});
        }
    }

    // Whether balls of a over [l, r] (the whole line without an interval)
    // that take every root and power on the part of its argument inside the
    // domain exclude 0: the question the plot asks of a stretch between two
    // samples, asked of 1/a. Only for an a shown real over the range, whose
    // radicands are not negative there, so that the values of a at the points
    // of the range lie in those balls (sqrt(1/4 - x^2) on [-1/2, 1/2], whose
    // radicand's ball reaches below 0 at the ends).
    bool defined_parts_exclude(ExprId a, std::optional<std::pair<mpq_class, mpq_class>> piece) {
        if (!real_valued(a)) return false;
        auto it = reciprocals_.find(a);
        if (it == reciprocals_.end())
            it = reciprocals_.emplace(a, std::make_unique<ball::BoundedOn>(c_.pool, c_.pool.pow(a, c_.pool.integer(-1)), c_.x))
                     .first;
        constexpr double kMax = std::numeric_limits<double>::max();
        double l = -kMax, r = kMax;
        if (piece) {
            l = std::nextafter(piece->first.get_d(), -INFINITY);
            r = std::nextafter(piece->second.get_d(), INFINITY);
            if (!std::isfinite(l) || !std::isfinite(r)) return false;
        }
        return (*it->second)(l, r, false);
    }

    // e with its parts free of x that are decided rational numbers written
    // as those numbers (sqrt(4/3)^2 as 4/3), so that a norm with such
    // coefficients is read as the rational function it is.
    ExprId rational_constants(ExprId e) {
        const ExprPool& pool = c_.pool;
        auto expand = [&](ExprId id, const kernel::ExprData&) -> kernel::FoldStep<ExprId> {
            if (free(id)) {
                auto q = c_.z.exact_rational(id);
                return kernel::FoldStep<ExprId>::of(q ? pool.number(*q) : id);
            }
            return kernel::FoldStep<ExprId>::over(kernel::children(pool, id));
        };
        auto combine = [&](ExprId id, const kernel::ExprData& d, std::span<const ExprId> v) -> std::optional<ExprId> {
            std::vector<ExprId> kids(v.begin(), v.end());
            if (kids == kernel::children(pool, id)) return id;
            if (std::holds_alternative<kernel::Add>(d)) return pool.add(std::move(kids));
            if (std::holds_alternative<kernel::Mul>(d)) return pool.mul(std::move(kids));
            if (std::holds_alternative<kernel::Pow>(d)) return pool.pow(kids[0], kids[1]);
            if (const auto* f = std::get_if<kernel::Func>(&d)) return pool.func(f->name, std::move(kids));
            return id;
        };
        return kernel::fold_once<ExprId>(e, pool, expand, combine).value_or(e);
    }

    // The zeros of a = p + q·sqrt(u) lie among those of its norm p^2 - q^2·u,
    // which holds one square root less, and the points where p or q is
    // singular; each that lies in the range is checked in a. Exact over an
    // infinite range too, which balls cannot bisect. False when a holds
    // another radical than one square root of a radicand with x, or the
    // candidates are not all located and decided.
    bool square_root_zeros(ExprId a) {
        const ExprPool& pool = c_.pool;
        const ExprId g = normalise_integrand(a, c_.x, pool);
        auto rad = algebraic::unique_radical(g, c_.x, pool);
        if (!rad || rad->index != 2) return false;
        auto form = risch::linear_form(g, pool.func(Head::Sqrt, {rad->radicand}), rad->radicand, pool);
        if (!form) return false;
        // The form is built without simplification: 0·(x + 1) still holds x.
        const ExprId fp = rational_constants(simplify::simplify(form->p, pool).value),
                     fq = rational_constants(simplify::simplify(form->q, pool).value);
        // Multiplied out, so that (2x - sqrt(12))^2 - 4·(x^2 + 3) is read as the
        // linear function it is.
        const ExprId norm =
            simplify::simplify(
                rational_constants(
                    simplify::simplify_expanded(
                        pool.add({pool.mul({fp, fp}), pool.mul({pool.integer(-1), fq, fq, rad->radicand})}), pool)
                        .value),
                pool)
                .value;
        if (c_.z.decide(norm) != zero::ZeroAnswer::NonZero && poly::is_free_of(norm, c_.x, pool)) return false;
        Finder candidates(c_);
        candidates.zeros(norm);
        candidates.walk(fp);
        candidates.walk(fq);
        if (candidates.undecided) return false;
        std::vector<Point> found;
        for (const Point& pt : candidates.points) {
            if (auto v = c_.value_of(pt)) {
                const ExprId at = subs_var(a, c_.x, *v, pool);
                if (zero::known_undefined(at, pool)) {
                    found.push_back(pt);
                    continue;
                }
                const auto z = c_.z.decide(at);
                if (z == zero::ZeroAnswer::Zero) found.push_back(pt);
                if (z != zero::ZeroAnswer::Unknown) continue;
            }
            auto iv = c_.enclose(pt, kFirstPrec);
            if (!iv || !defined_parts_exclude(a, *iv)) return false;
        }
        for (const Point& pt : found) add(pt);
        return true;
    }

    // An argument of a function with a branch cut: real, or, for a cut on the
    // negative real axis (log and roots), re + i·im with re and im real,
    // which meets the cut only where im vanishes.
    void need_real(ExprId a, bool strict = false) {
        if (real_valued(a)) return;
        if (!strict)
            if (auto im = imaginary_part(a)) return zeros(*im);
        fail(fmt_plain(c_.pool, a) + ", which may take complex values across a branch cut,");
    }

    // c for a factor i·c with c real over the range: i itself, or the square
    // root of a real base that is negative there, i·sqrt(−b).
    std::optional<ExprId> imaginary_factor(ExprId e) {
        const ExprPool& pool = c_.pool;
        if (pool.is_imaginary_unit(e)) return pool.integer(1);
        std::optional<ExprId> b = kernel::unary_func_arg(pool, e, Head::Sqrt);
        if (const auto* p = std::get_if<kernel::Pow>(&pool.node(e)); p && kernel::as_rational(pool, p->exp) == mpq_class(1, 2))
            b = p->base;
        if (!b) return std::nullopt;
        if (kernel::as_rational(pool, *b) == mpq_class(-1)) return pool.integer(1);
        const ExprId minus_b = simplify::simplify(pool.mul({pool.integer(-1), *b}), pool).value;
        if (!real_valued(*b) || !positive(minus_b)) return std::nullopt;
        return pool.func(Head::Sqrt, {minus_b});
    }

    // im for a = re + i·im, re and im real-valued and one factor of each term
    // that is not real an imaginary factor; nothing for another shape.
    std::optional<ExprId> imaginary_part(ExprId a) {
        const ExprPool& pool = c_.pool;
        std::vector<ExprId> terms{a}, im;
        if (const auto* ad = std::get_if<kernel::Add>(&pool.node(a))) terms = ad->terms;
        for (ExprId t : terms) {
            if (real_valued(t)) continue;
            std::vector<ExprId> factors{t};
            if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) factors = m->factors;
            std::vector<ExprId> rest;
            bool seen = false;
            for (ExprId f : factors) {
                if (real_valued(f)) {
                    rest.push_back(f);
                    continue;
                }
                auto c = seen ? std::nullopt : imaginary_factor(f);
                if (!c) return std::nullopt;
                seen = true;
                rest.push_back(*c);
            }
            im.push_back(rest.size() == 1 ? rest[0] : pool.mul(rest));
        }
        if (im.empty()) return std::nullopt;
        return im.size() == 1 ? im[0] : pool.add(im);
    }

    // Whether a takes real values over the range, from its shape.
    bool real_valued(ExprId a) {
        if (auto it = real_memo_.find(a); it != real_memo_.end()) return it->second;
        Nesting guard(nesting_);
        // Past the bound a part is not shown real, which only refuses.
        const bool r = nesting_ <= kMaxNesting && compute_real(a);
        real_memo_.emplace(a, r);
        return r;
    }

    bool compute_real(ExprId a) {
        const ExprPool& pool = c_.pool;
        const auto& d = pool.node(a);
        if (std::holds_alternative<kernel::Integer>(d) || std::holds_alternative<kernel::Rational>(d) ||
            std::holds_alternative<kernel::Float>(d))
            return true;
        if (const auto* s = std::get_if<kernel::Symbol>(&d)) {
            if (a == c_.x) return true;
            if (a == pool.pos_infinity() || pool.is_imaginary_unit(a)) return false;
            return s->domain != kernel::Domain::Complex;
        }
        if (const auto* ad = std::get_if<kernel::Add>(&d))
            return std::all_of(ad->terms.begin(), ad->terms.end(), [&](ExprId t) { return real_valued(t); });
        if (const auto* m = std::get_if<kernel::Mul>(&d))
            return std::all_of(m->factors.begin(), m->factors.end(), [&](ExprId t) { return real_valued(t); });
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            if (std::holds_alternative<kernel::Integer>(pool.node(p->exp))) return real_valued(p->base);
            return real_valued(p->base) && real_valued(p->exp) && positive(p->base);
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() != 1 || !real_valued(f->args[0])) return false;
            const ExprId u = f->args[0];
            static constexpr HeadSet kReal{Head::Exp,  Head::Sin,   Head::Cos,  Head::Tan,   Head::Sinh,      Head::Cosh,
                                           Head::Tanh, Head::Atan,  Head::Erf,  Head::Erfc,  Head::Abs,       Head::Sign,
                                           Head::Floor, Head::Ceil, Head::Round, Head::Heaviside, Head::Gamma};
            const Head head = pool.head(a);
            if (kReal.contains(head)) return true;
            if (head == Head::Log || head == Head::Sqrt || head == Head::Cbrt) return positive(u);
            if (head == Head::Asin || head == Head::Acos) {
                auto span = free(u) ? std::optional<std::pair<mpq_class, mpq_class>>{} : value_span(u);
                return span && span->first >= -1 && span->second <= 1;
            }
        }
        return false;
    }

    // Whether b > 0 over the range, but at isolated points where it is 0.
    bool positive(ExprId b) {
        const ExprPool& pool = c_.pool;
        if (free(b)) {
            if (auto q = c_.z.exact_rational(b)) return sgn(*q) >= 0;
            return calculus::decided_sign(b, pool) == 1;
        }
        if (auto rf = poly::expr_to_ratfn(b, c_.x, pool)) {
            QPoly n = poly::qpoly_trim(rf->first), dn = poly::qpoly_trim(rf->second);
            if (n.empty() || dn.empty()) return false;
            // No root inside the open range, and positive at one point of it.
            Finder inner(c_);
            End lo = c_.lo, hi = c_.hi;
            c_.lo.open = c_.hi.open = true;
            inner.polynomial_zeros(poly::qpoly_mul(n, dn), b);
            std::optional<mpq_class> sample;
            if (inner.points.empty() && !inner.undecided) {
                if (c_.lo.inf == 0 && c_.hi.inf == 0) {
                    if (auto o = c_.outer()) {
                        // the outer rationals bracket the range; a point strictly
                        // between the ends is needed
                        auto a = c_.enclose(c_.lo.at, kLastPrec), z = c_.enclose(c_.hi.at, kLastPrec);
                        if (a && z && a->second < z->first) sample = (a->second + z->first) / 2;
                    }
                } else if (c_.lo.inf == 0) {
                    if (auto a = c_.enclose(c_.lo.at, kFirstPrec)) sample = a->second + 1;
                } else if (c_.hi.inf == 0) {
                    if (auto z = c_.enclose(c_.hi.at, kFirstPrec)) sample = z->first - 1;
                } else {
                    sample = 0;
                }
            }
            c_.lo = lo;
            c_.hi = hi;
            return sample && sgn(poly::qpoly_eval(n, *sample)) * sgn(poly::qpoly_eval(dn, *sample)) > 0;
        }
        if (!c_.bounded()) return false;
        auto o = c_.outer();
        if (!o) return false;
        ball::BallEnv env(kFirstPrec, ball::BallFunctions::All);
        env.bind(c_.x, poly::rational_interval_ball(o->first, o->second, kFirstPrec));
        auto v = env.eval(b, pool);
        return v && mpfr_number_p(v->mid().get()) && mpfr_number_p(v->rad().get()) && poly::sign_of_ball(*v) > 0;
    }

    // A RootSum over the roots t of P of terms c(t)·log(a·x + b(t)), a a
    // nonzero rational: singular at the real values of −b(t)/a, the real roots
    // of ∏ (x + b(t)/a). Where b(t) is not real, a·x + b(t) has a constant
    // imaginary part and never meets the cut of log.
    void root_sum(ExprId e) {
        const ExprPool& pool = c_.pool;
        const auto& rs = std::get<kernel::RootSum>(pool.node(e));
        auto pq = poly::expr_to_qpoly(rs.poly, rs.var, pool);
        if (!pq || poly::qpoly_degree(*pq) < 1 ||
            poly::qpoly_degree(poly::qpoly_gcd(*pq, poly::qpoly_derivative(*pq))) > 0)
            return fail(fmt_plain(pool, e));
        auto shape = calculus::root_sum_logs(e, c_.x, pool);
        if (!shape) return fail(fmt_plain(pool, e));
        for (const auto& lg : shape->logs) {
            // Off the line: a·g + b(t) is real only where b(t) is, and g must
            // be real for that, with its own singular points found.
            if (lg.g != c_.x) {
                if (!real_valued(lg.g)) return fail(fmt_plain(pool, e));
                walk(lg.g);
                if (undecided) return;
            }
            const QPoly at = field::nf_char_poly(field::NumberField(field::Rational{}, *pq), poly::qpoly_scale(lg.b, -1 / lg.a));
            auto factors = irreducible_factors_over_q(at);
            if (!factors) return fail(fmt_plain(pool, e));
            for (const QPoly& q : *factors) {
                std::vector<Point> roots;
                if (poly::qpoly_degree(q) == 1) {
                    roots.push_back(rational_point(-q[0]));
                } else {
                    auto i = c_.roots.add(q);
                    if (!i) return fail(fmt_plain(pool, e));
                    for (std::size_t k = 0; k < c_.roots.at(*i).roots.size(); ++k)
                        roots.push_back(algebraic_point(*i, k, std::nullopt));
                }
                for (const Point& p : roots)
                    if (lg.g == c_.x ? c_.in_range(p).value_or(true) : takes_value(lg.g, p)) root_sum_pole = e;
            }
        }
    }

    // Whether g may take the value v somewhere in the range: the zeros of
    // g - v for a rational v, else whether the span of g's values on a
    // bounded range meets v's interval.
    bool takes_value(ExprId g, const Point& v) {
        if (v.kind == Point::Rational) {
            Finder inner(c_);
            inner.zeros(c_.pool.add({g, c_.pool.number(-v.q)}));
            return inner.undecided || !inner.points.empty();
        }
        auto span = value_span(g);
        auto iv = c_.enclose(v, kFirstPrec);
        return !span || !iv || !(iv->second < span->first || span->second < iv->first);
    }
};

// --- one-sided values of the antiderivative ---

struct Value {
    int inf = 0;  // ±1 for ±∞
    ExprId v = 0;
};

Value as_value(ExprId r, const ExprPool& pool) {
    if (calculus::is_infinity(r, pool)) return Value{1, 0};
    if (calculus::is_neg_infinity(r, pool)) return Value{-1, 0};
    return Value{0, r};
}

// One definite integral: the antiderivative, the analysis of the range and
// the one-sided values.
class Definite {
public:
    Definite(const ExprPool& pool, ExprId x) : pool_(pool), x_(x), c_(pool, x) {}

    // ∫ f from lower to upper with F an antiderivative: ±∞, or the finite
    // terms whose sum is the value.
    using Answer = std::expected<Value, IntegrationError>;

    Answer run(ExprId f, ExprId big_f, ExprId lower, ExprId upper) {
        for (ExprId* e : {&lower, &upper}) {
            auto s = calculus::read_point(*e, pool_);
            if (!s) return error("the bound " + fmt_plain(pool_, *e) + " is not a number, \u221e or -\u221e");
            *e = *s;
        }
        auto a = read_end(lower), b = read_end(upper);
        if (!a || !b) return symbolic(f, big_f, lower, upper);
        auto order = compare_ends(*a, *b);
        if (!order) return error("the order of the bounds " + fmt_plain(pool_, lower) + " and " + fmt_plain(pool_, upper) +
                                 " is not decided");
        if (*order == 0) return Value{0, pool_.integer(0)};
        {
            c_.lo = *order < 0 ? *a : *b;
            c_.hi = *order < 0 ? *b : *a;
            Finder shape(c_);
            real_integrand_ = shape.real(normalise_integrand(f, pool_));
        }
        auto v = *order < 0 ? between(f, big_f, *a, *b) : between(f, big_f, *b, *a);
        if (!v || *order < 0) return v;
        if (v->inf != 0) return Value{-v->inf, 0};
        return Value{0, pool_.mul({pool_.integer(-1), v->v})};
    }

    // Whether the integrand was shown real over a range of real ends: its
    // integral is then a real number.
    bool real_integrand() const { return real_integrand_; }

private:
    const ExprPool& pool_;
    ExprId x_;
    Context c_;
    bool real_integrand_ = false;
    // The range a reflected integral names in its messages: the caller's.
    std::optional<std::string> shown_range_;

    std::string range_text() { return shown_range_ ? *shown_range_ : c_.range_text(); }

    static Answer error(std::string m) {
        return std::unexpected(IntegrationError::not_implemented("integrate_definite: " + m));
    }
    // An integral shown to have no value, as against one not computed.
    static Answer divergent(std::string m) {
        return std::unexpected(IntegrationError::divergent_integral("integrate_definite: " + m));
    }

    bool constant(ExprId b) {
        std::set<std::string> names;
        kernel::collect_symbol_names(pool_, b, names);
        return names.empty();
    }

    std::optional<End> read_end(ExprId b) {
        if (calculus::is_infinity(b, pool_)) return infinite_end(1);
        if (calculus::is_neg_infinity(b, pool_)) return infinite_end(-1);
        if (!constant(b)) return std::nullopt;
        if (auto q = c_.z.exact_rational(b)) return finite_end(rational_point(*q));
        const Point p = constant_point(b);
        if (!c_.enclose(p, kFirstPrec)) return std::nullopt;
        return finite_end(p);
    }

    std::optional<int> compare_ends(const End& a, const End& b) {
        if (a.inf != 0 || b.inf != 0) return a.inf < b.inf ? -1 : a.inf > b.inf;
        return c_.compare(a.at, b.at);
    }

    Answer undecided(const std::string& what) {
        return error("the integrand may be singular between the bounds: " + what + " on " + range_text());
    }

    // Bounds that are not real numbers: the antiderivative between them
    // when nothing in f or F can be singular anywhere they may lie.
    Answer symbolic(ExprId f, ExprId big_f, ExprId lower, ExprId upper) {
        auto span = [&](ExprId b) -> std::pair<End, End> {
            if (auto e = read_end(b)) return {*e, *e};
            End lo = infinite_end(-1), hi = infinite_end(1);
            if (const auto* s = std::get_if<kernel::Symbol>(&pool_.node(b))) {
                if (s->domain == kernel::Domain::Positive || s->domain == kernel::Domain::NonNegative) {
                    lo = finite_end(rational_point(0), s->domain == kernel::Domain::Positive);
                }
            }
            return {lo, hi};
        };
        auto [l1, h1] = span(lower);
        auto [l2, h2] = span(upper);
        auto lower_of = [&](const End& a, const End& b) -> std::optional<End> {
            auto k = compare_ends(a, b);
            if (!k) return std::nullopt;
            if (*k == 0) return a.open ? b : a;
            return *k < 0 ? a : b;
        };
        auto upper_of = [&](const End& a, const End& b) -> std::optional<End> {
            auto k = compare_ends(a, b);
            if (!k) return std::nullopt;
            if (*k == 0) return a.open ? b : a;
            return *k > 0 ? a : b;
        };
        auto lo = lower_of(l1, l2), hi = upper_of(h1, h2);
        if (!lo || !hi) return error("the bounds " + fmt_plain(pool_, lower) + " and " + fmt_plain(pool_, upper) +
                                     " span no decided range");
        c_.lo = *lo;
        c_.hi = *hi;
        Finder find(c_);
        find.entire_only = !real_bound(lower) || !real_bound(upper);
        find.walk(f);
        find.walk(big_f);
        if (find.undecided && find.entire_only)
            return error("a bound is not real, and the integrand or its antiderivative is not entire: " +
                         *find.undecided);
        if (find.undecided) return undecided(*find.undecided);
        if (find.root_sum_pole) return undecided(fmt_plain(pool_, *find.root_sum_pole));
        if (!find.points.empty())
            return error("a bound is not a number, and the integrand or its antiderivative may be singular at " +
                         c_.text(find.points.front()) + " on " + range_text());
        auto at = [&](ExprId b) -> Answer {
            if (calculus::is_infinity(b, pool_)) return limit_at(big_f, infinite_end(1), 0);
            if (calculus::is_neg_infinity(b, pool_)) return limit_at(big_f, infinite_end(-1), 0);
            return Value{0, subs_var(big_f, x_, b, pool_)};
        };
        auto va = at(lower), vb = at(upper);
        if (!va) return va;
        if (!vb) return vb;
        return difference(*va, *vb, "the bounds");
    }

    // Whether a bound stands for a real number: ±∞, a real constant, a
    // symbol of a real domain, or sums, products and integer powers of those.
    bool real_bound(ExprId b) {
        if (calculus::is_signed_infinity(b, pool_) || read_end(b)) return true;
        return !walk_once(b, pool_, [&](ExprId e, const kernel::ExprData& d, std::vector<ExprId>& stack) {
            if (const auto* s = std::get_if<kernel::Symbol>(&d))
                return s->domain == kernel::Domain::Complex || e == pool_.pos_infinity() || pool_.is_imaginary_unit(e);
            if (std::holds_alternative<kernel::Integer>(d) || std::holds_alternative<kernel::Rational>(d)) return false;
            if (const auto* p = std::get_if<kernel::Pow>(&d); p && std::holds_alternative<kernel::Integer>(pool_.node(p->exp))) {
                stack.push_back(p->base);
                return false;
            }
            return true;
        });
    }

    // F(b−) − F(a+) as one value; ∞ − ∞ has none.
    Answer difference(const Value& va, const Value& vb, const std::string& where) {
        if (va.inf != 0 && vb.inf != 0) {
            if (va.inf == vb.inf)
                return divergent("the antiderivative tends to " + std::string(va.inf > 0 ? "\u221e" : "-\u221e") +
                                 " at both " + where);
            return Value{vb.inf, 0};
        }
        if (vb.inf != 0) return Value{vb.inf, 0};
        if (va.inf != 0) return Value{-va.inf, 0};
        return Value{0, pool_.add({vb.v, pool_.mul({pool_.integer(-1), va.v})})};
    }

    // The value of F at an end or a point where it may be singular, by a
    // one-sided limit; `side` is 1 from the right, -1 from the left.
    Answer limit_at(ExprId big_f, const End& e, int side) {
        if (e.inf > 0) {
            auto l = calculus::limit_with_root_sums(big_f, x_, pool_);
            if (!l) return error("limit of the antiderivative " + l.error());
            return as_value(*l, pool_);
        }
        if (e.inf < 0) {
            if (calculus::has_root_sum(big_f, pool_)) return error("limit of the antiderivative at -\u221e of a RootSum");
            auto l = calculus::limit_at_infinite_end(big_f, x_, calculus::neg_infinity(pool_), pool_);
            if (!l) return error("limit of the antiderivative " + l.error());
            return as_value(*l, pool_);
        }
        const std::string from = side > 0 ? "right" : "left";
        const auto point = c_.value_of(e.at);
        const auto dir = side > 0 ? calculus::LimitDirection::Plus : calculus::LimitDirection::Minus;
        if (point && calculus::has_root_sum(big_f, pool_))
            if (auto r = root_sum_limit(big_f, e, side, *point, dir)) return *r;
        if (!point || calculus::has_root_sum(big_f, pool_))
            return error("limit of the antiderivative at " + c_.text(e.at) + " from the " + from + " not decided");
        auto whole = one_limit(big_f, *point, dir);
        if (whole) return *whole;
        // A sum whose terms have limits, finite or of one infinite sign, has
        // their sum for its limit.
        if (const auto* a = std::get_if<kernel::Add>(&pool_.node(big_f))) {
            std::vector<ExprId> parts;
            int infinite = 0;
            bool ok = true;
            for (ExprId t : a->terms) {
                auto l = one_limit(t, *point, dir);
                if (!l || (l->inf != 0 && infinite != 0 && l->inf != infinite)) {
                    ok = false;
                    break;
                }
                if (l->inf != 0) infinite = l->inf;
                else parts.push_back(l->v);
            }
            if (ok) {
                if (infinite != 0) return Value{infinite, 0};
                return Value{0, simplify::simplify(pool_.add(parts), pool_).value};
            }
        }
        return error("limit of the antiderivative at " + c_.text(e.at) + " from the " + from + ": " + whole.error());
    }

    // F at a point from one side, F holding multiples of RootSums of
    // logarithms whose arguments the analysis of the range showed nonzero on
    // the closed range: such a term is continuous where the part g of its
    // arguments that holds x is, and takes its value there (sqrt(5 - 2x) at
    // 5/2 from the left); the other terms take their limit. Nothing for
    // another shape.
    std::optional<Answer> root_sum_limit(ExprId big_f, const End& e, int side, ExprId point,
                                         calculus::LimitDirection dir) {
        auto terms = calculus::root_sum_terms_at(big_f, x_, point, dir, c_.z, pool_);
        if (!terms) return std::nullopt;
        std::vector<ExprId>& values = terms->values;
        if (!terms->rest.empty()) {
            auto l = limit_at(terms->rest.size() == 1 ? terms->rest[0] : pool_.add(terms->rest), e, side);
            if (!l || l->inf != 0) return l;
            values.push_back(l->v);
        }
        return Answer(Value{0, values.size() == 1 ? values[0] : pool_.add(values)});
    }

    // The one-sided limit at a point, else as x = point ± 1/u with u → ∞,
    // where the comparison algorithm works.
    std::expected<Value, std::string> one_limit(ExprId e, ExprId point, calculus::LimitDirection dir) {
        auto l = calculus::limit(e, x_, point, dir, pool_);
        if (!l) {
            const ExprId u = pool_.internal_symbol("limit_u", kernel::Domain::Positive);
            const ExprId inv_u = pool_.pow(u, pool_.integer(-1));
            const bool plus = dir == calculus::LimitDirection::Plus;
            const ExprId shifted = pool_.add({point, plus ? inv_u : pool_.mul({pool_.integer(-1), inv_u})});
            auto at_infinity = calculus::limit(subs_var(e, x_, shifted, pool_), u, pool_.pos_infinity(),
                                               calculus::LimitDirection::TwoSided, pool_);
            if (!at_infinity || calculus::contains_var(*at_infinity, u, pool_)) return std::unexpected(l.error().display());
            l = at_infinity;
        }
        if (!calculus::is_signed_infinity(*l, pool_) &&
            (calculus::contains_var(*l, pool_.pos_infinity(), pool_) || calculus::contains_var(*l, x_, pool_)))
            return std::unexpected("not decided");
        return as_value(*l, pool_);
    }

    // F at an end: its value at an end where nothing was found singular,
    // unless that value is known undefined; else the limit.
    Answer end_value(ExprId big_f, const End& e, int side, bool singular) {
        if (e.inf == 0 && !singular) {
            const ExprId v = simplify::simplify(c_.at(big_f, e.at), pool_).value;
            if (zero::has_value(v, pool_)) return Value{0, v};
        }
        return limit_at(big_f, e, side);
    }

    // ∫ f over [a, b], a < b.
    Answer between(ExprId f, ExprId big_f, const End& a, const End& b) {
        c_.lo = a;
        c_.hi = b;
        if (a.inf < 0 && calculus::has_root_sum(big_f, pool_)) return reflected(f, big_f, b);
        ExprId g = normalise_integrand(f, pool_);
        if (auto rf = poly::expr_to_ratfn(g, x_, pool_)) {
            if (auto r = rational_poles(poly::qpoly_trim(rf->first), poly::qpoly_trim(rf->second))) return *r;
            g = cancelled(poly::qpoly_trim(rf->first), poly::qpoly_trim(rf->second));
        } else if (auto r = rational_part_poles(g, a, b)) {
            return *r;
        }
        Finder find(c_);
        find.walk(g);
        find.walk(big_f);
        if (find.undecided) return undecided(*find.undecided);
        if (find.root_sum_pole) return undecided(fmt_plain(pool_, *find.root_sum_pole));
        // The points in order; those at an end mark that end.
        bool lo_singular = false, hi_singular = false;
        std::vector<Point> inside;
        for (const Point& p : find.points) {
            auto at_lo = c_.compare(p, a), at_hi = c_.compare(p, b);
            if (!at_lo || !at_hi) return undecided(c_.text(p));
            if (*at_lo == 0) {
                lo_singular = true;
                continue;
            }
            if (*at_hi == 0) {
                hi_singular = true;
                continue;
            }
            auto pos = inside.begin();
            for (; pos != inside.end(); ++pos) {
                auto k = c_.compare(p, *pos);
                if (!k) return undecided(c_.text(p));
                if (*k < 0) break;
            }
            inside.insert(pos, p);
        }
        if (auto bad = mismatch(f, big_f, a, b, inside)) return *bad;
        std::vector<End> stops{a};
        for (const Point& p : inside) stops.push_back(finite_end(p));
        stops.push_back(b);
        std::vector<ExprId> finite;
        int infinite = 0;
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            auto va = end_value(big_f, stops[i], 1, i > 0 || lo_singular);
            if (!va) return va;
            auto vb = end_value(big_f, stops[i + 1], -1, i + 2 < stops.size() || hi_singular);
            if (!vb) return vb;
            auto d = difference(*va, *vb, stops.size() == 2 ? "bounds" : "ends of a piece of " + range_text());
            if (!d) return d;
            if (d->inf != 0) {
                if (infinite != 0 && infinite != d->inf) return diverges();
                infinite = d->inf;
            } else {
                finite.push_back(d->v);
            }
        }
        if (infinite != 0) return Value{infinite, 0};
        std::vector<ExprId> flat;
        for (ExprId t : finite) {
            if (const auto* ad = std::get_if<kernel::Add>(&pool_.node(t))) flat.insert(flat.end(), ad->terms.begin(), ad->terms.end());
            else flat.push_back(t);
        }
        finite = calculus::merge_root_sums(flat, pool_);
        return Value{0, finite.size() == 1 ? finite[0] : pool_.add(finite)};
    }

    // n/d with their common factor cancelled: a removable point such as 1/2
    // of (1/2 - x)/(x^5 - x^4/2 + x - 1/2) is no point where the range is
    // split and the antiderivative's limit taken.
    ExprId cancelled(QPoly n, QPoly d) {
        if (n.empty() || d.empty()) return pool_.number(0);
        const QPoly g = poly::qpoly_gcd(n, d);
        n = poly::qpoly_quo(n, g);
        d = poly::qpoly_quo(d, g);
        const ExprId num = poly::qpoly_to_expr(n, x_, pool_);
        if (poly::qpoly_degree(d) < 1) return poly::mul_by_coeff(pool_.number(1 / d[0]), num, pool_);
        return pool_.mul({num, pool_.pow(poly::qpoly_to_expr(d, x_, pool_), pool_.integer(-1))});
    }

    // A sum whose rational terms have a pole in the closed range diverges
    // there; the other terms' integral is added, finite or infinite, and
    // opposite infinities leave no value. Nothing when there is no such pole.
    std::optional<Answer> rational_part_poles(ExprId g, const End& a, const End& b) {
        const auto* add = std::get_if<kernel::Add>(&pool_.node(g));
        if (add == nullptr) return std::nullopt;
        std::vector<ExprId> rational, other;
        for (ExprId t : add->terms) (poly::expr_to_ratfn(t, x_, pool_) ? rational : other).push_back(t);
        if (rational.empty() || other.empty()) return std::nullopt;
        auto rf = poly::expr_to_ratfn(pool_.add(rational), x_, pool_);
        if (!rf) return std::nullopt;
        auto r = rational_poles(poly::qpoly_trim(rf->first), poly::qpoly_trim(rf->second));
        if (!r || !*r) return r;
        const ExprId rest = pool_.add(other);
        auto big_rest = integrate(rest, x_, pool_);
        if (!big_rest) return Answer(std::unexpected(big_rest.error()));
        Definite inner(pool_, x_);
        inner.shown_range_ = range_text();
        auto v = inner.between(rest, big_rest->value, a, b);
        if (!v) return v;
        if (v->inf != 0 && v->inf != (*r)->inf) return diverges();
        return r;
    }

    Answer diverges() {
        return divergent("the integral diverges to \u221e on one part of " + range_text() +
                         " and to -\u221e on another");
    }

    // ∫ from -∞ to b of f(x) as ∫ from -b to ∞ of f(-x): a RootSum of
    // logarithms has its limit at +∞ only.
    Answer reflected(ExprId f, ExprId big_f, const End& b) {
        const ExprId g = subs_var(f, x_, pool_.mul({pool_.integer(-1), x_}), pool_);
        auto big_g = integrate(g, x_, pool_);
        if (!big_g) return std::unexpected(big_g.error());
        if (b.inf > 0) {
            // Both halves of the line: [0, ∞) as it is, (-∞, 0] reflected.
            Definite left(pool_, x_), right(pool_, x_);
            left.shown_range_ = right.shown_range_ = range_text();
            auto l = left.between(g, big_g->value, finite_end(rational_point(0)), infinite_end(1));
            if (!l) return l;
            auto r = right.between(f, big_f, finite_end(rational_point(0)), infinite_end(1));
            if (!r) return r;
            if (l->inf != 0 && r->inf != 0 && l->inf != r->inf) return diverges();
            if (l->inf != 0 || r->inf != 0) return Value{l->inf != 0 ? l->inf : r->inf, 0};
            return Value{0, pool_.add({l->v, r->v})};
        }
        End start{0, b.at};
        if (b.at.kind == Point::Rational)
            start.at.q = -b.at.q;
        else
            start.at = constant_point(simplify::simplify(pool_.mul({pool_.integer(-1), *c_.value_of(b.at)}), pool_).value);
        Definite inner(pool_, x_);
        inner.shown_range_ = range_text();
        return inner.between(g, big_g->value, start, infinite_end(1));
    }

    // A rational integrand with a pole in the closed range or a divergent
    // infinite end: a pole is not integrable, and every piece of the range
    // diverges to ±∞ by the sign of f beside its poles and divergent
    // infinite ends; nothing when there is neither.
    std::optional<Answer> rational_poles(QPoly n, QPoly d) {
        if (n.empty() || d.empty()) return std::nullopt;
        const QPoly g = poly::qpoly_gcd(n, d);
        n = poly::qpoly_quo(n, g);
        d = poly::qpoly_quo(d, g);
        if (poly::qpoly_degree(d) < 1) return std::nullopt;
        auto factors = irreducible_factors_over_q(d);
        if (!factors) return undecided(fmt_plain(pool_, poly::qpoly_to_expr(d, x_, pool_)));
        struct Pole {
            Point at;
            int left, right;  // the sign of f beside the pole
        };
        std::vector<Pole> poles;
        std::vector<std::pair<QPoly, std::uint32_t>> distinct;
        for (const QPoly& q : *factors) {
            auto it = std::find_if(distinct.begin(), distinct.end(), [&](const auto& e) { return poly::qpoly_eq(e.first, q); });
            if (it == distinct.end()) distinct.push_back({q, 1});
            else ++it->second;
        }
        for (const auto& [q, m] : distinct) {
            const QPoly rest = poly::qpoly_quo(d, poly::qpoly_pow(q, m)), dq = poly::qpoly_derivative(q);
            // f ~ C/(x − c)^m with C = n(c) / (q'(c)^m · rest(c)).
            auto coefficient_sign = [&](const Point& p) -> std::optional<int> {
                if (p.kind == Point::Rational)
                    return sgn(poly::qpoly_eval(n, p.q)) * sgn(poly::qpoly_eval(rest, p.q)) *
                           (m % 2 == 0 ? 1 : sgn(poly::qpoly_eval(dq, p.q)));
                const auto& e = c_.roots.at(p.poly);
                for (std::uint32_t prec = kFirstPrec; prec <= kLastPrec; prec *= 2) {
                    auto b = poly::refine_root(e.z, e.roots[p.index], prec);
                    if (!b) return std::nullopt;
                    const int s1 = poly::sign_of_ball(poly::qpoly_eval_ball(n, *b, prec)),
                              s2 = poly::sign_of_ball(poly::qpoly_eval_ball(rest, *b, prec)),
                              s3 = poly::sign_of_ball(poly::qpoly_eval_ball(dq, *b, prec));
                    if (s1 != 0 && s2 != 0 && s3 != 0) return s1 * s2 * (m % 2 == 0 ? 1 : s3);
                }
                return std::nullopt;
            };
            std::vector<Point> roots;
            if (poly::qpoly_degree(q) == 1) {
                roots.push_back(rational_point(-q[0]));
            } else {
                auto i = c_.roots.add(q);
                if (!i) return undecided(fmt_plain(pool_, poly::qpoly_to_expr(q, x_, pool_)));
                const std::size_t count = c_.roots.at(*i).roots.size();
                for (std::size_t k = 0; k < count; ++k)
                    roots.push_back(algebraic_point(*i, k, poly::radical_form(q, k, count, pool_)));
            }
            for (const Point& p : roots) {
                auto in = c_.in_range(p);
                if (!in) return undecided(c_.text(p));
                if (!*in) continue;
                auto s = coefficient_sign(p);
                if (!s) return undecided(c_.text(p));
                poles.push_back({p, *s * (m % 2 == 0 ? 1 : -1), *s});
            }
        }
        // f ~ (lc n / lc d)·x^k at ±∞ diverges for k ≥ −1.
        const std::int64_t k = poly::qpoly_degree(n) - poly::qpoly_degree(d);
        const int lead = sgn(n.back()) * sgn(d.back());
        int infinite = 0;
        auto take = [&](int s) {
            if (infinite != 0 && infinite != s) return false;
            infinite = s;
            return true;
        };
        if (c_.lo.inf < 0 && k >= -1 && !take((k % 2 == 0 ? 1 : -1) * lead)) return diverges();
        if (c_.hi.inf > 0 && k >= -1 && !take(lead)) return diverges();
        if (poles.empty() && infinite == 0) return std::nullopt;
        for (const Pole& p : poles) {
            // A pole at an end is approached from inside the range only.
            const bool at_lo = c_.lo.inf == 0 && c_.compare(p.at, c_.lo.at) == 0;
            const bool at_hi = c_.hi.inf == 0 && c_.compare(p.at, c_.hi.at) == 0;
            if (!at_lo && !take(p.left)) return diverges();
            if (!at_hi && !take(p.right)) return diverges();
        }
        return Answer(Value{infinite, 0});
    }

    // The integrator's answer checked by balls beside every point where the
    // range is split: a derivative shown to differ from f there is refused.
    std::optional<Answer> mismatch(ExprId f, ExprId big_f, const End& a, const End& b, const std::vector<Point>& inside) {
        if (calculus::has_root_sum(big_f, pool_)) return std::nullopt;
        auto d = risch::derivative(big_f, x_, pool_);
        if (!d) return std::nullopt;
        const ExprId gap = pool_.add({d->value, pool_.mul({pool_.integer(-1), f})});
        std::vector<std::optional<std::pair<mpq_class, mpq_class>>> stops;
        stops.push_back(a.inf != 0 ? std::nullopt : c_.enclose(a.at, kLastPrec));
        for (const Point& p : inside) stops.push_back(c_.enclose(p, kLastPrec));
        stops.push_back(b.inf != 0 ? std::nullopt : c_.enclose(b.at, kLastPrec));
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            std::optional<mpq_class> m;
            const auto &l = stops[i], &r = stops[i + 1];
            if (l && r && l->second < r->first) m = (l->second + r->first) / 2;
            else if (l && !r && (i + 2 == stops.size()) && b.inf != 0) m = l->second + 1;
            else if (!l && r && i == 0 && a.inf != 0) m = r->first - 1;
            else if (!l && !r && a.inf != 0 && b.inf != 0) m = 0;
            if (!m) continue;
            ball::BallEnv env(kFirstPrec, ball::BallFunctions::All);
            env.bind(x_, ball::ArbBall::from_rational(*m, kFirstPrec));
            auto v = env.eval(gap, pool_);
            if (v && mpfr_number_p(v->mid().get()) && mpfr_number_p(v->rad().get()) && !v->contains(0.0))
                return error("the antiderivative " + fmt_plain(pool_, big_f) + " does not differentiate back to the integrand at " +
                             fmt_plain(pool_, pool_.number(*m)));
        }
        return std::nullopt;
    }
};

Integral definite_cases(ExprId expr, ExprId var, ExprId lower, ExprId upper, const ExprPool& pool, std::size_t& cases) {
    auto big_f = integrate(expr, var, pool);
    if (!big_f) return big_f;
    Definite run(pool, var);
    auto v = run.run(expr, big_f->value, lower, upper);
    if (!v) return std::unexpected(std::move(v.error()));
    DerivedResult out{0, std::move(big_f->steps)};
    if (v->inf != 0) {
        out.value = v->inf > 0 ? pool.pos_infinity() : calculus::neg_infinity(pool);
        kernel::push_step(out.steps, {"fundamental_theorem_of_calculus", expr, out.value, {}});
        return out;
    }
    auto s = simplify::simplify(v->v, pool);
    out.value = s.value;
    kernel::push_step(out.steps, {"fundamental_theorem_of_calculus", expr, s.value, {}});
    out.steps = kernel::concat_steps(std::move(out.steps), std::move(s.steps));
    // The integral of a real integrand is real: a value written through i,
    // roots and logs of negative numbers (½·ln(-2)/√-1 - ½·ln(2)/√-1 for
    // π/2) becomes its real part once the imaginary part is decided 0, so
    // that it evaluates; an imaginary part decided nonzero is no value of it.
    if (run.real_integrand()) {
        zero::ZeroDecider z(pool);
        bool not_real = false;
        if (auto re = real_value(out.value, pool, z, &not_real)) {
            kernel::push_step(out.steps, {"real_part", out.value, *re, {}});
            out.value = *re;
        } else if (not_real) {
            return std::unexpected(IntegrationError::not_implemented(
                "integrate_definite: the value " + fmt_plain(pool, out.value) +
                " of an integrand real on the range is not real"));
        }
    }
    auto zeros = parameter_zeros(out.value, var, pool);
    if (!zeros)
        return std::unexpected(IntegrationError::not_implemented(
            "integrate_definite: the value " + fmt_plain(pool, out.value) + " divides by " + fmt_plain(pool, zeros.error()) +
            ", which may vanish at points that are not located"));
    if (zeros->empty()) return out;
    std::vector<std::pair<ExprId, ExprId>> rows;
    for (const ParameterZero& z : *zeros) {
        if (++cases > kMaxParameterCases)
            return std::unexpected(IntegrationError::not_implemented(fmt::format(
                "integrate_definite: the value divides by parameters that vanish at more than {} points",
                kMaxParameterCases)));
        auto put = [&](ExprId e) { return simplify::simplify(subs_var(e, z.symbol, z.at, pool), pool).value; };
        const ExprId f = put(expr), lo = put(lower), hi = put(upper);
        // Where the integrand or a bound has no value, neither has the
        // integral; an infinite bound is a bound.
        const auto no_bound = [&](ExprId b) {
            return !calculus::is_signed_infinity(b, pool) && !zero::has_value(b, pool);
        };
        if (!zero::has_value(f, pool) || no_bound(lo) || no_bound(hi)) continue;
        auto r = definite_cases(f, var, lo, hi, pool, cases);
        if (!r) return r;
        // A divergent case is the value ±∞ there, as for any bounds.
        if (!calculus::is_signed_infinity(r->value, pool) && !zero::has_value(r->value, pool))
            return std::unexpected(IntegrationError::not_implemented(
                "integrate_definite: the value where " + fmt_plain(pool, z.symbol) + " = " + fmt_plain(pool, z.at) +
                " is not decided"));
        rows.push_back({pool.predicate(kernel::PredicateKind::Eq, {z.symbol, z.at}), r->value});
    }
    if (rows.empty()) return out;
    const ExprId generic = out.value;
    out.value = pool.piecewise(std::move(rows), generic);
    kernel::push_step(out.steps, {"parameter_cases", generic, out.value, {}});
    return out;
}

}  // namespace

Integral integrate_definite(ExprId expr, ExprId var, ExprId lower, ExprId upper, const ExprPool& pool) {
    std::size_t cases = 0;
    return definite_cases(expr, var, lower, upper, pool, cases);
}

}  // namespace quenlith::integrate::front_end
