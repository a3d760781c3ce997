#include "ball/constant_fold.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "base/cancel.hpp"
#include "eval/walk.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"

namespace quenlith::ball {

using namespace kernel;
using Graded = ConstantFolder::Graded;
using Grade = Graded::Grade;
using Size = ConstantFolder::Size;

namespace {

// Exact and inexact steps are told apart by an error-free transformation,
// which needs its results finite and clear of the subnormals, where the
// error term itself may round.
bool clear_of_range_ends(double v) { return v == 0.0 || (std::isfinite(v) && std::fabs(v) >= 0x1p-1000); }

Graded constant(double v, bool exact) {
    if (!clear_of_range_ends(v)) return {v, Grade::Balls};
    return {v, exact ? Grade::Exact : Grade::Rounded};
}

const Graded kBalls{0.0, Grade::Balls};

bool is_power_of_two(double v) {
    int e = 0;
    return v != 0.0 && std::fabs(std::frexp(v, &e)) == 0.5;
}

// a * b: exact, or rounded once from exact operands.
Graded product(double a, double b) {
    const double p = a * b;
    return constant(p, std::fma(a, b, -p) == 0.0);
}

Graded reciprocal(double b) {
    if (b == 0.0) return kBalls;
    const double r = 1.0 / b;
    return constant(r, std::fma(r, b, -1.0) == 0.0);
}

Graded square_root(double b) {
    if (b < 0.0) return kBalls;
    const double r = std::sqrt(b);
    return constant(r, std::fma(r, r, -b) == 0.0);
}

Graded number_double(const ExprData& d) {
    if (const auto* i = std::get_if<Integer>(&d)) {
        if (mpz_sizeinbase(i->value.get_mpz_t(), 2) <= 53) return {mpz_get_d(i->value.get_mpz_t()), Grade::Exact};
        return constant(nearest_double(i->value), false);
    }
    const mpq_class& q = std::get<Rational>(d).value;
    const mpz_srcptr num = q.get_num_mpz_t(), den = q.get_den_mpz_t();
    const std::size_t k = mpz_sizeinbase(den, 2) - 1;
    if (mpz_scan1(den, 0) == k && k <= 1000 && mpz_sizeinbase(num, 2) <= 53)
        return {std::ldexp(mpz_get_d(num), -static_cast<int>(k)), Grade::Exact};
    return constant(nearest_double(q), false);
}

// Sizes are exponents of 2 held within +-kSizeCap, far past the doubles'
// and short of overflowing their sums. A lower bound above the cap is
// still bounded by it, an upper bound below -cap by -cap; past the other
// way nothing is kept.
constexpr std::int64_t kSizeCap = std::int64_t{1} << 61;

std::optional<std::int64_t> lower_bound(const mpz_class& e) {
    if (e > kSizeCap) return kSizeCap;
    if (e < -kSizeCap) return std::nullopt;
    return e.get_si();
}

std::optional<std::int64_t> upper_bound(const mpz_class& e) {
    if (e < -kSizeCap) return -kSizeCap;
    if (e > kSizeCap) return std::nullopt;
    return e.get_si();
}

mpz_class z(std::int64_t e) { return mpz_class(static_cast<long>(e)); }

// 2^e for an exponent bound e >= 0, or one past the cap when larger.
mpz_class two_to(std::int64_t e) {
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 2, static_cast<unsigned long>(std::min<std::int64_t>(e, 62)));
    return r;
}

// An Integer or Rational with b bits of numerator and c of denominator
// lies in [2^(b-1-c), 2^(b-c+1)].
Size number_size(const ExprData& d) {
    auto bits = [](mpz_srcptr x) { return z(static_cast<std::int64_t>(mpz_sizeinbase(x, 2))); };
    if (const auto* i = std::get_if<Integer>(&d)) {
        const int sign = mpz_sgn(i->value.get_mpz_t());
        if (sign == 0) return {};
        const mpz_class b = bits(i->value.get_mpz_t());
        return {lower_bound(b - 1), upper_bound(b), sign};
    }
    const mpq_class& q = std::get<Rational>(d).value;
    const mpz_class b = bits(q.get_num_mpz_t()), c = bits(q.get_den_mpz_t());
    return {lower_bound(b - 1 - c), upper_bound(b - c + 1), mpq_sgn(q.get_mpq_t())};
}

Graded number(const ExprData& d) {
    Graded g = number_double(d);
    g.size = number_size(d);
    return g;
}

// What a known double says of the size of the value it stands for: held
// exactly or rounded to nearest (or, by the midpoint rule, to a neighbour
// of the nearest), a normal double is within a factor 2 of it, an infinite
// one has it past 2^1023 and a zero below 2^-1073.
Size double_size(const Graded& g) {
    if (g.grade != Grade::Exact && g.grade != Grade::Rounded) return {};
    const int sign = g.v > 0.0 ? 1 : -1;
    if (std::isinf(g.v)) return {1023, std::nullopt, sign};
    if (g.v == 0.0) return {std::nullopt, -1073, 0};
    if (std::fabs(g.v) < 0x1p-1000) return {};
    int e = 0;
    std::frexp(g.v, &e);
    return {e - 2, e + 1, sign};
}

Size size_of(const Graded& g) {
    Size s = g.size;
    const Size t = double_size(g);
    if (t.lo && (!s.lo || *t.lo > *s.lo)) s.lo = t.lo;
    if (t.hi && (!s.hi || *t.hi < *s.hi)) s.hi = t.hi;
    if (s.sign == 0) s.sign = t.sign;
    return s;
}

// x^(p/q) for x > 0 or an integer p/q: exponent bounds scale by p/q, and
// swap for p/q < 0, which needs x clear of 0.
Size power_size(const Size& b, const mpz_class& p, const mpz_class& q) {
    const int ps = sgn(p);
    if (ps == 0 || b.sign == 0 || (ps < 0 && !b.lo)) return {};
    const bool integer = q == 1;
    if (!integer && b.sign < 0) return {};
    auto scaled = [&](const std::optional<std::int64_t>& e, bool down) -> std::optional<mpz_class> {
        if (!e) return std::nullopt;
        mpz_class r = z(*e) * p;
        if (down) mpz_fdiv_q(r.get_mpz_t(), r.get_mpz_t(), q.get_mpz_t());
        else mpz_cdiv_q(r.get_mpz_t(), r.get_mpz_t(), q.get_mpz_t());
        return r;
    };
    const auto lo = scaled(ps > 0 ? b.lo : b.hi, true), hi = scaled(ps > 0 ? b.hi : b.lo, false);
    Size s;
    if (lo) s.lo = lower_bound(*lo);
    if (hi) s.hi = upper_bound(*hi);
    s.sign = integer && b.sign < 0 && mpz_odd_p(p.get_mpz_t()) ? -1 : 1;
    return s;
}

// exp(a): log2 exp(a) = a log2(e) lies between a and 2a.
Size exp_size(const Size& a) {
    if (a.sign == 0) return {};
    Size s;
    s.sign = 1;
    // At least 2^e in size (e = a.lo), or at most 2^e (e = a.hi).
    auto at_least = [](const std::optional<std::int64_t>& e) -> std::optional<mpz_class> {
        if (!e) return std::nullopt;
        return *e < 0 ? mpz_class(0) : two_to(*e);
    };
    auto at_most = [](const std::optional<std::int64_t>& e) -> std::optional<mpz_class> {
        if (!e) return std::nullopt;
        return *e + 1 < 0 ? mpz_class(1) : two_to(*e + 1);
    };
    if (a.sign > 0) {
        if (auto l = at_least(a.lo)) s.lo = lower_bound(*l);
        if (auto h = at_most(a.hi)) s.hi = upper_bound(*h);
    } else {
        if (auto l = at_least(a.lo)) s.hi = upper_bound(-*l);
        if (auto h = at_most(a.hi)) s.lo = lower_bound(-*h);
    }
    return s;
}

// gamma(a) for a >= 2^e >= 64: gamma(a) >= ((a-1)/e)^(a-1) >= (2^(e-2))^(2^(e-1)).
Size gamma_size(const Size& a) {
    if (a.sign <= 0 || !a.lo || *a.lo < 6) return {};
    return {lower_bound(z(*a.lo - 2) * two_to(*a.lo - 1)), std::nullopt, 1};
}

// What the sizes of a constant's children prove of its own.
Size combined_size(Tag t, Head head, const ExprData& d, const ExprPool& pool, const std::vector<Graded>& xs) {
    std::vector<Size> s;
    s.reserve(xs.size());
    for (const Graded& x : xs) s.push_back(size_of(x));
    if (t == Tag::Mul) {
        mpz_class lo, hi;
        bool has_lo = true, has_hi = true;
        int sign = 1;
        for (const auto& x : s) {
            if (x.sign == 0) return {};
            sign *= x.sign;
            if (x.lo) lo += z(*x.lo);
            else has_lo = false;
            if (x.hi) hi += z(*x.hi);
            else has_hi = false;
        }
        Size r;
        r.sign = sign;
        if (has_lo) r.lo = lower_bound(lo);
        if (has_hi) r.hi = upper_bound(hi);
        return r;
    }
    if (t == Tag::Add) {
        // Terms of one sign: the sum is at least its largest term and at most
        // n times that.
        if (s.empty() || s[0].sign == 0) return {};
        Size r;
        r.sign = s[0].sign;
        bool has_hi = true;
        std::int64_t hi = std::numeric_limits<std::int64_t>::min();
        for (const auto& x : s) {
            if (x.sign != r.sign) return {};
            if (x.lo && (!r.lo || *x.lo > *r.lo)) r.lo = x.lo;
            if (x.hi) hi = std::max(hi, *x.hi);
            else has_hi = false;
        }
        if (has_hi) r.hi = upper_bound(z(hi) + z(static_cast<std::int64_t>(std::bit_width(s.size()))));
        return r;
    }
    if (t == Tag::Pow) {
        const ExprData& e = pool.node(std::get<Pow>(d).exp);
        if (const auto* k = std::get_if<Integer>(&e)) return power_size(s[0], k->value, mpz_class(1));
        if (const auto* q = std::get_if<Rational>(&e)) return power_size(s[0], q->value.get_num(), q->value.get_den());
        return {};
    }
    if (t == Tag::Func && s.size() == 1) {
        switch (head) {
            case Head::Exp: return exp_size(s[0]);
            case Head::Gamma: return gamma_size(s[0]);
            case Head::Sqrt: return power_size(s[0], mpz_class(1), mpz_class(2));
            default: break;
        }
    }
    return {};
}

// The double of a constant of known sign proven past the largest double
// or below half the smallest.
std::optional<double> double_of_size(const Size& s) {
    if (s.sign == 0) return std::nullopt;
    if (s.lo && *s.lo >= 1024) return std::copysign(std::numeric_limits<double>::infinity(), s.sign);
    if (s.hi && *s.hi <= -1076) return std::copysign(0.0, s.sign);
    return std::nullopt;
}

// Sums and products go left to right from 0 and 1 as the evaluators do: a
// step stays exact while the error-free transformation shows it exact, and
// one that rounds leaves a value that only a power of two may scale further.
Graded add(Graded acc, Graded x) {
    if (acc.grade != Grade::Exact || x.grade != Grade::Exact) return kBalls;
    const double s = acc.v + x.v, bb = s - acc.v;
    return constant(s, (acc.v - (s - bb)) + (x.v - bb) == 0.0);
}

Graded mul(Graded acc, Graded x) {
    if (acc.grade == Grade::Exact && x.grade == Grade::Exact) return product(acc.v, x.v);
    const bool scaled = (acc.grade == Grade::Exact && x.grade == Grade::Rounded && is_power_of_two(acc.v)) ||
                        (x.grade == Grade::Exact && acc.grade == Grade::Rounded && is_power_of_two(x.v));
    if (scaled) return constant(acc.v * x.v, false);
    return kBalls;
}

Graded power(Graded base, const ExprData& exp_node) {
    if (base.grade != Grade::Exact) return kBalls;
    if (const auto* q = std::get_if<Rational>(&exp_node)) return q->value == mpq_class(1, 2) ? square_root(base.v) : kBalls;
    const auto* n = std::get_if<Integer>(&exp_node);
    if (n == nullptr || !n->value.fits_slong_p()) return kBalls;
    const long k = n->value.get_si();
    if (k < -kMaxQuickExponent || k > kMaxQuickExponent) return kBalls;
    Graded acc{1.0, Grade::Exact};
    for (long i = 0; i < std::labs(k); ++i) {
        acc = product(acc.v, base.v);
        if (acc.grade != Grade::Exact) return kBalls;
    }
    return k < 0 ? reciprocal(acc.v) : acc;
}

Graded function(Head head, const std::vector<Graded>& args) {
    if (args.size() == 1 && args[0].grade == Grade::Exact) {
        if (head == Head::Sqrt) return square_root(args[0].v);
        if (head == Head::Abs) return {std::fabs(args[0].v), Grade::Exact};
    }
    return kBalls;
}

// How a function reads a child past the largest double of its sign, whose
// double is ±inf: its value there is what it gives at ±inf, bounded (erf(x)
// is ±1) or ±inf or 0 itself (exp(x)), for every such argument. Other
// functions (log, 1/x, sin) give anything there.
enum class PastDoubles : std::uint8_t { Wrong, Bounded, Unbounded };

PastDoubles past_doubles(Head head) {
    if (HeadSet{Head::Tanh, Head::Erf, Head::Erfc, Head::Atan}.contains(head)) return PastDoubles::Bounded;
    if (HeadSet{Head::Exp, Head::Sinh, Head::Cosh}.contains(head)) return PastDoubles::Unbounded;
    return PastDoubles::Wrong;
}

// The functions of the constant balls that stay finite on every finite
// argument where they are defined, so that no overflow keeps their balls
// from settling.
bool bounded_where_defined(Head head) {
    return HeadSet{Head::Sin,       Head::Cos,       Head::Tan,       Head::Asin,      Head::Acos,
                   Head::Atan,      Head::Log,       Head::Sqrt,      Head::Tanh,      Head::Erf,
                   Head::Erfc,      Head::Abs,       Head::Floor,     Head::Ceil,      Head::Round,
                   Head::Atan2,     Head::EllipticK, Head::EllipticE, Head::EllipticF, Head::EllipticPi}
        .contains(head);
}

// The functions that give one double for 0 and for every value the doubles
// round to 0: flat there and away from 0.
bool flat_near_zero(Head head) { return HeadSet{Head::Exp, Head::Cos, Head::Cosh, Head::Erfc}.contains(head); }

// A sum, product or power of children with known doubles, some ±inf, that
// lies past the largest double for all the values past it that those stand
// for (their sum with terms of their sign, their product with factors of
// size 1 or more, their positive powers): its double, ±inf.
std::optional<double> stays_past_doubles(Tag t, const ExprData& d, const ExprPool& pool, const std::vector<Graded>& xs) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (std::ranges::none_of(xs, [](const Graded& x) { return std::isinf(x.v); })) return std::nullopt;
    if (t == Tag::Add) {
        double sign = 0.0;
        for (const Graded& x : xs) {
            if (!std::isinf(x.v)) continue;
            if (sign != 0.0 && std::copysign(1.0, x.v) != sign) return std::nullopt;
            sign = std::copysign(1.0, x.v);
        }
        for (const Graded& x : xs) {
            if (std::isinf(x.v)) continue;
            const bool exact_zero = x.v == 0.0 && x.grade == Grade::Exact;
            if (!exact_zero && (x.v == 0.0 || std::copysign(1.0, x.v) != sign)) return std::nullopt;
        }
        return sign * kInf;
    }
    if (t == Tag::Mul) {
        double sign = 1.0;
        for (const Graded& x : xs) {
            const double a = std::fabs(x.v);
            if (!std::isinf(x.v) && !(a >= 2.0 || (x.grade == Grade::Exact && a >= 1.0))) return std::nullopt;
            sign *= std::copysign(1.0, x.v);
        }
        return sign * kInf;
    }
    if (t == Tag::Pow && std::isinf(xs[0].v)) {
        const auto* k = std::get_if<Integer>(&pool.node(std::get<Pow>(d).exp));
        if (k == nullptr || k->value < 1) return std::nullopt;
        return xs[0].v < 0.0 && mpz_odd_p(k->value.get_mpz_t()) ? -kInf : kInf;
    }
    return std::nullopt;
}

