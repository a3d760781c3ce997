/*
 * Tries to prove facts about the constants of an expression: that one is nonzero, irrational or
 * equal to a rational, or that it lies between two doubles. Questions go first to exact rationals
 * and to the form of the node, then to interval balls, in which each symbol stands for a fixed
 * sample rational. Sums, products and integer powers without symbols are rewritten as a Laurent
 * polynomial in their one atom, whose exponents decide between rational and irrational. A result
 * of false or nothing means no proof was found, not that the opposite holds. Balls and answers are
 * kept in the ConstantProofs object, so questions may come in any order.
 */
#include "calculus/series_constants.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

#include "ball/ball_env.hpp"
#include "calculus/limit_predicates.hpp"
#include "kernel/views.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::calculus {

namespace {

using kernel::ExprId;
using kernel::ExprPool;

// The precisions of the two tries of a ball; the exact decision goes on to
// higher ones, so whatever these show it shows as well.
constexpr std::uint32_t kPrecisions[2] = {128, 512};
// Nesting of a constant read as an algebraic number or as a Laurent
// polynomial in one atom, and the size of that polynomial.
constexpr int kMaxConstantDepth = 64;
constexpr std::size_t kMaxLaurentTerms = 64;
// Bounds the exponents on both sides of zero. It also caps the work of a power, which is
// multiplied out one factor at a time.
constexpr long kMaxLaurentExponent = 64;

// Functions whose value at a nonzero algebraic number is transcendental
// (log: at one other than 1).
constexpr kernel::HeadSet kTranscendental{kernel::Head::Exp,  kernel::Head::Log,  kernel::Head::Sin,
                                           kernel::Head::Cos,  kernel::Head::Tan,  kernel::Head::Sinh,
                                           kernel::Head::Cosh, kernel::Head::Tanh, kernel::Head::Atan,
                                           kernel::Head::Asin, kernel::Head::Acos};

bool is_transcendental_fn(kernel::Head h) { return kTranscendental.contains(h); }

// The value of the k-th symbol at point 0 or 1: inside its domain, away
// from the small integers where functions have special values.
mpq_class sample(kernel::Domain d, std::size_t k, int point) {
    // For k = 0 an Integer symbol gets 3 and then 4 at the two points, any other symbol 5/9 and
    // then 5/9 + 1/11 = 64/99. Both points must differ for each symbol, since varies() compares
    // the values found at them.
    const auto uk = static_cast<unsigned long>(k);
    if (d == kernel::Domain::Integer) return mpq_class(mpz_class(3 + uk + static_cast<unsigned long>(point)));
    mpq_class v(mpz_class(7 * uk + 5), mpz_class(4 * uk + 9));
    // The fraction is not always in lowest terms: k = 30 gives 215/129, which is 5/3. GMP's
    // rational arithmetic and comparisons require the canonical form.
    v.canonicalize();
    if (point == 1) v += mpq_class(mpz_class(1), mpz_class(3 * uk + 11));
    return v;
}

using Laurent = std::map<long, mpq_class>;

// Adds b into acc and reports whether the sum still has few enough terms. A coefficient that
// cancels is erased, so a Laurent map holds no zero coefficients and zero itself is the empty map;
// the inverse of a monomial and the test for a constant both count on that.
bool add_into(Laurent& acc, const Laurent& b) {
    for (const auto& [k, c] : b) {
        mpq_class& slot = acc[k];
        slot += c;
        if (sgn(slot) == 0) acc.erase(k);
    }
    return acc.size() <= kMaxLaurentTerms;
}

// Product term by term; nothing when an exponent leaves the allowed range, even if that term would
// cancel later, or when too many terms remain.
std::optional<Laurent> times(const Laurent& a, const Laurent& b) {
    Laurent r;
    for (const auto& [ka, ca] : a)
        for (const auto& [kb, cb] : b) {
            const long k = ka + kb;
            if (k > kMaxLaurentExponent || k < -kMaxLaurentExponent) return std::nullopt;
            mpq_class& slot = r[k];
            slot += ca * cb;
            if (sgn(slot) == 0) r.erase(k);
        }
    if (r.size() > kMaxLaurentTerms) return std::nullopt;
    return r;
}

// Bits of a coefficient of such a polynomial, past which it is not read.
constexpr std::size_t kMaxLaurentBits = 4096;

// Counts numerator and denominator together, for each coefficient by itself.
bool small(const Laurent& l) {
    return std::all_of(l.begin(), l.end(), [](const auto& kc) {
        return mpz_sizeinbase(kc.second.get_num_mpz_t(), 2) + mpz_sizeinbase(kc.second.get_den_mpz_t(), 2) <=
               kMaxLaurentBits;
    });
}

// c as a Laurent polynomial in the atom t, over sums, products and integer
// powers of numbers and t; each node read once.
class LaurentReader {
public:
    LaurentReader(ExprId t, const ExprPool& pool) : t_(t), pool_(pool) {}

