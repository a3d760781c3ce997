#include "kernel/pool.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <random>

namespace quenlith::kernel {

namespace {

std::uint64_t random_key() {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ 0x9e3779b97f4a7c15ULL;
}

constexpr std::uint64_t kSlotsInFirstBucket = 1ULL << 10;

}  // namespace

namespace {
std::atomic<std::uint64_t> next_pool_serial{1};
}  // namespace

ExprPool::ExprPool()
    : hash_key_(random_key()),
      serial_(next_pool_serial.fetch_add(1, std::memory_order_relaxed)),
      index_(0, IdHash{}, IdEq{this}) {}

ExprPool::~ExprPool() {
    std::uint64_t n = count_.load(std::memory_order_acquire);
    for (int b = 0; b < kBucketCount; ++b) {
        Slot* bucket = buckets_[b].load(std::memory_order_acquire);
        if (bucket == nullptr) continue;
        std::uint64_t size = kSlotsInFirstBucket << b;
        std::uint64_t first = (kSlotsInFirstBucket << b) - kSlotsInFirstBucket;
        std::uint64_t used = n > first ? std::min(size, n - first) : 0;
        for (std::uint64_t i = 0; i < used; ++i) bucket[i].~Slot();
        std::allocator<Slot>().deallocate(bucket, size);
    }
}

void ExprPool::out_of_range() { panic("ExprPool: ExprId out of range"); }

bool ExprPool::IdEq::operator()(const Entry& a, const Probe& p) const {
    return a.hash32 == static_cast<std::uint32_t>(p.hash) && node_eq(pool->slot_unchecked(a.id).data, *p.data);
}

bool ExprPool::is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

std::uint8_t ExprPool::compute_commutative(const ExprData& d) const {
    std::uint64_t n = count_.load(std::memory_order_acquire);
    std::uint8_t result = 1;
    auto child = [&](ExprId c) {
        if (result == 0) return;
        if (c >= n) {
            result = 2;
            return;
        }
        std::uint8_t f = slot_unchecked(c).commutative;
        if (f == 0) result = 0;
        else if (f == 2) result = 2;
    };
    switch (tag_of(d)) {
        case Tag::Symbol: return std::get<Symbol>(d).commutative ? 1 : 0;
        case Tag::Integer:
        case Tag::Rational:
        case Tag::Float: return 1;
        case Tag::Add: for (ExprId c : std::get<Add>(d).terms) child(c); break;
        case Tag::Mul: for (ExprId c : std::get<Mul>(d).factors) child(c); break;
        case Tag::Func: for (ExprId c : std::get<Func>(d).args) child(c); break;
        case Tag::Predicate: for (ExprId c : std::get<Predicate>(d).args) child(c); break;
        case Tag::Piecewise: {
            const auto& p = std::get<Piecewise>(d);
            for (auto [c, v] : p.branches) {
                child(c);
                child(v);
            }
            child(p.default_value);
            break;
        }
        case Tag::Pow: child(std::get<Pow>(d).base); child(std::get<Pow>(d).exp); break;
        case Tag::Forall: child(std::get<Forall>(d).var); child(std::get<Forall>(d).body); break;
        case Tag::Exists: child(std::get<Exists>(d).var); child(std::get<Exists>(d).body); break;
        case Tag::BigO: child(std::get<BigO>(d).arg); break;
        case Tag::RootSum: child(std::get<RootSum>(d).poly); child(std::get<RootSum>(d).summand); break;
    }
    // An unknown child (an id not yet in the pool) is only decisive when no
    // child already answered false.
    return result;
}

bool is_zero_to_negative_power_node(const ExprData& d, const ExprPool& pool) {
    const auto* p = std::get_if<Pow>(&d);
    if (p == nullptr) return false;
    const auto* b = std::get_if<Integer>(&pool.node(p->base));
    if (b == nullptr || sgn(b->value) != 0) return false;
    const ExprData& e = pool.node(p->exp);
    if (const auto* i = std::get_if<Integer>(&e)) return sgn(i->value) < 0;
    if (const auto* q = std::get_if<Rational>(&e)) return sgn(q->value) < 0;
    if (const auto* f = std::get_if<Float>(&e)) return mpfr_sgn(f->value.get()) < 0 && !mpfr_nan_p(f->value.get());
    return false;
}

std::uint8_t ExprPool::compute_zero_division(const ExprData& d) const {
    std::uint64_t n = count_.load(std::memory_order_acquire);
    std::uint8_t result = 0;
    auto over = [&](const std::vector<ExprId>& kids) {
        for (ExprId c : kids) {
            if (c >= n) return std::uint8_t{2};
            if (std::uint8_t f = slot_unchecked(c).zero_division; f != 0) result = f;
            if (result == 1) return result;
        }
        return result;
    };
    switch (tag_of(d)) {
        case Tag::Add: return over(std::get<Add>(d).terms);
        case Tag::Mul: return over(std::get<Mul>(d).factors);
        case Tag::Func: return over(std::get<Func>(d).args);
        case Tag::Pow: {
            const auto& p = std::get<Pow>(d);
            if (p.base >= n || p.exp >= n) return 2;
            if (is_zero_to_negative_power_node(d, *this)) return 1;
            std::uint8_t b = slot_unchecked(p.base).zero_division, e = slot_unchecked(p.exp).zero_division;
            if (b == 1 || e == 1) return 1;
            return b == 2 || e == 2 ? 2 : 0;
        }
        default: return 0;
    }
}

ExprId ExprPool::intern(ExprData node) const {
    std::uint64_t h = node_hash(node, hash_key_);
    std::unique_lock lock(index_mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) {
        panic("ExprPool index Mutex poisoned: " + poison_text_);
    }
    try {
        if (!index_.empty()) {
            auto it = index_.find(Probe{&node, h});
            if (it != index_.end()) return it->id;
        }
        std::uint64_t n = count_.load(std::memory_order_relaxed);
        if (n >= (1ULL << 32)) panic("ExprPool: more than 2^32 nodes");
        // Every step that can fail comes before the node is published, so a
        // failure leaves the store and the index in agreement.
        index_.reserve(index_.size() + 1);
        std::uint64_t pos = n + kSlotsInFirstBucket;
        int high = 63 - std::countl_zero(pos);
        int b = high - kFirstBucketBits;
        Slot* bucket = buckets_[b].load(std::memory_order_relaxed);
        if (bucket == nullptr) {
            bucket = std::allocator<Slot>().allocate(kSlotsInFirstBucket << b);
            buckets_[b].store(bucket, std::memory_order_release);
        }
        std::uint8_t comm = compute_commutative(node);
        std::uint8_t zero_division = compute_zero_division(node);
        new (&bucket[pos - (1ULL << high)]) Slot{std::move(node), h, comm, zero_division};
        count_.store(n + 1, std::memory_order_release);
        ExprId id = static_cast<ExprId>(n);
        index_.insert(Entry{id, static_cast<std::uint32_t>(h)});
        return id;
    } catch (const std::exception& e) {
        poison_text_ = e.what();
        poisoned_.store(true, std::memory_order_release);
        throw;
    }
}

bool ExprPool::walk_commutative(ExprId expr) const {
    // Explicit stack with a memo: deep and heavily shared expressions alike.
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        const Slot& s = slot(id);
        if (s.commutative == 1) continue;
        if (s.commutative == 0) return false;
        if (!seen.insert(id).second) continue;
        const ExprData& d = s.data;
        auto push = [&](ExprId c) { stack.push_back(c); };
        switch (tag_of(d)) {
            case Tag::Symbol: if (!std::get<Symbol>(d).commutative) return false; break;
            case Tag::Integer: case Tag::Rational: case Tag::Float: break;
            case Tag::Add: for (auto c : std::get<Add>(d).terms) push(c); break;
            case Tag::Mul: for (auto c : std::get<Mul>(d).factors) push(c); break;
            case Tag::Func: for (auto c : std::get<Func>(d).args) push(c); break;
            case Tag::Predicate: for (auto c : std::get<Predicate>(d).args) push(c); break;
            case Tag::Piecewise:
                for (auto [c, v] : std::get<Piecewise>(d).branches) { push(c); push(v); }
                push(std::get<Piecewise>(d).default_value);
                break;
            case Tag::Pow: push(std::get<Pow>(d).base); push(std::get<Pow>(d).exp); break;
            case Tag::Forall: push(std::get<Forall>(d).var); push(std::get<Forall>(d).body); break;
            case Tag::Exists: push(std::get<Exists>(d).var); push(std::get<Exists>(d).body); break;
            case Tag::BigO: push(std::get<BigO>(d).arg); break;
            case Tag::RootSum: push(std::get<RootSum>(d).poly); push(std::get<RootSum>(d).summand); break;
        }
    }
    return true;
}

