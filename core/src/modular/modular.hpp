#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "fp/errors.hpp"
#include "fp/fp.hpp"
#include "fp/multipoly_fp.hpp"
#include "poly/conversions.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::modular {

// The range select_lucky_prime searches.
inline constexpr fp::u64 kLuckyPrimeLimit = 1000000;

std::expected<fp::MultiPolyFp, fp::ModularError> modular_reduce(const poly::MultiPoly& poly, fp::u64 p);
// Lifts to the symmetric range; the primes must be distinct and each must be
// the modulus of its image.
std::expected<poly::MultiPoly, fp::ModularError> lift_crt(
    const std::vector<std::pair<fp::MultiPolyFp, fp::u64>>& images);
mpz_class mignotte_bound(const poly::MultiPoly& poly);
// The bound is the coefficient sum times 2^(total degree), so a degree near
// 2^33 would ask GMP for a gigabyte; past this many bits it is refused.
inline constexpr std::uint64_t kMaxMignotteBits = std::uint64_t{1} << 24;
std::expected<mpz_class, fp::ModularError> mignotte_bound_checked(const poly::MultiPoly& poly);
// Nothing when every prime up to kLuckyPrimeLimit is used or divides avoid.
std::optional<fp::u64> select_lucky_prime(const mpz_class& avoid, const std::vector<fp::u64>& used);
std::optional<std::pair<mpz_class, mpz_class>> rational_reconstruction(const mpz_class& n, const mpz_class& m);

mpz_class mpz_from_u64(fp::u64 v);

}  // namespace quenlith::modular
