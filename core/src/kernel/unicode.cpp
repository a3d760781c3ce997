#include "kernel/unicode.hpp"

#include <array>
#include <utility>

#include "kernel/display.hpp"
#include "kernel/render_engine.hpp"

namespace quenlith::kernel {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 47> kGreek{{
    {"alpha", "\u03b1"},   {"beta", "\u03b2"},    {"gamma", "\u03b3"},   {"delta", "\u03b4"},
    {"epsilon", "\u03b5"}, {"zeta", "\u03b6"},    {"eta", "\u03b7"},     {"theta", "\u03b8"},
    {"iota", "\u03b9"},    {"kappa", "\u03ba"},   {"lambda", "\u03bb"},  {"lamda", "\u03bb"},
    {"mu", "\u03bc"},      {"nu", "\u03bd"},      {"xi", "\u03be"},      {"pi", "\u03c0"},
    {"rho", "\u03c1"},     {"sigma", "\u03c3"},   {"tau", "\u03c4"},     {"upsilon", "\u03c5"},
    {"phi", "\u03c6"},     {"chi", "\u03c7"},     {"psi", "\u03c8"},     {"omega", "\u03c9"},
    {"Alpha", "\u0391"},   {"Beta", "\u0392"},    {"Gamma", "\u0393"},   {"Delta", "\u0394"},
    {"Epsilon", "\u0395"}, {"Zeta", "\u0396"},    {"Eta", "\u0397"},     {"Theta", "\u0398"},
    {"Iota", "\u0399"},    {"Kappa", "\u039a"},   {"Lambda", "\u039b"},  {"Mu", "\u039c"},
    {"Nu", "\u039d"},      {"Xi", "\u039e"},      {"Pi", "\u03a0"},      {"Rho", "\u03a1"},
    {"Sigma", "\u03a3"},   {"Tau", "\u03a4"},     {"Upsilon", "\u03a5"}, {"Phi", "\u03a6"},
    {"Chi", "\u03a7"},     {"Psi", "\u03a8"},     {"Omega", "\u03a9"},
}};

constexpr std::array<std::string_view, 10> kSuperDigits{"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};

struct Glyph {
    int n, d;
    std::string_view text;
};
constexpr std::array<Glyph, 18> kFractionGlyphs{{
    {1, 2, "\u00bd"}, {1, 3, "\u2153"}, {1, 4, "\u00bc"}, {1, 5, "\u2155"}, {1, 6, "\u2159"}, {1, 7, "\u2150"},
    {1, 8, "\u215b"}, {1, 9, "\u2151"}, {1, 10, "\u2152"}, {2, 3, "\u2154"}, {2, 5, "\u2156"}, {3, 4, "\u00be"},
    {3, 5, "\u2157"}, {3, 8, "\u215c"}, {4, 5, "\u2158"}, {5, 6, "\u215a"}, {5, 8, "\u215d"}, {7, 8, "\u215e"},
}};

std::string_view function_display_name(std::string_view name) {
    if (name == "log") return "ln";
    if (name == "asin") return "arcsin";
    if (name == "acos") return "arccos";
    if (name == "atan") return "arctan";
    if (name == "gamma") return "\u0393";
    return name;
}

// Signs folded into sums, products with "·" and "/", powers with superscript
// digits and radicals. A Unicode piecewise has no closing mark, so it is
// bracketed wherever anything could follow it.
struct UnicodeDialect {
    using Renderer = render_detail::TypesetRenderer<UnicodeDialect>;
    using Out = Renderer::Out;

    static constexpr TextForm kForm = TextForm::Unicode;

    static std::string_view symbol(std::string_view name) { return unicode_greek(name); }
    static std::string_view function_name(std::string_view name) { return function_display_name(name); }
    static std::optional<std::string_view> fraction_glyph(const mpz_class& n, const mpz_class& d) {
        return unicode_fraction_glyph(n, d);
    }

    // x to the -n in a denominator is x with n in superscript; x to the -1
    // is x alone, as one operand of the bar (a power reads as one).
    static render_detail::TextRef denominator_part(Renderer& r, ExprId base, const mpz_class& mag) {
        if (mag == 1) return r.operand(base, render_detail::kPrecPower);
        render_detail::TextArena::Builder b;
        b.add(r.power_base(base)).add(*to_superscript(fmt_integer(mag)));
        return r.arena().make(std::move(b));
    }
    // A float with an exponent is a product of its digits and a power of
    // ten: a superscript after it would read as raising the exponent.
    static unsigned float_number(Out& out, const MpFloat& v) {
        std::string text = fmt_float(v);
        bool scaled = text.find('e') != std::string::npos;
        out.text(std::move(text));
        return scaled ? render_detail::kPrecProduct : render_detail::kPrecAtom;
    }
    static bool has_root(const mpz_class&) { return true; }
    // A radical sign has no bar to show how far it reaches: a radicand other
    // than one symbol, number or call is bracketed (√(5/7), √(-3)).
    static void radicand(Out& out, ExprId base) {
        Renderer& r = out.renderer();
        out.ref(r.single_item(base) ? r.text(base) : r.bracket(r.text(base)));
    }
    static void root(Out& out, const mpz_class& d, ExprId base) {
        if (d == 2) out.lit("\u221a");
        else if (d == 3) out.lit("\u221b");
        else if (d == 4) out.lit("\u221c");
        else out.text(*to_superscript(fmt_integer(d)) + "\u221a");
        radicand(out, base);
    }
    static bool integer_power(Out& out, ExprId base, const mpz_class& v) {
        out.power_base(base);
        if (v != 1) out.text(*to_superscript(fmt_integer(v)));
        return true;
    }

    // exp and sqrt read as powers, so they bind as powers do.
    static std::optional<unsigned> special_function(Out& out, const Func& f) {
        if (f.args.empty()) return std::nullopt;
        ExprId a = f.args[0];
        auto tpl = [&](std::string_view t, unsigned min, unsigned prec) {
            render_detail::fill_children(out, t, {a}, {min});
            return std::optional<unsigned>(prec);
        };
        if (f.name == "abs") return tpl("|$0|", 0, render_detail::kPrecAtom);
        if (f.name == "floor") return tpl("\u230a$0\u230b", 0, render_detail::kPrecAtom);
        if (f.name == "ceil") return tpl("\u2308$0\u2309", 0, render_detail::kPrecAtom);
        if (f.name == "sqrt") {
            out.lit("\u221a");
            radicand(out, a);
            return render_detail::kPrecPower;
        }
        if (f.name == "exp") {
            Renderer& r = out.renderer();
            render_detail::TextRef arg = r.text(a);
            auto& arena = r.arena();
            if (arena.superscriptable(arg) && arena.fits(3 * arena.length(arg))) {
                out.lit("e");
                // As for any power, an exponent 1 is not written.
                if (arena.length(arg) == 1 && arena.flatten(arg) == "1") return render_detail::kPrecAtom;
                out.text(*to_superscript(arena.flatten(arg)));
                return render_detail::kPrecPower;
            }
            return tpl("e^($0)", 0, render_detail::kPrecPower);
        }
        return std::nullopt;
    }
};

}  // namespace

std::string_view unicode_greek(std::string_view name) {
    if (name.empty()) return name;
    for (const auto& [from, to] : kGreek) {
        if (from == name) return to;
    }
    return name;
}

std::optional<std::string_view> unicode_fraction_glyph(const mpz_class& n, const mpz_class& d) {
    for (const auto& g : kFractionGlyphs) {
        if (n == g.n && d == g.d) return g.text;
    }
    return std::nullopt;
}

std::optional<std::string> to_superscript(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') out += kSuperDigits[static_cast<std::size_t>(c - '0')];
        else if (c == '+') out += "\u207a";
        else if (c == '-') out += "\u207b";
        else return std::nullopt;
    }
    return out;
}

std::expected<RenderedText, DisplayError> render_unicode(const ExprPool& pool, ExprId id) {
    return UnicodeDialect::Renderer(pool).run(id);
}

std::string ExprPool::display_unicode(ExprId id) const { return UnicodeDialect::Renderer(*this).run_cut(id); }

}  // namespace quenlith::kernel
