#include "zero/zero.hpp"

#include <mpfr.h>

#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/ball_env.hpp"
#include "base/cancel.hpp"
#include "flint/compat.hpp"
#include "flint/integer.hpp"
#include "poly/expansion_size.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::zero {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Tag;
using poly::FlintMPoly;
using poly::FlintMPolyCtx;

namespace {

// Thrown inside one decision when a bound is passed or a value is undefined
// (a division by zero, infinity, an order term); the decision answers Unknown.
// `undefined` marks a division by a value decided zero.
struct GiveUp {
    bool undefined = false;
};

// How a node that is not plain arithmetic reads: a number, a power of a
// canonical atom, or another expression (built of canonical atoms) that
// stands for it.
struct Leaf {
    enum class Kind : std::uint8_t { Number, AtomPow, Rewrite };
    Kind kind = Kind::Number;
    mpq_class value;
    ExprId atom = 0;
    std::int64_t power = 1;
    ExprId rewrite = 0;
};

struct AtomInfo {
    std::uint64_t seq = 0;  // creation order: an atom is made after the atoms of its arguments
    bool symbol = false;    // an independent variable
    std::uint32_t root = 0;  // q of a radical b^(1/q), tied to its base by t^q = b; 0 otherwise
    ExprId base = 0;         // canonical expression of b
    // A radical of -1: the principal root e^(i·pi/q), tied to -1 by the
    // cyclotomic polynomial of order 2q, its minimal polynomial.
    bool unit_root = false;
    // An atom of the identities, not a node of the pool: exp, sin or cos of
    // mono/den (mono a product of canonical factors, empty for 1), or log of
    // an integer. exp(mono/den) with den > 1 is tied to exp(mono) as a
    // radical of order den; sin to cos by sin^2 = 1 - cos^2, a radical of
    // order 2. `partner` is the atom of that relation. A number b among the
    // factors of mono stands for log(b). Gamma is gamma(v), v the sum of
    // the terms mono and the rational `shift` in [0, 1).
    enum class Kind : std::uint8_t { Node, Exp, Sin, Cos, Log, Gamma };
    Kind kind = Kind::Node;
    mpq_class shift;
    std::vector<ExprId> mono;
    std::uint32_t den = 1;
    mpz_class log_of;
    ExprId partner = 0;
};

// How a function atom reads under the identities: exp(u) = prod E^n, sin,
// cos and tan of u = sum n·θ through sin θ and cos θ, sinh, cosh and tanh
// through exp(u), log of a positive rational as sum e·log(p), and gamma(v + n)
// as gamma(v) times the n factors from v up (or over those below v, n < 0),
// with a the atom gamma(v) and power_of the canonical v. A part with
// `is_power` is power_of^n, for exp(n·log(power_of)).
struct Identity {
    enum class Kind : std::uint8_t { Exp, Sinh, Cosh, Tanh, Sin, Cos, Tan, Log, Gamma };
    // n·mono/den of the argument, or e·log(p) with a the atom of log(p).
    struct Part {
        std::int64_t n = 1;
        std::vector<ExprId> mono;
        std::uint32_t den = 1;
        ExprId a = 0;
        bool is_power = false;
        ExprId power_of = 0;
        // A term i·n·real/den of an exp, which may read as cos + i·sin of
        // n·real/den, or of sin or cos, which reads through exp(n·real/den).
        bool imaginary = false;
        std::vector<ExprId> real;
        // A term that is q quarter turns, q in 0..3 (an integer multiple of
        // acos(0), acos(-1), asin(1) or asin(-1)), in place of mono: the
        // sine and cosine of a trigonometric one are 0 or ±1, and one times
        // i of an exp is the factor i^q. -1: none.
        int quarter = -1;
    };
    Kind kind = Kind::Exp;
    std::vector<Part> parts;
};

// A rational function num/den over Z in the atoms of one context, den nonzero
// with a positive leading coefficient.
struct RatFn {
    FlintMPoly num;
    FlintMPoly den;
};

// What one decision has spent on polynomial arithmetic: the term products
// of its multiplications and the terms of the values it keeps. A decision
// runs on one thread, so the meter is the thread's.
struct ArithMeter {
    std::size_t mul_work = 0;
    std::size_t kept_terms = 0;
};
thread_local ArithMeter* t_meter = nullptr;

class MeterScope {
public:
    MeterScope() : saved_(t_meter) { t_meter = &meter_; }
    ~MeterScope() { t_meter = saved_; }
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;

private:
    ArithMeter meter_;
    ArithMeter* saved_;
};

void spend_mul(std::size_t work) {
    poll_cancel();
    if (t_meter == nullptr) return;
    t_meter->mul_work += work;
    if (t_meter->mul_work > kMaxZeroTotalMulWork) throw GiveUp{};
}

void keep_terms(std::size_t terms) {
    poll_cancel();
    if (t_meter == nullptr) return;
    t_meter->kept_terms += terms;
    if (t_meter->kept_terms > kMaxZeroKeptTerms) throw GiveUp{};
}

std::size_t bits_of(const FlintMPoly& p) {
    slong b = fmpz_mpoly_max_bits(p.raw());
    return static_cast<std::size_t>(b < 0 ? -b : b);
}

std::size_t len_of(const FlintMPoly& p) { return static_cast<std::size_t>(fmpz_mpoly_length(p.raw(), p.ctx()->raw())); }

bool is_zero(const FlintMPoly& p) { return fmpz_mpoly_is_zero(p.raw(), p.ctx()->raw()) != 0; }
bool is_one(const FlintMPoly& p) { return fmpz_mpoly_is_one(p.raw(), p.ctx()->raw()) != 0; }
bool is_const(const FlintMPoly& p) { return fmpz_mpoly_is_fmpz(p.raw(), p.ctx()->raw()) != 0; }

// The largest degree of one atom: read from the packed exponents, where the
// total degree sums each term's exponents in GMP integers (most of the time
// of a decision over long sums went there).
std::size_t atom_degree(const FlintMPoly& p) {
    if (is_zero(p)) return 0;
    const fmpz_mpoly_ctx_struct* ctx = p.ctx()->raw();
    if (!fmpz_mpoly_degrees_fit_si(p.raw(), ctx)) throw GiveUp{};
    std::vector<slong> degs(static_cast<std::size_t>(std::max<slong>(ctx->minfo->nvars, 1)), 0);
    fmpz_mpoly_degrees_si(degs.data(), p.raw(), ctx);
    const slong d = *std::max_element(degs.begin(), degs.end());
    return static_cast<std::size_t>(d < 0 ? 0 : d);
}

// A bound on atom_degree from the width of the packed exponent fields,
// read without a pass over the terms.
std::size_t atom_degree_bound(const FlintMPoly& p) {
    const auto bits = p.raw()->bits;
    return bits < 32 ? (std::size_t{1} << bits) - 1 : std::numeric_limits<std::size_t>::max();
}

// Whether the degrees of a and b in one atom may sum past kMaxZeroDegree.
bool degrees_past_bound(const FlintMPoly& a, const FlintMPoly& b) {
    const std::size_t da = atom_degree_bound(a), db = atom_degree_bound(b);
    if (da <= kMaxZeroDegree && db <= kMaxZeroDegree - da) return false;
    return atom_degree(a) + atom_degree(b) > kMaxZeroDegree;
}

void check_size(const FlintMPoly& p) {
    if (len_of(p) > kMaxZeroTerms || bits_of(p) > kMaxZeroCoeffBits ||
        (atom_degree_bound(p) > kMaxZeroDegree && atom_degree(p) > kMaxZeroDegree))
        throw GiveUp{};
}

FlintMPoly poly_const(const std::shared_ptr<FlintMPolyCtx>& ctx, const mpz_class& v) {
    FlintMPoly r(ctx);
    flint::FlintInteger z = flint::FlintInteger::from_integer(v);
    fmpz_mpoly_set_fmpz(r.raw(), z.raw(), ctx->raw());
    return r;
}

FlintMPoly poly_copy(const FlintMPoly& a) {
    FlintMPoly r(a.ctx());
    fmpz_mpoly_set(r.raw(), a.raw(), a.ctx()->raw());
    return r;
}

// a*b, refused before FLINT allocates past the bounds.
FlintMPoly poly_mul(const FlintMPoly& a, const FlintMPoly& b) {
    const auto& ctx = a.ctx();
    FlintMPoly r(ctx);
    if (is_zero(a) || is_zero(b)) return r;
    std::size_t la = len_of(a), lb = len_of(b);
    if (la * lb > kMaxZeroMulWork) throw GiveUp{};
    spend_mul(la * lb);
    std::size_t bits = bits_of(a) + bits_of(b) + static_cast<std::size_t>(std::bit_width(std::min(la, lb))) + 1;
    if (bits > kMaxZeroCoeffBits || degrees_past_bound(a, b)) throw GiveUp{};
    fmpz_mpoly_mul(r.raw(), a.raw(), b.raw(), ctx->raw());
    check_size(r);
    return r;
}

// A sum walks the terms of both operands: sums kept adding into one value
// cost the square of its length, so they spend on the meter as products do.
FlintMPoly poly_add(const FlintMPoly& a, const FlintMPoly& b) {
    spend_mul(len_of(a) + len_of(b));
    FlintMPoly r(a.ctx());
    fmpz_mpoly_add(r.raw(), a.raw(), b.raw(), a.ctx()->raw());
    check_size(r);
    return r;
}

FlintMPoly poly_pow(const FlintMPoly& a, std::uint64_t n) {
    FlintMPoly result = poly_const(a.ctx(), 1);
    FlintMPoly base = poly_copy(a);
    while (n > 0) {
        if (n & 1) result = poly_mul(result, base);
        n >>= 1;
        if (n > 0) base = poly_mul(base, base);
    }
    return result;
}

FlintMPoly poly_divexact(const FlintMPoly& a, const FlintMPoly& b) {
    FlintMPoly q(a.ctx());
    if (!fmpz_mpoly_divides(q.raw(), a.raw(), b.raw(), a.ctx()->raw())) throw Panic("zero decision: inexact division");
    return q;
}

// Lowest terms, positive leading coefficient of the denominator.
void normalise(RatFn& f) {
    const auto& ctx = f.num.ctx();
    if (is_zero(f.num)) {
        f.den = poly_const(ctx, 1);
        return;
    }
    if (!is_one(f.den)) {
        FlintMPoly g(ctx);
        if (!fmpz_mpoly_gcd(g.raw(), f.num.raw(), f.den.raw(), ctx->raw())) throw GiveUp{};
        if (!is_one(g)) {
            f.num = poly_divexact(f.num, g);
            f.den = poly_divexact(f.den, g);
        }
    }
    flint::FlintInteger lead;
    fmpz_mpoly_get_term_coeff_fmpz(lead.raw(), f.den.raw(), 0, ctx->raw());
    if (fmpz_sgn(lead.raw()) < 0) {
        fmpz_mpoly_neg(f.num.raw(), f.num.raw(), ctx->raw());
        fmpz_mpoly_neg(f.den.raw(), f.den.raw(), ctx->raw());
    }
}

mpz_class fmpz_value(const fmpz* v) { return flint::fmpz_to_mpz(v); }

// The exact q-th root of a nonnegative integer, if it has one.
std::optional<mpz_class> exact_root(const mpz_class& n, std::uint32_t q) {
    mpz_class r;
    if (mpz_root(r.get_mpz_t(), n.get_mpz_t(), q) == 0) return std::nullopt;
    return r;
}

// The exact q-th root of a nonnegative rational, if it has one. The
// principal root of a negative number is never real: (-8)^(1/3) is
// 1 + i·sqrt(3), not -2.
std::optional<mpq_class> exact_root(const mpq_class& v, std::uint32_t q) {
    if (sgn(v) < 0) return std::nullopt;
    auto a = exact_root(v.get_num(), q);
    if (!a) return std::nullopt;
    auto b = exact_root(v.get_den(), q);
    if (!b) return std::nullopt;
    mpq_class r(*a, *b);
    r.canonicalize();
    return r;
}

// Radicands past this many bits (numerator times denominator^(q-1)) are
// not split: trial division stays cheap beside the rest of a decision.
inline constexpr std::size_t kMaxSplitRadicandBits = 4096;
// Primes below this bound are split off a radicand; a cofactor without
// such primes stays whole.
inline constexpr unsigned kSplitRadicalPrimeBound = 1u << 12;

const std::vector<unsigned>& small_primes() {
    static const std::vector<unsigned> primes = [] {
        std::vector<bool> composite(kSplitRadicalPrimeBound, false);
        std::vector<unsigned> out;
        for (unsigned i = 2; i < kSplitRadicalPrimeBound; ++i) {
            if (composite[i]) continue;
            out.push_back(i);
            for (unsigned j = i * i; j < kSplitRadicalPrimeBound; j += i) composite[j] = true;
        }
        return out;
    }();
    return primes;
}

// m = prod p^e · cofactor over the primes p below kSplitRadicalPrimeBound,
// the cofactor free of them.
struct SmallFactors {
    std::vector<std::pair<unsigned, unsigned long>> primes;  // (p, e), e > 0, p increasing
    mpz_class cofactor;
};

SmallFactors small_factors(mpz_class m) {
    SmallFactors out;
    for (unsigned p : small_primes()) {
        if (m == 1) break;
        if (!mpz_divisible_ui_p(m.get_mpz_t(), p)) continue;
        mpz_class pz = p;
        out.primes.emplace_back(p, mpz_remove(m.get_mpz_t(), m.get_mpz_t(), pz.get_mpz_t()));
    }
    out.cofactor = std::move(m);
    return out;
}

// b^(1/q) = coeff · prod f^(e/q) for a positive rational b that is no exact
// q-th power: the q-th powers come out of the numerator and, writing 1/d as
// d^(q-1)/d, of the denominator, and the small primes are split apart, so
// that sqrt(8) is 2·sqrt(2) and sqrt(6) is sqrt(2)·sqrt(3) to the decision.
// Nothing when the radicand cannot be split (a prime, or a cofactor with no
// small prime, over denominator 1).
struct SplitRadical {
    mpq_class coeff;
    std::vector<std::pair<mpz_class, std::uint32_t>> factors;  // (f, e), 0 < e < q
};

std::optional<SplitRadical> split_radical(const mpq_class& b, std::uint32_t q) {
    if (sgn(b) <= 0 || q < 2) return std::nullopt;
    const mpz_class& den = b.get_den();
    std::size_t bits = mpz_sizeinbase(b.get_num_mpz_t(), 2) + mpz_sizeinbase(den.get_mpz_t(), 2) * (q - 1);
    if (bits > kMaxSplitRadicandBits) return std::nullopt;
    mpz_class m;
    mpz_pow_ui(m.get_mpz_t(), den.get_mpz_t(), q - 1);
    m *= b.get_num();
    SplitRadical out;
    mpz_class outside = 1;
    SmallFactors split = small_factors(std::move(m));
    for (const auto& [p, e] : split.primes) {
        mpz_class part;
        mpz_ui_pow_ui(part.get_mpz_t(), p, e / q);
        outside *= part;
        if (e % q != 0) out.factors.emplace_back(mpz_class(p), static_cast<std::uint32_t>(e % q));
    }
    if (split.cofactor != 1) {
        if (auto r = exact_root(split.cofactor, q)) outside *= *r;
        else out.factors.emplace_back(split.cofactor, 1);
    }
    out.coeff = mpq_class(outside, den);
    out.coeff.canonicalize();
    if (out.coeff == 1 && out.factors.size() == 1 && out.factors[0].second == 1) return std::nullopt;
    return out;
}

std::size_t rational_bits(const mpq_class& v) {
    return mpz_sizeinbase(v.get_num_mpz_t(), 2) + mpz_sizeinbase(v.get_den_mpz_t(), 2);
}

// v^n under the bit bound; 0^(negative) is undefined.
mpq_class rational_pow(const mpq_class& v, std::int64_t n) {
    if (sgn(v) == 0) {
        if (n <= 0) throw GiveUp{};
        return 0;
    }
    std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    if (m != 0 && rational_bits(v) > kMaxZeroCoeffBits / m) throw GiveUp{};
    mpz_class p, q;
    mpz_pow_ui(p.get_mpz_t(), v.get_num_mpz_t(), m);
    mpz_pow_ui(q.get_mpz_t(), v.get_den_mpz_t(), m);
    mpq_class r = n < 0 ? mpq_class(q, p) : mpq_class(p, q);
    r.canonicalize();
    return r;
}

// Functions whose value at 0 is 0, and those whose value there is 1.
bool vanishes_at_zero(std::string_view f) {
    return f == "sin" || f == "tan" || f == "sinh" || f == "tanh" || f == "asin" || f == "atan" || f == "erf" ||
           f == "abs" || f == "sign";
}
bool is_one_at_zero(std::string_view f) { return f == "cos" || f == "cosh" || f == "exp" || f == "erfc"; }

bool finite(const ball::ArbBall& b) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    return mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0;
}

