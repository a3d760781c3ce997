#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlith::matrix {

// Up to this order a determinant with symbolic entries is expanded by
// cofactors (memoised by column set, so 2^n·n products); past it the
// expression and the simplifier's work grow too fast, and only rational
// matrices are accepted (by fraction-free elimination). The characteristic
// polynomial, a determinant of the symbolic λI − M, and everything built on
// it share the bound.
inline constexpr std::size_t kMaxCofactorDim = 8;

// The Smith form over Q[x] behind the rational canonical form multiplies
// rows by polynomials at every level, so coefficient sizes grow
// geometrically with the order and in proportion to the entries' sizes: a
// dense 12×12 matrix of 32-bit entries takes about two seconds, a 16×16 one
// of 20-bit entries ten. Both the order and the bits of every numerator and
// denominator are bounded.
inline constexpr std::size_t kMaxCanonicalFormDim = 12;
inline constexpr std::size_t kMaxCanonicalFormEntryBits = 32;

// Rational matrices go to FLINT with every row cleared of its denominators.
// Their cost is set by the shape, by h, the bits of Hadamard's bound on the
// minors of the cleared matrix (the size every entry of an exact result may
// reach), and by the words w of its largest entry (w² is the cost of one
// product of entries); each estimate below is checked before anything is
// allocated. QR still costs rows × cols × min(rows, cols) × h × w².
// From kFractionFreeBelowDim on, rank, echelon forms and nullspace run
// multimodular: the rank r modulo a prime (rows × cols × min), then the r
// pivot columns solved for the other cols − r and checked by a product, on
// entries of the bits of the r×r minors (H_r = H·r/min words) times w:
// rows·cols·min + rows·r·(cols − r)·H_r·w, about a nanosecond a unit. A
// 500×500 integer matrix of one-digit entries and rank 250 (2^30) takes a
// second; rank-deficient ones of order 25 and 9000 digits (2^31.5) and of
// order 200, 60 digits and rank 100 (2^31.2) would take 3.6 and about three
// seconds and are refused; a full-rank one costs only its rank modulo p.
inline constexpr std::uint64_t kMaxModularRowReductionWork = std::uint64_t{1} << 31;
// Which rows supply the pivots (the row space) is replayed modulo primes, as
// many as the zero tests met need to be proven; the word operations of all
// those runs are bounded (about five seconds).
inline constexpr std::uint64_t kMaxPivotReplayWork = std::uint64_t{1} << 31;
// Inverse, LU, Cholesky and the characteristic and minimal polynomials
// carry entries of up to h bits, so their cost follows the algorithm that
// makes them (w the words of the largest entry, H = h/64 the words of the
// bound; each estimate is about a nanosecond a unit, measured on orders 2 to
// 500 with entries of 1 to 300000 digits):
// - characteristic and minimal polynomial, multimodular: about H primes,
//   each an n³ elimination after the n² entries of w words are reduced:
//   n²·H·(n + w). A 128×128 matrix of 50-digit entries (2^29.4) takes 1.7 s,
//   a 4×4 one of 50000 digits (2^28.1) 1.6 s.
inline constexpr std::uint64_t kMaxMultimodularResultWork = std::uint64_t{1} << 30;
// The minimal polynomial runs the same way but takes two to three times as
// long (an 8×8 matrix of 20000-digit entries, 2^29.1, takes 4.3 s).
inline constexpr std::uint64_t kMaxMinimalPolynomialWork = std::uint64_t{1} << 29;
// - inverse, costed as p-adic lifting, which FLINT's inverse (the one
//   taken) does not exceed: about H steps, each a product of the n×n
//   matrix with n columns of one word, whose entries of w words cost about
//   five times a word each: n³·H·(1 + 5(w − 1)). A 200×200 matrix of
//   one-digit entries (2^27.6) takes 1.2 s, a 4×4 one of 50000 digits
//   about 2^31. Orders up to flint::kDirectInverseMaxDim are the adjugate
//   over the determinant instead, costed as fraction-free elimination (a
//   2×2 matrix of 100000-digit entries takes milliseconds).
inline constexpr std::uint64_t kMaxPAdicInverseWork = std::uint64_t{1} << 30;
// - LU and Cholesky, fraction free: n³ products of entries of up to H words
//   (about H^1.5 each) and n² results brought to lowest terms (about
//   log2(H) products each): n²·H^1.5·(n + log2 H). A 64×64 matrix of
//   300-digit entries (2^33.2) takes 7 s, a 250×250 one of one-digit
//   entries (2^31.6) a second, a 2×2 one of 300000 digits (2^28.5) 0.3 s.
inline constexpr std::uint64_t kMaxFractionFreeResultWork = std::uint64_t{1} << 33;
// FLINT computes the determinant and the reduced row echelon form fraction
// free below this order (the cost of LU above: a 2×2 determinant of
// 300000-digit entries takes 10 ms, an 8×8 one of 6000 digits 40 ms, a
// rank-deficient 24×24 of 9000 digits 4.5 s at 2^34.6) and multimodular from
// it on.
inline constexpr std::size_t kFractionFreeBelowDim = 25;
// From that order the determinant is multimodular: about H primes, each an
// n³ elimination after the n² entries of w words are reduced, n²·H·(n + 3w).
// A divisor found first saves most primes when the determinant is not zero;
// a singular matrix takes them all: a 500×500 one of one-digit entries
// (2^33) takes 2 s, a 100×100 one of 300 digits (2^31.1) 1.3 s, a 30×30 one
// of 6000 digits (2^32.9) 2.4 s, and a regular 40×40 one of 6000 digits
// (2^34.2) 7.7 s.
inline constexpr std::uint64_t kMaxModularDeterminantWork = std::uint64_t{3} << 32;
// Characteristic polynomials up to flint::kDirectCharpolyMaxDim are a direct
// formula, costed as fraction-free elimination.
// QR builds its orthogonal columns one update per pair of columns and row,
// on integers of up to h bits each, without FLINT's multimodular speed: a
// dense 200×200 integer matrix (about 2^33.6) takes three seconds.
inline constexpr std::uint64_t kMaxRationalQrWork = std::uint64_t{1} << 34;

