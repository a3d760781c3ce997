#include "ball/ball_env.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include "ball/ball_heads.hpp"
#include "eval/walk.hpp"
#include "kernel/fold.hpp"

namespace quenlith::ball {

using namespace kernel;

namespace {

struct BallPolicy {
    using Value = ArbBall;
    static constexpr bool kPredicateValues = true;
    static constexpr bool kRestrictOperands = false;

    const ExprPool& pool;
    const SafeHashMap<ExprId, ArbBall>& bindings;
    std::uint32_t prec;
    BallFunctions functions;
    // Exact constants, read once as doubles, take integer exponents past a
    // long, floor, ceil and round as well.
    bool exact_constants = false;
    const BallOpRunner* runner = nullptr;
    // Where a ball reaches past the real domain of sqrt, asin, acos or a
    // power with an exponent other than an exact integer, the function is
    // taken on the part of the ball inside it (nothing when no part is).
    bool defined_parts = false;
    // Constants whose rational value is known: their balls are those of the
    // rationals, so that a - a is the exact 0 (whose power 0^(2/3) is 0)
    // rather than a ball around it.
    const SafeHashMap<ExprId, mpq_class>* exact = nullptr;

    std::optional<ArbBall> known(ExprId id) const {
        if (exact == nullptr) return std::nullopt;
        auto it = exact->find(id);
        if (it == exact->end()) return std::nullopt;
        return ArbBall::from_rational(it->second, prec);
    }

    // About the word operations of a product at this precision; a function
    // costs a small multiple of one.
    double op_work() const {
        const double words = 1.0 + prec / 64.0;
        return words * words;
    }
    // An operation of `ops` products.
    template <class Op>
    std::optional<ArbBall> long_op(Op op, double ops = 1.0) {
        if (runner == nullptr || !*runner) return op();
        return (*runner)(op_work() * ops, std::function<std::optional<ArbBall>()>(std::move(op)));
    }