bool excludes_zero(const ball::ArbBall& b) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    if (lo.is_nan() || hi.is_nan()) return false;
    return mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0;
}

// Sample points for the symbols, inside each symbol's domain: integers for an
// integer symbol, and on both sides of 0 where the domain allows.
mpq_class domain_point(kernel::Domain dom, std::size_t k, int sample) {
    long kk = static_cast<long>(k % 1000);
    bool negative_ok = dom == kernel::Domain::Real || dom == kernel::Domain::Complex ||
                       dom == kernel::Domain::NonZero || dom == kernel::Domain::Integer;
    bool neg = sample == 1 && negative_ok;
    mpq_class v;
    if (dom == kernel::Domain::Integer) {
        v = sample == 0 ? mpq_class(kk + 2) : mpq_class(neg ? -(kk + 3) : kk + 5);
    } else if (sample == 0) {
        v = mpq_class(3 * kk + 7, 2 * kk + 5);
    } else {
        v = mpq_class(5 * kk + 11, 3 * kk + 4);
        if (neg) v = -v;
    }
    v.canonicalize();
    return v;
}

}  // namespace

struct ZeroState {
    const ExprPool& pool;
    // Node maps: references into them stay valid while they grow.
    absl::node_hash_map<ExprId, Leaf> leaves;     // nodes that are not arithmetic, read once
    absl::node_hash_map<ExprId, AtomInfo> atoms;  // canonical atoms
    absl::flat_hash_map<ExprId, ExprId> canon;    // expression -> its canonical expression
    absl::flat_hash_set<ExprId> prepared;         // nodes whose leaves below are read
    std::uint64_t next_seq = 0;
    std::size_t work = 0;
    // The identity atoms, numbered down from the top of the id range, far
    // from every id the pool hands out.
    ExprId next_virtual = std::numeric_limits<ExprId>::max();
    absl::flat_hash_map<std::vector<std::uint32_t>, ExprId> identity_atoms;
    std::map<mpz_class, ExprId> log_atoms;
    std::map<std::pair<std::vector<ExprId>, mpq_class>, ExprId> gamma_atoms;
    absl::node_hash_map<ExprId, std::optional<Identity>> identities;  // function atom -> its reading
    bool identity_used = false;  // by the normal form of this decision
    // The balls of the proofs by precision and sample point, with the
    // symbols whose sample points they were made under.
    struct KeptBalls {
        std::vector<ExprId> symbols;
        std::unique_ptr<ball::MemoBalls> balls;
    };
    std::map<std::pair<std::uint32_t, int>, KeptBalls> kept_balls;

    explicit ZeroState(const ExprPool& p) : pool(p) {}

    // The independent symbols met so far, in the order of their ids.
    std::vector<ExprId> symbols() const {
        std::vector<ExprId> syms;
        for (const auto& [id, info] : atoms)
            if (info.symbol) syms.push_back(id);
        std::sort(syms.begin(), syms.end());
        return syms;
    }

    // The balls at one precision and sample point of the symbols the state
    // knows: each symbol at the point of its place among them, so that a
    // new symbol moves the points and the balls are made again.
    ball::MemoBalls& balls_at(std::uint32_t prec, int sample) {
        std::vector<ExprId> syms = symbols();
        std::size_t kept = 0;
        for (const auto& [key, k] : kept_balls) kept += k.balls->kept();
        if (kept > kMaxZeroKeptBalls) kept_balls.clear();
        KeptBalls& k = kept_balls[{prec, sample}];
        if (k.balls == nullptr || k.symbols != syms) {
            absl::flat_hash_map<ExprId, ball::ArbBall> bindings;
            for (std::size_t i = 0; i < syms.size(); ++i) {
                kernel::Domain dom = std::get<kernel::Symbol>(pool.node(syms[i])).domain;
                bindings.insert_or_assign(syms[i], ball::ArbBall::from_rational(domain_point(dom, i, sample), prec));
            }
            k.balls = std::make_unique<ball::MemoBalls>(pool, prec, ball::BallFunctions::All, std::move(bindings));
            k.symbols = std::move(syms);
        }
        return *k.balls;
    }

    void count(std::size_t n = 1) {
        work += n;
        if (work > kMaxZeroNodes) throw GiveUp{};
    }