    // Results are remembered by node, failures included, so a shared subexpression is expanded
    // once. A node first met below the depth limit stays unreadable for this reader even if it
    // turns up again higher, which can lose a proof but not make a wrong one.
    std::optional<Laurent> read(ExprId c, int depth) {
        if (auto it = memo_.find(c); it != memo_.end()) return it->second;
        std::optional<Laurent> r = depth > kMaxConstantDepth ? std::nullopt : compute(c, depth);
        if (r && !small(*r)) r.reset();
        std::optional<Laurent> kept = r;
        // Looked up afresh rather than through the earlier iterator, because compute() has added
        // the children's entries to the map in the meantime.
        memo_.insert_or_assign(c, std::move(kept));
        return r;
    }

private:
    std::optional<Laurent> compute(ExprId c, int depth) {
        // Must come before the look at the node's kind: the atom may itself be a power such as
        // 2^(1/2), which the Pow branch would refuse for its fractional exponent.
        if (c == t_) return Laurent{{1, mpq_class(1)}};
        if (auto q = kernel::as_rational(pool_, c)) {
            // Zero is the empty map, not a term with coefficient 0.
            if (sgn(*q) == 0) return Laurent{};
            return Laurent{{0, *q}};
        }
        const kernel::ExprData& d = pool_.node(c);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            Laurent acc;
            for (ExprId k : a->terms) {
                auto l = read(k, depth + 1);
                if (!l || !add_into(acc, *l)) return std::nullopt;
            }
            return acc;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            // Starts from 1, the empty product. The size is checked after each factor, so an
            // oversized product stops early instead of growing to its end.
            Laurent acc{{0, mpq_class(1)}};
            for (ExprId k : m->factors) {
                auto l = read(k, depth + 1);
                if (!l) return std::nullopt;
                auto p = times(acc, *l);
                if (!p || !small(*p)) return std::nullopt;
                acc = std::move(*p);
            }
            return acc;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            auto n = kernel::as_integer(pool_, p->exp);
            // The range test has to precede get_si(), which gives a meaningful value only for an
            // integer that fits a long.
            if (!n || !n->fits_slong_p() || std::abs(n->get_si()) > kMaxLaurentExponent) return std::nullopt;
            auto base = read(p->base, depth + 1);
            if (!base) return std::nullopt;
            const long e = n->get_si();
            if (e < 0) {
                // Only a monomial has a Laurent inverse.
                if (base->size() != 1) return std::nullopt;
                const auto [k, v0] = *base->begin();
                if (std::abs(k * e) > kMaxLaurentExponent) return std::nullopt;
                mpq_class v;
                // Numerator and denominator trade places because e is negative. For (-2·t^3)^(-3),
                // v becomes 1/(-8) and the exponent -9; canonicalize() then moves the sign to the
                // numerator, giving -1/8.
                mpz_pow_ui(v.get_num_mpz_t(), v0.get_den_mpz_t(), static_cast<unsigned long>(-e));
                mpz_pow_ui(v.get_den_mpz_t(), v0.get_num_mpz_t(), static_cast<unsigned long>(-e));
                v.canonicalize();
                return Laurent{{k * e, v}};
            }
            Laurent acc{{0, mpq_class(1)}};
            // An exponent of 0 leaves the 1 above. The limits apply at each step: (t + 1)^63 has
            // 64 terms and passes, (t + 1)^64 has 65 and is refused.
            for (long i = 0; i < e; ++i) {
                auto q = times(acc, *base);
                if (!q || !small(*q)) return std::nullopt;
                acc = std::move(*q);
            }
            return acc;
        }
        return std::nullopt;
    }

    ExprId t_;
    const ExprPool& pool_;
    SafeHashMap<ExprId, std::optional<Laurent>> memo_;
};

// The one atom of c, a node that is no number, sum, product or integer
// power; nothing when c holds none or more than one.
std::optional<ExprId> single_atom(ExprId c, const ExprPool& pool) {
    // Walks the nodes of c and skips numbers, sums, products and integer powers; whatever else
    // appears is an atom. Atoms are compared by id, so the same one met twice still counts as one,
    // and the walk stops at the second distinct one.
    std::optional<ExprId> atom;
    bool several = false;
    kernel::any_node(pool, c, [&](ExprId u) {
        const kernel::Tag tag = pool.tag(u);
        if (tag == kernel::Tag::Integer || tag == kernel::Tag::Rational || tag == kernel::Tag::Add ||
            tag == kernel::Tag::Mul)
            return false;
        if (const auto* p = std::get_if<kernel::Pow>(&pool.node(u)); p != nullptr && kernel::as_integer(pool, p->exp))
            return false;
        if (atom && *atom != u) several = true;
        atom = u;
        return several;
    });
    if (several) return std::nullopt;
    return atom;
}

