#include "base/out_of_memory.hpp"

#include "base/cancel.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace quenlith {

namespace detail {
std::atomic<int> g_out_of_memory_pending{0};

namespace {
std::atomic<RefuseRequest> g_refuse{nullptr};
}  // namespace

void set_refuse_request(RefuseRequest refuse) noexcept { g_refuse.store(refuse, std::memory_order_relaxed); }

bool refuse_request(std::size_t bytes) noexcept {
    const RefuseRequest r = g_refuse.load(std::memory_order_relaxed);
    return r != nullptr && r(bytes);
}
}  // namespace detail

namespace {

// The reserve is a mapping of its own while one can be had: letting it go
// gives its address space back to every kind of request (one served from the
// heap, a large one mapped on its own, one of a thread that has no heap of its
// own), where free heap serves only the heap's requests, and only those that
// fit between what the heap still holds (a request of 256 KiB found none in
// a reserve of 64 KiB pieces and ended the process). When no mapping can be
// had, after a call ran out of memory, it is taken back from the heap in
// pieces below glibc's threshold for mapping a request on its own, which
// reuses what the call's unwinding freed.
//
// It is let go in two stages: the first failure of a call lets go of the
// larger, and the smaller is kept for what the call then needs to unwind
// (FLINT's free of an integer keeps it for reuse in a list that doubles as
// it fills, so freeing a large polynomial may ask for half a MiB).
constexpr std::size_t kReservePiece = std::size_t{64} << 10;
constexpr std::size_t kReservePieces = kMemoryReserveBytes / kReservePiece;
constexpr std::size_t kStages = 2;
// The first piece of each stage, and the end.
constexpr std::array<std::size_t, kStages + 1> kStagePieces = {0, kReservePieces * 3 / 4, kReservePieces};

// Each thread that calls into the core keeps a reserve of its own besides,
// in pieces from its own malloc arena, and a failed request lets it go
// first. glibc serves a thread from an arena of its own, whose heap grows
// within a 64 MiB mapping; when that is full and no new one can be mapped,
// every request is a mapping of its own, a page for 16 bytes, so the
// process's reserve let go serves a few hundred requests of such a thread
// and its call ended the process before its next poll. Pieces freed in the
// thread's heap serve its requests as they come, large ones from the pieces
// merged.
constexpr std::size_t kThreadReserveBytes = std::size_t{4} << 20;
constexpr std::size_t kThreadReservePieces = kThreadReserveBytes / kReservePiece;

// How long a request waits for a marked call to end before it tries again,
// and in all: a marked call that has not ended by then frees nothing for it.
constexpr auto kUnwindWait = std::chrono::milliseconds(20);
constexpr auto kMaxUnwindWait = std::chrono::seconds(30);

enum Mark : unsigned char { kNone, kPending, kRaised };

struct State {
    std::mutex m;
    std::condition_variable call_ended;
    // By stage, the mapping, or its pieces; the stages let go, the first
    // ones first.
    std::array<void*, kStages> mapped{};
    std::array<void*, kReservePieces> reserve{};
    std::size_t released = kStages;
    std::atomic<bool> held{false};
    // Calls with a mark that have not ended (a mark being handed from a
    // helper to its caller included), and the threads waiting in
    // allocate_after_failure (under m).
    int marked = 0;
    std::atomic<int> waiting{0};
    // Outermost calls running on any thread, marked or not: one that ends
    // frees what it held.
    std::atomic<int> open_calls{0};
    // A thread's own reserve: the first of its pieces, each holding the
    // next, kept where glibc keeps a thread's first keys (in the thread's
    // descriptor, so that neither asking nor setting needs memory), and freed
    // as the thread ends.
    pthread_key_t thread_reserve{};
};

void free_pieces(void* first) {
    while (first != nullptr) {
        void* next = *static_cast<void**>(first);
        std::free(first);
        first = next;
    }
}

// Never destroyed: an allocation may come after static destruction began.
State& state() {
    static State* s = [] {
        auto* made = new State;
        if (pthread_key_create(&made->thread_reserve, free_pieces) != 0) std::abort();
        return made;
    }();
    return *s;
}

bool thread_reserve_held(const State& s) noexcept { return pthread_getspecific(s.thread_reserve) != nullptr; }

bool take_thread_reserve(State& s) noexcept {
    if (thread_reserve_held(s)) return true;
    void* first = nullptr;
    for (std::size_t i = 0; i < kThreadReservePieces; ++i) {
        void* piece = std::malloc(kReservePiece);
        if (piece == nullptr) {
            free_pieces(first);
            return false;
        }
        *static_cast<void**>(piece) = first;
        first = piece;
    }
    if (pthread_setspecific(s.thread_reserve, first) != 0) {
        free_pieces(first);
        return false;
    }
    return true;
}

// False when this thread held none.
bool release_thread_reserve(State& s) noexcept {
    void* first = pthread_getspecific(s.thread_reserve);
    if (first == nullptr) return false;
    static_cast<void>(pthread_setspecific(s.thread_reserve, nullptr));
    free_pieces(first);
    return true;
}

thread_local Mark t_mark = kNone;
thread_local unsigned t_calls = 0;

// Under s.m: takes back the stages let go.
bool take_reserve_locked(State& s) {
    if (s.held.load(std::memory_order_relaxed)) return true;
    while (s.released > 0) {
        const std::size_t stage = s.released - 1, first = kStagePieces[stage], end = kStagePieces[stage + 1];
        const std::size_t bytes = (end - first) * kReservePiece;
        void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            s.mapped[stage] = m;
        } else {
            for (std::size_t i = first; i < end; ++i) {
                s.reserve[i] = std::malloc(kReservePiece);
                if (s.reserve[i] == nullptr) {
                    while (i-- > first) {
                        std::free(s.reserve[i]);
                        s.reserve[i] = nullptr;
                    }
                    return false;
                }
            }
        }
        --s.released;
    }
    s.held.store(true, std::memory_order_release);
    return true;
}

