#pragma once

// The one place where FLINT's headers are included and where differences
// between FLINT 2.9 and 3.x are bridged.

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_mpoly.h>
#include <flint/fmpq_poly.h>
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>
#include <flint/ulong_extras.h>

namespace quenlith::flint {

#if __FLINT_RELEASE >= 30000
using flint_ulong = ulong;
#else
using flint_ulong = mp_limb_t;
#endif

// FLINT's word-size primality test (proven for every 64-bit input).
inline bool is_prime_u64(unsigned long long n) { return n >= 2 && n_is_prime(static_cast<flint_ulong>(n)); }

}  // namespace quenlith::flint
