#pragma once

// Gröbner bases over Q from their images modulo word primes. Each prime
// gives the reduced basis of the generators' images by F4 (or a signature
// run); primes whose bases have the leading monomials most primes agree on
// are combined by Chinese remaindering, the coefficients are recovered by
// rational reconstruction once a further prime confirms them, and the
// candidate is then proven over Q. Over Q no intermediate polynomial of a
// run is ever formed, so the coefficients of the reduced basis are the
// largest numbers the method handles.
//
// The proof. The candidate G must be a Gröbner basis of its ideal (every
// S-pair reduces to zero over Q) and hold every generator; then the ideal
// I of the generators lies in (G). The reverse needs more, since a prime
// can make an ideal larger than the image of I (p·x − 1 becomes a unit):
// - for homogeneous generators, the image of I has at most the dimension of
//   I in each degree, and so does (G), whose leading monomials are those
//   of the prime's basis: I = (G);
// - otherwise, under GRevLex, the same holds degree by degree for the
//   generators homogenized by a last variable t, and when the prime's basis
//   of those has no leading monomial divisible by t it passes to the
//   dehomogenized ideal and its filtration by degree; when it has one, the
//   homogenized candidate is proven in its place and G is shown to lie in
//   the ideal it generates;
// - for generators that are already a Lex basis of a zero-dimensional
//   ideal, G lies in their ideal and has as many standard monomials;
// - for any order, when the top-degree forms of the generators have no
//   common zero but 0 modulo the prime, the quotient over the p-adic
//   integers is a finite module, whose rank over Q is at most its dimension
//   modulo p; that dimension is the number of standard monomials of G;
// - else G is compared with a proven GRevLex basis B: G lies in (B), and
//   either both have as many standard monomials (finitely many), or G is a
//   Gröbner basis and holds the generators.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

// Primes a lift takes at most, about 31 bits each: coefficients of the
// reduced basis with numerators and denominators past 2^17 bits are out of
// reach, and the caller computes over Q instead.
inline constexpr std::size_t kMaxLiftPrimes = 8192;

// Generators with a longer coefficient go to the exact computation
// directly: the basis mostly holds coefficients as long, whose
// reconstruction needs a modulus of twice their length, past what
// kMaxLiftPrimes primes give; the lift would only learn that at its last
// prime.
inline constexpr std::uint64_t kMaxLiftCoefficientBits = kMaxLiftPrimes * 31 / 2;

// Generators of higher total degree go to the exact computation directly: a
// prime run reduces a power one degree at a time, as the exact run does,
// and would spend its own bounds before the exact run spends the same.
inline constexpr std::uint64_t kMaxLiftDegree = std::uint64_t{1} << 12;

// Auto: F4 while the first prime's run stays within kF4TrialSteps row
// operations and kF4TrialBytes of storage, the signature run otherwise.
// Lex from a GRevLex basis is where it matters: on the one-dimensional
// system in three variables F4 takes 476 row operations a prime and then
// repeats them from its trace (2.3 ms against 4.7 ms by the signature run);
// on the one in four variables its matrices reach the storage bound after
// a minute, and the trial gives up after 4 ms.
enum class PrimeEngine : std::uint8_t { F4 = 0, Signature = 1, Auto = 2 };

inline constexpr std::uint64_t kF4TrialSteps = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kF4TrialBytes = std::uint64_t{1} << 20;

// Under GRevLex, once this many primes have passed without a proven
// candidate, the signature run over Q is given its share of the work
// (kMaxF5OverQMergedTerms) before the lift goes on. So many primes mean
// coefficients past a thousand bits, and the proof then reduces every
// S-pair of the candidate over Z with numbers that long, where the
// signature run reduces only the pairs it cannot rule out: PHCpack's i1
// took 371 primes (4.6 s) and a proof of 14 s, the run over Q 1.4 s. The
// bench systems that the lift answers take at most 18 (katsura-8).
inline constexpr std::size_t kPrimesBeforeSignatureOverQ = 48;

// The reduced Gröbner basis of the ideal of `gens` (primitive, nonzero)
// under the ring's order: primitive integer polynomials sorted by leading
// monomial, greatest first. Nothing when the method declines (a coefficient
// past kMaxLiftCoefficientBits, no agreement
// among kMaxLiftPrimes primes, or a candidate that a proof refuses each
// time); the caller then computes over Q. Throws ExponentOverflow and
// WorkBoundExceeded as the exact runs do.
// Under another order than GRevLex, `grevlex` may give the proven reduced
// GRevLex basis of the same ideal (as this function returns it), which is
// otherwise computed first. `signature_over_q` false leaves out the run
// over Q after kPrimesBeforeSignatureOverQ primes (for a caller whose own
// run over Q gave up).
// Where the GRevLex basis of generators that are not homogeneous shows an
// ideal that is not zero-dimensional (a variable without a pure power among
// its leading monomials), the signature run over Q under the ring's order
// is first given a share of kMaxF5OverQPositiveDimensionalMergedTerms,
// which `signature_over_q` false also leaves out.
// `change_of_order` false keeps FGLM out under the other orders: each
// prime's basis then comes from the prime engine in the ring's order,
// started from the GRevLex basis, also for a zero-dimensional ideal (for
// a caller whose answer the signature run must give).
std::optional<std::vector<ZPoly>> lifted_basis(const std::vector<ZPoly>& gens, const Ring& ring, PrimeEngine engine,
                                               WorkMeter& meter, const std::vector<ZPoly>* grevlex = nullptr,
                                               bool signature_over_q = true, bool change_of_order = true);

// Under an order other than GRevLex (gens sorted in it, primitive,
// nonzero): when the GRevLex basis of the generators' images modulo the
// first word prime shows an ideal that is not zero-dimensional, the reduced
// basis by the signature run over Q within that share, before any GRevLex
// basis is lifted. Nothing when the image is zero-dimensional (or its run
// passes a small trial), `tried` false; or when the run over Q passes its
// share, `tried` true.
std::optional<std::vector<ZPoly>> positive_dimensional_over_q(const std::vector<ZPoly>& gens, const Ring& ring,
                                                               WorkMeter& meter, bool& tried);

}  // namespace quenlith::poly::groebner
