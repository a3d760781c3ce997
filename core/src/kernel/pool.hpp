#pragma once

#include "base/hash_map.hpp"

#include <array>
#include <bit>
#include <atomic>
#include <expected>
#include <initializer_list>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/expr_data.hpp"
#include "kernel/heads.hpp"
#include "base/panic.hpp"
#include "kernel/pool_file_error.hpp"

namespace quenlith::kernel {

// The name of the bound symbol of index k ≥ 1: ρ with k in subscript digits
// (ρ₁, ρ₁₂), a name the plain and Unicode printers show as it is and LaTeX
// as \mathring{\rho}_{k}, a form no user symbol's name is given.
std::string bound_symbol_name(std::uint32_t index);
// The index k of a name bound_symbol_name gives; nothing for any other name.
std::optional<std::uint32_t> bound_symbol_index(std::string_view name);

// The name of an algorithm's internal symbol `tag`: two underscores and the
// tag ("__usub_u"), a name the binding refuses a user's symbol.
std::string internal_symbol_name(std::string_view tag);
// Whether a name begins as every internal symbol's does.
bool is_internal_symbol_name(std::string_view name);

// The hash-consed store of expression nodes. Nodes live in an append-only
// store that readers use without a lock; the index from node to id is read
// without a lock too, and a mutex is taken only to add a node.
class ExprPool {
public:
    ExprPool();
    ~ExprPool();
    ExprPool(const ExprPool&) = delete;
    ExprPool& operator=(const ExprPool&) = delete;

    // Returns the id of the equal node of the pool, adding it first if needed.
    ExprId intern(ExprData node) const;
    // A deep copy of the node.
    ExprData get(ExprId id) const { return node(id); }
    // Runs f on a read-only reference to the node; the reference stays valid
    // for the life of the pool, also while other nodes are interned.
    template <class F>
    decltype(auto) with(ExprId id, F&& f) const {
        return std::forward<F>(f)(node(id));
    }
    // The node itself; panics "ExprPool: ExprId out of range" for an id the
    // pool never handed out.
    const ExprData& node(ExprId id) const { return slot(id).data; }
    Tag tag(ExprId id) const { return tag_of(node(id)); }
    // The head of a Func node, computed once when it was interned; Other for
    // a Func of another name and for every other kind of node.
    Head head(ExprId id) const { return slot(id).head; }
    std::uint64_t len() const { return count_.load(std::memory_order_acquire); }
    bool is_empty() const { return len() == 0; }

    // Numbers.
    ExprId integer(std::int32_t n) const;
    ExprId integer_i64(std::int64_t n) const;
    ExprId integer_big(mpz_class n) const;
    ExprId rational(std::int32_t p, std::int32_t q) const;
    ExprId rational_i64(std::int64_t p, std::int64_t q) const;
    ExprId rational_big(mpz_class p, mpz_class q) const;
    ExprId neg_rational(const mpz_class& p, mpz_class q) const;
    // q in lowest terms: an Integer when the denominator is 1, else a Rational.
    ExprId number(const mpq_class& q) const;
    // As number, for q already in lowest terms with a positive denominator,
    // as GMP's arithmetic leaves it: no gcd is taken.
    ExprId canonical_number(const mpq_class& q) const;
    // `float` is a keyword; this is the pool's float constructor.
    ExprId float_(double x, std::uint32_t prec) const;
    // A Float node holding `value` rounded to nearest at `prec` bits.
    ExprId float_mp(const MpFloat& value, std::uint32_t prec) const;

    // Symbols.
    ExprId symbol(std::string_view name, Domain domain) const;
    ExprId symbol_owned(std::string name, Domain domain) const;
    ExprId pos_infinity() const;
    ExprId imaginary_unit() const;
    bool is_imaginary_unit(ExprId id) const;
    // The variable that a RootSum, Forall or Exists binds, or one an
    // algorithm works in: the Symbol named bound_symbol_name(k), of the
    // domain, for the least k ≥ 1 whose name (of any domain) occurs nowhere
    // in `avoid`, bound occurrences included. No user symbol carries such a
    // name (the binding refuses it and the parser reads no such word), so
    // the variable never stands for one of theirs; k depends only on
    // `avoid`, never on what the pool holds.
    ExprId bound_symbol(Domain domain, std::span<const ExprId> avoid) const;
    ExprId bound_symbol(Domain domain, std::initializer_list<ExprId> avoid) const {
        return bound_symbol(domain, std::span(avoid.begin(), avoid.size()));
    }
    // A working variable of an algorithm (the u of a substitution, the t of
    // a limit at a point): the Symbol named internal_symbol_name(tag), of the
    // domain, one for each tag. No user symbol carries such a name (the
    // binding refuses it), so it never stands for one of theirs. An empty
    // tag panics.
    ExprId internal_symbol(std::string_view tag, Domain domain) const;

