#pragma once

#include <gmpxx.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/display.hpp"
#include "kernel/pool.hpp"

namespace quenlith::kernel {

// The Unicode text of an expression, parenthesised by precedence, or the
// error of a text past kMaxDisplayBytes.
std::expected<RenderedText, DisplayError> render_unicode(const ExprPool& pool, ExprId id);

// The Greek letter a symbol name stands for, or the name itself.
std::string_view unicode_greek(std::string_view name);
// The text with every character replaced by its superscript form; none when
// a character other than a digit, "+" or "-" occurs.
std::optional<std::string> to_superscript(std::string_view text);
// The vulgar-fraction glyph of n/d (n ≥ 0, d ≥ 1), where one exists.
std::optional<std::string_view> unicode_fraction_glyph(const mpz_class& n, const mpz_class& d);

}  // namespace quenlith::kernel