    // Whether the arithmetic of a normal form goes through the node, or the
    // node is read as a leaf.
    enum class Shape : std::uint8_t { Number, Arith, Leaf };
    Shape shape(ExprId id) const {
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float: return Shape::Number;
            case Tag::Add: return Shape::Arith;
            case Tag::Mul: return pool.is_commutative(id) ? Shape::Arith : Shape::Leaf;
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                if (const auto* n = std::get_if<kernel::Integer>(&pool.node(p.exp)))
                    if (abs(n->value) <= kMaxZeroPowExponent) return Shape::Arith;
                return Shape::Leaf;
            }
            case Tag::BigO:
            case Tag::Predicate:
            case Tag::Forall:
            case Tag::Exists: throw GiveUp{};
            default: return Shape::Leaf;
        }
    }

    mpq_class number_value(ExprId id) const {
        const ExprData& d = pool.node(id);
        if (const auto* i = std::get_if<kernel::Integer>(&d)) return mpq_class(i->value);
        if (const auto* r = std::get_if<kernel::Rational>(&d)) return r->value;
        const auto& f = std::get<kernel::Float>(d);
        if (!mpfr_number_p(f.value.get())) throw GiveUp{};
        mpq_class q;
        mpfr_get_q(q.get_mpq_t(), f.value.get());
        return q;
    }

    // The children the arithmetic walks through, and those a leaf reads.
    void children(ExprId id, Shape s, std::vector<ExprId>& out) const {
        out.clear();
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case Tag::Add: out = std::get<kernel::Add>(d).terms; break;
            case Tag::Mul:
                if (s == Shape::Arith) out = std::get<kernel::Mul>(d).factors;
                break;
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                out.push_back(p.base);
                if (s == Shape::Leaf) out.push_back(p.exp);
                break;
            }
            case Tag::Func: out = std::get<kernel::Func>(d).args; break;
            default: break;
        }
    }

    bool is_virtual(ExprId id) const { return id > next_virtual; }

    ExprId new_virtual(AtomInfo info) {
        if (next_virtual <= pool.len() + 1) throw GiveUp{};
        ExprId id = next_virtual--;
        info.seq = next_seq++;
        atoms.emplace(id, std::move(info));
        return id;
    }

    // exp, sin or cos of mono/den; sin and exp(mono/den), den > 1, after
    // the atom they are tied to.
    ExprId function_atom(AtomInfo::Kind kind, const std::vector<ExprId>& mono, std::uint32_t den) {
        std::vector<std::uint32_t> key{static_cast<std::uint32_t>(kind), den};
        key.insert(key.end(), mono.begin(), mono.end());
        if (auto it = identity_atoms.find(key); it != identity_atoms.end()) return it->second;
        count();
        AtomInfo info;
        info.kind = kind;
        info.mono = mono;
        info.den = den;
        if (kind == AtomInfo::Kind::Sin) {
            info.partner = function_atom(AtomInfo::Kind::Cos, mono, den);
            info.root = 2;
        } else if (kind == AtomInfo::Kind::Exp && den > 1) {
            // exp(log(v)/den)^den is v itself.
            const auto* g = mono.size() == 1 ? std::get_if<kernel::Func>(&pool.node(mono[0])) : nullptr;
            if (g != nullptr && g->name == "log" && g->args.size() == 1) info.base = g->args[0];
            else if (mono.size() == 1 && as_number(mono[0])) info.base = mono[0];
            else info.partner = function_atom(AtomInfo::Kind::Exp, mono, 1);
            info.root = den;
        }
        ExprId id = new_virtual(std::move(info));
        identity_atoms.emplace(std::move(key), id);
        return id;
    }

    ExprId log_atom(const mpz_class& m) {
        if (auto it = log_atoms.find(m); it != log_atoms.end()) return it->second;
        count();
        AtomInfo info;
        info.kind = AtomInfo::Kind::Log;
        info.log_of = m;
        ExprId id = new_virtual(std::move(info));
        log_atoms.emplace(m, id);
        return id;
    }

    struct LinearTerm {
        mpq_class c;
        std::vector<ExprId> mono;  // sorted factors; empty for the constant
    };

    // A canonical u as sum c·mono with rational c; nothing past max_terms.
    std::optional<std::vector<LinearTerm>> linear_terms(ExprId u, std::size_t max_terms) const {
        std::vector<ExprId> terms;
        if (const auto* s = std::get_if<kernel::Add>(&pool.node(u))) terms.assign(s->terms.begin(), s->terms.end());
        else terms.push_back(u);
        if (terms.size() > max_terms) return std::nullopt;
        std::vector<LinearTerm> out;
        out.reserve(terms.size());
        for (ExprId term : terms) {
            LinearTerm lt{mpq_class(1), {}};
            if (auto v = as_number(term)) {
                lt.c = *v;
            } else if (const auto* m = std::get_if<kernel::Mul>(&pool.node(term))) {
                // A quotient is the product of its numerator, which may be
                // a product with a coefficient, and the inverse denominator.
                for (ExprId f : m->factors) {
                    if (auto v = as_number(f)) {
                        lt.c *= *v;
                    } else if (const auto* inner = std::get_if<kernel::Mul>(&pool.node(f))) {
                        for (ExprId g : inner->factors) {
                            if (auto w = as_number(g)) lt.c *= *w;
                            else lt.mono.push_back(g);
                        }
                    } else {
                        lt.mono.push_back(f);
                    }
                }
            } else {
                lt.mono.push_back(term);
            }
            std::sort(lt.mono.begin(), lt.mono.end());
            out.push_back(std::move(lt));
        }
        return out;
    }

    // The reading of a function atom under the identities, nothing when none
    // applies or a bound is passed (the atom then stays as it is).
    const Identity* identity_of(ExprId atom) {
        auto it = identities.find(atom);
        if (it == identities.end()) it = identities.emplace(atom, build_identity(atom)).first;
        return it->second ? &*it->second : nullptr;
    }

    std::optional<Identity> build_identity(ExprId atom) {
        if (is_virtual(atom)) return std::nullopt;
        if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(atom))) return power_identity(*pw);
        const auto* f = std::get_if<kernel::Func>(&pool.node(atom));
        if (f == nullptr || f->args.size() != 1) return std::nullopt;
        const std::string& name = f->name;
        const ExprId u = f->args[0];
        Identity id;
        if (name == "gamma") return gamma_identity(u);
        if (name == "log") {
            auto v = as_number(u);
            if (!v || sgn(*v) <= 0 || *v == 1 || rational_bits(*v) > kMaxZeroLogSplitBits) return std::nullopt;
            id.kind = Identity::Kind::Log;
            for (int side = 0; side < 2; ++side) {
                const mpz_class& m = side == 0 ? v->get_num() : v->get_den();
                if (m == 1) continue;
                const std::int64_t sign = side == 0 ? 1 : -1;
                SmallFactors split = small_factors(m);
                for (const auto& [p, e] : split.primes)
                    id.parts.push_back({sign * static_cast<std::int64_t>(e), {}, 1, log_atom(mpz_class(p))});
                if (split.cofactor != 1) id.parts.push_back({sign, {}, 1, log_atom(split.cofactor)});
            }
            return id;
        }
        const bool hyperbolic = name == "sinh" || name == "cosh" || name == "tanh";
        const bool trig = name == "sin" || name == "cos" || name == "tan";
        if (name != "exp" && !hyperbolic && !trig) return std::nullopt;
        auto terms = linear_terms(u, trig ? kMaxZeroTrigTerms : kMaxZeroExpTerms);
        if (!terms) return std::nullopt;
        id.kind = name == "exp"    ? Identity::Kind::Exp
                  : name == "sinh" ? Identity::Kind::Sinh
                  : name == "cosh" ? Identity::Kind::Cosh
                  : name == "tanh" ? Identity::Kind::Tanh
                  : name == "sin"  ? Identity::Kind::Sin
                  : name == "cos"  ? Identity::Kind::Cos
                                   : Identity::Kind::Tan;
        const mpz_class max_multiple = trig ? kMaxZeroTrigMultiple : kMaxZeroPowExponent;
        for (const auto& [c, mono] : *terms) {
            const mpz_class& n = c.get_num();
            if (abs(n) > max_multiple || c.get_den() > kMaxZeroPowExponent) return std::nullopt;
            const auto den = static_cast<std::uint32_t>(c.get_den().get_ui());
            Identity::Part part;
            part.n = n.get_si();
            part.mono = mono;
            part.den = den;
            const auto* g = mono.size() == 1 ? std::get_if<kernel::Func>(&pool.node(mono[0])) : nullptr;
            if (trig) {
                // cos(acos(v)) and cos(asin(v)) read as values of v, which an
                // atom of its own would not be tied to; whole quarter turns,
                // the only way to write pi, read as their values.
                if (g != nullptr && (g->name == "acos" || g->name == "asin")) {
                    part.quarter = quarter_turns(mono[0], c);
                    if (part.quarter >= 0) {
                        part.mono.clear();
                        id.parts.push_back(std::move(part));
                        continue;
                    }
                    // Parts of a quarter turn, as pi/4 = acos(0)/2, are
                    // angles of their own.
                    auto v = as_number(g->args[0]);
                    if (g->name != "acos" || !v || sgn(*v) != 0) return std::nullopt;
                }
            } else if (auto q = imaginary_quarter_turns(mono, c); q >= 0) {
                // exp(i·q·pi/2) is i^q.
                part.quarter = q;
                part.mono.clear();
                id.parts.push_back(std::move(part));
                continue;
            } else if (den == 1 && g != nullptr && g->name == "log" && g->args.size() == 1) {
                // exp(n·log(v)) = v^n wherever log(v) is defined.
                part.is_power = true;
                part.power_of = g->args[0];
            }
            if (!part.is_power && abs(n) <= kMaxZeroTrigMultiple) {
                // Asked of the factors, not of a node of the pool: a pool
                // without the imaginary unit would gain it.
                auto is_i = [&](ExprId f) { return pool.is_imaginary_unit(f); };
                if (std::count_if(mono.begin(), mono.end(), is_i) == 1) {
                    part.imaginary = true;
                    part.real = mono;
                    part.real.erase(std::find_if(part.real.begin(), part.real.end(), is_i));
                }
            }
            id.parts.push_back(std::move(part));
        }
        const auto imaginary = std::count_if(id.parts.begin(), id.parts.end(), [](const Identity::Part& p) {
            return p.imaginary;
        });
        if (static_cast<std::size_t>(imaginary) > kMaxZeroEulerTerms)
            for (Identity::Part& part : id.parts) part.imaginary = false;
        return id;
    }

    // k with f(v) = k·acos(0) = k·pi/2 for the rationals v where the
    // inverse function f has a rational multiple of pi as its value, other
    // than 0 and acos(0) itself.
    static std::optional<mpq_class> multiple_of_acos0(std::string_view f, const mpq_class& v) {
        const mpq_class half(1, 2);
        if (f == "acos") {
            if (v == -1) return mpq_class(2);
            if (v == half) return mpq_class(2, 3);
            if (v == -half) return mpq_class(4, 3);
        } else if (f == "asin") {
            if (abs(v) == 1) return mpq_class(sgn(v));
            if (abs(v) == half) return mpq_class(sgn(v), 3);
        } else if (f == "atan") {
            if (abs(v) == 1) return mpq_class(sgn(v), 2);
        }
        return std::nullopt;
    }

    // c·t as a whole number of quarter turns modulo 4 when t is acos or
    // asin of -1, 0 or 1 (pi, pi/2, 0 or -pi/2); -1 otherwise.
    int quarter_turns(ExprId t, const mpq_class& c) const {
        const auto* g = std::get_if<kernel::Func>(&pool.node(t));
        if (g == nullptr || g->args.size() != 1 || (g->name != "acos" && g->name != "asin")) return -1;
        auto v = as_number(g->args[0]);
        if (!v || v->get_den() != 1 || abs(*v) > 1) return -1;
        // acos(v) = (1 - v)·pi/2, asin(v) = v·pi/2 at these v.
        const mpq_class turns = c * (g->name == "acos" ? 1 - *v : *v);
        if (turns.get_den() != 1) return -1;
        mpz_class q;
        mpz_fdiv_r_ui(q.get_mpz_t(), turns.get_num_mpz_t(), 4);
        return static_cast<int>(q.get_si());
    }

    // The quarter turns of a term i·c·t of an exp; -1 when it is none.
    int imaginary_quarter_turns(const std::vector<ExprId>& mono, const mpq_class& c) const {
        if (mono.size() != 2) return -1;
        for (int k = 0; k < 2; ++k)
            if (pool.is_imaginary_unit(mono[k]) && !pool.is_imaginary_unit(mono[1 - k]))
                return quarter_turns(mono[1 - k], c);
        return -1;
    }

    // b^u for a positive rational b is exp(u·log(b)) by the principal value,
    // so that 2^(n+1) is 2·2^n.
    std::optional<Identity> power_identity(const kernel::Pow& pw) {
        auto b = as_number(pw.base);
        if (!b || sgn(*b) <= 0 || *b == 1 || as_number(pw.exp) || pool.tag(pw.exp) == Tag::Float) return std::nullopt;
        auto terms = linear_terms(pw.exp, kMaxZeroExpTerms);
        if (!terms) return std::nullopt;
        Identity id;
        id.kind = Identity::Kind::Exp;
        for (auto& [c, mono] : *terms) {
            if (abs(c.get_num()) > kMaxZeroPowExponent || c.get_den() > kMaxZeroPowExponent) return std::nullopt;
            Identity::Part part;
            part.n = c.get_num().get_si();
            part.den = static_cast<std::uint32_t>(c.get_den().get_ui());
            if (mono.empty() && part.den == 1) {
                part.is_power = true;
                part.power_of = pw.base;
            }
            mono.insert(std::lower_bound(mono.begin(), mono.end(), pw.base), pw.base);
            part.mono = std::move(mono);
            id.parts.push_back(std::move(part));
        }
        return id;
    }

    // gamma(u) with u = v + n, n the integer part of u's rational constant,
    // so that every gamma whose argument differs from u by an integer reads
    // through the one atom gamma(v). An argument that is a nonpositive
    // integer is a pole and stays as it is.
    std::optional<Identity> gamma_identity(ExprId u) {
        std::optional<mpq_class> c = as_number(u);
        const bool constant = c.has_value();
        std::vector<ExprId> terms;
        if (!c) {
            c = mpq_class(0);
            const auto* s = std::get_if<kernel::Add>(&pool.node(u));
            if (s == nullptr) terms.push_back(u);
            else
                for (ExprId t : s->terms) {
                    if (auto v = as_number(t)) *c += *v;
                    else terms.push_back(t);
                }
            std::sort(terms.begin(), terms.end());
        }
        mpz_class n;
        mpz_fdiv_q(n.get_mpz_t(), c->get_num_mpz_t(), c->get_den_mpz_t());
        mpq_class shift = *c - n;
        // A constant integer reads through gamma(1) = 1; gamma(0) is a pole.
        const bool one = constant && c->get_den() == 1;
        if (one) {
            if (n <= 0) return std::nullopt;
            n -= 1;
        }
        if (abs(n) > kMaxZeroGammaShift) return std::nullopt;
        Identity id;
        id.kind = Identity::Kind::Gamma;
        Identity::Part part;
        part.n = n.get_si();
        part.power_of = u;
        part.a = one ? 0 : gamma_atom(std::move(terms), std::move(shift));
        id.parts.push_back(std::move(part));
        return id;
    }

    ExprId gamma_atom(std::vector<ExprId> terms, mpq_class shift) {
        auto key = std::make_pair(std::move(terms), std::move(shift));
        if (auto it = gamma_atoms.find(key); it != gamma_atoms.end()) return it->second;
        count();
        AtomInfo info;
        info.kind = AtomInfo::Kind::Gamma;
        info.mono = key.first;
        info.shift = key.second;
        ExprId id = new_virtual(std::move(info));
        gamma_atoms.emplace(std::move(key), id);
        return id;
    }

    ExprId register_atom(ExprId id, AtomInfo info) {
        auto [it, fresh] = atoms.try_emplace(id, info);
        if (fresh) {
            it->second.seq = next_seq++;
            Leaf l;
            l.kind = Leaf::Kind::AtomPow;
            l.atom = id;
            leaves.insert_or_assign(id, l);
        }
        return id;
    }

    static Leaf number_leaf(mpq_class v) {
        Leaf l;
        l.kind = Leaf::Kind::Number;
        l.value = std::move(v);
        return l;
    }
    static Leaf atom_leaf(ExprId atom, std::int64_t power = 1) {
        Leaf l;
        l.kind = Leaf::Kind::AtomPow;
        l.atom = atom;
        l.power = power;
        return l;
    }
    static Leaf rewrite_leaf(ExprId e) {
        Leaf l;
        l.kind = Leaf::Kind::Rewrite;
        l.rewrite = e;
        return l;
    }

    // Reads every leaf below `root`, innermost first, so that a leaf's
    // arguments find the leaves inside them already read.
    void prepare(ExprId root) {
        if (prepared.contains(root)) return;
        std::vector<std::pair<ExprId, bool>> stack{{root, false}};
        std::vector<ExprId> kids;
        while (!stack.empty()) {
            auto [id, expanded] = stack.back();
            if (prepared.contains(id)) {
                stack.pop_back();
                continue;
            }
            Shape s = shape(id);
            if (!expanded) {
                count();
                stack.back().second = true;
                if (s == Shape::Number) continue;
                children(id, s, kids);
                for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                    if (!prepared.contains(*it)) stack.push_back({*it, false});
                continue;
            }
            stack.pop_back();
            if (s == Shape::Leaf && !leaves.contains(id)) leaves.insert_or_assign(id, read_leaf(id));
            prepared.insert(id);
        }
    }

    const Leaf& leaf(ExprId id) {
        auto it = leaves.find(id);
        if (it != leaves.end()) return it->second;
        // Only nodes built by the decision itself arrive unread; they are
        // shallow over what is read already.
        prepare(id);
        it = leaves.find(id);
        if (it == leaves.end()) throw Panic("zero decision: leaf not read");
        return it->second;
    }

    Leaf read_leaf(ExprId id) {
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: {
                if (id == pool.pos_infinity()) throw GiveUp{};
                if (pool.is_imaginary_unit(id)) return atom_leaf(unit_root(2));
                AtomInfo info;
                info.symbol = true;
                return atom_leaf(register_atom(id, info));
            }
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                return read_power(canonical(p.base), canonical(p.exp), p.exp);
            }
            case Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                std::vector<ExprId> args;
                args.reserve(f.args.size());
                for (ExprId a : f.args) args.push_back(canonical(a));
                return read_func(f.name, std::move(args));
            }
            default: return atom_leaf(register_atom(id, AtomInfo{}));  // opaque
        }
    }

    // The principal q-th root e^(i·pi/q) of -1; the imaginary unit for q = 2.
    ExprId unit_root(std::uint32_t q) {
        AtomInfo info;
        info.root = q;
        info.base = pool.integer(-1);
        info.unit_root = true;
        ExprId id = q == 2 ? pool.imaginary_unit()
                           : pool.pow(pool.integer(-1), pool.rational(1, static_cast<std::int32_t>(q)));
        return register_atom(id, info);
    }

    std::optional<mpq_class> as_number(ExprId canon_id) const {
        Tag t = pool.tag(canon_id);
        if (t == Tag::Integer || t == Tag::Rational) return number_value(canon_id);
        return std::nullopt;
    }

    // Whether a canonical u is <= 0 for every real value of its symbols (in
    // their domains): each term a nonpositive rational times factors that
    // are nonnegative wherever defined, as even powers of real symbols or
    // powers of nonnegative ones.
    bool nonpositive(ExprId u) const {
        auto nonnegative_factor = [&](ExprId f) {
            ExprId s = f;
            std::optional<mpq_class> k = mpq_class(1);
            if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(f))) {
                s = pw->base;
                k = as_number(pw->exp);
            }
            const auto* sym = std::get_if<kernel::Symbol>(&pool.node(s));
            if (!k || k->get_den() != 1 || sym == nullptr || !sym->commutative || pool.is_imaginary_unit(s))
                return false;
            switch (sym->domain) {
                case kernel::Domain::Positive: return true;
                case kernel::Domain::NonNegative: return sgn(*k) > 0;
                case kernel::Domain::Complex: return false;
                default: return mpz_even_p(k->get_num_mpz_t()) != 0;
            }
        };
        auto terms = linear_terms(u, kMaxZeroTerms);
        if (!terms) return false;
        return std::all_of(terms->begin(), terms->end(), [&](const LinearTerm& t) {
            return sgn(t.c) <= 0 && std::all_of(t.mono.begin(), t.mono.end(), nonnegative_factor);
        });
    }

    Leaf read_power(ExprId base, ExprId exp, ExprId original_exp) {
        auto b = as_number(base);
        auto e = as_number(exp);
        if (e && e->get_den() == 1) {
            // An integer power: arithmetic when small; a power too large to
            // expand stays an atom of its own.
            const mpz_class& n = e->get_num();
            if (abs(n) <= kMaxZeroPowExponent) return rewrite_leaf(pool.pow(base, pool.number(*e)));
            if (b) {
                if (!n.fits_slong_p()) throw GiveUp{};
                return number_leaf(rational_pow(*b, n.get_si()));
            }
            return atom_leaf(register_atom(pool.pow(base, pool.number(*e)), AtomInfo{}));
        }
        if (e) {
            const mpz_class& p = e->get_num();
            const mpz_class& q = e->get_den();
            if (!q.fits_ulong_p() || q.get_ui() > kMaxZeroPowExponent || abs(p) > kMaxZeroPowExponent) {
                if (b && sgn(*b) == 0) throw GiveUp{};
                return atom_leaf(register_atom(pool.pow(base, pool.number(*e)), AtomInfo{}));
            }
            std::uint32_t qq = static_cast<std::uint32_t>(q.get_ui());
            std::int64_t pp = p.get_si();
            if (b) {
                if (sgn(*b) == 0) {
                    if (pp <= 0) throw GiveUp{};
                    return number_leaf(0);
                }
                if (auto r = exact_root(*b, qq)) return number_leaf(rational_pow(*r, pp));
                if (auto split = split_radical(*b, qq)) {
                    // b^(p/q) = coeff^p · prod (f^(e/q))^p, each factor a radical of
                    // its own that the split leaves whole.
                    std::vector<ExprId> parts{pool.number(rational_pow(split->coeff, pp))};
                    for (const auto& [f, e] : split->factors) {
                        mpq_class ex(mpz_class(e) * pp, mpz_class(qq));
                        ex.canonicalize();
                        parts.push_back(pool.pow(pool.number(mpq_class(f)), pool.number(ex)));
                    }
                    ExprId r = pool.mul(std::move(parts));
                    prepare(r);
                    return rewrite_leaf(r);
                }
                if (sgn(*b) < 0) {
                    // The principal value (-a)^(p/q) = a^(p/q)·e^(i·pi·p/q).
                    ExprId w = unit_root(qq);
                    if (*b == -1) return atom_leaf(w, pp);
                    ExprId r = pool.mul({pool.pow(pool.number(-*b), exp), pool.pow(w, pool.integer_i64(pp))});
                    prepare(r);
                    return rewrite_leaf(r);
                }
            }
            if (!b && nonpositive(base)) {
                // The same principal value for a base -v with v >= 0 for
                // every value of its symbols, so that sqrt(-x^2 - 1) is
                // i·sqrt(x^2 + 1); at v = 0 both sides agree as well.
                ExprId r = pool.mul({pool.pow(pool.mul({pool.integer(-1), base}), exp),
                                     pool.pow(unit_root(qq), pool.integer_i64(pp))});
                prepare(r);
                return rewrite_leaf(r);
            }
            AtomInfo info;
            info.root = qq;
            info.base = base;
            ExprId t = register_atom(pool.pow(base, pool.rational(1, static_cast<std::int32_t>(qq))), info);
            return atom_leaf(t, pp);
        }
        if (b) {
            if (sgn(*b) == 0) throw GiveUp{};
            if (*b == 1) return number_leaf(1);
        }
        // A float or symbolic exponent: the power is its own atom, over the
        // canonical base and the exponent as written when it is a float.
        ExprId ex = pool.tag(original_exp) == Tag::Float ? original_exp : exp;
        return atom_leaf(register_atom(pool.pow(base, ex), AtomInfo{}));
    }

    Leaf read_func(const std::string& name, std::vector<ExprId> args) {
        if (args.size() == 1) {
            if (name == "sqrt") {
                ExprId r = pool.pow(args[0], pool.rational(1, 2));
                prepare(r);
                return rewrite_leaf(r);
            }
            if (auto v = as_number(args[0])) {
                if (sgn(*v) == 0) {
                    if (vanishes_at_zero(name)) return number_leaf(0);
                    if (is_one_at_zero(name)) return number_leaf(1);
                }
                if (name == "log" && *v == 1) return number_leaf(0);
                if (name == "abs") return number_leaf(abs(*v));
                if (name == "sign") return number_leaf(sgn(*v));
                if (name == "floor" || name == "ceil") {
                    mpz_class r;
                    if (name == "floor") mpz_fdiv_q(r.get_mpz_t(), v->get_num_mpz_t(), v->get_den_mpz_t());
                    else mpz_cdiv_q(r.get_mpz_t(), v->get_num_mpz_t(), v->get_den_mpz_t());
                    return number_leaf(mpq_class(r));
                }
                if (name == "log" && sgn(*v) == 0) throw GiveUp{};
                // Halves round away from 0, as the double formula does.
                if (name == "round") {
                    mpz_class r;
                    mpq_class shifted = abs(*v) + mpq_class(1, 2);
                    mpz_fdiv_q(r.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
                    return number_leaf(mpq_class(sgn(*v) < 0 ? mpz_class(-r) : r));
                }
                if (name == "heaviside") return number_leaf(sgn(*v) > 0 ? mpq_class(1) : sgn(*v) < 0 ? mpq_class(0) : mpq_class(1, 2));
                if (name == "acos" && *v == 1) return number_leaf(0);
                // pi, ±pi/2, ±pi/4, ±pi/3 and their kin as multiples of the
                // one atom acos(0), so that the multiples of them cancel and
                // whole quarter turns read as their values.
                if (auto k = multiple_of_acos0(name, *v)) {
                    ExprId r = pool.mul({pool.number(*k), pool.func("acos", {pool.integer(0)})});
                    prepare(r);
                    return rewrite_leaf(r);
                }
                if (name == "EllipticE" && *v == 1) return number_leaf(1);
            }
            // exp(log(u)) is u wherever log(u) is defined; log(exp(c)) is c
            // for a real c only, so only for rationals.
            if (name == "exp") {
                const ExprData& a = pool.node(args[0]);
                if (const auto* f = std::get_if<kernel::Func>(&a); f && f->name == "log" && f->args.size() == 1)
                    return rewrite_leaf(f->args[0]);
            }
            if (name == "log") {
                const ExprData& a = pool.node(args[0]);
                if (const auto* f = std::get_if<kernel::Func>(&a); f && f->name == "exp" && f->args.size() == 1)
                    if (auto c = as_number(f->args[0])) return number_leaf(*c);
            }
            // cos(acos(u)) = sin(asin(u)) = u and cos(asin(u)) = sin(acos(u))
            // = (1 - u^2)^(1/2) on the principal branches, for every complex
            // u (acos(u) is pi/2 - asin(u)): the zeros of a cosine there (the
            // poles of tan) are decided.
            if (name == "cos" || name == "sin") {
                const ExprData& a = pool.node(args[0]);
                if (const auto* f = std::get_if<kernel::Func>(&a); f && f->args.size() == 1) {
                    const bool inverse = f->name == (name == "cos" ? "acos" : "asin");
                    if (inverse) return rewrite_leaf(f->args[0]);
                    if (f->name == "asin" || f->name == "acos") {
                        ExprId u2 = pool.pow(f->args[0], pool.integer(2));
                        ExprId r = pool.pow(pool.add({pool.integer(1), pool.mul({pool.integer(-1), u2})}),
                                            pool.rational(1, 2));
                        prepare(r);
                        return rewrite_leaf(r);
                    }
                }
            }
        }
        if (args.size() == 2) {
            auto a = as_number(args[0]), b = as_number(args[1]);
            if (a && b) {
                if (name == "min") return number_leaf(std::min(*a, *b));
                if (name == "max") return number_leaf(std::max(*a, *b));
                if (name == "atan2" && sgn(*a) == 0 && sgn(*b) > 0) return number_leaf(0);
            }
        }
        return atom_leaf(register_atom(pool.func_string(name, std::move(args)), AtomInfo{}));
    }

    // The expression every equal expression maps to.
    ExprId canonical(ExprId e) {
        auto it = canon.find(e);
        if (it != canon.end()) return it->second;
        ExprId r;
        Shape s = shape(e);
        if (s == Shape::Number) {
            r = pool.number(number_value(e));
        } else {
            prepare(e);
            const Leaf* l = s == Shape::Leaf ? &leaf(e) : nullptr;
            if (l && l->kind == Leaf::Kind::Number) {
                r = pool.number(l->value);
            } else if (l && l->kind == Leaf::Kind::AtomPow && l->power == 1) {
                r = l->atom;
            } else {
                Context c(*this, e, false);
                RatFn f = c.value_of(e);
                r = c.to_expr(f);
            }
        }
        canon.emplace(e, r);
        canon.emplace(r, r);
        return r;
    }

    // The atoms of one normal form and the arithmetic over them.
    class Context {
    public:
        // Under `identities` the function atoms read by their identities;
        // canonical expressions are built without them, over atoms of the pool.
        Context(ZeroState& st, ExprId root, bool identities = true) : st_(st), identities_(identities) {
            collect(root);
            std::sort(order_.begin(), order_.end());
            for (std::size_t i = 0; i < order_.size(); ++i) index_.emplace(order_[i], i);
            ctx_ = FlintMPolyCtx::create(std::max<std::size_t>(order_.size(), 1));
            for (ExprId a : order_)
                if (st_.atoms.at(a).root != 0) radicals_.push_back(a);
            // Outer radicals first: substituting one can raise the degree of
            // the radicals inside its base, never the other way round.
            std::sort(radicals_.begin(), radicals_.end(),
                      [&](ExprId a, ExprId b) { return st_.atoms.at(a).seq > st_.atoms.at(b).seq; });
        }

        const std::vector<ExprId>& atoms() const { return order_; }

        RatFn value_of(ExprId root) {
            // The bounds below are checked on an estimate of the whole
            // expansion first: a DAG such as r = r·r + r repeated has an
            // expansion far past them, reached only after the products
            // below the first that fails.
            Expansion policy{st_, identities_};
            if (poly::expansion_refusal(root, st_.pool, policy)) throw GiveUp{};
            std::vector<std::pair<ExprId, bool>> stack{{root, false}};
            std::vector<ExprId> kids;
            while (!stack.empty()) {
                auto [id, expanded] = stack.back();
                if (values_.contains(id)) {
                    stack.pop_back();
                    continue;
                }
                Shape s = st_.shape(id);
                if (!expanded) {
                    stack.back().second = true;
                    if (s == Shape::Arith) {
                        st_.children(id, s, kids);
                        for (ExprId k : kids)
                            if (!values_.contains(k)) stack.push_back({k, false});
                    } else if (s == Shape::Leaf) {
                        const Leaf& l = st_.leaf(id);
                        if (l.kind == Leaf::Kind::Rewrite && !values_.contains(l.rewrite))
                            stack.push_back({l.rewrite, false});
                    }
                    continue;
                }
                stack.pop_back();
                RatFn v = compute(id, s);
                keep_terms(len_of(v.num) + len_of(v.den));
                values_.emplace(id, std::move(v));
            }
            return copy(values_.at(root));
        }

        ExprId to_expr(const RatFn& f) {
            const ExprPool& pool = st_.pool;
            if (is_zero(f.num)) return pool.integer(0);
            if (is_const(f.den)) {
                flint::FlintInteger d;
                fmpz_mpoly_get_fmpz(d.raw(), f.den.raw(), ctx_->raw());
                return poly_expr(f.num, fmpz_value(d.raw()));
            }
            return pool.mul({poly_expr(f.num, 1), pool.pow(poly_expr(f.den, 1), pool.integer(-1))});
        }

        // Whether num has a term in an atom other than an independent symbol.
        bool only_symbols(const FlintMPoly& p) const {
            std::vector<slong> deg(order_.size() == 0 ? 1 : order_.size());
            fmpz_mpoly_degrees_si(deg.data(), p.raw(), ctx_->raw());
            for (std::size_t i = 0; i < order_.size(); ++i)
                if (deg[i] > 0 && !st_.atoms.at(order_[i]).symbol) return false;
            return true;
        }

        // Whether p is one term whose atoms are symbols or atoms that never
        // vanish: exp(u), log(c) of a rational c other than 0 and 1, and
        // roots of nonzero rationals (the imaginary unit among them).
        bool nonzero_monomial(const FlintMPoly& p) const {
            if (len_of(p) != 1) return false;
            std::vector<slong> deg(order_.size() == 0 ? 1 : order_.size());
            fmpz_mpoly_degrees_si(deg.data(), p.raw(), ctx_->raw());
            for (std::size_t i = 0; i < order_.size(); ++i) {
                if (deg[i] <= 0) continue;
                const ExprId a = order_[i];
                const AtomInfo& info = st_.atoms.at(a);
                if (info.symbol) continue;
                // exp never vanishes, nor gamma off its poles, nor log of an
                // integer above 1.
                if (info.kind == AtomInfo::Kind::Exp || info.kind == AtomInfo::Kind::Log ||
                    info.kind == AtomInfo::Kind::Gamma)
                    continue;
                if (info.kind != AtomInfo::Kind::Node) return false;
                if (info.root != 0) {
                    auto b = st_.as_number(info.base);
                    if (b && sgn(*b) != 0) continue;
                    return false;
                }
                const auto* f = std::get_if<kernel::Func>(&st_.pool.node(a));
                if (f == nullptr || f->args.size() != 1) return false;
                if (f->name == "exp") continue;
                if (f->name == "log") {
                    auto c = st_.as_number(f->args[0]);
                    if (c && sgn(*c) != 0 && *c != 1) continue;
                }
                return false;
            }
            return true;
        }

        // Balls of the real and imaginary parts of p with each symbol at its
        // sample point, each unit root at its angle and each other atom
        // evaluated there; nothing when such an atom has no real ball.
        // `overflow`, when given, tells whether a part is unbounded although
        // every atom's ball is finite: its products passed the exponent
        // range, which no precision widens.
        std::optional<std::pair<ball::ArbBall, ball::ArbBall>> ball_of(const FlintMPoly& p, std::uint32_t prec,
                                                                        int sample, bool* overflow = nullptr) const {
            using ball::ArbBall;
            ball::MemoBalls& env = st_.balls_at(prec, sample);
            std::vector<ArbBall> vals;
            vals.reserve(order_.size());
            std::vector<mpq_class> turns(order_.size());  // the angle of a unit root over pi
            std::vector<slong> deg(std::max<std::size_t>(order_.size(), 1));
            fmpz_mpoly_degrees_si(deg.data(), p.raw(), ctx_->raw());
            bool complex = false;
            bool atoms_finite = true;
            for (std::size_t i = 0; i < order_.size(); ++i) {
                vals.push_back(ArbBall::from_f64(0.0, prec));
                if (deg[i] <= 0) continue;
                const AtomInfo& info = st_.atoms.at(order_[i]);
                if (info.unit_root) {
                    turns[i] = mpq_class(1, info.root);
                    complex = true;
                    continue;
                }
                auto b = info.kind == AtomInfo::Kind::Node ? env.value(order_[i]) : identity_ball(info, env, prec);
                if (!b) return std::nullopt;
                atoms_finite = atoms_finite && finite(*b);
                vals.back() = std::move(*b);
            }
            std::optional<ArbBall> pi;
            if (complex) {
                auto quarter = ArbBall::from_f64(1.0, prec).atan();
                if (!quarter) return std::nullopt;
                pi = ArbBall::mul(ArbBall::from_f64(4.0, prec), *quarter);
            }
            ArbBall re = ArbBall::from_f64(0.0, prec), im = ArbBall::from_f64(0.0, prec);
            std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1));
            // The powers of an atom recur over the terms.
            absl::flat_hash_map<std::pair<std::size_t, flint::flint_ulong>, ArbBall> powers;
            slong n = fmpz_mpoly_length(p.raw(), ctx_->raw());
            for (slong t = 0; t < n; ++t) {
                // Thousands of terms, each a product of balls, at each of
                // the precisions tried: the sum answers Ctrl-C as it goes.
                if (t % 64 == 63) poll_cancel();
                flint::FlintInteger c;
                fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), t, ctx_->raw());
                fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), t, ctx_->raw());
                ArbBall term = ArbBall::from_integer(fmpz_value(c.raw()), prec);
                mpq_class turn = 0;
                for (std::size_t i = 0; i < order_.size(); ++i) {
                    if (exps[i] == 0) continue;
                    if (sgn(turns[i]) != 0) {
                        turn += turns[i] * static_cast<unsigned long>(exps[i]);
                        continue;
                    }
                    auto it = powers.find({i, exps[i]});
                    if (it == powers.end())
                        it = powers.emplace(std::make_pair(i, exps[i]), ArbBall::powi(vals[i], exps[i])).first;
                    term = ArbBall::mul(term, it->second);
                }
                // The angle modulo 2·pi, in [0, 2); its quarter turns are exact.
                mpz_class whole;
                mpz_fdiv_q(whole.get_mpz_t(), turn.get_num_mpz_t(), turn.get_den_mpz_t());
                turn -= whole - (whole % 2 == 0 ? mpz_class(0) : mpz_class(1));
                if (turn == 0) re = ArbBall::add(re, term);
                else if (turn == mpq_class(1, 2)) im = ArbBall::add(im, term);
                else if (turn == 1) re = ArbBall::sub(re, term);
                else if (turn == mpq_class(3, 2)) im = ArbBall::sub(im, term);
                else {
                    ArbBall angle = ArbBall::mul(ArbBall::from_rational(turn, prec), *pi);
                    auto co = angle.cos();
                    auto si = angle.sin();
                    if (!co || !si) return std::nullopt;
                    re = ArbBall::add(re, ArbBall::mul(term, *co));
                    im = ArbBall::add(im, ArbBall::mul(term, *si));
                }
            }
            if (overflow != nullptr) *overflow = atoms_finite && !(finite(re) && finite(im));
            return std::make_pair(std::move(re), std::move(im));
        }

        const std::vector<FlintMPoly>& divisors() const { return divisors_; }
        // Whether the sample points bind any symbol.
        bool has_symbols() const { return !st_.symbols().empty(); }

        std::optional<ball::ArbBall> identity_ball(const AtomInfo& info, ball::MemoBalls& env, std::uint32_t prec) const {
            using ball::ArbBall;
            if (info.kind == AtomInfo::Kind::Log) return ArbBall::from_integer(info.log_of, prec).log();
            ArbBall arg = ArbBall::from_integer(mpz_class(1), prec);
            if (info.kind == AtomInfo::Kind::Gamma) return std::nullopt;
            for (ExprId f : info.mono) {
                auto v = st_.as_number(f);
                auto b = v ? ArbBall::from_rational(*v, prec).log() : env.value(f);
                if (!b) return std::nullopt;
                arg = ArbBall::mul(arg, *b);
            }
            if (info.den != 1) {
                auto q = ArbBall::div(arg, ArbBall::from_integer(mpz_class(info.den), prec));
                if (!q) return std::nullopt;
                arg = std::move(*q);
            }
            switch (info.kind) {
                case AtomInfo::Kind::Exp: return arg.exp();
                case AtomInfo::Kind::Sin: return arg.sin();
                case AtomInfo::Kind::Cos: return arg.cos();
                default: return std::nullopt;
            }
        }

    private:
        // The bounds of poly_mul, poly_add and poly_pow on the shapes of the
        // expansion estimate, with the roles value_of gives the nodes.
        struct Expansion {
            using Refusal = bool;
            ZeroState& st;
            bool identities;
            std::size_t spent = t_meter != nullptr ? t_meter->mul_work : 0;

            poly::ExpansionRole role(ExprId id) {
                const Shape s = st.shape(id);
                if (s == Shape::Number) return number(st.number_value(id));
                if (s == Shape::Arith) return poly::ExpansionRole::arith();
                const Leaf& l = st.leaf(id);
                switch (l.kind) {
                    case Leaf::Kind::Number: return number(l.value);
                    case Leaf::Kind::AtomPow:
                        // Powers of a radical are reduced by its relation
                        // after every product, which the estimate cannot
                        // follow: it ends there.
                        if (st.atoms.at(l.atom).root != 0 || (identities && st.identity_of(l.atom)))
                            return poly::ExpansionRole::stop();
                        return poly::ExpansionRole::atom(l.atom, l.power);
                    case Leaf::Kind::Rewrite: return poly::ExpansionRole::alias_of(l.rewrite);
                }
                return poly::ExpansionRole::stop();
            }
            static poly::ExpansionRole number(const mpq_class& v) {
                return poly::ExpansionRole::number(poly::log2_abs(v.get_num()), poly::log2_abs(v.get_den()), sgn(v) == 0);
            }
            std::optional<bool> sum(const poly::TermShape& s) const {
                if (s.terms > static_cast<double>(kMaxZeroTerms) || s.bits > static_cast<double>(kMaxZeroCoeffBits) ||
                    s.degree > static_cast<double>(kMaxZeroDegree))
                    return true;
                return std::nullopt;
            }
            std::optional<bool> product(const poly::TermShape& a, const poly::TermShape& b) {
                if (a.is_zero() || b.is_zero()) return std::nullopt;
                const double work = a.terms * b.terms;
                if (work > static_cast<double>(kMaxZeroMulWork)) return true;
                spent += static_cast<std::size_t>(work);
                if (spent > kMaxZeroTotalMulWork) return true;
                const double small = std::min(a.terms, b.terms);
                if (a.bits + b.bits + std::log2(small) + 2 > static_cast<double>(kMaxZeroCoeffBits) ||
                    a.degree + b.degree > static_cast<double>(kMaxZeroDegree))
                    return true;
                return sum(poly::shape_product(a, b));
            }
            std::optional<bool> power(const poly::TermShape& a, std::uint64_t k) {
                // By repeated squaring, as poly_pow multiplies.
                poly::TermShape result = poly::TermShape::one(), base = a;
                while (k > 0) {
                    if (k & 1) {
                        if (!result.is_one() && product(result, base)) return true;
                        result = poly::shape_product(result, base);
                    }
                    k >>= 1;
                    if (k > 0) {
                        if (product(base, base)) return true;
                        base = poly::shape_product(base, base);
                    }
                }
                return std::nullopt;
            }
        };

        ZeroState& st_;
        bool identities_;
        std::vector<ExprId> order_;
        absl::flat_hash_map<ExprId, std::size_t> index_;
        std::vector<ExprId> radicals_;
        std::shared_ptr<FlintMPolyCtx> ctx_;
        absl::flat_hash_map<ExprId, RatFn> values_;
        absl::flat_hash_map<ExprId, RatFn> radical_bases_;
        absl::flat_hash_map<ExprId, FlintMPoly> unit_relations_;
        // The numerators of every base this normal form inverts, once per
        // base: a quotient is nonzero only where they are.
        std::vector<FlintMPoly> divisors_;
        absl::flat_hash_set<ExprId> divided_by_;
        absl::flat_hash_map<ExprId, RatFn> identity_values_;
        // By kind (exp, then sin and cos): the (multiple, denominator) of the
        // parts over each term, and the denominator they share (0: none).
        absl::flat_hash_map<std::vector<ExprId>, std::vector<std::pair<std::int64_t, std::uint32_t>>> terms_[2];
        absl::flat_hash_map<std::vector<ExprId>, std::uint32_t> shared_[2];
        std::vector<std::pair<bool, const Identity::Part*>> parts_;
        // Terms i·θ of exps not read yet, and those read as cos θ + i·sin θ
        // with the part of θ that stands for them.
        std::vector<const Identity::Part*> imaginary_;
        std::deque<Identity::Part> angles_;
        absl::flat_hash_map<const Identity::Part*, const Identity::Part*> euler_;
        // Terms i·θ of sin and cos with the part of exp(θ) that stands for them.
        absl::flat_hash_map<const Identity::Part*, const Identity::Part*> hyperbolic_;
        std::size_t resolved_ = 0;

        void add_divisor(ExprId base, const FlintMPoly& num) {
            if (divided_by_.insert(base).second) divisors_.push_back(poly_copy(num));
        }

        RatFn copy(const RatFn& f) const { return RatFn{poly_copy(f.num), poly_copy(f.den)}; }

        // The atoms reached from root through the arithmetic, and those of the
        // bases of the radicals among them.
        void collect(ExprId root) {
            absl::flat_hash_set<ExprId> seen;
            absl::flat_hash_set<ExprId> found;
            std::vector<ExprId> stack{root};
            std::vector<ExprId> kids;
            for (;;) {
                while (!stack.empty()) {
                    ExprId id = stack.back();
                    stack.pop_back();
                    if (!seen.insert(id).second) continue;
                    st_.count();
                    Shape s = st_.shape(id);
                    if (s == Shape::Number) continue;
                    if (s == Shape::Arith) {
                        st_.children(id, s, kids);
                        for (ExprId k : kids) stack.push_back(k);
                        continue;
                    }
                    const Leaf& l = st_.leaf(id);
                    if (l.kind == Leaf::Kind::Rewrite) {
                        stack.push_back(l.rewrite);
                    } else if (l.kind == Leaf::Kind::AtomPow) {
                        const Identity* ident = identities_ ? st_.identity_of(l.atom) : nullptr;
                        if (ident == nullptr) {
                            add_atom(l.atom, found, stack);
                            continue;
                        }
                        st_.identity_used = true;
                        const bool trig = is_trig(*ident);
                        for (const Identity::Part& part : ident->parts) {
                            if (part.is_power) {
                                stack.push_back(part.power_of);
                            } else if (part.quarter >= 0) {
                                // The factor i^q of an exp; sin and cos of
                                // quarter turns are numbers.
                                if (!trig && part.quarter % 2 == 1)
                                    add_atom(st_.pool.imaginary_unit(), found, stack);  // in the pool: the term holds it
                            } else if (ident->kind == Identity::Kind::Gamma) {
                                if (part.a != 0) add_atom(part.a, found, stack);
                                stack.push_back(part.power_of);
                            } else if (ident->kind == Identity::Kind::Log) {
                                add_atom(part.a, found, stack);
                            } else if (!trig && part.imaginary) {
                                imaginary_.push_back(&part);
                            } else if (part.imaginary) {
                                // sin and cos of i·θ through exp(θ), as sinh
                                // and cosh of θ are read.
                                Identity::Part& angle = real_part(part);
                                hyperbolic_.emplace(&part, &angle);
                                terms_[0][angle.mono].emplace_back(angle.n, angle.den);
                                parts_.emplace_back(false, &angle);
                                add_atom(st_.pool.imaginary_unit(), found, stack);  // in the pool: the term holds it
                            } else {
                                terms_[trig][part.mono].emplace_back(part.n, part.den);
                                parts_.emplace_back(trig, &part);
                            }
                        }
                    }
                }
                read_imaginary_terms(found, stack);
                if (parts_.size() == resolved_) return;
                // The atoms of the parts over their shared denominators; the
                // bases these tie to may hold more parts, which can change them.
                resolved_ = parts_.size();
                share_denominators();
                for (const auto& [trig, part] : parts_) add_atom(part_atom(trig, *part).first, found, stack);
            }
        }

        // The terms i·θ of exps met so far as cos θ + i·sin θ where sin or
        // cos of θ's term is met too, else as factors exp(i·θ): the atoms
        // of the one stay unrelated to those of the other.
        void read_imaginary_terms(absl::flat_hash_set<ExprId>& found, std::vector<ExprId>& stack) {
            for (const Identity::Part* part : imaginary_) {
                if (!terms_[1].contains(part->real)) {
                    terms_[0][part->mono].emplace_back(part->n, part->den);
                    parts_.emplace_back(false, part);
                    continue;
                }
                Identity::Part& angle = real_part(*part);
                euler_.emplace(part, &angle);
                terms_[1][angle.mono].emplace_back(angle.n, angle.den);
                parts_.emplace_back(true, &angle);
                add_atom(st_.pool.imaginary_unit(), found, stack);  // in the pool: the term holds it
            }
            imaginary_.clear();
        }

        // n·θ/den of a term i·n·θ/den, kept as long as the parts that point to it.
        Identity::Part& real_part(const Identity::Part& part) {
            Identity::Part& angle = angles_.emplace_back();
            angle.n = part.n;
            angle.mono = part.real;
            angle.den = part.den;
            return angle;
        }

        static bool is_trig(const Identity& ident) {
            using K = Identity::Kind;
            return ident.kind == K::Sin || ident.kind == K::Cos || ident.kind == K::Tan;
        }

        // One denominator for all the parts over one term and of one kind, so
        // that exp(x/2)·exp(x/3) and exp(5x/6) are powers of exp(x/6), and
        // sin(x/2) and cos(x) are read through sin(x/2) and cos(x/2); unless
        // it or the multiples it makes pass their bounds.
        void share_denominators() {
            for (int trig = 0; trig < 2; ++trig) {
                shared_[trig].clear();
                for (const auto& [mono, parts] : terms_[trig]) {
                    mpz_class l = 1;
                    for (const auto& [n, den] : parts) mpz_lcm_ui(l.get_mpz_t(), l.get_mpz_t(), den);
                    const mpz_class cap = trig ? kMaxZeroTrigMultiple : kMaxZeroPowExponent;
                    bool fits = l <= kMaxZeroPowExponent;
                    for (const auto& [n, den] : parts)
                        if (fits && abs(mpz_class(static_cast<long>(n)) * (l / den)) > cap) fits = false;
                    shared_[trig].emplace(mono, fits ? static_cast<std::uint32_t>(l.get_ui()) : 0);
                }
            }
        }

        // The exp or sin atom of a part and the multiple of it the part is.
        std::pair<ExprId, std::int64_t> part_atom(bool trig, const Identity::Part& part) {
            std::uint32_t shared = shared_[trig].at(part.mono);
            std::uint32_t den = shared != 0 ? shared : part.den;
            ExprId atom = st_.function_atom(trig ? AtomInfo::Kind::Sin : AtomInfo::Kind::Exp, part.mono, den);
            return {atom, part.n * static_cast<std::int64_t>(den / part.den)};
        }

        // The atom and what its relation ties it to.
        void add_atom(ExprId a, absl::flat_hash_set<ExprId>& found, std::vector<ExprId>& stack) {
            if (!found.insert(a).second) return;
            order_.push_back(a);
            if (order_.size() > kMaxZeroAtoms) throw GiveUp{};
            const AtomInfo& info = st_.atoms.at(a);
            if (info.partner != 0) add_atom(info.partner, found, stack);
            else if (info.root != 0) stack.push_back(info.base);
        }

        RatFn neg(const RatFn& a) { return mul(constant(-1), a); }

        const RatFn& identity_value(ExprId atom, const Identity& ident) {
            if (auto it = identity_values_.find(atom); it != identity_values_.end()) return it->second;
            RatFn v = compute_identity(ident);
            return identity_values_.emplace(atom, std::move(v)).first->second;
        }

        RatFn compute_identity(const Identity& ident) {
            using K = Identity::Kind;
            if (ident.kind == K::Log) {
                RatFn acc = constant(0);
                for (const Identity::Part& part : ident.parts)
                    acc = add(acc, mul(constant(mpq_class(part.n)), atom_power(part.a, 1)));
                return acc;
            }
            if (ident.kind == K::Gamma) {
                const Identity::Part& part = ident.parts.front();
                const RatFn v = add(value_of(part.power_of), constant(mpq_class(-part.n)));
                // An argument that the identities make an integer is a pole
                // or a factorial, whatever its plain reading: gamma(v) of
                // v = 0 times the factor v would read a pole as 0.
                if (is_const(v.num) && is_const(v.den)) {
                    flint::FlintInteger a, b;
                    fmpz_mpoly_get_fmpz(a.raw(), v.num.raw(), ctx_->raw());
                    fmpz_mpoly_get_fmpz(b.raw(), v.den.raw(), ctx_->raw());
                    mpq_class u(fmpz_value(a.raw()), fmpz_value(b.raw()));
                    u.canonicalize();
                    u += part.n;
                    if (u.get_den() == 1) {
                        if (u <= 0) throw GiveUp{true};
                        if (u > kMaxZeroGammaShift + 1) throw GiveUp{};
                        mpz_class f;
                        mpz_fac_ui(f.get_mpz_t(), u.get_num().get_ui() - 1);
                        return constant(mpq_class(f));
                    }
                }
                const std::int64_t m = part.n < 0 ? -part.n : part.n;
                RatFn factors = constant(1);
                for (std::int64_t j = 0; j < m; ++j) {
                    st_.count();
                    factors = mul(factors, add(v, constant(mpq_class(part.n > 0 ? j : -(j + 1)))));
                }
                RatFn base = part.a != 0 ? atom_power(part.a, 1) : constant(1);
                if (part.n > 0) return mul(base, factors);
                divisors_.push_back(poly_copy(factors.num));
                return mul(base, power(factors, -1));
            }
            if (ident.kind == K::Sin || ident.kind == K::Cos || ident.kind == K::Tan) {
                std::optional<std::pair<RatFn, RatFn>> sum;  // sin and cos of the parts so far
                for (const Identity::Part& part : ident.parts) {
                    auto [s, c] = sin_cos(part);
                    if (!sum) {
                        sum.emplace(std::move(s), std::move(c));
                        continue;
                    }
                    RatFn ns = add(mul(sum->first, c), mul(sum->second, s));
                    RatFn nc = add(mul(sum->second, c), neg(mul(sum->first, s)));
                    sum.emplace(std::move(ns), std::move(nc));
                }
                if (!sum) throw Panic("zero decision: a trigonometric identity without parts");
                if (ident.kind == K::Sin) return std::move(sum->first);
                if (ident.kind == K::Cos) return std::move(sum->second);
                divisors_.push_back(poly_copy(sum->second.num));
                return mul(sum->first, power(sum->second, -1));
            }
            RatFn x = constant(1);
            for (const Identity::Part& part : ident.parts) {
                if (part.is_power) {
                    RatFn b = value_of(part.power_of);
                    if (part.n < 0) add_divisor(part.power_of, b.num);
                    x = mul(x, power(b, part.n));
                } else if (part.quarter >= 0) {
                    if (part.quarter >= 2) x = neg(x);
                    if (part.quarter % 2 == 1) x = mul(x, atom_power(st_.pool.imaginary_unit(), 1));
                } else if (auto it = euler_.find(&part); it != euler_.end()) {
                    auto [s, c] = sin_cos(*it->second);
                    x = mul(x, add(c, mul(atom_power(st_.pool.imaginary_unit(), 1), s)));
                } else {
                    auto [exp_atom, n] = part_atom(false, part);
                    x = mul(x, atom_power(exp_atom, n));
                }
            }
            if (ident.kind == K::Exp) return x;
            RatFn inv = power(x, -1);
            if (ident.kind == K::Sinh) return mul(constant(mpq_class(1, 2)), add(x, neg(inv)));
            if (ident.kind == K::Cosh) return mul(constant(mpq_class(1, 2)), add(x, inv));
            RatFn d = add(x, inv);
            divisors_.push_back(poly_copy(d.num));
            return mul(add(x, neg(inv)), power(d, -1));
        }

        // sin and cos of the multiple n·θ a trigonometric part is, by the
        // addition formulas over the atoms of θ.
        std::pair<RatFn, RatFn> sin_cos(const Identity::Part& part) {
            st_.count();
            if (part.quarter >= 0) {
                static constexpr int kSin[4] = {0, 1, 0, -1}, kCos[4] = {1, 0, -1, 0};
                return {constant(kSin[part.quarter]), constant(kCos[part.quarter])};
            }
            if (auto it = hyperbolic_.find(&part); it != hyperbolic_.end()) {
                // sin(i·θ) = i·(e^θ - e^-θ)/2 and cos(i·θ) = (e^θ + e^-θ)/2.
                auto [exp_atom, n] = part_atom(false, *it->second);
                RatFn x = atom_power(exp_atom, n), inv = atom_power(exp_atom, -n);
                RatFn half = constant(mpq_class(1, 2));
                RatFn s = mul(mul(half, atom_power(st_.pool.imaginary_unit(), 1)), add(x, neg(inv)));
                return {std::move(s), mul(half, add(x, inv))};
            }
            auto [sin_atom, n] = part_atom(true, part);
            RatFn s1 = atom_power(sin_atom, 1), c1 = atom_power(st_.atoms.at(sin_atom).partner, 1);
            RatFn s = copy(s1), c = copy(c1);
            const std::int64_t m = n < 0 ? -n : n;
            for (std::int64_t k = 1; k < m; ++k) {
                RatFn next = add(mul(s1, c), mul(c1, s));
                c = add(mul(c1, c), neg(mul(s1, s)));
                s = std::move(next);
            }
            if (n < 0) s = neg(s);
            return {std::move(s), std::move(c)};
        }

        RatFn constant(const mpq_class& v) const {
            return RatFn{poly_const(ctx_, v.get_num()), poly_const(ctx_, v.get_den())};
        }

        RatFn atom_power(ExprId atom, std::int64_t p) {
            if (identities_)
                if (const Identity* ident = st_.identity_of(atom)) {
                    const RatFn& x = identity_value(atom, *ident);
                    if (p < 0) add_divisor(atom, x.num);
                    return power(x, p);
                }
            std::size_t i = index_.at(atom);
            std::uint64_t m = p < 0 ? static_cast<std::uint64_t>(-(p + 1)) + 1 : static_cast<std::uint64_t>(p);
            if (m > kMaxZeroDegree) throw GiveUp{};
            FlintMPoly g(ctx_);
            fmpz_mpoly_gen(g.raw(), static_cast<slong>(i), ctx_->raw());
            RatFn f{poly_pow(g, m), poly_const(ctx_, 1)};
            if (p < 0) {
                add_divisor(atom, g);
                std::swap(f.num, f.den);
            }
            reduce(f);
            return f;
        }

        RatFn compute(ExprId id, Shape s) {
            const ExprPool& pool = st_.pool;
            if (s == Shape::Number) return constant(st_.number_value(id));
            if (s == Shape::Leaf) {
                const Leaf& l = st_.leaf(id);
                switch (l.kind) {
                    case Leaf::Kind::Number: return constant(l.value);
                    case Leaf::Kind::AtomPow: return atom_power(l.atom, l.power);
                    case Leaf::Kind::Rewrite: return copy(values_.at(l.rewrite));
                }
            }
            const ExprData& d = pool.node(id);
            if (const auto* a = std::get_if<kernel::Add>(&d)) {
                RatFn acc = constant(0);
                for (ExprId t : a->terms) acc = add(acc, values_.at(t));
                return acc;
            }
            if (const auto* m = std::get_if<kernel::Mul>(&d)) {
                RatFn acc = constant(1);
                for (ExprId f : m->factors) acc = mul(acc, values_.at(f));
                return acc;
            }
            const auto& p = std::get<kernel::Pow>(d);
            long n = std::get<kernel::Integer>(pool.node(p.exp)).value.get_si();
            if (n < 0) add_divisor(p.base, values_.at(p.base).num);
            return power(values_.at(p.base), n);
        }

        RatFn add(const RatFn& a, const RatFn& b) {
            RatFn r{FlintMPoly(ctx_), FlintMPoly(ctx_)};
            if (fmpz_mpoly_equal(a.den.raw(), b.den.raw(), ctx_->raw())) {
                r.num = poly_add(a.num, b.num);
                r.den = poly_copy(a.den);
            } else {
                r.num = poly_add(poly_mul(a.num, b.den), poly_mul(b.num, a.den));
                r.den = poly_mul(a.den, b.den);
                // Cross products can lift a radical to its degree, as in
                // 1/sqrt(2) - sqrt(2)/2 = (2 - sqrt(2)^2)/(2·sqrt(2)).
                reduce(r);
                return r;
            }
            normalise(r);
            return r;
        }

        RatFn mul(const RatFn& a, const RatFn& b) {
            RatFn r{poly_mul(a.num, b.num), poly_mul(a.den, b.den)};
            reduce(r);
            return r;
        }

        RatFn power(const RatFn& a, long n) {
            std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
            RatFn r{poly_const(ctx_, 1), poly_const(ctx_, 1)};
            RatFn base = copy(a);
            while (m > 0) {
                if (m & 1) r = mul(r, base);
                m >>= 1;
                if (m > 0) base = mul(base, base);
            }
            if (n < 0) {
                if (is_zero(r.num)) throw GiveUp{true};  // a division by zero
                std::swap(r.num, r.den);
                normalise(r);
            }
            return r;
        }

        const RatFn& radical_base(ExprId t) {
            auto it = radical_bases_.find(t);
            if (it != radical_bases_.end()) return it->second;
            const AtomInfo& info = st_.atoms.at(t);
            RatFn b = info.partner == 0                  ? value_of(info.base)
                      : info.kind == AtomInfo::Kind::Exp ? atom_power(info.partner, 1)
                                                         : add(constant(1), neg(power(atom_power(info.partner, 1), 2)));
            return radical_bases_.emplace(t, std::move(b)).first->second;
        }

        // p with every power t^k, k >= q, of a radical t written as
        // t^(k mod q) b^(k div q), as out / den(b)^shift.
        FlintMPoly reduce_by(const FlintMPoly& p, ExprId t, std::uint64_t& shift) {
            shift = 0;
            std::size_t v = index_.at(t);
            std::uint32_t q = st_.atoms.at(t).root;
            if (fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(v), ctx_->raw()) < static_cast<slong>(q))
                return poly_copy(p);
            const RatFn& b = radical_base(t);
            slong deg = fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(v), ctx_->raw());
            std::uint64_t top = static_cast<std::uint64_t>(deg) / q;
            std::vector<FlintMPoly> parts;
            for (std::uint64_t a = 0; a <= top; ++a) parts.emplace_back(ctx_);
            std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1));
            slong n = fmpz_mpoly_length(p.raw(), ctx_->raw());
            for (slong i = 0; i < n; ++i) {
                flint::FlintInteger c;
                fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), i, ctx_->raw());
                fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), i, ctx_->raw());
                std::uint64_t a = exps[v] / q;
                exps[v] %= q;
                fmpz_mpoly_push_term_fmpz_ui(parts[a].raw(), c.raw(), exps.data(), ctx_->raw());
            }
            FlintMPoly out(ctx_);
            FlintMPoly num_pow = poly_const(ctx_, 1);
            std::vector<FlintMPoly> den_pows;
            den_pows.push_back(poly_const(ctx_, 1));
            for (std::uint64_t a = 1; a <= top; ++a) den_pows.push_back(poly_mul(den_pows.back(), b.den));
            for (std::uint64_t a = 0; a <= top; ++a) {
                st_.count();
                fmpz_mpoly_sort_terms(parts[a].raw(), ctx_->raw());
                fmpz_mpoly_combine_like_terms(parts[a].raw(), ctx_->raw());
                if (a > 0) num_pow = poly_mul(num_pow, b.num);
                if (is_zero(parts[a])) continue;
                out = poly_add(out, poly_mul(poly_mul(parts[a], num_pow), den_pows[top - a]));
            }
            shift = top;
            return out;
        }

        // p with every power of the unit root t = e^(i·pi/q) below the degree
        // of its minimal polynomial, the cyclotomic polynomial of order 2q.
        FlintMPoly reduce_unit_root(const FlintMPoly& p, ExprId t, std::uint32_t q) {
            std::size_t v = index_.at(t);
            auto it = unit_relations_.find(t);
            if (it == unit_relations_.end()) {
                fmpz_poly_t phi;
                fmpz_poly_init(phi);
                fmpz_poly_cyclotomic(phi, 2 * static_cast<ulong>(q));
                FlintMPoly rel(ctx_);
                std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1), 0);
                for (slong k = fmpz_poly_degree(phi); k >= 0; --k) {
                    if (fmpz_is_zero(fmpz_poly_get_coeff_ptr(phi, k))) continue;
                    exps[v] = static_cast<flint::flint_ulong>(k);
                    fmpz_mpoly_push_term_fmpz_ui(rel.raw(), fmpz_poly_get_coeff_ptr(phi, k), exps.data(), ctx_->raw());
                }
                fmpz_poly_clear(phi);
                fmpz_mpoly_sort_terms(rel.raw(), ctx_->raw());
                it = unit_relations_.emplace(t, std::move(rel)).first;
            }
            const FlintMPoly& rel = it->second;
            if (fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(v), ctx_->raw()) <
                fmpz_mpoly_degree_si(rel.raw(), static_cast<slong>(v), ctx_->raw()))
                return poly_copy(p);
            st_.count(len_of(p));
            spend_mul(len_of(p) * len_of(rel));
            FlintMPoly quo(ctx_), rem(ctx_);
            fmpz_mpoly_divrem(quo.raw(), rem.raw(), p.raw(), rel.raw(), ctx_->raw());
            check_size(rem);
            return rem;
        }

        // Writes f with every radical below its degree q, then in lowest terms.
        void reduce(RatFn& f) {
            for (ExprId t : radicals_) {
                const AtomInfo& info = st_.atoms.at(t);
                if (info.unit_root && info.root > 2) {
                    f.num = reduce_unit_root(f.num, t, info.root);
                    f.den = reduce_unit_root(f.den, t, info.root);
                    continue;
                }
                std::uint64_t sn = 0, sd = 0;
                FlintMPoly n = reduce_by(f.num, t, sn);
                FlintMPoly d = reduce_by(f.den, t, sd);
                if (sn != 0 || sd != 0) {
                    const FlintMPoly& bd = radical_base(t).den;
                    if (sn > sd) d = poly_mul(d, poly_pow(bd, sn - sd));
                    if (sd > sn) n = poly_mul(n, poly_pow(bd, sd - sn));
                }
                f.num = std::move(n);
                f.den = std::move(d);
            }
            if (is_zero(f.den)) throw GiveUp{true};  // the denominator vanishes on the relations
            normalise(f);
        }

        ExprId poly_expr(const FlintMPoly& p, const mpz_class& den) {
            const ExprPool& pool = st_.pool;
            std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1));
            std::vector<ExprId> terms;
            slong n = fmpz_mpoly_length(p.raw(), ctx_->raw());
            for (slong i = 0; i < n; ++i) {
                flint::FlintInteger c;
                fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), i, ctx_->raw());
                fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), i, ctx_->raw());
                mpq_class coeff(fmpz_value(c.raw()), den);
                coeff.canonicalize();
                std::vector<ExprId> factors;
                for (std::size_t v = 0; v < order_.size(); ++v) {
                    if (exps[v] == 0) continue;
                    if (st_.is_virtual(order_[v])) throw Panic("zero decision: an identity atom in a canonical expression");
                    factors.push_back(exps[v] == 1 ? order_[v]
                                                   : pool.pow(order_[v], pool.integer_i64(static_cast<std::int64_t>(exps[v]))));
                }
                if (coeff != 1 || factors.empty()) factors.push_back(st_.pool.number(coeff));
                terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
            }
            if (terms.empty()) return pool.integer(0);
            return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
        }
    };

};

