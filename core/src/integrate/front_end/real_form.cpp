/*
 * Turns expressions that pass through complex numbers, such as i·i or the square root of a
 * negative number, back into real ones. Reader folds a tree from its leaves up, carrying a real
 * and an imaginary part per node, and gives up with nullopt where a sign or zero it needs is not
 * decided. marks_imaginary is the gate in front of that work, real_value accepts the real part
 * only once the imaginary part is known to be zero, and real_constants applies this to the pieces
 * of an expression that are free of its variable.
 */
#include "integrate/front_end/real_form.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/fold.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::integrate::front_end {

using kernel::ExprId;
using kernel::ExprPool;
using kernel::FoldStep;
using kernel::Head;

namespace {

// No zero decision is made here: an expression that only works out to 0 may still count as
// nonzero. Where that matters, the ZeroDecider is asked separately.
bool is_zero(ExprId e, const ExprPool& pool) {
    auto q = kernel::as_rational(pool, e);
    return q && *q == 0;
}

ExprId sum(std::vector<ExprId> ts, const ExprPool& pool) {
    std::erase_if(ts, [&](ExprId t) { return is_zero(t, pool); });
    if (ts.empty()) return pool.integer(0);
    return ts.size() == 1 ? ts[0] : pool.add(std::move(ts));
}

// One zero factor absorbs the rest, so a part such as 0·b collapses to a literal 0 that is_zero
// can see. Factors of 1 are dropped, and an empty list gives 1.
ExprId product(std::vector<ExprId> fs, const ExprPool& pool) {
    if (std::any_of(fs.begin(), fs.end(), [&](ExprId f) { return is_zero(f, pool); })) return pool.integer(0);
    std::erase_if(fs, [&](ExprId f) {
        auto q = kernel::as_rational(pool, f);
        return q && *q == 1;
    });
    if (fs.empty()) return pool.integer(1);
    return fs.size() == 1 ? fs[0] : pool.mul(std::move(fs));
}

ExprId neg(ExprId e, const ExprPool& pool) { return product({pool.integer(-1), e}, pool); }

// (a + b·i)(c + d·i) = (ac - bd) + (ad + bc)·i: for (1 + 2i)(3 + 4i) the parts come to 3 - 8 = -5
// and 4 + 6 = 10.
ComplexParts times(const ComplexParts& a, const ComplexParts& b, const ExprPool& pool) {
    return {sum({product({a.re, b.re}, pool), neg(product({a.im, b.im}, pool), pool)}, pool),
            sum({product({a.re, b.im}, pool), product({a.im, b.re}, pool)}, pool)};
}

// The functions that are real at every real argument where they have a value.
constexpr kernel::HeadSet kRealOnTheLine{
    kernel::Head::Exp, kernel::Head::Sin,   kernel::Head::Cos,   kernel::Head::Tan,   kernel::Head::Sinh,
    kernel::Head::Cosh, kernel::Head::Tanh, kernel::Head::Atan,  kernel::Head::Erf,   kernel::Head::Erfc,
    kernel::Head::Abs, kernel::Head::Sign,  kernel::Head::Floor, kernel::Head::Ceil,  kernel::Head::Round,
    kernel::Head::Gamma, kernel::Head::Cbrt, kernel::Head::Heaviside};

// Splits one expression into real and imaginary parts. It keeps references to the pool and the
// decider, so both must outlive it. Symbols outside the Complex domain, apart from i and infinity,
// are read as real, and the parts hold under that reading only.
class Reader {
public:
    Reader(const ExprPool& pool, zero::ZeroDecider& z) : pool_(pool), z_(z) {}