// For t = b^(p/q) with b a positive rational and p/q in lowest terms: b^p
// and q.
std::optional<std::pair<mpq_class, unsigned long>> radical_of(ExprId t, const ExprPool& pool) {
    // Reads both spellings of a root, the Sqrt function and a power with a rational exponent. So
    // sqrt(2) gives (2, 2), and 8^(-2/3) gives (1/64, 3).
    const kernel::ExprData& d = pool.node(t);
    std::optional<mpq_class> base, exp;
    if (const auto* f = std::get_if<kernel::Func>(&d); pool.head(t) == kernel::Head::Sqrt && f->args.size() == 1) {
        base = kernel::as_rational(pool, f->args[0]);
        exp = mpq_class(1, 2);
    } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        base = kernel::as_rational(pool, p->base);
        exp = kernel::as_rational(pool, p->exp);
    }
    // A denominator of 1 is an integer power and no root. The positive base makes the root real
    // and rules out 0 under a negative exponent.
    if (!base || !exp || sgn(*base) <= 0 || exp->get_den() == 1 || !exp->get_den().fits_ulong_p() ||
        !exp->get_num().fits_slong_p() || std::abs(exp->get_num().get_si()) > kMaxLaurentExponent)
        return std::nullopt;
    const long p = exp->get_num().get_si();
    mpq_class a;
    // The base is in lowest terms, and powers of coprime integers stay coprime, so a needs no
    // canonicalize().
    mpz_pow_ui(a.get_num_mpz_t(), base->get_num_mpz_t(), static_cast<unsigned long>(std::abs(p)));
    mpz_pow_ui(a.get_den_mpz_t(), base->get_den_mpz_t(), static_cast<unsigned long>(std::abs(p)));
    if (p < 0) a = 1 / a;
    return std::pair{a, exp->get_den().get_ui()};
}

// Whether X^q - a is irreducible over Q, for a > 0: a is no p-th power for
// any prime p dividing q (Capelli).
bool binomial_irreducible(const mpq_class& a, unsigned long q) {
    // Trial division of q: smaller factors have been divided out of r, so a p that divides r is
    // prime. For a = 8 and q = 6, 8 is no square, but it is the cube of 2, so X^6 - 8 factors.
    // Capelli's further condition for 4 dividing q concerns only negative a, which is why a must
    // be positive.
    for (unsigned long p = 2, r = q; p <= r; ++p) {
        if (r % p != 0) continue;
        if (rational_root(a, p)) return false;
        while (r % p == 0) r /= p;
    }
    return true;
}

}  // namespace

// The positive rational q-th root of c, if there is one. With c in lowest terms, numerator and
// denominator must both be exact q-th powers: 8/27 has the cube root 2/3, while 2/9 has no
// rational square root because of the 2. Zero and negative c give nothing, even for odd q.
std::optional<mpq_class> rational_root(const mpq_class& c, unsigned long q) {
    if (sgn(c) <= 0) return std::nullopt;
    mpz_class a, b;
    if (mpz_root(a.get_mpz_t(), c.get_num_mpz_t(), q) == 0) return std::nullopt;
    if (mpz_root(b.get_mpz_t(), c.get_den_mpz_t(), q) == 0) return std::nullopt;
    return mpq_class(a, b);
}

// Decides by the argument of a one-argument function: a rational away from the points where the
// value is rational, or a polynomial of positive degree in its free symbols. An argument with
// neither, such as sqrt(2), gives false here; read_irrational() handles that case through
// algebraic().
bool transcendental_over_symbols(ExprId e, const ExprPool& pool) {
    static constexpr kernel::HeadSet kHeads{kernel::Head::Exp,  kernel::Head::Log,  kernel::Head::Sin,
                                            kernel::Head::Cos,  kernel::Head::Tan,  kernel::Head::Sinh,
                                            kernel::Head::Cosh, kernel::Head::Tanh, kernel::Head::Atan,
                                            kernel::Head::Asin};
    const kernel::Head h = pool.head(e);
    if (!kHeads.contains(h)) return false;
    const auto& f = std::get<kernel::Func>(pool.node(e));
    if (f.args.size() != 1) return false;
    if (auto q = kernel::as_rational(pool, f.args[0]))
        return h == kernel::Head::Log ? *q != 1 && sgn(*q) != 0 : sgn(*q) != 0;
    std::set<ExprId> symbols;
    poly::collect_free_symbols(f.args[0], pool, symbols);
    if (symbols.empty()) return false;
    auto mp = poly::MultiPoly::from_symbolic(f.args[0], std::vector<ExprId>(symbols.begin(), symbols.end()), pool);
    return mp && mp->total_degree() > 0;
}

