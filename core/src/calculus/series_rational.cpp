#include "calculus/series_rational.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "calculus/limit_predicates.hpp"
#include "calculus/series_atoms.hpp"
#include "calculus/series_constants.hpp"
#include "flint/mqseries.hpp"
#include "flint/qseries.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/conversions.hpp"
#include "poly/multipoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace {

using flint::QSeries;
using kernel::ExprId;
using kernel::ExprPool;

// Absolute precision of an expansion known exactly (a polynomial).
constexpr std::int64_t kExact = std::numeric_limits<std::int64_t>::max() / 4;
// Largest valuation, in units of the variable, that an expansion may carry;
// TaylorExpansion holds it in 32 bits.
constexpr std::int64_t kMaxValuation = std::int64_t{1} << 30;
// Most terms of one sum (factors of one product), nested ones included, that
// are searched for constant parts cancelling together.
constexpr std::size_t kMaxRegroupTerms = 4096;
// Largest denominator of the fractional exponents met on the way.
constexpr std::int64_t kMaxRamification = 64;

constexpr flint::MQBounds kParameterBounds{kMaxParameterTerms, kMaxParameterDegree, kMaxSeriesCoefficientBits,
                                           kMaxParameterSeriesSize, kMaxParameterWork};
// The bounds of the expansion over the atoms, well inside those above: an
// expansion that passes them passes those above, even where the other route
// makes its work again for every parameter it meets on the way.
constexpr flint::MQBounds kAtomBounds{std::uint64_t{1} << 12, std::uint64_t{1} << 12, std::uint64_t{1} << 20,
                                      std::uint64_t{1} << 22, std::uint64_t{1} << 22};
static_assert(kMaxAtoms == kMaxSeriesParameters);

// The coefficient arithmetic over the parameters, on one polynomial type
// (FLINT's polynomials over Q) and two storages of the series: a series of
// polynomials, whose context is made again when parameters are added, or the
// sums of monomials times series over Q, whose context holds kMaxAtoms
// variables from the start and so takes new atoms as they come.
struct MQRing {
    using Series = flint::MQSeries;
    static constexpr bool kGrowing = false;
};
struct AtomRing {
    using Series = AtomSeries;
    static constexpr bool kGrowing = true;
};
using flint::MQContext;
using flint::MQPoly;

// The context of every expansion over the atoms, the same for all: FLINT's
// contexts are read only once made, and one of kMaxAtoms variables takes
// some microseconds to make. Never destroyed: a thread still expanding at
// process exit may hold it.
const MQContext& atoms_context() {
    static const MQContext* const ctx = new MQContext(kMaxAtoms);
    return *ctx;
}

std::uint64_t rational_bits(const mpq_class& q);

// The coefficients of an expansion: over Q while every part met has a
// rational expansion, over the polynomials in the parameters once one has
// not. The two meet through lifting the one over Q.
template <class R>
class CoeffsT {
public:
    using MQSeries = typename R::Series;

    CoeffsT() = default;
    explicit CoeffsT(QSeries q) : v_(std::move(q)) {}
    explicit CoeffsT(MQSeries m) : v_(std::move(m)) {}

    bool over_q() const { return v_.index() == 0; }
    QSeries& q() { return std::get<QSeries>(v_); }
    const QSeries& q() const { return std::get<QSeries>(v_); }
    MQSeries& m() { return std::get<MQSeries>(v_); }
    const MQSeries& m() const { return std::get<MQSeries>(v_); }
    MQSeries lifted(const MQContext& ctx) && {
        if (over_q()) return MQSeries::lift(ctx, q());
        return std::move(m());
    }

    CoeffsT clone() const {
        if (over_q()) return CoeffsT(q().clone());
        return CoeffsT(m().clone());
    }
    std::int64_t length() const {
        return std::visit([](const auto& s) { return s.length(); }, v_);
    }
    bool is_zero() const {
        return std::visit([](const auto& s) { return s.is_zero(); }, v_);
    }
    std::int64_t lowest_index() const {
        return std::visit([](const auto& s) { return s.lowest_index(); }, v_);
    }
    std::uint64_t bits() const {
        return std::visit([](const auto& s) { return s.bits(); }, v_);
    }
    void shift_down(std::int64_t k) {
        std::visit([k](auto& s) { s.shift_down(k); }, v_);
    }
    void shift_up(std::int64_t k) {
        std::visit([k](auto& s) { s.shift_up(k); }, v_);
    }
    void truncate(std::int64_t n) {
        std::visit([n](auto& s) { s.truncate(n); }, v_);
    }
    void inflate(std::int64_t k) {
        std::visit([k](auto& s) { s.inflate(k); }, v_);
    }
    void deflate(std::int64_t k) {
        std::visit([k](auto& s) { s.deflate(k); }, v_);
    }
    void negate() {
        std::visit([](auto& s) { s.negate(); }, v_);
    }
    void scale(const mpq_class& c) {
        std::visit([&c](auto& s) { s.scale(c); }, v_);
    }
    // Coefficient i when it is a rational number (0 past the end).
    std::optional<mpq_class> rational(std::int64_t i) const {
        if (over_q()) return q().coefficient(i);
        if (i < 0 || i >= m().length()) return mpq_class(0);
        return m().coefficient(i).rational();
    }
    bool is_one_at(std::int64_t i) const {
        if (over_q()) return q().coefficient_is_one(i);
        return i >= 0 && i < m().length() && m().coefficient(i).is_one();
    }
    // Bits of the leading coefficient, as rational_bits counts them.
    std::uint64_t leading_bits() const {
        if (over_q()) return rational_bits(q().coefficient(0));
        return std::max<std::uint64_t>(m().coefficient(0).bits(), 2);
    }

private:
    std::variant<QSeries, MQSeries> v_;
};

// Σ c_i h^((v + i)/d) + O(h^(prec/d)), with c(0) != 0 unless c is zero. A
// zero c with a finite prec says only that the value is O(h^(prec/d)); with
// prec = kExact it is exactly zero.
template <class R>
struct SerT {
    std::int64_t v = 0;
    CoeffsT<R> c;
    std::int64_t prec = kExact;
    std::int64_t d = 1;

    bool exact() const { return prec >= kExact; }
    bool exact_zero() const { return exact() && c.is_zero(); }
    bool unknown() const { return !exact() && c.is_zero(); }
    // Relative precision: the number of terms known from v on.
    std::int64_t rel() const { return exact() ? kExact : prec - v; }
};

enum class Fail : std::uint8_t { None, Outside, Singular, Precision, Parameters, TooLarge };

std::uint64_t log2_ceil(std::uint64_t n) { return n <= 1 ? 1 : static_cast<std::uint64_t>(std::bit_width(n - 1)); }