namespace {

bool proved_nonzero(ZeroState::Context& c, const FlintMPoly& p) {
    if (is_const(p) || c.only_symbols(p) || c.nonzero_monomial(p)) return true;
    // A product of atoms that never vanish and a nonzero polynomial in the
    // symbols, as x·(x + 1)·gamma(x) is.
    if (!is_zero(p)) {
        FlintMPoly m(p.ctx());
        fmpz_mpoly_term_content(m.raw(), p.raw(), p.ctx()->raw());
        if (!is_const(m) && c.nonzero_monomial(m) && c.only_symbols(poly_divexact(p, m))) return true;
    }
    // A ball of the real or the imaginary part at a sample point that
    // excludes 0 shows that p is not identically zero. Without symbols both
    // samples are one point.
    const int samples = c.has_symbols() ? 2 : 1;
    for (int sample = 0; sample < samples; ++sample) {
        for (std::uint32_t prec = kZeroBallFirstPrec; prec <= kZeroBallLastPrec; prec *= 2) {
            bool overflow = false;
            auto b = c.ball_of(p, prec, sample, &overflow);
            if (!b) break;
            if (excludes_zero(b->first) || excludes_zero(b->second)) return true;
            if (overflow) break;
        }
    }
    return false;
}

// Zero when the reduced numerator vanishes; NonZero when the numerator and
// every base the expression divides by are proved nonzero: the normal form
// may have cancelled a factor that vanishes, as in h/h.
ZeroAnswer answer_of(ZeroState::Context& c, const RatFn& f) {
    if (is_zero(f.num)) return ZeroAnswer::Zero;
    if (!proved_nonzero(c, f.num)) return ZeroAnswer::Unknown;
    for (const FlintMPoly& d : c.divisors())
        if (!proved_nonzero(c, d)) return ZeroAnswer::Unknown;
    return ZeroAnswer::NonZero;
}

bool exactly_zero(const ball::ArbBall& b) { return b.is_exact() && mpfr_zero_p(b.mid().get()); }

int ball_sign(const ball::ArbBall& b) { return mpfr_sgn(b.lo_down().get()) > 0 ? 1 : -1; }

}  // namespace

