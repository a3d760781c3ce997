#pragma once

// Whether an expression holds a value that is known to be undefined or
// infinite, and whether it is proved to hold none.
//
// Undefined: a part reached through sums, products, powers and function
// arguments is an infinity (the symbol ∞, an infinite or NaN float) or an
// exact constant, that is a part free of symbols, without a value: 0 to a
// negative power (so the reciprocal of an exact zero such as tanh(0)^-1),
// log 0, gamma at 0, -1, -2, ..., tan where its cosine is 0, atan at ±i
// (where 1 + u^2 is 0), and a small base with symbols that is 0 for every
// value of them under a negative exponent or in a log, as in (x - x)^-1 and
// log(x - x). "Is 0" is the zero decision's Zero and a pole of gamma an
// exact integer, so nothing is guessed. Any other part with symbols stands
// for a generic value and is not undefined by this test: 0·x^-1 is 0, like
// 0·x.
//
// Defined: no infinity and no order term, and every part has a value at
// generic values of its symbols: each base under a negative or non-numeric
// exponent, each log and diracdelta argument, the cosine of each tan
// argument and 1 + u^2 for each atan argument u decided nonzero, and each
// gamma argument away from the poles.
//
// Everything else is Unknown. Piecewise branches, predicates and the bodies
// of RootSums and quantifiers may keep an expression from being Defined but
// never make it Undefined: an undefined branch need not be taken.

#include <cstdint>
#include <memory>

#include "kernel/pool.hpp"

namespace quenlith::zero {

// The largest base with symbols (in nodes of its tree) whose power with a
// negative exponent, or log, asks the zero decision whether it vanishes: the
// simplifiers ask of every factor, and a base that cancels to 0 is small in
// the inputs that meet it.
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
    // defined: the question to ask before cancelling a term or a factor.
    bool known_undefined(kernel::ExprId e);

private:
    std::unique_ptr<DefinednessState> state_;
};

Definedness decide_definedness(kernel::ExprId e, const kernel::ExprPool& pool);
bool known_undefined(kernel::ExprId e, const kernel::ExprPool& pool);

}  // namespace quenlith::zero
