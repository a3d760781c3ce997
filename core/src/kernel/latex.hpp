#pragma once

#include <string>
#include <string_view>

#include "kernel/pool.hpp"
#include "kernel/unicode.hpp"

namespace quenlith::kernel {

// LaTeX source of an expression, with the precedences of render_unicode.
std::expected<RenderedText, DisplayError> render_latex(const ExprPool& pool, ExprId id);

// A symbol name as LaTeX: Greek letters as commands, a "_" or trailing
// digits as a subscript.
std::string latex_symbol_name(std::string_view name);

}  // namespace quenlith::kernel
