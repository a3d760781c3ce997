#include "zero/definedness.hpp"

#include <mpfr.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/ball_env.hpp"
#include "base/panic.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Tag;

namespace {

// What the walk for known undefined values learns of a node: whether it is
// free of symbols, whether it holds an infinity or an undefined value, and
// the size of its tree up to one past kMaxUndefinedBaseNodes.
struct Facts {
    bool constant = false;
    bool undefined = false;
    std::uint32_t size = 1;
};

bool is_negative_number(const ExprData& d) {
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return sgn(i->value) < 0;
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return sgn(q->value) < 0;
    if (const auto* f = std::get_if<kernel::Float>(&d)) return !f->value.is_nan() && mpfr_sgn(f->value.get()) < 0;
    return false;
}

bool is_number(const ExprData& d) {
    return std::holds_alternative<kernel::Integer>(d) || std::holds_alternative<kernel::Rational>(d) ||
           std::holds_alternative<kernel::Float>(d);
}

bool is_infinite_float(const ExprData& d) {
    const auto* f = std::get_if<kernel::Float>(&d);
    return f != nullptr && mpfr_number_p(f->value.get()) == 0;
}

// The one-argument functions with poles at exact arguments.
std::optional<ExprId> unary_arg(const ExprData& d, std::string_view name) {
    const auto* f = std::get_if<kernel::Func>(&d);
    if (f == nullptr || f->args.size() != 1 || f->name != name) return std::nullopt;
    return f->args[0];
}

// Visits the nodes under root that `known` does not hold, once each and
// children before their parent; `kids(id, node, scratch)` gives the
// children to enter, and `visit(id, node, kids)`, which makes `known(id)`
// true, returns false to stop the walk. A node is visited as soon as none of
// its children is left to visit, which is the order a second look at it
// would take.
template <class Known, class Kids, class Visit>
void post_order(ExprId root, const ExprPool& pool, Known&& known, Kids&& kids, Visit&& visit) {
    // A frame's node is read when it is expanded; none before.
    struct Frame {
        ExprId id;
        const ExprData* node;
    };
    // Most walks meet few nodes the caches do not hold yet.
    absl::InlinedVector<Frame, 32> stack{{root, nullptr}};
    std::vector<ExprId> scratch;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const ExprId id = top.id;
        if (top.node != nullptr) {
            // Back at an expanded node, whose children are visited now: none
            // of them can have visited it, so it is not known yet.
            const ExprData& node = *top.node;
            stack.pop_back();
            if (!visit(id, node, kids(id, node, scratch))) return;
            continue;
        }
        if (known(id)) {
            stack.pop_back();
            continue;
        }
        const ExprData& node = pool.node(id);
        top.node = &node;
        std::span<const ExprId> list = kids(id, node, scratch);
        const std::size_t height = stack.size();
        for (ExprId k : list)
            if (!known(k)) stack.push_back(Frame{k, nullptr});
        if (stack.size() != height) continue;
        stack.pop_back();
        if (!visit(id, node, list)) return;
    }
}

// What the walks for known undefined values of one thread learned, for the
// pool they last read: the simplifiers ask of the same parts again and
// again, and a pool's nodes never change. The facts of a node sit in one
// word of a page indexed by its id, so that asking costs no hash: ids are
// dense and a walk reads mostly recent ones. Past either bound it starts
// afresh.
inline constexpr std::size_t kMaxCachedFacts = std::size_t{1} << 18;
inline constexpr unsigned kFactsPageBits = 10;
inline constexpr std::size_t kMaxCachedFactsPages = 2048;