    std::optional<ComplexParts> run(ExprId c) {
        auto expand = [&](ExprId id, const kernel::ExprData& d) -> FoldStep<ComplexParts> {
            if (std::holds_alternative<kernel::Integer>(d) || std::holds_alternative<kernel::Rational>(d) ||
                std::holds_alternative<kernel::Float>(d))
                return FoldStep<ComplexParts>::of(real(id));
            if (const auto* s = std::get_if<kernel::Symbol>(&d)) {
                // Tested before the domain check, so that i gets its parts (0, 1) whatever domain
                // its symbol carries.
                if (pool_.is_imaginary_unit(id)) return FoldStep<ComplexParts>::of(ComplexParts{zero(), pool_.integer(1)});
                if (id == pool_.pos_infinity() || s->domain == kernel::Domain::Complex)
                    return FoldStep<ComplexParts>::of(std::nullopt);
                return FoldStep<ComplexParts>::of(real(id));
            }
            if (const auto* a = std::get_if<kernel::Add>(&d)) return FoldStep<ComplexParts>::over_view(a->terms);
            if (const auto* m = std::get_if<kernel::Mul>(&d)) return FoldStep<ComplexParts>::over_view(m->factors);
            // Base first, then exponent: combine hands them to power as v[0] and v[1].
            if (const auto* p = std::get_if<kernel::Pow>(&d)) return FoldStep<ComplexParts>::over({p->base, p->exp});
            if (const auto* f = std::get_if<kernel::Func>(&d)) return FoldStep<ComplexParts>::over_view(f->args);
            return FoldStep<ComplexParts>::of(std::nullopt);
        };
        auto combine = [&](ExprId id, const kernel::ExprData& d,
                           std::span<const ComplexParts> v) -> std::optional<ComplexParts> {
            if (std::holds_alternative<kernel::Add>(d)) {
                std::vector<ExprId> re, im;
                for (const auto& t : v) {
                    re.push_back(t.re);
                    im.push_back(t.im);
                }
                return ComplexParts{sum(std::move(re), pool_), sum(std::move(im), pool_)};
            }
            if (std::holds_alternative<kernel::Mul>(d)) {
                // The real factors as one product, then the others one by one.
                std::vector<ExprId> reals;
                std::vector<ComplexParts> others;
                for (const auto& t : v) (is_zero(t.im, pool_) ? reals.push_back(t.re) : others.push_back(t));
                // Without real factors the product is 1, so acc starts neutral. For 2·i·x·i it
                // starts as (2x, 0), then becomes (0, 2x) and (-2x, 0).
                ComplexParts acc{product(std::move(reals), pool_), zero()};
                for (const auto& t : others) acc = times(acc, t, pool_);
                return acc;
            }
            if (const auto* p = std::get_if<kernel::Pow>(&d)) return power(id, *p, v[0], v[1]);
            if (const auto* f = std::get_if<kernel::Func>(&d)) return function(pool_.head(id), *f, v);
            return std::nullopt;
        };
        return kernel::fold_once<ComplexParts>(c, pool_, expand, combine);
    }

private:
    const ExprPool& pool_;
    zero::ZeroDecider& z_;

    ExprId zero() const { return pool_.integer(0); }
    ComplexParts real(ExprId e) const { return {e, zero()}; }

    // The sign of a real part: -1, 0 or 1, nothing when not decided.
    std::optional<int> sign(ExprId e) {
        if (auto q = kernel::as_rational(pool_, e)) return sgn(*q);
        switch (z_.constant_sign(e)) {
            case zero::Sign::Negative: return -1;
            case zero::Sign::Zero: return 0;
            case zero::Sign::Positive: return 1;
            default: return std::nullopt;
        }
    }

