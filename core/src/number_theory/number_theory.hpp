#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fp/errors.hpp"

namespace quenlith::number_theory {

using fp::NumberTheoryError;
// Proving an integer prime costs about the cube of its size and more: past
// this many bits an integer not shown composite is refused.
inline constexpr std::uint64_t kMaxPrimalityProofBits = 1024;
// The search for the next probable prime, without a proof.
inline constexpr std::uint64_t kMaxProbablePrimeBits = 4096;
// Prime factors below this are divided out by trial division.
inline constexpr std::uint32_t kTrialDivisionLimit = 1u << 16;
// What factorisation leaves after trial division must be a provable prime
// or have at most this many bits: the sieve's time grows quickly beyond.
inline constexpr std::uint64_t kMaxFactorBits = 200;

template <class T>
using NtResult = std::expected<T, NumberTheoryError>;

NtResult<mpz_class> parse_decimal_integer(std::string_view text);
std::string integer_to_string(const mpz_class& n);

NtResult<bool> nt_isprime(std::string_view n);
NtResult<std::string> nt_nextprime(std::string_view n, bool proved);
NtResult<std::pair<std::int32_t, std::vector<std::pair<std::string, std::uint64_t>>>> nt_factorint(
    std::string_view n);
NtResult<std::string> nt_totient(std::string_view n);
NtResult<std::int32_t> nt_jacobi(std::string_view a, std::string_view n);
NtResult<std::string> nt_nthroot_mod(std::string_view a, std::uint64_t k, std::string_view p);
NtResult<std::string> nt_discrete_log(std::string_view residue, std::string_view base, std::string_view modulus);

// The quadratic character n ↦ (n | q) of an odd square-free conductor q ≥ 3.
class DirichletChi {
public:
    static NtResult<DirichletChi> make(std::string_view conductor);
    NtResult<std::int32_t> eval(std::string_view n) const;
    const mpz_class& conductor() const { return q_; }

private:
    explicit DirichletChi(mpz_class q) : q_(std::move(q)) {}
    mpz_class q_;
};

}  // namespace quenlith::number_theory
