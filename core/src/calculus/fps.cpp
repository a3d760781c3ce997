/*
 * Produces exact rational power series coefficients on demand and keeps each one in its node's
 * cache. The constructors wrap a lambda that gives coefficient n, either by a closed form or from
 * the coefficients before it. Requests go through at(), which fills the cache in index order and
 * calls the generator; generators that ask other series come back into at(), so nesting is limited
 * by a thread-wide depth count and by the stack left. Copies share a node through a plain count,
 * so one series must not be used from two threads at once.
 */
#include "calculus/fps.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "calculus/fps_internal.hpp"

namespace quenlith::calculus {

namespace {

// Nesting of coefficient requests that miss their cache, on this thread.
thread_local std::uint32_t t_depth = 0;

// Counts one level for the lifetime of a request. The destructor also runs on the error returns
// and on an exception, without which t_depth would creep up until later requests were refused.
// Copying would decrement twice.
struct DepthLevel {
    DepthLevel() { ++t_depth; }
    ~DepthLevel() { --t_depth; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;
};

// Has static lifetime because entry() returns a reference to it for indices past the end of a
// list.
const mpq_class kZero(0);

// The lowest stack address this thread's requests may reach, keeping room for
// GMP's own stack temporaries; Python threads may run on small stacks where
// kMaxFpsDepth levels would not fit.
std::uintptr_t stack_floor() {
    thread_local std::uintptr_t floor = 0;
    if (floor == 0) {
        // Marks the query as done before it is tried. If it fails, the floor stays 1, below which
        // no local variable lies, and only the depth count limits nesting.
        floor = 1;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            // addr is the lowest address of the stack, which grows down towards it. The reserve is
            // 256 KiB or a quarter of the stack, whichever is less: an 8 MiB stack keeps 256 KiB,
            // a 512 KiB one 128 KiB.
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr)
                floor = reinterpret_cast<std::uintptr_t>(addr) + std::min<std::size_t>(std::size_t{256} << 10, size / 4);
            pthread_attr_destroy(&attr);
        }
    }
    return floor;
}

bool stack_nearly_full() {
    // The address of a local stands for the current stack position.
    volatile char probe = 0;
    return reinterpret_cast<std::uintptr_t>(&probe) < stack_floor();
}

}  // namespace

void Fps::release(FpsNode* node) noexcept {
    // Null comes from a moved-from or detached Fps. With other owners left, only the count drops.
    if (node == nullptr || --node->refs_ != 0) return;
    // A chain of a million operations would otherwise unwind through a
    // million nested destructors. The dying nodes are listed through
    // themselves: freeing needs no memory, and may come where none is left.
    node->next_dying_ = nullptr;
    FpsNode* dying = node;
    while (dying != nullptr) {
        FpsNode* n = dying;
        dying = n->next_dying_;
        // Operands are detached before the delete, so their destructors find null and do not
        // recurse. A node held twice loses two counts but is listed once, when it reaches zero.
        for (Fps& o : n->operands()) {
            FpsNode* c = o.detach();
            if (c != nullptr && --c->refs_ == 0) {
                c->next_dying_ = dying;
                dying = c;
            }
        }
        delete n;
    }
}

std::expected<const mpq_class*, FpsError> Fps::at(std::uint64_t n) const {
    if (n > kMaxFpsIndex) return std::unexpected(FpsError::index_too_large(n, kMaxFpsIndex));
    FpsNode& nd = *node_;
    // A cached coefficient is returned before the depth check, so it can be read at any nesting.
    if (n < nd.cache_.size()) return &nd.cache_[n];
    if (t_depth >= kMaxFpsDepth || stack_nearly_full()) return std::unexpected(FpsError::too_deep(kMaxFpsDepth));
    DepthLevel level;
    std::size_t i = nd.cache_.size();
    while (i <= n) {
        poll_cancel();
        // The prefix is fixed at i entries even if a nested request lengthens the cache meanwhile.
        // The last argument tells batch generators how far this request will go.
        FpsCoeff v = nd.generate(i, FpsPrefix(nd.cache_, i, static_cast<std::size_t>(n)));
        if (!v) return std::unexpected(std::move(v.error()));
        // Numerator and denominator bits together: 3/4 counts 2 + 3 = 5. An error here keeps the
        // coefficients already cached, so lower indices still succeed.
        const std::uint64_t bits = mpz_sizeinbase(v->get_num_mpz_t(), 2) + mpz_sizeinbase(v->get_den_mpz_t(), 2);
        if (bits > kMaxFpsCoefficientBits)
            return std::unexpected(FpsError::coefficients_too_large(kMaxFpsCoefficientBits));
        if (nd.cache_bits_ + bits > kMaxFpsCacheBits)
            return std::unexpected(FpsError::coefficients_too_large(kMaxFpsCacheBits));
        // The marker covers only the append, never a call to generate(), so nested requests do not
        // trip it.
        if (nd.borrow_ != 0) panic("Fps: coefficient cache borrowed while a coefficient is appended");
        nd.borrow_ = -1;
        // A nested request for this same series may have appended a_i
        // already; its value stays.
        if (nd.cache_.size() == i) {
            nd.cache_.push_back(std::move(*v));
            nd.cache_bits_ += bits;
        }
        nd.borrow_ = 0;
        // Read back from the cache instead of incremented, to skip past whatever a nested request
        // appended.
        i = nd.cache_.size();
    }
    return &nd.cache_[n];
}

