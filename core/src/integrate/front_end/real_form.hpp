#pragma once

// Constants written with the imaginary unit, roots and logarithms of
// negative numbers, read as re + i·im on the principal branch.

#include <optional>

#include "kernel/pool.hpp"
#include "zero/zero.hpp"

namespace quenlith::integrate::front_end {

struct ComplexParts {
    kernel::ExprId re, im;
};

// c = re + i·im with re and im real, neither holding i: i and sqrt(-1) are
// i, sqrt(-r) and (-r)^(p/2) for a positive rational r are i·sqrt(r) and
// i^p·r^(p/2), log(-u) for a u decided positive is log(u) + i·acos(-1), and
// sums, products and integer powers combine the parts (i·i = -1). Symbols
// of real domains and functions real on the real line at real arguments
// are real. im is the Integer 0 where no part holds i. None for a part
// that is not read (a complex symbol, a RootSum, a root or log of a sum
// whose sign is not decided, a power of a non-real base past
// kMaxComplexPower).
std::optional<ComplexParts> complex_parts(kernel::ExprId c, const kernel::ExprPool& pool, zero::ZeroDecider& z);

// Integer powers of a non-real part are multiplied out up to this exponent.
inline constexpr std::int64_t kMaxComplexPower = 64;

// Whether e holds the imaginary unit, or a root or logarithm of a constant
// decided negative: the parts whose reading may make a constant real.
bool marks_imaginary(kernel::ExprId e, const kernel::ExprPool& pool, zero::ZeroDecider& z);

// The real value of c, when its imaginary part is decided 0: its real part,
// simplified. Nothing when no part of c holds i (c is kept as it is), when
// c is not read, and when the imaginary part is not decided 0; `not_real`,
// when given, is set where it is decided nonzero.
std::optional<kernel::ExprId> real_value(kernel::ExprId c, const kernel::ExprPool& pool, zero::ZeroDecider& z,
                                         bool* not_real = nullptr);

// F with every group of its constants that holds i but is real (the
// constant terms of a sum, the constant factors of a product, a constant
// function argument) replaced by its real value; the parts free of var are
// its constants.
kernel::ExprId real_constants(kernel::ExprId F, kernel::ExprId var, const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::front_end