class FactsCache {
public:
    // Empties the cache unless it holds the facts of this pool and is
    // within its bounds.
    void reset_for(const ExprPool& pool) {
        if (serial_ == pool.serial() && count_ <= kMaxCachedFacts && pages_used_ <= kMaxCachedFactsPages) return;
        pages_.clear();
        count_ = 0;
        pages_used_ = 0;
        serial_ = pool.serial();
    }
    bool contains(ExprId id) const { return word(id) != 0; }
    // The facts of a node the cache holds.
    Facts at(ExprId id) const {
        std::uint16_t w = word(id);
        if (w == 0) panic("definedness: facts of a node not walked");
        return unpack(w);
    }
    // The facts of nodes the cache holds, merged as a parent merges its
    // children's: constant when all are, undefined when one is, and the sum
    // of their sizes, read off the packed words.
    Facts merged(std::span<const ExprId> ids) const {
        std::uint16_t all = kConstantBit, any = 0;
        std::uint64_t size = 0;
        for (ExprId id : ids) {
            const std::uint16_t w = word(id);
            if (w == 0) panic("definedness: facts of a node not walked");
            all &= w;
            any |= w;
            size += w & kSizeMask;
        }
        return Facts{(all & kConstantBit) != 0, (any & kUndefinedBit) != 0,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxUndefinedBaseNodes + 1))};
    }
    std::optional<Facts> find(ExprId id) const {
        std::uint16_t w = word(id);
        if (w == 0) return std::nullopt;
        return unpack(w);
    }
    // Stores the facts of a node the cache does not hold yet.
    void emplace(ExprId id, const Facts& f) {
        std::uint16_t& w = slot(id);
        if (w != 0) return;
        w = pack(f);
        ++count_;
    }
    // Marks a node undefined; a node not held yet gets the default facts
    // besides.
    void mark_undefined(ExprId id) {
        std::uint16_t& w = slot(id);
        if (w == 0) {
            ++count_;
            w = pack(Facts{});
        }
        w |= kUndefinedBit;
    }

private:
    static constexpr std::size_t kPageSize = std::size_t{1} << kFactsPageBits;
    static constexpr std::uint16_t kKnownBit = 0x8000, kConstantBit = 0x4000, kUndefinedBit = 0x2000,
                                   kSizeMask = 0x00ff;
    static_assert(kMaxUndefinedBaseNodes + 1 <= kSizeMask);
    using Page = std::array<std::uint16_t, kPageSize>;

    static std::uint16_t pack(const Facts& f) {
        return static_cast<std::uint16_t>(kKnownBit | (f.constant ? kConstantBit : 0) |
                                          (f.undefined ? kUndefinedBit : 0) | (f.size & kSizeMask));
    }
    static Facts unpack(std::uint16_t w) {
        return Facts{(w & kConstantBit) != 0, (w & kUndefinedBit) != 0, static_cast<std::uint32_t>(w & kSizeMask)};
    }
    std::uint16_t word(ExprId id) const {
        std::size_t page = static_cast<std::size_t>(id) >> kFactsPageBits;
        if (page >= pages_.size() || pages_[page] == nullptr) return 0;
        return (*pages_[page])[id & (kPageSize - 1)];
    }
    std::uint16_t& slot(ExprId id) {
        std::size_t page = static_cast<std::size_t>(id) >> kFactsPageBits;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (pages_[page] == nullptr) {
            pages_[page] = std::make_unique<Page>();
            ++pages_used_;
        }
        return (*pages_[page])[id & (kPageSize - 1)];
    }

    std::uint64_t serial_ = 0;
    std::size_t count_ = 0;
    std::size_t pages_used_ = 0;
    std::vector<std::unique_ptr<Page>> pages_;
};
thread_local FactsCache t_facts;

// Inside a walk for known undefined values: the zero decisions it asks of
// the parts it meets do not ask back, since the parts below are known not
// to be undefined and the walk holds the cache.
thread_local int t_walking = 0;

class WalkScope {
public:
    WalkScope() { ++t_walking; }
    ~WalkScope() { --t_walking; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
};

FactsCache& facts_of(const ExprPool& pool) {
    t_facts.reset_for(pool);
    return t_facts;
}

}  // namespace

struct DefinednessState {
    const ExprPool& pool;
    std::optional<ZeroDecider> zero_decider;
    absl::flat_hash_map<ExprId, bool> defined;  // whether the part and all below it are proved defined