// Under s.m: lets go of the next stage; false when there was none.
bool release_reserve_locked(State& s) {
    if (s.released == kStages) return false;
    const std::size_t stage = s.released, first = kStagePieces[stage], end = kStagePieces[stage + 1];
    if (s.mapped[stage] != nullptr) {
        ::munmap(s.mapped[stage], (end - first) * kReservePiece);
        s.mapped[stage] = nullptr;
    }
    for (std::size_t i = first; i < end; ++i) {
        std::free(s.reserve[i]);
        s.reserve[i] = nullptr;
    }
    ++s.released;
    s.held.store(false, std::memory_order_release);
    return true;
}

// Under s.m.
void mark_locked(State& s) {
    if (t_mark == kNone) ++s.marked;
    if (t_mark != kPending) detail::g_out_of_memory_pending.fetch_add(1, std::memory_order_relaxed);
    t_mark = kPending;
}

// Under s.m: this thread's call has ended.
void end_mark_locked(State& s) {
    if (t_mark == kNone) return;
    if (t_mark == kPending) detail::g_out_of_memory_pending.fetch_sub(1, std::memory_order_relaxed);
    t_mark = kNone;
    --s.marked;
    s.call_ended.notify_all();
}

// Writes without allocating: there is nothing left to allocate with.
[[noreturn]] void out_of_memory_for_good(std::size_t bytes) noexcept {
    char text[160];
    const char head[] = "quenlith: out of memory inside GMP or FLINT, which cannot give up a request (";
    const char tail[] = " bytes); ending the process\n";
    std::size_t n = 0;
    for (char c : head)
        if (c != '\0') text[n++] = c;
    char digits[24];
    std::size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + bytes % 10);
        bytes /= 10;
    } while (bytes != 0);
    while (k > 0) text[n++] = digits[--k];
    for (char c : tail)
        if (c != '\0') text[n++] = c;
    [[maybe_unused]] const ssize_t written = ::write(2, text, n);
    std::abort();
}