ZeroDecider::ZeroDecider(const ExprPool& pool) : pool_(pool), state_(std::make_unique<ZeroState>(pool)) {}
ZeroDecider::~ZeroDecider() = default;

namespace {

// Runs a decision under the identities and, when that decides nothing
// without having found a division by zero, again as before without them:
// the ball proofs over the plain atoms reach where those over the atoms of
// the identities overflow, as for tanh of a huge argument, a ratio of huge
// exponentials.
template <class R, class F>
R by_both_readings(ZeroState& st, const R& unknown, F&& run) {
    st.identity_used = false;
    {
        st.work = 0;
        MeterScope meter;
        try {
            R r = run(true);
            if (r != unknown || !st.identity_used) return r;
        } catch (const GiveUp& g) {
            if (g.undefined || !st.identity_used) return unknown;
        }
    }
    st.work = 0;
    MeterScope meter;
    try {
        return run(false);
    } catch (const GiveUp&) {
        return unknown;
    }
}

}  // namespace

ZeroAnswer ZeroDecider::decide(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return ZeroAnswer::Unknown;
    return by_both_readings(st, ZeroAnswer::Unknown, [&](bool identities) {
        if (st.shape(e) == ZeroState::Shape::Number)
            return sgn(st.number_value(e)) == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
        st.prepare(e);
        ZeroState::Context c(st, e, identities);
        return answer_of(c, c.value_of(e));
    });
}