std::uint64_t rational_bits(const mpq_class& q) {
    return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

std::optional<QSeries::Fn> elementary_fn(kernel::Head h) {
    using Fn = QSeries::Fn;
    using H = kernel::Head;
    switch (h) {
        case H::Sin: return Fn::Sin;
        case H::Cos: return Fn::Cos;
        case H::Tan: return Fn::Tan;
        case H::Sinh: return Fn::Sinh;
        case H::Cosh: return Fn::Cosh;
        case H::Tanh: return Fn::Tanh;
        case H::Asin: return Fn::Asin;
        case H::Atan: return Fn::Atan;
        default: return std::nullopt;
    }
}

kernel::Head fn_head(QSeries::Fn f) {
    using Fn = QSeries::Fn;
    using H = kernel::Head;
    switch (f) {
        case Fn::Sin: return H::Sin;
        case Fn::Cos: return H::Cos;
        case Fn::Tan: return H::Tan;
        case Fn::Sinh: return H::Sinh;
        case Fn::Cosh: return H::Cosh;
        case Fn::Tanh: return H::Tanh;
        case Fn::Asin: return H::Asin;
        case Fn::Atan: return H::Atan;
    }
    return H::Other;
}

bool has_expansion(kernel::Head h) {
    return kernel::HeadSet{kernel::Head::Exp, kernel::Head::Log, kernel::Head::Sqrt, kernel::Head::Abs}.contains(h) ||
           elementary_fn(h).has_value();
}

// What the walk before the arithmetic found: how often each node is read as
// an operand, and the parts free of h that are rational constants.
struct Plan {
    SafeHashMap<ExprId, std::uint32_t> uses;
    SafeHashMap<ExprId, mpq_class> constants;
    // Sums and products whose terms free of h are read as one constant.
    SafeHashMap<ExprId, std::vector<ExprId>> regrouped;
    // Parts free of h read as parameters, in the order met.
    std::vector<ExprId> parameters;
    SafeHashSet<ExprId> parameter_set;
};

// How the questions about parts free of h are answered: by the exact zero
// decision, or, on the quick route, first by the proofs that need none,
// which answer as the decision does wherever they answer.
class ConstantAnswers {
public:
    explicit ConstantAnswers(const ExprPool& pool, ConstantProofs* proofs = nullptr) : pool_(pool), proofs_(proofs) {}

    bool quick() const { return proofs_ != nullptr; }
    ConstantProofs& proofs() { return *proofs_; }

    std::optional<mpq_class> exact_rational(ExprId e) {
        if (auto q = kernel::as_rational(pool_, e)) return q;
        if (quick()) {
            if (proofs_->irrational(e)) return std::nullopt;
            if (auto q = proofs_->rational_value(e)) return q;
        }
        return zd().exact_rational(e);
    }
    zero::ZeroAnswer decide(ExprId e) {
        if (quick() && proofs_->nonzero(e)) return zero::ZeroAnswer::NonZero;
        return zd().decide(e);
    }
    // Whether a constant free of symbols is shown to have a value.
    bool defined(ExprId e) { return (quick() && proofs_->plainly_defined(e)) || proven_defined(e, pool_); }
    zero::ZeroDecider& zd() {
        if (quick()) return proofs_->decider();
        if (!zd_) zd_.emplace(pool_);
        return *zd_;
    }

private:
    const ExprPool& pool_;
    ConstantProofs* proofs_;
    std::optional<zero::ZeroDecider> zd_;
};

// The parameters of an expansion over polynomials, each one variable of
// them, and what the expansion asked for beyond them: over FLINT's
// polynomials a run that needs a new one stops, and the next run has it;
// over the atoms it is taken at once, in the same order.
template <class R>
class Parameters {
public:
    // What a parameter that stands for 1/P is built from, for P a
    // polynomial in symbols: the terms of P over the parameters, and P.
    struct Inverse {
        std::vector<MQPoly::Term> terms;
        ExprId base;
    };

    Parameters(const ExprPool& pool, ConstantAnswers& answers, const flint::MQBounds& bounds)
        : pool_(pool), answers_(answers), budget_(bounds) {}

    const ExprPool& pool() const { return pool_; }
    ConstantAnswers& answers() { return answers_; }
    flint::MQBudget& budget() { return budget_; }
    const MQContext& ctx() const { return *ctx_; }
    std::size_t size() const { return exprs_.size(); }
    ExprId expr(std::size_t i) const { return exprs_[i]; }
    std::optional<std::size_t> find(ExprId e) const {
        auto it = index_.find(e);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    const std::optional<Inverse>& inverse(std::size_t i) const { return inverses_[i]; }
    bool transcendental(std::size_t i) {
        if (transcendental_.size() <= i) transcendental_.resize(exprs_.size());
        if (!transcendental_[i]) transcendental_[i] = transcendental_over_symbols(exprs_[i], pool_);
        return *transcendental_[i];
    }
    // False past the bound on the number of parameters.
    bool want(ExprId e, std::optional<Inverse> inverse = std::nullopt) {
        if (find(e) || std::find(wanted_.begin(), wanted_.end(), e) != wanted_.end()) return true;
        if (exprs_.size() + wanted_.size() >= kMaxSeriesParameters) {
            full_ = true;
            return false;
        }
        wanted_.push_back(e);
        wanted_inverses_.push_back(std::move(inverse));
        return true;
    }
    // The context for the next run, with every parameter asked for so far.
    void start_run() {
        for (std::size_t i = 0; i < wanted_.size(); ++i) {
            index_.emplace(wanted_[i], exprs_.size());
            exprs_.push_back(wanted_[i]);
            inverses_.push_back(std::move(wanted_inverses_[i]));
        }
        wanted_.clear();
        wanted_inverses_.clear();
        if constexpr (R::kGrowing) {
            ctx_ = &atoms_context();
        } else if (!own_ || own_->nvars() != exprs_.size()) {
            own_ = std::make_unique<MQContext>(exprs_.size());
            ctx_ = own_.get();
        }
    }
    // The ball of parameter i at the first point of the symbols.
    const std::optional<ball::ArbBall>& ball(std::size_t i, int attempt) {
        auto& balls = balls_[static_cast<std::size_t>(attempt)];
        while (balls.size() <= i) balls.push_back(answers_.proofs().ball(exprs_[balls.size()], attempt));
        return balls[i];
    }
    // An interval of doubles about the same value.
    const std::optional<DoubleSpan>& span(std::size_t i) {
        if (spans_.size() <= i) spans_.resize(exprs_.size());
        if (!spans_[i]) spans_[i] = answers_.proofs().span(exprs_[i]);
        return *spans_[i];
    }
    // Whether a parameter was refused past the bound on their number.
    bool full() const { return full_; }
    // Set where an operation stopped at a bound in a way its result does
    // not show (an exact division not tried), so that the quick route drops
    // what the expansion found.
    void refuse() { refused_ = true; }
    bool refused() const { return refused_; }
    // Whether parameter i is shown nonzero.
    bool nonzero(std::size_t i) {
        if (nonzero_.size() <= i) nonzero_.resize(exprs_.size());
        if (!nonzero_[i]) nonzero_[i] = answers_.proofs().nonzero(exprs_[i]);
        return *nonzero_[i];
    }

private:
    const ExprPool& pool_;
    ConstantAnswers& answers_;
    flint::MQBudget budget_;
    const MQContext* ctx_ = nullptr;
    std::unique_ptr<MQContext> own_;
    std::vector<ExprId> exprs_;
    std::vector<std::optional<Inverse>> inverses_;
    std::vector<std::optional<bool>> transcendental_;
    SafeHashMap<ExprId, std::size_t> index_;
    std::vector<ExprId> wanted_;
    std::vector<std::optional<Inverse>> wanted_inverses_;
    std::array<std::vector<std::optional<ball::ArbBall>>, 2> balls_;
    std::vector<std::optional<std::optional<DoubleSpan>>> spans_;
    std::vector<std::optional<bool>> nonzero_;
    bool full_ = false;
    bool refused_ = false;
};

bool is_symbol_node(const ExprPool& pool, ExprId e) { return std::holds_alternative<kernel::Symbol>(pool.node(e)); }

// The expression of a polynomial in the parameters.
template <class R>
ExprId poly_expr(const MQPoly& p, const Parameters<R>& ps) {
    const ExprPool& pool = ps.pool();
    if (p.is_zero()) return pool.integer(0);
    if (auto q = p.rational()) return pool.number(*q);
    std::vector<ExprId> vars;
    vars.reserve(ps.size());
    for (std::size_t i = 0; i < ps.size(); ++i) vars.push_back(ps.expr(i));
    const poly::ScaledMultiPoly f = poly::scaled_multipoly(p, std::move(vars));
    ExprId body = f.poly.to_expr(pool);
    return f.content == 1 ? body : pool.mul({pool.number(f.content), body});
}

// A polynomial in symbols and one parameter transcendental over them.
// The questions below read the parameters a polynomial holds
// (MQPoly::used_variables) once for them all.
template <class R>
bool one_transcendental(const std::vector<std::size_t>& held, Parameters<R>& ps) {
    std::size_t others = 0;
    for (std::size_t i : held) {
        if (is_symbol_node(ps.pool(), ps.expr(i))) continue;
        if (++others > 1 || !ps.transcendental(i)) return false;
    }
    return others == 1;
}

template <class R>
bool only_symbols(const std::vector<std::size_t>& held, const Parameters<R>& ps) {
    return std::all_of(held.begin(), held.end(), [&](std::size_t i) { return is_symbol_node(ps.pool(), ps.expr(i)); });
}

// f = g · Π P_j^(-d_j), with every parameter that stands for some 1/P_j
// multiplied out, so that g is a polynomial in symbols; nothing when f holds
// another parameter, or past a bound.
struct Cleared {
    MQPoly g;
    std::vector<std::pair<std::size_t, std::uint64_t>> dens;
};

template <class R>
std::optional<Cleared> clear_inverses(const MQPoly& f, const std::vector<std::size_t>& held, Parameters<R>& ps) {
    std::vector<std::size_t> inverses;
    for (std::size_t i : held) {
        if (is_symbol_node(ps.pool(), ps.expr(i))) continue;
        if (!ps.inverse(i)) return std::nullopt;
        inverses.push_back(i);
    }
    Cleared out{f.clone(), {}};
    for (std::size_t j : inverses) {
        // With g = sum_k g_k t^k and t = 1/P: P^d g = sum_k g_k P^(d-k), by
        // Horner from g_0; then the factors P that g keeps are divided out.
        std::vector<MQPoly> parts = out.g.coefficients_in(j);
        const MQPoly base = MQPoly::from_terms(ps.ctx(), ps.inverse(j)->terms);
        MQPoly acc = std::move(parts.front());
        for (std::size_t k = 1; k < parts.size(); ++k) {
            auto m = MQPoly::mul(acc, base, ps.budget());
            if (!m) return std::nullopt;
            acc = MQPoly::add(*m, parts[k]);
        }
        std::uint64_t d = parts.size() - 1;
        while (d > 0 && !acc.is_zero()) {
            if (!MQPoly::charge_division(acc, base, ps.budget())) {
                ps.refuse();
                break;
            }
            auto q = MQPoly::exact_quotient(acc, base);
            if (!q) break;
            acc = std::move(*q);
            --d;
        }
        out.g = std::move(acc);
        out.dens.push_back({j, d});
    }
    return out;
}

// Whether a ball of p at the balls of the parameters excludes 0: at the
// first point of the symbols, p is then no zero. A monomial is no zero where
// its parameters are none; a sum is tried in doubles first.
template <class R>
bool ball_nonzero(const MQPoly& p, Parameters<R>& ps) {
    const std::size_t n = p.terms();
    std::vector<flint::flint_ulong> m(p.context().width());
    if (n == 1) {
        p.term_exponents(0, m);
        for (std::size_t i = 0; i < ps.size(); ++i)
            if (m[i] != 0 && !ps.nonzero(i)) return false;
        return true;
    }
    {
        std::optional<DoubleSpan> sum;
        bool ok = true;
        for (std::size_t k = 0; k < n && ok; ++k) {
            p.term_exponents(k, m);
            DoubleSpan t = DoubleSpan::of(p.term_coefficient(k));
            for (std::size_t i = 0; i < ps.size() && ok; ++i) {
                if (m[i] == 0) continue;
                const auto& s = ps.span(i);
                if (!s) ok = false;
                else t = DoubleSpan::mul(t, DoubleSpan::pow(*s, m[i]));
            }
            if (!ok) break;
            sum = sum ? DoubleSpan::add(*sum, t) : t;
        }
        if (ok && sum && sum->excludes_zero()) return true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<ball::ArbBall> sum;
        bool ok = true;
        for (std::size_t k = 0; k < n; ++k) {
            p.term_exponents(k, m);
            std::optional<ball::ArbBall> term;
            for (std::size_t i = 0; i < ps.size() && ok; ++i) {
                if (m[i] == 0) continue;
                const auto& b = ps.ball(i, attempt);
                if (!b) {
                    ok = false;
                    break;
                }
                ball::ArbBall f = ball::ArbBall::powi(*b, static_cast<std::int64_t>(m[i]));
                term = term ? ball::ArbBall::mul(*term, f) : f;
            }
            if (!ok) break;
            const std::uint32_t prec = term ? term->prec() : 128;
            ball::ArbBall q = ball::ArbBall::from_rational(p.term_coefficient(k), prec);
            ball::ArbBall t = term ? ball::ArbBall::mul(*term, q) : q;
            sum = sum ? ball::ArbBall::add(*sum, t) : t;
        }
        if (ok && ConstantProofs::excludes_zero(sum)) return true;
    }
    return false;
}

// Whether the polynomial's value is zero. A nonzero polynomial in symbols
// alone is nonzero, also once the inverses of such polynomials are
// multiplied out, and also with one more parameter that is transcendental
// over the symbols; any other parameter may be tied to the rest
// (sqrt(2)^2 = 2), and the exact zero decision reads the expression.
template <class R>
zero::ZeroAnswer decide_poly(const MQPoly& p, Parameters<R>& ps) {
    if (p.is_zero()) return zero::ZeroAnswer::Zero;
    if (p.rational()) return zero::ZeroAnswer::NonZero;
    const std::vector<std::size_t> held = p.used_variables();
    if (only_symbols(held, ps)) return zero::ZeroAnswer::NonZero;
    if (auto c = clear_inverses(p, held, ps))
        return c->g.is_zero() ? zero::ZeroAnswer::Zero : zero::ZeroAnswer::NonZero;
    if (one_transcendental(held, ps)) return zero::ZeroAnswer::NonZero;
    if (ps.answers().quick() && ball_nonzero(p, ps)) return zero::ZeroAnswer::NonZero;
    return ps.answers().decide(poly_expr(p, ps));
}

// The operands whose expansions a node is built from, in the order needed;
// the same as plan_walk sees. A view of the node's own lists, which the pool
// keeps in place.
std::span<const ExprId> operands_of(const ExprPool& pool, ExprId id) {
    const kernel::ExprData& d = pool.node(id);
    auto of = [](const kernel::IdList& l) { return std::span<const ExprId>(l.begin(), l.end()); };
    if (const auto* a = std::get_if<kernel::Add>(&d)) return of(a->terms);
    if (const auto* m = std::get_if<kernel::Mul>(&d)) return of(m->factors);
    if (const auto* p = std::get_if<kernel::Pow>(&d)) return std::span<const ExprId>(&p->base, 1);
    if (const auto* f = std::get_if<kernel::Func>(&d)) return of(f->args);
    return {};
}

template <class R>
class Engine {
public:
    using MQSeries = typename R::Series;
    using Coeffs = CoeffsT<R>;
    using Ser = SerT<R>;

    Engine(const ExprPool& pool, ExprId h, std::int64_t rel, const Plan& plan, bool positive, Parameters<R>* params)
        : pool_(pool), h_(h), rel_(rel), positive_(positive), params_(params), constants_(plan.constants),
          regrouped_(plan.regrouped), parameters_(plan.parameter_set), remaining_(plan.uses) {}

    Fail fail() const { return fail_; }
    // Whether the walk stopped at a root that holds on one side of 0 only.
    bool one_sided() const { return one_sided_; }

    // The expansion of root; nothing when the walk failed (see fail()).
    std::optional<Ser> run(ExprId root) {
        std::vector<std::pair<ExprId, bool>> stack{{root, false}};
        while (!stack.empty() && fail_ == Fail::None) {
            auto [id, expanded] = stack.back();
            if (done_.contains(id)) {
                stack.pop_back();
                continue;
            }
            if (!expanded) {
                stack.back().second = true;
                for (ExprId k : operands(id))
                    if (!done_.contains(k)) stack.push_back({k, false});
                continue;
            }
            stack.pop_back();
            std::optional<Ser> s = node(id);
            if (!s) {
                if (fail_ == Fail::None) fail_ = Fail::Outside;
                break;
            }
            if (fail_ == Fail::None) done_.emplace(id, std::move(*s));
        }
        if (fail_ != Fail::None) return std::nullopt;
        auto it = done_.find(root);
        if (it == done_.end()) return std::nullopt;
        return std::move(it->second);
    }

    // Whether the leading coefficient is shown nonzero; one shown zero is
    // dropped first. An undecided one fails the walk.
    bool settle(Ser& s) {
        while (!s.c.over_q() && !s.c.is_zero()) {
            switch (decide_poly(s.c.m().coefficient(0), *params_)) {
                case zero::ZeroAnswer::NonZero: return true;
                case zero::ZeroAnswer::Unknown: fail_ = Fail::Outside; return false;
                case zero::ZeroAnswer::Zero:
                    s.c.m().set_coefficient(0, MQPoly(params_->ctx()));
                    if (!normalise(s)) return false;
                    break;
            }
        }
        return true;
    }

private:
    std::span<const ExprId> operands(ExprId id) const {
        if (id == h_ || constants_.contains(id) || parameters_.contains(id)) return {};
        if (auto it = regrouped_.find(id); it != regrouped_.end()) return it->second;
        return operands_of(pool_, id);
    }

    // The expansion of one operand, released from the memo after its last use.
    Ser take(ExprId id) {
        auto it = done_.find(id);
        auto left = remaining_.find(id);
        if (left != remaining_.end() && left->second > 1) {
            --left->second;
            return copy(it->second);
        }
        Ser s = std::move(it->second);
        done_.erase(it);
        return s;
    }

    static Ser copy(const Ser& s) { return Ser{s.v, s.c.clone(), s.prec, s.d}; }

    std::optional<Ser> outside() {
        fail_ = Fail::Outside;
        return std::nullopt;
    }
    // The arithmetic over the parameters passed a bound of its size: the
    // answer would be larger than is computed.
    std::optional<Ser> too_large() {
        fail_ = Fail::TooLarge;
        return std::nullopt;
    }
    std::optional<Ser> singular() {
        fail_ = Fail::Singular;
        return std::nullopt;
    }
    std::optional<Ser> need_precision() {
        fail_ = Fail::Precision;
        return std::nullopt;
    }
    bool too_big(std::uint64_t estimate) {
        if (estimate <= kMaxSeriesCoefficientBits) return false;
        fail_ = Fail::Outside;
        return true;
    }

    std::int64_t budget(const Ser& s) const { return rel_ * s.d; }

    static Ser constant(const mpq_class& q) {
        Ser s;
        if (sgn(q) != 0) s.c = Coeffs(QSeries::constant(q));
        return s;
    }

    Ser constant(MQPoly p) const {
        Ser s;
        if (auto q = p.rational()) return constant(*q);
        s.c = Coeffs(MQSeries::constant(std::move(p)));
        return s;
    }

    // The polynomial that stands for a part free of h: a rational number, or
    // a parameter. One not known yet is asked for and fails this run.
    std::optional<MQPoly> value_of(ExprId e, std::optional<typename Parameters<R>::Inverse> inverse = std::nullopt) {
        if (!params_) {
            fail_ = Fail::Outside;
            return std::nullopt;
        }
        const MQContext& ctx = params_->ctx();
        ExprId s = simp(e, pool_);
        if (auto q = kernel::as_rational(pool_, s)) return MQPoly::constant(ctx, *q);
        if (auto q = params_->answers().exact_rational(s)) return MQPoly::constant(ctx, *q);
        if (auto i = params_->find(s)) return MQPoly::generator(ctx, *i);
        // Floats, the point at infinity and constants without a value are
        // no parameters.
        const bool bad = kernel::any_node(pool_, s, [&](ExprId u) {
            return std::holds_alternative<kernel::Float>(pool_.node(u)) || kernel::is_infinity_symbol(pool_, u) ||
                   u == h_;
        });
        if (bad || (!kernel::any_node(pool_, s, [&](ExprId u) { return is_symbol_node(pool_, u); }) &&
                    !params_->answers().defined(s))) {
            fail_ = Fail::Outside;
            return std::nullopt;
        }
        if (!params_->want(s, std::move(inverse))) {
            fail_ = Fail::Outside;
            return std::nullopt;
        }
        if constexpr (R::kGrowing) {
            params_->start_run();
            return MQPoly::generator(params_->ctx(), *params_->find(s));
        }
        if (fail_ == Fail::None) fail_ = Fail::Parameters;
        return std::nullopt;
    }

    ExprId expr_of(const MQPoly& p) const { return poly_expr(p, *params_); }

    // The value of 1/c for a coefficient shown nonzero.
    std::optional<MQPoly> inverse_value(const MQPoly& c) {
        if (auto q = c.rational()) return MQPoly::constant(params_->ctx(), 1 / *q);
        const ExprId ce = expr_of(c);
        std::optional<typename Parameters<R>::Inverse> inv;
        if (only_symbols(c.used_variables(), *params_))
            inv = typename Parameters<R>::Inverse{c.rational_terms(), simp(ce, pool_)};
        return value_of(pool_.pow(ce, pool_.integer(-1)), std::move(inv));
    }

    MQPoly leading(const Coeffs& c) const {
        if (c.over_q()) return MQPoly::constant(params_->ctx(), c.q().coefficient(0));
        return c.m().coefficient(0).clone();
    }

    std::optional<Coeffs> sum(Coeffs a, Coeffs b) {
        if (a.over_q() && b.over_q()) return Coeffs(QSeries::add(a.q(), b.q()));
        auto r = MQSeries::add(std::move(a).lifted(params_->ctx()), std::move(b).lifted(params_->ctx()),
                               params_->budget());
        if (!r) return std::nullopt;
        return Coeffs(std::move(*r));
    }

    std::optional<Coeffs> product(Coeffs a, Coeffs b, std::int64_t n) {
        if (a.over_q() && b.over_q()) return Coeffs(QSeries::mul(a.q(), b.q(), n));
        auto r = MQSeries::mul(std::move(a).lifted(params_->ctx()), std::move(b).lifted(params_->ctx()), n,
                               params_->budget());
        if (!r) return std::nullopt;
        return Coeffs(std::move(*r));
    }

    std::optional<Coeffs> scaled(Coeffs a, const MQPoly& c) {
        if (auto q = c.rational()) {
            a.scale(*q);
            return a;
        }
        auto r = MQSeries::scale(std::move(a).lifted(params_->ctx()), c, params_->budget());
        if (!r) return std::nullopt;
        return Coeffs(std::move(*r));
    }

    // Strips leading zeros and cuts the expansion to the working precision.
    bool normalise(Ser& s) {
        const std::int64_t z = s.c.lowest_index();
        if (s.c.is_zero()) {
            if (!s.exact()) s.v = s.prec;
        } else {
            s.c.shift_down(z);
            s.v += z;
            const std::int64_t cap = s.v + budget(s);
            if (!s.exact() || s.c.length() > budget(s)) s.prec = std::min(s.prec, cap);
            s.c.truncate(s.prec - s.v);
        }
        if (std::llabs(s.v) > kMaxValuation * s.d) {
            fail_ = Fail::Outside;
            return false;
        }
        return true;
    }

    bool align(Ser& a, Ser& b) {
        if (a.d == b.d) return true;
        const std::int64_t d = std::lcm(a.d, b.d);
        if (d > kMaxRamification) {
            fail_ = Fail::Outside;
            return false;
        }
        inflate(a, d / a.d);
        inflate(b, d / b.d);
        return true;
    }

    static void inflate(Ser& s, std::int64_t k) {
        if (k == 1) return;
        s.c.inflate(k);
        s.v *= k;
        if (!s.exact()) s.prec *= k;
        s.d *= k;
    }

    std::optional<Ser> add(Ser a, Ser b) {
        if (a.exact_zero()) return b;
        if (b.exact_zero()) return a;
        if (!align(a, b)) return std::nullopt;
        if (too_big(a.c.bits() + b.c.bits() + 1)) return std::nullopt;
        Ser r;
        r.d = a.d;
        r.v = std::min(a.v, b.v);
        r.prec = std::min(a.prec, b.prec);
        // Terms at or past the precision, or past the working budget, are
        // dropped before shifting, so h^(10^9) + 1 costs nothing; a sum of
        // polynomials that fits the budget stays exact.
        const std::int64_t end = std::max(a.v + a.c.length(), b.v + b.c.length());
        std::int64_t limit = std::min(r.prec, r.v + budget(r));
        if (r.exact() && end <= limit)
            limit = end;
        else
            r.prec = limit;
        auto placed = [&](Ser& s) {
            if (s.v >= limit) return Coeffs();
            s.c.truncate(limit - s.v);
            s.c.shift_up(s.v - r.v);
            return std::move(s.c);
        };
        Coeffs pa = placed(a), pb = placed(b);
        auto c = sum(std::move(pa), std::move(pb));
        if (!c) return too_large();
        r.c = std::move(*c);
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    static bool is_one(const Ser& s) {
        return s.exact() && s.v == 0 && s.d == 1 && s.c.length() == 1 && s.c.is_one_at(0);
    }

    std::optional<Ser> mul(Ser a, Ser b) {
        if (a.exact_zero() || b.exact_zero()) return Ser{};
        if (is_one(a)) return b;
        if (is_one(b)) return a;
        if (!align(a, b)) return std::nullopt;
        Ser r;
        r.d = a.d;
        r.v = a.v + b.v;
        std::int64_t n = std::min(a.rel(), b.rel());
        if (n >= kExact) {
            n = a.c.length() + b.c.length() - 1;
            if (n > budget(r)) {
                n = budget(r);
                r.prec = r.v + n;
            }
        } else {
            n = std::min(n, budget(r));
            r.prec = r.v + n;
        }
        if (too_big(a.c.bits() + b.c.bits() + log2_ceil(static_cast<std::uint64_t>(n) + 1))) return std::nullopt;
        auto c = product(std::move(a.c), std::move(b.c), n);
        if (!c) return too_large();
        r.c = std::move(*c);
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    std::optional<Ser> inverse(Ser a) {
        if (a.exact_zero()) return singular();
        if (!settle(a)) return std::nullopt;
        if (a.exact_zero()) return singular();
        if (a.unknown()) return need_precision();
        Ser r;
        r.d = a.d;
        r.v = -a.v;
        if (a.c.over_q() && a.exact() && a.c.length() == 1) {
            r.c = Coeffs(QSeries::constant(1 / a.c.q().coefficient(0)));
            return r;
        }
        std::optional<MQPoly> inv0;
        if (!a.c.over_q()) {
            inv0 = inverse_value(a.c.m().coefficient(0));
            if (!inv0) return std::nullopt;
            if (a.exact() && a.c.length() == 1) {
                Ser c = constant(std::move(*inv0));
                c.v = r.v;
                c.d = r.d;
                return c;
            }
        }
        const std::int64_t n = std::min(a.rel(), budget(r));
        if (too_big(static_cast<std::uint64_t>(n) * (a.c.bits() + log2_ceil(static_cast<std::uint64_t>(n)) + 1)))
            return std::nullopt;
        if (a.c.over_q()) {
            r.c = Coeffs(QSeries::inverse(a.c.q(), n));
        } else {
            auto c = MQSeries::inverse(a.c.m(), *inv0, n, params_->budget());
            if (!c) return too_large();
            r.c = Coeffs(std::move(*c));
        }
        r.prec = r.v + n;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    std::optional<Ser> power(Ser a, const mpz_class& e) {
        if (sgn(e) == 0) {
            // 0^0 reads 1 as the pool's constant folding does, but an
            // expansion that is only known to be small stays unknown.
            if (a.unknown()) return need_precision();
            return constant(mpq_class(1));
        }
        if (sgn(e) < 0) {
            auto p = power(std::move(a), -e);
            if (!p) return std::nullopt;
            return inverse(std::move(*p));
        }
        if (a.exact_zero() || e == 1) return a;
        if (!e.fits_slong_p() || e > kMaxValuation) return outside();
        const auto k = static_cast<std::int64_t>(e.get_si());
        if (a.unknown()) {
            if (a.v <= 0) return need_precision();
            if (a.v > kMaxValuation * a.d / k) return outside();
            a.v *= k;
            a.prec = a.v;
            return a;
        }
        if (std::llabs(a.v) > kMaxValuation * a.d / k) return outside();
        Ser r;
        r.d = a.d;
        r.v = a.v * k;
        std::int64_t n;
        if (a.exact() && (a.c.length() - 1) <= (budget(r) - 1) / k) {
            n = (a.c.length() - 1) * k + 1;
        } else {
            n = std::min(a.rel(), budget(r));
            r.prec = r.v + n;
        }
        // Bits that c0^k adds to every coefficient; none for c0 = ±1.
        const std::uint64_t c0 = a.c.leading_bits() - 2;
        const auto uk = static_cast<std::uint64_t>(k);
        if (c0 > kMaxSeriesCoefficientBits / uk) return outside();
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(uk * c0 + un * (a.c.bits() + log2_ceil(uk) + log2_ceil(un) + 2))) return std::nullopt;
        if (a.c.over_q()) {
            r.c = Coeffs(QSeries::pow(a.c.q(), uk, n));
        } else {
            auto c = MQSeries::pow(a.c.m(), uk, n, params_->budget());
            if (!c) return too_large();
            r.c = Coeffs(std::move(*c));
        }
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    // u^alpha for u(0) = 1, n terms.
    std::optional<Coeffs> unit_power(Coeffs u, const mpq_class& alpha, std::int64_t n) {
        if (u.over_q()) {
            QSeries lg = QSeries::log(u.q(), n);
            lg.scale(alpha);
            return Coeffs(QSeries::exp(lg, n));
        }
        auto r = MQSeries::power(u.m(), alpha, n, params_->budget());
        if (!r) return std::nullopt;
        return Coeffs(std::move(*r));
    }

    // a / a(0), with the constant term 1 exactly; inv0 is the value of
    // 1/a(0) when a is over the parameters.
    std::optional<Coeffs> unit_part(Coeffs a, const MQPoly* inv0) {
        if (a.over_q()) {
            const mpq_class c0 = a.q().coefficient(0);
            a.scale(1 / c0);
            return a;
        }
        auto u = scaled(std::move(a), *inv0);
        if (!u) return std::nullopt;
        if (!u->over_q()) u->m().set_coefficient(0, MQPoly::constant(params_->ctx(), mpq_class(1)));
        return u;
    }

    // a^(p/q) for q > 1: on the principal branch, exact where the leading
    // exponent lies in (-1, 1], where (h^t)^(p/q) = h^(t p/q) holds for both
    // signs of h, or anywhere when h > 0; the leading coefficient's power is
    // rational, or a parameter.
    std::optional<Ser> root_power(Ser a, const mpq_class& alpha) {
        if (a.exact_zero()) {
            if (sgn(alpha) > 0) return Ser{};
            return singular();
        }
        if (!settle(a)) return std::nullopt;
        if (a.exact_zero()) return sgn(alpha) > 0 ? std::optional<Ser>(Ser{}) : singular();
        if (a.unknown()) return need_precision();
        if (!positive_ && (a.v <= -a.d || a.v > a.d)) return outside();
        // For h of either sign (c·h^k·u)^alpha is c^alpha·h^(k·alpha)·u^alpha
        // only for c > 0: sqrt(-h) is i·sqrt(h) for h > 0 and -i·sqrt(h)
        // for h < 0. The two sides are then expanded apart.
        if (!positive_ && a.v != 0 && (!a.c.over_q() || sgn(a.c.q().coefficient(0)) <= 0)) {
            one_sided_ = true;
            return outside();
        }
        const mpz_class& q = alpha.get_den();
        if (!q.fits_ulong_p() || !alpha.get_num().fits_slong_p()) return outside();
        const long p = alpha.get_num().get_si();
        const std::uint64_t up = static_cast<std::uint64_t>(p < 0 ? -p : p);
        std::optional<mpq_class> scale;
        std::optional<MQPoly> scale_poly, inv0;
        std::uint64_t scale_bits = 0;
        if (a.c.over_q()) {
            const mpq_class c0 = a.c.q().coefficient(0);
            if (auto root = rational_root(c0, q.get_ui())) {
                if (up != 0 && rational_bits(*root) > kMaxSeriesCoefficientBits / up) return outside();
                mpq_class s;
                mpz_pow_ui(s.get_num_mpz_t(), root->get_num_mpz_t(), up);
                mpz_pow_ui(s.get_den_mpz_t(), root->get_den_mpz_t(), up);
                if (p < 0) s = 1 / s;
                scale_bits = rational_bits(s);
                scale = std::move(s);
            }
        }
        if (!scale) {
            if (!params_) return outside();
            MQPoly c0 = leading(a.c);
            scale_poly = value_of(pool_.pow(expr_of(c0), pool_.number(alpha)));
            if (!a.c.over_q()) inv0 = inverse_value(c0);
            if (!scale_poly || (!a.c.over_q() && !inv0)) return std::nullopt;
            scale_bits = scale_poly->bits();
        }
        // The leading exponent v/d · p/q and the new exponent denominator.
        mpq_class lead(mpz_class(a.v) * alpha.get_num(), mpz_class(a.d) * q);
        lead.canonicalize();
        if (!lead.get_den().fits_slong_p()) return outside();
        const std::int64_t d = std::lcm(a.d, static_cast<std::int64_t>(lead.get_den().get_si()));
        if (d > kMaxRamification) return outside();
        const std::int64_t n = std::min(a.rel(), budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + rational_bits(alpha) + log2_ceil(un) + 2) + scale_bits)) return std::nullopt;
        const std::int64_t ad = a.d;
        auto u = unit_part(std::move(a.c), inv0 ? &*inv0 : nullptr);
        if (!u) return too_large();
        auto pw = unit_power(std::move(*u), alpha, n);
        if (!pw) return too_large();
        if (scale) {
            pw->scale(*scale);
        } else {
            pw = scaled(std::move(*pw), *scale_poly);
            if (!pw) return too_large();
        }
        Ser r;
        r.c = std::move(*pw);
        r.d = ad;
        r.v = 0;
        r.prec = n;
        inflate(r, d / ad);
        mpq_class v = lead * d;
        r.v = v.get_num().get_si();
        r.prec += r.v;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    // f(a) for an argument vanishing at the point, over the parameters.
    std::optional<Coeffs> function_at_zero(QSeries::Fn f, bool is_exp, MQSeries arg, std::int64_t n) {
        flint::MQBudget& bd = params_->budget();
        const MQContext& ctx = params_->ctx();
        using Fn = QSeries::Fn;
        std::optional<MQSeries> r;
        if (is_exp) {
            r = MQSeries::exp(arg, n, bd);
        } else if (f == Fn::Sin || f == Fn::Cos || f == Fn::Sinh || f == Fn::Cosh || f == Fn::Tan || f == Fn::Tanh) {
            const bool hyp = f == Fn::Sinh || f == Fn::Cosh || f == Fn::Tanh;
            auto sc = MQSeries::sin_cos(arg, n, hyp, bd);
            if (!sc) return std::nullopt;
            if (f == Fn::Sin || f == Fn::Sinh) {
                r = std::move(sc->first);
            } else if (f == Fn::Cos || f == Fn::Cosh) {
                r = std::move(sc->second);
            } else {
                auto ic = MQSeries::inverse(sc->second, MQPoly::constant(ctx, mpq_class(1)), n, bd);
                if (!ic) return std::nullopt;
                r = MQSeries::mul(sc->first, *ic, n, bd);
            }
        } else {
            // atan' = 1/(1 + a^2), asin' = (1 - a^2)^(-1/2).
            auto sq = MQSeries::mul(arg, arg, n, bd);
            if (!sq) return std::nullopt;
            if (f == Fn::Asin) sq->negate();
            auto den = MQSeries::add(MQSeries::constant(MQPoly::constant(ctx, mpq_class(1))), *sq, bd);
            if (!den) return std::nullopt;
            auto w = f == Fn::Atan ? MQSeries::inverse(*den, MQPoly::constant(ctx, mpq_class(1)), n, bd)
                                   : MQSeries::power(*den, mpq_class(-1, 2), n, bd);
            if (!w) return std::nullopt;
            auto dr = MQSeries::mul(arg.derivative(), *w, n - 1, bd);
            if (!dr) return std::nullopt;
            r = dr->integral();
        }
        if (!r) return std::nullopt;
        return Coeffs(std::move(*r));
    }

    // f(c + g) for a constant c that is no zero and g vanishing at the
    // point, by the addition theorems: the values of f and its companions at
    // c are parameters.
    std::optional<Ser> shifted(QSeries::Fn f, bool is_exp, Ser a) {
        if (!params_) return outside();
        flint::MQBudget& bd = params_->budget();
        const MQContext& ctx = params_->ctx();
        using Fn = QSeries::Fn;
        const std::int64_t n = std::min(a.prec, budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + log2_ceil(un) + 2))) return std::nullopt;
        MQPoly c0 = leading(a.c);
        const ExprId ce = expr_of(c0);
        MQSeries full = std::move(a.c).lifted(ctx);
        full.truncate(n);
        MQSeries g = full.clone();
        g.set_coefficient(0, MQPoly(ctx));
        auto value = [&](kernel::Head head, ExprId arg) { return value_of(pool_.func(head, {arg})); };
        const MQPoly one = MQPoly::constant(ctx, mpq_class(1));
        std::optional<MQSeries> r;
        if (is_exp) {
            auto e0 = value(kernel::Head::Exp, ce);
            if (!e0) return std::nullopt;
            auto eg = MQSeries::exp(g, n, bd);
            if (!eg) return too_large();
            r = MQSeries::scale(*eg, *e0, bd);
        } else if (f == Fn::Sin || f == Fn::Cos || f == Fn::Sinh || f == Fn::Cosh) {
            const bool hyp = f == Fn::Sinh || f == Fn::Cosh;
            auto s0 = value(hyp ? kernel::Head::Sinh : kernel::Head::Sin, ce);
            auto k0 = value(hyp ? kernel::Head::Cosh : kernel::Head::Cos, ce);
            if (!s0 || !k0) return std::nullopt;
            auto sc = MQSeries::sin_cos(g, n, hyp, bd);
            if (!sc) return too_large();
            // sin(c + g) = sin c cos g + cos c sin g; cos(c + g) = cos c cos g
            // - sin c sin g (+ for cosh).
            const bool sine = f == Fn::Sin || f == Fn::Sinh;
            auto p1 = MQSeries::scale(sc->second, sine ? *s0 : *k0, bd);
            auto p2 = MQSeries::scale(sc->first, sine ? *k0 : *s0, bd);
            if (!p1 || !p2) return too_large();
            if (!sine && !hyp) p2->negate();
            r = MQSeries::add(*p1, *p2, bd);
        } else if (f == Fn::Tan || f == Fn::Tanh) {
            const bool hyp = f == Fn::Tanh;
            // Unless cos c is shown nonzero (or c is generic in symbols), the
            // quotient of the sine and cosine expansions carries tan: at a
            // pole of it the cosine's leading coefficient is decided there.
            const bool generic = kernel::any_node(pool_, ce, [&](ExprId u) { return is_symbol_node(pool_, u); });
            if (!generic &&
                params_->answers().decide(simp(pool_.func(hyp ? kernel::Head::Cosh : kernel::Head::Cos, {ce}), pool_)) !=
                    zero::ZeroAnswer::NonZero) {
                Ser whole;
                whole.d = a.d;
                whole.c = Coeffs(std::move(full));
                whole.prec = n;
                auto sn = shifted(hyp ? Fn::Sinh : Fn::Sin, false, copy(whole));
                if (!sn) return std::nullopt;
                auto cs = shifted(hyp ? Fn::Cosh : Fn::Cos, false, std::move(whole));
                if (!cs) return std::nullopt;
                auto ic = inverse(std::move(*cs));
                if (!ic) return std::nullopt;
                return mul(std::move(*sn), std::move(*ic));
            }
            auto t0 = value(hyp ? kernel::Head::Tanh : kernel::Head::Tan, ce);
            if (!t0) return std::nullopt;
            auto tg = function_at_zero(f, false, g.clone(), n);
            if (!tg) return too_large();
            // tan(c + g) = (tan c + tan g)/(1 - tan c tan g) (1 + ... for tanh).
            MQSeries t = std::move(tg->m());
            auto tt = MQSeries::scale(t, *t0, bd);
            if (!tt) return too_large();
            if (!hyp) tt->negate();
            auto den = MQSeries::add(MQSeries::constant(one.clone()), *tt, bd);
            auto num = MQSeries::add(MQSeries::constant(t0->clone()), t, bd);
            if (!den || !num) return too_large();
            auto inv = MQSeries::inverse(*den, one, n, bd);
            if (!inv) return too_large();
            r = MQSeries::mul(*num, *inv, n, bd);
        } else {
            // atan(a) = atan c + ∫ a'/(1 + a^2), asin(a) = asin c + ∫ a'/sqrt(1 - a^2),
            // the constant 1 ± c^2 shown nonzero.
            const bool as = f == Fn::Asin;
            auto v0 = value(as ? kernel::Head::Asin : kernel::Head::Atan, ce);
            auto sq = MQSeries::mul(full, full, n, bd);
            if (!sq) return too_large();
            if (as) sq->negate();
            auto den = MQSeries::add(MQSeries::constant(one.clone()), *sq, bd);
            if (!den) return too_large();
            Ser ds;
            ds.c = Coeffs(std::move(*den));
            ds.prec = n;
            ds.d = a.d;
            if (!settle(ds)) return std::nullopt;
            if (ds.v != 0 || ds.c.is_zero()) return outside();
            MQPoly d0 = leading(ds.c);
            auto inv0 = inverse_value(d0);
            std::optional<MQPoly> root0;
            if (as) root0 = value_of(pool_.pow(expr_of(d0), pool_.rational(-1, 2)));
            if (!v0 || !inv0 || (as && !root0)) return std::nullopt;
            MQSeries dm = std::move(ds.c).lifted(ctx);
            std::optional<MQSeries> w;
            if (as) {
                auto u = MQSeries::scale(dm, *inv0, bd);
                if (!u) return too_large();
                u->set_coefficient(0, one.clone());
                auto pw = MQSeries::power(*u, mpq_class(-1, 2), n, bd);
                if (!pw) return too_large();
                w = MQSeries::scale(*pw, *root0, bd);
            } else {
                w = MQSeries::inverse(dm, *inv0, n, bd);
            }
            if (!w) return too_large();
            auto dr = MQSeries::mul(full.derivative(), *w, n - 1, bd);
            if (!dr) return too_large();
            MQSeries in = dr->integral();
            in.set_coefficient(0, std::move(*v0));
            r = std::move(in);
        }
        if (!r) return too_large();
        Ser out;
        out.d = a.d;
        out.c = Coeffs(std::move(*r));
        out.prec = n;
        if (!normalise(out)) return std::nullopt;
        return out;
    }

    // atan(a) at a pole of a of constant sign s near the point:
    // s·2·atan(1) - atan(1/a).
    std::optional<Ser> atan_at_pole(Ser a) {
        if (!params_ || (!positive_ && (a.d != 1 || a.v % 2 != 0))) return outside();
        auto c0 = a.c.rational(0);
        if (!c0) return outside();
        auto quarter = value_of(pool_.func(kernel::Head::Atan, {pool_.integer(1)}));
        if (!quarter) return std::nullopt;
        quarter->scale(mpq_class(sgn(*c0) * 2));
        auto inv = inverse(std::move(a));
        if (!inv) return std::nullopt;
        auto at = analytic(QSeries::Fn::Atan, false, std::move(*inv));
        if (!at) return std::nullopt;
        at->c.negate();
        return add(constant(std::move(*quarter)), std::move(*at));
    }

    // f(a) for a function analytic at 0: the argument must vanish at the
    // point, or have a constant term there, which takes the parameters.
    std::optional<Ser> analytic(QSeries::Fn f, bool is_exp, Ser a) {
        if (!a.c.over_q() && a.v <= 0 && !settle(a)) return std::nullopt;
        if (a.unknown() && a.v <= 0) return need_precision();
        const bool zero = a.exact_zero();
        if (!zero && a.v < 0 && f == QSeries::Fn::Atan && !is_exp) return atan_at_pole(std::move(a));
        if (!zero && a.v < 0) return outside();
        if (!zero && a.v == 0 && a.exact() && a.c.length() == 1) {
            // The function of a constant is a constant, also where it has no
            // derivative (asin(1)).
            if (!params_) return outside();
            auto v = value_of(pool_.func(is_exp ? kernel::Head::Exp : fn_head(f), {expr_of(leading(a.c))}));
            if (!v) return std::nullopt;
            return constant(std::move(*v));
        }
        if (!zero && a.v == 0) return shifted(f, is_exp, std::move(a));
        const std::int64_t n = std::min(zero ? std::int64_t{1} : a.prec, budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + log2_ceil(un) + 2))) return std::nullopt;
        Coeffs arg;
        if (a.v < n) {
            arg = std::move(a.c);
            arg.truncate(n - a.v);
            arg.shift_up(a.v);
        }
        Ser r;
        r.d = a.d;
        if (arg.over_q()) {
            r.c = Coeffs(is_exp ? QSeries::exp(arg.q(), n) : QSeries::elementary(f, arg.q(), n));
        } else {
            auto c = function_at_zero(f, is_exp, std::move(arg.m()), n);
            if (!c) return too_large();
            r.c = std::move(*c);
        }
        r.prec = zero ? kExact : n;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    std::optional<Ser> log(Ser a) {
        if (a.exact_zero()) return singular();
        if (!settle(a)) return std::nullopt;
        if (a.exact_zero()) return singular();
        if (a.unknown()) return need_precision();
        if (a.v != 0) return outside();
        // log(c u) = log c + log u for the constant term c: a parameter
        // unless c = 1.
        std::optional<MQPoly> log0, inv0;
        if (!a.c.is_one_at(0)) {
            if (!params_) return outside();
            MQPoly c0 = leading(a.c);
            log0 = value_of(pool_.func(kernel::Head::Log, {expr_of(c0)}));
            if (!a.c.over_q()) inv0 = inverse_value(c0);
            if (!log0 || (!a.c.over_q() && !inv0)) return std::nullopt;
        }
        if (a.exact() && a.c.length() == 1) return log0 ? constant(std::move(*log0)) : Ser{};
        const std::int64_t n = std::min(a.rel(), budget(a));
        const auto un = static_cast<std::uint64_t>(n);
        if (too_big(un * (a.c.bits() + log2_ceil(un) + 2))) return std::nullopt;
        const std::int64_t ad = a.d;
        std::optional<Coeffs> u = std::move(a.c);
        if (log0) u = unit_part(std::move(*u), inv0 ? &*inv0 : nullptr);
        if (!u) return too_large();
        Ser r;
        r.d = ad;
        if (u->over_q()) {
            r.c = Coeffs(QSeries::log(u->q(), n));
        } else {
            auto c = MQSeries::log(u->m(), n, params_->budget());
            if (!c) return too_large();
            r.c = Coeffs(std::move(*c));
        }
        if (log0) {
            MQSeries m = std::move(r.c).lifted(params_->ctx());
            m.set_coefficient(0, std::move(*log0));
            r.c = Coeffs(std::move(m));
        }
        r.prec = n;
        if (!normalise(r)) return std::nullopt;
        return r;
    }

    // |a| for real h, where it is the expansion times the sign of its leading
    // coefficient: an even leading exponent, or a nonzero constant term, or
    // any leading exponent for h > 0; the sign must be that of a rational.
    std::optional<Ser> abs(Ser a) {
        if (a.exact_zero()) return a;
        if (!settle(a)) return std::nullopt;
        if (a.exact_zero()) return a;
        if (a.unknown()) return need_precision();
        if (!positive_ && (a.d != 1 || a.v % 2 != 0)) return outside();
        auto c0 = a.c.rational(0);
        if (!c0) return outside();
        if (sgn(*c0) < 0) a.c.negate();
        return a;
    }

    std::optional<Ser> node(ExprId id) {
        if (auto it = constants_.find(id); it != constants_.end()) {
            if (too_big(rational_bits(it->second))) return std::nullopt;
            return constant(it->second);
        }
        if (parameters_.contains(id)) {
            auto p = value_of(id);
            if (!p) return std::nullopt;
            return constant(std::move(*p));
        }
        if (id == h_) {
            Ser s;
            s.v = 1;
            s.c = Coeffs(QSeries::small_constant(1));
            return s;
        }
        const kernel::ExprData& d = pool_.node(id);
        if (const auto* i = std::get_if<kernel::Integer>(&d)) {
            if (i->value.fits_slong_p()) {
                Ser s;
                if (sgn(i->value) != 0) s.c = Coeffs(QSeries::small_constant(i->value.get_si()));
                return s;
            }
            if (too_big(mpz_sizeinbase(i->value.get_mpz_t(), 2))) return std::nullopt;
            return constant(mpq_class(i->value));
        }
        if (const auto* q = std::get_if<kernel::Rational>(&d)) {
            if (too_big(rational_bits(q->value))) return std::nullopt;
            return constant(q->value);
        }
        auto regrouped = regrouped_.find(id);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            std::optional<Ser> acc = Ser{};
            for (ExprId t : regrouped != regrouped_.end() ? std::span<const ExprId>(regrouped->second) : std::span<const ExprId>(a->terms)) {
                acc = add(std::move(*acc), take(t));
                if (!acc) return std::nullopt;
            }
            return acc;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            // The first factor starts the product, as 1 times it would.
            std::optional<Ser> acc;
            for (ExprId f : regrouped != regrouped_.end() ? std::span<const ExprId>(regrouped->second) : std::span<const ExprId>(m->factors)) {
                acc = acc ? mul(std::move(*acc), take(f)) : std::optional<Ser>(take(f));
                if (!acc) return std::nullopt;
            }
            if (!acc) return constant(mpq_class(1));
            return acc;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const kernel::ExprData& ed = pool_.node(p->exp);
            if (const auto* i = std::get_if<kernel::Integer>(&ed)) return power(take(p->base), i->value);
            if (const auto* q = std::get_if<kernel::Rational>(&ed)) {
                if (q->value.get_den() == 1) return power(take(p->base), q->value.get_num());
                return root_power(take(p->base), q->value);
            }
            return outside();
        }
        if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (f->args.size() != 1) return outside();
            const kernel::Head h = pool_.head(id);
            if (h == kernel::Head::Exp) return analytic(QSeries::Fn::Sin, true, take(f->args[0]));
            if (h == kernel::Head::Log) return log(take(f->args[0]));
            if (h == kernel::Head::Sqrt) return root_power(take(f->args[0]), mpq_class(1, 2));
            if (h == kernel::Head::Abs) return abs(take(f->args[0]));
            if (auto fn = elementary_fn(h)) return analytic(*fn, false, take(f->args[0]));
            return outside();
        }
        return outside();
    }

    const ExprPool& pool_;
    ExprId h_;
    std::int64_t rel_;
    bool positive_;
    bool one_sided_ = false;
    Parameters<R>* params_;
    const SafeHashMap<ExprId, mpq_class>& constants_;
    const SafeHashMap<ExprId, std::vector<ExprId>>& regrouped_;
    const SafeHashSet<ExprId>& parameters_;
    Fail fail_ = Fail::None;
    SafeHashMap<ExprId, Ser> done_;
    SafeHashMap<ExprId, std::uint32_t> remaining_;
};