bool has_noncommutative_symbol(ExprId expr, const ExprPool& pool) { return !pool.is_commutative(expr); }

// ---- constructors ----

ExprId ExprPool::integer(std::int32_t n) const { return intern(Integer{mpz_class(static_cast<long>(n))}); }

ExprId ExprPool::integer_i64(std::int64_t n) const {
    mpz_class z;
    if (n < 0) {
        mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(0) - static_cast<unsigned long>(n));
        mpz_neg(z.get_mpz_t(), z.get_mpz_t());
    } else {
        mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(n));
    }
    return intern(Integer{std::move(z)});
}

ExprId ExprPool::integer_big(mpz_class n) const { return intern(Integer{std::move(n)}); }

ExprId ExprPool::rational_big(mpz_class p, mpz_class q) const {
    if (q == 0) panic("division by zero");
    mpq_class r;
    mpz_swap(mpq_numref(r.get_mpq_t()), p.get_mpz_t());
    mpz_swap(mpq_denref(r.get_mpq_t()), q.get_mpz_t());
    r.canonicalize();
    return intern(Rational{std::move(r)});
}

ExprId ExprPool::rational(std::int32_t p, std::int32_t q) const {
    return rational_big(mpz_class(static_cast<long>(p)), mpz_class(static_cast<long>(q)));
}

