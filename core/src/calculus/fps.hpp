#pragma once

// Lazy formal power series over Q: coefficients are produced on demand by a
// generator and remembered in a cache that every copy of the series shares.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <span>
#include <vector>

#include "calculus/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::calculus {

// Largest coefficient index, and largest count of coefficients, that may be
// asked for. The cache keeps every coefficient below a requested one, and
// exact coefficients such as 1/n! grow with n, so the bound keeps the memory
// of a request in the tens of megabytes.
inline constexpr std::uint64_t kMaxFpsIndex = 10000;
// Composition and reversion compute their coefficients in batches of up to
// twice the index asked for, and the sizes of their coefficients grow with
// the index; their results stop at this smaller index.
inline constexpr std::uint64_t kMaxFpsPowerIndex = 1000;
// Largest size in bits that a coefficient of a composition or reversion is
// estimated to reach (the estimate grows with the operands' sizes times the
// length); past it the request fails before FLINT allocates.
inline constexpr std::uint64_t kMaxFpsCoefficientBits = std::uint64_t{1} << 27;
// Largest size in bits that one batch of a composition or reversion is
// estimated to hold at once inside FLINT, its result included (from the
// operands' sizes, the length and the route FLINT takes); past it the batch
// fails before FLINT allocates.
inline constexpr std::uint64_t kMaxFpsBatchBits = std::uint64_t{1} << 33;
// Largest size in bits of all the coefficients one series keeps: a
// constructor's coefficients grow with its inputs as well as with the index
// (the n-th of 1/(1 - c x) is c^n), and each request adds to the cache.
inline constexpr std::uint64_t kMaxFpsCacheBits = std::uint64_t{1} << 30;
// Coefficient requests nest one level per operation between a series and the
// constructors under it; deeper chains would exhaust the machine stack.
inline constexpr std::uint32_t kMaxFpsDepth = 4000;

class Fps;
using FpsCoeff = std::expected<mpq_class, FpsError>;

// The known prefix a_0 .. a_(n-1) of a series, read by its generator. Cache
// entries are never changed once appended and the cache is a deque, so the
// entries seen here stay put even if a nested request appends more.
class FpsPrefix {
public:
    FpsPrefix(const std::deque<mpq_class>& cache, std::size_t n, std::size_t target)
        : cache_(&cache), n_(n), target_(target) {}
    std::size_t size() const { return n_; }
    const mpq_class& operator[](std::size_t i) const { return (*cache_)[i]; }
    // The highest index the running request will ask of this series, at
    // least n: generators that compute a batch at a time size it by this.
    std::size_t target() const { return target_; }

private:
    const std::deque<mpq_class>* cache_;
    std::size_t n_;
    std::size_t target_;
};

// A generator with its coefficient cache. Generator and cache always come and
// go together, so they share one node and one plain (non-atomic) count.
class FpsNode {
public:
    virtual ~FpsNode() = default;
    // Coefficient n, given the n coefficients before it.
    virtual FpsCoeff generate(std::size_t n, const FpsPrefix& known) = 0;
    // The operand series, for release without recursion.
    virtual std::span<Fps> operands() noexcept = 0;

private:
    friend class Fps;
    // The next node of a release's list of dying nodes.
    FpsNode* next_dying_ = nullptr;
    std::uint32_t refs_ = 1;
    std::int32_t borrow_ = 0;  // 0 free, k > 0 readers, -1 one writer
    std::deque<mpq_class> cache_;
    std::uint64_t cache_bits_ = 0;
};

class Fps {
public:
    Fps(const Fps& o) : node_(o.node_) { ++node_->refs_; }
    Fps(Fps&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
    Fps& operator=(Fps o) noexcept {
        std::swap(node_, o.node_);
        return *this;
    }
    ~Fps() { release(node_); }

    // Takes over a fresh node (count 1, empty cache).
    static Fps from_node(FpsNode* node) { return Fps(node); }

    // Coefficient n; all lower coefficients are computed first. Fails when n
    // is past kMaxFpsIndex, when a chain of operations is nested deeper than
    // kMaxFpsDepth, when a coefficient passes kMaxFpsCoefficientBits or the
    // cache kMaxFpsCacheBits, or with the error of an expression-backed
    // series whose expansion fails.
    FpsCoeff coeff(std::uint64_t n) const;
    // As coeff, without the copy: the entry stays in place while the series
    // lives.
    std::expected<const mpq_class*, FpsError> at(std::uint64_t n) const;
    // a_0 .. a_(n-1).
    std::expected<std::vector<mpq_class>, FpsError> coeffs(std::uint64_t n) const;
    // The truncated series with its order term O(var^order).
    std::expected<kernel::ExprId, FpsError> to_expr(kernel::ExprId var, std::uint64_t order,
                                                   const kernel::ExprPool& pool) const;
    // Number of coefficients cached so far.
    std::size_t known_len() const { return node_->cache_.size(); }
    // Whether both share one cache.
    bool same_cache(const Fps& o) const { return node_ == o.node_; }

    // Constructors.
    static Fps zero();
    static Fps x();
    static Fps constant(mpq_class c);
    static Fps from_coeffs(std::vector<mpq_class> coefficients);
    static std::expected<Fps, FpsError> from_rational(std::vector<mpq_class> num, std::vector<mpq_class> den);
    static Fps exp_series();
    static Fps sin_series();
    static Fps cos_series();
    static Fps log1p_series();
    static Fps atan_series();
    static Fps binomial_series(mpq_class alpha);
    static Fps xd_weighted(std::vector<mpq_class> a, mpq_class r);
    static Fps x2d2_weighted(std::vector<mpq_class> a, mpq_class r);
    static Fps x2d2_dr_weighted(std::vector<mpq_class> a, mpq_class r);
    // The Taylor series about 0 of an expression in var (fps_expr.cpp). The
    // series refers to the pool without owning it.
    static std::expected<Fps, FpsError> from_expr(kernel::ExprId expr, kernel::ExprId var,
                                                  const kernel::ExprPool& pool);

    // Operations; f is *this.
    Fps add(const Fps& g) const;
    Fps sub(const Fps& g) const;
    Fps scale(mpq_class c) const;
    Fps mul(const Fps& g) const;
    std::expected<Fps, FpsError> inverse() const;
    std::expected<Fps, FpsError> div(const Fps& g) const;
    std::expected<Fps, FpsError> compose(const Fps& g) const;
    std::expected<Fps, FpsError> revert() const;
    Fps derivative() const;
    Fps integral() const;
    Fps shift(std::uint64_t k) const;

private:
    friend class FpsNode;
    explicit Fps(FpsNode* node) : node_(node) {}
    FpsNode* detach() {
        FpsNode* n = node_;
        node_ = nullptr;
        return n;
    }
    static void release(FpsNode* node) noexcept;
    FpsNode* node_;
};

}  // namespace quenlith::calculus
