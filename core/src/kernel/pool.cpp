#include "kernel/pool.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <thread>
#include <type_traits>

#include "base/cancel.hpp"
#include "kernel/views.hpp"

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

// The large blocks of storage of pools that ended, kept for the pools made
// after them: a new pool then writes pages that are mapped already instead of
// faulting in fresh ones, which costs a large pool about a tenth of its time.
// Blocks are cache-line aligned; only those of kShelfMinBytes or more are
// kept, and no more than kShelfMaxBytes in all.
constexpr std::size_t kShelfMinBytes = std::size_t{64} << 10;
constexpr std::size_t kShelfMaxBytes = std::size_t{32} << 20;
constexpr std::align_val_t kBlockAlign{64};

class Shelf {
public:
    void* take(std::size_t bytes) {
        if (bytes >= kShelfMinBytes) {
            std::lock_guard lock(mutex_);
            // The last one put back is the likeliest to be in the cache.
            for (std::size_t i = blocks_.size(); i-- > 0;) {
                if (blocks_[i].bytes != bytes) continue;
                void* p = blocks_[i].at;
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                held_ -= bytes;
                return p;
            }
        }
        return ::operator new(bytes, kBlockAlign);
    }
    void give(void* p, std::size_t bytes) noexcept {
        if (p == nullptr) return;
        if (bytes >= kShelfMinBytes) {
            std::lock_guard lock(mutex_);
            if (held_ + bytes <= kShelfMaxBytes && blocks_.size() < blocks_.capacity()) {
                blocks_.push_back({p, bytes});
                held_ += bytes;
                return;
            }
        }
        ::operator delete(p, bytes, kBlockAlign);
    }

private:
    struct Block {
        void* at;
        std::size_t bytes;
    };
    std::mutex mutex_;
    // Room for every block the bound lets in, so that putting one back
    // never allocates.
    std::vector<Block> blocks_ = [] {
        std::vector<Block> v;
        v.reserve(kShelfMaxBytes / kShelfMinBytes);
        return v;
    }();
    std::size_t held_ = 0;
};

// Never destroyed: a pool may end during the process's exit.
Shelf& shelf() {
    static Shelf* s = new Shelf;
    return *s;
}
}  // namespace

ExprPool::IndexTable::IndexTable(int bits)
    : shift(64 - bits),
      mask((std::uint64_t{1} << bits) - 1),
      entries(static_cast<std::atomic<std::uint64_t>*>(shelf().take((mask + 1) * sizeof(std::uint64_t)))) {
    static_assert(std::is_trivially_destructible_v<std::atomic<std::uint64_t>>);
    // The empty mark is 0: a table starts with every entry empty.
    std::uninitialized_value_construct_n(entries, mask + 1);
}

ExprPool::IndexTable::~IndexTable() { shelf().give(entries, (mask + 1) * sizeof(std::uint64_t)); }

namespace {
// A fresh pool's index: 2^kFirstIndexBits entries, grown at half full.
constexpr int kFirstIndexBits = 8;
// The entries of one cache line.
constexpr unsigned kIndexLine = 64 / sizeof(std::uint64_t);
}  // namespace

ExprPool::ExprPool() : hash_key_(random_key()), serial_(next_pool_serial.fetch_add(1, std::memory_order_relaxed)) {
    index_tables_.push_back(std::make_unique<IndexTable>(kFirstIndexBits));
    index_.store(index_tables_.back().get(), std::memory_order_release);
}

ExprPool::~ExprPool() {
    std::uint64_t n = count_.load(std::memory_order_acquire);
    for (int b = 0; b < kBucketCount; ++b) {
        Slot* bucket = buckets_[b].load(std::memory_order_acquire);
        if (bucket == nullptr) continue;
        std::uint64_t size = kSlotsInFirstBucket << b;
        std::uint64_t first = (kSlotsInFirstBucket << b) - kSlotsInFirstBucket;
        std::uint64_t used = n > first ? std::min(size, n - first) : 0;
        for (std::uint64_t i = 0; i < used; ++i) bucket[i].~Slot();
        free_bucket(bucket, b);
    }
    for (const ArenaBlock& a : arena_blocks_) shelf().give(a.ids, a.count * sizeof(ExprId));
}

ExprPool::Slot* ExprPool::allocate_bucket(int b) {
    static_assert(static_cast<std::size_t>(kBlockAlign) % kSlotAlign == 0);
    return static_cast<Slot*>(shelf().take(sizeof(Slot) * (kSlotsInFirstBucket << b)));
}

