#pragma once

// Whether a part with symbols has a value at generic values of them: a
// base that is 0 at every value of them (under a negative power, in a log),
// a function at a pole for every value, 0 to a power without a value at
// any. The balls at the sample points settle nearly every part; the zero
// decision, over the normal form with the symbols, the rest, unless the
// part is too large and no polynomial.

#include <cstdint>

#include "kernel/heads.hpp"
#include "kernel/pool.hpp"
#include "zero/constant_answers.hpp"
#include "zero/part_facts.hpp"

namespace quenlith::zero::detail {

// Whether a part with symbols is 0 (or at a pole) at every value of them,
// is not, or may be.
enum class Vanishing : std::uint8_t { Everywhere, NotEverywhere, Open };

// Whether the zero decision is asked of a part with symbols: a small one,
// or a polynomial of any size. Past the bound any other part is left open
// where the balls do not rule it out.
bool decided_whole(const kernel::ExprPool& pool, kernel::ExprId e, const FactsCache& facts);

class GenericValues {
public:
    explicit GenericValues(ConstantAnswers& answers) : answers_(answers), pool_(answers.pool()) {}

    // A part whose balls hold 0 at every sample point (or have none there)
    // and that the decision leaves open (sqrt(sin(x)^2 + cos(x)^2 - 1),
    // which the decision does not read as sqrt(0)) is no proven generic
    // value. The ball at a point settles nearly every part before the
    // decision; the balls that leave the question open take each function
    // on the part of its argument's ball inside its domain. A part off the
    // line is decided apart, as one without a ball is.
    Vanishing vanishing(kernel::ExprId e, const FactsCache& facts);

    // Whether a function whose arguments hold symbols sits at a pole for
    // every value of them (decided), may (its arguments' balls hold the
    // pole at every sample point, or have none there, and the decision
    // does not show it away), or not: the exception the negative powers of
    // a base have, for every pole.
    Vanishing pole_vanishing(const kernel::PoleFacts& pf, const kernel::Func& fn, const FactsCache& facts);

    // Whether 0^u has no value at any value of the symbols of u: u is a
    // constant c plus a part that is a rational number q for every value of
    // them, and c + q a power of 0 without a value, as in 0^(I + sin(x)^2 +
    // cos(x)^2 - 1). Rational terms go with the part, so that the -1 there
    // cancels.
    bool no_power_of_zero_everywhere(kernel::ExprId u, const FactsCache& facts);

    // A generic value shown at a point of the symbols: one where the
    // arguments of the function have finite balls whose pole condition
    // excludes 0, or where the base has a finite ball that excludes 0. The
    // points lie in the domains of the symbols (those of the complex domain
    // off the line at the complex samples) unless a symbol is an integer
    // one, and then nothing is shown: a point says nothing of the other
    // integers.
    bool off_pole_at_a_point(const kernel::PoleFacts& pf, const kernel::Func& fn);
    bool nonzero_at_a_point(kernel::ExprId base);

private:
    // Whether a part is 0 nowhere it has a value by its shape alone, at any
    // size: a product of powers of exponentials and of nonzero constants,
    // exp(u) never being 0. Such a part needs no ball, which a large
    // argument (exp of a polynomial with symbols at a point) may leave
    // without one.
    bool nowhere_zero_by_shape(kernel::ExprId e, const FactsCache& facts);

    ConstantAnswers& answers_;
    const kernel::ExprPool& pool_;
};

}  // namespace quenlith::zero::detail