namespace {

// A step outward from a result rounded to nearest, which is within half a
// step of the exact one; the whole line where a NaN came.
DoubleSpan outward(double lo, double hi) {
    // NaN arises from infinite ends, as in inf - inf, and tells nothing about the exact value.
    if (std::isnan(lo) || std::isnan(hi)) return {-HUGE_VAL, HUGE_VAL};
    // A lower end that overflowed to +inf steps back to the largest double, which is still below
    // the exact value, so the span remains an enclosure.
    return {std::nextafter(lo, -HUGE_VAL), std::nextafter(hi, HUGE_VAL)};
}

}  // namespace

// The ends are rounded away from each other, so the doubles enclose the whole ball. An end beyond
// the range of double gives nothing, unlike the rational overload, which answers with the whole
// line.
std::optional<DoubleSpan> DoubleSpan::of(const ball::ArbBall& b) {
    const double lo = mpfr_get_d(b.lo_down().get(), MPFR_RNDD), hi = mpfr_get_d(b.hi_up().get(), MPFR_RNDU);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    return DoubleSpan{lo, hi};
}

// Even a rational that is a double, such as 1/2, gets a span one step wide on each side, so a span
// of 0 contains 0 in its interior.
DoubleSpan DoubleSpan::of(const mpq_class& q) {
    // mpq_get_d truncates: the exact value lies within a step of it.
    const double d = q.get_d();
    if (!std::isfinite(d)) return {-HUGE_VAL, HUGE_VAL};
    return outward(d, d);
}

DoubleSpan DoubleSpan::add(const DoubleSpan& a, const DoubleSpan& b) { return outward(a.lo + b.lo, a.hi + b.hi); }

