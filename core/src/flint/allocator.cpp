#include "flint/allocator.hpp"

#include <gmp.h>
#include <mpfr.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/hash_map.hpp"
#include "base/out_of_memory.hpp"
#include "flint/compat.hpp"

// GMP's own functions: libgmp exports them, though no header declares them.
// Weak, so that a GMP without them only loses the check for functions that
// another library installed.
extern "C" {
void* __gmp_default_allocate(size_t) __attribute__((weak));
void* __gmp_default_reallocate(void*, size_t, size_t) __attribute__((weak));
void __gmp_default_free(void*, size_t) __attribute__((weak));
}

namespace quenlith::flint {

namespace {

std::atomic<bool> g_installed{false};

bool refused(std::size_t bytes) { return quenlith::detail::refuse_request(bytes); }

// One request, as the retries after a failure make it again.
struct Request {
    std::size_t bytes;
    std::size_t count = 1;
    void* block = nullptr;
    std::size_t alignment = 0;
};

void* try_malloc(const Request& r) { return refused(r.bytes) ? nullptr : std::malloc(r.bytes); }
void* try_calloc(const Request& r) { return refused(r.bytes * r.count) ? nullptr : std::calloc(r.count, r.bytes); }
// A failed realloc leaves the block as it was, for the next try.
void* try_realloc(const Request& r) { return refused(r.bytes) ? nullptr : std::realloc(r.block, r.bytes); }
void* try_aligned(const Request& r) {
    return refused(r.bytes) ? nullptr : std::aligned_alloc(r.alignment, r.bytes);
}

template <void* (*Try)(const Request&)>
void* obtain(Request r) {
    if (void* p = Try(r)) [[likely]]
        return p;
    return allocate_after_failure(
        r.bytes * r.count, [](void* c) { return Try(*static_cast<const Request*>(c)); }, &r);
}

// A request for nothing still gets a block of its own, as from malloc.
std::size_t at_least_one(std::size_t n) { return n == 0 ? 1 : n; }

void* allocate(std::size_t n) { return obtain<try_malloc>({at_least_one(n)}); }

void* reallocate(void* p, std::size_t n) {
    if (p == nullptr) return allocate(n);
    return obtain<try_realloc>({at_least_one(n), 1, p});
}

void* gmp_reallocate(void* p, std::size_t, std::size_t n) { return reallocate(p, n); }
void gmp_free(void* p, std::size_t) { std::free(p); }

void* flint_calloc_fn(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0) return allocate(1);
    // A product that wraps cannot be had.
    if (size > static_cast<std::size_t>(-1) / count) return obtain<try_calloc>({static_cast<std::size_t>(-1), 1});
    return obtain<try_calloc>({size, count});
}

void* flint_aligned_fn(std::size_t alignment, std::size_t size) {
    // aligned_alloc takes sizes that are multiples of the alignment.
    const std::size_t rounded = (at_least_one(size) + alignment - 1) / alignment * alignment;
    return obtain<try_aligned>({rounded, 1, nullptr, alignment});
}

bool gmp_has_its_defaults() {
    if (__gmp_default_allocate == nullptr || __gmp_default_reallocate == nullptr || __gmp_default_free == nullptr)
        return true;
    void* (*a)(size_t) = nullptr;
    void* (*r)(void*, size_t, size_t) = nullptr;
    void (*f)(void*, size_t) = nullptr;
    mp_get_memory_functions(&a, &r, &f);
    return a == __gmp_default_allocate && r == __gmp_default_reallocate && f == __gmp_default_free;
}

}  // namespace

void install_allocator() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocks already handed out came from malloc, as these come: either
        // side frees the other's.
        if (gmp_has_its_defaults()) {
            mp_set_memory_functions(allocate, gmp_reallocate, gmp_free);
            g_installed.store(true, std::memory_order_release);
        }
        set_flint_memory_functions({allocate, flint_calloc_fn, reallocate, std::free, flint_aligned_fn, std::free});
        take_memory_reserve();
    });
}

bool allocator_installed() noexcept { return g_installed.load(std::memory_order_acquire); }

namespace {
// Which threads have their blocks, kept where glibc keeps a thread's first
// keys: in the thread's descriptor, so that asking needs no memory and no
// thread-local storage of ours.
pthread_key_t taken_key() noexcept {
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        if (pthread_key_create(&k, nullptr) != 0) std::abort();
        return k;
    }();
    return key;
}

// Room for the blocks themselves and for malloc's growth of a heap to give
// them (it maps a megabyte at a time when it cannot extend the main one).
constexpr std::size_t kThreadLocalRoom = std::size_t{2} << 20;
}  // namespace

bool take_thread_locals_for_a_call() noexcept {
    const pthread_key_t key = taken_key();
    if (pthread_getspecific(key) != nullptr) [[likely]]
        return true;
    if (memory_budget() < kThreadLocalRoom && !release_memory_reserve()) return false;
    take_thread_locals();
    return true;
}

void take_thread_locals() noexcept {
    thread_local volatile int own = 0;
    own = own + 1;
    static_cast<void>(flint_get_num_threads());
    static_cast<void>(mpfr_get_emin());
    static_cast<void>(std::uncaught_exceptions());
    try {
        SafeHashSet<int> table;
        table.insert(1);
    } catch (...) {
        // Short of memory already: the blocks are taken at first use.
    }
    // A thread whose mark cannot be had (it may take memory) takes its
    // blocks again at its next call, which costs nothing once they are there.
    static_cast<void>(pthread_setspecific(taken_key(), reinterpret_cast<void*>(1)));
}

}  // namespace quenlith::flint
