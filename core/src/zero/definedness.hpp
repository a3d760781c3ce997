#pragma once

// Whether an expression has a value, holds one known undefined or infinite,
// or neither is shown.
//
// The rule every folder follows: a rewrite that drops, cancels or merges a
// part u (0·u -> 0, u - u -> 0, u/u -> 1, u^0 -> 1, 0^u -> 0, (u^m)^n ->
// u^(mn), exp(log u) -> u, an entry taken as 0, a term that a derivative,
// series, limit or integral loses) asks has_value(u) first, and where the
// answer is false the rewrite does not happen: the expression is kept, or
// the entry refuses. A part free of symbols has a value only where that is
// proven, node by node: each base under a negative or non-numeric exponent
// decided nonzero (or the exponent's real part decided positive, where 0^u
// is 0), each argument at which a function has a pole or no value shown away
// from it (the pole facts of the head table, kernel/heads.hpp: log and
// diracdelta at 0, tan where cos is 0, tanh where cosh is 0, atan where 1 +
// u^2 is 0, atanh where 1 - u^2 is 0, gamma at 0, -1, -2, ..., K at 1, F and
// Pi where m = 1 and cos(phi) = 0, Pi where n·sin(phi)^2 = 1, atan2 at (0,
// 0)),
// either by a ball that excludes the point, at a precision raised from the
// zero decision's first to its last while the ball is finite, or by the
// exact zero decision. Unknown is no proof: a part that is 0 only through an
// identity the decision does not read keeps 0/h, h/h and 0·tan(pi/2 + h).
// Other functions (sin, exp, sqrt, asin, abs, floor, erf, E, ...) have a
// value wherever their arguments have one, on their principal branches. The
// proofs are kept per node of the pool, per thread, as the facts below.
//
// Parts with symbols keep the generic convention: they stand for generic
// values of their symbols, so that x/x is 1 and 0·tan(x) is 0, unless they
// are known undefined, or a base under a negative power, a log argument or
// a pole condition may be 0 at every value of them: balls at every sample
// point hold 0 or have no finite value there, and the decision does not
// show it nonzero, as for sqrt(sin(x)^2 + cos(x)^2 - 1) and gamma(0·K(y)),
// K(y) having no ball past 1. A point without a ball proves nothing, unless
// the part holds a function the system knows nothing of (f(x)/f(x) is 1).
// The points put symbols of the complex domain off the line as well, where
// K(w) and E(w) are off their cuts, and those of the integer domain at
// integers; a part with an integer symbol that is no polynomial may be 0
// at every other integer (sin(pi·k/2)), so it is shown not 0 (or off its
// pole) by the balls at every point, not at one. A part without a finite
// ball at a point is asked again there at more bits.
// The decision reads such parts up to kMaxUndefinedBaseNodes nodes, and a
// polynomial in the symbols with exact coefficients at any size; a larger
// part that is no polynomial is not decided, so that it stays in doubt
// wherever the balls leave it.
//
// Undefined: a part reached through sums, products, powers and function
// arguments is an infinity (the symbol ∞, an infinite or NaN float) or an
// exact constant, that is a part free of symbols, without a value: 0 to a
// power whose real part is negative, or 0 with the power not 0 (so the
// reciprocal of an exact zero such as tanh(0)^-1, and 0^i), log 0, gamma
// at 0, -1, -2, ..., tan where its cosine is 0, atan at ±i (where 1 + u^2
// is 0), K(1), F(phi, 1) and Pi(n, phi, 1) where cos(phi) is 0, Pi(n, phi,
// m) where n·sin(phi)^2 is 1, atan2(0, 0), atanh(±1), and a base with
// symbols that is 0 for every value of them under a negative exponent (or a
// power of 0 without a value) or in a log, as in (x - x)^-1 and log(x - x).
// The same poles are looked for in arguments with symbols, where the pole
// condition holds for every value of them: tan(acos(0) + x·(log(4) -
// 2·log(2))), gamma(sin(x)^2 + cos(x)^2 - 1), atan2(x - x, x - x), and 0^u
// for u a constant plus a part that is a rational number for every value,
// as 0^(i + x - x). "Is 0" is
// the zero decision's Zero, over the normal form with the symbols where they
// stand, and a pole of gamma an exact integer, so nothing is guessed.
//
// Defined (decide): every constant part has a proven value, and every part
// with symbols has one at generic values of them: each base under a
// negative or non-numeric exponent, each log and diracdelta argument, the
// cosine of each tan argument, the cosh of each tanh argument, 1 + u^2 for
// each atan argument u and 1 - u^2 for each atanh argument decided
// nonzero, m - 1 for each K(m), m - 1 or cos(phi) for each F(phi, m) and
// Pi(n, phi, m) and 1 - n·sin(phi)^2 for each Pi decided nonzero, and one
// argument of each atan2 decided nonzero: by the zero decision, or by balls
// at one sample point of the symbols, inside their domains, where every
// argument has a finite ball and the condition's ball excludes 0 (a point
// says nothing of the other integers, so a part with an integer symbol is
// left to the decision). F(phi, m) and E(phi, m) where m·sin(phi)^2 is 1 have a
// value: the integrand's singularity there is integrable.
//
// Everything else is Unknown. Piecewise branches, predicates and the bodies
// of RootSums and quantifiers may keep an expression from being Defined but
// never make it Undefined: an undefined branch need not be taken.

