#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace quenlith::fp {

// Arithmetic in F_p for a prime p below 2^64. Residues lie in [0, p);
// products go through exact 128-bit intermediates.
using u64 = std::uint64_t;
using u128 = unsigned __int128;

inline u64 fp_add(u64 a, u64 b, u64 p) {
    u64 s = a + b;
    return (s < a || s >= p) ? s - p : s;
}
inline u64 fp_sub(u64 a, u64 b, u64 p) { return a >= b ? a - b : a + (p - b); }
inline u64 fp_mul(u64 a, u64 b, u64 p) { return static_cast<u64>((static_cast<u128>(a) * b) % p); }
u64 fp_pow(u64 a, u64 e, u64 p);
// 1/a modulo p for a not divisible by p; 0 for a divisible by p, which a
// caller that cannot meet it checks for itself.
u64 fp_inverse(u64 a, u64 p);

// Deterministic Miller–Rabin for every 64-bit n.
bool is_prime_u64(u64 n);
// c mod m in [0, m); m ≥ 1.
u64 residue_u64(const mpz_class& c, u64 m);

// Largest linear system, dense interpolation included, that the prime-field
// solvers accept: n² residues are held at once.
inline constexpr u64 kMaxFpSystemSize = 1024;
// Largest prime factor of the group order for which a discrete logarithm is
// attempted; baby-step tables hold about its square root.
inline constexpr u64 kMaxDlogPrimeFactor = u64(1) << 42;

class InterpRng {
public:
    explicit InterpRng(u64 state) : state_(state) {}
    u64 next();
    u64 next_nonzero(u64 p);
    std::vector<u64> distinct_nonzero(std::size_t count, u64 p);
    u64 state() const { return state_; }

private:
    u64 state_;
};

// Coefficient lists, constant first; trimmed lists keep at least one entry,
// so zero is [0].
using FpPoly = std::vector<u64>;

FpPoly fp_poly_trim(FpPoly a);
std::int64_t fp_poly_degree(const FpPoly& a);  // of a trimmed list; -1 for zero
bool fp_poly_is_zero(const FpPoly& a);
FpPoly fp_poly_add(const FpPoly& a, const FpPoly& b, u64 p);
FpPoly fp_poly_sub(const FpPoly& a, const FpPoly& b, u64 p);
FpPoly fp_poly_scale(const FpPoly& a, u64 c, u64 p);
FpPoly fp_poly_mul(const FpPoly& a, const FpPoly& b, u64 p);
// None when b is zero.
std::optional<std::pair<FpPoly, FpPoly>> fp_poly_divrem(const FpPoly& a, const FpPoly& b, u64 p);
FpPoly fp_poly_mulmod(const FpPoly& a, const FpPoly& b, const FpPoly& m, u64 p);
FpPoly fp_poly_powmod(const FpPoly& base, u64 e, const FpPoly& m, u64 p);
FpPoly fp_poly_monic(const FpPoly& a, u64 p);
FpPoly fp_poly_gcd(const FpPoly& a, const FpPoly& b, u64 p);
// (g, s, t) with g the monic gcd and s·a + t·b = g; all zero for a = b = 0.
std::tuple<FpPoly, FpPoly, FpPoly> fp_poly_xgcd(const FpPoly& a, const FpPoly& b, u64 p);

// Callers keep n within kMaxFpSystemSize.
std::optional<std::vector<u64>> solve_linear_mod_p(std::vector<std::vector<u64>> rows, std::vector<u64> rhs, u64 p);
std::optional<std::vector<u64>> solve_transposed_vandermonde(const std::vector<u64>& points,
                                                             const std::vector<std::uint32_t>& exponents,
                                                             const std::vector<u64>& values, u64 p);
std::vector<std::pair<u64, std::uint32_t>> dense_interp_mod_p(const std::vector<u64>& values, u64 p);

// Prime factors of n ≥ 1, ascending, each once.
std::vector<u64> distinct_prime_factors_u64(u64 n);
u64 primitive_root(u64 p);

// The logarithm needs a prime factor of the order above kMaxDlogPrimeFactor.
struct DlogTooLarge {
    u64 factor;
};
// The smallest e ≥ 0 with g^e ≡ t (mod p), or none when t is not a power of
// g; p prime.
std::expected<std::optional<u64>, DlogTooLarge> discrete_log_u64(u64 g, u64 t, u64 p);
// An exponent in [0, p − 2] with g^e ≡ t for a primitive root g.
std::expected<std::optional<u64>, DlogTooLarge> bsgs_discrete_log(u64 g, u64 t, u64 p);

}  // namespace quenlith::fp