// The fields of /proc/self/statm, in pages: the whole mapping, and its data
// and stack part; false when they cannot be read.
bool mapped_pages(std::uint64_t& size, std::uint64_t& data) {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    std::uint64_t fields[6] = {};
    int field = 0;
    bool in_number = false;
    for (ssize_t i = 0; i < n && field < 6; ++i) {
        const char c = buf[i];
        if (c >= '0' && c <= '9') {
            fields[field] = fields[field] * 10 + static_cast<std::uint64_t>(c - '0');
            in_number = true;
        } else if (in_number) {
            ++field;
            in_number = false;
        }
    }
    if (field < 6) return false;
    size = fields[0];
    data = fields[5];
    return true;
}

}  // namespace

namespace detail {

void answer_out_of_memory() {
    if (t_mark != kPending) return;
    t_mark = kRaised;
    g_out_of_memory_pending.fetch_sub(1, std::memory_order_relaxed);
    throw std::bad_alloc();
}

}  // namespace detail

MemoryCall::MemoryCall() {
    if (t_calls == 0) {
        if (!take_memory_reserve()) throw std::bad_alloc();
        // A mark made between calls (a value freed by the interpreter, a
        // library of another module) is no part of this call.
        if (t_mark != kNone) {
            State& s = state();
            std::lock_guard<std::mutex> lock(s.m);
            end_mark_locked(s);
        }
    }
    if (t_calls++ == 0) state().open_calls.fetch_add(1, std::memory_order_relaxed);
}