// Whether each node reached from root holds h; node kinds the route does
// not enter count as holding it, so that they are never taken for constants.
SafeHashMap<ExprId, bool> holds_var(ExprId root, ExprId h, const ExprPool& pool) {
    SafeHashMap<ExprId, bool> holds;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (holds.contains(id)) {
            stack.pop_back();
            continue;
        }
        const kernel::Tag t = pool.tag(id);
        const bool inner = t == kernel::Tag::Add || t == kernel::Tag::Mul || t == kernel::Tag::Pow ||
                           t == kernel::Tag::Func;
        if (id == h || !inner) {
            stack.pop_back();
            holds.emplace(id, id == h || (t != kernel::Tag::Integer && t != kernel::Tag::Rational &&
                                          t != kernel::Tag::Symbol && t != kernel::Tag::Float));
            continue;
        }
        std::array<ExprId, 2> pair{};
        const std::span<const ExprId> kids = kernel::operator_children(pool.node(id), pair);
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : kids)
                if (!holds.contains(k)) stack.push_back({k, false});
            continue;
        }
        stack.pop_back();
        bool any = false;
        for (ExprId k : kids) any = any || holds.at(k);
        holds.emplace(id, any);
    }
    return holds;
}

// A part free of h that the expansion over polynomials takes as a
// parameter: what arithmetic does not reach into.
bool parameter_kind(ExprId id, const ExprPool& pool) {
    const kernel::ExprData& d = pool.node(id);
    if (std::holds_alternative<kernel::Symbol>(d) || std::holds_alternative<kernel::Func>(d)) return true;
    if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        const kernel::Tag t = pool.tag(p->exp);
        return t != kernel::Tag::Integer;
    }
    return false;
}