    // Compound nodes. The children are copied into the pool only when the
    // node is new; a vector handed over may be sorted in place first.
    ExprId add(std::span<const ExprId> terms) const;
    ExprId add(std::initializer_list<ExprId> terms) const { return add(std::span(terms.begin(), terms.size())); }
    ExprId add(const std::vector<ExprId>& terms) const { return add(std::span<const ExprId>(terms)); }
    ExprId add(std::vector<ExprId>&& terms) const;
    ExprId add(const IdList& terms) const { return add(std::span<const ExprId>(terms)); }
    ExprId mul(std::span<const ExprId> factors) const;
    ExprId mul(std::initializer_list<ExprId> factors) const { return mul(std::span(factors.begin(), factors.size())); }
    ExprId mul(const std::vector<ExprId>& factors) const { return mul(std::span<const ExprId>(factors)); }
    ExprId mul(std::vector<ExprId>&& factors) const;
    ExprId mul(const IdList& factors) const { return mul(std::span<const ExprId>(factors)); }
    ExprId pow(ExprId base, ExprId exp) const;
    ExprId func(std::string_view name, std::span<const ExprId> args) const;
    ExprId func(std::string_view name, std::initializer_list<ExprId> args) const {
        return func(name, std::span(args.begin(), args.size()));
    }
    ExprId func(std::string_view name, const std::vector<ExprId>& args) const {
        return func(name, std::span<const ExprId>(args));
    }
    ExprId func(std::string_view name, std::vector<ExprId>&& args) const;
    ExprId func(std::string_view name, const IdList& args) const {
        return func(name, std::span<const ExprId>(args));
    }
    // The application of a known head: the node func(head_name(head), args)
    // gives. Head::Other has no name and panics.
    ExprId func(Head head, std::span<const ExprId> args) const;
    ExprId func(Head head, std::initializer_list<ExprId> args) const {
        return func(head, std::span(args.begin(), args.size()));
    }
    ExprId func(Head head, const std::vector<ExprId>& args) const { return func(head, std::span<const ExprId>(args)); }
    ExprId func(Head head, const IdList& args) const { return func(head, std::span<const ExprId>(args)); }
    ExprId func_string(const std::string& name, std::vector<ExprId> args) const;
    ExprId func_owned(std::string name, std::vector<ExprId> args) const;
    ExprId piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId default_value) const;
    ExprId forall(ExprId var, ExprId body) const;
    ExprId exists(ExprId var, ExprId body) const;
    ExprId big_o(ExprId arg) const;
    ExprId root_sum(ExprId poly, ExprId var, ExprId summand) const;

    // Predicates.
    ExprId lt(ExprId a, ExprId b) const;
    ExprId le(ExprId a, ExprId b) const;
    ExprId gt(ExprId a, ExprId b) const;
    ExprId ge(ExprId a, ExprId b) const;
    ExprId pred_eq(ExprId a, ExprId b) const;
    ExprId pred_ne(ExprId a, ExprId b) const;
    ExprId pred_and(std::vector<ExprId> args) const;
    ExprId pred_or(std::vector<ExprId> args) const;
    ExprId pred_not(ExprId a) const;
    ExprId pred_true() const;
    ExprId pred_false() const;
    ExprId predicate(PredicateKind kind, std::vector<ExprId> args) const;

    // Whether every symbol reached from expr is commutative (the bound
    // variable of a RootSum is not looked at). Cached per node.
    bool is_commutative(ExprId expr) const {
        std::uint8_t f = slot(expr).commutative;
        if (f != 2) return f == 1;
        return walk_commutative(expr);
    }
    // Whether a power 0^e with e a negative number (a division by zero)
    // stands in the expression's sums, products, powers and function
    // arguments. Cached per node; nothing when the node was interned before
    // one of its children and the caller has to walk.
    std::optional<bool> known_division_by_zero(ExprId expr) const {
        std::uint8_t f = slot(expr).zero_division;
        if (f == 2) return std::nullopt;
        return f == 1;
    }
    // Whether intern has failed inside its locked section.
    bool is_poisoned() const;
    // A number that no other pool of this process has or will have, unlike
    // the pool's address, which a later pool may reuse.
    std::uint64_t serial() const { return serial_; }

