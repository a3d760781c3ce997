#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quenlith::horner {

using kernel::ExprId;
using kernel::ExprPool;
using poly::ConversionError;

// The nested form interns two nodes per degree, which the pool keeps for as
// long as it lives: past this degree it is refused.
inline constexpr std::size_t kMaxHornerDegree = std::size_t{1} << 22;
// The longest C source emit_c writes.
inline constexpr std::size_t kMaxEmitCBytes = std::size_t{64} << 20;

// The nested form c0 + x·(c1 + x·(… + x·(c_{n-1}))) of a univariate integer
// polynomial, zero coefficients kept; nothing is simplified.
std::expected<ExprId, ConversionError> horner(ExprId expr, ExprId var, const ExprPool& pool);

// Whether name is a C identifier that is not a C keyword (nor asm, a keyword
// of gcc's default modes): the only names emit_c writes into generated
// source.
bool is_c_identifier(std::string_view name);
// Whether C keeps the name for the implementation where emit_c puts it,
// with <math.h> included before the function, in any mode gcc and clang take
// from -std=c99 to c2x and gnu99 to gnu2x: anywhere a name that begins with
// two underscores or with an underscore and a capital letter, a macro of
// <math.h> (NAN, INFINITY, isnan, M_PI, iseqsig) or one that C23 keeps for
// it (FP_ or MATH_ and a capital), and a macro the compilers predefine in
// their GNU modes (linux, unix); at file scope, where the function's name
// stands, also every other name that begins with an underscore or with cr_,
// main, whose type C prescribes, the other names <math.h> declares there
// (float_t, double_t, signgam), every function of <math.h>, C23's among them,
// in its typed forms (sinf, sinf64, fadd, faddl, f32addf64, fmaximum_num),
// and the names of the C library's functions (jn, printf), which C keeps
// wherever they have external linkage.
bool is_reserved_c_name(std::string_view name, bool file_scope);

// Why emit_c wrote no function: the expression is no integer polynomial in
// the variable (the conversion's text), or a coefficient has no double.
struct EmitCError {
    std::string message;
    const std::string& display() const { return message; }
};

// C source of a function double fn_name(double var_name) evaluating the
// Horner form; coefficients are written exactly, as decimal text, and each
// must lie within the range of double. Its steps are not contracted into
// fused multiply-adds (#pragma STDC FP_CONTRACT OFF, and for gcc, which
// ignores that, the attribute optimize("fp-contract=off")), so that the
// function gives the doubles the Horner form gives under eval_expr. Both names must pass is_c_identifier
// and not be reserved (an internal invariant: callers check).
std::expected<std::string, EmitCError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                              std::string_view fn_name, const ExprPool& pool);

}  // namespace quenlith::horner