Sign ZeroDecider::constant_sign(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return Sign::Unknown;
    return by_both_readings(st, Sign::Unknown, [&](bool identities) {
        if (st.shape(e) == ZeroState::Shape::Number) {
            int s = sgn(st.number_value(e));
            return s < 0 ? Sign::Negative : s == 0 ? Sign::Zero : Sign::Positive;
        }
        st.prepare(e);
        ZeroState::Context c(st, e, identities);
        for (ExprId a : c.atoms())
            if (st.atoms.at(a).symbol) return Sign::Unknown;
        RatFn f = c.value_of(e);
        switch (answer_of(c, f)) {
            case ZeroAnswer::Zero: return Sign::Zero;
            case ZeroAnswer::Unknown: return Sign::Unknown;
            case ZeroAnswer::NonZero: break;
        }
        for (std::uint32_t prec = kZeroBallFirstPrec; prec <= kZeroBallLastPrec; prec *= 2) {
            auto n = c.ball_of(f.num, prec, 0);
            auto d = c.ball_of(f.den, prec, 0);
            if (!n || !d) return Sign::Unknown;
            const auto& [nr, ni] = *n;
            const auto& [dr, di] = *d;
            // Im(n/d) has the sign of Im(n)·Re(d) - Re(n)·Im(d).
            ball::ArbBall im = ball::ArbBall::sub(ball::ArbBall::mul(ni, dr), ball::ArbBall::mul(nr, di));
            if (excludes_zero(im)) return Sign::NonReal;
            // Real for certain only when no unit root entered the balls.
            if (!exactly_zero(ni) || !exactly_zero(di)) continue;
            if (excludes_zero(nr) && excludes_zero(dr))
                return ball_sign(nr) * ball_sign(dr) < 0 ? Sign::Negative : Sign::Positive;
        }
        return Sign::Unknown;
    });
}

