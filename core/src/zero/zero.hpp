#pragma once

// The exact decision whether an expression is zero.
//
// An expression is read as a rational function over Q whose variables are
// its atoms: symbols, radicals b^(1/q) (tied to their base by t^q = b),
// function applications with canonical arguments, and the nodes the
// arithmetic does not reach. The identities of the elementary functions
// that hold everywhere tie function atoms the same way: with an argument
// u = sum c·t (rational c, distinct terms t, d the denominator of c),
// exp(u) is the product of exp(t/d)^(c·d), exp(t/d) tied to exp(t) by its
// d-th power; sin and cos of u expand by the addition formulas into
// sin(t/d), cos(t/d), sin tied to cos by sin^2 = 1 - cos^2, and a term i·t
// of an exp's argument reads as cos t + i·sin t where the same normal form
// holds sin or cos of t, while a term i·t of sin or cos reads through exp(t)
// as sinh and cosh do; tan is sin/cos and sinh, cosh and tanh are written
// with exp; a term that is a rational multiple of pi (written through
// acos(0)) other than a whole quarter turn reads through the unit root
// e^(i·pi/q), so sin(pi/4)^2 is 1/2; the terms of such an argument that
// hold more than symbols are read in the normal form of the identities
// first, so that log(4) - 2·log(2) is 0 inside sin as it is outside, and
// exp(n·log(v)/d) is the principal root (v^(1/d))^n where v is not 0, the
// atom v^(1/d) itself; b^u of a positive rational
// b is exp(u·log(b)); log of a positive rational is the sum of the logs of
// its primes; gamma(v + n) for an integer n, the rational constant of v in
// [0, 1), is gamma(v) times v(v + 1)...(v + n - 1), or over the n factors
// below v for n < 0. Nothing of a branch is used: log of a product of
// symbols is no sum of logs. The atoms of these identities are the
// decision's own, not nodes of the pool, and only the final normal form
// reads them: canonical arguments keep the function atoms as written. exp
// and gamma never vanish, so their powers are nonzero factors of a NonZero
// proof, as are they times a nonzero polynomial in the symbols; when the
// identities decide nothing (their balls may overflow where the plain
// atom's do not, and gamma has no ball), the expression is read again
// without them. A root of a negative rational is its principal value:
// (-a)^(1/q) is a^(1/q)·w with w = e^(i·pi/q), tied to -1 by its minimal
// polynomial, so (-8)^(1/3) is 2·w and never -2, and log(m·w^p) for m > 0
// is log(m) + i·pi·p/q on the principal branch, (m·w^p)^r is
// m^r·e^(i·pi·r·p/q) (p/q taken in (-1, 1]); so is a root of -v for a
// sum v that is nonnegative for every real value of its symbols, so that
// sqrt(-x^2 - 1) is i·sqrt(x^2 + 1). Special values at exact
// arguments (sin(0), sqrt(4), exp(0), cos(acos(u)), sin(asin(u)), ...) are
// folded first, so an atom is only what is not decided otherwise. Zero is
// answered only when the reduced numerator vanishes; NonZero only with a
// proof for the numerator and for every base the expression divides by (an
// exact nonzero constant, a nonzero polynomial in independent symbols, or a
// ball of the real or imaginary part at a sample point that excludes 0),
// since the normal form may have cancelled a vanishing factor; everything
// else is Unknown, and so is every expression the definedness predicate
// knows undefined (0·gamma(-3) has no value, though its normal form is 0).
// Numerics never give Zero.

#include <gmpxx.h>

#include "base/hash_map.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "kernel/pool.hpp"

