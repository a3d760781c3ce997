#include "kernel/latex.hpp"

#include <optional>
#include <utility>

#include "kernel/display.hpp"
#include "kernel/render_engine.hpp"
#include "kernel/unicode.hpp"

namespace quenlith::kernel {

namespace {

// The capitals that look like Latin letters have no TeX command; they are
// set as the upright Latin letter, as Greek text sets them.
constexpr std::pair<std::string_view, std::string_view> kLatinCapitals[] = {
    {"Alpha", "A"}, {"Beta", "B"}, {"Epsilon", "E"}, {"Zeta", "Z"}, {"Eta", "H"}, {"Iota", "I"},
    {"Kappa", "K"}, {"Mu", "M"},   {"Nu", "N"},      {"Rho", "P"},  {"Tau", "T"}, {"Chi", "X"},
};

// The command of a name of the Unicode Greek table.
std::optional<std::string> latex_greek(std::string_view name) {
    if (name == "lamda") return "\\lambda";
    // Only the pool's own infinity: a user's "oo" or "inf" is a name.
    if (name == "\u221e") return "\\infty";
    std::string_view g = unicode_greek(name);
    if (g.data() == name.data() && g.size() == name.size()) return std::nullopt;
    for (const auto& [greek, latin] : kLatinCapitals) {
        if (greek == name) return "\\mathrm{" + std::string(latin) + "}";
    }
    return "\\" + std::string(name);
}

std::string greek_or_name(std::string_view name) {
    if (auto g = latex_greek(name)) return *g;
    return std::string(name);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string operator_name(const std::string& name) {
    static constexpr std::pair<std::string_view, std::string_view> kOps[] = {
        {"sin", "\\sin"},       {"cos", "\\cos"},       {"tan", "\\tan"},       {"sinh", "\\sinh"},
        {"cosh", "\\cosh"},     {"tanh", "\\tanh"},     {"log", "\\ln"},        {"asin", "\\arcsin"},
        {"acos", "\\arccos"},   {"atan", "\\arctan"},   {"gamma", "\\Gamma"},
    };
    for (const auto& [from, to] : kOps) {
        if (from == name) return std::string(to);
    }
    return "\\operatorname{" + name + "}";
}

// Fractions with \frac, roots with \sqrt, sized brackets, named operators.
// A power as the base of a power goes into brackets: TeX refuses a double
// superscript, and a group alone would set the two exponents as one.
struct LatexDialect {
    using Renderer = render_detail::TypesetRenderer<LatexDialect>;
    using Out = Renderer::Out;

    static constexpr TextForm kForm = TextForm::Latex;

    static std::string symbol(std::string_view name) { return latex_symbol_name(name); }
    static std::string function_name(const std::string& name) { return operator_name(name); }

    // x to the -1 in a denominator is x alone (a signed or fractional number
    // in brackets), x to the -n is {x}^{n}.
    static render_detail::TextRef denominator_part(Renderer& r, ExprId base, const mpz_class& mag) {
        if (mag == 1) return r.operand(base, render_detail::kPrecAbovePower);
        render_detail::TextArena::Builder b;
        b.add("{").add(r.power_base(base)).add("}^{").add(fmt_integer(mag)).add("}");
        return r.arena().make(std::move(b));
    }
    // A float is its digits, times a power of ten where the plain text has an
    // exponent: TeX would set "e-1" as Euler's number minus one.
    static unsigned float_number(Out& out, const MpFloat& x) {
        mpfr_srcptr v = x.get();
        if (mpfr_nan_p(v) || mpfr_inf_p(v)) {
            if (mpfr_signbit(v)) out.lit("-");
            out.lit(mpfr_nan_p(v) ? "\\mathrm{NaN}" : "\\infty");
            return render_detail::kPrecAtom;
        }
        if (mpfr_zero_p(v)) {
            out.text(fmt_float(x));
            return render_detail::kPrecAtom;
        }
        static constexpr std::string_view kTimesTen = " \\cdot 10^{";
        std::string digits = fmt_float_digits(v, 10, kTimesTen);
        bool scaled = digits.find(kTimesTen) != std::string::npos;
        out.text(std::move(digits));
        if (!scaled) return render_detail::kPrecAtom;
        out.lit("}");
        return render_detail::kPrecProduct;
    }
    static bool has_root(const mpz_class& d) { return mpz_fits_slong_p(d.get_mpz_t()) != 0; }
    static void root(Out& out, const mpz_class& d, ExprId base) {
        if (d == 2) out.lit("\\sqrt{");
        else out.text("\\sqrt[" + fmt_integer(d) + "]{");
        out.ref(out.renderer().wrap(base, render_detail::kPrecAbovePower));
        out.lit("}");
    }
    // Only x to the -1 has a form of its own: the fraction 1 over x.
    static bool integer_power(Out& out, ExprId base, const mpz_class& v) {
        if (v != -1) return false;
        render_detail::fill_children(out, "\\frac{1}{$0}", {base}, {render_detail::kPrecAbovePower});
        return true;
    }
    // A superscript argument: braced unless it is a single byte.
    static void script(Out& out, ExprId exp) {
        if (out.length(exp) == 1) render_detail::fill_children(out, "^$0", {exp}, {0});
        else render_detail::fill_children(out, render_detail::spell<LatexDialect>(render_detail::tok::kScript), {exp},
                                          {0});
    }

    // exp and sqrt read as powers, so they bind as powers do.
    static std::optional<unsigned> special_function(Out& out, const Func& f) {
        const auto& a = f.args;
        const std::string& n = f.name;
        auto tpl = [&](std::string_view t, unsigned prec) {
            render_detail::fill_children(out, t, a, 0);
            return std::optional<unsigned>(prec);
        };
        if (a.empty()) return std::nullopt;
        if (n == "abs") return tpl("\\left|$0\\right|", render_detail::kPrecAtom);
        if (n == "exp") {
            out.lit("e");
            script(out, a[0]);
            return render_detail::kPrecPower;
        }
        if (n == "sqrt") return tpl("\\sqrt{$0}", render_detail::kPrecPower);
        if (n == "floor") return tpl("\\lfloor $0 \\rfloor", render_detail::kPrecAtom);
        if (n == "ceil") return tpl("\\lceil $0 \\rceil", render_detail::kPrecAtom);
        if (n == "EllipticK") return tpl("K\\!\\left($0\\right)", render_detail::kPrecAtom);
        if (n == "EllipticE" && a.size() == 1) return tpl("E\\!\\left($0\\right)", render_detail::kPrecAtom);
        if (n == "EllipticE") return tpl("E\\!\\left($0\\,\\middle|\\,$1\\right)", render_detail::kPrecAtom);
        if (n == "EllipticF" && a.size() >= 2) {
            return tpl("F\\!\\left($0\\,\\middle|\\,$1\\right)", render_detail::kPrecAtom);
        }
        if (n == "EllipticPi" && a.size() >= 3) {
            return tpl("\\Pi\\!\\left($0;$1\\,\\middle|\\,$2\\right)", render_detail::kPrecAtom);
        }
        return std::nullopt;
    }
};

}  // namespace

std::string latex_symbol_name(std::string_view name) {
    if (auto g = latex_greek(name)) return *g;
    // The ring sets a bound symbol apart from a user's rho1 or rho_1, which
    // the rules below give as {\rho}_{1}.
    if (auto k = bound_symbol_index(name)) return fmt::format("\\mathring{{\\rho}}_{{{}}}", *k);
    if (auto us = name.find('_'); us != std::string_view::npos) {
        return "{" + greek_or_name(name.substr(0, us)) + "}_{" + std::string(name.substr(us + 1)) + "}";
    }
    std::size_t i = 0;
    while (i < name.size() && is_ascii_letter(name[i])) ++i;
    std::size_t letters = i;
    while (i < name.size() && is_ascii_digit(name[i])) ++i;
    if (letters > 0 && i > letters && i == name.size()) {
        return "{" + greek_or_name(name.substr(0, letters)) + "}_{" + std::string(name.substr(letters)) + "}";
    }
    return std::string(name);
}

std::expected<RenderedText, DisplayError> render_latex(const ExprPool& pool, ExprId id) {
    return LatexDialect::Renderer(pool).run(id);
}

std::string ExprPool::display_latex(ExprId id) const { return LatexDialect::Renderer(*this).run_cut(id); }

}  // namespace quenlith::kernel