    // Unicode and LaTeX texts (kernel/unicode.hpp, kernel/latex.hpp) for
    // quoting: past kMaxDisplayBytes cut as the plain display() cuts.
    std::string display_unicode(ExprId id) const;
    std::string display_latex(ExprId id) const;
    // The pool file (kernel/pool_file.hpp): no value from load_from means
    // the path has no readable metadata.
    std::expected<void, PoolFileError> checkpoint(const std::string& path) const;
    static std::optional<std::expected<std::unique_ptr<ExprPool>, PoolFileError>> load_from(const std::string& path);

private:
    struct Slot {
        ExprData data;
        std::uint8_t commutative;  // 0 no, 1 yes, 2 not known at intern time
        std::uint8_t zero_division;  // the same for known_division_by_zero
        Head head;  // of a Func, from its name; Other for every other node
    };
    static constexpr std::size_t kSlotAlign = 64;
    static_assert(sizeof(void*) != 8 || sizeof(Slot) == kSlotAlign, "a pool node fills one cache line");
    struct Flags {
        std::uint8_t commutative;
        std::uint8_t zero_division;
        bool missing = false;  // a child is not in the pool (yet)
    };
    // The index from node to id: open addressing over entries of one word,
    // the node's id and 32 bits of its hash (the top one set, so that no
    // entry is 0, the empty mark). Lookups read it without a lock: an entry
    // is stored only once its node is published, and a table that has been
    // outgrown stays readable until the pool ends, so a lookup that loses a
    // race to a growth misses and interns under the lock, which looks again.
    struct IndexTable {
        explicit IndexTable(int bits);
        ~IndexTable();
        IndexTable(const IndexTable&) = delete;
        IndexTable& operator=(const IndexTable&) = delete;
        int shift;
        std::uint64_t mask;
        std::atomic<std::uint64_t>* entries;
        std::uint64_t home(std::uint32_t tag) const { return home_at(tag, shift); }
        static std::uint64_t home_at(std::uint32_t tag, int shift) { return (tag * 0x9e3779b97f4a7c15ULL) >> shift; }
    };
    static std::uint32_t tag_of_hash(std::uint64_t h) { return static_cast<std::uint32_t>(h) | 0x80000000u; }
    static std::uint64_t entry_of(std::uint32_t tag, ExprId id) { return std::uint64_t{tag} << 32 | id; }

    static constexpr int kFirstBucketBits = 10;
    static constexpr int kBucketCount = 33 - kFirstBucketBits;

    // Node reads are the hottest path after interning, so these stay inline;
    // only the failure is out of line.
    const Slot& slot(ExprId id) const {
        if (static_cast<std::uint64_t>(id) >= count_.load(std::memory_order_acquire)) [[unlikely]]
            out_of_range();
        return slot_unchecked(id);
    }
    const Slot& slot_unchecked(ExprId id) const {
        std::uint64_t pos = static_cast<std::uint64_t>(id) + (std::uint64_t{1} << kFirstBucketBits);
        int high = 63 - std::countl_zero(pos);
        Slot* bucket = buckets_[high - kFirstBucketBits].load(std::memory_order_acquire);
        return bucket[pos - (std::uint64_t{1} << high)];
    }
    [[noreturn]] static void out_of_range();
    // The node's two cached flags from its children's, in one pass.
    Flags compute_flags(const ExprData& d) const;
    Flags list_flags(std::span<const ExprId> kids) const;
    // list_flags from the children's own flags, `n` the pool's size.
    Flags read_list_flags(std::span<const ExprId> kids, std::uint64_t n) const;
    Flags pow_flags(ExprId base, ExprId exp) const;
    bool walk_commutative(ExprId expr) const;
    // Whether every factor commutes, so that a product may be sorted; `f`
    // are the factors' list_flags.
    bool all_commutative(std::span<const ExprId> factors, const Flags& f) const;
    // The one interning path: looks the key up without a lock and, when no
    // equal node is there, stores key.make() under the append lock.
    template <class Key>
    ExprId intern_key(Key&& key) const;
    // The id of the stored node the key stands for, probing from its home;
    // `empty` gets the position where the probe ended.
    template <class Key>
    std::optional<ExprId> probe(const IndexTable& t, const Key& key, std::uint32_t tag, std::uint64_t& empty) const;
    // On a miss that saw `seen` insertions and ended at `pos`.
    template <class Key>
    ExprId insert_locked(Key& key, std::uint32_t tag, std::uint64_t seen, std::uint64_t pos) const;
    // A table of twice the size, holding every entry of the current one.
    void grow_index() const;
    // A copy of a new node's children in the arena; under the append lock.
    const ExprId* arena_copy(std::span<const ExprId> ids) const;
    // The storage of bucket b, each slot on a cache line of its own.
    static Slot* allocate_bucket(int b);
    static void free_bucket(Slot* bucket, int b);