// How often each node is read as an operand, and whether every node is of a
// kind the route can expand; nothing when one is not, before any arithmetic.
// Parts free of h that are no plain numbers (sqrt(4), y/4 - y/4) are read as
// constants where the exact zero decision gives them a rational value; with
// `parameters` the others of them that arithmetic does not reach into are
// parameters; with `whole_parts` as well each largest part free of h that has
// no rational value, whatever its kind, so that sqrt(2) + log(3) is one
// parameter where it would be two.
std::optional<Plan> plan_walk(ExprId root, ExprId h, const ExprPool& pool, bool decide_constants,
                              bool parameters = false, ConstantAnswers* answers = nullptr, bool whole_parts = false) {
    Plan plan;
    std::optional<SafeHashMap<ExprId, bool>> holds;
    std::optional<ConstantAnswers> own;
    auto zd = [&]() -> ConstantAnswers& {
        if (answers != nullptr) return *answers;
        if (!own) own.emplace(pool);
        return *own;
    };
    if (parameters) holds = holds_var(root, h, pool);
    // The flag marks nodes under a constant part that had no rational value:
    // their own parts are not asked again.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    plan.uses.emplace(root, 1);
    while (!stack.empty()) {
        auto [id, asked] = stack.back();
        stack.pop_back();
        if (id == h || plan.constants.contains(id) || plan.parameter_set.contains(id)) continue;
        const kernel::ExprData& d = pool.node(id);
        const kernel::Tag tag = kernel::tag_of(d);
        if (!decide_constants) asked = true;
        if (!asked && tag != kernel::Tag::Integer && tag != kernel::Tag::Rational) {
            if (!holds) holds = holds_var(root, h, pool);
            if (!holds->at(id)) {
                if (auto v = zd().exact_rational(id)) {
                    plan.constants.emplace(id, std::move(*v));
                    continue;
                }
                asked = true;
            }
        }
        if (parameters && !holds->at(id) &&
            (whole_parts ? tag != kernel::Tag::Integer && tag != kernel::Tag::Rational : parameter_kind(id, pool))) {
            plan.parameter_set.insert(id);
            plan.parameters.push_back(id);
            continue;
        }
        std::span<const ExprId> ops = operands_of(pool, id);
        if (!asked && (tag == kernel::Tag::Add || tag == kernel::Tag::Mul)) {
            // Terms free of h may cancel only together (y/4 - y/4 + x),
            // also across nested sums (products) of the same kind.
            std::vector<ExprId> flat, free, rest;
            std::vector<ExprId> todo(ops.rbegin(), ops.rend());
            while (!todo.empty() && flat.size() <= kMaxRegroupTerms) {
                ExprId k = todo.back();
                todo.pop_back();
                if (k != h && pool.tag(k) == tag && holds->at(k)) {
                    std::span<const ExprId> more = operands_of(pool, k);
                    todo.insert(todo.end(), more.rbegin(), more.rend());
                } else {
                    flat.push_back(k);
                }
            }
            if (!todo.empty()) flat.clear();
            bool plain = true;
            for (ExprId k : flat) {
                if (k != h && !holds->at(k)) {
                    free.push_back(k);
                    plain = plain && (pool.tag(k) == kernel::Tag::Integer || pool.tag(k) == kernel::Tag::Rational);
                } else {
                    rest.push_back(k);
                }
            }
            if (free.size() >= 2 && !plain && !rest.empty()) {
                ExprId g = tag == kernel::Tag::Add ? pool.add(free) : pool.mul(free);
                if (auto v = zd().exact_rational(g)) {
                    plan.constants.emplace(g, std::move(*v));
                    rest.push_back(g);
                    // The map's vector keeps its storage when the map grows.
                    ops = plan.regrouped.emplace(id, std::move(rest)).first->second;
                }
            }
        }
        switch (tag) {
            case kernel::Tag::Integer:
            case kernel::Tag::Rational:
            case kernel::Tag::Add:
            case kernel::Tag::Mul: break;
            case kernel::Tag::Pow: {
                const kernel::Tag t = kernel::tag_of(pool.node(std::get<kernel::Pow>(d).exp));
                if (t != kernel::Tag::Integer && t != kernel::Tag::Rational) return std::nullopt;
                break;
            }
            case kernel::Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                if (f.args.size() != 1 || !has_expansion(pool.head(id))) return std::nullopt;
                break;
            }
            default: return std::nullopt;
        }
        for (ExprId k : ops) {
            auto [it, fresh] = plan.uses.try_emplace(k, 0);
            ++it->second;
            if (fresh) stack.push_back({k, asked});
        }
    }
    return plan;
}

