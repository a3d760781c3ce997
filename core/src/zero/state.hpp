#pragma once

// The state of one zero decision, shared by the files of its readings: it
// holds the atom table (atom_table.hpp), the identity readings
// (identity_readings.hpp), the ball caches (ball_caches.hpp) and the meter
// of the reading under way.
// atoms.cpp reads the nodes of the pool into atoms and their relations,
// identities.cpp the identities of exp, the trigonometric and hyperbolic
// functions, log and gamma, radicals.cpp the radicals and their relations,
// balls.cpp the ball proofs of non-zeroness, and arith.cpp the polynomial
// arithmetic of the normal form under the work bounds. zero.cpp answers the
// questions of zero.hpp with them.

#include <mpfr.h>

#include "base/hash_map.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/ball_env.hpp"
#include "poly/expansion_size.hpp"
#include "poly/multipoly.hpp"
#include "zero/atom_table.hpp"
#include "zero/ball_caches.hpp"
#include "zero/complex_balls.hpp"
#include "zero/identity_readings.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Tag;
using poly::FlintMPoly;
using poly::FlintMPolyCtx;

namespace detail {

// Why one reading of a decision gave up: a bound is passed or a value is
// undefined (a division by zero, infinity, an order term); the decision
// answers Unknown. `undefined` marks a division by a value decided zero.
struct GiveUp {
    bool undefined = false;
};

// The value of one reading, `run()`, or the GiveUp that ended it. The
// bounds and the divisions by zero are met deep inside the polynomial
// arithmetic and the readings of atoms, whose callers take plain
// polynomials and atoms, so they are thrown there and unwind to here, the
// one place that turns them into a value.
template <class F>
auto attempt(F&& run) -> std::expected<decltype(run()), GiveUp> {
    try {
        return run();
    } catch (const GiveUp& g) {
        return std::unexpected(g);
    }
}

// A rational function num/den over Z in the atoms of one context, den nonzero
// with a positive leading coefficient.
struct RatFn {
    FlintMPoly num;
    FlintMPoly den;
};

// What one reading of a decision has spent on polynomial arithmetic: the
// term products of its multiplications and the terms of the values it
// keeps. A decision runs on one thread, and the arithmetic below reads the
// meter of the reading under way from the thread.
struct ArithMeter {
    std::size_t mul_work = 0;
    std::size_t kept_terms = 0;
};
extern thread_local ArithMeter* t_meter;

// What one reading has spent: the nodes it read and the atoms it made,
// against kMaxZeroNodes, and its arithmetic.
struct Meter {
    std::size_t nodes = 0;
    ArithMeter arith;
};

// A reading under way: its meter starts from nothing and is the thread's
// until the reading ends.
class MeterScope {
public:
    explicit MeterScope(Meter& m) : saved_(t_meter) {
        m = Meter{};
        t_meter = &m.arith;
    }
    ~MeterScope() { t_meter = saved_; }
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;

private:
    ArithMeter* saved_;
};

// arith.cpp: polynomial arithmetic under the bounds of one decision.
void spend_mul(std::size_t work);
void keep_terms(std::size_t terms);
std::size_t bits_of(const FlintMPoly& p);
std::size_t len_of(const FlintMPoly& p);
bool is_zero(const FlintMPoly& p);
bool is_one(const FlintMPoly& p);
bool is_const(const FlintMPoly& p);
std::size_t atom_degree(const FlintMPoly& p);
std::size_t atom_degree_bound(const FlintMPoly& p);
bool degrees_past_bound(const FlintMPoly& a, const FlintMPoly& b);
void check_size(const FlintMPoly& p);
FlintMPoly poly_const(const std::shared_ptr<FlintMPolyCtx>& ctx, const mpz_class& v);
FlintMPoly poly_copy(const FlintMPoly& a);
FlintMPoly poly_mul(const FlintMPoly& a, const FlintMPoly& b);
FlintMPoly poly_add(const FlintMPoly& a, const FlintMPoly& b);
FlintMPoly poly_pow(const FlintMPoly& a, std::uint64_t n);
FlintMPoly poly_divexact(const FlintMPoly& a, const FlintMPoly& b);
void normalise(RatFn& f);
mpz_class fmpz_value(const fmpz* v);
std::size_t rational_bits(const mpq_class& v);
mpq_class rational_pow(const mpq_class& v, std::int64_t n);

// radicals.cpp: exact roots and the split of rational radicands.
std::optional<mpz_class> exact_root(const mpz_class& n, std::uint32_t q);
std::optional<mpq_class> exact_root(const mpq_class& v, std::uint32_t q);
// m = prod p^e · cofactor over the primes p below kSplitRadicalPrimeBound,
// the cofactor free of them.
struct SmallFactors {
    std::vector<std::pair<unsigned, unsigned long>> primes;  // (p, e), e > 0, p increasing
    mpz_class cofactor;
};
SmallFactors small_factors(mpz_class m);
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
std::optional<SplitRadical> split_radical(const mpq_class& b, std::uint32_t q);

// atoms.cpp: special values at 0.
bool vanishes_at_zero(kernel::Head f);
bool is_one_at_zero(kernel::Head f);

// balls.cpp: what a ball says.
bool finite(const ball::ArbBall& b);
bool excludes_zero(const ball::ArbBall& b);
mpq_class domain_point(kernel::Domain dom, std::size_t k, int sample);

}  // namespace detail

