#pragma once

// Taylor and Laurent coefficients over Q by truncated power-series
// arithmetic: each node of the expression is expanded once, from the
// expansions of its children, with FLINT's series operations. Its cost grows
// like a product of two series per node, where repeated differentiation
// grows with the size of the derivatives.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::calculus {
class ConstantProofs;
}

namespace quenlith::calculus {

// Largest size in bits that any coefficient of an intermediate expansion is
// estimated to reach; past it the route steps aside.
inline constexpr std::uint64_t kMaxSeriesCoefficientBits = std::uint64_t{1} << 22;

struct RationalExpansion {
    enum class Status : std::uint8_t {
        Ok,
        // The expression has no Taylor or Laurent expansion at the point: a
        // division by an expression that is exactly zero, or a term of
        // fractional degree.
        Singular,
        // Not an expansion over Q by this route: a symbol other than the
        // variable, a float, an irrational constant such as exp(1), a
        // function without a series here, or a size bound reached.
        Outside,
        // Over the parameters only: the coefficients pass the size bounds
        // of that arithmetic, so that the answer is too large to compute.
        TooLarge,
    };
    Status status = Status::Outside;
    // Exponent of coeffs[0]: the valuation when it is negative, else 0.
    std::int64_t low = 0;
    // Exactly `order` coefficients, of h^low .. h^(low + order - 1).
    std::vector<mpq_class> coeffs;
};

// The expansion of e in h about h = 0; h is usually a symbol, but any node
// works and is read as the variable wherever it occurs. With `positive` h
// tends to 0 from above only, so that (h^2)^(1/2) = h.
RationalExpansion rational_expansion(kernel::ExprId e, kernel::ExprId h, std::uint32_t order,
                                     const kernel::ExprPool& pool, bool positive = false);

// As rational_expansion, by the arithmetic alone, with the coefficients as
// numbers of the pool: every part of e must be a number, h, a sum, a
// product, a power to a number or a function with an expansion, and no part
// free of h is asked of the zero decision. An expansion found so shows that
// e has a value near 0: a division by a part that vanishes there, or its
// log, is Singular, and a part that vanishes to every order it is expanded
// to (sin(h)^2 + cos(h)^2 - 1) leaves it Outside. Outside also when e has
// more than max_nodes distinct parts. `before_numbers`, when given, is
// called once the expansion is found, before its coefficients enter the pool.
struct ExactExpansion {
    RationalExpansion::Status status = RationalExpansion::Status::Outside;
    std::int64_t low = 0;
    std::vector<kernel::ExprId> coeffs;
    // Whether the arithmetic ran (every part of e was of those kinds), and
    // whether it stopped at a root that holds on one side of 0 only.
    bool walked = false;
    bool one_sided = false;
};
ExactExpansion exact_expansion(kernel::ExprId e, kernel::ExprId h, std::uint32_t order, const kernel::ExprPool& pool,
                               bool positive, std::size_t max_nodes,
                               void (*before_numbers)(const kernel::ExprPool&) = nullptr);

// Bounds of the expansions whose coefficients are polynomials in the parts
// of the expression free of h (symbols, and constants such as log(3) or
// sin(3) that have no rational value); past any of them the route steps
// aside. Distinct such parts of one expansion:
inline constexpr std::size_t kMaxSeriesParameters = 32;
// Terms of one coefficient, and its degree in any one parameter.
inline constexpr std::uint64_t kMaxParameterTerms = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kMaxParameterDegree = std::uint64_t{1} << 14;
// Terms times bits of one intermediate expansion.
inline constexpr std::uint64_t kMaxParameterSeriesSize = std::uint64_t{1} << 28;
// Products of terms of all the multiplications of one expansion, each
// weighted by the 64-bit words of its coefficients: some seconds of work.
inline constexpr std::uint64_t kMaxParameterWork = std::uint64_t{1} << 28;

struct SymbolicExpansion {
    RationalExpansion::Status status = RationalExpansion::Status::Outside;
    std::int64_t low = 0;
    // Exactly `order` coefficients, free of h, exact in the parts they are
    // polynomials in.
    std::vector<kernel::ExprId> coeffs;
    // Whether each coefficient is shown nonzero: a nonzero rational function
    // of the symbols.
    std::vector<bool> nonzero;
};

// As rational_expansion, over the polynomials in the parts free of h: those
// that arithmetic does not reach into, or, where they are more than
// kMaxSeriesParameters, each largest part free of h without a rational value.
SymbolicExpansion symbolic_expansion(kernel::ExprId e, kernel::ExprId h, std::uint32_t order,
                                     const kernel::ExprPool& pool, bool positive = false);

// Whether e is of the kinds the expansions over the atoms take: h, numbers,
// symbols, sums, products, powers to numbers and functions with an
// expansion of parts that hold h, and sums, products, powers and functions
// of numbers and symbols free of it; no float, ∞ or i anywhere, and at most
// max_nodes distinct parts.
bool quick_shape(kernel::ExprId e, kernel::ExprId h, const kernel::ExprPool& pool, std::size_t max_nodes);

// The first reading of rational_expansion: the arithmetic over Q with no
// part free of h decided, and whether it failed at a root that holds on one
// side of 0 only.
RationalExpansion rational_expansion_by_numbers(kernel::ExprId e, kernel::ExprId h, std::uint32_t order,
                                                const kernel::ExprPool& pool, bool positive, bool& one_sided);

// Whether the first reading fails for certain: a part of e free of h has no
// rational value, as `proofs` show, and no root of a part that holds h can
// stop it first at one side of 0.
bool numbers_reading_fails(kernel::ExprId e, kernel::ExprId h, const kernel::ExprPool& pool, ConstantProofs& proofs);

// The second reading of rational_expansion, which asks the exact decision
// about the parts of e free of h, with `proofs` answering first: Outside
// where no part has a rational value.
RationalExpansion second_reading(kernel::ExprId e, kernel::ExprId h, std::uint32_t order,
                                 const kernel::ExprPool& pool, bool positive, ConstantProofs& proofs,
                                 bool& one_sided);

// symbolic_expansion by the arithmetic over the atoms, with the questions
// about the parts free of h answered by `proofs` first: `answered` where
// it found the expansion, which is then the one symbolic_expansion gives
// (a coefficient's `nonzero` may be shown where it is not there, which
// spares the caller the decision); not where it found none, or passed a
// bound of its own, which leaves the expansion to symbolic_expansion. It
// takes its parameters as symbolic_expansion does; `whole_parts` takes each
// largest part at once.
struct QuickExpansion {
    bool answered = false;
    SymbolicExpansion expansion;
};
QuickExpansion quick_symbolic_expansion(kernel::ExprId e, kernel::ExprId h, std::uint32_t order,
                                        const kernel::ExprPool& pool, bool positive, ConstantProofs& proofs,
                                        bool whole_parts = false);

}  // namespace quenlith::calculus