ZeroAnswer ZeroDecider::decide_equal(ExprId a, ExprId b) {
    return decide(pool_.add({a, pool_.mul({pool_.integer(-1), b})}));
}

namespace {

// Whether a Float stands anywhere in e: the exact value of a rounded number
// is no exact answer.
bool holds_float(ExprId e, const ExprPool& pool) {
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        if (seen.size() > kMaxZeroNodes) return true;
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case Tag::Float: return true;
            case Tag::Add: for (ExprId c : std::get<kernel::Add>(d).terms) stack.push_back(c); break;
            case Tag::Mul: for (ExprId c : std::get<kernel::Mul>(d).factors) stack.push_back(c); break;
            case Tag::Pow:
                stack.push_back(std::get<kernel::Pow>(d).base);
                stack.push_back(std::get<kernel::Pow>(d).exp);
                break;
            case Tag::Func: for (ExprId c : std::get<kernel::Func>(d).args) stack.push_back(c); break;
            default: break;
        }
    }
    return false;
}

}  // namespace

std::optional<mpq_class> ZeroDecider::exact_rational(ExprId e) {
    ZeroState& st = *state_;
    if (auto dz = pool_.known_division_by_zero(e); dz && *dz) return std::nullopt;
    if (holds_float(e, pool_)) return std::nullopt;
    return by_both_readings(st, std::optional<mpq_class>{}, [&](bool identities) -> std::optional<mpq_class> {
        if (st.shape(e) == ZeroState::Shape::Number) return st.number_value(e);
        st.prepare(e);
        ZeroState::Context c(st, e, identities);
        RatFn f = c.value_of(e);
        if (!is_const(f.num) || !is_const(f.den)) return std::nullopt;
        flint::FlintInteger n, d;
        fmpz_mpoly_get_fmpz(n.raw(), f.num.raw(), f.num.ctx()->raw());
        fmpz_mpoly_get_fmpz(d.raw(), f.den.raw(), f.den.ctx()->raw());
        mpq_class v(fmpz_value(n.raw()), fmpz_value(d.raw()));
        v.canonicalize();
        return v;
    });
}

ZeroAnswer decide_zero(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).decide(e); }

ZeroAnswer decide_equal(ExprId a, ExprId b, const ExprPool& pool) { return ZeroDecider(pool).decide_equal(a, b); }

std::optional<mpq_class> exact_rational(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).exact_rational(e); }

Sign constant_sign(ExprId e, const ExprPool& pool) { return ZeroDecider(pool).constant_sign(e); }

}  // namespace quenlith::zero