    // Needs a real exponent. With an Integer exponent a complex base is multiplied out, up to
    // kMaxComplexPower; any other exponent needs a real base of decided sign, and a negative base
    // also needs the denominator 2.
    std::optional<ComplexParts> power(ExprId id, const kernel::Pow& p, const ComplexParts& b, const ComplexParts& e) {
        if (!is_zero(e.im, pool_)) return std::nullopt;
        if (const auto* k = std::get_if<kernel::Integer>(&pool_.node(p.exp))) {
            if (is_zero(b.im, pool_)) return real(b.re == p.base ? id : pool_.pow(b.re, p.exp));
            if (!k->value.fits_slong_p()) return std::nullopt;
            // get_si is exact only for a value that fits a long, hence the test before it. The
            // limit after it bounds the multiplications in the loop below.
            const long n = k->value.get_si();
            if (n > kMaxComplexPower || n < -kMaxComplexPower) return std::nullopt;
            ComplexParts base = b;
            if (n < 0) {
                // 1/(a + b·i) = (a - b·i)/(a^2 + b^2), over a norm shown nonzero.
                const ExprId norm = sum({product({b.re, b.re}, pool_), product({b.im, b.im}, pool_)}, pool_);
                // For (1 + 2i)^-1 the norm is 5 and the base becomes (1/5, -2/5). An undecided
                // norm could be 0, so it is refused like a zero one.
                if (z_.decide(norm) != zero::ZeroAnswer::NonZero) return std::nullopt;
                const ExprId inv = pool_.pow(norm, pool_.integer(-1));
                base = {product({b.re, inv}, pool_), neg(product({b.im, inv}, pool_), pool_)};
            }
            ComplexParts acc{pool_.integer(1), zero()};
            for (long i = 0; i < (n < 0 ? -n : n); ++i) acc = times(acc, base, pool_);
            return acc;
        }
        if (!is_zero(b.im, pool_)) return std::nullopt;
        const auto s = sign(b.re);
        if (!s) return std::nullopt;
        if (*s >= 0) return real(b.re == p.base && e.re == p.exp ? id : pool_.pow(b.re, e.re));
        // (-r)^(k/2) = i^k·r^(k/2) on the principal branch.
        const auto* r = std::get_if<kernel::Rational>(&pool_.node(p.exp));
        // Other denominators, as in (-8)^(1/3), turn the value by an angle that is no multiple of
        // a quarter turn, which the formula cannot express.
        if (r == nullptr || r->value.get_den() != 2) return std::nullopt;
        const ExprId magnitude = pool_.pow(neg(b.re, pool_), p.exp);
        const mpz_class k = r->value.get_num();
        // A floor remainder, so a negative k also lands in 0..3. For (-4)^(-1/2), k = -1 gives 3,
        // the magnitude is 4^(-1/2) = 1/2, and i^3 = -i yields (0, -1/2).
        const long quarter = mpz_fdiv_ui(k.get_mpz_t(), 4);
        const ExprId m = quarter >= 2 ? neg(magnitude, pool_) : magnitude;
        return quarter % 2 == 0 ? ComplexParts{m, zero()} : ComplexParts{zero(), m};
    }

    ExprId pi() const { return pool_.func(Head::Acos, {pool_.integer(-1)}); }

    // log(u) for a u > 0, written through a rational power of u where a
    // small one is decided rational (log(2·sqrt(2)) is log(8)/2), so that the
    // zero decision, which splits the logs of rationals alone, reads it.
    ExprId positive_log(ExprId u) {
        // The smallest power that works is used. 6 catches a square root times a cube root:
        // sqrt(2)·cbrt(3) gives 8·9 = 72, hence log(72)/6.
        for (std::int64_t k : {1, 2, 3, 4, 6}) {
            auto q = z_.exact_rational(k == 1 ? u : pool_.pow(u, pool_.integer_i64(k)));
            if (!q || sgn(*q) <= 0) continue;
            const ExprId l = pool_.func(Head::Log, {pool_.number(*q)});
            return k == 1 ? l : product({pool_.rational(1, static_cast<std::int32_t>(k)), l}, pool_);
        }
        return pool_.func(Head::Log, {u});
    }

