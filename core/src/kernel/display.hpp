#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// The longest text the plain, Unicode and LaTeX renderings write. Shared
// subexpressions make a text exponential in the size of its expression, so
// the renderings stop where it is passed instead of exhausting memory.
inline constexpr std::size_t kMaxDisplayBytes = std::size_t{64} << 20;

// The longest text of an expression quoted in an error message or a step
// log; `str` alone may go up to kMaxDisplayBytes.
inline constexpr std::size_t kMaxQuotedBytes = 4096;

enum class TextForm : std::uint8_t { Plain, Unicode, Latex };

// A rendering stopped at kMaxDisplayBytes.
struct DisplayError {
    TextForm form;
    std::string display() const;
};

// A typeset text with how tightly its outermost operator binds: 10 sums,
// predicates and anything looser, 20 products, 30 powers, 100 everything
// else.
struct RenderedText {
    std::string text;
    unsigned prec;
};

// The plain text of an expression, appended to `out`; nothing past
// kMaxDisplayBytes of it is built.
std::expected<void, DisplayError> fmt_expr(const ExprPool& pool, ExprId id, std::string& out);
std::expected<std::string, DisplayError> display_checked(const ExprPool& pool, ExprId id);
// The plain text for quoting in messages and logs: a text past `limit`
// bytes is cut there, at a character boundary, and ends in "…"; nothing past
// the limit is built.
std::string display(const ExprPool& pool, ExprId id, std::size_t limit = kMaxDisplayBytes);
// Cuts a text that stopped at the bound back to a character boundary and
// marks the cut.
void mark_cut_text(std::string& text);
// A name or other text for quoting in a message: past `limit` bytes it is
// cut as `display` cuts an expression.
std::string quote_text(std::string_view text, std::size_t limit = kMaxQuotedBytes);
// Lengths that the texts of numbers are sure to reach, known before the
// digits are made: a number whose minimum is past the bound is refused
// without converting it.
std::size_t min_integer_text_size(const mpz_class& n);
std::size_t min_float_text_size(const MpFloat& x);

// Whether a number as the base of a power is written in brackets: a sign or
// a fraction bar would otherwise read as binding looser than the power, so
// that (-2)^2 and (1/2)^2 would pass for -(2^2) and 1/(2^2).
bool number_base_needs_brackets(const ExprData& d);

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
// Whether the plain text of a orders before that of b (bytewise). Texts past
// the bound compare by their first kMaxDisplayBytes bytes.
bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b);
// The length of the plain text, each number counted at the length its text
// is sure to reach, or `cap` when that is less; measured over the DAG.
std::uint64_t least_display_size(const ExprPool& pool, ExprId id, std::uint64_t cap);

}  // namespace quenlith::kernel