namespace {
mpz_class mpz_from_i64(std::int64_t n) {
    mpz_class z;
    if (n < 0) {
        mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(0) - static_cast<unsigned long>(n));
        mpz_neg(z.get_mpz_t(), z.get_mpz_t());
    } else {
        mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(n));
    }
    return z;
}
}  // namespace

ExprId ExprPool::rational_i64(std::int64_t p, std::int64_t q) const {
    return rational_big(mpz_from_i64(p), mpz_from_i64(q));
}

ExprId ExprPool::neg_rational(const mpz_class& p, mpz_class q) const {
    mpz_class np = -p;
    return rational_big(std::move(np), std::move(q));
}

namespace {
void check_precision(std::uint32_t prec) {
    if (prec == 0) panic("precision out of range");
    if (prec >= (1u << 31)) panic("overflow");
    if (prec > kMaxFloatPrecision) panic("precision out of range");
}
}  // namespace

ExprId ExprPool::float_(double x, std::uint32_t prec) const {
    check_precision(prec);
    return intern(Float{prec, MpFloat(x, static_cast<mpfr_prec_t>(prec))});
}

ExprId ExprPool::float_mp(const MpFloat& value, std::uint32_t prec) const {
    check_precision(prec);
    MpFloat v(static_cast<mpfr_prec_t>(prec));
    mpfr_set(v.get(), value.get(), MPFR_RNDN);
    return intern(Float{prec, std::move(v)});
}

