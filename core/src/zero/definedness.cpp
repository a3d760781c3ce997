#include "zero/definedness.hpp"

#include <mpfr.h>

#include "base/hash_map.hpp"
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
#include "zero/complex_balls.hpp"
#include "zero/state.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;
using kernel::HeadSet;
using kernel::Tag;

namespace {

// What the walk for known undefined values learns of a node: whether it is
// free of symbols, whether it holds an infinity or an undefined value,
// whether it holds a small part with symbols whose value the balls at every
// sample point and the decision leave in doubt (a base that may be 0 at
// every value of them), and the size of its tree up to one past
// kMaxUndefinedBaseNodes.
struct Facts {
    bool constant = false;
    bool undefined = false;
    bool doubtful = false;
    std::uint32_t size = 1;
    // For a constant, the sign its shape shows (sign_by_shape), else 0.
    std::int8_t sign = 0;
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
        return Facts{(all & kConstantBit) != 0, (any & kUndefinedBit) != 0, (any & kDoubtfulBit) != 0,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxUndefinedBaseNodes + 1)), 0};
    }
    bool holds_pool(const ExprPool& pool) const { return serial_ == pool.serial(); }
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
    // Whether a node the cache holds has a value, once the proof asked it.
    std::optional<bool> proof(ExprId id) const {
        const std::uint16_t w = word(id);
        if (w == 0) panic("definedness: facts of a node not walked");
        if ((w & kProvedBit) == 0) return std::nullopt;
        return (w & kHasValueBit) != 0;
    }
    void set_proof(ExprId id, bool has_value) {
        std::uint16_t& w = slot(id);
        if (w == 0) panic("definedness: facts of a node not walked");
        w |= kProvedBit | (has_value ? kHasValueBit : 0);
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
                                   kDoubtfulBit = 0x1000, kProvedBit = 0x0800, kHasValueBit = 0x0400,
                                   kPositiveBit = 0x0200, kNegativeBit = 0x0100, kSizeMask = 0x00ff;
    static_assert(kMaxUndefinedBaseNodes + 1 <= kSizeMask);
    using Page = std::array<std::uint16_t, kPageSize>;

    static std::uint16_t pack(const Facts& f) {
        return static_cast<std::uint16_t>(kKnownBit | (f.constant ? kConstantBit : 0) |
                                          (f.undefined ? kUndefinedBit : 0) | (f.doubtful ? kDoubtfulBit : 0) |
                                          (f.sign > 0 ? kPositiveBit : 0) | (f.sign < 0 ? kNegativeBit : 0) |
                                          (f.size & kSizeMask));
    }
    static Facts unpack(std::uint16_t w) {
        return Facts{(w & kConstantBit) != 0, (w & kUndefinedBit) != 0, (w & kDoubtfulBit) != 0,
                     static_cast<std::uint32_t>(w & kSizeMask),
                     static_cast<std::int8_t>((w & kPositiveBit) != 0 ? 1 : (w & kNegativeBit) != 0 ? -1 : 0)};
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

// The signs that the shapes of the constants of the pool last asked show,
// kept per thread as the facts are: the constants of an input meet the
// proofs and decisions of every step that reads them.
inline constexpr std::size_t kMaxShapeSigns = std::size_t{1} << 18;

class ShapeSigns {
public:
    void reset_for(const ExprPool& pool) {
        if (serial_ == pool.serial() && signs_.size() <= kMaxShapeSigns) return;
        signs_.clear();
        serial_ = pool.serial();
    }
    bool contains(ExprId id) const { return signs_.contains(id); }
    int at(ExprId id) const { return signs_.at(id); }
    void emplace(ExprId id, int sign) { signs_.emplace(id, static_cast<std::int8_t>(sign)); }

private:
    std::uint64_t serial_ = 0;
    SafeHashMap<ExprId, std::int8_t> signs_;
};
thread_local ShapeSigns t_shape_signs;

// The one-argument functions whose sign follows from that of their
// argument, and those whose argument is read as a rational.
bool sign_follows_argument(Head head) {
    static constexpr HeadSet kHeads{Head::Sqrt, Head::Gamma, Head::Exp,  Head::Cosh,  Head::Abs,  Head::Erfc,
                                    Head::Atan, Head::Sinh,  Head::Tanh, Head::Asinh, Head::Erf,  Head::Log,
                                    Head::Acos, Head::Asin,  Head::Atanh, Head::EllipticK};
    return kHeads.contains(head);
}

int rational_sign(const ExprPool& pool, ExprId e) {
    auto v = kernel::as_rational(pool, e);
    return v ? sgn(*v) : 0;
}

// The sign of a node from those of its children, 0 where the shape shows
// none.
template <class SignOf>
int own_shape_sign(const ExprPool& pool, ExprId id, const ExprData& d, SignOf&& sign_of) {
    switch (kernel::tag_of(d)) {
        case Tag::Integer: return sgn(std::get<kernel::Integer>(d).value);
        case Tag::Rational: return sgn(std::get<kernel::Rational>(d).value);
        case Tag::Add: {
            const auto& terms = std::get<kernel::Add>(d).terms;
            const int first = sign_of(terms[0]);
            for (ExprId t : terms)
                if (sign_of(t) != first) return 0;
            return first;
        }
        case Tag::Mul: {
            int s = 1;
            for (ExprId f : std::get<kernel::Mul>(d).factors) s *= sign_of(f);
            return s;
        }
        case Tag::Pow: {
            const auto& p = std::get<kernel::Pow>(d);
            const int base = sign_of(p.base);
            const auto* n = std::get_if<kernel::Integer>(&pool.node(p.exp));
            if (base > 0 && (n != nullptr || kernel::as_rational(pool, p.exp) || sign_of(p.exp) != 0)) return 1;
            if (base < 0 && n != nullptr) return mpz_even_p(n->value.get_mpz_t()) ? 1 : -1;
            return 0;
        }
        case Tag::Func: {
            const auto& f = std::get<kernel::Func>(d);
            const Head head = pool.head(id);
            if (f.args.size() != 1 || !sign_follows_argument(head)) return 0;
            const int a = sign_of(f.args[0]);
            switch (head) {
                case Head::Sqrt:
                case Head::Gamma: return a > 0 ? 1 : 0;
                case Head::Exp:
                case Head::Cosh:
                case Head::Abs:
                case Head::Erfc: return a != 0 ? 1 : 0;
                case Head::Atan:
                case Head::Sinh:
                case Head::Tanh:
                case Head::Asinh:
                case Head::Erf: return a;
                default: break;
            }
            auto v = kernel::as_rational(pool, f.args[0]);
            if (!v) return 0;
            // log(r) for r > 0 has the sign of r - 1; acos is positive on
            // [-1, 1), asin and atanh have the sign of their argument on
            // their real domains, and K(m) is positive for m < 1.
            switch (head) {
                case Head::Log: return sgn(*v) > 0 ? sgn(*v - 1) : 0;
                case Head::Acos: return *v >= -1 && *v < 1 ? 1 : 0;
                case Head::Asin: return *v >= -1 && *v <= 1 ? sgn(*v) : 0;
                case Head::Atanh: return *v > -1 && *v < 1 ? sgn(*v) : 0;
                default: return *v < 1 ? 1 : 0;  // EllipticK
            }
        }
        default: return 0;
    }
}

}  // namespace

int sign_by_shape(ExprId e, const ExprPool& pool) {
    const Tag tag = pool.tag(e);
    if (tag == Tag::Integer || tag == Tag::Rational) return rational_sign(pool, e);
    if (tag == Tag::Symbol || tag == Tag::Float) return 0;
    if (t_facts.holds_pool(pool))
        if (auto f = t_facts.find(e)) return f->sign;
    ShapeSigns& signs = t_shape_signs;
    signs.reset_for(pool);
    std::array<ExprId, 2> pair{};
    post_order(
        e, pool, [&](ExprId id) { return signs.contains(id); },
        [&](ExprId id, const ExprData& node, std::vector<ExprId>&) -> std::span<const ExprId> {
            switch (kernel::tag_of(node)) {
                case Tag::Add:
                case Tag::Mul:
                case Tag::Pow: return kernel::operator_children(node, pair);
                case Tag::Func: {
                    const auto& f = std::get<kernel::Func>(node);
                    if (f.args.size() == 1 && sign_follows_argument(pool.head(id)))
                        return kernel::operator_children(node, pair);
                    return {};
                }
                default: return {};
            }
        },
        [&](ExprId id, const ExprData& node, std::span<const ExprId>) {
            signs.emplace(id, own_shape_sign(pool, id, node, [&](ExprId k) { return signs.at(k); }));
            return true;
        });
    return signs.at(e);
}

namespace {

}  // namespace

namespace {

// The points of the symbols at which balls look for a pole condition with
// symbols that fails.
inline constexpr int kPointSamples = 3;
// Balls kept at each point before they are made afresh.
inline constexpr std::size_t kMaxPointBalls = std::size_t{1} << 16;

// The balls of the nodes of the pool last asked at the sample points, kept
// per thread as the facts are: the walks ask of arguments that share most
// of their parts. Each symbol sits at a point of its own id, so that a
// symbol met later moves no other: sample 0 puts them in (1/2, 3/2), spread
// by the golden ratio, away from the zeros of the common functions, and
// samples 1 and 2 in (2, 3) and (1/8, 3/8), where a log that is negative at
// the first has a real log.
class PointBalls {
public:
    void reset_for(const ExprPool& pool) {
        if (serial_ == pool.serial()) return;
        forget();
        symbols_.clear();
        serial_ = pool.serial();
        pool_ = &pool;
    }
    // The balls at a sample point with the given symbols bound, and those
    // bound before; with `defined_parts`, those of the functions taken on
    // the parts of the balls inside their real domains.
    ball::MemoBalls& at(int sample, const std::vector<ExprId>& symbols, bool defined_parts) {
        bind(symbols);
        auto& b = balls_[static_cast<std::size_t>(sample + (defined_parts ? kPointSamples : 0))];
        if (b != nullptr && b->kept() > kMaxPointBalls) b.reset();
        if (b == nullptr)
            b = std::make_unique<ball::MemoBalls>(*pool_, kZeroBallFirstPrec, ball::BallFunctions::All,
                                                  bindings(sample), defined_parts);
        return *b;
    }
    // The complex balls at the same points, for the parts without a real
    // one there.
    ComplexBalls& complex_at(int sample, const std::vector<ExprId>& symbols) {
        bind(symbols);
        auto& b = complex_[static_cast<std::size_t>(sample)];
        if (b != nullptr && b->kept() > kMaxPointBalls) b.reset();
        if (b == nullptr) b = std::make_unique<ComplexBalls>(*pool_, kZeroBallFirstPrec, bindings(sample));
        return *b;
    }

private:
    void forget() {
        for (auto& b : balls_) b.reset();
        for (auto& b : complex_) b.reset();
    }
    void bind(const std::vector<ExprId>& symbols) {
        bool grown = false;
        for (ExprId s : symbols) {
            auto it = std::lower_bound(symbols_.begin(), symbols_.end(), s);
            if (it != symbols_.end() && *it == s) continue;
            symbols_.insert(it, s);
            grown = true;
        }
        if (grown) forget();
    }
    SafeHashMap<ExprId, ball::ArbBall> bindings(int sample) const {
        static constexpr std::array<double, kPointSamples> kLow{0.5, 2.0, 0.125}, kWidth{1.0, 1.0, 0.25};
        SafeHashMap<ExprId, ball::ArbBall> out;
        for (ExprId s : symbols_) {
            const double t = static_cast<double>(s) * 0.6180339887498949;
            const double at = kLow[sample] + kWidth[sample] * (t - std::floor(t));
            out.insert_or_assign(s, ball::ArbBall::from_f64(at, kZeroBallFirstPrec));
        }
        return out;
    }

    std::uint64_t serial_ = 0;
    const ExprPool* pool_ = nullptr;
    std::vector<ExprId> symbols_;  // increasing
    std::array<std::unique_ptr<ball::MemoBalls>, 2 * kPointSamples> balls_;
    std::array<std::unique_ptr<ComplexBalls>, kPointSamples> complex_;
};
thread_local PointBalls t_point_balls;

PointBalls& point_balls(const ExprPool& pool) {
    t_point_balls.reset_for(pool);
    return t_point_balls;
}

// The precisions at which a proof that a constant has a value looks at its
// balls, doubling from the zero decision's first to its last: a ball that
// excludes the pole at one of them settles the question.
inline constexpr int kProofLevels = 4;
static_assert((kZeroBallFirstPrec << (kProofLevels - 1)) == kZeroBallLastPrec);

// The balls of the constant nodes of the pool last asked, one memo per
// precision, kept per thread as the facts are: the proofs ask of the
// arguments and bases that the simplifiers meet again and again.
class ProofBalls {
public:
    void reset_for(const ExprPool& pool) {
        if (serial_ == pool.serial()) return;
        for (auto& b : balls_) b.reset();
        for (auto& b : complex_) b.reset();
        serial_ = pool.serial();
        pool_ = &pool;
    }
    std::optional<ball::ArbBall> value(ExprId id, int level) {
        auto& b = balls_[static_cast<std::size_t>(level)];
        if (b != nullptr && b->kept() > kMaxPointBalls) b.reset();
        if (b == nullptr)
            b = std::make_unique<ball::MemoBalls>(*pool_, kZeroBallFirstPrec << level, ball::BallFunctions::All,
                                                  SafeHashMap<ExprId, ball::ArbBall>{});
        return b->value(id);
    }
    // The real ball where there is one, else the complex one.
    std::optional<ComplexBall> complex_value(ExprId id, int level) {
        if (auto r = value(id, level)) return ComplexBall::of_real(std::move(*r));
        auto& b = complex_[static_cast<std::size_t>(level)];
        if (b != nullptr && b->kept() > kMaxPointBalls) b.reset();
        if (b == nullptr) b = std::make_unique<ComplexBalls>(*pool_, kZeroBallFirstPrec << level, SafeHashMap<ExprId, ball::ArbBall>{});
        return b->value(id);
    }

private:
    std::uint64_t serial_ = 0;
    const ExprPool* pool_ = nullptr;
    std::array<std::unique_ptr<ball::MemoBalls>, kProofLevels> balls_;
    std::array<std::unique_ptr<ComplexBalls>, kProofLevels> complex_;
};
thread_local ProofBalls t_proof_balls;

ProofBalls& proof_balls(const ExprPool& pool) {
    t_proof_balls.reset_for(pool);
    return t_proof_balls;
}

bool finite_ball(const ball::ArbBall& b) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    return mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0;
}

bool ball_excludes_zero(const ball::ArbBall& b) {
    if (!finite_ball(b)) return false;
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    return mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0;
}

// Whether a finite ball holds no integer at or below 0, where gamma has its
// poles.
bool ball_off_gamma_poles(const ball::ArbBall& b) {
    if (!finite_ball(b)) return false;
    MpFloat lo = b.lo_down(), hi = b.hi_up(), up(lo);
    mpfr_ceil(up.get(), lo.get());
    return mpfr_sgn(lo.get()) > 0 || mpfr_greater_p(up.get(), hi.get()) != 0;
}

using kernel::PoleFacts;
using kernel::PoleKind;

// The root condition of a pole at the argument u: c0 + c1·t + c2·t^2 for t
// = through(u), as a node of `pool`.
ExprId root_condition(const ExprPool& pool, const PoleFacts& pf, ExprId u) {
    const ExprId t = pf.through == Head::Other ? u : pool.func(kernel::head_name(pf.through), {u});
    std::vector<ExprId> terms;
    for (int k = 0; k < 3; ++k) {
        const int c = pf.poly[static_cast<std::size_t>(k)];
        if (c == 0) continue;
        const ExprId power = k == 0 ? pool.integer(1) : k == 1 ? t : pool.pow(t, pool.integer(k));
        terms.push_back(c == 1 ? power : pool.mul({pool.integer(c), power}));
    }
    return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// The same of a ball of u.
std::optional<ComplexBall> root_condition_ball(const PoleFacts& pf, const ComplexBall& u) {
    std::optional<ComplexBall> t = u;
    if (pf.through != Head::Other) t = complex_ball::function(pf.through, std::span<const ComplexBall>(&u, 1));
    if (!t) return std::nullopt;
    const std::uint32_t p = u.prec();
    ComplexBall acc = complex_ball::constant(pf.poly[0], p);
    if (pf.poly[1] != 0) acc = complex_ball::add(acc, complex_ball::mul(complex_ball::constant(pf.poly[1], p), *t));
    if (pf.poly[2] != 0)
        acc = complex_ball::add(acc, complex_ball::mul(complex_ball::constant(pf.poly[2], p), complex_ball::mul(*t, *t)));
    return acc;
}

// Whether a rational argument is at a root of the condition. The
// conditions through a function (cos, cosh) have none at a rational: pi is
// irrational, and cosh is positive on the line.
bool rational_at_root(const PoleFacts& pf, const mpq_class& r) {
    if (pf.through != Head::Other) return false;
    return pf.poly[0] + r * (pf.poly[1] + r * pf.poly[2]) == 0;
}

// 1 - n·sin(phi)^2, 0 exactly where Pi(n, phi, m) has its pole at the end.
ExprId third_kind_end(const ExprPool& pool, ExprId n, ExprId phi) {
    const ExprId s2 = pool.pow(pool.func(kernel::head_name(Head::Sin), {phi}), pool.integer(2));
    return pool.add({pool.integer(1), pool.mul({pool.integer(-1), n, s2})});
}

std::optional<ComplexBall> third_kind_end_ball(const ComplexBall& n, const ComplexBall& phi) {
    auto si = complex_ball::function(Head::Sin, std::span<const ComplexBall>(&phi, 1));
    if (!si) return std::nullopt;
    return complex_ball::sub(complex_ball::constant(1, n.prec()), complex_ball::mul(n, complex_ball::mul(*si, *si)));
}

// Small parts of a pool read into a pool of their own, where the zero
// decisions about them make their canonical forms.
class Apart {
public:
    explicit Apart(const ExprPool& from) : from_(from) {}
    Apart(const Apart&) = delete;
    Apart& operator=(const Apart&) = delete;

    ExprPool scratch;

    // The copy of a part, or nothing when it holds a node the copy does not
    // take (an order term, a predicate).
    std::optional<ExprId> copy(ExprId e) {
        bool copied = true;
        std::array<ExprId, 2> pair{};
        post_order(
            e, from_, [&](ExprId id) { return copy_.contains(id); },
            [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
            [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
                std::vector<ExprId> args;
                args.reserve(kids.size());
                for (ExprId k : kids) args.push_back(copy_.at(k));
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
                copy_.emplace(id, c);
                return true;
            });
        if (!copied) return std::nullopt;
        return copy_.at(e);
    }

    // The copies of several parts, or nothing when one is not taken.
    std::optional<std::vector<ExprId>> copy_all(std::span<const ExprId> parts) {
        std::vector<ExprId> out;
        for (ExprId e : parts) {
            auto c = copy(e);
            if (!c) return std::nullopt;
            out.push_back(*c);
        }
        return out;
    }

    bool zero(ExprId e) { return decider().decide(e) == ZeroAnswer::Zero; }
    ZeroAnswer answer(ExprId e) { return decider().decide(e); }
    std::optional<mpq_class> rational(ExprId e) { return decider().exact_rational(e); }

private:
    ZeroDecider& decider() {
        if (!decider_) decider_.emplace(scratch);
        return *decider_;
    }

    const ExprPool& from_;
    SafeHashMap<ExprId, ExprId> copy_;
    std::optional<ZeroDecider> decider_;
};

}  // namespace

struct DefinednessState {
    const ExprPool& pool;
    std::optional<ZeroDecider> zero_decider;
    SafeHashMap<ExprId, bool> defined;  // whether the part and all below it are proved defined

    explicit DefinednessState(const ExprPool& p) : pool(p) {}

    ZeroDecider& zero() {
        if (!zero_decider) zero_decider.emplace(pool);
        return *zero_decider;
    }

    // The sign a constant's shape shows, read off its facts where they are
    // held.
    int shape_sign(ExprId c) const {
        if (t_facts.holds_pool(pool))
            if (auto f = t_facts.find(c)) return f->sign;
        return sign_by_shape(c, pool);
    }

    ZeroAnswer zero_answer(ExprId e) {
        if (auto v = kernel::as_rational(pool, e)) return sgn(*v) == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
        if (shape_sign(e) != 0) return ZeroAnswer::NonZero;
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

    // Whether a constant is 0, a ball of it that excludes 0 sparing the
    // decision, as it does for nearly every constant base and argument.
    ZeroAnswer constant_zero(ExprId c) {
        if (shape_sign(c) != 0) return ZeroAnswer::NonZero;
        if (auto b = ball_of(c, 0); b && ball_excludes_zero(*b)) return ZeroAnswer::NonZero;
        return zero_answer(c);
    }

    // 1 - n·sin(phi)^2, 0 exactly where Pi(n, phi, m) has its pole.
    ExprId pi_pole_factor(ExprId n, ExprId phi) { return third_kind_end(pool, n, phi); }

    // What a ball at a point of the symbols says of a base with symbols:
    // that it is not 0 there, that it may be, by its real ball or, off the
    // line, by its complex one, or nothing (no finite ball there, such as
    // gamma at a ball about 0 or of a complex value without an enclosure).
    // A point without a finite ball proves nothing.
    enum class AtPoint : std::uint8_t { Skip, MayVanish, MayVanishOffLine, NoBall };

    // The distinct nodes under parts, each once, in no particular order:
    // `visit(id, node)` says whether to enter the node's children, to leave
    // them, or to stop the walk.
    enum class Walk : std::uint8_t { Enter, Leaf, Stop };
    template <class Visit>
    void each_node(std::span<const ExprId> parts, Visit&& visit) const {
        std::array<ExprId, 2> pair{};
        SafeHashSet<ExprId> seen;
        std::vector<ExprId> stack(parts.begin(), parts.end());
        while (!stack.empty()) {
            const ExprId id = stack.back();
            stack.pop_back();
            if (!seen.insert(id).second) continue;
            const ExprData& d = pool.node(id);
            switch (visit(id, d)) {
                case Walk::Stop: return;
                case Walk::Leaf: continue;
                case Walk::Enter: break;
            }
            for (ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
        }
    }

    // The symbols of parts, other than i; nothing when one is an infinity,
    // which leaves the parts without an answer, not to be looked at
    // further.
    std::optional<std::vector<ExprId>> symbols_of(std::span<const ExprId> parts) const {
        std::vector<ExprId> symbols;
        bool infinite = false;
        each_node(parts, [&](ExprId id, const ExprData& d) {
            if (!std::holds_alternative<kernel::Symbol>(d)) return Walk::Enter;
            if (kernel::is_infinity_symbol(pool, id)) {
                infinite = true;
                return Walk::Stop;
            }
            if (!pool.is_imaginary_unit(id)) symbols.push_back(id);
            return Walk::Leaf;
        });
        if (infinite) return std::nullopt;
        return symbols;
    }

    // Whether a part holds a node no ball can enclose at any point: a
    // function the system knows nothing of, or a node that is no
    // arithmetic (a derivative, an integral, a piecewise value). Such a
    // part stands for a generic value as a symbol does, so that its lack of
    // a ball is no sign of a pole: f(x)/f(x) is 1.
    bool holds_opaque(std::span<const ExprId> parts) const {
        bool opaque = false;
        each_node(parts, [&](ExprId id, const ExprData& d) {
            switch (kernel::tag_of(d)) {
                case Tag::Symbol:
                case Tag::Integer:
                case Tag::Rational:
                case Tag::Float: return Walk::Leaf;
                case Tag::Add:
                case Tag::Mul:
                case Tag::Pow: return Walk::Enter;
                case Tag::Func:
                    if (pool.head(id) != Head::Other) return Walk::Enter;
                    [[fallthrough]];
                default: opaque = true; return Walk::Stop;
            }
        });
        return opaque;
    }

    // Whether a part is a polynomial in its symbols with exact
    // coefficients: numbers other than floats, i, symbols, sums, products
    // and powers to integers at or above 0. The zero decision reads such a
    // part as one expansion over FLINT, at any size within its own bounds.
    bool exact_polynomial(ExprId e) const {
        bool polynomial = true;
        each_node(std::span<const ExprId>(&e, 1), [&](ExprId id, const ExprData& d) {
            switch (kernel::tag_of(d)) {
                case Tag::Integer:
                case Tag::Rational: return Walk::Leaf;
                case Tag::Symbol:
                    if (!kernel::is_infinity_symbol(pool, id)) return Walk::Leaf;
                    break;
                case Tag::Add:
                case Tag::Mul: return Walk::Enter;
                case Tag::Pow: {
                    const auto* n = std::get_if<kernel::Integer>(&pool.node(std::get<kernel::Pow>(d).exp));
                    if (n != nullptr && sgn(n->value) >= 0) return Walk::Enter;
                    break;
                }
                default: break;
            }
            polynomial = false;
            return Walk::Stop;
        });
        return polynomial;
    }

    // Whether the zero decision is asked of a part with symbols: a small
    // one, or a polynomial of any size. Past the bound any other part is
    // left open where the balls do not rule it out.
    bool decided_whole(ExprId e, const FactsCache& facts) const {
        return facts.at(e).size <= kMaxUndefinedBaseNodes || exact_polynomial(e);
    }

    // The balls of parts with symbols at one point of them, the question
    // that spares the zero decision (and the nodes it makes) for nearly
    // every part: a part without a real ball there (one holding i, or
    // gamma) gets none.
    std::optional<std::vector<std::optional<ball::ArbBall>>> balls_at_a_point(std::span<const ExprId> parts,
                                                                              int sample = 0,
                                                                              bool defined_parts = false) {
        auto symbols = symbols_of(parts);
        if (!symbols) return std::nullopt;
        ball::MemoBalls& balls = point_balls(pool).at(sample, *symbols, defined_parts);
        std::vector<std::optional<ball::ArbBall>> out;
        for (ExprId part : parts) out.push_back(balls.value(part));
        return out;
    }

    // The same with the complex ball of a part that has no real one.
    std::optional<std::vector<std::optional<ComplexBall>>> complex_balls_at_a_point(std::span<const ExprId> parts,
                                                                                    int sample) {
        auto symbols = symbols_of(parts);
        if (!symbols) return std::nullopt;
        PointBalls& points = point_balls(pool);
        ball::MemoBalls& balls = points.at(sample, *symbols, false);
        std::vector<std::optional<ComplexBall>> out;
        for (ExprId part : parts) {
            if (auto b = balls.value(part)) out.push_back(ComplexBall::of_real(std::move(*b)));
            else out.push_back(points.complex_at(sample, *symbols).value(part));
        }
        return out;
    }

    // Whether a base with symbols may be 0 at a point of them.
    AtPoint vanishes_at_a_point(ExprId base, int sample = 0, bool defined_parts = false) {
        auto balls = balls_at_a_point(std::span<const ExprId>(&base, 1), sample, defined_parts);
        if (!balls) return AtPoint::Skip;
        const auto& b = (*balls)[0];
        if (b && finite_ball(*b)) return b->contains(0.0) ? AtPoint::MayVanish : AtPoint::Skip;
        auto c = complex_balls_at_a_point(std::span<const ExprId>(&base, 1), sample);
        if (!c || !(*c)[0] || !(*c)[0]->finite()) return AtPoint::NoBall;
        return (*c)[0]->may_be(0) ? AtPoint::MayVanishOffLine : AtPoint::Skip;
    }

    // Whether a part is 0 nowhere it has a value by its shape alone, at any
    // size: a product of powers of exponentials and of nonzero constants,
    // exp(u) never being 0. Such a part needs no ball, which a large
    // argument (exp of a polynomial with symbols at a point) may leave
    // without one.
    bool nowhere_zero_by_shape(ExprId e, const FactsCache& facts) {
        SafeHashSet<ExprId> seen;
        std::vector<ExprId> stack{e};
        while (!stack.empty()) {
            const ExprId id = stack.back();
            stack.pop_back();
            if (!seen.insert(id).second) continue;
            const ExprData& d = pool.node(id);
            if (facts.at(id).constant) {
                if (constant_zero(id) != ZeroAnswer::NonZero) return false;
            } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
                stack.insert(stack.end(), m->factors.begin(), m->factors.end());
            } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
                stack.push_back(p->base);
            } else if (pool.tag(id) != Tag::Func || pool.head(id) != Head::Exp) {
                return false;
            }
        }
        return true;
    }

    // Whether a part with symbols is 0 at every value of them, is not, or
    // may be: a part whose balls hold 0 at every sample point (or have none
    // there) and that the decision leaves open (sqrt(sin(x)^2 + cos(x)^2 -
    // 1), which the decision does not read as sqrt(0)) is no proven generic
    // value. The ball at a point settles nearly every part before the
    // decision; the balls that leave the question open take each function
    // on the part of its argument's ball inside its domain, since a root of
    // a ball about 0 has no ball of its own. A part off the line is decided
    // apart, as one without a ball is; a large part that is no polynomial
    // is not decided at all.
    enum class Vanishing : std::uint8_t { Everywhere, NotEverywhere, Open };
    Vanishing vanishing(ExprId e, const FactsCache& facts) {
        if (pool.tag(e) == Tag::Symbol || nowhere_zero_by_shape(e, facts)) return Vanishing::NotEverywhere;
        // A polynomial in the symbols that its shape shows nonzero needs no
        // ball at a point of them.
        if (nonzero_polynomial_by_shape(e, pool, [&](ExprId k) { return facts.at(k).constant; }))
            return Vanishing::NotEverywhere;
        const AtPoint first = vanishes_at_a_point(e);
        if (first == AtPoint::Skip) return Vanishing::NotEverywhere;
        if (decided_whole(e, facts)) {
            if (first == AtPoint::MayVanish) {
                switch (zero_answer(e)) {
                    case ZeroAnswer::Zero: return Vanishing::Everywhere;
                    case ZeroAnswer::NonZero: return Vanishing::NotEverywhere;
                    case ZeroAnswer::Unknown: break;
                }
            } else if (zero_apart(e)) {
                return Vanishing::Everywhere;
            }
        }
        // Without a ball at a point, only an opaque part is generic.
        std::optional<bool> opaque;
        auto generic = [&](AtPoint at) {
            if (at == AtPoint::Skip) return true;
            if (at != AtPoint::NoBall) return false;
            if (!opaque) opaque = holds_opaque(std::span<const ExprId>(&e, 1));
            return *opaque;
        };
        if (generic(first)) return Vanishing::NotEverywhere;
        for (int sample = 0; sample < kPointSamples; ++sample)
            if (generic(vanishes_at_a_point(e, sample, true))) return Vanishing::NotEverywhere;
        return Vanishing::Open;
    }

    // The zero decision of a part read into a pool of its own: the
    // canonical forms the decision makes are nodes, which would take ids in
    // this pool and move those of everything made after, for every part
    // without a ball that the filter is asked about.
    bool zero_apart(ExprId e) {
        Apart apart(pool);
        auto c = apart.copy(e);
        return c && apart.zero(*c);
    }

    // Whether a function whose arguments hold symbols is at a pole for every
    // value of them, as tan(acos(0) + x·(log(4) - 2·log(2))) is tan(pi/2)
    // at every x: its pole condition, decided over the normal form with the
    // symbols, holds identically. The balls of the arguments have left the
    // pole possible at every sample point; the decisions read the arguments
    // apart, so that the caller's pool gains no node.
    bool pole_everywhere(const PoleFacts& pf, const kernel::Func& fn) {
        // The roots of cos and cosh are odd multiples of pi/2 and i·pi/2,
        // which the decision reads only through acos, asin and atan of exact
        // values (and log(-1) = i·pi); a pole off the line needs a value off
        // it.
        if (pf.kind == PoleKind::Root) {
            if (pf.through != Head::Other && !holds(fn.args[0], false)) return false;
            if (pf.off_line && !holds(fn.args[0], true)) return false;
        }
        Apart apart(pool);
        auto copied = apart.copy_all(fn.args);
        if (!copied) return false;
        const std::vector<ExprId>& a = *copied;
        ExprPool& s = apart.scratch;
        auto at_root = [&](ExprId u) { return apart.zero(root_condition(s, pf, u)); };
        auto is_one = [&](ExprId u) {
            auto r = apart.rational(u);
            return r && *r == 1;
        };
        switch (pf.kind) {
            case PoleKind::Root: return at_root(a[0]);
            case PoleKind::NonPositiveInteger: {
                auto r = apart.rational(a[0]);
                return r && is_gamma_pole(*r);
            }
            case PoleKind::BothZero: return apart.zero(a[0]) && apart.zero(a[1]);
            case PoleKind::UnitParameter: return is_one(a[1]) && at_root(a[0]);
            case PoleKind::ThirdKind:
                return ((is_one(a[0]) || is_one(a[2])) && at_root(a[1])) || apart.zero(third_kind_end(s, a[0], a[1]));
            case PoleKind::None: break;
        }
        return false;
    }

    // Whether the balls of the arguments at one point of the symbols leave
    // the function's pole possible there. A missing or unbounded ball
    // proves nothing, unless it comes of an opaque part.
    bool pole_possible(const PoleFacts& pf, const kernel::Func& fn, const std::vector<std::optional<ComplexBall>>& b,
                       std::optional<bool>& opaque) {
        for (const auto& v : b)
            if (!v || !v->finite()) {
                if (!opaque) opaque = holds_opaque(fn.args);
                return !*opaque;
            }
        auto may_vanish = [](const std::optional<ComplexBall>& v) { return !v || !v->finite() || v->may_be(0); };
        auto at_root = [&](const ComplexBall& u) { return may_vanish(root_condition_ball(pf, u)); };
        switch (pf.kind) {
            case PoleKind::Root: return at_root(*b[0]);
            case PoleKind::NonPositiveInteger: return b[0]->im.contains(0.0) && !ball_off_gamma_poles(b[0]->re);
            case PoleKind::BothZero: return b[0]->may_be(0) && b[1]->may_be(0);
            case PoleKind::UnitParameter: return b[1]->may_be(1) && at_root(*b[0]);
            case PoleKind::ThirdKind:
                return ((b[0]->may_be(1) || b[2]->may_be(1)) && at_root(*b[1])) ||
                       may_vanish(third_kind_end_ball(*b[0], *b[1]));
            case PoleKind::None: break;
        }
        return false;
    }

    // Whether the pole condition of a function whose arguments hold symbols
    // is decided away, over the normal form with the symbols and apart:
    // shown not 0 for every value of them (a ball at a point of the
    // decision's own excludes it).
    bool pole_decided_away(const PoleFacts& pf, const kernel::Func& fn) {
        if (pf.kind == PoleKind::NonPositiveInteger) return false;
        Apart apart(pool);
        auto copied = apart.copy_all(fn.args);
        if (!copied) return false;
        const std::vector<ExprId>& a = *copied;
        ExprPool& s = apart.scratch;
        auto away = [&](ExprId e) { return apart.answer(e) == ZeroAnswer::NonZero; };
        auto off_root = [&](ExprId u) { return away(root_condition(s, pf, u)); };
        auto off_one = [&](ExprId e) { return away(s.add({e, s.integer(-1)})); };
        switch (pf.kind) {
            case PoleKind::Root: return off_root(a[0]);
            case PoleKind::BothZero: return away(a[0]) || away(a[1]);
            case PoleKind::UnitParameter: return off_one(a[1]) || off_root(a[0]);
            case PoleKind::ThirdKind: {
                const bool off_cos = off_root(a[1]);
                return (off_cos || off_one(a[0])) && (off_cos || off_one(a[2])) && away(third_kind_end(s, a[0], a[1]));
            }
            default: break;
        }
        return false;
    }

    // Whether a function whose arguments hold symbols sits at a pole for
    // every value of them (decided), may (its arguments' balls hold the pole
    // at every sample point, or have none there, and the decision does not
    // show it away), or not: the exception the negative powers of a base
    // have, for every pole. The balls settle nearly every argument before a
    // decision; a large argument that is no polynomial is not decided.
    Vanishing pole_vanishing(const PoleFacts& pf, const kernel::Func& fn, const FactsCache& facts) {
        // A symbol takes more than one value.
        if (fn.args.size() == 1 && pool.tag(fn.args[0]) == Tag::Symbol) return Vanishing::NotEverywhere;
        std::optional<bool> opaque;
        for (int sample = 0; sample < kPointSamples; ++sample) {
            auto balls = complex_balls_at_a_point(fn.args, sample);
            if (!balls || !pole_possible(pf, fn, *balls, opaque)) return Vanishing::NotEverywhere;
        }
        for (ExprId a : fn.args)
            if (!facts.at(a).constant && !decided_whole(a, facts)) return Vanishing::Open;
        if (pole_everywhere(pf, fn)) return Vanishing::Everywhere;
        return pole_decided_away(pf, fn) ? Vanishing::NotEverywhere : Vanishing::Open;
    }

    // Whether a small part holds a call of acos, asin, atan, atan2 or log,
    // through which it can be an odd multiple of pi/2 or of i·pi/2; or,
    // asked for ±i, i, a power to an exponent that is no integer or a call
    // of a function that can take a value off the line at a real argument.
    bool holds(ExprId e, bool imaginary) const {
        static constexpr HeadSet kPiAtoms{Head::Acos, Head::Asin, Head::Atan, Head::Atan2, Head::Log};
        static constexpr HeadSet kReal{Head::Sin,  Head::Cos,  Head::Tan,  Head::Exp, Head::Sinh,
                                       Head::Cosh, Head::Tanh, Head::Atan, Head::Erf, Head::Erfc};
        std::vector<ExprId> stack{e};
        std::array<ExprId, 2> pair{};
        while (!stack.empty()) {
            const ExprId id = stack.back();
            stack.pop_back();
            const ExprData& d = pool.node(id);
            if (kernel::tag_of(d) == Tag::Func) {
                if ((imaginary ? kReal : kPiAtoms).contains(pool.head(id)) != imaginary) return true;
            } else if (imaginary) {
                if (pool.is_imaginary_unit(id)) return true;
                if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && pool.tag(p->exp) != Tag::Integer)
                    return true;
            }
            for (ExprId k : kernel::operator_children(d, pair)) stack.push_back(k);
        }
        return false;
    }

    // Whether 0^u has no value at any value of the symbols of u: u is a
    // constant c plus a part that is a rational number q for every value of
    // them, and c + q a power of 0 without a value, as in
    // 0^(I + sin(x)^2 + cos(x)^2 - 1). Rational terms go with the part, so
    // that the -1 there cancels.
    bool no_power_of_zero_everywhere(ExprId u, const FactsCache& facts) {
        if (pool.tag(u) == Tag::Symbol || facts.at(u).size > kMaxUndefinedBaseNodes) return false;
        for (int sample = 0; sample < kPointSamples; ++sample) {
            auto balls = balls_at_a_point(std::span<const ExprId>(&u, 1), sample);
            if (!balls) return false;
            // 0 to a real exponent at or above 0 at a point has a value there.
            const auto& b = (*balls)[0];
            if (!b) continue;
            MpFloat lo = b->lo(), hi = b->hi();
            if (mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0 && mpfr_sgn(lo.get()) >= 0)
                return false;
            break;
        }
        // The terms of u through nested sums.
        std::vector<ExprId> constants, rest, stack{u};
        while (!stack.empty()) {
            const ExprId t = stack.back();
            stack.pop_back();
            if (const auto* a = std::get_if<kernel::Add>(&pool.node(t))) {
                stack.insert(stack.end(), a->terms.rbegin(), a->terms.rend());
                continue;
            }
            (facts.at(t).constant && !is_number(pool.node(t)) ? constants : rest).push_back(t);
        }
        if (rest.empty()) return false;
        Apart apart(pool);
        auto part = apart.copy_all(rest);
        if (!part) return false;
        auto q = apart.rational(part->size() == 1 ? (*part)[0] : apart.scratch.add(std::move(*part)));
        if (!q) return false;
        if (constants.empty()) return sgn(*q) < 0;
        auto c = apart.copy_all(constants);
        if (!c) return false;
        c->push_back(apart.scratch.rational_big(q->get_num(), q->get_den()));
        DefinednessState inner(apart.scratch);
        return inner.no_power_of_zero(apart.scratch.add(std::move(*c)));
    }

    // What the reader of real parts knows of a small part with symbols: the
    // value is real for every value of them, or i times such a real, or
    // neither; `signs` are the signs the real (or the real times i) can
    // take, and `re_signs` those of the real part, as sets of kNegative,
    // kZero and kPositive.
    static constexpr std::uint8_t kNegative = 1, kZero = 2, kPositive = 4, kAnySign = 7;
    struct RealPart {
        enum class Kind : std::uint8_t { Real, Imaginary, Other };
        Kind kind = Kind::Other;
        std::uint8_t signs = kAnySign;
        std::uint8_t re_signs = kAnySign;
    };
    static RealPart real_part(std::uint8_t signs) { return {RealPart::Kind::Real, signs, signs}; }
    static RealPart imaginary_part(std::uint8_t signs) { return {RealPart::Kind::Imaginary, signs, kZero}; }
    static RealPart other_part(std::uint8_t re_signs = kAnySign) { return {RealPart::Kind::Other, kAnySign, re_signs}; }

    static std::uint8_t sign_bit(int s) { return s < 0 ? kNegative : s == 0 ? kZero : kPositive; }
    static std::uint8_t negated(std::uint8_t s) {
        return static_cast<std::uint8_t>((s & kZero) | ((s & kNegative) ? kPositive : 0) | ((s & kPositive) ? kNegative : 0));
    }
    // The signs a + b can take, and a·b.
    static std::uint8_t sum_signs(std::uint8_t a, std::uint8_t b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (!(a & (1 << i)) || !(b & (1 << j))) continue;
                const int x = i - 1, y = j - 1;
                r |= x == -y && x != 0 ? kAnySign : sign_bit(x + y);
            }
        return r;
    }
    static std::uint8_t product_signs(std::uint8_t a, std::uint8_t b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if ((a & (1 << i)) && (b & (1 << j))) r |= sign_bit((i - 1) * (j - 1));
        return r;
    }

    // The reading of a part, by the domains of its symbols, the signs of its
    // constants and those that sums, products, powers and the real functions
    // keep. Called on parts of at most kMaxUndefinedBaseNodes nodes, so the
    // recursion is as shallow.
    RealPart read_real_part(ExprId e, const FactsCache& facts) {
        using K = RealPart::Kind;
        const ExprData& d = pool.node(e);
        switch (kernel::tag_of(d)) {
            case Tag::Integer: return real_part(sign_bit(sgn(std::get<kernel::Integer>(d).value)));
            case Tag::Rational: return real_part(sign_bit(sgn(std::get<kernel::Rational>(d).value)));
            case Tag::Float: {
                const auto& v = std::get<kernel::Float>(d).value;
                if (v.is_nan()) return other_part();
                return real_part(sign_bit(mpfr_sgn(v.get())));
            }
            case Tag::Symbol: {
                if (pool.is_imaginary_unit(e)) return imaginary_part(kPositive);
                if (kernel::is_infinity_symbol(pool, e)) return other_part();
                switch (std::get<kernel::Symbol>(d).domain) {
                    case kernel::Domain::Positive: return real_part(kPositive);
                    case kernel::Domain::NonNegative: return real_part(kZero | kPositive);
                    case kernel::Domain::NonZero: return real_part(kNegative | kPositive);
                    case kernel::Domain::Complex: return other_part();
                    default: return real_part(kAnySign);
                }
            }
            default: break;
        }
        if (facts.at(e).constant) {
            switch (zero().constant_sign(e)) {
                case Sign::Negative: return real_part(kNegative);
                case Sign::Zero: return real_part(kZero);
                case Sign::Positive: return real_part(kPositive);
                case Sign::NonReal:
                case Sign::Unknown: break;
            }
            switch (zero().real_part_sign(e)) {
                case Sign::Negative: return other_part(kNegative);
                case Sign::Zero: return other_part(kZero);
                case Sign::Positive: return other_part(kPositive);
                default: return other_part();
            }
        }
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            RealPart r{K::Real, kZero, kZero};
            bool imaginary = true;
            for (ExprId t : a->terms) {
                const RealPart p = read_real_part(t, facts);
                r.re_signs = sum_signs(r.re_signs, p.re_signs);
                if (p.kind != K::Real) r.kind = K::Other;
                if (p.kind != K::Imaginary) imaginary = false;
                r.signs = sum_signs(r.signs, p.signs);
            }
            if (imaginary) return imaginary_part(r.signs);
            if (r.kind == K::Real) return real_part(r.re_signs);
            return other_part(r.re_signs);
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            std::uint8_t signs = kPositive;
            int units = 0;
            for (ExprId f : m->factors) {
                const RealPart p = read_real_part(f, facts);
                if (p.kind == K::Other) return other_part();
                units += p.kind == K::Imaginary;
                signs = product_signs(signs, p.signs);
            }
            // i·i = -1.
            if ((units / 2) % 2 == 1) signs = negated(signs);
            return units % 2 == 0 ? real_part(signs) : imaginary_part(signs);
        }
        if (const auto* pw = std::get_if<kernel::Pow>(&d)) {
            const RealPart b = read_real_part(pw->base, facts);
            if (b.kind != K::Real) return other_part();
            if (const auto* n = std::get_if<kernel::Integer>(&pool.node(pw->exp))) {
                const std::uint8_t nonzero = b.signs & static_cast<std::uint8_t>(~kZero);
                const std::uint8_t zero_part = sgn(n->value) > 0 ? (b.signs & kZero) : 0;
                if (mpz_even_p(n->value.get_mpz_t()))
                    return real_part(static_cast<std::uint8_t>((nonzero ? kPositive : 0) | zero_part));
                return real_part(static_cast<std::uint8_t>(nonzero | zero_part));
            }
            // A real power of a base that is never negative.
            if ((b.signs & kNegative) == 0 && read_real_part(pw->exp, facts).kind == K::Real)
                return real_part(b.signs == kPositive ? kPositive : static_cast<std::uint8_t>(b.signs | kPositive));
            return other_part();
        }
        if (const auto* fn = std::get_if<kernel::Func>(&d); fn != nullptr && fn->args.size() == 1) {
            const Head head = pool.head(e);
            const RealPart u = read_real_part(fn->args[0], facts);
            if (head == Head::Abs)
                return real_part(u.kind != K::Other && !(u.signs & kZero) ? kPositive : kZero | kPositive);
            if (u.kind != K::Real) return other_part();
            switch (head) {
                case Head::Exp:
                case Head::Cosh:
                case Head::Erfc: return real_part(kPositive);
                // Odd and increasing through 0.
                case Head::Sinh:
                case Head::Tanh:
                case Head::Atan:
                case Head::Erf:
                case Head::Sign:
                case Head::Asinh: return real_part(u.signs);
                case Head::Sqrt:
                    if ((u.signs & kNegative) == 0) return real_part(u.signs);
                    break;
                case Head::Sin:
                case Head::Cos:
                case Head::Floor:
                case Head::Ceil:
                case Head::Round:
                case Head::Gamma: return real_part(kAnySign);
                case Head::Log:
                case Head::Ln:
                    if (u.signs == kPositive) return real_part(kAnySign);
                    break;
                default: break;
            }
            return other_part();
        }
        return other_part();
    }

    // Whether Re u > 0 for every value of the symbols of a small part u:
    // where 0^u is 0.
    bool real_part_positive(ExprId u, const FactsCache& facts) {
        if (facts.at(u).size > kMaxUndefinedBaseNodes) return false;
        return read_real_part(u, facts).re_signs == kPositive;
    }

    // What the node itself, its children aside, is: undefined, in doubt,
    // or neither. Called with the facts of its children in `facts`.
    enum class Own : std::uint8_t { Fine, Undefined, Doubtful };
    static Own own_of(bool undefined) { return undefined ? Own::Undefined : Own::Fine; }
    static Own own_of(Vanishing v) {
        return v == Vanishing::Everywhere ? Own::Undefined : v == Vanishing::Open ? Own::Doubtful : Own::Fine;
    }

    Own own_status(ExprId id, const ExprData& d, const FactsCache& facts) {
        auto constant = [&](ExprId k) { return facts.at(k).constant; };
        switch (kernel::tag_of(d)) {
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                if (constant(p.base)) {
                    if (constant(p.exp)) return own_of(own_undefined(id, d, facts));
                    // 0^u is 0 only where Re u > 0: a base that may be 0
                    // under an exponent with symbols keeps the power unless
                    // that holds for every value of them.
                    if (auto r = kernel::as_rational(pool, p.base); r && sgn(*r) != 0) return Own::Fine;
                    if (own_undefined(id, d, facts)) return Own::Undefined;
                    if (constant_zero(p.base) == ZeroAnswer::NonZero || real_part_positive(p.exp, facts))
                        return Own::Fine;
                    return Own::Doubtful;
                }
                // A base with symbols that is 0 at every value of them, or
                // may be, leaves the power as 0 to that exponent.
                if (constant(p.exp) && is_number(pool.node(p.exp)))
                    return negative_constant(p.exp) ? own_of(vanishing(p.base, facts)) : Own::Fine;
                const Vanishing v = vanishing(p.base, facts);
                if (v == Vanishing::NotEverywhere) return Own::Fine;
                if (constant(p.exp)) {
                    if (negative_constant(p.exp) || no_power_of_zero(p.exp)) return own_of(v);
                    if (auto r = rational_value(p.exp); r && sgn(*r) >= 0) return Own::Fine;
                    return zero().real_part_sign(p.exp) == Sign::Positive ? Own::Fine : Own::Doubtful;
                }
                if (real_part_positive(p.exp, facts)) return Own::Fine;
                return v == Vanishing::Everywhere && no_power_of_zero_everywhere(p.exp, facts) ? Own::Undefined
                                                                                              : Own::Doubtful;
            }
            case Tag::Func: {
                const auto& fn = std::get<kernel::Func>(d);
                if (std::all_of(fn.args.begin(), fn.args.end(), constant)) return own_of(own_undefined(id, d, facts));
                const PoleFacts* pf = kernel::poles_of(pool.head(id), fn.args.size());
                if (pf == nullptr) return Own::Fine;
                // A pole at 0 of the argument (log) is a base like those of
                // the negative powers.
                if (pf->at_zero()) return own_of(vanishing(fn.args[0], facts));
                return own_of(pole_vanishing(*pf, fn, facts));
            }
            default: return own_of(own_undefined(id, d, facts));
        }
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
                    if (!constant(p.exp)) {
                        auto r = kernel::as_rational(pool, p.base);
                        if (r && sgn(*r) != 0) return false;
                        return no_power_of_zero_everywhere(p.exp, facts) && constant_zero(p.base) == ZeroAnswer::Zero;
                    }
                    if (negative_constant(p.exp)) return constant_zero(p.base) == ZeroAnswer::Zero;
                    // Other exponents are asked about only for a base that is 0.
                    if (is_number(pool.node(p.exp)) || constant_zero(p.base) != ZeroAnswer::Zero) return false;
                    return no_power_of_zero(p.exp);
                }
                // A base with symbols is looked at in own_status.
                return false;
            }
            case Tag::Func: {
                // The poles of constant arguments; arguments with symbols
                // are looked at in own_status.
                const auto& fn = std::get<kernel::Func>(d);
                const PoleFacts* pf = kernel::poles_of(pool.head(id), fn.args.size());
                if (pf == nullptr || !std::all_of(fn.args.begin(), fn.args.end(), constant)) return false;
                const auto& a = fn.args;
                auto is_one = [&](ExprId e) {
                    auto v = rational_value(e);
                    return v && *v == 1;
                };
                auto at_root = [&](ExprId u) { return off_root(*pf, u) == Check::Fails; };
                switch (pf->kind) {
                    case PoleKind::Root: return !pf->distribution && at_root(a[0]);
                    case PoleKind::NonPositiveInteger: {
                        auto v = rational_value(a[0]);
                        return v && is_gamma_pole(*v);
                    }
                    case PoleKind::BothZero:
                        return zero_answer(a[0]) == ZeroAnswer::Zero && zero_answer(a[1]) == ZeroAnswer::Zero;
                    case PoleKind::UnitParameter: return is_one(a[1]) && at_root(a[0]);
                    case PoleKind::ThirdKind:
                        return ((is_one(a[0]) || is_one(a[2])) && at_root(a[1])) ||
                               zero_answer(pi_pole_factor(a[0], a[1])) == ZeroAnswer::Zero;
                    case PoleKind::None: break;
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
        if (f.undefined) return f;
        // A constant whose shape shows its sign has a value.
        if (f.constant) {
            f.sign = static_cast<std::int8_t>(
                own_shape_sign(pool, id, d, [&](ExprId k) { return static_cast<int>(facts.at(k).sign); }));
            if (f.sign != 0) return f;
        }
        switch (own_status(id, d, facts)) {
            case Own::Fine: break;
            case Own::Undefined: f.undefined = true; break;
            case Own::Doubtful: f.doubtful = true; break;
        }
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

    // What a proof finds of one condition on a constant whose parts have
    // values: it holds, it fails (decided), or it is left open.
    enum class Check : std::uint8_t { Holds, Fails, Open };
    static bool shown(Check c) { return c == Check::Holds; }

    std::optional<ball::ArbBall> ball_of(ExprId c, int level) { return proof_balls(pool).value(c, level); }
    // The real ball of a constant where it has one, else its complex ball:
    // tanh(i), |1 - i| and asin(2) have none on the line.
    std::optional<ComplexBall> cball_of(ExprId c, int level) { return proof_balls(pool).complex_value(c, level); }

    static std::optional<ComplexBall> apply(Head head, const ComplexBall& b) {
        return complex_ball::function(head, std::span<const ComplexBall>(&b, 1));
    }
    static std::optional<ComplexBall> minus_one(const ComplexBall& b) {
        return complex_ball::sub(b, complex_ball::constant(1, b.prec()));
    }

    // Whether a constant is nonzero: a ball that excludes 0 at one of the
    // precisions, raised while the ball is finite and holds 0, else the
    // exact decision. `ball_at` gives its ball at a level (nothing where it
    // has none) and `build` the node the decision is asked of.
    template <class BallAt, class Build>
    Check nonzero_by(BallAt&& ball_at, Build&& build) {
        for (int level = 0; level < kProofLevels; ++level) {
            std::optional<ComplexBall> b = ball_at(level);
            if (!b || !b->finite()) break;
            if (b->excludes_zero()) return Check::Holds;
        }
        switch (zero().decide(build())) {
            case ZeroAnswer::Zero: return Check::Fails;
            case ZeroAnswer::NonZero: return Check::Holds;
            case ZeroAnswer::Unknown: break;
        }
        return Check::Open;
    }

    Check nonzero(ExprId c) {
        if (auto v = kernel::as_rational(pool, c)) return sgn(*v) != 0 ? Check::Holds : Check::Fails;
        if (shape_sign(c) != 0) return Check::Holds;
        // A head with one zero is 0 exactly at that argument: the balls of
        // acos(3), which hold both sides of the cut, straddle 0.
        if (auto u = unary_arg(c); u && kernel::head_facts(pool.head(c)).sole_zero) {
            const int z = *kernel::head_facts(pool.head(c)).sole_zero;
            if (auto r = kernel::as_rational(pool, *u)) return *r != z ? Check::Holds : Check::Fails;
            if (z == 0)
                if (const Check at = nonzero(*u); at != Check::Open) return at;
        }
        return nonzero_by([&](int level) { return cball_of(c, level); }, [&] { return c; });
    }

    std::optional<ExprId> unary_arg(ExprId c) const {
        const auto* f = std::get_if<kernel::Func>(&pool.node(c));
        if (f == nullptr || f->args.size() != 1) return std::nullopt;
        return f->args[0];
    }

    // The ball of f(c) from that of c.
    template <class F>
    auto ball_map(ExprId c, F&& f) {
        return [this, c, f](int level) -> std::optional<ComplexBall> {
            auto b = cball_of(c, level);
            if (!b) return std::nullopt;
            return f(*b);
        };
    }
    auto function_ball(ExprId c, Head head) {
        return ball_map(c, [head](const ComplexBall& b) { return apply(head, b); });
    }

    // Whether a constant has a real ball: then it is real, off the poles
    // of tanh and atan.
    bool real_ball(ExprId c) {
        if (shape_sign(c) != 0) return true;
        auto b = ball_of(c, 0);
        return b && finite_ball(*b);
    }

    // Whether the root condition of a pole is nonzero at an argument (off
    // the pole), 0 there (decided), or open: exactly at a rational, else by
    // a ball of the condition, the real line for a head whose poles are off
    // it, or the exact decision. An argument with symbols has no ball and
    // goes to the decision, over the normal form with its symbols.
    Check off_root(const PoleFacts& pf, ExprId u) {
        if (auto r = kernel::as_rational(pool, u)) return rational_at_root(pf, *r) ? Check::Fails : Check::Holds;
        if (pf.at_zero()) return nonzero(u);
        if (pf.off_line && real_ball(u)) return Check::Holds;
        return nonzero_by(ball_map(u, [&pf](const ComplexBall& b) { return root_condition_ball(pf, b); }),
                          [&] { return root_condition(pool, pf, u); });
    }

    // m - 1 or the root condition at phi (cos(phi)) nonzero: off the pole of
    // 1/cos that F(phi, m) and Pi(n, phi, m) have at m = 1.
    bool off_unit_pole(const PoleFacts& pf, ExprId phi, ExprId m) {
        if (shown(nonzero_by(ball_map(m, minus_one), [&] { return pool.add({m, pool.integer(-1)}); }))) return true;
        return shown(off_root(pf, phi));
    }

    // Whether a constant gamma argument is off 0, -1, -2, ...: an exact
    // rational that is none of them, a ball that holds none or lies off the
    // line, or a value decided positive or off the line.
    bool gamma_argument_off_poles(ExprId a) {
        if (auto v = kernel::as_rational(pool, a)) return !is_gamma_pole(*v);
        for (int level = 0; level < kProofLevels; ++level) {
            auto b = cball_of(a, level);
            if (!b || !b->finite()) break;
            if (ball_off_gamma_poles(b->re) || ball_excludes_zero(b->im)) return true;
        }
        if (auto v = rational_value(a)) return !is_gamma_pole(*v);
        const Sign s = zero().constant_sign(a);
        return s == Sign::Positive || s == Sign::NonReal;
    }

    // b^e has its principal value where b is not 0, 0^e is 0 where Re e > 0
    // and 0^0 is 1; any other power of 0 has none.
    bool power_has_value(const kernel::Pow& p) {
        if (auto r = kernel::as_rational(pool, p.exp)) return sgn(*r) >= 0 || shown(nonzero(p.base));
        if (auto b = cball_of(p.base, 0); b && b->excludes_zero()) return true;
        if (auto e = cball_of(p.exp, 0); e && e->finite() && mpfr_sgn(e->re.lo_down().get()) > 0) return true;
        if (shown(nonzero(p.base))) return true;
        if (auto r = rational_value(p.exp); r && sgn(*r) >= 0) return true;
        return zero().real_part_sign(p.exp) == Sign::Positive;
    }

    bool function_has_value(Head head, const kernel::Func& f) {
        const auto& a = f.args;
        const PoleFacts* pf = kernel::poles_of(head, a.size());
        if (pf == nullptr) return true;
        switch (pf->kind) {
            case PoleKind::Root: return shown(off_root(*pf, a[0]));
            case PoleKind::NonPositiveInteger: return gamma_argument_off_poles(a[0]);
            case PoleKind::BothZero: return shown(nonzero(a[0])) || shown(nonzero(a[1]));
            case PoleKind::UnitParameter: return off_unit_pole(*pf, a[0], a[1]);
            case PoleKind::ThirdKind: {
                // 1 - n·sin(phi)^2 nonzero covers n = 1, where it is cos^2.
                auto end_ball = [&](int level) -> std::optional<ComplexBall> {
                    auto n = cball_of(a[0], level), phi = cball_of(a[1], level);
                    if (!n || !phi) return std::nullopt;
                    return third_kind_end_ball(*n, *phi);
                };
                return shown(nonzero_by(end_ball, [&] { return pi_pole_factor(a[0], a[1]); })) &&
                       off_unit_pole(*pf, a[1], a[2]);
            }
            case PoleKind::None: break;
        }
        return true;
    }

    // Whether a constant node has a value, its parts having theirs.
    bool own_has_value(ExprId id, const ExprData& d) {
        switch (kernel::tag_of(d)) {
            case Tag::Pow: return power_has_value(std::get<kernel::Pow>(d));
            case Tag::Func: return function_has_value(pool.head(id), std::get<kernel::Func>(d));
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float:
            case Tag::Symbol:
            case Tag::Add:
            case Tag::Mul: return true;
            default: return false;
        }
    }

    // Proves the nodes under root that no proof settled yet, children
    // first, until one has no proven value; `facts` holds them all and root
    // is not undefined. A node has a proven value when it is neither
    // undefined nor in doubt, its children have theirs and, for a constant,
    // its own condition is shown.
    bool walk_proof(ExprId root, FactsCache& facts) {
        WalkScope walking;
        bool ok = true;
        std::array<ExprId, 2> pair{};
        post_order(
            root, pool, [&](ExprId id) { return facts.proof(id).has_value(); },
            [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
            [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
                const Facts f = facts.at(id);
                ok = !f.undefined && !f.doubtful &&
                     std::all_of(kids.begin(), kids.end(), [&](ExprId k) { return *facts.proof(k); }) &&
                     (!f.constant || f.sign != 0 || own_has_value(id, node));
                facts.set_proof(id, ok);
                return ok;
            });
        // A part without a proven value leaves every node above it without.
        if (!ok && !facts.proof(root)) facts.set_proof(root, false);
        return *facts.proof(root);
    }

    // Whether root has a value: proven for every constant part, and for the
    // parts with symbols neither known undefined nor in doubt.
    bool has_value(ExprId root) {
        FactsCache* facts = nullptr;
        if (auto cached = cached_undefined(root, pool, facts); cached && *cached) return false;
        return has_value(root, *facts);
    }

    // The same with the cache taken: it is brought within its bounds only
    // as a question starts, so that nothing walked is lost in the middle.
    bool has_value(ExprId root, FactsCache& facts) {
        if (facts_at(root, facts).undefined) return false;
        if (auto p = facts.proof(root)) return *p;
        return walk_proof(root, facts);
    }

    // The facts of a node, walked first when the cache does not hold them
    // (a node inside a piecewise branch, which the walks do not enter).
    Facts facts_at(ExprId id, FactsCache& facts) {
        if (!facts.contains(id)) walk_undefined(id, facts);
        return facts.at(id);
    }

    // The generic question of a node with symbols, its children aside.
    bool own_defined(ExprId id, const ExprData& d, FactsCache& facts) {
        auto nonzero_part = [&](ExprId e) { return zero_answer(e) == ZeroAnswer::NonZero; };
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: return !kernel::is_infinity_symbol(pool, id);
            case Tag::Float: return !is_infinite_float(d);
            case Tag::BigO: return false;
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                const bool constant_exp = facts_at(p.exp, facts).constant;
                auto r = constant_exp ? rational_value(p.exp) : std::nullopt;
                // 0 to a positive number is 0 and 0^0 is 1; 0^u is 0 where
                // Re u > 0; any other power of 0 has no value.
                return (r && sgn(*r) >= 0) || nonzero_part(p.base) ||
                       (!constant_exp && real_part_positive(p.exp, facts));
            }
            case Tag::Func: {
                // gamma of an argument with symbols is taken at a generic
                // value of them; every other pole condition is decided
                // away over the normal form with the symbols.
                const Head head = pool.head(id);
                const auto& f = std::get<kernel::Func>(d);
                const PoleFacts* pf = kernel::poles_of(head, f.args.size());
                if (pf != nullptr && pf->kind == PoleKind::NonPositiveInteger) return true;
                return function_has_value(head, f);
            }
            default: return true;
        }
    }

    Definedness decide(ExprId root) {
        FactsCache* facts = nullptr;
        if (auto cached = cached_undefined(root, pool, facts)) {
            if (*cached) return Definedness::Undefined;
        } else if (walk_undefined(root, *facts)) {
            return Definedness::Undefined;
        }
        if (auto it = defined.find(root); it == defined.end()) {
            // The decisions asked below are of parts this walk reads itself.
            WalkScope walking;
            bool all = true;
            // A constant part is a leaf here: its proof answers for it.
            auto constant_part = [&](ExprId id) { return facts_at(id, *facts).constant; };
            post_order(
                root, pool, [&](ExprId id) { return defined.contains(id); },
                [&](ExprId id, const ExprData& d, std::vector<ExprId>& out) -> const std::vector<ExprId>& {
                    out.clear();
                    if (!constant_part(id)) out = kernel::children(d, kernel::Through::Every);
                    return out;
                },
                [&](ExprId id, const ExprData& d, std::span<const ExprId> kids) {
                    bool ok = false;
                    if (constant_part(id)) {
                        ok = has_value(id, *facts);
                    } else {
                        const Facts f = facts->at(id);
                        ok = !f.undefined && !f.doubtful &&
                             std::all_of(kids.begin(), kids.end(), [&](ExprId k) { return defined.at(k); }) &&
                             own_defined(id, d, *facts);
                    }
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
bool DefinednessDecider::has_value(ExprId e) { return state_->has_value(e); }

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

bool no_value_before_deciding(ExprId e, const ExprPool& pool) { return t_walking == 0 && !has_value(e, pool); }

bool deciding_inside_walk() { return t_walking != 0; }

bool proven_constant_off_zero(ExprId e, const ExprPool& pool) {
    FactsCache& facts = facts_of(pool);
    const auto f = facts.find(e);
    if (!f || !f->constant || f->undefined || facts.proof(e) != std::optional<bool>(true)) return false;
    auto b = proof_balls(pool).complex_value(e, 0);
    return b && b->finite() && b->excludes_zero();
}

bool has_value(ExprId e, const ExprPool& pool) {
    const Tag tag = pool.tag(e);
    if (tag == Tag::Integer || tag == Tag::Rational) return true;
    // The proofs, as the facts, are kept per thread.
    DefinednessState state(pool);
    return state.has_value(e);
}

bool known_undefined(ExprId e, const ExprPool& pool) {
    // What the walk learns is kept per thread, so a state on the stack
    // loses nothing but the zero decisions of constants, which are rare.
    FactsCache* facts = nullptr;
    if (auto cached = DefinednessState::cached_undefined(e, pool, facts)) return *cached;
    DefinednessState state(pool);
    return state.walk_undefined(e, *facts);
}

}  // namespace quenlith::zero