    explicit DefinednessState(const ExprPool& p) : pool(p) {}

    ZeroDecider& zero() {
        if (!zero_decider) zero_decider.emplace(pool);
        return *zero_decider;
    }

    ZeroAnswer zero_answer(ExprId e) {
        if (auto v = kernel::as_rational(pool, e)) return sgn(*v) == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
        return zero().decide(e);
    }

    std::optional<mpq_class> rational_value(ExprId e) {
        if (auto v = kernel::as_rational(pool, e)) return v;
        return zero().exact_rational(e);
    }

    // Whether a constant exponent is a negative number: a negative float,
    // or an exact rational below 0.
    bool negative_constant(ExprId e) {
        if (is_negative_number(pool.node(e))) return true;
        if (pool.tag(e) == Tag::Float) return false;
        auto v = rational_value(e);
        return v && sgn(*v) < 0;
    }

    // Whether 0 to a constant exponent that is no number has no value: 0^u
    // is 0 only for Re u > 0 and 1 for u = 0, so the real part is negative,
    // or 0 with u not 0 (i times a real number).
    bool no_power_of_zero(ExprId e) {
        if (zero().constant_sign(e) == Sign::Negative) return true;
        if (pool.is_imaginary_unit(e)) return true;
        switch (zero().real_part_sign(e)) {
            case Sign::Negative: return true;
            case Sign::Zero: return zero_answer(e) == ZeroAnswer::NonZero;
            default: break;
        }
        const auto* m = std::get_if<kernel::Mul>(&pool.node(e));
        if (m == nullptr) return false;
        std::vector<ExprId> rest;
        int units = 0;
        for (ExprId f : m->factors) {
            if (pool.is_imaginary_unit(f)) ++units;
            else rest.push_back(f);
        }
        if (units != 1) return false;
        const Sign s = zero().constant_sign(rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)));
        return s == Sign::Negative || s == Sign::Positive;
    }

    static bool is_gamma_pole(const mpq_class& v) { return v.get_den() == 1 && sgn(v) <= 0; }

    // The cosine of a tan argument, 0 exactly at the poles. A rational
    // argument is no pole: pi is irrational.
    ZeroAnswer tan_cosine(ExprId a) {
        if (kernel::as_rational(pool, a)) return ZeroAnswer::NonZero;
        return zero_answer(pool.func("cos", {a}));
    }

    // The cosh of a tanh argument, 0 exactly at its poles i·pi/2 + i·k·pi;
    // a real argument has none.
    ZeroAnswer tanh_cosh(ExprId a) {
        if (kernel::as_rational(pool, a)) return ZeroAnswer::NonZero;
        return zero_answer(pool.func("cosh", {a}));
    }

    // 1 - n·sin(phi)^2, 0 exactly where Pi(n, phi, m) has its pole.
    ExprId pi_pole_factor(ExprId n, ExprId phi) {
        ExprId s2 = pool.pow(pool.func("sin", {phi}), pool.integer(2));
        return pool.add({pool.integer(1), pool.mul({pool.integer(-1), n, s2})});
    }

    // m - 1 and cos(phi), which vanish together exactly where F(phi, m)
    // and Pi(n, phi, m) have a pole of 1/cos.
    bool unit_parameter_pole(ExprId phi, ExprId m) {
        auto nonzero = [&](ExprId e) { return zero_answer(e) == ZeroAnswer::NonZero; };
        return !nonzero(pool.add({m, pool.integer(-1)})) && !nonzero(pool.func("cos", {phi}));
    }

    // 1 + a^2 for an atan argument a, 0 exactly at its poles ±i.
    ZeroAnswer atan_pole_factor(ExprId a) {
        if (kernel::as_rational(pool, a)) return ZeroAnswer::NonZero;
        return zero_answer(pool.add({pool.integer(1), pool.pow(a, pool.integer(2))}));
    }

    // What a ball at a point of the symbols says of a small base with
    // symbols: that it is not 0 there (or the base is not looked at), that
    // it may be, or nothing (a part without a ball, such as gamma).
    enum class AtPoint : std::uint8_t { Skip, MayVanish, NoBall };

    // Whether a small base with symbols may be 0 at a point of them, the
    // question that spares the zero decision (and the nodes it makes) for
    // nearly every base: a ball away from 0 proves it is not identically 0.
    // A base the balls enclose in no finite ball at the point is not looked
    // at further.
    AtPoint vanishes_at_a_point(ExprId base) {
        ball::BallEnv env(kZeroBallFirstPrec, ball::BallFunctions::All);
        std::vector<ExprId> stack{base};
        std::array<ExprId, 2> pair{};
        std::vector<ExprId> bound;
        while (!stack.empty()) {
            ExprId id = stack.back();
            stack.pop_back();
            const ExprData& d = pool.node(id);
            if (std::holds_alternative<kernel::Symbol>(d)) {
                if (kernel::is_infinity_symbol(pool, id)) return AtPoint::Skip;
                // The real balls hold no i.
                if (pool.is_imaginary_unit(id)) return AtPoint::NoBall;
                if (std::find(bound.begin(), bound.end(), id) != bound.end()) continue;
                bound.push_back(id);
                // Points in (1/2, 3/2) spread by the golden ratio, away from
                // the zeros of the common functions.
                double t = static_cast<double>(bound.size()) * 0.6180339887498949;
                env.bind(id, ball::ArbBall::from_f64(0.5 + t - std::floor(t), kZeroBallFirstPrec));
                continue;
            }
            for (ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
        }
        auto b = env.eval(base, pool);
        if (!b) return AtPoint::NoBall;
        MpFloat lo = b->lo(), hi = b->hi();
        return mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0 && b->contains(0.0) ? AtPoint::MayVanish
                                                                                                : AtPoint::Skip;
    }

    // Whether a small part with symbols is 0 at every value of them; the
    // ball at a point settles nearly every part before the decision.
    bool identically_zero(ExprId e, const FactsCache& facts) {
        if (pool.tag(e) == Tag::Symbol || facts.at(e).size > kMaxUndefinedBaseNodes) return false;
        switch (vanishes_at_a_point(e)) {
            case AtPoint::Skip: return false;
            case AtPoint::MayVanish: return zero_answer(e) == ZeroAnswer::Zero;
            case AtPoint::NoBall: return zero_apart(e);
        }
        return false;
    }

    // The zero decision of a small part read into a pool of its own: the
    // canonical forms the decision makes are nodes, which would take ids in
    // this pool and move those of everything made after, for every part
    // without a ball that the filter is asked about.
    bool zero_apart(ExprId e) {
        ExprPool scratch;
        absl::flat_hash_map<ExprId, ExprId> copy;
        bool copied = true;
        std::array<ExprId, 2> pair{};
        post_order(
            e, pool, [&](ExprId id) { return copy.contains(id); },
            [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
            [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
                std::vector<ExprId> args;
                args.reserve(kids.size());
                for (ExprId k : kids) args.push_back(copy.at(k));
                ExprId c = 0;
                switch (kernel::tag_of(node)) {
                    case Tag::Symbol:
                    case Tag::Integer:
                    case Tag::Rational:
                    case Tag::Float: c = scratch.intern(node); break;
                    case Tag::Add: c = scratch.add(std::move(args)); break;
                    case Tag::Mul: c = scratch.mul(std::move(args)); break;
                    case Tag::Pow: c = scratch.pow(args[0], args[1]); break;
                    case Tag::Func: c = scratch.func_string(std::get<kernel::Func>(node).name, std::move(args)); break;
                    default: copied = false; return false;
                }
                copy.emplace(id, c);
                return true;
            });
        return copied && decide_zero(copy.at(e), scratch) == ZeroAnswer::Zero;
    }

    // Whether the node itself, its children aside, is undefined: called
    // with the facts of its children in `facts`.
    bool own_undefined(ExprId id, const ExprData& d, const FactsCache& facts) {
        auto constant = [&](ExprId k) { return facts.at(k).constant; };
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: return kernel::is_infinity_symbol(pool, id);
            case Tag::Float: return is_infinite_float(d);
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                if (constant(p.base)) {
                    if (!constant(p.exp)) return false;
                    if (negative_constant(p.exp)) return zero_answer(p.base) == ZeroAnswer::Zero;
                    // Other exponents are asked about only for a base that is 0.
                    if (is_number(pool.node(p.exp)) || zero_answer(p.base) != ZeroAnswer::Zero) return false;
                    return no_power_of_zero(p.exp);
                }
                // A base with symbols that is identically 0 leaves the power
                // without a value at every value of its symbols.
                return constant(p.exp) && negative_constant(p.exp) && identically_zero(p.base, facts);
            }
            case Tag::Func: {
                // Each pole below but that of log is one of a constant
                // argument; most arguments have symbols, and their names
                // need no look.
                const auto& fn = std::get<kernel::Func>(d);
                // F(phi, 1) is atanh(sin(phi)), infinite where cos(phi) is 0,
                // as K(1) = F(pi/2, 1) is.
                if (fn.name == "EllipticF" && fn.args.size() == 2 && constant(fn.args[0]) && constant(fn.args[1])) {
                    auto m = rational_value(fn.args[1]);
                    return m && *m == 1 && tan_cosine(fn.args[0]) == ZeroAnswer::Zero;
                }
                // Pi(1, phi, m) holds 1/cos^2 in its integrand, infinite
                // where cos(phi) is 0 whatever m.
                if (fn.name == "EllipticPi" && fn.args.size() == 3 && constant(fn.args[0]) && constant(fn.args[1]) &&
                    constant(fn.args[2])) {
                    auto n = rational_value(fn.args[0]);
                    if (n && *n == 1 && tan_cosine(fn.args[1]) == ZeroAnswer::Zero) return true;
                    // 1 - n·sin^2 in its integrand vanishes at the end phi:
                    // a pole that is not integrable.
                    if (zero_answer(pi_pole_factor(fn.args[0], fn.args[1])) == ZeroAnswer::Zero) return true;
                    // At m = 1 the integrand holds 1/cos, infinite where
                    // cos(phi) is 0 whatever n.
                    auto m = rational_value(fn.args[2]);
                    return m && *m == 1 && tan_cosine(fn.args[1]) == ZeroAnswer::Zero;
                }
                // atan2(0, 0) is no angle.
                if (fn.name == "atan2" && fn.args.size() == 2 && constant(fn.args[0]) && constant(fn.args[1]))
                    return zero_answer(fn.args[0]) == ZeroAnswer::Zero && zero_answer(fn.args[1]) == ZeroAnswer::Zero;
                if (fn.args.size() != 1) return false;
                if (!constant(fn.args[0])) {
                    auto a = unary_arg(d, "log");
                    return a && identically_zero(*a, facts);
                }
                if (auto a = unary_arg(d, "log")) return zero_answer(*a) == ZeroAnswer::Zero;
                if (auto a = unary_arg(d, "gamma")) {
                    auto v = rational_value(*a);
                    return v && is_gamma_pole(*v);
                }
                if (auto a = unary_arg(d, "tan")) return tan_cosine(*a) == ZeroAnswer::Zero;
                if (auto a = unary_arg(d, "tanh")) return tanh_cosh(*a) == ZeroAnswer::Zero;
                if (auto a = unary_arg(d, "atan")) return atan_pole_factor(*a) == ZeroAnswer::Zero;
                // K(m) grows like -log(1 - m)/2 as m -> 1.
                if (auto a = unary_arg(d, "EllipticK")) {
                    auto v = rational_value(*a);
                    return v && *v == 1;
                }
                return false;
            }
            default: return false;
        }
    }

    // The facts of a node from its own and those of its children, which
    // `facts` holds.
    Facts node_facts(ExprId id, const ExprData& d, std::span<const ExprId> kids, const FactsCache& facts) {
        Facts f;
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: f.constant = pool.is_imaginary_unit(id); break;
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float: f.constant = true; break;
            case Tag::Add:
            case Tag::Mul:
            case Tag::Pow:
            case Tag::Func: {
                const Facts below = facts.merged(kids);
                f.constant = below.constant;
                f.undefined = below.undefined;
                f.size = std::min(f.size + below.size, kMaxUndefinedBaseNodes + 1);
                break;
            }
            default: break;
        }
        f.undefined = f.undefined || own_undefined(id, d, facts);
        return f;
    }

    // The answer the pool's flags or the cache hold without a walk, if
    // any; `facts` is left at the cache of the pool.
    static std::optional<bool> cached_undefined(ExprId root, const ExprPool& pool, FactsCache*& facts) {
        if (auto dz = pool.known_division_by_zero(root); dz && *dz) return true;
        facts = &facts_of(pool);
        if (auto known = facts->find(root)) return known->undefined;
        return std::nullopt;
    }

    bool known_undefined(ExprId root) {
        FactsCache* facts = nullptr;
        if (auto cached = cached_undefined(root, pool, facts)) return *cached;
        return walk_undefined(root, *facts);
    }

    // Walks the nodes under root that the cache does not hold until one is
    // undefined.
    bool walk_undefined(ExprId root, FactsCache& facts) {
        WalkScope walking;
        bool found = false;
        std::array<ExprId, 2> pair{};
        post_order(
            root, pool, [&](ExprId id) { return facts.contains(id); },
            [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
            [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
                Facts f = node_facts(id, node, kids, facts);
                facts.emplace(id, f);
                found = f.undefined;
                return !found;
            });
        // Every node on the way up from an undefined part holds it.
        if (found) facts.mark_undefined(root);
        return facts.at(root).undefined;
    }

    // Whether a gamma argument is proved away from 0, -1, -2, ...: an exact
    // rational that is none of them, a generic value, or a constant whose
    // ball holds no such integer.
    bool gamma_argument_defined(ExprId a) {
        if (auto v = rational_value(a)) return !is_gamma_pole(*v);
        if (!known_constant(a)) return true;
        for (std::uint32_t prec = kZeroBallFirstPrec; prec <= kZeroBallLastPrec; prec *= 2) {
            ball::BallEnv env(prec, ball::BallFunctions::All);
            auto b = env.eval(a, pool);
            if (!b) return false;
            MpFloat lo = b->lo_down(), hi = b->hi_up();
            if (lo.is_nan() || hi.is_nan() || !mpfr_number_p(lo.get()) || !mpfr_number_p(hi.get())) return false;
            if (mpfr_sgn(lo.get()) > 0) return true;
            MpFloat up(lo);
            mpfr_ceil(up.get(), lo.get());
            if (mpfr_greater_p(up.get(), hi.get())) return true;
        }
        return false;
    }

    bool known_constant(ExprId e) {
        // The cache is brought within its bounds only as a walk starts, so
        // it is taken before the walk: a reset after it would lose e.
        FactsCache& facts = facts_of(pool);
        known_undefined(e);
        auto f = facts.find(e);
        return f && f->constant;
    }

    bool own_defined(ExprId id, const ExprData& d) {
        auto nonzero = [&](ExprId e) { return zero_answer(e) == ZeroAnswer::NonZero; };
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: return !kernel::is_infinity_symbol(pool, id);
            case Tag::Float: return !is_infinite_float(d);
            case Tag::BigO: return false;
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                auto r = known_constant(p.exp) ? rational_value(p.exp) : std::nullopt;
                // 0 to a positive number is 0 and 0^0 is 1; any other power
                // of 0 has no value.
                return (r && sgn(*r) >= 0) || nonzero(p.base);
            }
            case Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                // The functions of several arguments away from their poles.
                if (f.name == "atan2" && f.args.size() == 2) return nonzero(f.args[0]) || nonzero(f.args[1]);
                if (f.name == "EllipticF" && f.args.size() == 2) return !unit_parameter_pole(f.args[0], f.args[1]);
                if (f.name == "EllipticPi" && f.args.size() == 3)
                    return nonzero(pi_pole_factor(f.args[0], f.args[1])) && !unit_parameter_pole(f.args[1], f.args[2]);
                if (f.args.size() != 1) return true;
                ExprId a = f.args[0];
                if (f.name == "EllipticK") return nonzero(pool.add({a, pool.integer(-1)}));
                if (f.name == "log" || f.name == "diracdelta") return nonzero(a);
                if (f.name == "tan") return tan_cosine(a) == ZeroAnswer::NonZero;
                if (f.name == "tanh") return !known_constant(a) || tanh_cosh(a) == ZeroAnswer::NonZero;
                if (f.name == "atan") return atan_pole_factor(a) == ZeroAnswer::NonZero;
                if (f.name == "gamma") return gamma_argument_defined(a);
                return true;
            }
            default: return true;
        }
    }

    Definedness decide(ExprId root) {
        if (known_undefined(root)) return Definedness::Undefined;
        if (auto it = defined.find(root); it == defined.end()) {
            bool all = true;
            post_order(
                root, pool, [&](ExprId id) { return defined.contains(id); },
                [&](ExprId, const ExprData& d, std::vector<ExprId>& out) -> const std::vector<ExprId>& {
                    out = kernel::children(d, kernel::Through::Every);
                    return out;
                },
                [&](ExprId id, const ExprData& d, std::span<const ExprId> kids) {
                    bool ok = std::all_of(kids.begin(), kids.end(), [&](ExprId k) { return defined.at(k); }) &&
                              own_defined(id, d);
                    defined.emplace(id, ok);
                    all = ok;
                    return ok;
                });
            // A part not proved defined leaves every node above it unproved.
            if (!all) defined[root] = false;
        }
        return defined.at(root) ? Definedness::Defined : Definedness::Unknown;
    }
};