// The extremes of a product of two intervals lie at products of their ends: [-1, 2] times [3, 4]
// gives -3, -4, 6 and 8, hence [-4, 8] before the outward step.
DoubleSpan DoubleSpan::mul(const DoubleSpan& a, const DoubleSpan& b) {
    const double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    double lo = p[0], hi = p[0];
    for (double v : p) {
        // Needed before std::min and std::max, whose comparisons with a NaN are false and would
        // silently drop it. It comes from 0 times an infinite end.
        if (std::isnan(v)) return {-HUGE_VAL, HUGE_VAL};
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return outward(lo, hi);
}

// Repeated squaring: for k = 5 the result takes a and then a^4. Squaring treats the two factors as
// independent, so a span across zero keeps a negative lower end even for an even power; that is
// wider than needed but still encloses. k = 0 gives exactly [1, 1].
DoubleSpan DoubleSpan::pow(const DoubleSpan& a, std::uint64_t k) {
    DoubleSpan r{1, 1}, b = a;
    for (; k != 0; k >>= 1U) {
        if (k & 1U) r = mul(r, b);
        // The square after the last bit would go unused.
        if (k > 1) b = mul(b, b);
    }
    return r;
}

// The whole-line span that stands for an unknown value fails the finiteness test, so it proves
// nothing.
bool DoubleSpan::excludes_zero() const { return std::isfinite(lo) && std::isfinite(hi) && (lo > 0 || hi < 0); }

// The position of a symbol in symbols_ picks its sample value, so the list must not change once a
// ball or span has been made. The expansion variable, infinities and the imaginary unit get no
// sample value.
ConstantProofs::ConstantProofs(const ExprPool& pool, ExprId expr, ExprId var) : pool_(pool) {
    std::set<ExprId> symbols;
    poly::collect_free_symbols(expr, pool, symbols);
    for (ExprId s : symbols)
        if (s != var && !kernel::is_infinity_symbol(pool, s) && !pool.is_imaginary_unit(s)) symbols_.push_back(s);
}

ConstantProofs::~ConstantProofs() = default;

zero::ZeroDecider& ConstantProofs::decider() {
    if (!decider_) decider_ = std::make_unique<zero::ZeroDecider>(pool_);
    return *decider_;
}

// There is one evaluator for each pair of sample point and precision, made on first use and kept:
// point 1 with attempt 0 is slot 2. All symbols are bound together, so values from the same
// evaluator belong to one common point and may be compared.
ball::MemoBalls& ConstantProofs::balls(int point, int attempt) {
    std::unique_ptr<ball::MemoBalls>& slot = balls_[static_cast<std::size_t>(2 * point + attempt)];
    if (!slot) {
        const std::uint32_t prec = kPrecisions[attempt];
        SafeHashMap<ExprId, ball::ArbBall> bindings;
        for (std::size_t k = 0; k < symbols_.size(); ++k) {
            const auto& s = std::get<kernel::Symbol>(pool_.node(symbols_[k]));
            bindings.insert_or_assign(symbols_[k], ball::ArbBall::from_rational(sample(s.domain, k, point), prec));
        }
        slot = std::make_unique<ball::MemoBalls>(pool_, prec, ball::BallFunctions::All, std::move(bindings));
    }
    return *slot;
}

// Values at sample point 0; only varies() looks at point 1.
std::optional<ball::ArbBall> ConstantProofs::ball(ExprId e, int attempt) { return balls(0, attempt).value(e); }

namespace {

// f at a double, which MPFR rounds correctly to a double: the exact value
// lies within half a step of it.
std::optional<DoubleSpan> correctly_rounded(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
    mpfr_t a, r;
    mpfr_inits2(53, a, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    f(r, a, MPFR_RNDN);
    const double v = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(a, r, static_cast<mpfr_ptr>(nullptr));
    if (!std::isfinite(v)) return std::nullopt;
    return DoubleSpan{std::nextafter(v, -HUGE_VAL), std::nextafter(v, HUGE_VAL)};
}

// The double equal to q, where there is one.
std::optional<double> exact_double(const mpq_class& q) {
    const double d = q.get_d();
    if (!std::isfinite(d) || mpq_class(d) != q) return std::nullopt;
    return d;
}

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

MpfrFn mpfr_of(kernel::Head h) {
    using H = kernel::Head;
    switch (h) {
        case H::Exp: return mpfr_exp;
        case H::Log: return mpfr_log;
        case H::Sin: return mpfr_sin;
        case H::Cos: return mpfr_cos;
        case H::Tan: return mpfr_tan;
        case H::Sinh: return mpfr_sinh;
        case H::Cosh: return mpfr_cosh;
        case H::Tanh: return mpfr_tanh;
        case H::Atan: return mpfr_atan;
        case H::Asin: return mpfr_asin;
        case H::Acos: return mpfr_acos;
        case H::Sqrt: return mpfr_sqrt;
        default: return nullptr;
    }
}

}  // namespace

// An enclosure of e in doubles, by the cheapest way that applies: the rational itself, the sample
// value of a symbol, or one MPFR call for a function or square root at a number that is exactly a
// double. Everything else, and each of these that fails, takes the 128-bit ball. The result is
// remembered even when there is none.
std::optional<DoubleSpan> ConstantProofs::span(ExprId e) {
    if (auto it = spans_.find(e); it != spans_.end()) return it->second;
    std::optional<DoubleSpan> out;
    bool read = false;
    const kernel::ExprData& d = pool_.node(e);
    if (auto q = kernel::as_rational(pool_, e)) {
        out = DoubleSpan::of(*q);
        read = true;
    } else if (std::holds_alternative<kernel::Symbol>(d)) {
        auto at = std::find(symbols_.begin(), symbols_.end(), e);
        if (at != symbols_.end()) {
            const auto k = static_cast<std::size_t>(at - symbols_.begin());
            // Point 0 is the point ball() uses, so spans from this branch and from balls describe
            // the same values and can be combined.
            out = DoubleSpan::of(sample(std::get<kernel::Symbol>(d).domain, k, 0));
            read = true;
        }
    } else if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->args.size() == 1) {
        // Real on the whole line, or on the part of it where MPFR answers.
        MpfrFn fn = mpfr_of(pool_.head(e));
        auto q = kernel::as_rational(pool_, f->args[0]);
        if (fn != nullptr && q) {
            // A rounded argument would add an error that the half-step bound of
            // correctly_rounded() does not cover, so sin(1/3) goes to the ball.
            if (auto x = exact_double(*q)) {
                out = correctly_rounded(fn, *x);
                read = out.has_value();
            }
        }
    } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        auto b = kernel::as_rational(pool_, p->base);
        auto x = kernel::as_rational(pool_, p->exp);
        if (b && x && *x == mpq_class(1, 2) && sgn(*b) > 0)
            if (auto v = exact_double(*b)) {
                out = correctly_rounded(mpfr_sqrt, *v);
                read = out.has_value();
            }
    }
    if (!read) {
        auto b = ball(e, 0);
        out = b ? DoubleSpan::of(*b) : std::nullopt;
    }
    spans_.insert_or_assign(e, out);
    return out;
}