    const ExprData* node(ExprId id) { return &pool.node(id); }
    std::optional<ArbBall> leaf(ExprId id, const ExprData& d) {
        switch (tag_of(d)) {
            case Tag::Symbol: {
                auto it = bindings.find(id);
                if (it == bindings.end()) return std::nullopt;
                return it->second;
            }
            case Tag::Integer: return ArbBall::from_integer(std::get<Integer>(d).value, prec);
            case Tag::Rational: return ArbBall::from_rational(std::get<Rational>(d).value, prec);
            // At the node's own precision: a double would drop the bits past 53.
            case Tag::Float: return ArbBall::from_mpfr(std::get<Float>(d).value.get(), prec);
            default: return std::nullopt;
        }
    }
    ArbBall add_zero() { return ArbBall::from_f64(0.0, prec); }
    ArbBall add(ArbBall a, ArbBall b) { return ArbBall::add(a, b); }
    // The terms of a sum at once: its ball does not depend on the order the
    // pool gave them, nor on how the sum was nested ((1 + 2^-200) + x^1000
    // rounds 1 + 2^-200 at prec on its own, which log(1 + x^1000) feels).
    ArbBall sum(std::vector<ArbBall>& terms) { return ArbBall::sum(terms, prec); }
    // The terms of the sums nested in this one too, up to kMaxFlatTerms; a
    // nested sum whose value is known keeps it.
    static constexpr std::size_t kMaxFlatTerms = 4096;
    std::vector<ExprId> sum_terms(const Add& a) const { return flattened<Add, &Add::terms>(a); }
    // The factors of a product at once, and of the products nested in it, as
    // for sums: a·b·c folded in the order of the pool's ids rounds outward
    // once per order of its factors. Not those of nested products among
    // exact constants, whose nodes may take their one exponential instead
    // ((exp(10^40 + 1/3)·exp(-10^40))·sin(2) + 1 has a ball only so), and
    // which are rounded once to their double however they are nested.
    ArbBall product(std::vector<ArbBall>& factors) {
        if (runner == nullptr || !*runner) return ArbBall::product(factors, prec);
        const double n = static_cast<double>(factors.size());
        return *long_op([f = std::move(factors), p = prec] { return std::optional(ArbBall::product(f, p)); }, n);
    }
    std::vector<ExprId> product_factors(const Mul& m) const {
        if (exact_constants) return {m.factors.begin(), m.factors.end()};
        return flattened<Mul, &Mul::factors>(m);
    }
    template <class Node, IdList Node::*kids>
    std::vector<ExprId> flattened(const Node& n) const {
        std::vector<ExprId> out, todo((n.*kids).rbegin(), (n.*kids).rend());
        while (!todo.empty()) {
            const ExprId id = todo.back();
            todo.pop_back();
            const auto* inner = std::get_if<Node>(&pool.node(id));
            if (inner != nullptr && !(exact != nullptr && exact->contains(id)) &&
                out.size() + todo.size() + (inner->*kids).size() <= kMaxFlatTerms) {
                todo.insert(todo.end(), (inner->*kids).rbegin(), (inner->*kids).rend());
                continue;
            }
            out.push_back(id);
        }
        return out;
    }
    ArbBall mul_one() { return ArbBall::from_f64(1.0, prec); }
    ArbBall mul(ArbBall a, ArbBall b) {
        if (runner == nullptr || !*runner) return ArbBall::mul(a, b);
        return *long_op([a = std::move(a), b = std::move(b)] { return std::optional(ArbBall::mul(a, b)); });
    }
    std::optional<ArbBall> pow(ArbBall b, ArbBall e, const ExprData& en) {
        // A negative power of exactly 0 has no value; the whole line stands
        // only for the values near a 0 that a ball's radius leaves possible.
        if (b.is_exact() && b.contains(0.0)) {
            const auto* i = std::get_if<Integer>(&en);
            if (i ? sgn(i->value) < 0 : mpfr_sgn(e.hi_up().get()) < 0) return std::nullopt;
        }
        if (const auto* i = std::get_if<Integer>(&en)) {
            if (i->value.fits_slong_p())
                return long_op([b = std::move(b), k = i->value.get_si()] { return std::optional(ArbBall::powi(b, k)); });
            if (!exact_constants) return std::nullopt;
            // Past the exponents that repeated squaring takes, the power is
            // monotone on a ball clear of 0, so its corners bound it.
            const MpFloat lo = b.lo_down(), hi = b.hi_up();
            if (!(mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0)) return std::nullopt;
            return real_pow(std::move(b), std::move(e));
        }
        // A base that reaches below 0 has no real power there unless the
        // exponent is an exact integer (sqrt refuses such a ball alike): the
        // whole line the power gives for it would pass for a real above it,
        // and cos of it for a value in [-1, 1].
        const bool integer_exponent = e.is_exact() && mpfr_integer_p(e.mid().get()) != 0;
        if (!integer_exponent) {
            const MpFloat base_lo = b.lo_down();
            if (mpfr_nan_p(base_lo.get()) || mpfr_sgn(base_lo.get()) < 0) {
                if (!defined_parts) return std::nullopt;
                auto part = b.nonnegative_part();
                if (!part) return std::nullopt;
                b = std::move(*part);
            }
        }
        return real_pow(std::move(b), std::move(e));
    }
    // One MPFR power at a high precision can take seconds: run like a product.
    std::optional<ArbBall> real_pow(ArbBall b, ArbBall e) {
        return long_op([b = std::move(b), e = std::move(e)] { return std::optional(ArbBall::pow(b, e)); });
    }
    kernel::Head head(ExprId id) { return pool.head(id); }
    std::optional<ArbBall> func(kernel::Head h, const std::string&, std::vector<ArbBall>& args) {
        if (args.empty()) return std::nullopt;
        if (runner != nullptr && *runner)
            return long_op(
                [h, a = args, functions = functions, exact = exact_constants, parts = defined_parts] {
                    return func_of(h, a, functions, exact, parts);
                });
        return func_of(h, args, functions, exact_constants, defined_parts);
    }
    // Of the arguments alone: a long one may finish on a helper after the
    // walk is gone.
    static std::optional<ArbBall> func_of(kernel::Head h, std::span<const ArbBall> args, BallFunctions functions,
                                          bool exact_constants, bool defined_parts) {
        // Each set of functions takes the ones before it.
        static constexpr kernel::HeadSet kBasic{Head::Sin, Head::Cos, Head::Exp, Head::Log, Head::Gamma, Head::Sqrt};
        static constexpr kernel::HeadSet kInverseTrig{Head::Tan, Head::Asin, Head::Acos, Head::Atan};
        static constexpr kernel::HeadSet kAll{Head::Sinh,  Head::Cosh,      Head::Tanh,      Head::Erf,
                                              Head::Erfc,  Head::Abs,       Head::Atan2,     Head::EllipticK,
                                              Head::EllipticE, Head::EllipticF, Head::EllipticPi};
        static constexpr kernel::HeadSet kExact{Head::Floor, Head::Ceil, Head::Round};
        if (!kBasic.contains(h)) {
            if (functions == BallFunctions::Basic) return std::nullopt;
            if (!kInverseTrig.contains(h)) {
                if (functions != BallFunctions::All) return std::nullopt;
                if (!kAll.contains(h) && !(exact_constants && kExact.contains(h))) return std::nullopt;
            }
        }
        if (defined_parts && args.size() == 1) {
            const ArbBall& u = args[0];
            switch (h) {
                case Head::Sqrt: {
                    auto part = u.nonnegative_part();
                    return part ? part->sqrt() : std::nullopt;
                }
                case Head::Asin: return u.asin_on_domain();
                case Head::Acos: return u.acos_on_domain();
                default: break;
            }
        }
        return ball_value(h, args);
    }
    // A relation is decided only when the balls settle it for every point
    // inside them.
    Truth compare(PredicateKind k, const ArbBall& l, const ArbBall& r) {
        const MpFloat llo = l.lo_down(), lhi = l.hi_up(), rlo = r.lo_down(), rhi = r.hi_up();
        for (const MpFloat* v : {&llo, &lhi, &rlo, &rhi})
            if (v->is_nan()) return std::nullopt;
        auto lt = [](const MpFloat& a, const MpFloat& b) { return mpfr_less_p(a.get(), b.get()) != 0; };
        auto le = [](const MpFloat& a, const MpFloat& b) { return mpfr_lessequal_p(a.get(), b.get()) != 0; };
        switch (k) {
            case PredicateKind::Lt:
                if (lt(lhi, rlo)) return true;
                if (le(rhi, llo)) return false;
                return std::nullopt;
            case PredicateKind::Le:
                if (le(lhi, rlo)) return true;
                if (lt(rhi, llo)) return false;
                return std::nullopt;
            case PredicateKind::Gt: return compare(PredicateKind::Lt, r, l);
            case PredicateKind::Ge: return compare(PredicateKind::Le, r, l);
            case PredicateKind::Eq:
            case PredicateKind::Ne: {
                Truth eq;
                if (lt(lhi, rlo) || lt(rhi, llo)) {
                    eq = false;
                } else if (l.is_exact() && r.is_exact() && mpfr_equal_p(l.mid().get(), r.mid().get())) {
                    eq = true;
                }
                if (!eq) return std::nullopt;
                return k == PredicateKind::Eq ? *eq : !*eq;
            }
            default: return std::nullopt;
        }
    }
    ArbBall truth_value(bool t) { return ArbBall::from_f64(t ? 1.0 : 0.0, prec); }
    std::optional<ExprId> instead(ExprId, const ExprData& d, const ArbBall& v) const {
        if (!exact_constants || (mpfr_number_p(v.mid().get()) && mpfr_number_p(v.rad().get()))) return std::nullopt;
        return one_exponential(d, pool);
    }
    std::optional<Truth> shortcut(ExprId id) {
        Truth t = eval_const_bool(id, pool);
        if (t) return t;
        return std::nullopt;
    }
};

}  // namespace

std::optional<ExprId> one_exponential(const ExprData& d, const ExprPool& pool) {
    auto exp_argument = [&](ExprId f) -> std::optional<ExprId> {
        return kernel::unary_func_arg(pool, f, Head::Exp);
    };
    if (const auto* pw = std::get_if<Pow>(&d)) {
        const auto a = exp_argument(pw->base);
        if (!a) return std::nullopt;
        return pool.func(kernel::Head::Exp, {pool.mul({*a, pw->exp})});
    }
    const auto* m = std::get_if<Mul>(&d);
    if (m == nullptr) return std::nullopt;
    std::vector<ExprId> exponents, rest;
    bool powered = false;
    for (ExprId f : m->factors) {
        if (auto a = exp_argument(f)) {
            exponents.push_back(*a);
        } else if (const auto* pw = std::get_if<Pow>(&pool.node(f)); pw != nullptr && exp_argument(pw->base)) {
            exponents.push_back(pool.mul({*exp_argument(pw->base), pw->exp}));
            powered = true;
        } else {
            rest.push_back(f);
        }
    }
    if (exponents.size() < 2 && !powered) return std::nullopt;
    rest.push_back(pool.func(kernel::Head::Exp, {exponents.size() == 1 ? exponents[0] : pool.add(exponents)}));
    return rest.size() == 1 ? rest[0] : pool.mul(rest);
}

std::optional<ArbBall> BallEnv::eval(ExprId expr, const ExprPool& pool) const {
    BallPolicy p{pool, bindings_, prec_, functions_};
    p.runner = &runner_;
    p.defined_parts = defined_parts_;
    eval::Walk<BallPolicy> w(p);
    return w.value(expr);
}

Truth BallEnv::eval_condition(ExprId expr, const ExprPool& pool) const {
    BallPolicy p{pool, bindings_, prec_, functions_};
    p.runner = &runner_;
    p.defined_parts = defined_parts_;
    eval::Walk<BallPolicy> w(p);
    return w.condition(expr);
}

std::optional<double> BallEnv::eval_midpoint(ExprId expr, const ExprPool& pool) const {
    auto b = eval(expr, pool);
    if (!b) return std::nullopt;
    return b->mid_f64();
}

namespace {

// One walk kept over many questions, so that its memo of node balls is too.
struct KeptWalk {
    KeptWalk(const ExprPool& pool, std::uint32_t prec, BallFunctions functions, bool exact_constants,
             SafeHashMap<ExprId, ArbBall> b)
        : bindings(std::move(b)), policy{pool, bindings, prec, functions, exact_constants}, walk(policy) {
        check_prec(prec);
    }
    SafeHashMap<ExprId, ArbBall> bindings;
    BallPolicy policy;
    eval::Walk<BallPolicy> walk;
};

}  // namespace

struct MemoBalls::Impl : KeptWalk {
    using KeptWalk::KeptWalk;
};

MemoBalls::MemoBalls(const ExprPool& pool, std::uint32_t prec, BallFunctions functions,
                     SafeHashMap<ExprId, ArbBall> bindings, bool defined_parts)
    : impl_(std::make_unique<Impl>(pool, prec, functions, false, std::move(bindings))) {
    impl_->policy.defined_parts = defined_parts;
}
MemoBalls::~MemoBalls() = default;
std::optional<ArbBall> MemoBalls::value(ExprId id) { return impl_->walk.value(id); }
std::size_t MemoBalls::kept() const { return impl_->walk.memoised(); }

struct BoundedOn::Impl {
    Impl(const ExprPool& pool, ExprId e, ExprId v)
        : expr(e),
          var(v),
          balls(pool, kPrec, BallFunctions::All, false, {}),
          defined_parts(pool, kPrec, BallFunctions::All, false, {}) {
        defined_parts.policy.defined_parts = true;
        kernel::post_order(
            pool, expr, depends,
            [&](ExprId id, const std::vector<ExprId>& kids) -> std::uint8_t {
                if (id == var) return 1;
                return std::any_of(kids.begin(), kids.end(), [&](ExprId k) { return depends.at(k) != 0; }) ? 1 : 0;
            },
            kernel::Through::Values);
        dependent = static_cast<std::uint64_t>(
            std::count_if(depends.begin(), depends.end(), [](const auto& entry) { return entry.second != 0; }));
    }
    // Doubles: the question is about the points the plot draws.
    static constexpr std::uint32_t kPrec = 53;
    ExprId expr, var;
    KeptWalk balls, defined_parts;
    // Whether each node the evaluation reads depends on var (1) or not (0).
    SafeHashMap<ExprId, std::uint8_t> depends;
    std::uint64_t dependent = 0;
};

BoundedOn::BoundedOn(const ExprPool& pool, ExprId expr, ExprId var)
    : impl_(std::make_unique<Impl>(pool, expr, var)) {}
BoundedOn::~BoundedOn() = default;

bool BoundedOn::operator()(double a, double b, bool everywhere) {
    const double m = a * 0.5 + b * 0.5;
    const double r = a == b ? 0.0 : std::nextafter(std::max(m - a, b - m), INFINITY);
    KeptWalk& w = everywhere ? impl_->balls : impl_->defined_parts;
    w.bindings.insert_or_assign(impl_->var, ArbBall(m, r, Impl::kPrec));
    auto y = w.walk.value(impl_->expr);
    // The balls of the nodes that depend on var hold for this interval alone.
    w.walk.forget_unless([&](ExprId id) {
        auto it = impl_->depends.find(id);
        return it != impl_->depends.end() && it->second == 0;
    });
    return y && std::isfinite(y->mid_f64()) && std::isfinite(y->rad_f64());
}

std::uint64_t BoundedOn::nodes() const { return impl_->dependent; }

struct ConstantBalls::Impl : KeptWalk {
    using KeptWalk::KeptWalk;
};

ConstantBalls::ConstantBalls(const ExprPool& pool, std::uint32_t prec,
                             const SafeHashMap<ExprId, mpq_class>* exact)
    : impl_(std::make_unique<Impl>(pool, prec, BallFunctions::All, true, SafeHashMap<ExprId, ArbBall>{})) {
    impl_->policy.exact = exact;
}
ConstantBalls::~ConstantBalls() = default;
std::optional<ArbBall> ConstantBalls::value(ExprId id) { return impl_->walk.value(id); }

}  // namespace quenlith::ball
