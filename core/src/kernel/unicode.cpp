#include "kernel/unicode.hpp"

#include <array>
#include <utility>

#include "kernel/display.hpp"
#include "kernel/unicode_render_engine.hpp"

namespace quenlith::kernel {

using render_detail::Rendered;
using render_detail::TextArena;
using render_detail::TextRef;

namespace {

constexpr unsigned kPrecSum = 10;
constexpr unsigned kPrecProduct = 20;
constexpr unsigned kPrecPower = 30;
constexpr unsigned kPrecAtom = 100;

constexpr std::array<std::pair<std::string_view, std::string_view>, 49> kGreek{{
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
    {"Chi", "\u03a7"},     {"Psi", "\u03a8"},     {"Omega", "\u03a9"},   {"oo", "\u221e"},
    {"inf", "\u221e"},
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

std::string_view function_display_name(const std::string& name) {
    if (name == "log") return "ln";
    if (name == "asin") return "arcsin";
    if (name == "acos") return "arccos";
    if (name == "atan") return "arctan";
    if (name == "gamma") return "\u0393";
    return name;
}

class UnicodeRenderer {
public:
    explicit UnicodeRenderer(const ExprPool& pool) : pool_(pool) {}

    std::expected<RenderedText, DisplayError> run(ExprId root) {
        const Rendered& r = render(root);
        if (arena_.over()) return std::unexpected(DisplayError{TextForm::Unicode});
        return RenderedText{arena_.flatten(r.text), r.prec};
    }

    std::string run_cut(ExprId root) { return arena_.flatten_cut(render(root).text); }

private:
    const ExprPool& pool_;
    TextArena arena_;
    absl::flat_hash_map<ExprId, Rendered> memo_;

    const Rendered& render(ExprId root) {
        render_detail::render_all(pool_, root, memo_, [this](ExprId id) { return node(id); });
        return memo_.at(root);
    }

    static Rendered plain(TextRef t, unsigned prec) { return {t, prec, t, false}; }
    const Rendered& child(ExprId id) const { return memo_.at(id); }

    // The child's text, in parentheses when it binds less tightly than `min`.
    TextRef paren(ExprId id, unsigned min) {
        const Rendered& c = child(id);
        if (c.prec >= min) return c.text;
        TextArena::Builder b;
        b.add("(").add(c.text).add(")");
        return arena_.make(std::move(b));
    }

    // A power's base: as `paren`, and a signed or fractional number always
    // in parentheses.
    TextRef power_base(ExprId id, unsigned min) {
        if (!number_base_needs_brackets(pool_.node(id))) return paren(id, min);
        TextArena::Builder b;
        b.add("(").add(child(id).text).add(")");
        return arena_.make(std::move(b));
    }

    Rendered node(ExprId id) {
        const ExprData& d = pool_.node(id);
        // Past the bound the rendering has failed; the rest is only walked.
        if (!render_detail::number_fits(arena_, d)) return plain(arena_.lit(""), kPrecAtom);
        switch (tag_of(d)) {
            case Tag::Symbol:
                return plain(arena_.lit(std::string(unicode_greek(std::get<Symbol>(d).name))), kPrecAtom);
            case Tag::Integer: return plain(arena_.lit(fmt_integer(std::get<Integer>(d).value)), kPrecAtom);
            case Tag::Rational: {
                const mpq_class& q = std::get<Rational>(d).value;
                std::string s = sgn(q) < 0 ? "-" : "";
                s += unicode_number(abs(q.get_num()), q.get_den());
                return plain(arena_.lit(std::move(s)), kPrecAtom);
            }
            case Tag::Float: return plain(arena_.lit(fmt_float(std::get<Float>(d).value)), kPrecAtom);
            case Tag::Add: return plain(sum(std::get<Add>(d).terms), kPrecSum);
            case Tag::Mul: {
                auto [negative, body] = product(std::get<Mul>(d).factors);
                TextRef text = body;
                if (negative) {
                    TextArena::Builder b;
                    b.add("-").add(body);
                    text = arena_.make(std::move(b));
                }
                return {text, kPrecProduct, body, negative};
            }
            case Tag::Pow: return plain(power(std::get<Pow>(d)), kPrecPower);
            case Tag::Func: return plain(function(std::get<Func>(d)), kPrecAtom);
            case Tag::Piecewise: return plain(piecewise(std::get<Piecewise>(d)), kPrecAtom);
            case Tag::Predicate: return plain(predicate(std::get<Predicate>(d)), kPrecSum);
            case Tag::Forall: {
                const auto& q = std::get<Forall>(d);
                TextArena::Builder b;
                b.add("\u2200").add(child(q.var).text).add(".").add(child(q.body).text);
                return plain(arena_.make(std::move(b)), kPrecAtom);
            }
            case Tag::Exists: {
                const auto& q = std::get<Exists>(d);
                TextArena::Builder b;
                b.add("\u2203").add(child(q.var).text).add(".").add(child(q.body).text);
                return plain(arena_.make(std::move(b)), kPrecAtom);
            }
            case Tag::BigO: {
                TextArena::Builder b;
                b.add("O(").add(child(std::get<BigO>(d).arg).text).add(")");
                return plain(arena_.make(std::move(b)), kPrecAtom);
            }
            case Tag::RootSum: {
                const auto& r = std::get<RootSum>(d);
                TextArena::Builder b;
                b.add("\u2211_{").add(child(r.var).text).add(":").add(child(r.poly).text).add("=0} ");
                b.add(child(r.summand).text);
                return plain(arena_.make(std::move(b)), kPrecAtom);
            }
        }
        panic("render_unicode: unknown node kind");
    }

    TextRef sum(const std::vector<ExprId>& terms) {
        TextArena::Builder b;
        bool first = true;
        for (ExprId t : terms) {
            bool negative = false;
            TextRef body;
            const ExprData& d = pool_.node(t);
            if (const auto* i = std::get_if<Integer>(&d)) {
                negative = sgn(i->value) < 0;
                body = arena_.lit(fmt_integer(abs(i->value)));
            } else if (const auto* q = std::get_if<Rational>(&d)) {
                negative = sgn(q->value) < 0;
                body = arena_.lit(unicode_number(abs(q->value.get_num()), q->value.get_den()));
            } else {
                const Rendered& r = child(t);
                negative = r.negative;
                body = r.body;
            }
            if (first) {
                if (negative) b.add("-");
            } else {
                b.add(negative ? " - " : " + ");
            }
            b.add(body);
            first = false;
        }
        return arena_.make(std::move(b));
    }

    std::pair<bool, TextRef> product(const std::vector<ExprId>& factors) {
        if (!render_detail::coefficient_fits(arena_, pool_, factors)) return {false, arena_.lit("")};
        mpq_class coeff = render_detail::fold_numeric_coefficient(pool_, factors);
        bool negative = sgn(coeff) < 0;
        coeff = abs(coeff);
        std::vector<TextRef> numer, denom;
        if (coeff != 1) {
            numer.push_back(arena_.lit(coeff.get_den() != 1 ? unicode_number(coeff.get_num(), coeff.get_den())
                                                            : fmt_integer(coeff.get_num())));
        }
        for (ExprId f : factors) {
            Tag t = pool_.tag(f);
            if (t == Tag::Integer || t == Tag::Rational) continue;
            if (t == Tag::Pow) {
                const auto& p = std::get<Pow>(pool_.node(f));
                if (auto mag = render_detail::negative_i64_exponent(pool_, p.exp)) {
                    TextArena::Builder b;
                    b.add(power_base(p.base, 31)).add(*to_superscript(fmt_integer(*mag)));
                    denom.push_back(arena_.make(std::move(b)));
                    continue;
                }
            }
            numer.push_back(paren(f, kPrecProduct));
        }
        TextArena::Builder num;
        if (numer.empty()) num.add("1");
        for (std::size_t i = 0; i < numer.size(); ++i) {
            if (i > 0) num.add("\u00b7");
            num.add(numer[i]);
        }
        TextRef numer_text = arena_.make(std::move(num));
        if (denom.empty()) return {negative, numer_text};
        TextArena::Builder b;
        if (denom.size() == 1) {
            b.add(numer_text).add("/").add(denom[0]);
        } else {
            b.add("(").add(numer_text).add(")/(");
            for (std::size_t i = 0; i < denom.size(); ++i) {
                if (i > 0) b.add("\u00b7");
                b.add(denom[i]);
            }
            b.add(")");
        }
        return {negative, arena_.make(std::move(b))};
    }

    TextRef power(const Pow& p) {
        const ExprData& e = pool_.node(p.exp);
        if (const auto* q = std::get_if<Rational>(&e); q != nullptr && q->value.get_num() == 1) {
            const mpz_class& d = q->value.get_den();
            TextArena::Builder b;
            if (d == 2) b.add("\u221a");
            else if (d == 3) b.add("\u221b");
            else if (d == 4) b.add("\u221c");
            else b.add(*to_superscript(fmt_integer(d))).add("\u221a");
            b.add(paren(p.base, 31));
            return arena_.make(std::move(b));
        }
        TextRef base = power_base(p.base, kPrecPower);
        if (render_detail::is_i64_integer(pool_, p.exp)) {
            const mpz_class& v = std::get<Integer>(e).value;
            if (v == 1) return base;
            TextArena::Builder b;
            b.add(base).add(*to_superscript(fmt_integer(v)));
            return arena_.make(std::move(b));
        }
        TextArena::Builder b;
        b.add(base).add("^(").add(child(p.exp).text).add(")");
        return arena_.make(std::move(b));
    }

    TextRef function(const Func& f) {
        TextArena::Builder b;
        if (!f.args.empty()) {
            TextRef arg = child(f.args[0]).text;
            if (f.name == "abs") {
                b.add("|").add(arg).add("|");
                return arena_.make(std::move(b));
            }
            if (f.name == "exp") {
                if (arena_.superscriptable(arg) && arena_.fits(3 * arena_.length(arg))) b.add("e").add(*to_superscript(arena_.flatten(arg)));
                else b.add("e^(").add(arg).add(")");
                return arena_.make(std::move(b));
            }
            if (f.name == "floor") {
                b.add("\u230a").add(arg).add("\u230b");
                return arena_.make(std::move(b));
            }
            if (f.name == "ceil") {
                b.add("\u2308").add(arg).add("\u2309");
                return arena_.make(std::move(b));
            }
            if (f.name == "sqrt") {
                b.add("\u221a").add(paren(f.args[0], 31));
                return arena_.make(std::move(b));
            }
        }
        // Also the special names applied to nothing: their usual name and "()".
        b.add(function_display_name(f.name)).add("(");
        for (std::size_t i = 0; i < f.args.size(); ++i) {
            if (i > 0) b.add(", ");
            b.add(child(f.args[i]).text);
        }
        b.add(")");
        return arena_.make(std::move(b));
    }

    TextRef piecewise(const Piecewise& p) {
        TextArena::Builder b;
        b.add("{ ");
        for (auto [cond, value] : p.branches) {
            b.add(child(value).text).add("  if ").add(child(cond).text).add("\n  ");
        }
        b.add(child(p.default_value).text).add("  otherwise");
        return arena_.make(std::move(b));
    }

    TextRef predicate(const Predicate& p) {
        TextArena::Builder b;
        std::string_view sym;
        switch (p.kind) {
            case PredicateKind::True: return arena_.lit("\u22a4");
            case PredicateKind::False: return arena_.lit("\u22a5");
            case PredicateKind::Not:
                // A Not without its operand (only a foreign pool file holds
                // one) shows the bare sign.
                b.add("\u00ac");
                if (!p.args.empty()) b.add(child(p.args[0]).text);
                return arena_.make(std::move(b));
            case PredicateKind::Lt: sym = " < "; break;
            case PredicateKind::Le: sym = " \u2264 "; break;
            case PredicateKind::Gt: sym = " > "; break;
            case PredicateKind::Ge: sym = " \u2265 "; break;
            case PredicateKind::Eq: sym = " = "; break;
            case PredicateKind::Ne: sym = " \u2260 "; break;
            case PredicateKind::And: sym = " \u2227 "; break;
            case PredicateKind::Or: sym = " \u2228 "; break;
        }
        for (std::size_t i = 0; i < p.args.size(); ++i) {
            if (i > 0) b.add(sym);
            b.add(child(p.args[i]).text);
        }
        return arena_.make(std::move(b));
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

std::string unicode_number(const mpz_class& n, const mpz_class& d) {
    for (const auto& g : kFractionGlyphs) {
        if (n == g.n && d == g.d) return std::string(g.text);
    }
    return fmt_integer(n) + "/" + fmt_integer(d);
}

std::expected<RenderedText, DisplayError> render_unicode(const ExprPool& pool, ExprId id) { return UnicodeRenderer(pool).run(id); }

std::string ExprPool::display_unicode(ExprId id) const { return UnicodeRenderer(*this).run_cut(id); }

}  // namespace quenlith::kernel