// The expansion of e as a series in powers of h, with `order` terms from
// min(valuation, 0) on, or the reason there is none.
template <class R>
struct Expanded {
    RationalExpansion::Status status = RationalExpansion::Status::Outside;
    // Outside because a root holds on one side of 0 only.
    bool one_sided = false;
    std::int64_t low = 0;
    // Coefficients of h^low, h^(low + 1), ... (fewer when the rest is zero).
    std::optional<SerT<R>> ser;
};

template <class R>
Expanded<R> expand(ExprId e, ExprId h, std::uint32_t order, const Plan& plan, const ExprPool& pool, bool positive,
                   Parameters<R>* params) {
    Expanded<R> out;
    const std::int64_t n = order;
    // Cancellation in sums and poles cost relative precision; each retry
    // adds what the last one lacked and a little more, up to twice the
    // order and a little more.
    const std::int64_t max_rel = 2 * n + 16;
    std::int64_t rel = n;
    if (params) {
        for (ExprId p : plan.parameters) {
            ExprId s = simp(p, pool);
            if (kernel::as_rational(pool, s) || params->answers().exact_rational(s)) continue;
            if (!params->want(s)) return out;
        }
    }
    while (true) {
        if (params) params->start_run();
        Engine<R> eng(pool, h, rel, plan, positive, params);
        std::optional<SerT<R>> r = eng.run(e);
        std::int64_t want = 0;
        if (r) {
            if (r->d > 1) {
                // A nonzero term of fractional degree: a branch point.
                const std::int64_t len = r->c.length();
                for (std::int64_t i = 0; i < len; ++i) {
                    if ((r->v + i) % r->d == 0) continue;
                    zero::ZeroAnswer z = zero::ZeroAnswer::Zero;
                    if (r->c.over_q()) {
                        if (r->c.q().coefficient_sign(i) != 0) z = zero::ZeroAnswer::NonZero;
                    } else {
                        z = decide_poly(r->c.m().coefficient(i), *params);
                        if (z == zero::ZeroAnswer::Zero) r->c.m().set_coefficient(i, MQPoly(params->ctx()));
                    }
                    if (z == zero::ZeroAnswer::Unknown) return out;
                    if (z == zero::ZeroAnswer::NonZero) {
                        out.status = RationalExpansion::Status::Singular;
                        return out;
                    }
                }
                const std::int64_t shift = ((r->v % r->d) + r->d) % r->d;
                r->c.shift_up(shift);
                r->c.deflate(r->d);
                r->v = (r->v - shift) / r->d;
                if (!r->exact()) r->prec = r->prec >= 0 ? r->prec / r->d : -((-r->prec + r->d - 1) / r->d);
                r->d = 1;
            }
            const std::int64_t low = r->c.is_zero() ? 0 : std::min<std::int64_t>(r->v, 0);
            if (r->exact() || r->prec >= low + n) {
                out.status = RationalExpansion::Status::Ok;
                out.low = low;
                out.ser = std::move(*r);
                return out;
            }
            want = low + n - r->prec;
        } else if (eng.fail() == Fail::Singular) {
            out.status = RationalExpansion::Status::Singular;
            return out;
        } else if (eng.fail() == Fail::TooLarge) {
            out.status = RationalExpansion::Status::TooLarge;
            return out;
        } else if (eng.fail() == Fail::Parameters) {
            continue;
        } else if (eng.fail() != Fail::Precision) {
            out.one_sided = eng.one_sided();
            return out;
        }
        if (rel >= max_rel) return out;
        rel = std::min(max_rel, rel + std::max<std::int64_t>(want + 2, rel / 4 + 1));
    }
}

