#include "horner/horner.hpp"

#include <algorithm>
#include <array>

#include "base/panic.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::horner {

namespace {

// C23 keywords together with the older underscore spellings.
constexpr std::array<std::string_view, 59> kCKeywords = {
    "alignas", "alignof", "auto", "bool", "break", "case", "char", "const", "constexpr", "continue",
    "default", "do", "double", "else", "enum", "extern", "false", "float", "for", "goto",
    "if", "inline", "int", "long", "nullptr", "register", "restrict", "return", "short", "signed",
    "sizeof", "static", "static_assert", "struct", "switch", "thread_local", "true", "typedef", "typeof",
    "typeof_unqual", "union", "unsigned", "void", "volatile", "while", "_Alignas", "_Alignof", "_Atomic",
    "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64", "_Generic", "_Imaginary",
    "_Noreturn", "_Static_assert", "_Thread_local",
};

std::string coefficient_text(const mpz_class& c) { return c.get_str() + ".0"; }

}  // namespace

bool is_c_identifier(std::string_view name) {
    if (name.empty()) return false;
    auto alpha = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (!alpha(name[0])) return false;
    if (!std::all_of(name.begin(), name.end(), [&](char ch) { return alpha(ch) || digit(ch); })) return false;
    return std::find(kCKeywords.begin(), kCKeywords.end(), name) == kCKeywords.end();
}

std::expected<ExprId, ConversionError> horner(ExprId expr, ExprId var, const ExprPool& pool) {
    auto p = poly::UniPoly::from_symbolic(expr, var, pool);
    if (!p) return std::unexpected(std::move(p.error()));
    std::vector<mpz_class> c = p->integer_coefficients();
    if (c.empty()) return pool.integer(0);
    ExprId acc = pool.integer_big(c.back());
    for (std::size_t k = c.size() - 1; k-- > 0;) {
        ExprId m = pool.mul({var, acc});
        ExprId a = pool.integer_big(c[k]);
        std::vector<ExprId> terms{std::min(a, m), std::max(a, m)};
        acc = pool.intern(kernel::Add{std::move(terms)});
    }
    return acc;
}

std::expected<std::string, ConversionError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                                   std::string_view fn_name, const ExprPool& pool) {
    if (!is_c_identifier(var_name) || !is_c_identifier(fn_name)) panic("emit_c: names must be C identifiers");
    auto p = poly::UniPoly::from_symbolic(expr, var, pool);
    if (!p) return std::unexpected(std::move(p.error()));
    std::vector<mpz_class> c = p->integer_coefficients();
    // Written front to back, each nesting level once: prepending to the
    // body would copy it per level.
    std::string out = "double " + std::string(fn_name) + "(double " + std::string(var_name) + ") {\n    return ";
    if (c.empty()) {
        out += "0.0";
    } else {
        const std::string link = " + " + std::string(var_name) + " * (";
        for (std::size_t k = 0; k + 1 < c.size(); ++k) {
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