MemoryCall::~MemoryCall() {
    if (--t_calls != 0) return;
    State& s = state();
    s.open_calls.fetch_sub(1, std::memory_order_relaxed);
    if (t_mark == kNone && s.waiting.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(s.m);
    if (t_mark != kNone)
        end_mark_locked(s);
    else
        s.call_ended.notify_all();
}

bool memory_reserve_held() noexcept {
    const State& s = state();
    return s.held.load(std::memory_order_acquire) && thread_reserve_held(s);
}

bool take_memory_reserve() noexcept {
    State& s = state();
    if (!take_thread_reserve(s)) return false;
    if (s.held.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(s.m);
    return take_reserve_locked(s);
}

bool release_memory_reserve() noexcept {
    State& s = state();
    if (release_thread_reserve(s)) return true;
    std::lock_guard<std::mutex> lock(s.m);
    return release_reserve_locked(s);
}

void mark_out_of_memory() noexcept {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    mark_locked(s);
}

void* allocate_after_failure(std::size_t bytes, AllocationAttempt attempt, void* context) noexcept {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.m);
    mark_locked(s);
    const auto give_up = std::chrono::steady_clock::now() + kMaxUnwindWait;
    for (;;) {
        // This thread's own reserve first, then the process's; the latter,
        // held again by a call begun meanwhile, is let go too.
        if (!release_thread_reserve(s) && !release_reserve_locked(s)) {
            // Marked calls other than this one and those waiting here still
            // unwind, and free memory as they go; so does any other call of
            // a thread the program started as it ends, when this one is such
            // a call too (a helper's caller waits for the helper).
            const int waiting = s.waiting.load(std::memory_order_relaxed);
            const int running = t_calls != 0 ? s.open_calls.load(std::memory_order_relaxed) - 1 - waiting : 0;
            if ((s.marked - 1 - waiting <= 0 && running <= 0) || std::chrono::steady_clock::now() > give_up) break;
            ++s.waiting;
            s.call_ended.wait_for(lock, kUnwindWait);
            --s.waiting;
        }
        lock.unlock();
        if (void* p = attempt(context)) return p;
        lock.lock();
    }
    lock.unlock();
    out_of_memory_for_good(bytes);
}

namespace {
struct Storage {
    std::size_t bytes, alignment;
};
void* try_storage(void* context) {
    const auto& r = *static_cast<const Storage*>(context);
    if (detail::refuse_request(r.bytes)) return nullptr;
    if (r.alignment == 0) return std::malloc(r.bytes);
    return std::aligned_alloc(r.alignment, (r.bytes + r.alignment - 1) / r.alignment * r.alignment);
}
}  // namespace

void* allocate_or_mark(std::size_t bytes, std::size_t alignment) noexcept {
    Storage r{bytes == 0 ? 1 : bytes, alignment};
    if (void* p = try_storage(&r)) [[likely]]
        return p;
    return allocate_after_failure(r.bytes, try_storage, &r);
}

void release_storage(void* p) noexcept { std::free(p); }

bool take_out_of_memory_mark() noexcept {
    if (t_mark == kNone) return false;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    if (t_mark == kPending) detail::g_out_of_memory_pending.fetch_sub(1, std::memory_order_relaxed);
    t_mark = kNone;
    return true;
}

void adopt_out_of_memory_mark() noexcept {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    // The handed mark is counted already; one of this thread's own merges
    // with it.
    if (t_mark != kNone) --s.marked;
    if (t_mark != kPending) detail::g_out_of_memory_pending.fetch_add(1, std::memory_order_relaxed);
    t_mark = kPending;
}

void drop_out_of_memory_mark() noexcept {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    --s.marked;
    s.call_ended.notify_all();
}

namespace {
// The room left under the address-space limit and under the data limit (as
// much as a size_t holds for a limit not set, or when the counts cannot be
// read).
struct Room {
    std::size_t address_space, data;
};
Room memory_room() noexcept {
    constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
    Room out{kUnlimited, kUnlimited};
    struct rlimit as{}, data{};
    const bool as_set = ::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
    const bool data_set = ::getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (!as_set && !data_set) return out;
    std::uint64_t size = 0, data_pages = 0;
    if (!mapped_pages(size, data_pages)) return out;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    auto room = [](std::uint64_t limit, std::uint64_t used) {
        constexpr std::uint64_t most = std::numeric_limits<std::size_t>::max();
        return used >= limit ? std::size_t{0} : static_cast<std::size_t>(std::min<std::uint64_t>(limit - used, most));
    };
    if (as_set) out.address_space = room(as.rlim_cur, size * page);
    if (data_set) out.data = room(data.rlim_cur, data_pages * page);
    return out;
}

// What glibc maps to place the heap of a thread's own malloc arena: 64 MiB
// on a 64-bit machine, mapped twice over to align it. A thread that cannot
// have it gets no arena and maps a page of its own for every request, however
// small, and the heap the reserve leaves when it is let go is no use to it.
constexpr std::size_t kArenaHeap = std::size_t{64} << 20;
constexpr std::size_t kArenaPlacement = 2 * kArenaHeap;
}  // namespace

void bound_malloc_arenas() noexcept {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    struct rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return;
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    if (const char* tunables = std::getenv("GLIBC_TUNABLES"); tunables != nullptr && std::strstr(tunables, "arena_max"))
        return;
    // glibc's own bound, by the cores, and one that keeps the arenas' heaps
    // to an eighth of the limit; the main arena, which grows as it needs,
    // is one of them.
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::uint64_t by_cores = 8 * static_cast<std::uint64_t>(cores > 0 ? cores : 2);
    const std::uint64_t by_limit = static_cast<std::uint64_t>(as.rlim_cur) / (8 * kArenaHeap);
    const std::uint64_t arenas = std::max<std::uint64_t>(1, std::min(by_cores, by_limit));
    static_cast<void>(::mallopt(M_ARENA_MAX, static_cast<int>(arenas)));
#endif
}

void load_thread_exit_unwinder() noexcept {
    void* frame[1];
    static_cast<void>(::backtrace(frame, 1));
}

std::size_t memory_budget() noexcept {
    const Room r = memory_room();
    return std::min(r.address_space, r.data);
}

void require_memory(double bytes) {
    // Small work is covered by the reserve; the look at the kernel's counts
    // is spared for it.
    if (bytes < double(1 << 20)) return;
    const double budget = static_cast<double>(memory_budget());
    if (bytes + static_cast<double>(kMemoryReserveBytes) > budget) throw std::bad_alloc();
}

bool room_for_a_thread() noexcept {
    std::size_t stack = std::size_t{8} << 20;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    // The arena's placement is address space only, never written.
    const Room r = memory_room();
    const std::size_t needed = stack + kMemoryReserveBytes;
    return r.data >= needed && r.address_space >= needed && r.address_space - needed >= kArenaPlacement;
}

}  // namespace quenlith