using namespace detail;

struct ZeroState {
    const ExprPool& pool;
    AtomTable atoms;
    IdentityReadings readings;
    // The balls of the proofs by precision and sample point.
    BallCaches balls;
    Meter meter;

    explicit ZeroState(const ExprPool& p) : pool(p), balls(p) {}

    ball::MemoBalls& balls_at(std::uint32_t prec, int sample) { return balls.real(prec, sample, atoms.symbols()); }
    ComplexBalls& complex_balls_at(std::uint32_t prec, int sample) {
        return balls.complex(prec, sample, atoms.symbols());
    }

    void count(std::size_t n = 1) {
        meter.nodes += n;
        if (meter.nodes > kMaxZeroNodes) throw GiveUp{};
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

    bool is_virtual(ExprId id) const { return atoms.is_virtual(id); }

    ExprId new_virtual(AtomInfo info);

    ExprId function_atom(AtomInfo::Kind kind, const std::vector<ExprId>& mono, std::uint32_t den);

    ExprId log_atom(const mpz_class& m);

    struct LinearTerm {
        mpq_class c;
        std::vector<ExprId> mono;  // sorted factors; empty for the constant
    };

    std::optional<std::vector<LinearTerm>> linear_terms(ExprId u, std::size_t max_terms) const;

    const Identity* identity_of(ExprId atom);

    std::optional<Identity> build_identity(ExprId atom);

    static std::optional<mpq_class> multiple_of_acos0(kernel::Head f, const mpq_class& v);

    int quarter_turns(ExprId t, const mpq_class& c) const;

    int imaginary_quarter_turns(const std::vector<ExprId>& mono, const mpq_class& c) const;

    std::optional<mpq_class> pi_multiple(ExprId t, const mpq_class& c) const;

    std::optional<ExprId> shed_integer_turns(kernel::Head head, ExprId u);

    bool set_turn(Identity::Part& part, const mpq_class& turns, bool even);

    void reduce_argument_terms(std::vector<LinearTerm>& terms);

    std::optional<Identity> power_identity(const kernel::Pow& pw);

    std::optional<Identity> gamma_identity(ExprId u);

    ExprId gamma_atom(std::vector<ExprId> terms, mpq_class shift);

    ExprId register_atom(ExprId id, AtomInfo info);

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

    void prepare(ExprId root);

    const Leaf& leaf(ExprId id);

    Leaf read_leaf(ExprId id);

    ExprId unit_root(std::uint32_t q);

    struct Polar {
        mpq_class c;                                       // > 0
        std::vector<std::pair<mpq_class, mpq_class>> roots;  // (b, e): b^e, b > 0
        mpq_class k;                                       // the angle over pi, in (-1, 1]
    };
    std::optional<Polar> unit_polar(ExprId u) const;

    std::optional<mpq_class> as_number(ExprId canon_id) const {
        Tag t = pool.tag(canon_id);
        if (t == Tag::Integer || t == Tag::Rational) return number_value(canon_id);
        return std::nullopt;
    }

    bool nonpositive(ExprId u) const;

    Leaf read_power(ExprId base, ExprId exp, ExprId original_exp);

    Leaf read_func(kernel::Head head, const std::string& name, std::vector<ExprId> args);

    ExprId canonical(ExprId e);

    // The atoms of one normal form and the arithmetic over them.
    class Context {
    public:
        // Under `euler` every term i·θ of an exp reads as cos θ + i·sin θ,
        // whose atoms have real balls where exp(i·θ) has none: the reading
        // for a sign, not for the canonical forms of the arguments.
        Context(ZeroState& st, ExprId root, bool identities = true, bool euler = false);

        const std::vector<ExprId>& atoms() const { return order_; }
        // Whether a term i·θ of an exp stayed a factor exp(i·θ).
        bool kept_imaginary_exps() const { return kept_imaginary_exps_; }

        RatFn value_of(ExprId root);

        ExprId to_expr(const RatFn& f);

        std::optional<ExprId> plain_expr(const RatFn& f);

        bool only_symbols(const FlintMPoly& p) const;

        bool nonzero_monomial(const FlintMPoly& p) const;

        std::optional<std::pair<ball::ArbBall, ball::ArbBall>> ball_of(const FlintMPoly& p, std::uint32_t prec,
                                                                        int sample, bool* overflow = nullptr,
                                                                        std::optional<ExprId>* missing = nullptr) const;
        // Whether an atom has a ball, real or complex, at a precision and
        // sample point.
        bool has_ball(ExprId atom, std::uint32_t prec, int sample) const;

        const std::vector<FlintMPoly>& divisors() const { return divisors_; }
        // Whether the sample points bind any symbol.
        bool has_symbols() const { return !st_.atoms.symbols().empty(); }

        std::optional<ball::ArbBall> identity_ball(const AtomInfo& info, ball::MemoBalls& env,
                                                   std::uint32_t prec) const;
        // The complex ball of an atom without a real one, at a sample point.
        std::optional<ComplexBall> complex_atom_ball(ExprId atom, const AtomInfo& info, std::uint32_t prec,
                                                     int sample) const;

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
                        if (st.atoms.info(l.atom).root != 0 || (identities && st.identity_of(l.atom)))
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
        bool every_euler_ = false;
        bool kept_imaginary_exps_ = false;
        std::vector<ExprId> order_;
        SafeHashMap<ExprId, std::size_t> index_;
        std::vector<ExprId> radicals_;
        std::shared_ptr<FlintMPolyCtx> ctx_;
        SafeHashMap<ExprId, RatFn> values_;
        SafeHashMap<ExprId, RatFn> radical_bases_;
        SafeHashMap<ExprId, FlintMPoly> unit_relations_;
        // The numerators of every base this normal form inverts, once per
        // base: a quotient is nonzero only where they are.
        std::vector<FlintMPoly> divisors_;
        SafeHashSet<ExprId> divided_by_;
        SafeHashMap<ExprId, RatFn> identity_values_;
        // By kind (exp, then sin and cos): the (multiple, denominator) of the
        // parts over each term, and the denominator they share (0: none).
        SafeHashMap<std::vector<ExprId>, std::vector<std::pair<std::int64_t, std::uint32_t>>> terms_[2];
        SafeHashMap<std::vector<ExprId>, std::uint32_t> shared_[2];
        std::vector<std::pair<bool, const Identity::Part*>> parts_;
        // Terms i·θ of exps not read yet, and those read as cos θ + i·sin θ
        // with the part of θ that stands for them.
        std::vector<const Identity::Part*> imaginary_;
        std::deque<Identity::Part> angles_;
        SafeHashMap<const Identity::Part*, const Identity::Part*> euler_;
        // Terms i·θ of sin and cos with the part of exp(θ) that stands for them.
        SafeHashMap<const Identity::Part*, const Identity::Part*> hyperbolic_;
        std::size_t resolved_ = 0;

        void add_divisor(ExprId base, const FlintMPoly& num) {
            if (divided_by_.insert(base).second) divisors_.push_back(poly_copy(num));
        }

        RatFn copy(const RatFn& f) const { return RatFn{poly_copy(f.num), poly_copy(f.den)}; }

        void collect(ExprId root);

        void read_imaginary_terms(SafeHashSet<ExprId>& found, std::vector<ExprId>& stack);

        Identity::Part& real_part(const Identity::Part& part);

        static bool is_trig(const Identity& ident) {
            using K = Identity::Kind;
            return ident.kind == K::Sin || ident.kind == K::Cos || ident.kind == K::Tan;
        }

        void share_denominators();

        std::pair<ExprId, std::int64_t> part_atom(bool trig, const Identity::Part& part);

        void add_atom(ExprId a, SafeHashSet<ExprId>& found, std::vector<ExprId>& stack);

        RatFn neg(const RatFn& a) { return mul(constant(-1), a); }

        const RatFn& identity_value(ExprId atom, const Identity& ident);

        RatFn compute_identity(const Identity& ident);

        std::pair<RatFn, RatFn> sin_cos(const Identity::Part& part);

        RatFn constant(const mpq_class& v) const {
            return RatFn{poly_const(ctx_, v.get_num()), poly_const(ctx_, v.get_den())};
        }

        RatFn atom_power(ExprId atom, std::int64_t p);

        RatFn compute(ExprId id, Shape s);

        RatFn add(const RatFn& a, const RatFn& b);

        RatFn mul(const RatFn& a, const RatFn& b);

        RatFn power(const RatFn& a, long n);

        const RatFn& radical_base(ExprId t);

        FlintMPoly reduce_by(const FlintMPoly& p, ExprId t, std::uint64_t& shift);

        FlintMPoly reduce_unit_root(const FlintMPoly& p, ExprId t, std::uint32_t q);

        void reduce(RatFn& f);

        ExprId poly_expr(const FlintMPoly& p, const mpz_class& den);
    };

};

// definedness.cpp: whether e is not shown to have a value, asked before a
// decision unless the decision is asked inside that very question (whose
// parts below are shown to have theirs).
bool no_value_before_deciding(ExprId e, const ExprPool& pool);
// Whether the decision is asked inside that question.
bool deciding_inside_walk();
// Whether e is a constant whose value the question above proved and whose
// ball as written, kept per node, excludes 0: most nonzero constants need
// no normal form.
bool proven_constant_off_zero(ExprId e, const ExprPool& pool);

// zero.cpp: whether e, which has a value, is shown by its shape not to be 0
// at every value of its symbols, with no ball: a product of nonzero
// numbers, symbols, constants whose shape shows their sign, and sums that
// are polynomials in the symbols (with coefficients for which `constant`
// holds) with a monomial of a nonzero rational coefficient that no other
// term has, each to an integer power: (sqrt(3) + log(4))·x^2 + x is a
// nonzero polynomial in x, which no domain of x holds a root of everywhere.
bool nonzero_polynomial_by_shape(ExprId e, const ExprPool& pool, const std::function<bool(ExprId)>& constant);

// balls.cpp: the proofs and the answer from a normal form.
bool proved_nonzero(ZeroState::Context& c, const FlintMPoly& p);
ZeroAnswer answer_of(ZeroState::Context& c, const RatFn& f);

}  // namespace quenlith::zero