    // log(a + b·i) = log(a^2 + b^2)/2 + i·arg, the principal argument in
    // (-pi, pi] read off the signs of a and b: atan(b/a), shifted by ±pi for
    // a < 0, and ±pi/2 for a = 0.
    std::optional<ComplexParts> complex_log(const ComplexParts& u) {
        // The argument jumps across the negative real axis, so the sign of the imaginary part must
        // be known. A part decided zero is refused here, though is_zero did not recognise it.
        const auto sa = sign(u.re), sb = sign(u.im);
        if (!sa || !sb || *sb == 0) return std::nullopt;
        const ExprId norm = simplify::simplify(sum({product({u.re, u.re}, pool_), product({u.im, u.im}, pool_)}, pool_), pool_).value;
        const ExprId re = product({pool_.rational(1, 2), positive_log(norm)}, pool_);
        // For log(-1 + i) the slope is -1 and the angle atan(-1) = -pi/4; adding half_turn = pi
        // gives 3·pi/4. For b < 0 half_turn is -pi, which keeps the result above -pi.
        const ExprId half_turn = *sb > 0 ? pi() : neg(pi(), pool_);
        // Has to come before the slope, which divides by the real part.
        if (*sa == 0) return ComplexParts{re, product({pool_.rational(1, 2), half_turn}, pool_)};
        const ExprId slope = simplify::simplify(product({u.im, pool_.pow(u.re, pool_.integer(-1))}, pool_), pool_).value;
        const ExprId angle = pool_.func(Head::Atan, {slope});
        return ComplexParts{re, *sa > 0 ? angle : sum({angle, half_turn}, pool_)};
    }

    // Takes functions of one argument only, and a complex argument for Log alone. Over a real
    // argument the function is rebuilt, and the tests below settle whether its value is real too.
    std::optional<ComplexParts> function(kernel::Head head, const kernel::Func& f, std::span<const ComplexParts> v) {
        using kernel::Head;
        if (v.size() != 1) return std::nullopt;
        if (!is_zero(v[0].im, pool_)) return head == Head::Log ? complex_log(v[0]) : std::nullopt;
        const ExprId u = v[0].re;
        const ExprId same = pool_.func(f.name, {u});
        if (kRealOnTheLine.contains(head)) return real(same);
        // Real on [-1, 1] only, shown by 1 - u >= 0 and 1 + u >= 0; u = 2 fails the first with -1.
        if (head == Head::Asin || head == Head::Acos) {
            const auto below = sign(sum({pool_.integer(1), neg(u, pool_)}, pool_)),
                       above = sign(sum({pool_.integer(1), u}, pool_));
            if (below && above && *below >= 0 && *above >= 0) return real(same);
            return std::nullopt;
        }
        if (head != Head::Sqrt && head != Head::Log) return std::nullopt;
        const auto s = sign(u);
        if (!s) return std::nullopt;
        if (*s == 0 && head == Head::Sqrt) return real(same);
        if (*s == 0) return std::nullopt;
        if (*s > 0) return real(head == Head::Log && !kernel::as_rational(pool_, u) ? positive_log(u) : same);
        const ExprId minus_u = simplify::simplify(neg(u, pool_), pool_).value;
        // sqrt(-4) becomes (0, sqrt(4)), the principal root.
        if (head == Head::Sqrt) return ComplexParts{zero(), pool_.func(Head::Sqrt, {minus_u})};
        // log(-u) = log(u) + i·pi for u > 0, pi written acos(-1).
        return ComplexParts{positive_log(minus_u), pi()};
    }
};

}  // namespace

// A filter, not a proof that the value is complex: i·i is marked although it equals -1. Unmarked
// expressions are left untouched by real_value and real_constants.
bool marks_imaginary(ExprId e, const ExprPool& pool, zero::ZeroDecider& z) {
    return kernel::any_node(pool, e, [&](ExprId n) {
        if (pool.is_imaginary_unit(n)) return true;
        const auto& d = pool.node(n);
        std::optional<ExprId> arg;
        if (const auto* f = std::get_if<kernel::Func>(&d);
            f && f->args.size() == 1 && (pool.head(n) == kernel::Head::Sqrt || pool.head(n) == kernel::Head::Log))
            arg = f->args[0];
        if (const auto* p = std::get_if<kernel::Pow>(&d); p && std::holds_alternative<kernel::Rational>(pool.node(p->exp)))
            arg = p->base;
        if (!arg) return false;
        if (auto q = kernel::as_rational(pool, *arg)) return sgn(*q) < 0;
        std::set<std::string> names;
        // The decider is asked only about arguments without symbols: sqrt(1 - sqrt(2)) is marked,
        // while sqrt(x - 1) is not, since its sign depends on x.
        kernel::collect_symbol_names(pool, *arg, names);
        return names.empty() && z.constant_sign(*arg) == zero::Sign::Negative;
    });
}

