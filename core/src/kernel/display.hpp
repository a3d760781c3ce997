#pragma once

#include <gmpxx.h>

#include <string>
#include <string_view>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// The plain text of an expression, appended to `out`.
void fmt_expr(const ExprPool& pool, ExprId id, std::string& out);
std::string display(const ExprPool& pool, ExprId id);

std::string fmt_integer(const mpz_class& n);
std::string fmt_rational(const mpq_class& q);
std::string fmt_float(const MpFloat& x);
// The digits of a finite nonzero float in `base` with MPFR's exact digit
// count: positional when the point falls inside the digits, else one digit,
// a point, the rest, `exp_mark` and the exponent.
std::string fmt_float_digits(mpfr_srcptr v, int base, std::string_view exp_mark);
std::string_view fmt_predicate_kind(PredicateKind kind);
std::string_view fmt_domain(Domain domain);
// "ExprId(42)".
std::string fmt_expr_id(ExprId id);
// Whether the plain text of a orders before that of b (bytewise).
bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b);

}  // namespace quenlith::kernel
