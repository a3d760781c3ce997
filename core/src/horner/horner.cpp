#include "horner/horner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <span>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::horner {

namespace {

// C23 keywords together with the older underscore spellings, and asm, which
// gcc's default GNU modes take as a keyword (as they do typeof).
constexpr std::string_view kCKeywords[] = {
    "alignas", "alignof", "auto", "bool", "break", "case", "char", "const", "constexpr", "continue",
    "default", "do", "double", "else", "enum", "extern", "false", "float", "for", "goto",
    "if", "inline", "int", "long", "nullptr", "register", "restrict", "return", "short", "signed",
    "sizeof", "static", "static_assert", "struct", "switch", "thread_local", "true", "typedef", "typeof",
    "typeof_unqual", "union", "unsigned", "void", "volatile", "while", "_Alignas", "_Alignof", "_Atomic",
    "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64", "_Generic", "_Imaginary",
    "_Noreturn", "_Static_assert", "_Thread_local", "asm",
};

// The macros of <math.h>, standard and those glibc's default modes add: with
// the header included before the function, a parameter or function of such
// a name is replaced by the macro's text.
constexpr std::string_view kMathMacros[] = {
    "HUGE_VAL", "HUGE_VALF", "HUGE_VALL", "INFINITY", "NAN", "FP_INFINITE", "FP_NAN", "FP_NORMAL",
    "FP_SUBNORMAL", "FP_ZERO", "FP_FAST_FMA", "FP_FAST_FMAF", "FP_FAST_FMAL", "FP_ILOGB0", "FP_ILOGBNAN",
    "FP_LLOGB0", "FP_LLOGBNAN", "FP_INT_UPWARD", "FP_INT_DOWNWARD", "FP_INT_TOWARDZERO",
    "FP_INT_TONEARESTFROMZERO", "FP_INT_TONEAREST", "MATH_ERRNO", "MATH_ERREXCEPT", "math_errhandling",
    "fpclassify", "isfinite", "isinf", "isnan", "isnormal", "signbit", "isgreater", "isgreaterequal",
    "isless", "islessequal", "islessgreater", "isunordered", "iscanonical", "issignaling", "issubnormal",
    "iszero", "M_E", "M_LOG2E", "M_LOG10E", "M_LN2", "M_LN10", "M_PI", "M_PI_2", "M_PI_4", "M_1_PI",
    "M_2_PI", "M_2_SQRTPI", "M_SQRT2", "M_SQRT1_2", "MAXFLOAT", "HUGE",
};

// The names <math.h> declares at file scope as other than functions: its
// types, in every mode, and lgamma's sign, in glibc's default modes. A
// function of such a name redeclares them as another kind of entity; a
// parameter merely hides them.
constexpr std::string_view kMathFileScopeNames[] = {"float_t", "double_t", "signgam"};

// The functions of <math.h> whose float and long double forms end in f and
// l, standard and glibc's (declared in its default modes, some with other
// types than double(double), which a function of that name then conflicts
// with).
constexpr std::string_view kMathFunctions[] = {
    "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "acosh", "asinh", "atanh", "cosh", "sinh", "tanh",
    "exp", "exp2", "expm1", "frexp", "ilogb", "ldexp", "log", "log10", "log1p", "log2", "logb", "modf",
    "scalbn", "scalbln", "cbrt", "fabs", "hypot", "pow", "sqrt", "erf", "erfc", "lgamma", "tgamma", "ceil",
    "floor", "nearbyint", "rint", "lrint", "llrint", "round", "lround", "llround", "trunc", "fmod",
    "remainder", "remquo", "copysign", "nan", "nextafter", "nexttoward", "fdim", "fmax", "fmin", "fma",
    "exp10", "pow10", "gamma", "lgamma_r", "j0", "j1", "jn", "y0", "y1", "yn", "drem", "finite",
    "significand", "scalb", "sincos", "isinf", "isnan",
};

// The other functions of the C library's headers: names C keeps for the
// library wherever they have external linkage, as the function emit_c
// writes has.
constexpr std::string_view kLibraryFunctions[] = {
    // <stdlib.h>
    "abort", "abs", "aligned_alloc", "atexit", "at_quick_exit", "atof", "atoi", "atol", "atoll", "bsearch",
    "calloc", "div", "exit", "free", "getenv", "labs", "llabs", "ldiv", "lldiv", "malloc", "mblen",
    "mbstowcs", "mbtowc", "qsort", "quick_exit", "rand", "realloc", "srand", "strtod", "strtof", "strtol",
    "strtold", "strtoll", "strtoul", "strtoull", "system", "wcstombs", "wctomb",
    // <stdio.h>
    "clearerr", "fclose", "feof", "ferror", "fflush", "fgetc", "fgetpos", "fgets", "fopen", "fprintf",
    "fputc", "fputs", "fread", "freopen", "fscanf", "fseek", "fsetpos", "ftell", "fwrite", "getc",
    "getchar", "gets", "perror", "printf", "putc", "putchar", "puts", "remove", "rename", "rewind", "scanf",
    "setbuf", "setvbuf", "snprintf", "sprintf", "sscanf", "tmpfile", "tmpnam", "ungetc", "vfprintf",
    "vfscanf", "vprintf", "vscanf", "vsnprintf", "vsprintf", "vsscanf",
    // <string.h>
    "memchr", "memcmp", "memcpy", "memmove", "memset", "strcat", "strchr", "strcmp", "strcoll", "strcpy",
    "strcspn", "strerror", "strlen", "strncat", "strncmp", "strncpy", "strpbrk", "strrchr", "strspn",
    "strstr", "strtok", "strxfrm",
    // <ctype.h>
    "isalnum", "isalpha", "isblank", "iscntrl", "isdigit", "isgraph", "islower", "isprint", "ispunct",
    "isspace", "isupper", "isxdigit", "tolower", "toupper",
    // <time.h>, <signal.h>, <setjmp.h>, <locale.h>, <inttypes.h>
    "asctime", "clock", "ctime", "difftime", "gmtime", "localtime", "mktime", "strftime", "time",
    "timespec_get", "raise", "signal", "longjmp", "setjmp", "localeconv", "setlocale", "imaxabs", "imaxdiv",
    "strtoimax", "strtoumax",
    // <fenv.h>
    "feclearexcept", "fegetenv", "fegetexceptflag", "fegetround", "feholdexcept", "feraiseexcept",
    "fesetenv", "fesetexceptflag", "fesetround", "fetestexcept", "feupdateenv",
};

// The functions of <complex.h>, which have float and long double forms too.
constexpr std::string_view kComplexFunctions[] = {
    "cabs", "cacos", "cacosh", "carg", "casin", "casinh", "catan", "catanh", "ccos", "ccosh", "cexp",
    "cimag", "clog", "conj", "cpow", "cproj", "creal", "csin", "csinh", "csqrt", "ctan", "ctanh",
};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A function of <math.h> or <complex.h>, or its float or long double form
// (lgammaf_r and lgammal_r among them).
bool math_function(std::string_view name) {
    auto base_listed = [](std::string_view n) { return listed(kMathFunctions, n) || listed(kComplexFunctions, n); };
    if (base_listed(name)) return true;
    if (name == "lgammaf_r" || name == "lgammal_r") return true;
    return name.size() > 1 && (name.back() == 'f' || name.back() == 'l') && base_listed(name.substr(0, name.size() - 1));
}

std::string coefficient_text(const mpz_class& c) { return c.get_str() + ".0"; }

// A decimal constant beyond the largest double has no value of type double:
// C makes it a constraint violation, and compilers turn it into infinity.
bool beyond_double(const mpz_class& c) {
    static const mpz_class kMax(DBL_MAX);
    return mpz_cmpabs(c.get_mpz_t(), kMax.get_mpz_t()) > 0;
}

// The coefficients, constant term first. A negative power of something free
// of the variable (x/2 is x·2^-1) is a rational coefficient, not a rational
// function, and is reported as one.
// Past max_degree the coefficients are not made: a degree of millions is a
// formula of a few bytes, and its dense coefficients a second of work.
std::expected<std::vector<mpz_class>, ConversionError> coefficients(ExprId expr, ExprId var, const ExprPool& pool,
                                                                    std::size_t max_degree) {
    auto p = poly::UniPoly::from_symbolic(expr, var, pool);
    if (p && !p->is_zero() && static_cast<std::size_t>(p->degree()) > max_degree)
        return std::unexpected(ConversionError::degree_too_large(max_degree));
    if (p) return p->integer_coefficients();
    if (p.error().kind == ConversionError::Kind::NegativeExponent) {
        poly::FreeMemo memo;
        const bool var_denominator = kernel::any_node(pool, expr, [&](ExprId e) {
            const auto* pw = std::get_if<kernel::Pow>(&pool.node(e));
            if (pw == nullptr) return false;
            const auto* k = std::get_if<kernel::Integer>(&pool.node(pw->exp));
            return k != nullptr && sgn(k->value) < 0 && !poly::is_free_of_memo(pw->base, var, pool, memo);
        });
        if (!var_denominator) return std::unexpected(ConversionError::non_integer_coefficient());
    }
    return std::unexpected(std::move(p.error()));
}

}  // namespace

