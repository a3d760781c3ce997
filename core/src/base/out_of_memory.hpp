#pragma once

// Running out of memory where no exception may pass: inside GMP, MPFR and
// FLINT, whose allocation functions must not return without memory and
// through which nothing may unwind. Their allocator (flint/allocator.hpp)
// answers a failed request by letting go of a reserve kept for this and
// trying again, and marks the call running on its thread; that call's next
// poll (base/cancel.hpp) ends it with std::bad_alloc, its unwinding frees
// what it held, and the reserve is taken back before the next call begins
// (`MemoryCall`).
//
// Should the request fail even then, the reserve being gone, the allocator
// waits while another marked call still unwinds (it frees memory as it
// goes) and tries again each time one ends; with none left, the process
// ends with a message, as GMP itself would: nothing else is defined. The
// size bounds checked before large work ask `require_memory` as well, so
// that a single request larger than the reserve is refused before the work
// begins.

#include <atomic>
#include <cstddef>
#include <new>

namespace quenlith {

// Bytes kept back for what a call allocates between running out of memory
// and its next poll.
inline constexpr std::size_t kMemoryReserveBytes = std::size_t{4} << 20;

namespace detail {
// Throws std::bad_alloc when this thread's mark awaits its poll.
void answer_out_of_memory();
}  // namespace detail

// Opened around the outermost call of a thread into the core (the Python
// entries open one). Opening takes the reserve back when an earlier call
// used it, and throws std::bad_alloc when it cannot be had: the call would
// have nothing to fall back on. Closing ends this thread's mark. Nested
// ones do nothing.
class MemoryCall {
public:
    MemoryCall();
    ~MemoryCall();
    MemoryCall(const MemoryCall&) = delete;
    MemoryCall& operator=(const MemoryCall&) = delete;
};

// Whether the reserve is held now, the process's and this thread's (each
// thread that calls into the core keeps one of its own besides);
// taking both, false when they cannot be had; letting go of this thread's,
// or else of a stage of the process's, false when neither was held (the
// next MemoryCall takes them back).
bool memory_reserve_held() noexcept;
bool take_memory_reserve() noexcept;
bool release_memory_reserve() noexcept;

// For the allocator of GMP, MPFR and FLINT, after `attempt(context)` failed
// to give `bytes`: marks this thread's call, lets the reserve go, and tries
// again (and again while other marked calls unwind). Returns the memory, or
// ends the process.
using AllocationAttempt = void* (*)(void* context);
void* allocate_after_failure(std::size_t bytes, AllocationAttempt attempt, void* context) noexcept;

// Storage that is had as GMP's is: never refused, from the reserve if need
// be, the call then marked. For containers that a failed allocation would
// leave broken: abseil's hash tables take their new capacity before the
// storage for it, so one whose growth throws frees, when destroyed,
// storage it never had. `alignment` at most that of malloc unless given.
void* allocate_or_mark(std::size_t bytes, std::size_t alignment = 0) noexcept;
// Frees what allocate_or_mark gave.
void release_storage(void* p) noexcept;

template <class T>
struct ReserveAllocator {
    using value_type = T;
    ReserveAllocator() = default;
    template <class U>
    ReserveAllocator(const ReserveAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(allocate_or_mark(n * sizeof(T), alignof(T) > alignof(std::max_align_t) ? alignof(T) : 0));
    }
    void deallocate(T* p, std::size_t) noexcept { release_storage(p); }
    template <class U>
    bool operator==(const ReserveAllocator<U>&) const noexcept {
        return true;
    }
};

// Marks this thread's call as out of memory.
void mark_out_of_memory() noexcept;

// A mark made on a helper thread belongs to the call it works for
// (flint/stoppable.hpp). `take` clears this thread's mark and tells whether
// there was one, which stays counted as unwinding until the caller `adopt`s
// it as its own, or it is `drop`ped when no caller waits for it.
bool take_out_of_memory_mark() noexcept;
void adopt_out_of_memory_mark() noexcept;
void drop_out_of_memory_mark() noexcept;

// Under a finite address-space limit, bounds the number of glibc's malloc
// arenas (unless the program set it): each reserves 64 MiB of address space
// for its heap however little it holds, so that 40 threads under a limit of
// 3 GB left no room for any request (the process at 68 MiB resident). Made
// at import; arenas made before keep their threads.
void bound_malloc_arenas() noexcept;

// glibc loads libgcc_s, whose unwinder ends a thread by pthread_exit or a
// cancellation (the interpreter ends its threads so as it finalizes), at the
// first such end, and ends the process when that load fails under memory
// pressure ("libgcc_s.so.1 must be installed for pthread_exit to work").
// Made at import, through the same loader as it (a backtrace's).
void load_thread_exit_unwinder() noexcept;

// Bytes the process may still map under its address-space and data limits
// (as much as a size_t holds when neither is set); from the kernel's counts,
// without allocating.
std::size_t memory_budget() noexcept;

// Throws std::bad_alloc when work whose peak is estimated at `bytes` would
// not fit the memory budget with the reserve spare. Cheap below a megabyte.
void require_memory(double bytes);

// Whether a new thread fits in the memory budget: its stack, the
// reserve's worth of room besides for its share of the libraries'
// thread-local storage (which glibc allocates at the thread's first use of
// it and ends the process when it cannot), and the address space glibc
// takes to place the thread's own malloc arena, without which every request
// of the thread is a mapping of its own, served by no reserve. FLINT's
// helpers ask this before they start, and the work runs on the calling
// thread (or raises) without.
bool room_for_a_thread() noexcept;

namespace detail {
// For tests: asked before each request of the allocators that never refuse
// (these and GMP's and FLINT's) reaches malloc; true makes it fail as a
// failing malloc would. Null for none.
using RefuseRequest = bool (*)(std::size_t bytes);
void set_refuse_request(RefuseRequest refuse) noexcept;
bool refuse_request(std::size_t bytes) noexcept;
}  // namespace detail

}  // namespace quenlith