namespace quenlith::zero {

enum class ZeroAnswer : std::uint8_t { Zero, NonZero, Unknown };
enum class Sign : std::uint8_t { Negative, Zero, Positive, NonReal, Unknown };

// Work bounds of one decision; past any of them the answer is Unknown.
// Nodes visited in one decision, over all the arguments it normalises.
inline constexpr std::size_t kMaxZeroNodes = std::size_t{1} << 18;
// Distinct atoms of one normal form.
inline constexpr std::size_t kMaxZeroAtoms = 512;
// Terms of one polynomial, and terms times terms of one product.
inline constexpr std::size_t kMaxZeroTerms = std::size_t{1} << 15;
inline constexpr std::size_t kMaxZeroMulWork = std::size_t{1} << 22;
// Term products of all the multiplications of one decision, and terms of all
// the values it keeps at once.
inline constexpr std::size_t kMaxZeroTotalMulWork = std::size_t{1} << 25;
inline constexpr std::size_t kMaxZeroKeptTerms = std::size_t{1} << 21;
// Bits of one coefficient.
inline constexpr std::size_t kMaxZeroCoeffBits = std::size_t{1} << 20;
// An integer power of a sum past this exponent stays an atom.
inline constexpr std::uint32_t kMaxZeroPowExponent = 1024;
// Degree of one atom in one polynomial.
inline constexpr std::uint32_t kMaxZeroDegree = std::uint32_t{1} << 16;
// exp of a sum splits into a product of exps of its terms, and sin, cos and
// tan of a sum and of an integer multiple expand by the addition formulas,
// up to these many terms of the argument and this multiple (the expansion
// of a sum has 2^(terms - 1) products; the multiples and denominators of the
// terms of an exp are bounded by kMaxZeroPowExponent); past them the
// function stays one atom.
inline constexpr std::size_t kMaxZeroExpTerms = 64;
inline constexpr std::size_t kMaxZeroTrigTerms = 6;
inline constexpr std::uint32_t kMaxZeroTrigMultiple = 16;
// The terms i·c·t of the argument of an exp read as cos(c·t) + i·sin(c·t)
// where one normal form also holds sin or cos of c·t, up to this many of
// them in one argument and the trigonometric multiple above; past them
// they stay factors exp(i·c·t).
inline constexpr std::size_t kMaxZeroEulerTerms = 6;
// A term of the argument of sin, cos, tan or exp (times i) that is a
// rational multiple of pi with a denominator up to this bound reads through
// a unit root; past it, it stays an angle of its own.
inline constexpr std::uint32_t kMaxZeroTurnDenominator = 64;
// The terms of the argument of exp, sin, cos, tan, sinh, cosh and tanh that
// hold more than symbols are read in the normal form under the identities,
// so that cos(acos(0) + log(4) - 2·log(2)) is cos(acos(0)), up to this many
// such readings inside one another; deeper ones keep their terms.
inline constexpr int kMaxZeroNestedReadings = 8;
// log of a positive rational splits over the primes of its numerator and
// denominator up to this many bits of both.
inline constexpr std::size_t kMaxZeroLogSplitBits = 4096;
// gamma of an argument that differs by an integer from one with a rational
// constant in [0, 1) reads as gamma of that one times the factors between,
// up to this many of them; past it the gamma stays one atom.
inline constexpr std::uint32_t kMaxZeroGammaShift = 256;
// Precisions the ball proofs try, doubling from the first to the last.
inline constexpr std::uint32_t kZeroBallFirstPrec = 128;
inline constexpr std::uint32_t kZeroBallLastPrec = 1024;
// Balls a decider keeps of the nodes its proofs evaluated, over all the
// precisions and sample points, so that the questions about one tower
// evaluate each of its nodes once; past it they are dropped and made again.
inline constexpr std::size_t kMaxZeroKeptBalls = std::size_t{1} << 16;

struct ZeroState;

// Decides many expressions of one pool, sharing what it learned about their
// common sub-expressions. Not for use from several threads at once.
class ZeroDecider {
public:
    explicit ZeroDecider(const kernel::ExprPool& pool);
    ~ZeroDecider();
    ZeroDecider(const ZeroDecider&) = delete;
    ZeroDecider& operator=(const ZeroDecider&) = delete;

    ZeroAnswer decide(kernel::ExprId e);
    // Whether a - b is zero.
    ZeroAnswer decide_equal(kernel::ExprId a, kernel::ExprId b);
    // The value of e when it is decided to be a rational constant.
    std::optional<mpq_class> exact_rational(kernel::ExprId e);
    // The sign of e when it is free of symbols: Zero when decided zero,
    // Negative or Positive when it is nonzero, real for certain (no root of
    // a negative number in its normal form) and a ball settles the sign,
    // NonReal when a ball of its imaginary part excludes 0; else Unknown.
    // Where a term i·t of an exp leaves it Unknown, every such term is read
    // again as cos t + i·sin t, whose atoms have balls: exp(i) is NonReal.
    Sign constant_sign(kernel::ExprId e);
    // The sign of the real part of e when it is free of symbols: Zero when
    // e is decided zero or its square decided a negative number (e is i
    // times a real), Negative or Positive when a ball of the real part
    // settles it; else Unknown.
    Sign real_part_sign(kernel::ExprId e);

private:
    const kernel::ExprPool& pool_;
    std::unique_ptr<ZeroState> state_;
};

ZeroAnswer decide_zero(kernel::ExprId e, const kernel::ExprPool& pool);
ZeroAnswer decide_equal(kernel::ExprId a, kernel::ExprId b, const kernel::ExprPool& pool);
std::optional<mpq_class> exact_rational(kernel::ExprId e, const kernel::ExprPool& pool);
Sign constant_sign(kernel::ExprId e, const kernel::ExprPool& pool);

}  // namespace quenlith::zero