bool is_c_identifier(std::string_view name) {
    if (name.empty()) return false;
    auto alpha = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (!alpha(name[0])) return false;
    if (!std::all_of(name.begin(), name.end(), [&](char ch) { return alpha(ch) || digit(ch); })) return false;
    return !listed(kCKeywords, name);
}

bool is_reserved_c_name(std::string_view name, bool file_scope) {
    if (name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return true;
    if (listed(kMathMacros, name)) return true;
    if (!file_scope) return false;
    return name.starts_with('_') || name == "main" || math_function(name) || listed(kMathFileScopeNames, name) ||
           listed(kLibraryFunctions, name);
}

std::expected<ExprId, ConversionError> horner(ExprId expr, ExprId var, const ExprPool& pool) {
    auto cs = coefficients(expr, var, pool, kMaxHornerDegree);
    if (!cs) return std::unexpected(std::move(cs.error()));
    const std::vector<mpz_class>& c = *cs;
    if (c.empty()) return pool.integer(0);
    ExprId acc = pool.integer_big(c.back());
    for (std::size_t k = c.size() - 1; k-- > 0;) {
        poll_cancel();
        ExprId m = pool.mul({var, acc});
        ExprId a = pool.integer_big(c[k]);
        std::vector<ExprId> terms{std::min(a, m), std::max(a, m)};
        acc = pool.intern(kernel::Add{std::move(terms)});
    }
    return acc;
}

std::expected<std::string, EmitCError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                              std::string_view fn_name, const ExprPool& pool) {
    if (!is_c_identifier(var_name) || !is_c_identifier(fn_name) || is_reserved_c_name(var_name, false) ||
        is_reserved_c_name(fn_name, true))
        panic("emit_c: names must be unreserved C identifiers");
    const std::string link = " + " + std::string(var_name) + " * (";
    // Every level writes at least a digit, ".0", the link and a parenthesis.
    const std::size_t max_degree = kMaxEmitCBytes / (link.size() + 4);
    auto cs = coefficients(expr, var, pool, max_degree);
    if (!cs && cs.error().kind == ConversionError::Kind::DegreeTooLarge && cs.error().limit == max_degree)
        return std::unexpected(EmitCError{fmt::format("emit_c: the source exceeds {} bytes", kMaxEmitCBytes)});
    if (!cs) return std::unexpected(EmitCError{cs.error().display()});
    const std::vector<mpz_class>& c = *cs;
    // A degree near its bound is seconds of work from a formula of a few bytes.
    constexpr std::size_t kCoefficientsPerPoll = 4096;
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (k % kCoefficientsPerPoll == 0) poll_cancel();
        if (beyond_double(c[k]))
            return std::unexpected(EmitCError{
                fmt::format("emit_c: the coefficient of degree {} lies outside the range of double", k)});
    }
    // Written front to back, each nesting level once: prepending to the
    // body would copy it per level. Its length is known before: a
    // coefficient's text, the link to the next level and a closing parenthesis
    // per level.
    std::size_t bytes = 64 + 2 * (fn_name.size() + var_name.size());
    for (const mpz_class& ck : c) {
        bytes += mpz_sizeinbase(ck.get_mpz_t(), 10) + 3 + link.size() + 1;
        if (bytes > kMaxEmitCBytes)
            return std::unexpected(EmitCError{fmt::format("emit_c: the source exceeds {} bytes", kMaxEmitCBytes)});
    }
    std::string out = "double " + std::string(fn_name) + "(double " + std::string(var_name) + ") {\n";
    out.reserve(bytes);
    // A constant leaves the parameter unread, which compilers warn about.
    if (c.size() <= 1) out += "    (void)" + std::string(var_name) + ";\n";
    out += "    return ";
    if (c.empty()) {
        out += "0.0";
    } else {
        for (std::size_t k = 0; k + 1 < c.size(); ++k) {
            if (k % kCoefficientsPerPoll == 0) poll_cancel();
            out += coefficient_text(c[k]);
            out += link;
        }
        out += coefficient_text(c.back());
        out.append(c.size() - 1, ')');
    }
    out += ";\n}\n";
    return out;
}

}  // namespace quenlith::horner