std::optional<ComplexParts> complex_parts(ExprId c, const ExprPool& pool, zero::ZeroDecider& z) {
    return Reader(pool, z).run(c);
}

// nullopt can mean that nothing was marked, that no parts were found, or that the imaginary part
// was not decided zero. not_real is set only when that part is decided nonzero and is never
// cleared, so the caller must initialise it.
std::optional<ExprId> real_value(ExprId c, const ExprPool& pool, zero::ZeroDecider& z, bool* not_real) {
    if (!marks_imaginary(c, pool, z)) return std::nullopt;
    auto parts = complex_parts(c, pool, z);
    if (!parts) return std::nullopt;
    // (1 + i)(1 - i) gives the parts 1 + 1 and -1 + 1. The second need not be a literal 0, so the
    // decider confirms it before 2 is returned.
    if (!is_zero(parts->im, pool)) {
        const auto im = z.decide(parts->im);
        if (im == zero::ZeroAnswer::NonZero && not_real != nullptr) *not_real = true;
        if (im != zero::ZeroAnswer::Zero) return std::nullopt;
    }
    return simplify::simplify(parts->re, pool).value;
}

ExprId real_constants(ExprId F, ExprId var, const ExprPool& pool) {
    zero::ZeroDecider z(pool);
    if (!marks_imaginary(F, pool, z)) return F;
    poly::FreeMemo free;
    auto constant = [&](ExprId e) { return poly::is_free_of_memo(e, var, pool, free); };
    // A group of constants as its real value, or as it was.
    auto group = [&](std::vector<ExprId> cs, bool product_group) -> std::vector<ExprId> {
        if (cs.empty()) return cs;
        // Constants are judged together because each alone may be complex: in i·sqrt(-4)·x neither
        // constant is real, but their product is -2.
        const ExprId g = cs.size() == 1 ? cs[0] : product_group ? pool.mul(cs) : pool.add(cs);
        if (auto r = real_value(g, pool, z)) return {*r};
        return cs;
    };
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> FoldStep<ExprId> {
        // Stopping here leaves a constant whole for its parent's combine, which can first join it
        // with its constant siblings.
        if (constant(id)) return FoldStep<ExprId>::of(id);
        const auto kids = kernel::children(pool, id);
        if (kids.empty() || std::holds_alternative<kernel::RootSum>(d)) return FoldStep<ExprId>::of(id);
        return FoldStep<ExprId>::over(kids);
    };
    auto combine = [&](ExprId id, const kernel::ExprData& d, std::span<const ExprId> v) -> std::optional<ExprId> {
        std::vector<ExprId> kids(v.begin(), v.end());
        const bool sum_node = std::holds_alternative<kernel::Add>(d), product_node = std::holds_alternative<kernel::Mul>(d);
        // Grouping moves the constants behind the other operands, which only a commutative node
        // allows. Elsewhere each constant child is replaced in its own place.
        if ((sum_node || product_node) && pool.is_commutative(id)) {
            std::vector<ExprId> cs, rest;
            for (ExprId k : kids) (constant(k) ? cs : rest).push_back(k);
            for (ExprId k : group(std::move(cs), product_node)) rest.push_back(k);
            kids = std::move(rest);
        } else {
            for (ExprId& k : kids)
                if (constant(k))
                    if (auto r = real_value(k, pool, z)) k = *r;
        }
        if (kids == kernel::children(pool, id)) return id;
        if (sum_node) return pool.add(std::move(kids));
        if (product_node) return pool.mul(std::move(kids));
        if (std::holds_alternative<kernel::Pow>(d)) return pool.pow(kids[0], kids[1]);
        if (const auto* f = std::get_if<kernel::Func>(&d)) return pool.func(f->name, std::move(kids));
        return id;
    };
    auto out = kernel::fold_once<ExprId>(F, pool, expand, combine);
    if (!out) return F;
    // When F itself is constant, expand stops at the root and combine never runs, so the whole
    // expression is tried here.
    if (constant(F))
        if (auto r = real_value(F, pool, z)) return *r;
    return *out;
}

}  // namespace quenlith::integrate::front_end
