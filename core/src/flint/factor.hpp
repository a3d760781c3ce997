#pragma once

// FLINT's factorisation of an integer (fmpz_factor). Its quadratic sieve
// keeps its relations in a file, which FLINT neither lets its caller place
// nor survives losing: the one way into it, so that the file lands in a
// private directory of its own (or, where the system refuses the sieve a
// working directory of its own, in a writable working directory, one sieve
// at a time), never crashes or ends the process, and two sieves never share
// one.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace quenlith::flint {

// The sieve has nowhere to keep its file: which directory, and why.
struct SieveUnavailable {
    std::string reason;
};

using IntegerFactors = std::vector<std::pair<mpz_class, std::uint64_t>>;

// The prime powers of n > 0, primes ascending (FLINT's own order follows its
// random state, which earlier calls move). A factorisation that may need
// the sieve is refused when the sieve's directory cannot take its file, and
// never handed to FLINT then. Stoppable (flint/stoppable.hpp); throws
// std::bad_alloc when its memory is not there.
std::expected<IntegerFactors, SieveUnavailable> factor_integer(const mpz_class& n);

}  // namespace quenlith::flint