ExprId ExprPool::symbol(std::string_view name, Domain domain) const {
    return intern(Symbol{std::string(name), domain, true});
}
ExprId ExprPool::symbol_owned(std::string name, Domain domain) const {
    return intern(Symbol{std::move(name), domain, true});
}
ExprId ExprPool::pos_infinity() const { return symbol("\u221e", Domain::Positive); }
ExprId ExprPool::imaginary_unit() const { return symbol("I", Domain::Complex); }
bool ExprPool::is_imaginary_unit(ExprId id) const {
    const auto* s = std::get_if<Symbol>(&node(id));
    return s != nullptr && s->name == "I" && s->domain == Domain::Complex;
}

ExprId ExprPool::add(std::vector<ExprId> terms) const {
    // Most callers hand over terms already in order.
    if (!std::is_sorted(terms.begin(), terms.end())) std::sort(terms.begin(), terms.end());
    return intern(Add{std::move(terms)});
}

ExprId ExprPool::mul(std::vector<ExprId> factors) const {
    bool all = true;
    for (ExprId f : factors) {
        if (!is_commutative(f)) {
            all = false;
            break;
        }
    }
    if (all && !std::is_sorted(factors.begin(), factors.end())) std::sort(factors.begin(), factors.end());
    return intern(Mul{std::move(factors)});
}

ExprId ExprPool::pow(ExprId base, ExprId exp) const { return intern(Pow{base, exp}); }
ExprId ExprPool::func(std::string_view name, std::vector<ExprId> args) const {
    return intern(Func{std::string(name), std::move(args)});
}
ExprId ExprPool::func_string(const std::string& name, std::vector<ExprId> args) const {
    return intern(Func{name, std::move(args)});
}
ExprId ExprPool::func_owned(std::string name, std::vector<ExprId> args) const {
    return intern(Func{std::move(name), std::move(args)});
}
ExprId ExprPool::piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId default_value) const {
    return intern(Piecewise{std::move(branches), default_value});
}
ExprId ExprPool::forall(ExprId var, ExprId body) const { return intern(Forall{var, body}); }
ExprId ExprPool::exists(ExprId var, ExprId body) const { return intern(Exists{var, body}); }
ExprId ExprPool::big_o(ExprId arg) const { return intern(BigO{arg}); }
ExprId ExprPool::root_sum(ExprId poly, ExprId var, ExprId summand) const {
    return intern(RootSum{poly, var, summand});
}

ExprId ExprPool::lt(ExprId a, ExprId b) const { return predicate(PredicateKind::Lt, {a, b}); }
ExprId ExprPool::le(ExprId a, ExprId b) const { return predicate(PredicateKind::Le, {a, b}); }
ExprId ExprPool::gt(ExprId a, ExprId b) const { return predicate(PredicateKind::Gt, {a, b}); }
ExprId ExprPool::ge(ExprId a, ExprId b) const { return predicate(PredicateKind::Ge, {a, b}); }
ExprId ExprPool::pred_eq(ExprId a, ExprId b) const { return predicate(PredicateKind::Eq, {a, b}); }
ExprId ExprPool::pred_ne(ExprId a, ExprId b) const { return predicate(PredicateKind::Ne, {a, b}); }
ExprId ExprPool::pred_and(std::vector<ExprId> args) const { return predicate(PredicateKind::And, std::move(args)); }
ExprId ExprPool::pred_or(std::vector<ExprId> args) const { return predicate(PredicateKind::Or, std::move(args)); }
ExprId ExprPool::pred_not(ExprId a) const { return predicate(PredicateKind::Not, {a}); }
ExprId ExprPool::pred_true() const { return predicate(PredicateKind::True, {}); }
ExprId ExprPool::pred_false() const { return predicate(PredicateKind::False, {}); }
ExprId ExprPool::predicate(PredicateKind kind, std::vector<ExprId> args) const {
    return intern(Predicate{kind, std::move(args)});
}

}  // namespace quenlith::kernel
