#include "flint/allocator.hpp"

#include <cxxabi.h>
#include <gmp.h>
#include <link.h>
#include <mpfr.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <tuple>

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
        bound_malloc_arenas();
        load_thread_exit_unwinder();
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

// The loaded objects whose block this thread has not been given yet, asked
// of the loader without making it give one (dl_iterate_phdr tells a block
// not allocated by a null address). Every object of the process is taken,
// whichever of them a call will touch: the module, the libraries it loaded,
// and theirs.
struct Block {
    std::size_t module, bytes, alignment;
};
struct MissingBlocks {
    std::array<Block, 64> blocks{};
    std::size_t count = 0;
    // Some did not fit: the thread is asked again after taking these.
    bool more = false;
};

int note_missing(dl_phdr_info* info, std::size_t, void* data) {
    auto& out = *static_cast<MissingBlocks*>(data);
    if (info->dlpi_tls_modid == 0 || info->dlpi_tls_data != nullptr) return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_TLS || segment.p_memsz == 0) continue;
        if (out.count == out.blocks.size()) {
            out.more = true;
            return 1;
        }
        out.blocks[out.count++] = {info->dlpi_tls_modid, segment.p_memsz, segment.p_align};
    }
    return 0;
}

MissingBlocks missing_blocks() noexcept {
    MissingBlocks out;
    dl_iterate_phdr(note_missing, &out);
    return out;
}

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
// The loader's own entry for a block, which it allocates at the first ask
// (where the compiler's code for a thread-local variable calls it); these
// targets place a variable at offset 0 of its block.
struct TlsIndex {
    unsigned long module, offset;
};
extern "C" void* __tls_get_addr(TlsIndex*);

void take_blocks(const MissingBlocks& missing) noexcept {
    for (std::size_t i = 0; i < missing.count; ++i) {
        TlsIndex index{missing.blocks[i].module, 0};
        static_cast<void>(__tls_get_addr(&index));
    }
}
#else
// Elsewhere, by a use of each library's own state.
void take_blocks(const MissingBlocks&) noexcept {
    thread_local volatile int own = 0;
    own = own + 1;
    static volatile const void* globals = nullptr;
    globals = abi::__cxa_get_globals();
    static volatile long threads = 0;
    threads = flint_get_num_threads();
    static volatile long emin = 0;
    emin = mpfr_get_emin();
    try {
        SafeHashSet<int> table;
        table.insert(1);
    } catch (...) {
        // Short of memory already: the block is taken at first use.
    }
}
#endif

// Takes what is missing, and tells whether the thread then has every block.
bool take_missing(MissingBlocks missing) noexcept {
    for (;;) {
        take_blocks(missing);
        if (!missing.more) break;
        missing = missing_blocks();
    }
    return missing_blocks().count == 0;
}

// Whether the blocks' memory can be had now: asked for, each as the loader
// asks (with room to align it) and one for the growth of the thread's table
// of blocks, then freed just before the loader's own requests, which the
// thread's malloc then serves from what they freed.
bool memory_for(const MissingBlocks& missing) noexcept {
    std::array<void*, std::tuple_size_v<decltype(missing.blocks)> + 1> held{};
    std::size_t top_module = 0, n = 0;
    bool had = true;
    for (std::size_t i = 0; i < missing.count && had; ++i) {
        top_module = std::max(top_module, missing.blocks[i].module);
        had = (held[n++] = std::malloc(missing.blocks[i].bytes + missing.blocks[i].alignment)) != nullptr;
    }
    // glibc's table has two words a module and grows by 14 slots beyond.
    if (had) had = (held[n++] = std::malloc((top_module + 16) * 2 * sizeof(void*))) != nullptr;
    while (n > 0) std::free(held[--n]);
    return had;
}
}  // namespace

bool take_thread_locals_for_a_call() noexcept {
    const pthread_key_t key = taken_key();
    if (pthread_getspecific(key) != nullptr) [[likely]]
        return true;
    const MissingBlocks missing = missing_blocks();
    if (missing.count != 0) {
        // The loader ends the process when its request fails; the reserve
        // is there for this.
        if (!memory_for(missing) && !(release_memory_reserve() && memory_for(missing))) return false;
        if (!take_missing(missing)) return true;
    }
    // Asked again at the next call while setting it fails (it may take
    // memory), which costs a walk of the loaded objects.
    static_cast<void>(pthread_setspecific(key, reinterpret_cast<void*>(1)));
    return true;
}

void take_thread_locals() noexcept {
    if (take_missing(missing_blocks())) static_cast<void>(pthread_setspecific(taken_key(), reinterpret_cast<void*>(1)));
}

}  // namespace quenlith::flint
