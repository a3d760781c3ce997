#pragma once

// The memory functions of GMP (and so of MPFR, which allocates through
// GMP's) and of FLINT. By default each aborts the process when malloc
// fails; these never return without memory either, but first let go of the
// reserve and mark the call (base/out_of_memory.hpp), which then ends with
// std::bad_alloc at its next poll. Tests make their requests fail through
// detail::set_refuse_request of base/out_of_memory.hpp.

#include <cstddef>

namespace quenlith::flint {

// Installs them, once per process, and takes the reserve; later calls do
// nothing. GMP's are left alone when another library of the process has
// installed functions of its own there: memory they gave must go back to
// them.
void install_allocator();

// Whether GMP's and FLINT's requests come to these functions.
bool allocator_installed() noexcept;

// glibc gives a thread its block of a loaded library's thread-local storage
// at the thread's first use of that library's, and ends the process when
// malloc fails then ("cannot allocate memory for thread-local data"). A
// thread that may later run short of memory takes its blocks of every
// loaded object (the core's own, FLINT's, MPFR's, the C++ runtime's
// exception state that the first throw needs, abseil's) while memory is
// there: the importing thread as the module loads, a helper as it starts.
void take_thread_locals() noexcept;

// For a call into the core on a thread the program started, before it
// touches any thread-local state: the first time, finds which blocks the
// thread lacks and takes them once their memory was had (asked for and
// freed just before, after letting the reserve go if need be; the call
// takes it back as it begins, or raises MemoryError). False, nothing
// touched, when the memory cannot be had: the call must be refused.
bool take_thread_locals_for_a_call() noexcept;

}  // namespace quenlith::flint
