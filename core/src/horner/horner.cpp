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
// a name is replaced by the macro's text. C23 keeps every name that begins
// with FP_ or MATH_ and a capital for more (is_reserved_c_name), and names
// the typed forms of HUGE_VAL and SNAN (kTypedMacroBases).
constexpr std::string_view kMathMacros[] = {
    "HUGE_VAL", "HUGE_VALF", "HUGE_VALL", "INFINITY", "NAN", "SNAN", "SNANF", "SNANL", "DEC_INFINITY", "DEC_NAN",
    "math_errhandling", "fpclassify", "isfinite", "isinf", "isnan", "isnormal", "signbit", "isgreater",
    "isgreaterequal", "isless", "islessequal", "islessgreater", "isunordered", "iscanonical", "issignaling",
    "issubnormal", "iszero", "iseqsig", "MAXFLOAT", "HUGE",
};

// glibc's constants M_PI and the like, in its default modes; its GNU
// extensions add their typed forms (M_PIl, M_PIf128).
constexpr std::string_view kMathConstants[] = {
    "M_E",  "M_LOG2E", "M_LOG10E", "M_LN2",      "M_LN10",   "M_PI",      "M_PI_2",
    "M_PI_4", "M_1_PI", "M_2_PI",  "M_2_SQRTPI", "M_SQRT2", "M_SQRT1_2",
};

// The macros gcc and clang predefine in their GNU modes (their default) on
// the systems Debian runs on: unix and linux everywhere, the others on
// their processors. The preprocessor replaces such a name by 1.
constexpr std::string_view kPredefinedMacros[] = {
    "linux", "unix", "i386", "mips", "MIPSEB", "MIPSEL", "sparc", "PPC", "powerpc",
};

// The names <math.h> declares at file scope as other than functions: its
// types, in every mode, and lgamma's sign, in glibc's default modes. A
// function of such a name redeclares them as another kind of entity; a
// parameter merely hides them.
constexpr std::string_view kMathFileScopeNames[] = {"float_t", "double_t", "signgam"};

// The functions of <math.h>, standard (C23's among them) and glibc's, each
// also in its typed forms (kTypeSuffixes): declared in some of the modes
// gcc and clang take, some with other types than double(double), which a
// function of that name then conflicts with.
constexpr std::string_view kMathFunctions[] = {
    "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "acosh", "asinh", "atanh", "cosh", "sinh", "tanh",
    "exp", "exp2", "expm1", "frexp", "ilogb", "ldexp", "log", "log10", "log1p", "log2", "logb", "modf",
    "scalbn", "scalbln", "cbrt", "fabs", "hypot", "pow", "sqrt", "erf", "erfc", "lgamma", "tgamma", "ceil",
    "floor", "nearbyint", "rint", "lrint", "llrint", "round", "lround", "llround", "trunc", "fmod",
    "remainder", "remquo", "copysign", "nan", "nextafter", "nexttoward", "fdim", "fmax", "fmin", "fma",
    "exp10", "pow10", "gamma", "lgamma_r", "j0", "j1", "jn", "y0", "y1", "yn", "drem", "finite",
    "significand", "scalb", "sincos", "isinf", "isnan",
    // C23.
    "acospi", "asinpi", "atanpi", "atan2pi", "cospi", "sinpi", "tanpi", "exp10m1", "exp2m1", "log10p1",
    "log2p1", "logp1", "compoundn", "pown", "powr", "rootn", "rsqrt", "roundeven", "fromfp", "ufromfp",
    "fromfpx", "ufromfpx", "nextup", "nextdown", "canonicalize", "fmaximum", "fminimum", "fmaximum_mag",
    "fminimum_mag", "fmaximum_num", "fminimum_num", "fmaximum_mag_num", "fminimum_mag_num", "llogb",
    "getpayload", "setpayload", "setpayloadsig", "totalorder", "totalordermag", "quantize", "samequantum",
    "quantum", "llquantexp", "encodedec", "decodedec", "encodebin", "decodebin",
    // glibc's names of what C23 calls fmaximum_mag and fminimum_mag.
    "fmaxmag", "fminmag",
};

// The suffixes of a function's typed forms: float and long double, and
// C23's interchange and extended types (sinf32 of _Float32, sinf64x,
// sind64 of _Decimal64), which glibc declares in some modes.
constexpr std::string_view kTypeSuffixes[] = {"f",    "l",   "f16", "f32",   "f64", "f128", "f32x",
                                              "f64x", "f128x", "d32", "d64", "d128", "d64x", "d128x"};
// The interchange and extended types alone, which C23's narrowing
// functions name on both sides (f32addf64, d32muld64).
constexpr std::span<const std::string_view> kInterchangeSuffixes{kTypeSuffixes + 2, std::size(kTypeSuffixes) - 2};

// The operations of C23's narrowing functions: fadd, faddl and daddl round
// a sum of doubles or long doubles to float or double once.
constexpr std::string_view kNarrowingOps[] = {"add", "sub", "mul", "div", "fma", "sqrt"};