    // Ids of the small integers, filled as each is first asked for (id + 1;
    // 0 while not yet interned), so integer(n) of these skips the index.
    static constexpr std::int32_t kSmallIntMin = -32, kSmallIntMax = 95;
    mutable std::array<std::atomic<std::uint64_t>, kSmallIntMax - kSmallIntMin + 1> small_ints_{};

    std::uint64_t hash_key_;
    std::uint64_t serial_;
    mutable std::array<std::atomic<Slot*>, kBucketCount> buckets_{};
    mutable std::atomic<IndexTable*> index_{nullptr};
    mutable std::atomic<bool> poisoned_{false};
    // Whether every node so far commutes and holds no division by zero;
    // while it does, a list of children that are all in the pool has the
    // flags {1, 0} without reading them. Cleared (under the append lock)
    // before the first other node is published.
    mutable std::atomic<bool> plain_{true};
    // What every insertion writes, on a cache line apart from the members
    // that lookups only read, so that those stay shared among the cores.
    alignas(64) mutable std::atomic<std::uint64_t> count_{0};
    // The insertions whose index entry is stored: count_ runs ahead of it
    // while an insertion is under way.
    mutable std::atomic<std::uint64_t> appended_{0};
    // The append lock: a word taken with one compare-and-swap and given back
    // with a plain store, where std::mutex costs two calls into the thread
    // library per insertion and a lock that wakes sleepers needs a second
    // locked instruction, which waits for the new node's stores to drain. A
    // thread that finds it held spins briefly, as the section it guards is
    // short, and then yields and naps in turn, so that no thread ever sleeps
    // waiting for a wake the store does not give.
    class AppendLock {
    public:
        void lock() {
            std::uint32_t seen = 0;
            if (state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
                [[likely]]
                return;
            lock_contended();
        }
        void unlock() { state_.store(0, std::memory_order_release); }

    private:
        void lock_contended();
        // 0 free, 1 held.
        std::atomic<std::uint32_t> state_{0};
    };
    mutable AppendLock append_mutex_;
    mutable std::uint64_t index_used_ = 0;
    mutable std::vector<std::unique_ptr<IndexTable>> index_tables_;  // the current one last
    // The child lists of the stored nodes, in blocks that never move or end
    // before the pool does, so that a node reads its list in place; written
    // under the append lock, read through the published nodes.
    struct ArenaBlock {
        ExprId* ids;
        std::size_t count;
    };
    mutable std::vector<ArenaBlock> arena_blocks_;
    mutable ExprId* arena_next_ = nullptr;
    mutable std::size_t arena_left_ = 0;
    mutable std::string poison_text_;
};

// The names ExprPool::bound_symbol gives, read off `avoid` once for many
// binders at a time: the n-th (n >= 1) least index k whose name
// bound_symbol_name(k) occurs nowhere in `avoid`, bound occurrences
// included. nth(domain, 1) is bound_symbol(domain, avoid). A renamed
// noncommutative variable stays noncommutative.
class BoundSymbols {
public:
    BoundSymbols(const ExprPool& pool, std::span<const ExprId> avoid);
    ExprId nth(Domain domain, std::uint32_t n, bool commutative = true) const;

private:
    const ExprPool* pool_;
    std::vector<std::uint32_t> taken_;  // sorted, each once
};

// Whether the node is 0^e with e a negative number.
bool is_zero_to_negative_power_node(const ExprData& d, const ExprPool& pool);

// The opposite answer of ExprPool::is_commutative.
bool has_noncommutative_symbol(ExprId expr, const ExprPool& pool);

}  // namespace quenlith::kernel