// True only if the whole ball lies on one side of zero; a missing ball or a NaN end proves
// nothing.
bool ConstantProofs::excludes_zero(const std::optional<ball::ArbBall>& b) {
    if (!b) return false;
    const MpFloat lo = b->lo_down(), hi = b->hi_up();
    if (lo.is_nan() || hi.is_nan()) return false;
    return mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0;
}

// Whether e has a value other than 0 by its form alone: a nonzero rational,
// a symbol, a product or power of such values, or a function at a rational
// point where it has a value other than 0 (sin q = 0 only at q = 0, as π
// is no rational; cos q never; log q only at 1, acos q only at 1).
bool ConstantProofs::plainly_nonzero(ExprId e, int depth) {
    return remembered(plainly_nonzero_, e, [&] { return depth <= kMaxConstantDepth && read_plainly_nonzero(e, depth); });
}

bool ConstantProofs::read_plainly_nonzero(ExprId e, int depth) {
    const kernel::ExprData& d = pool_.node(e);
    switch (kernel::tag_of(d)) {
        case kernel::Tag::Integer:
        case kernel::Tag::Rational: return sgn(*kernel::as_rational(pool_, e)) != 0;
        // Symbols are taken as independent variables, so one is nonzero as an expression though it
        // could be given the value 0.
        case kernel::Tag::Symbol: return !kernel::is_infinity_symbol(pool_, e) && !pool_.is_imaginary_unit(e);
        case kernel::Tag::Mul: {
            const auto& fs = std::get<kernel::Mul>(d).factors;
            return std::all_of(fs.begin(), fs.end(), [&](ExprId f) { return plainly_nonzero(f, depth + 1); });
        }
        case kernel::Tag::Pow: {
            const auto& p = std::get<kernel::Pow>(d);
            // The exponent must be a rational number; a symbolic one is left to the balls.
            return kernel::as_rational(pool_, p.exp).has_value() && plainly_nonzero(p.base, depth + 1);
        }
        case kernel::Tag::Func: {
            const auto& f = std::get<kernel::Func>(d);
            if (f.args.size() != 1) return false;
            const ExprId u = f.args[0];
            using H = kernel::Head;
            const H h = pool_.head(e);
            if (h == H::Sqrt) return plainly_nonzero(u, depth + 1);
            // exp has no zeros, so the test only asks for an argument whose form is already
            // understood.
            if (h == H::Exp) return kernel::as_rational(pool_, u).has_value() || plainly_nonzero(u, depth + 1);
            auto q = kernel::as_rational(pool_, u);
            if (!q) return false;
            if (h == H::Cos || h == H::Cosh) return true;
            if (h == H::Log) return sgn(*q) != 0 && *q != 1;
            if (h == H::Acos) return *q != 1;
            if (kernel::HeadSet{H::Sin, H::Tan, H::Sinh, H::Tanh, H::Atan, H::Asin}.contains(h)) return sgn(*q) != 0;
            return false;
        }
        // Sums end here, because nonzero terms can cancel; nonzero() then tries the balls.
        default: return false;
    }
}

// Whether e has a value by its form alone. Tan belongs to the heads accepted at any rational,
// since its poles are odd multiples of π/2 and those are irrational; log needs a positive
// argument.
bool ConstantProofs::plainly_defined(ExprId e) {
    const kernel::ExprData& d = pool_.node(e);
    if (kernel::as_rational(pool_, e)) return true;
    if (std::holds_alternative<kernel::Symbol>(d)) return !kernel::is_infinity_symbol(pool_, e);
    if (radical_of(e, pool_)) return true;
    const auto* f = std::get_if<kernel::Func>(&d);
    if (f == nullptr || f->args.size() != 1) return false;
    auto q = kernel::as_rational(pool_, f->args[0]);
    if (!q) return false;
    using H = kernel::Head;
    static constexpr kernel::HeadSet kEverywhere{H::Exp, H::Sin, H::Cos, H::Tan, H::Sinh, H::Cosh, H::Tanh, H::Atan};
    const H h = pool_.head(e);
    if (kEverywhere.contains(h)) return true;
    return h == H::Log && sgn(*q) > 0;
}

bool ConstantProofs::nonzero(ExprId e) {
    if (auto q = kernel::as_rational(pool_, e)) return sgn(*q) != 0;
    // Cheapest test first: the 512-bit ball is computed only when the form and the 128-bit ball
    // leave the question open. With symbols, a nonzero value at the one sample point shows that e
    // is not identically zero.
    return plainly_nonzero(e, 0) || excludes_zero(ball(e, 0)) || excludes_zero(ball(e, 1));
}

