#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/panic.hpp"
#include "kernel/heads.hpp"
#include "kernel/mp_float.hpp"

namespace quenlith::kernel {

// Index of a node in its pool. Ids are dense, handed out in interning order,
// and never freed.
using ExprId = std::uint32_t;

enum class Domain : std::uint8_t { Real = 0, Complex = 1, Integer = 2, Positive = 3, NonNegative = 4, NonZero = 5 };
inline constexpr int kDomainCount = 6;

enum class PredicateKind : std::uint8_t {
    Lt = 0, Le = 1, Gt = 2, Ge = 3, Eq = 4, Ne = 5, And = 6, Or = 7, Not = 8, True = 9, False = 10
};
inline constexpr int kPredicateKindCount = 11;

// Node kinds in tag order; the tag is the variant index of ExprData.
enum class Tag : std::uint8_t {
    Symbol = 0, Integer, Rational, Float, Add, Mul, Pow, Func, Piecewise, Predicate, Forall, Exists, BigO, RootSum
};

// The largest precision a Float node may carry (MPFR's limit where its
// precision type is 32 bits wide).
inline constexpr std::uint32_t kMaxFloatPrecision = (1u << 31) - 257;

struct Symbol {
    std::string name;
    Domain domain = Domain::Real;
    bool commutative = true;
};
struct Integer {
    mpz_class value;
};
struct Rational {
    mpq_class value;  // canonical: positive denominator, lowest terms
    using moves_without_throwing = void;  // for the tables (base/hash_map.hpp)
};
struct Float {
    std::uint32_t prec;
    MpFloat value;
};
// The children of a sum, a product or a function application. A node the
// pool holds reads them from the pool's arena, where they stay put until the
// pool ends (a copy of such a node reads them there too); a node built
// outside the pool owns its list.
class IdList {
public:
    IdList() = default;
    IdList(const std::vector<ExprId>& ids) { own(ids); }
    IdList(std::initializer_list<ExprId> ids) { own(std::span<const ExprId>(ids.begin(), ids.size())); }
    // A list read in place: `ids` must outlive it.
    static IdList borrowed(std::span<const ExprId> ids) {
        IdList l;
        l.data_ = ids.data();
        l.size_ = checked_size(ids.size());
        return l;
    }
    IdList(const IdList& o) {
        if (o.owned_) own(o);
        else data_ = o.data_, size_ = o.size_;
    }
    IdList(IdList&& o) noexcept : data_(o.data_), size_(o.size_), owned_(o.owned_) { o.owned_ = false; }
    IdList& operator=(IdList o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(owned_, o.owned_);
        return *this;
    }
    ~IdList() {
        if (owned_) delete[] data_;
    }

    const ExprId* begin() const { return data_; }
    const ExprId* end() const { return data_ + size_; }
    std::reverse_iterator<const ExprId*> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const ExprId*> rend() const { return std::reverse_iterator(begin()); }
    const ExprId* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ExprId operator[](std::size_t i) const { return data_[i]; }
    ExprId at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("IdList::at");
        return data_[i];
    }
    ExprId front() const { return data_[0]; }
    ExprId back() const { return data_[size_ - 1]; }
    operator std::span<const ExprId>() const { return {data_, size_}; }
    operator std::vector<ExprId>() const { return {begin(), end()}; }
    friend bool operator==(const IdList& a, const IdList& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_ * sizeof(ExprId)) == 0);
    }

private:
    // The length is kept in 32 bits so that a pool node stays within one
    // cache line; no list can be longer, as ids are 32 bits wide.
    static std::uint32_t checked_size(std::size_t n) {
        if (n > UINT32_MAX) panic("IdList: more than 2^32 - 1 children");
        return static_cast<std::uint32_t>(n);
    }
    void own(std::span<const ExprId> ids) {
        size_ = checked_size(ids.size());
        if (size_ == 0) return;
        ExprId* p = new ExprId[size_];
        std::memcpy(p, ids.data(), size_ * sizeof(ExprId));
        data_ = p;
        owned_ = true;
    }
    const ExprId* data_ = nullptr;
    std::uint32_t size_ = 0;
    bool owned_ = false;
};

struct Add {
    IdList terms;
};
struct Mul {
    IdList factors;
};
struct Pow {
    ExprId base;
    ExprId exp;
};
struct Func {
    Func() = default;
    Func(std::string n, IdList a) : name(std::move(n)), args(std::move(a)) {}
    // The application of a known head, by the head's name; Head::Other has
    // no name and panics.
    Func(Head head, IdList a) : args(std::move(a)) {
        if (head == Head::Other) panic("Func: Head::Other has no name");
        name = head_name(head);
    }
    std::string name;
    IdList args;
};
struct Piecewise {
    std::vector<std::pair<ExprId, ExprId>> branches;  // (condition, value)
    ExprId default_value;
};
struct Predicate {
    PredicateKind kind;
    std::vector<ExprId> args;
};
struct Forall {
    ExprId var;
    ExprId body;
};
struct Exists {
    ExprId var;
    ExprId body;
};
struct BigO {
    ExprId arg;
};
struct RootSum {
    ExprId poly;
    ExprId var;
    ExprId summand;
};

using ExprData = std::variant<Symbol, Integer, Rational, Float, Add, Mul, Pow, Func, Piecewise, Predicate, Forall,
                              Exists, BigO, RootSum>;

inline Tag tag_of(const ExprData& d) { return static_cast<Tag>(d.index()); }

// Node equality as interning sees it.
bool node_eq(const ExprData& a, const ExprData& b);
// Keyed hash of a node; equal nodes hash equally under one key.
std::uint64_t node_hash(const ExprData& d, std::uint64_t key);

// The hash of node_hash fed word by word, so that the pool can hash a node
// it has only the parts of (a tag and a span of children, a machine
// integer) and find it without building it.
class NodeHasher {
public:
    NodeHasher(std::uint64_t key, Tag tag) : h_(key ^ 0x243f6a8885a308d3ULL) { word(static_cast<std::uint64_t>(tag)); }
    // One multiply a word; finish() mixes the whole state again.
    void word(std::uint64_t w) {
        h_ = (h_ ^ w) * 0x9e3779b97f4a7c15ULL;
        h_ ^= h_ >> 32;
    }
    void bytes(std::string_view s) {
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            word(w);
        }
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        word(w ^ (static_cast<std::uint64_t>(s.size()) << 56));
    }
    // Two ids a word.
    void ids(std::span<const ExprId> v) {
        word(v.size());
        std::size_t i = 0;
        for (; i + 1 < v.size(); i += 2) word(v[i] | static_cast<std::uint64_t>(v[i + 1]) << 32);
        if (i < v.size()) word(v[i]);
    }
    void mpz(mpz_srcptr z) {
        word(static_cast<std::uint64_t>(static_cast<std::int64_t>(z->_mp_size)));
        int n = z->_mp_size < 0 ? -z->_mp_size : z->_mp_size;
        for (int i = 0; i < n; ++i) word(z->_mp_d[i]);
    }
    std::uint64_t finish() const {
        std::uint64_t h = h_;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

private:
    std::uint64_t h_;
};

// Whether an Integer's value can be read and hashed as one machine word
// without building an mpz (limbs of 64 bits without nails).
inline constexpr bool kWordLimbs = GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0;

// Value equality of Float payloads: same precision, and both NaN or the same
// value with the same sign (+0 and -0 differ).
bool float_node_eq(const Float& a, const Float& b);

}  // namespace quenlith::kernel
