#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kernel/display.hpp"
#include "kernel/pool.hpp"

namespace quenlith::kernel {

// LaTeX source of an expression, bracketed by precedence, or the error of a
// text past kMaxDisplayBytes.
std::expected<RenderedText, DisplayError> render_latex(const ExprPool& pool, ExprId id);

// A symbol name as LaTeX: Greek letters as commands, a "_" or trailing
// digits as a subscript.
std::string latex_symbol_name(std::string_view name);

}  // namespace quenlith::kernel