#include <cstdint>
#include <memory>

#include "kernel/pool.hpp"

namespace quenlith::zero {

// The largest base with symbols (in nodes of its tree) whose power with a
// negative exponent, or log, asks the zero decision whether it vanishes, and
// the largest argument with symbols whose pole condition it is asked, unless
// it is a polynomial in its symbols: the simplifiers ask of every factor.
// Past it a part the balls do not rule out is left in doubt.
inline constexpr std::uint32_t kMaxUndefinedBaseNodes = 64;

enum class Definedness : std::uint8_t { Undefined, Defined, Unknown };

struct DefinednessState;

// Decides many expressions of one pool, sharing one zero decision and what
// it learned about their common parts. Not for use from several threads at
// once.
class DefinednessDecider {
public:
    explicit DefinednessDecider(const kernel::ExprPool& pool);
    ~DefinednessDecider();
    DefinednessDecider(const DefinednessDecider&) = delete;
    DefinednessDecider& operator=(const DefinednessDecider&) = delete;

    Definedness decide(kernel::ExprId e);
    // Whether decide(e) is Undefined, without proving the other parts
    // defined.
    bool known_undefined(kernel::ExprId e);
    // The question to ask before dropping, cancelling or merging e.
    bool has_value(kernel::ExprId e);

private:
    std::unique_ptr<DefinednessState> state_;
};

Definedness decide_definedness(kernel::ExprId e, const kernel::ExprPool& pool);
bool known_undefined(kernel::ExprId e, const kernel::ExprPool& pool);
bool has_value(kernel::ExprId e, const kernel::ExprPool& pool);
// Whether a part with symbols, of at most kMaxUndefinedBaseNodes nodes, is
// 0 for every value of them, as the predicate asks of a base: a ball at a
// point of the symbols rules out nearly every part before the zero
// decision is asked.
bool identically_zero(kernel::ExprId e, const kernel::ExprPool& pool);
// The sign of a constant that its shape alone shows (1 or -1), 0 where it
// shows none: a nonzero rational, a sum of parts of one sign, a product of
// signed parts, a positive part to a rational or signed power and a
// negative one to an integer power, sqrt and gamma of a positive part, exp,
// cosh, abs and erfc of a signed one, atan, sinh, tanh, asinh and erf of a
// signed one with its sign, log of a positive rational other than 1, acos,
// asin and atanh of a rational in their real domains, K(m) for a rational
// m < 1. Such a constant is real, has a value and is not 0, with no ball
// asked; the signs are kept per node of the pool, per thread.
int sign_by_shape(kernel::ExprId e, const kernel::ExprPool& pool);

}  // namespace quenlith::zero