// Built of rationals and real roots of positive rationals by sums, products
// and integer powers.
bool ConstantProofs::algebraic(ExprId e, int depth) {
    return remembered(algebraic_, e, [&] { return depth <= kMaxConstantDepth && read_algebraic(e, depth); });
}

bool ConstantProofs::read_algebraic(ExprId e, int depth) {
    // Every accepted form is real, since radical_of() takes only positive bases; the range tests
    // in read_irrational() depend on that.
    if (kernel::as_rational(pool_, e)) return true;
    if (radical_of(e, pool_)) return true;
    const kernel::ExprData& d = pool_.node(e);
    if (const auto* a = std::get_if<kernel::Add>(&d))
        return std::all_of(a->terms.begin(), a->terms.end(), [&](ExprId k) { return algebraic(k, depth + 1); });
    if (const auto* m = std::get_if<kernel::Mul>(&d))
        return std::all_of(m->factors.begin(), m->factors.end(), [&](ExprId k) { return algebraic(k, depth + 1); });
    if (const auto* p = std::get_if<kernel::Pow>(&d))
        return kernel::as_integer(pool_, p->exp).has_value() && algebraic(p->base, depth + 1);
    return false;
}

// Two values at two points: no constant at all.
bool ConstantProofs::varies(ExprId c) {
    // For x + 1 with x the first symbol, not an Integer one, the values are 14/9 and 163/99, and
    // their balls are disjoint. Overlapping balls prove nothing, and the answer is then false.
    auto b0 = balls(0, 0).value(c), b1 = balls(1, 0).value(c);
    if (!b0 || !b1) return false;
    const MpFloat lo0 = b0->lo_down(), hi0 = b0->hi_up(), lo1 = b1->lo_down(), hi1 = b1->hi_up();
    for (const MpFloat* v : {&lo0, &hi0, &lo1, &hi1})
        if (v->is_nan() || !mpfr_number_p(v->get())) return false;
    return mpfr_less_p(hi0.get(), lo1.get()) || mpfr_less_p(hi1.get(), lo0.get());
}

// c in its one atom t, with t's relation applied: nothing where c is no
// such expression, else whether it reduces to a rational, and which.
std::optional<std::pair<bool, mpq_class>> ConstantProofs::in_one_atom(ExprId c) {
    auto t = single_atom(c, pool_);
    // This cannot loop: an atom is no sum, product or integer power, so irrational() decides it
    // without coming back here.
    if (!t || !irrational(*t)) return std::nullopt;
    auto l = LaurentReader(*t, pool_).read(c, 0);
    if (!l) return std::nullopt;
    auto constant_term = [](const auto& terms) {
        auto z = terms.find(0);
        return z == terms.end() ? mpq_class(0) : z->second;
    };
    const auto* f = std::get_if<kernel::Func>(&pool_.node(*t));
    if (f != nullptr && pool_.head(*t) != kernel::Head::Sqrt) {
        // A transcendental atom: no polynomial relation over Q.
        const bool constant = std::all_of(l->begin(), l->end(), [](const auto& kc) { return kc.first == 0; });
        return std::pair{constant, constant_term(*l)};
    }
    auto rad = radical_of(*t, pool_);
    // Without irreducibility the powers below q need not be independent: for t = 4^(1/4), t^2 is
    // the rational 2, though its exponent 2 is less than q = 4.
    if (!rad || !binomial_irreducible(rad->first, rad->second)) return std::nullopt;
    // t^q = a reduces the exponents to 0 .. q - 1, where the powers of t are
    // independent over Q.
    const auto q = static_cast<long>(rad->second);
    std::map<long, mpq_class> reduced;
    for (const auto& [k, coeff] : *l) {
        // The remainder in C++ takes the sign of k, so q is added to bring j into 0 .. q - 1. With
        // t = sqrt(2), t^(-1) has j = 1 and s = -1 and becomes t/2. For (t + 1)^2 - 2·t, read as
        // t^2 + 1, both terms fall on j = 0 and sum to 3.
        const long j = ((k % q) + q) % q, s = (k - j) / q;
        mpq_class v = coeff, a = rad->first;
        if (s < 0) a = 1 / a;
        for (long i = 0; i < std::abs(s); ++i) v *= a;
        reduced[j] += v;
    }
    // Unlike the Laurent maps, reduced may keep entries that cancelled to 0, so coefficients are
    // tested as well as exponents.
    const bool constant =
        std::all_of(reduced.begin(), reduced.end(), [](const auto& jv) { return jv.first == 0 || sgn(jv.second) == 0; });
    return std::pair{constant, constant_term(reduced)};
}