FpsCoeff Fps::coeff(std::uint64_t n) const {
    auto p = at(n);
    if (!p) return std::unexpected(std::move(p.error()));
    return **p;
}

std::expected<std::vector<mpq_class>, FpsError> Fps::coeffs(std::uint64_t n) const {
    if (n > kMaxFpsIndex) return std::unexpected(FpsError::index_too_large(n, kMaxFpsIndex));
    if (n > 0) {
        // The highest index is asked first so that the whole range is one request with target n -
        // 1; the loop below then only reads the cache. The test for n > 0 keeps n - 1 from
        // wrapping.
        auto last = at(n - 1);
        if (!last) return std::unexpected(std::move(last.error()));
    }
    std::vector<mpq_class> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        auto p = at(i);
        if (!p) return std::unexpected(std::move(p.error()));
        out.push_back(**p);
    }
    return out;
}

std::expected<kernel::ExprId, FpsError> Fps::to_expr(kernel::ExprId var, std::uint64_t order,
                                                      const kernel::ExprPool& pool) const {
    if (order > kMaxFpsIndex) return std::unexpected(FpsError::index_too_large(order, kMaxFpsIndex));
    if (order > 0) {
        auto last = at(order - 1);
        if (!last) return std::unexpected(std::move(last.error()));
    }
    std::vector<kernel::ExprId> terms;
    for (std::uint64_t i = 0; i < order; ++i) {
        auto p = at(i);
        if (!p) return std::unexpected(std::move(p.error()));
        const mpq_class& c = **p;
        // Zero coefficients give no term, so a zero series becomes the order term alone. The exp
        // series at order 3 gives 1, x, x^2/2 and O(x^3).
        if (sgn(c) == 0) continue;
        kernel::ExprId k = pool.number(c);
        if (i == 0)
            terms.push_back(k);
        else if (i == 1)
            terms.push_back(pool.mul({k, var}));
        else
            terms.push_back(pool.mul({k, pool.pow(var, pool.integer(static_cast<std::int32_t>(i)))}));
    }
    terms.push_back(pool.big_o(pool.pow(var, pool.integer(static_cast<std::int32_t>(order)))));
    return pool.add(std::move(terms));
}

// ---- constructors ---------------------------------------------------------

namespace {

const mpq_class& entry(const std::vector<mpq_class>& list, std::size_t i) { return i < list.size() ? list[i] : kZero; }

// (-1)^k for the sign rules of sin, cos and atan.
int alternating(std::size_t k) { return k % 2 == 0 ? 1 : -1; }

mpq_class inverse_factorial(std::size_t n, int sign) {
    mpz_class f;
    mpz_fac_ui(f.get_mpz_t(), static_cast<unsigned long>(n));
    mpq_class q(mpz_class(sign), f);
    q.canonicalize();
    return q;
}

}  // namespace

Fps Fps::zero() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t, const FpsPrefix&) -> FpsCoeff { return mpq_class(0); });
}

Fps Fps::x() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        return mpq_class(n == 1 ? 1 : 0);
    });
}

Fps Fps::constant(mpq_class c) {
    return make_fps({}, [c = std::move(c)](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        return n == 0 ? c : mpq_class(0);
    });
}

Fps Fps::from_coeffs(std::vector<mpq_class> coefficients) {
    return make_fps({}, [l = std::move(coefficients)](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        return entry(l, n);
    });
}