// The macros of <math.h> that C23 names for each interchange type
// (HUGE_VAL_F32, SNANF64X, SNAND32).
constexpr std::string_view kTypedMacroBases[] = {"HUGE_VAL_", "SNAN"};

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

// Whether `base` holds for name itself (when `plain`) or for name less one
// of the `suffixes` it ends in.
template <class Test>
bool with_suffix(std::string_view name, std::span<const std::string_view> suffixes, bool plain, Test base) {
    if (plain && base(name)) return true;
    return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) {
        return name.size() > s.size() && name.ends_with(s) && base(name.substr(0, name.size() - s.size()));
    });
}

// A function of <math.h> or <complex.h> or one of its typed forms
// (lgammaf_r and lgammal_r among them), or a narrowing function: fadd,
// faddl, daddl and their forms between interchange types, f32addf64 and
// the like.
bool math_function(std::string_view name) {
    auto base_listed = [](std::string_view n) { return listed(kMathFunctions, n) || listed(kComplexFunctions, n); };
    if (with_suffix(name, kTypeSuffixes, true, base_listed)) return true;
    if (name == "lgammaf_r" || name == "lgammal_r") return true;
    // Past the result type's suffix, an operation and the argument type's.
    auto narrowing = [&](std::string_view result, std::span<const std::string_view> arguments, bool plain) {
        if (!name.starts_with(result)) return false;
        return with_suffix(name.substr(result.size()), arguments, plain,
                           [](std::string_view op) { return listed(kNarrowingOps, op); });
    };
    constexpr std::string_view kLong[] = {"l"};
    if (narrowing("f", kLong, true) || narrowing("d", kLong, false)) return true;
    return std::any_of(kInterchangeSuffixes.begin(), kInterchangeSuffixes.end(),
                       [&](std::string_view r) { return narrowing(r, kInterchangeSuffixes, false); });
}

// What the preprocessor replaces beside <math.h> in some mode: its macros,
// and the names C23 keeps for more of them, the constants and their typed
// forms, and the compilers' own macros of the GNU modes.
bool math_macro(std::string_view name) {
    auto capital_after = [&](std::string_view prefix) {
        return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] >= 'A' &&
               name[prefix.size()] <= 'Z';
    };
    if (capital_after("FP_") || capital_after("MATH_")) return true;
    if (listed(kMathMacros, name) || listed(kPredefinedMacros, name)) return true;
    if (with_suffix(name, kTypeSuffixes, true, [](std::string_view n) { return listed(kMathConstants, n); }))
        return true;
    return std::any_of(std::begin(kTypedMacroBases), std::end(kTypedMacroBases), [&](std::string_view base) {
        if (!name.starts_with(base)) return false;
        const std::string_view type = name.substr(base.size());
        return std::any_of(kInterchangeSuffixes.begin(), kInterchangeSuffixes.end(), [&](std::string_view s) {
            return type.size() == s.size() && std::equal(s.begin(), s.end(), type.begin(), [](char a, char b) {
                       return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
                   });
        });
    });
}

// Each Horner step is a product rounded to double and a sum rounded to
// double, as eval_expr and the error bound of the form take it: a compiler
// that contracts c + x * (…) into one fused multiply-add (clang in every
// mode, gcc in its GNU modes, both once -march reaches an FMA unit) gives
// other doubles. C's pragma forbids that within the function; gcc ignores
// it, with a warning under -Wall, so it sees the pragma's equivalent, its
// optimize attribute, instead.
constexpr std::string_view kGccNoContraction =
    "#if defined(__GNUC__) && !defined(__clang__)\n"
    "__attribute__((optimize(\"fp-contract=off\")))\n"
    "#endif\n";
constexpr std::string_view kNoContraction =
    "#if !defined(__GNUC__) || defined(__clang__)\n"
    "#pragma STDC FP_CONTRACT OFF\n"
    "#endif\n";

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
    if (math_macro(name)) return true;
    if (!file_scope) return false;
    // C23 keeps the names that begin with cr_ for correctly rounded forms of
    // the functions of <math.h>.
    return name.starts_with('_') || name.starts_with("cr_") || name == "main" || math_function(name) ||
           listed(kMathFileScopeNames, name) || listed(kLibraryFunctions, name);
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
    std::size_t bytes = 64 + kGccNoContraction.size() + kNoContraction.size() + 2 * (fn_name.size() + var_name.size());
    for (const mpz_class& ck : c) {
        bytes += mpz_sizeinbase(ck.get_mpz_t(), 10) + 3 + link.size() + 1;
        if (bytes > kMaxEmitCBytes)
            return std::unexpected(EmitCError{fmt::format("emit_c: the source exceeds {} bytes", kMaxEmitCBytes)});
    }
    std::string out;
    out.reserve(bytes);
    out += kGccNoContraction;
    out += "double " + std::string(fn_name) + "(double " + std::string(var_name) + ") {\n";
    out += kNoContraction;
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
