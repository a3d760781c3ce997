#pragma once

// FLINT's headers for the core, and the one place where differences between
// FLINT 2.9 and 3.x are bridged. FLINT 3 splits its headers finer
// (the _fmpz_vec_ functions live only in fmpz_vec.h, nmod_add and its kin
// only in nmod.h, which 2.9 has too), so every header whose functions the
// core calls is named here rather than reached through another. FLINT 3
// also turns the mpz/mpq forms of the polynomial functions
// (fmpz_poly_set_coeff_mpz, fmpq_poly_set_mpq, ...) into compile errors: the
// core calls the fmpz/fmpq forms, which both releases have.

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <flint/fmpz_vec.h>
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_mpoly.h>
#include <flint/fmpq_poly.h>
#include <flint/nmod.h>
#include <flint/nmod_mpoly.h>
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>
#include <flint/nmod_vec.h>
#include <flint/ulong_extras.h>

namespace quenlith::flint {

#if __FLINT_RELEASE >= 30000
using flint_ulong = ulong;
#else
using flint_ulong = mp_limb_t;
#endif

// FLINT's memory functions. FLINT 3.1 hands out aligned blocks through two
// more, set together with the others.
struct FlintMemoryFunctions {
    void* (*alloc)(size_t);
    void* (*calloc)(size_t, size_t);
    void* (*realloc)(void*, size_t);
    void (*free)(void*);
    void* (*aligned_alloc)(size_t alignment, size_t size);
    void (*aligned_free)(void*);
};
inline void set_flint_memory_functions(const FlintMemoryFunctions& f) {
#if __FLINT_RELEASE >= 30100
    __flint_set_all_memory_functions(f.alloc, f.calloc, f.realloc, f.free, f.aligned_alloc, f.aligned_free);
#else
    __flint_set_memory_functions(f.alloc, f.calloc, f.realloc, f.free);
#endif
}

// FLINT's word-size primality test (proven for every 64-bit input).
inline bool is_prime_u64(unsigned long long n) { return n >= 2 && n_is_prime(static_cast<flint_ulong>(n)); }

}  // namespace quenlith::flint