// With symbols, irrational means not constant, which two sample points can show. Without them, the
// polynomial in one atom must keep a power of that atom; a c that cannot be read so gives false.
bool ConstantProofs::compound_irrational(ExprId c) {
    if (has_symbols(c, pool_)) return varies(c);
    auto r = in_one_atom(c);
    return r && !r->first;
}

// Finds rationals hidden in a sum, product or power, such as (sqrt(2) + 1)^2 - 2·sqrt(2) = 3.
// Expressions with symbols are turned away, and so are function nodes, which are atoms and not
// polynomials in one.
std::optional<mpq_class> ConstantProofs::rational_value(ExprId e) {
    if (auto q = kernel::as_rational(pool_, e)) return q;
    const kernel::Tag tag = pool_.tag(e);
    if ((tag != kernel::Tag::Add && tag != kernel::Tag::Mul && tag != kernel::Tag::Pow) || has_symbols(e, pool_))
        return std::nullopt;
    auto r = in_one_atom(e);
    // The second member is the value of e only when the first is true; otherwise it is just the
    // constant term.
    if (!r || !r->first) return std::nullopt;
    return std::move(r->second);
}

bool ConstantProofs::irrational(ExprId e) {
    return remembered(irrational_, e, [&] { return read_irrational(e); });
}

bool ConstantProofs::read_irrational(ExprId e) {
    const kernel::ExprData& d = pool_.node(e);
    switch (kernel::tag_of(d)) {
        case kernel::Tag::Integer:
        case kernel::Tag::Rational: return false;
        case kernel::Tag::Symbol: return !kernel::is_infinity_symbol(pool_, e) && !pool_.is_imaginary_unit(e);
        case kernel::Tag::Add:
        case kernel::Tag::Mul: return compound_irrational(e);
        case kernel::Tag::Pow: {
            if (kernel::as_integer(pool_, std::get<kernel::Pow>(d).exp)) return compound_irrational(e);
            // 8^(2/3) reads as the cube root of 64, which is 4, so it is not irrational; 2^(1/2)
            // has no rational root and is.
            if (auto rad = radical_of(e, pool_)) return !rational_root(rad->first, rad->second);
            return has_symbols(e, pool_) && varies(e);
        }
        case kernel::Tag::Func: {
            const auto& f = std::get<kernel::Func>(d);
            if (f.args.size() != 1) return false;
            const ExprId u = f.args[0];
            using H = kernel::Head;
            const H h = pool_.head(e);
            if (auto q = kernel::as_rational(pool_, u)) {
                if (h == H::Sqrt) {
                    auto rad = radical_of(e, pool_);
                    return rad && !rational_root(rad->first, rad->second);
                }
                if (!is_transcendental_fn(h)) return false;
                // The bounds for log, asin and acos keep the value real, and the excluded points
                // are those where it is 0. The functions in the last case are rational at 0 and
                // transcendental at other rationals.
                if (h == H::Log) return sgn(*q) > 0 && *q != 1;
                if (h == H::Asin) return sgn(*q) != 0 && abs(*q) <= 1;
                if (h == H::Acos) return *q != 1 && abs(*q) <= 1;
                return sgn(*q) != 0;
            }
            if (has_symbols(u, pool_))
                return (is_transcendental_fn(h) && h != H::Acos && transcendental_over_symbols(e, pool_)) ||
                       varies(e);
            if (!is_transcendental_fn(h)) return false;
            // At a real algebraic number: nonzero (log: positive and not 1;
            // asin and acos: within [-1, 1], acos not at 1).
            if (!algebraic(u, 0)) return false;
            auto b = ball(u, 0);
            // The second try replaces b, so the range tests below use the same ball that excluded
            // zero.
            if (!excludes_zero(b) && !excludes_zero(b = ball(u, 1))) return false;
            auto inside = [&](long lo, long hi) {
                // Both ends of the ball must lie in the range, so a ball that reaches past 1 fails
                // even if the exact argument does not.
                return mpfr_cmp_si(b->lo_down().get(), lo) >= 0 && mpfr_cmp_si(b->hi_up().get(), hi) <= 0;
            };
            const auto shifted = [&](long by) {
                return ball::ArbBall::sub(*b, ball::ArbBall::from_integer(mpz_class(by), b->prec()));
            };
            // For log(sqrt(2)) the ball lies near 1.414, above 0, and less 1 it lies near 0.414,
            // clear of 0, so the logarithm is proved irrational.
            if (h == H::Log) return mpfr_sgn(b->lo_down().get()) > 0 && excludes_zero(shifted(1));
            if (h == H::Asin) return inside(-1, 1);
            if (h == H::Acos) return inside(-1, 1) && excludes_zero(shifted(1));
            return true;
        }
        default: return false;
    }
}

}  // namespace quenlith::calculus