// Visits coefficient i of h^(low + i) for i < order, for the nonzero ones.
template <class R, class Visit>
void visit_coefficients(const Expanded<R>& x, std::uint32_t order, Visit visit) {
    const std::int64_t n = order;
    const std::int64_t len = x.ser->c.length();
    for (std::int64_t i = 0; i < len; ++i) {
        const std::int64_t at = x.ser->v + i - x.low;
        if (at >= 0 && at < n) visit(static_cast<std::size_t>(at), i);
    }
}

}  // namespace

namespace {

// For h of either sign, where a root holds on one side of 0 only: the
// expansions of e for h > 0 and of e(-h) for h > 0, which must agree term by
// term read back in h (sqrt(-h)^2 is -h on both sides), else e has none at
// 0 (sqrt(-h)/sqrt(h) is i above and -i below). `same(a, b)` decides
// whether two coefficients are equal: true, false or nothing when undecided.
template <class Expansion, class Expand, class Same, class Negate>
Expansion from_both_sides(ExprId e, ExprId h, const ExprPool& pool, Expand expand_above, Same same, Negate negate) {
    Expansion above = expand_above(e);
    kernel::SubsMap m;
    m.emplace(h, pool.mul({pool.integer(-1), h}));
    Expansion below = expand_above(kernel::subs(e, m, pool));
    using S = RationalExpansion::Status;
    if (above.status == S::Singular || below.status == S::Singular) {
        Expansion out;
        out.status = S::Singular;
        return out;
    }
    if (above.status != S::Ok || below.status != S::Ok) return Expansion{};
    Expansion singular;
    singular.status = S::Singular;
    if (above.low != below.low) return singular;
    for (std::size_t i = 0; i < above.coeffs.size() && i < below.coeffs.size(); ++i) {
        const bool odd = ((above.low + static_cast<std::int64_t>(i)) % 2) != 0;
        std::optional<bool> eq = same(above.coeffs[i], odd ? negate(below.coeffs[i]) : below.coeffs[i]);
        if (!eq) return Expansion{};
        if (!*eq) return singular;
    }
    return above;
}

}  // namespace

