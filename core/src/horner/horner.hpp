#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quenlith::horner {

using kernel::ExprId;
using kernel::ExprPool;
using poly::ConversionError;

// The nested form c0 + x·(c1 + x·(… + x·(c_{n-1}))) of a univariate integer
// polynomial, zero coefficients kept; nothing is simplified.
std::expected<ExprId, ConversionError> horner(ExprId expr, ExprId var, const ExprPool& pool);

// Whether name is a C identifier that is not a C keyword: the only names
// emit_c writes into generated source.
bool is_c_identifier(std::string_view name);

// C source of a function double fn_name(double var_name) evaluating the
// Horner form; coefficients are written exactly, as decimal text. Both names
// must pass is_c_identifier (an internal invariant: callers check).
std::expected<std::string, ConversionError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                                   std::string_view fn_name, const ExprPool& pool);

}  // namespace quenlith::horner