// Elimination on symbolic entries (rank, echelon forms, nullspace, LU,
// Cholesky) builds unexpanded expressions whose size, and the simplifier's
// and the zero decision's work on them, grows geometrically with the order:
// a 10×10 matrix of linear polynomials in two symbols takes about a second.
inline constexpr std::size_t kMaxSymbolicEliminationDim = 10;
// Entries that are polynomials with integer coefficients in their symbols
// are eliminated fraction free instead, every working entry a minor of the
// input, so every pivot candidate is decided. The work is counted in term
// pairs times the words of a coefficient and of a packed monomial: the
// product of a 10×9 and a 9×10 matrix of polynomials of degree 2 in x and y
// takes about 2^27 for its rank and 2^29 for its nullspace (a fifth of a
// second); a matrix of 8×8 distinct symbols, or one of rank 8 and order 9
// with entries of degree 12 in x and y, passes the bound after about a
// second. One product holds at most the second bound (its terms' memory).
// Entries past this degree, or with possibly more terms than this, are
// left to the expression elimination.
inline constexpr std::uint64_t kMaxFractionFreeWork = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kMaxFractionFreeProduct = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kMaxFractionFreeDegree = 1024;
inline constexpr std::uint64_t kMaxFractionFreeEntryTerms = std::uint64_t{1} << 14;
// Symbolic Gram–Schmidt nests a square root and its inverse in every column,
// and every later column repeats the earlier ones: the text of the factors
// grows about a hundredfold an order, to some 10 MB at order 4 for entries
// like x + c or distinct symbols and past the printing bound at order 5.
inline constexpr std::size_t kMaxSymbolicQrDim = 4;

// Eigenvectors and Jordan chains of matrices over Q or Q(i) are computed by
// elimination over K(√d), the field of the eigenvalue, in exact rationals.
inline constexpr std::size_t kMaxNumberFieldDim = 48;

// A determinant whose entries are polynomials with integer coefficients in
// at most this many symbols is computed by evaluation and interpolation;
// with more symbols (a matrix of distinct symbols) the memoised cofactor
// expansion is smaller.
inline constexpr std::size_t kMaxPolynomialDetSymbols = 4;
// It is found by evaluation at a grid of points, the product over those
// symbols of (degree bound + 1); past this the polynomial path is not taken.
inline constexpr std::uint64_t kMaxPolynomialDetPoints = std::uint64_t{1} << 14;
// The degree bound in each symbol, which also sets the size of the values
// at the nodes (x^1000 entries go to the cofactor expansion instead).
inline constexpr std::uint64_t kMaxPolynomialDetDegree = 256;

}  // namespace quenlith::matrix
