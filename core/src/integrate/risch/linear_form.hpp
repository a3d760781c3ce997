#pragma once

// An expression as p + q·y for a radical node y with y² = c.

#include <cstdint>
#include <optional>
#include <utility>

#include "kernel/pool.hpp"

namespace quenlith::integrate::risch {

struct LinearForm {
    kernel::ExprId p;
    kernel::ExprId q;
    bool operator==(const LinearForm&) const = default;
};

// Built without simplification; none for any shape holding y other than
// sums, products and Integer powers, and when an inverse would divide by a
// denominator the zero decision does not prove nonzero (c a square of p/q,
// or c zero).
std::optional<LinearForm> linear_form(kernel::ExprId e, kernel::ExprId y, kernel::ExprId c,
                                      const kernel::ExprPool& pool);

LinearForm form_const(kernel::ExprId a, const kernel::ExprPool& pool);
LinearForm form_one(const kernel::ExprPool& pool);
LinearForm form_y_times(kernel::ExprId a, const kernel::ExprPool& pool);
LinearForm form_mul(const LinearForm& a, const LinearForm& b, kernel::ExprId c, const kernel::ExprPool& pool);
std::optional<LinearForm> form_pow(const LinearForm& a, std::int64_t k, kernel::ExprId c,
                                   const kernel::ExprPool& pool);

}  // namespace quenlith::integrate::risch