bool is_compound(Tag t) { return t == Tag::Add || t == Tag::Mul || t == Tag::Pow || t == Tag::Func; }

// MPFR's exponent range for as long as it lives: the widest MPFR has.
class WidestExponents {
public:
    WidestExponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
    }
    ~WidestExponents() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }
    WidestExponents(const WidestExponents&) = delete;
    WidestExponents& operator=(const WidestExponents&) = delete;

private:
    mpfr_exp_t emin_, emax_;
};

bool finite_ball(const ArbBall& b) { return mpfr_number_p(b.mid().get()) != 0 && mpfr_number_p(b.rad().get()) != 0; }

}  // namespace

ConstantFolder::ConstantFolder(const ExprPool& pool, ConstantFacts* facts) : pool_(pool), facts_(facts) {}
ConstantFolder::~ConstantFolder() = default;

ConstantFolder::Read ConstantFolder::read_of(const Graded& g) {
    using Kind = Read::Kind;
    switch (g.grade) {
        case Grade::Computed:
        case Grade::Overflowed: return {Kind::Computed};
        case Grade::Unknown: return {Kind::Unknown, 0.0, g.past_bound};
        default: return {Kind::Constant, g.v};
    }
}

std::optional<mpq_class> ConstantFolder::rational_child(std::size_t i, ExprId c) const {
    const ExprData& cd = pool_.node(c);
    if (const auto* z = std::get_if<Integer>(&cd)) return mpq_class(z->value);
    if (const auto* q = std::get_if<Rational>(&cd)) return q->value;
    if (auto it = rationals_.find(c); it != rationals_.end()) return it->second;
    // A double read exactly is the rational it holds.
    if (scratch_[i].grade == Grade::Exact && std::isfinite(scratch_[i].v)) return mpq_class(scratch_[i].v);
    return std::nullopt;
}