void ExprPool::free_bucket(Slot* bucket, int b) { shelf().give(bucket, sizeof(Slot) * (kSlotsInFirstBucket << b)); }

void ExprPool::out_of_range() { panic("ExprPool: ExprId out of range"); }

namespace {
// A waiter for the append lock yields this many times, then naps this long
// between looks.
constexpr unsigned kYieldRounds = 16;
constexpr int kNapMicroseconds = 50;
}  // namespace

void ExprPool::AppendLock::lock_contended() {
    for (unsigned round = 0;; ++round) {
        for (int spin = 0; spin < 64; ++spin) {
            std::uint32_t seen = state_.load(std::memory_order_relaxed);
            if (seen == 0 && state_.compare_exchange_weak(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // The holder may be off its core (it may also be growing the index
        // or taking storage): give the core away, and past a few rounds
        // nap, so that a long wait costs no core.
        if (round < kYieldRounds) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(kNapMicroseconds));
    }
}

bool ExprPool::is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

inline ExprPool::Flags ExprPool::list_flags(std::span<const ExprId> kids) const {
    const std::uint64_t n = count_.load(std::memory_order_acquire);
    // The acquire above makes visible every clearing of plain_ made before
    // the children were published.
    if (plain_.load(std::memory_order_relaxed)) {
        bool in_pool = true;
        for (ExprId c : kids) {
            if (c >= n) {
                in_pool = false;
                break;
            }
        }
        if (in_pool) return {1, 0, false};
    }
    return read_list_flags(kids, n);
}

ExprPool::Flags ExprPool::read_list_flags(std::span<const ExprId> kids, std::uint64_t n) const {
    // A child not yet in the pool leaves the answer unknown unless a child
    // already decides it: a non-commuting one for commutativity, and for the
    // division by zero whichever of a stored one and an unknown one comes
    // first.
    std::uint8_t comm = 1, zd = 0;
    bool zd_decided = false, missing = false;
    for (ExprId c : kids) {
        if (c >= n) {
            missing = true;
            if (comm != 0) comm = 2;
            if (!zd_decided) {
                zd = 2;
                zd_decided = true;
            }
            continue;
        }
        const Slot& s = slot_unchecked(c);
        if (s.commutative == 0) comm = 0;
        else if (s.commutative == 2 && comm != 0) comm = 2;
        if (!zd_decided) {
            if (s.zero_division == 1) {
                zd = 1;
                zd_decided = true;
            } else if (s.zero_division == 2) {
                zd = 2;
            }
        }
    }
    return {comm, zd, missing};
}

ExprPool::Flags ExprPool::pow_flags(ExprId base, ExprId exp) const {
    const std::uint64_t n = count_.load(std::memory_order_acquire);
    const ExprId kids[2] = {base, exp};
    std::uint8_t comm = list_flags(kids).commutative;
    if (base >= n || exp >= n) return {comm, 2};
    const Slot& b = slot_unchecked(base);
    const Slot& e = slot_unchecked(exp);
    if (const auto* z = std::get_if<Integer>(&b.data); z != nullptr && sgn(z->value) == 0) {
        bool negative = false;
        if (const auto* i = std::get_if<Integer>(&e.data)) negative = sgn(i->value) < 0;
        else if (const auto* q = std::get_if<Rational>(&e.data)) negative = sgn(q->value) < 0;
        else if (const auto* f = std::get_if<Float>(&e.data))
            negative = mpfr_sgn(f->value.get()) < 0 && !mpfr_nan_p(f->value.get());
        if (negative) return {comm, 1};
    }
    if (b.zero_division == 1 || e.zero_division == 1) return {comm, 1};
    return {comm, static_cast<std::uint8_t>(b.zero_division == 2 || e.zero_division == 2 ? 2 : 0)};
}

ExprPool::Flags ExprPool::compute_flags(const ExprData& d) const {
    switch (tag_of(d)) {
        case Tag::Symbol: return {static_cast<std::uint8_t>(std::get<Symbol>(d).commutative ? 1 : 0), 0};
        case Tag::Integer:
        case Tag::Rational:
        case Tag::Float: return {1, 0};
        case Tag::Add: return list_flags(std::get<Add>(d).terms);
        case Tag::Mul: return list_flags(std::get<Mul>(d).factors);
        case Tag::Func: return list_flags(std::get<Func>(d).args);
        case Tag::Pow: return pow_flags(std::get<Pow>(d).base, std::get<Pow>(d).exp);
        default: break;
    }
    // The other kinds cache no division by zero; only whether they commute.
    const std::uint64_t n = count_.load(std::memory_order_acquire);
    std::uint8_t comm = 1;
    auto child = [&](ExprId c) {
        std::uint8_t f = c >= n ? 2 : slot_unchecked(c).commutative;
        if (comm == 0 || f == 0) comm = 0;
        else if (f == 2) comm = 2;
    };
    switch (tag_of(d)) {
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
        case Tag::Forall: child(std::get<Forall>(d).var); child(std::get<Forall>(d).body); break;
        case Tag::Exists: child(std::get<Exists>(d).var); child(std::get<Exists>(d).body); break;
        case Tag::BigO: child(std::get<BigO>(d).arg); break;
        // The bound variable of a RootSum is not looked at.
        case Tag::RootSum: child(std::get<RootSum>(d).poly); child(std::get<RootSum>(d).summand); break;
        default: break;
    }
    return {comm, 0};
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

namespace {

// The keys of intern_key. Each carries the node's hash, tells whether a
// stored node is the one it stands for, and builds that node only when the
// pool has none: stage() does what may allocate before the append lock is
// taken, build() makes the node under it, its child list copied into the
// arena by `settle`.

// Any node, already built.
struct NodeKey {
    ExprData& node;
    std::uint64_t hash;
    bool matches(const ExprData& d) const { return node_eq(d, node); }
    std::monostate stage() const { return {}; }
    template <class Settle>
    ExprData build(std::monostate, Settle&& settle) {
        switch (tag_of(node)) {
            case Tag::Add: { auto& l = std::get<Add>(node).terms; l = settle(l); break; }
            case Tag::Mul: { auto& l = std::get<Mul>(node).factors; l = settle(l); break; }
            case Tag::Func: { auto& l = std::get<Func>(node).args; l = settle(l); break; }
            default: break;
        }
        return std::move(node);
    }
};

// Most child lists are a few ids long, where a loop beats the call into
// memcmp and memcpy.
constexpr std::size_t kShortList = 8;

bool same_ids(std::span<const ExprId> a, std::span<const ExprId> b) {
    if (a.size() != b.size()) return false;
    if (a.size() <= kShortList) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(ExprId)) == 0;
}

// A sum or a product from its children.
template <class Node, class Flags>
struct ListKey {
    std::span<const ExprId> ids;
    std::uint64_t hash;
    // The node's flags when the caller has them already.
    std::optional<Flags> given;
    static constexpr Tag kTag = std::is_same_v<Node, Add> ? Tag::Add : Tag::Mul;
    ListKey(std::span<const ExprId> i, std::uint64_t key) : ids(i) {
        NodeHasher h(key, kTag);
        h.ids(ids);
        hash = h.finish();
    }
    bool matches(const ExprData& d) const {
        const auto* n = std::get_if<Node>(&d);
        if (n == nullptr) return false;
        if constexpr (std::is_same_v<Node, Add>) return same_ids(ids, n->terms);
        else return same_ids(ids, n->factors);
    }
    std::monostate stage() const { return {}; }
    template <class Settle>
    ExprData build(std::monostate, Settle&& settle) const { return Node{settle(ids)}; }
};

struct FuncKey {
    std::string_view name;
    std::span<const ExprId> args;
    std::string* owned_name;
    std::uint64_t hash;
    // The head of `name` where the caller built by head; Other: read from
    // the name when the node is new.
    Head head = Head::Other;
    FuncKey(std::string_view n, std::span<const ExprId> a, std::string* on, std::uint64_t key)
        : name(n), args(a), owned_name(on) {
        NodeHasher h(key, Tag::Func);
        h.bytes(name);
        h.ids(args);
        hash = h.finish();
    }
    bool matches(const ExprData& d) const {
        const auto* f = std::get_if<Func>(&d);
        return f != nullptr && same_ids(args, f->args) && f->name == name;
    }
    // An owned name is moved only in build: `name` views it, and the look
    // again under the lock still compares with it.
    std::string stage() const { return owned_name != nullptr ? std::string() : std::string(name); }
    template <class Settle>
    ExprData build(std::string&& staged, Settle&& settle) const {
        return Func{owned_name != nullptr ? std::move(*owned_name) : std::move(staged), settle(args)};
    }
};

struct PowKey {
    ExprId base, exp;
    std::uint64_t hash;
    PowKey(ExprId b, ExprId e, std::uint64_t key) : base(b), exp(e) {
        NodeHasher h(key, Tag::Pow);
        h.word(base);
        h.word(exp);
        hash = h.finish();
    }
    bool matches(const ExprData& d) const {
        const auto* p = std::get_if<Pow>(&d);
        return p != nullptr && p->base == base && p->exp == exp;
    }
    std::monostate stage() const { return {}; }
    template <class Settle>
    ExprData build(std::monostate, Settle&&) const { return Pow{base, exp}; }
};

// An Integer of one machine word, read without an mpz (kWordLimbs only).
struct WordIntKey {
    int size;  // the mpz's _mp_size: -1, 0 or 1
    std::uint64_t magnitude;
    std::uint64_t hash;
    WordIntKey(std::int64_t n, std::uint64_t key) {
        size = n > 0 ? 1 : n < 0 ? -1 : 0;
        magnitude = n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        NodeHasher h(key, Tag::Integer);
        h.word(static_cast<std::uint64_t>(static_cast<std::int64_t>(size)));
        if (size != 0) h.word(magnitude);
        hash = h.finish();
    }
    bool matches(const ExprData& d) const {
        const auto* i = std::get_if<Integer>(&d);
        if (i == nullptr) return false;
        mpz_srcptr z = i->value.get_mpz_t();
        return z->_mp_size == size && (size == 0 || z->_mp_d[0] == magnitude);
    }
    mpz_class stage() const {
        mpz_class z;
        mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(magnitude));
        if (size < 0) mpz_neg(z.get_mpz_t(), z.get_mpz_t());
        return z;
    }
    template <class Settle>
    ExprData build(mpz_class&& staged, Settle&&) const { return Integer{std::move(staged)}; }
};

// A canonical Integer or Rational read where it lies, copied only when the
// pool has none equal to it.
struct IntegerRefKey {
    mpz_srcptr value;
    std::uint64_t hash;
    IntegerRefKey(mpz_srcptr v, std::uint64_t key) : value(v) {
        NodeHasher h(key, Tag::Integer);
        h.mpz(value);
        hash = h.finish();
    }
    bool matches(const ExprData& d) const {
        const auto* i = std::get_if<Integer>(&d);
        return i != nullptr && mpz_cmp(i->value.get_mpz_t(), value) == 0;
    }
    mpz_class stage() const { return mpz_class(value); }
    template <class Settle>
    ExprData build(mpz_class&& staged, Settle&&) const { return Integer{std::move(staged)}; }
};

struct RationalRefKey {
    mpq_srcptr value;
    std::uint64_t hash;
    RationalRefKey(mpq_srcptr v, std::uint64_t key) : value(v) {
        NodeHasher h(key, Tag::Rational);
        h.mpz(mpq_numref(value));
        h.mpz(mpq_denref(value));
        hash = h.finish();
    }
    bool matches(const ExprData& d) const {
        const auto* q = std::get_if<Rational>(&d);
        return q != nullptr && mpq_equal(q->value.get_mpq_t(), value) != 0;
    }
    std::monostate stage() const { return {}; }
    // Made in place: moving a GMP rational allocates as copying it does.
    template <class Settle>
    ExprData build(std::monostate, Settle&&) const {
        ExprData d(std::in_place_type<Rational>);
        mpq_set(std::get<Rational>(d).value.get_mpq_t(), value);
        return d;
    }
};

// Whether a rational with a positive denominator is in lowest terms, where
// that takes no allocation to tell: nothing for large ones.
std::optional<bool> lowest_terms(mpq_srcptr q) {
    mpz_srcptr num = mpq_numref(q), den = mpq_denref(q);
    if (mpz_cmp_ui(den, 1) == 0) return true;
    if (!kWordLimbs || mpz_size(num) != 1 || mpz_size(den) != 1) return std::nullopt;
    return std::gcd(static_cast<std::uint64_t>(mpz_getlimbn(num, 0)), static_cast<std::uint64_t>(mpz_getlimbn(den, 0))) == 1;
}

}  // namespace

// Inlined into the lookup, whose hit path then saves no registers for the
// insertion's.
template <class Key>
[[gnu::always_inline]] inline std::optional<ExprId> ExprPool::probe(const IndexTable& t, const Key& key,
                                                                    std::uint32_t tag, std::uint64_t& empty) const {
    for (std::uint64_t i = t.home(tag);; i = (i + 1) & t.mask) {
        // Acquire: a stored entry's node is completely written.
        const std::uint64_t e = t.entries[i].load(std::memory_order_acquire);
        if (e == 0) {
            empty = i;
            return std::nullopt;
        }
        if (static_cast<std::uint32_t>(e >> 32) == tag) {
            const ExprId id = static_cast<ExprId>(e);
            if (key.matches(slot_unchecked(id).data)) return id;
        }
    }
}

void ExprPool::grow_index() const {
    // Under the append lock, so nothing else writes either table: the
    // relaxed accesses are plain moves, read through locals so that the
    // compiler keeps the bounds in registers.
    const IndexTable& old = *index_tables_.back();
    auto next = std::make_unique<IndexTable>(64 - old.shift + 1);
    const std::atomic<std::uint64_t>* from = old.entries;
    std::atomic<std::uint64_t>* to = next->entries;
    const std::uint64_t old_size = old.mask + 1, mask = next->mask;
    const int shift = next->shift;
    // Half the old entries are empty, in no order a branch could predict:
    // a cache line of them is read at once and only the stored ones are
    // visited.
    static_assert((std::uint64_t{1} << kFirstIndexBits) % kIndexLine == 0);
    for (std::uint64_t line = 0; line < old_size; line += kIndexLine) {
        std::uint32_t stored = 0;
#pragma GCC unroll 8
        for (unsigned k = 0; k < kIndexLine; ++k)
            stored |= std::uint32_t{from[line + k].load(std::memory_order_relaxed) != 0} << k;
        for (; stored != 0; stored &= stored - 1) {
            const std::uint64_t entry = from[line + static_cast<unsigned>(std::countr_zero(stored))].load(std::memory_order_relaxed);
            std::uint64_t j = IndexTable::home_at(static_cast<std::uint32_t>(entry >> 32), shift);
            while (to[j].load(std::memory_order_relaxed) != 0) j = (j + 1) & mask;
            to[j].store(entry, std::memory_order_relaxed);
        }
    }
    index_tables_.push_back(std::move(next));
    index_.store(index_tables_.back().get(), std::memory_order_release);
}

// Blocks start small, so that a small pool stays small, and double up to
// the largest; a list longer than a quarter of a block gets one of its own.
constexpr std::size_t kFirstArenaBlock = 1024, kLargestArenaBlock = std::size_t{1} << 16;

namespace {
// Room for n ids in a new block of `blocks`, when the current one has too
// little; `next` and `left` then point into the new block.
template <class Blocks>
[[gnu::noinline]] ExprId* new_arena_block(Blocks& blocks, ExprId*& next, std::size_t& left, std::size_t n) {
    const std::size_t block = std::min(kLargestArenaBlock, kFirstArenaBlock << std::min<std::size_t>(blocks.size(), 6));
    const std::size_t count = n > block / 4 ? n : block;
    // Room in the list first, so that a block once taken is recorded.
    if (blocks.size() == blocks.capacity()) blocks.reserve(2 * blocks.size() + 8);
    ExprId* at = static_cast<ExprId*>(shelf().take(count * sizeof(ExprId)));
    blocks.push_back({at, count});
    if (count != n) {
        next = at + n;
        left = block - n;
    }
    return at;
}
}  // namespace

// Inlined into the insertion: a new block is the rare case.
inline const ExprId* ExprPool::arena_copy(std::span<const ExprId> ids) const {
    if (ids.empty()) return nullptr;
    const std::size_t n = ids.size();
    ExprId* at;
    if (n <= arena_left_) [[likely]] {
        at = arena_next_;
        arena_next_ += n;
        arena_left_ -= n;
    } else {
        at = new_arena_block(arena_blocks_, arena_next_, arena_left_, n);
    }
    if (n <= kShortList) {
        for (std::size_t i = 0; i < n; ++i) at[i] = ids[i];
    } else {
        std::memcpy(at, ids.data(), n * sizeof(ExprId));
    }
    return at;
}

template <class Key>
[[gnu::noinline]] ExprId ExprPool::insert_locked(Key& key, std::uint32_t tag, std::uint64_t seen,
                                                 std::uint64_t pos) const {
    // What may allocate (a name, a big integer) and the flags, which read
    // the children, come before the lock is taken; only the look again, the
    // copy of the children into the arena, the append and the index entry
    // are inside it.
    auto staged = key.stage();
    Flags flags;
    if constexpr (requires { key.given; }) flags = key.given ? *key.given : list_flags(key.ids);
    else if constexpr (requires { key.args; }) flags = list_flags(key.args);
    else if constexpr (requires { key.base; }) flags = pow_flags(key.base, key.exp);
    else if constexpr (requires { key.node; }) flags = compute_flags(key.node);
    else flags = {1, 0};
    Head head = Head::Other;
    if constexpr (requires { key.name; }) {
        head = key.head != Head::Other ? key.head : head_of_name(key.name);
    } else if constexpr (requires { key.node; }) {
        if (const auto* f = std::get_if<Func>(&key.node)) head = head_of_name(f->name);
    }
    std::lock_guard lock(append_mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) panic("ExprPool index Mutex poisoned: " + poison_text_);
    try {
        // The lookup without the lock saw every insertion up to `seen`; one
        // made since may hold the node, or have moved the end of the probe.
        if (appended_.load(std::memory_order_relaxed) != seen) {
            if (auto id = probe(*index_tables_.back(), key, tag, pos)) return *id;
        }
        const std::uint64_t n = count_.load(std::memory_order_relaxed);
        if (n >= (1ULL << 32)) panic("ExprPool: more than 2^32 nodes");
        // Every step that can fail comes before the node is published, so a
        // failure leaves the store and the index in agreement.
        const std::uint64_t spot = n + kSlotsInFirstBucket;
        const int high = 63 - std::countl_zero(spot);
        const int b = high - kFirstBucketBits;
        Slot* bucket = buckets_[b].load(std::memory_order_relaxed);
        if (bucket == nullptr) {
            bucket = allocate_bucket(b);
            buckets_[b].store(bucket, std::memory_order_release);
        }
        if ((index_used_ + 1) * 2 > index_tables_.back()->mask + 1) {
            grow_index();
            probe(*index_tables_.back(), key, tag, pos);
        }
        auto settle = [this](std::span<const ExprId> ids) {
            return IdList::borrowed(std::span<const ExprId>(arena_copy(ids), ids.size()));
        };
        new (&bucket[spot - (1ULL << high)])
            Slot{key.build(std::move(staged), settle), flags.commutative, flags.zero_division, head};
        if (flags.commutative != 1 || flags.zero_division != 0) plain_.store(false, std::memory_order_relaxed);
        const ExprId id = static_cast<ExprId>(n);
        count_.store(n + 1, std::memory_order_release);
        index_tables_.back()->entries[pos].store(entry_of(tag, id), std::memory_order_release);
        ++index_used_;
        appended_.store(n + 1, std::memory_order_release);
        return id;
    } catch (const std::bad_alloc&) {
        // Storage that could not be had (a new block of nodes, of child
        // lists or of the index) is asked for before anything is published,
        // and a block or a grown index taken before the failure serves the
        // next insertion as well: the pool is as it was, and the lock is
        // released unpoisoned.
        throw;
    } catch (const std::exception& e) {
        poison_text_ = e.what();
        poisoned_.store(true, std::memory_order_release);
        throw;
    }
}

template <class Key>
inline ExprId ExprPool::intern_key(Key&& key) const {
    if (poisoned_.load(std::memory_order_acquire)) {
        std::lock_guard lock(append_mutex_);
        panic("ExprPool index Mutex poisoned: " + poison_text_);
    }
    const std::uint32_t tag = tag_of_hash(key.hash);
    // Acquire: every insertion counted here has its entry in the index.
    const std::uint64_t seen = appended_.load(std::memory_order_acquire);
    std::uint64_t pos = 0;
    if (auto id = probe(*index_.load(std::memory_order_acquire), key, tag, pos)) return *id;
    return insert_locked(key, tag, seen, pos);
}

ExprId ExprPool::intern(ExprData node) const {
    return intern_key(NodeKey{node, node_hash(node, hash_key_)});
}

bool ExprPool::walk_commutative(ExprId expr) const {
    // Explicit stack with a memo: deep and heavily shared expressions alike.
    SafeHashSet<ExprId> seen;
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

ExprId ExprPool::integer(std::int32_t n) const {
    if (n >= kSmallIntMin && n <= kSmallIntMax) {
        // The same id whichever thread stores it first; acquire pairs with
        // the release below, after intern published the node. A poisoned
        // pool answers as intern does.
        auto& cached = small_ints_[static_cast<std::size_t>(n - kSmallIntMin)];
        if (std::uint64_t v = cached.load(std::memory_order_acquire);
            v != 0 && !poisoned_.load(std::memory_order_relaxed))
            return static_cast<ExprId>(v - 1);
        ExprId id = integer_i64(n);
        cached.store(std::uint64_t{id} + 1, std::memory_order_release);
        return id;
    }
    return integer_i64(n);
}

ExprId ExprPool::integer_i64(std::int64_t n) const {
    if constexpr (kWordLimbs) return intern_key(WordIntKey(n, hash_key_));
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

ExprId ExprPool::number(const mpq_class& q) const {
    if (q.get_den() == 0) panic("division by zero");
    // Most numbers come in lowest terms (GMP's arithmetic keeps them so),
    // and most are already in the pool.
    if (sgn(q.get_den()) > 0)
        if (auto lowest = lowest_terms(q.get_mpq_t()); lowest && *lowest) return canonical_number(q);
    mpq_class r(q);
    r.canonicalize();
    if (r.get_den() == 1) return integer_big(r.get_num());
    return intern(Rational{std::move(r)});
}

ExprId ExprPool::canonical_number(const mpq_class& q) const {
    if (sgn(q.get_den()) <= 0) panic("canonical_number: denominator not positive");
    if (q.get_den() == 1) return intern_key(IntegerRefKey(q.get_num_mpz_t(), hash_key_));
    return intern_key(RationalRefKey(q.get_mpq_t(), hash_key_));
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

namespace {

constexpr std::string_view kBoundLetter = "\u03c1";
constexpr std::string_view kInternalPrefix = "__";
// Subscript digit d is U+2080 + d: the bytes E2 82 80+d.
constexpr char kSubscriptLead0 = '\xe2', kSubscriptLead1 = '\x82';

}  // namespace

std::string bound_symbol_name(std::uint32_t index) {
    std::string name(kBoundLetter);
    for (char c : std::to_string(index)) {
        name += kSubscriptLead0;
        name += kSubscriptLead1;
        name += static_cast<char>(0x80 + (c - '0'));
    }
    return name;
}

std::optional<std::uint32_t> bound_symbol_index(std::string_view name) {
    if (!name.starts_with(kBoundLetter)) return std::nullopt;
    name.remove_prefix(kBoundLetter.size());
    // One to ten digits, the first not 0.
    if (name.empty() || name.size() % 3 != 0 || name.size() > 30) return std::nullopt;
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < name.size(); i += 3) {
        const auto last = static_cast<unsigned char>(name[i + 2]);
        if (name[i] != kSubscriptLead0 || name[i + 1] != kSubscriptLead1 || last < 0x80 || last > 0x89)
            return std::nullopt;
        if (i == 0 && last == 0x80) return std::nullopt;
        k = k * 10 + (last - 0x80);
    }
    if (k > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(k);
}

BoundSymbols::BoundSymbols(const ExprPool& pool, std::span<const ExprId> avoid) : pool_(&pool) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack(avoid.begin(), avoid.end());
    while (!stack.empty()) {
        poll_cancel();
        const ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        const ExprData& d = pool.node(id);
        if (const auto* s = std::get_if<Symbol>(&d)) {
            if (auto k = bound_symbol_index(s->name)) taken_.push_back(*k);
            continue;
        }
        for (std::size_t i = 0, n = child_count(d); i < n; ++i) stack.push_back(child_at(d, i));
    }
    std::sort(taken_.begin(), taken_.end());
    taken_.erase(std::unique(taken_.begin(), taken_.end()), taken_.end());
}

ExprId BoundSymbols::nth(Domain domain, std::uint32_t n, bool commutative) const {
    if (n == 0) panic("BoundSymbols::nth: the indices start at 1");
    // Below taken_[i] lie taken_[i] - i - 1 free indices: the n-th free one
    // lies below the first taken_[i] with at least n of them, and i taken
    // ones lie below it.
    std::size_t lo = 0, hi = taken_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (std::uint64_t{taken_[mid]} - mid - 1 < n) lo = mid + 1;
        else hi = mid;
    }
    const std::uint64_t i = lo;
    const std::uint64_t k = std::uint64_t{n} + i;
    if (k > std::numeric_limits<std::uint32_t>::max()) panic("BoundSymbols::nth: no bound symbol left");
    return pool_->intern(Symbol{bound_symbol_name(static_cast<std::uint32_t>(k)), domain, commutative});
}

ExprId ExprPool::bound_symbol(Domain domain, std::span<const ExprId> avoid) const {
    return BoundSymbols(*this, avoid).nth(domain, 1);
}

std::string internal_symbol_name(std::string_view tag) {
    std::string name(kInternalPrefix);
    name += tag;
    return name;
}

bool is_internal_symbol_name(std::string_view name) { return name.starts_with(kInternalPrefix); }

ExprId ExprPool::internal_symbol(std::string_view tag, Domain domain) const {
    if (tag.empty()) panic("ExprPool::internal_symbol: empty tag");
    return symbol_owned(internal_symbol_name(tag), domain);
}

namespace {

// Room on the stack for the children of a typical node that has to be put
// in order before it is looked up.
class SortedIds {
public:
    explicit SortedIds(std::span<const ExprId> ids) : size_(ids.size()) {
        if (size_ > kInline) {
            heap_.assign(ids.begin(), ids.end());
            data_ = heap_.data();
            std::sort(data_, data_ + size_);
            return;
        }
        // A few ids: an insertion sort as they are copied, where std::copy
        // and std::sort would cost two calls and their set-up.
        for (std::size_t i = 0; i < size_; ++i) {
            const ExprId v = ids[i];
            std::size_t j = i;
            for (; j > 0 && inline_[j - 1] > v; --j) inline_[j] = inline_[j - 1];
            inline_[j] = v;
        }
    }
    SortedIds(const SortedIds&) = delete;
    SortedIds& operator=(const SortedIds&) = delete;
    std::span<const ExprId> ids() const { return {data_, size_}; }

private:
    static constexpr std::size_t kInline = 16;
    std::array<ExprId, kInline> inline_;
    std::vector<ExprId> heap_;
    ExprId* data_ = inline_.data();
    std::size_t size_;
};

}  // namespace

// Most callers hand over terms already in order.
ExprId ExprPool::add(std::span<const ExprId> terms) const {
    if (std::is_sorted(terms.begin(), terms.end())) return intern_key(ListKey<Add, Flags>(terms, hash_key_));
    SortedIds sorted(terms);
    return intern_key(ListKey<Add, Flags>(sorted.ids(), hash_key_));
}

ExprId ExprPool::add(std::vector<ExprId>&& terms) const {
    if (!std::is_sorted(terms.begin(), terms.end())) std::sort(terms.begin(), terms.end());
    return intern_key(ListKey<Add, Flags>(terms, hash_key_));
}

inline bool ExprPool::all_commutative(std::span<const ExprId> factors, const Flags& f) const {
    // The flags decide unless a factor is unknown: then each factor is asked
    // in turn, as is_commutative would (an id out of range panics).
    if (!f.missing && f.commutative != 2) return f.commutative == 1;
    for (ExprId id : factors) {
        if (!is_commutative(id)) return false;
    }
    return true;
}

// Without a missing child the flags do not depend on the order of the
// factors, so the sorted product reuses them.
ExprId ExprPool::mul(std::span<const ExprId> factors) const {
    Flags f = list_flags(factors);
    bool sortable = all_commutative(factors, f);
    std::optional<Flags> given;
    if (!f.missing) given = f;
    if (!sortable || std::is_sorted(factors.begin(), factors.end())) {
        ListKey<Mul, Flags> key(factors, hash_key_);
        key.given = given;
        return intern_key(std::move(key));
    }
    SortedIds sorted(factors);
    ListKey<Mul, Flags> key(sorted.ids(), hash_key_);
    key.given = given;
    return intern_key(std::move(key));
}

ExprId ExprPool::mul(std::vector<ExprId>&& factors) const {
    Flags f = list_flags(factors);
    if (all_commutative(factors, f) && !std::is_sorted(factors.begin(), factors.end()))
        std::sort(factors.begin(), factors.end());
    ListKey<Mul, Flags> key(factors, hash_key_);
    if (!f.missing) key.given = f;
    return intern_key(std::move(key));
}

ExprId ExprPool::pow(ExprId base, ExprId exp) const { return intern_key(PowKey(base, exp, hash_key_)); }
ExprId ExprPool::func(std::string_view name, std::span<const ExprId> args) const {
    return intern_key(FuncKey(name, args, nullptr, hash_key_));
}
ExprId ExprPool::func(std::string_view name, std::vector<ExprId>&& args) const {
    return intern_key(FuncKey(name, args, nullptr, hash_key_));
}
namespace {
// A head's name is the node's: the node built by head is the one built by
// that name.
std::string_view name_of_head(Head head) {
    if (head == Head::Other) panic("ExprPool::func: Head::Other has no name");
    return head_name(head);
}
}  // namespace
ExprId ExprPool::func(Head head, std::span<const ExprId> args) const {
    FuncKey key(name_of_head(head), args, nullptr, hash_key_);
    key.head = head;
    return intern_key(std::move(key));
}
ExprId ExprPool::func_string(const std::string& name, std::vector<ExprId> args) const {
    return intern_key(FuncKey(name, args, nullptr, hash_key_));
}
ExprId ExprPool::func_owned(std::string name, std::vector<ExprId> args) const {
    return intern_key(FuncKey(name, args, &name, hash_key_));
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