namespace {

// The expansion over Q by one plan, and whether it failed at a root that
// holds on one side of 0 only.
RationalExpansion expand_over_q(ExprId e, ExprId h, std::uint32_t order, const Plan& plan, const ExprPool& pool,
                                bool positive, bool& one_sided) {
    RationalExpansion out;
    Expanded<MQRing> x = expand<MQRing>(e, h, order, plan, pool, positive, nullptr);
    one_sided = one_sided || x.one_sided;
    out.status = x.status;
    if (x.status != RationalExpansion::Status::Ok) return out;
    out.low = x.low;
    out.coeffs.resize(order);
    visit_coefficients(x, order, [&](std::size_t at, std::int64_t i) { out.coeffs[at] = x.ser->c.q().coefficient(i); });
    return out;
}

}  // namespace

ExactExpansion exact_expansion(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool, bool positive,
                               std::size_t max_nodes, void (*before_numbers)(const ExprPool&)) {
    ExactExpansion out;
    auto plan = plan_walk(e, h, pool, false);
    if (!plan || plan->uses.size() > max_nodes) return out;
    // Every part free of h is a number in lowest form: a sum, product,
    // power or function with numbers alone as operands is a constant
    // (abs(2), 2^(1/2), 0^(1/2)), and a Rational of denominator 1 a number
    // the pool keeps apart from the Integer, whose value and form the other
    // routes decide.
    auto is_number = [&](ExprId k) {
        const kernel::ExprData& d = pool.node(k);
        if (std::holds_alternative<kernel::Integer>(d)) return true;
        const auto* q = std::get_if<kernel::Rational>(&d);
        return q != nullptr && q->value.get_den() != 1;
    };
    for (const auto& [id, count] : plan->uses) {
        if (id == h) continue;
        if (is_number(id)) continue;
        if (pool.tag(id) == kernel::Tag::Rational) return out;
        std::span<const ExprId> ops = operands_of(pool, id);
        if (std::none_of(ops.begin(), ops.end(), [&](ExprId k) { return k == h || !is_number(k); })) return out;
    }
    Expanded<MQRing> x = expand<MQRing>(e, h, order, *plan, pool, positive, nullptr);
    out.walked = true;
    out.one_sided = x.one_sided;
    out.status = x.status;
    if (x.status != RationalExpansion::Status::Ok) return out;
    out.low = x.low;
    if (before_numbers != nullptr) before_numbers(pool);
    out.coeffs.assign(order, pool.integer(0));
    mpq_class c;
    visit_coefficients(x, order, [&](std::size_t at, std::int64_t i) {
        if (x.ser->c.q().coefficient_sign(i) == 0) return;
        x.ser->c.q().coefficient_into(i, c);
        out.coeffs[at] = pool.canonical_number(c);
    });
    return out;
}