DefinednessDecider::DefinednessDecider(const ExprPool& pool) : state_(std::make_unique<DefinednessState>(pool)) {}
DefinednessDecider::~DefinednessDecider() = default;

Definedness DefinednessDecider::decide(ExprId e) { return state_->decide(e); }
bool DefinednessDecider::known_undefined(ExprId e) { return state_->known_undefined(e); }

Definedness decide_definedness(ExprId e, const ExprPool& pool) { return DefinednessDecider(pool).decide(e); }

bool identically_zero(ExprId e, const ExprPool& pool) {
    if (pool.tag(e) == Tag::Symbol) return false;
    // The size of its tree, counted up to one past the bound without the
    // walk for undefined values, whose decisions of constant parts would
    // make nodes.
    std::uint32_t size = 0;
    std::vector<ExprId> stack{e};
    std::array<ExprId, 2> pair{};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (++size > kMaxUndefinedBaseNodes) return false;
        for (ExprId k : kernel::operator_children(pool.node(id), pair)) stack.push_back(k);
    }
    DefinednessState state(pool);
    if (state.vanishes_at_a_point(e) == DefinednessState::AtPoint::Skip) return false;
    // Decided apart, so that the caller's pool gains no node, and as inside
    // a walk, so that the scratch pool takes no cache from it.
    WalkScope apart;
    return state.zero_apart(e);
}

bool undefined_before_deciding(ExprId e, const ExprPool& pool) { return t_walking == 0 && known_undefined(e, pool); }

bool known_undefined(ExprId e, const ExprPool& pool) {
    // What the walk learns is kept per thread, so a state on the stack
    // loses nothing but the zero decisions of constants, which are rare.
    FactsCache* facts = nullptr;
    if (auto cached = DefinednessState::cached_undefined(e, pool, facts)) return *cached;
    DefinednessState state(pool);
    return state.walk_undefined(e, *facts);
}

}  // namespace quenlith::zero