std::expected<Fps, FpsError> Fps::from_rational(std::vector<mpq_class> num, std::vector<mpq_class> den) {
    if (den.empty() || sgn(den[0]) == 0) return std::unexpected(FpsError::denominator_vanishes());
    // Copied before den is moved into the lambda. It is nonzero by the check above, so the
    // generator may divide by it.
    mpq_class d0 = den[0];
    return make_fps({}, [num = std::move(num), den = std::move(den), d0 = std::move(d0)](
                            std::vector<Fps>&, std::size_t n, const FpsPrefix& known) -> FpsCoeff {
        // Solves den * f = num for a_n. For 1/(1 - 2x), with num {1} and den {1, -2}: a_0 = 1, a_1
        // = 0 + 2*1 = 2, a_2 = 0 + 2*2 = 4.
        mpq_class s = entry(num, n);
        for (std::size_t i = 1; i <= n && i < den.size(); ++i) {
            if (sgn(den[i]) == 0) continue;
            s -= den[i] * known[n - i];
        }
        s /= d0;
        return s;
    });
}

Fps Fps::exp_series() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix& known) -> FpsCoeff {
        if (n == 0) return mpq_class(1);
        mpq_class v = known[n - 1];
        v /= mpz_class(static_cast<unsigned long>(n));
        return v;
    });
}

Fps Fps::sin_series() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n % 2 == 0) return mpq_class(0);
        // Odd n = 1, 3, 5 map to k = 0, 1, 2, so the signs alternate: 1, -1/6, 1/120.
        return inverse_factorial(n, alternating((n - 1) / 2));
    });
}

Fps Fps::cos_series() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n % 2 == 1) return mpq_class(0);
        return inverse_factorial(n, alternating(n / 2));
    });
}

Fps Fps::log1p_series() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n == 0) return mpq_class(0);
        // No canonicalize() is needed: ±1 over a positive n is already in lowest terms, as GMP
        // requires.
        return mpq_class(mpz_class(n % 2 == 1 ? 1 : -1), mpz_class(static_cast<unsigned long>(n)));
    });
}

Fps Fps::atan_series() {
    return make_fps({}, [](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n % 2 == 0) return mpq_class(0);
        return mpq_class(mpz_class(alternating((n - 1) / 2)), mpz_class(static_cast<unsigned long>(n)));
    });
}

Fps Fps::binomial_series(mpq_class alpha) {
    return make_fps({}, [alpha = std::move(alpha)](std::vector<Fps>&, std::size_t n, const FpsPrefix& known) -> FpsCoeff {
        if (n == 0) return mpq_class(1);
        // Steps from a_(n-1) by the factor (alpha - n + 1)/n. For alpha = 1/2 this gives 1, 1/2,
        // -1/8; for alpha = 2 it gives 1, 2, 1 and then zeros, as the factor vanishes at n = 3.
        mpq_class v = known[n - 1] * (alpha - mpq_class(mpz_class(static_cast<unsigned long>(n - 1))));
        v /= mpz_class(static_cast<unsigned long>(n));
        return v;
    });
}

namespace {

mpq_class at_index(std::size_t n) { return mpq_class(mpz_class(static_cast<unsigned long>(n))); }

}  // namespace

// The coefficients of x*d/dx applied to the sum of a_n x^(n+r), with x^r taken out. With r = 1/2
// and a = {1, 3} they are 1/2, 9/2 and then zeros.
Fps Fps::xd_weighted(std::vector<mpq_class> a, mpq_class r) {
    return make_fps({}, [a = std::move(a), r = std::move(r)](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        mpq_class v = (r + at_index(n)) * entry(a, n);
        return v;
    });
}

// The same for x^2 times the second derivative, whose weight is (r+n)(r+n-1): with r = 1/2, n = 1
// and a_1 = 3 it gives 3/2 * 1/2 * 3 = 9/4.
Fps Fps::x2d2_weighted(std::vector<mpq_class> a, mpq_class r) {
    return make_fps({}, [a = std::move(a), r = std::move(r)](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        mpq_class rn = r + at_index(n);
        mpq_class v = rn * (rn - 1) * entry(a, n);
        return v;
    });
}

// The weight is the derivative in r of the one in x2d2_weighted, 2(r+n) - 1, with a held fixed:
// for the same values, 2 * 3 = 6.
Fps Fps::x2d2_dr_weighted(std::vector<mpq_class> a, mpq_class r) {
    return make_fps({}, [a = std::move(a), r = std::move(r)](std::vector<Fps>&, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        mpq_class v = (2 * (r + at_index(n)) - 1) * entry(a, n);
        return v;
    });
}

}  // namespace quenlith::calculus