std::optional<Graded> ConstantFolder::decided(ExprId id, Tag t, const ExprData& d) {
    const Graded no_value{0.0, Grade::Unknown};
    const Graded past_bound{0.0, Grade::Unknown, {}, true};
    auto bits = [](const mpq_class& q) {
        return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
    };
    // A rational value is kept for the constants built on it; its double
    // is read here unless it lies at the ends of the range, where the
    // balls round it.
    auto rational = [&](mpq_class q) -> std::optional<Graded> {
        const double v = nearest_double(q);
        const bool exact = std::isfinite(v) && cmp(mpq_class(v), q) == 0;
        rationals_.insert_or_assign(id, std::move(q));
        Graded g = constant(v, exact);
        if (g.grade == Grade::Balls) return std::nullopt;
        return g;
    };
    // Known negative, for an exact or a rounded value alike (the nearest
    // double of a negative number is negative or -0).
    auto negative = [&](std::size_t i, const std::optional<mpq_class>& q) {
        if (q) return sgn(*q) < 0;
        return scratch_[i].grade == Grade::Rounded && scratch_[i].v < 0.0;
    };
    switch (t) {
        case Tag::Add:
        case Tag::Mul: {
            const bool sum = t == Tag::Add;
            const auto& kids = sum ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
            std::vector<mpq_class> qs;
            qs.reserve(kids.size());
            for (std::size_t i = 0; i < kids.size(); ++i) {
                auto q = rational_child(i, kids[i]);
                // 0 times constants with a value, of any kind, is 0.
                if (!sum && q && sgn(*q) == 0) return rational(mpq_class(0));
                if (!q) {
                    if (sum) return std::nullopt;
                    continue;
                }
                qs.push_back(std::move(*q));
            }
            if (qs.size() != kids.size()) return std::nullopt;
            mpq_class acc(sum ? 0 : 1);
            for (const mpq_class& q : qs) {
                if (bits(acc) + bits(q) + 1 > kMaxExactConstantBits) return std::nullopt;
                if (sum) acc += q;
                else acc *= q;
            }
            return rational(std::move(acc));
        }
        case Tag::Pow: {
            const auto& pw = std::get<Pow>(d);
            const auto b = rational_child(0, pw.base), e = rational_child(1, pw.exp);
            const Graded& eg = scratch_[1];
            const int exp_sign = e ? sgn(*e)
                                   : (eg.grade == Grade::Rounded && eg.v != 0.0 ? (eg.v > 0.0 ? 1 : -1) : 0);
            if (b && sgn(*b) == 0) {
                if (exp_sign > 0) return rational(mpq_class(0));
                if (exp_sign < 0) return no_value;
                return std::nullopt;
            }
            if (e && e->get_den() == 1 && b) {
                const mpz_class& k = e->get_num();
                if (*b == 1) return rational(mpq_class(1));
                if (*b == -1) return rational(mpq_class(mpz_odd_p(k.get_mpz_t()) ? -1 : 1));
                if (mpz_cmpabs_ui(k.get_mpz_t(), kMaxExactConstantBits) > 0) return std::nullopt;
                const long n = k.get_si();
                if (bits(*b) * static_cast<std::size_t>(std::abs(n)) > kMaxExactConstantBits) return std::nullopt;
                mpq_class r;
                mpz_pow_ui(r.get_num_mpz_t(), b->get_num_mpz_t(), static_cast<unsigned long>(std::abs(n)));
                mpz_pow_ui(r.get_den_mpz_t(), b->get_den_mpz_t(), static_cast<unsigned long>(std::abs(n)));
                r.canonicalize();
                if (n < 0) r = 1 / r;
                return rational(std::move(r));
            }
            // The principal power of a negative number to a non-integer
            // exponent is not real; to an exponent the balls do not show an
            // integer or not ((-2)^(sqrt(2)^2)), the double of its power is
            // a guess.
            if (!(e && e->get_den() == 1) && negative(0, b)) {
                if (e) return no_value;
                switch (integral(pw.exp)) {
                    case Integral::No: return no_value;
                    case Integral::Unknown: return past_bound;
                    case Integral::Yes: break;
                }
            }
            return std::nullopt;
        }
        case Tag::Func: {
            const auto& fn = std::get<Func>(d);
            if (fn.args.size() != 1) return std::nullopt;
            const auto q = rational_child(0, fn.args[0]);
            const Graded& a = scratch_[0];
            const Head head = pool_.head(id);
            const bool rounded = a.grade == Grade::Rounded;
            if (head == Head::Log && ((q && sgn(*q) <= 0) || negative(0, q))) return no_value;
            if (head == Head::Sqrt && negative(0, q)) return no_value;
            if (head == Head::Asin || head == Head::Acos) {
                if (q && (*q > 1 || *q < -1)) return no_value;
                if (!q && rounded && std::fabs(a.v) > 1.0) return no_value;
            }
            if (head == Head::Gamma && q && q->get_den() == 1 && sgn(*q) <= 0) return no_value;
            // K has its pole at 1, and K and E are not real past it.
            if (head == Head::EllipticK && q && *q >= 1) return no_value;
            if (head == Head::EllipticE && q && *q > 1) return no_value;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

ConstantFolder::Read ConstantFolder::constant_value(ExprId id, const ExprData& d) {
    const Tag t = tag_of(d);
    if (!is_compound(t)) return {};
    if (auto it = constants_.find(id); it != constants_.end()) return read_of(it->second);
    // Most nodes have a variable first child: a look at it settles them.
    const std::size_t n = child_count(d, Through::Values);
    scratch_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const ExprId c = child_at(d, i);
        const ExprData& cd = pool_.node(c);
        const Tag ct = tag_of(cd);
        if (ct == Tag::Integer || ct == Tag::Rational) {
            scratch_.push_back(number(cd));
            continue;
        }
        if (constants_.empty() || !is_compound(ct)) return {};
        auto it = constants_.find(c);
        if (it == constants_.end()) return {};
        scratch_.push_back(it->second);
    }
    auto keep = [&](Graded g) -> Read {
        constants_.insert_or_assign(id, g);
        return read_of(g);
    };
    // -1 * u flips the sign of a double exactly, so reads it as exp does.
    const bool negation = t == Tag::Mul && n == 2 && std::ranges::any_of(std::get<Mul>(d).factors, [&](ExprId f) {
        const auto* i = std::get_if<Integer>(&pool_.node(f));
        return i != nullptr && i->value == -1;
    });
    const PastDoubles past = negation            ? PastDoubles::Unbounded
                             : t == Tag::Func    ? past_doubles(pool_.head(id))
                                                 : PastDoubles::Wrong;
    // What a constant read from a child that overflowed is: one that may
    // overflow in turn, or one computed from it.
    const Graded from_overflow{0.0, past == PastDoubles::Bounded ? Grade::Computed : Grade::Overflowed};
    // Below a constant that no ball settles none does: the ball walk would
    // meet it again. But a product of exponentials, or a power of one, is
    // the one exponential in balls, which may well settle it:
    // exp(10^30)·exp(-10^30) is 1.
    bool computed_child = false, overflowed_child = false;
    std::optional<Graded> early;
    for (const Graded& x : scratch_) {
        if (x.grade == Grade::Unknown) {
            early = Graded{0.0, Grade::Unknown, {}, x.past_bound};
            break;
        }
        if (x.grade == Grade::Overflowed && past == PastDoubles::Wrong) {
            early = Graded{0.0, Grade::Unknown, {}, true};
            break;
        }
        computed_child = computed_child || x.grade == Grade::Computed;
        overflowed_child = overflowed_child || x.grade == Grade::Overflowed;
    }
    if (!early && overflowed_child) early = from_overflow;
    if (!early && computed_child) early = Graded{0.0, Grade::Computed};
    if (early) {
        if (one_exponential(d, pool_)) {
            double v = 0.0;
            bool exact = false;
            if (fold(id, v, exact) == Fold::Settled) return keep({v, exact ? Grade::Exact : Grade::Rounded});
        }
        return keep(*early);
    }
    const Size size = combined_size(t, pool_.head(id), d, pool_, scratch_);
    if (auto e = decided(id, t, d)) {
        e->size = size;
        return keep(*e);
    }
    Graded g = kBalls;
    switch (t) {
        case Tag::Add:
            g = {0.0, Grade::Exact};
            for (const Graded& x : scratch_) g = add(g, x);
            break;
        case Tag::Mul:
            g = {1.0, Grade::Exact};
            for (const Graded& x : scratch_) g = mul(g, x);
            break;
        case Tag::Pow: g = power(scratch_[0], pool_.node(std::get<Pow>(d).exp)); break;
        default: g = function(pool_.head(id), scratch_); break;
    }
    g.size = size;
    if (g.grade != Grade::Balls) return keep(g);
    double v = 0.0;
    bool exact = false;
    const Fold f = fold(id, v, exact);
    // What the balls cannot settle, or settle only next to 0 (where they may
    // hold 0 itself), the layer above may decide: a ball of sqrt(2)^2 - 2
    // holds 0 at every precision, one of 1/(sqrt(2)^2 - 2) the whole line.
    const Graded past_bound{0.0, Grade::Unknown, {}, true};
    auto decided_above = [&]() -> std::optional<Graded> {
        if (facts_ == nullptr) return std::nullopt;
        if (f != Fold::Settled && facts_->undefined(id)) return Graded{0.0, Grade::Unknown};
        if (!facts_->zero(id)) return std::nullopt;
        rationals_.insert_or_assign(id, mpq_class(0));
        return Graded{0.0, Grade::Exact, size};
    };
    if (f == Fold::Settled) {
        if (!exact && v == 0.0)
            if (auto z = decided_above()) return keep(*z);
        return keep({v, exact ? Grade::Exact : Grade::Rounded, size});
    }
    // Past every ball, a value of proven size and sign may still lie past
    // the doubles: 1/exp(10^30), gamma(10^400).
    if (auto past = double_of_size(size)) return keep({*past, Grade::Rounded, size});
    if (auto big = stays_past_doubles(t, d, pool_, scratch_)) return keep({*big, Grade::Rounded, size});
    if (auto above = decided_above()) return keep(*above);
    // Read from a number past the doubles (10^400 as inf), a constant
    // without a ball has no value either.
    // Nor from a value that the doubles round to 0 (exp(-10^30) as 0, whose
    // log is finite), but where 0 and every such value give one double.
    const bool flat_at_zero =
        negation || (t == Tag::Func && flat_near_zero(pool_.head(id)));
    bool read_past_doubles = false;
    for (const Graded& x : scratch_) {
        if (std::isnan(x.v) || (std::isinf(x.v) && past == PastDoubles::Wrong)) return keep(past_bound);
        if (x.grade == Grade::Rounded && x.v == 0.0 && !flat_at_zero) return keep(past_bound);
        read_past_doubles = read_past_doubles || std::isinf(x.v);
    }
    if (read_past_doubles) return keep(from_overflow);
    // Computed from a rounded argument, a function that the balls enclose
    // and that is finite wherever it is defined would read a neighbour of
    // the argument, which may lie past a pole or an end of the domain that
    // the ball has found: tan(2·atan(1)) as 1.6e16, acos(1 + 10^-30) as 0.
    if (t == Tag::Func && bounded_where_defined(pool_.head(id)) &&
        std::ranges::any_of(scratch_, [](const Graded& x) { return x.grade == Grade::Rounded; }))
        return keep(past_bound);
    return keep({0.0, f == Fold::NoBall ? Grade::Computed : Grade::Overflowed});
}

ConstantFolder::Read ConstantFolder::reciprocal_read(ExprId id, const ExprData& d) {
    const Read r = constant_value(id, d);
    if (r.kind != Read::Kind::Constant) return r;
    const ExprId base = std::get<Pow>(d).base;
    const ExprData& bd = pool_.node(base);
    const Tag bt = tag_of(bd);
    bool exact = false;
    if (bt == Tag::Integer || bt == Tag::Rational) {
        exact = number_double(bd).grade == Grade::Exact;
    } else if (auto it = constants_.find(base); it != constants_.end()) {
        exact = it->second.grade == Grade::Exact;
    }
    return exact ? Read{Read::Kind::Computed} : r;
}

ConstantBalls& ConstantFolder::level(std::size_t k) {
    while (levels_.size() <= k) {
        const std::uint32_t prec = kConstantFoldPrecision << (2 * levels_.size());
        levels_.push_back(std::make_unique<ConstantBalls>(pool_, prec, &rationals_));
    }
    return *levels_[k];
}

ConstantFolder::Integral ConstantFolder::integral(ExprId id) {
    const WidestExponents widest;
    std::size_t k = 0;
    for (std::uint32_t prec = kConstantFoldPrecision; prec <= kMaxConstantFoldPrecision; prec *= 4, ++k) {
        auto b = level(k).value(id);
        if (!b || !finite_ball(*b)) continue;
        if (b->is_exact() && mpfr_integer_p(b->mid().get())) return Integral::Yes;
        const MpFloat lo = b->lo_down(), hi = b->hi_up();
        MpFloat below(lo.prec()), above(hi.prec());
        mpfr_floor(below.get(), lo.get());
        mpfr_floor(above.get(), hi.get());
        if (mpfr_less_p(below.get(), lo.get()) && mpfr_equal_p(below.get(), above.get())) return Integral::No;
    }
    return Integral::Unknown;
}

ConstantFolder::Fold ConstantFolder::fold(ExprId id, double& v, bool& exact) {
    // Constants such as (3/2)^(2^62) lie far past the exponents MPFR allows
    // by default; their balls are taken in the widest range it has.
    const WidestExponents widest;
    std::optional<ArbBall> last;
    bool any_ball = false;
    std::size_t level = 0;
    for (std::uint32_t prec = kConstantFoldPrecision; prec <= kMaxConstantFoldPrecision; prec *= 4, ++level) {
        auto b = this->level(level).value(id);
        // No ball may be one too wide at this precision: the ball of
        // 1 - 10^-40 holds 1 at 128 bits, so asin of it has none there.
        if (!b) {
            if (any_ball) break;
            continue;
        }
        any_ball = true;
        // A ball that overflowed may be one too wide at this precision.
        if (!finite_ball(*b)) continue;
        if (auto r = b->nearest_double()) {
            v = *r;
            // A ball of radius 0 is its value: tanh(0) is 0, not a double
            // near it.
            exact = b->is_exact() && std::isfinite(v) && mpfr_cmp_d(b->mid().get(), v) == 0;
            return Fold::Settled;
        }
        last = std::move(b);
    }
    // On or next to the midpoint of two doubles even at the last precision:
    // either neighbour is within half a unit, and the midpoint's is taken.
    if (!any_ball) return Fold::NoBall;
    if (!last) return Fold::Spread;
    const double lo = mpfr_get_d(last->lo_down().get(), MPFR_RNDN), hi = mpfr_get_d(last->hi_up().get(), MPFR_RNDN);
    if (std::nextafter(lo, hi) != hi) return Fold::Spread;
    v = last->mid_f64();
    return Fold::Settled;
}

std::optional<ExprId> ConstantFolder::combined_form(ExprId id, const ExprData& d) {
    const Tag t = tag_of(d);
    if ((t != Tag::Add && t != Tag::Mul) || constants_.contains(id)) return std::nullopt;
    if (auto it = combined_.find(id); it != combined_.end()) return it->second;
    const auto& kids = t == Tag::Add ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
    auto join = [&](const std::vector<ExprId>& ids) { return t == Tag::Add ? pool_.add(ids) : pool_.mul(ids); };
    // The constants among the operands, and the combined constants of the
    // operands that are sums (products) with constants of their own.
    std::vector<ExprId> parts;
    unsigned count = 0;
    for (ExprId c : kids) {
        const Tag ct = pool_.tag(c);
        if (ct == Tag::Integer || ct == Tag::Rational || constants_.contains(c)) {
            parts.push_back(c);
            ++count;
        } else if (ct == t) {
            if (auto it = chains_.find(c); it != chains_.end()) {
                parts.push_back(it->second.constant);
                count += it->second.count;
            }
        }
    }
    std::optional<ExprId> form;
    if (count > 0) {
        const ExprId k = parts.size() == 1 ? parts[0] : join(parts);
        chains_.insert_or_assign(id, Chain{k, static_cast<std::uint8_t>(std::min(count, 2u))});
        // Combined only where the combination has a double, or none at all:
        // one the evaluator would compute from its parts' doubles stays as
        // written.
        if (count >= 2 && constant_value(k, pool_.node(k)).kind != Read::Kind::Computed)
            form = join({k, rest_of(id)});
    }
    combined_.emplace(id, form);
    return form;
}

ExprId ConstantFolder::rest_of(ExprId root) {
    // Post-order over the operands that are sums (products) with constants
    // of their own: a chain nests as deep as the expression.
    struct Frame {
        ExprId id;
        std::size_t next = 0;
        std::vector<ExprId> operands{};
    };
    std::vector<Frame> stack{{root}};
    ExprId result = root;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const ExprData& d = pool_.node(f.id);
        const Tag t = tag_of(d);
        const auto& kids = t == Tag::Add ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
        if (f.next < kids.size()) {
            const ExprId c = kids[f.next++];
            const Tag ct = pool_.tag(c);
            if (ct == Tag::Integer || ct == Tag::Rational || constants_.contains(c)) continue;
            if (ct == t && chains_.contains(c)) {
                if (auto it = rests_.find(c); it != rests_.end()) {
                    f.operands.push_back(it->second);
                } else {
                    stack.push_back(Frame{c});
                }
                continue;
            }
            f.operands.push_back(c);
            continue;
        }
        ExprId r = 0;
        if (f.operands.empty()) {
            r = pool_.integer(t == Tag::Add ? 0 : 1);
        } else if (f.operands.size() == 1) {
            r = f.operands[0];
        } else {
            r = t == Tag::Add ? pool_.add(f.operands) : pool_.mul(f.operands);
        }
        rests_.insert_or_assign(f.id, r);
        stack.pop_back();
        if (stack.empty()) {
            result = r;
        } else {
            stack.back().operands.push_back(r);
        }
    }
    return result;
}

PlannedConstants planned_constants(ExprId root, const ExprPool& pool, ConstantFacts* facts) {
    // Post-order over the nodes an evaluation reads, finding the constants
    // as the evaluators do; the evaluation reads the constant compound
    // children of other nodes, and a constant compound root. A sum or
    // product read as its combined form is followed by that form.
    ConstantFolder folder(pool, facts);
    PlannedConstants planned;
    SafeHashMap<ExprId, std::optional<double>> value;
    auto& out = planned.doubles;
    struct Frame {
        ExprId id;
        const ExprData* d;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](ExprId id) {
        value.emplace(id, std::nullopt);
        stack.push_back(Frame{id, &pool.node(id)});
    };
    enter(root);
    while (!stack.empty()) {
        poll_cancel();
        Frame& f = stack.back();
        if (f.next < child_count(*f.d, Through::Values)) {
            const ExprId c = child_at(*f.d, f.next++);
            if (!value.contains(c)) enter(c);
            continue;
        }
        const Frame done = f;
        stack.pop_back();
        const auto read = folder.constant_value(done.id, *done.d);
        std::optional<double> v;
        if (read.kind == ConstantFolder::Read::Kind::Constant) v = read.v;
        if (read.kind == ConstantFolder::Read::Kind::Unknown) v = std::numeric_limits<double>::quiet_NaN();
        value.insert_or_assign(done.id, v);
        if (v) continue;
        for (std::size_t i = 0, n = child_count(*done.d, Through::Values); i < n; ++i) {
            const ExprId c = child_at(*done.d, i);
            const auto& cv = value.at(c);
            if (!cv) continue;
            const ExprData& cd = pool.node(c);
            if (const auto base = eval::reciprocal_base(cd, [&](ExprId e) { return &pool.node(e); });
                base && folder.reciprocal_read(c, cd).kind == ConstantFolder::Read::Kind::Computed) {
                if (const auto& bv = value.at(*base)) out.insert_or_assign(*base, *bv);
                continue;
            }
            out.insert_or_assign(c, *cv);
        }
        if (auto form = folder.combined_form(done.id, *done.d)) {
            planned.combined.insert_or_assign(done.id, *form);
            if (!value.contains(*form)) enter(*form);
        }
    }
    if (const auto& rv = value.at(root)) out.insert_or_assign(root, *rv);
    return planned;
}

}  // namespace quenlith::ball