bool quick_shape(ExprId e, ExprId h, const ExprPool& pool, std::size_t max_nodes) {
    SafeHashMap<ExprId, bool> holds;
    std::vector<std::pair<ExprId, bool>> stack{{e, false}};
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (holds.contains(id)) {
            stack.pop_back();
            continue;
        }
        const kernel::ExprData& d = pool.node(id);
        const kernel::Tag tag = kernel::tag_of(d);
        if (id == h) {
            holds.emplace(id, true);
            stack.pop_back();
            continue;
        }
        switch (tag) {
            case kernel::Tag::Symbol:
                if (kernel::is_infinity_symbol(pool, id) || pool.is_imaginary_unit(id)) return false;
                [[fallthrough]];
            case kernel::Tag::Integer:
                holds.emplace(id, false);
                stack.pop_back();
                continue;
            case kernel::Tag::Rational:
                // A Rational of denominator 1 is kept apart from the Integer,
                // whose form the other routes decide.
                if (std::get<kernel::Rational>(d).value.get_den() == 1) return false;
                holds.emplace(id, false);
                stack.pop_back();
                continue;
            case kernel::Tag::Add:
            case kernel::Tag::Mul:
            case kernel::Tag::Pow:
            case kernel::Tag::Func: break;
            default: return false;
        }
        std::span<const ExprId> ops = operands_of(pool, id);
        std::array<ExprId, 2> pow_ops{};
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            pow_ops = {p->base, p->exp};
            ops = std::span<const ExprId>(pow_ops);
        }
        if (!expanded) {
            if (holds.size() + stack.size() > max_nodes) return false;
            stack.back().second = true;
            for (ExprId k : ops)
                if (!holds.contains(k)) stack.push_back({k, false});
            continue;
        }
        stack.pop_back();
        const bool any = std::any_of(ops.begin(), ops.end(), [&](ExprId k) { return holds.at(k); });
        if (any) {
            if (const auto* p = std::get_if<kernel::Pow>(&d)) {
                const kernel::Tag t = pool.tag(p->exp);
                if (t != kernel::Tag::Integer && t != kernel::Tag::Rational) return false;
            }
            if (const auto* f = std::get_if<kernel::Func>(&d);
                f && (f->args.size() != 1 || !has_expansion(pool.head(id))))
                return false;
        }
        holds.emplace(id, any);
    }
    return holds.size() <= max_nodes;
}

RationalExpansion rational_expansion(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool, bool positive) {
    bool one_sided = false;
    auto finish = [&](const Plan& plan) { return expand_over_q(e, h, order, plan, pool, positive, one_sided); };
    // Plain numbers first; the exact zero decision is asked about the parts
    // free of h only when that does not do.
    if (auto plan = plan_walk(e, h, pool, false)) {
        RationalExpansion out = finish(*plan);
        if (out.status != RationalExpansion::Status::Outside) return out;
    }
    auto plan = plan_walk(e, h, pool, true);
    RationalExpansion out;
    if (plan && !plan->constants.empty()) out = finish(*plan);
    if (out.status != RationalExpansion::Status::Outside || positive || !one_sided) return out;
    return from_both_sides<RationalExpansion>(
        e, h, pool, [&](ExprId u) { return rational_expansion(u, h, order, pool, true); },
        [](const mpq_class& a, const mpq_class& b) -> std::optional<bool> { return a == b; },
        [](const mpq_class& a) { return mpq_class(-a); });
}

namespace {

// Whether an expansion over the parts that arithmetic does not reach into
// found none only because they are more than kMaxSeriesParameters: then each
// largest part free of h is taken as one parameter, as a symbol in its place
// would be, and the expansion is no dearer than with symbols (the parameters
// are independent to the arithmetic either way, and every question about a
// value asks the proofs or the decision of the whole part).
template <class R>
bool crowded(const Expanded<R>& x, const Parameters<R>& params, bool whole_parts) {
    return !whole_parts && x.status == RationalExpansion::Status::Outside && !x.one_sided && params.full();
}

// The coefficients of an expansion found over the parameters.
template <class R>
void symbolic_coefficients(const Expanded<R>& x, std::uint32_t order, Parameters<R>& params, const ExprPool& pool,
                           SymbolicExpansion& out) {
    out.low = x.low;
    out.coeffs.assign(order, pool.integer(0));
    out.nonzero.assign(order, false);
    const CoeffsT<R>& c = x.ser->c;
    visit_coefficients(x, order, [&](std::size_t at, std::int64_t i) {
        if (c.over_q()) {
            out.coeffs[at] = pool.number(c.q().coefficient(i));
            out.nonzero[at] = c.q().coefficient_sign(i) != 0;
            return;
        }
        // A rational function of the symbols is written over its
        // denominator. Other parameters may be tied together (y·y^-1, or
        // sqrt(2)^2): the simplifier brings the coefficient to its form.
        const auto& p = c.m().coefficient(i);
        const std::vector<std::size_t> held = p.used_variables();
        if (!p.is_zero() && (only_symbols(held, params) || one_transcendental(held, params))) out.nonzero[at] = true;
        if (auto cl = clear_inverses(p, held, params)) {
            out.nonzero[at] = !cl->g.is_zero();
            std::vector<ExprId> factors{simp(poly_expr(cl->g, params), pool)};
            for (const auto& [j, d] : cl->dens)
                if (d > 0)
                    factors.push_back(pool.pow(params.inverse(j)->base,
                                               pool.integer_i64(-static_cast<std::int64_t>(d))));
            out.coeffs[at] = cl->g.is_zero() ? pool.integer(0) : factors.size() == 1 ? factors[0] : pool.mul(factors);
            return;
        }
        // A ball that shows the value nonzero spares the exact decision the
        // question; it would answer the same.
        if (!out.nonzero[at] && params.answers().quick() && !p.is_zero() && ball_nonzero(p, params))
            out.nonzero[at] = true;
        out.coeffs[at] = simp(poly_expr(p, params), pool);
    });
}

}  // namespace

namespace {

// symbolic_expansion, with each largest part free of h as one parameter
// under `whole_parts`.
SymbolicExpansion symbolic_expansion_by(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool, bool positive,
                                        bool whole_parts) {
    SymbolicExpansion out;
    auto plan = plan_walk(e, h, pool, true, true, nullptr, whole_parts);
    if (!plan) return out;
    ConstantAnswers answers(pool);
    Parameters<MQRing> params(pool, answers, kParameterBounds);
    Expanded<MQRing> x = expand<MQRing>(e, h, order, *plan, pool, positive, &params);
    if (crowded(x, params, whole_parts)) return symbolic_expansion_by(e, h, order, pool, positive, true);
    out.status = x.status;
    if (x.one_sided && !positive) {
        zero::ZeroDecider z(pool);
        return from_both_sides<SymbolicExpansion>(
            e, h, pool, [&](ExprId u) { return symbolic_expansion(u, h, order, pool, true); },
            [&](ExprId a, ExprId b) -> std::optional<bool> {
                switch (z.decide_equal(a, b)) {
                    case zero::ZeroAnswer::Zero: return true;
                    case zero::ZeroAnswer::NonZero: return false;
                    case zero::ZeroAnswer::Unknown: break;
                }
                return std::nullopt;
            },
            [&](ExprId a) { return simp(pool.mul({pool.integer(-1), a}), pool); });
    }
    if (x.status != RationalExpansion::Status::Ok) return out;
    symbolic_coefficients(x, order, params, pool, out);
    return out;
}

}  // namespace

SymbolicExpansion symbolic_expansion(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool, bool positive) {
    return symbolic_expansion_by(e, h, order, pool, positive, false);
}

RationalExpansion second_reading(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool, bool positive,
                                 ConstantProofs& proofs, bool& one_sided) {
    ConstantAnswers answers(pool, &proofs);
    auto plan = plan_walk(e, h, pool, true, false, &answers);
    RationalExpansion out;
    if (plan && !plan->constants.empty()) out = expand_over_q(e, h, order, *plan, pool, positive, one_sided);
    return out;
}

bool numbers_reading_fails(ExprId e, ExprId h, const ExprPool& pool, ConstantProofs& proofs) {
    const SafeHashMap<ExprId, bool> holds = holds_var(e, h, pool);
    // Ids in order, so that the proofs are asked the same way every time.
    std::vector<ExprId> free;
    for (const auto& [id, has] : holds) {
        const kernel::ExprData& d = pool.node(id);
        if (has) {
            const auto* p = std::get_if<kernel::Pow>(&d);
            if ((p != nullptr && !kernel::as_integer(pool, p->exp)) || kernel::is_func(pool, id, kernel::Head::Sqrt))
                return false;
        } else if (pool.tag(id) != kernel::Tag::Integer && pool.tag(id) != kernel::Tag::Rational) {
            free.push_back(id);
        }
    }
    std::sort(free.begin(), free.end());
    return std::any_of(free.begin(), free.end(), [&](ExprId id) { return proofs.irrational(id); });
}

RationalExpansion rational_expansion_by_numbers(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool,
                                                bool positive, bool& one_sided) {
    auto plan = plan_walk(e, h, pool, false);
    if (!plan) return RationalExpansion{};
    return expand_over_q(e, h, order, *plan, pool, positive, one_sided);
}

QuickExpansion quick_symbolic_expansion(ExprId e, ExprId h, std::uint32_t order, const ExprPool& pool, bool positive,
                                        ConstantProofs& proofs, bool whole_parts) {
    QuickExpansion out;
    ConstantAnswers answers(pool, &proofs);
    auto plan = plan_walk(e, h, pool, true, true, &answers, whole_parts);
    if (!plan) return out;
    Parameters<AtomRing> params(pool, answers, kAtomBounds);
    Expanded<AtomRing> x = expand<AtomRing>(e, h, order, *plan, pool, positive, &params);
    if (crowded(x, params, whole_parts)) return quick_symbolic_expansion(e, h, order, pool, positive, proofs, true);
    if (x.one_sided || x.status != RationalExpansion::Status::Ok || params.refused()) return out;
    symbolic_coefficients(x, order, params, pool, out.expansion);
    if (params.refused()) return out;
    out.expansion.status = RationalExpansion::Status::Ok;
    out.answered = true;
    return out;
}

}  // namespace quenlith::calculus
