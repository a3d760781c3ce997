#include "kernel/latex.hpp"

#include <optional>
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

// The command of a name of the Unicode Greek table.
std::optional<std::string> latex_greek(std::string_view name) {
    if (name == "lamda") return "\\lambda";
    if (name == "oo" || name == "inf") return "\\infty";
    std::string_view g = unicode_greek(name);
    if (g.data() == name.data() && g.size() == name.size()) return std::nullopt;
    return "\\" + std::string(name);
}

std::string greek_or_name(std::string_view name) {
    if (auto g = latex_greek(name)) return *g;
    return std::string(name);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string frac(const std::string& n, const std::string& d) { return "\\frac{" + n + "}{" + d + "}"; }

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

class LatexRenderer {
public:
    explicit LatexRenderer(const ExprPool& pool) : pool_(pool) {}

    std::expected<RenderedText, DisplayError> run(ExprId root) {
        const Rendered& r = render(root);
        if (arena_.over()) return std::unexpected(DisplayError{TextForm::Latex});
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
    TextRef text(ExprId id) const { return memo_.at(id).text; }

    // latex_paren: the child's text in sized parentheses below `min`.
    TextRef paren(ExprId id, unsigned min) {
        const Rendered& c = memo_.at(id);
        if (c.prec >= min) return c.text;
        TextArena::Builder b;
        b.add("\\left(").add(c.text).add("\\right)");
        return arena_.make(std::move(b));
    }

    // A power's base: as `paren`, and a signed or fractional number always
    // in parentheses.
    TextRef power_base(ExprId id, unsigned min) {
        if (!number_base_needs_brackets(pool_.node(id))) return paren(id, min);
        TextArena::Builder b;
        b.add("\\left(").add(text(id)).add("\\right)");
        return arena_.make(std::move(b));
    }

    // A superscript argument: braced unless it is a single byte.
    void add_script(TextArena::Builder& b, TextRef t) {
        if (arena_.length(t) == 1) b.add(t);
        else b.add("{").add(t).add("}");
    }

    TextRef make(TextArena::Builder&& b) { return arena_.make(std::move(b)); }

    Rendered node(ExprId id) {
        const ExprData& d = pool_.node(id);
        // Past the bound the rendering has failed; the rest is only walked.
        if (!render_detail::number_fits(arena_, d)) return plain(arena_.lit(""), kPrecAtom);
        switch (tag_of(d)) {
            case Tag::Symbol: return plain(arena_.lit(latex_symbol_name(std::get<Symbol>(d).name)), kPrecAtom);
            case Tag::Integer: return plain(arena_.lit(fmt_integer(std::get<Integer>(d).value)), kPrecAtom);
            case Tag::Rational: {
                const mpq_class& q = std::get<Rational>(d).value;
                std::string s = sgn(q) < 0 ? "-" : "";
                s += frac(fmt_integer(abs(q.get_num())), fmt_integer(q.get_den()));
                return plain(arena_.lit(std::move(s)), kPrecAtom);
            }
            case Tag::Float: return plain(arena_.lit(fmt_float(std::get<Float>(d).value)), kPrecAtom);
            case Tag::Add: return plain(sum(std::get<Add>(d).terms), kPrecSum);
            case Tag::Mul: {
                auto [negative, body] = product(std::get<Mul>(d).factors);
                TextRef t = body;
                if (negative) {
                    TextArena::Builder b;
                    b.add("-").add(body);
                    t = make(std::move(b));
                }
                return {t, kPrecProduct, body, negative};
            }
            case Tag::Pow: return plain(power(std::get<Pow>(d)), kPrecPower);
            case Tag::Func: return plain(function(std::get<Func>(d)), kPrecAtom);
            case Tag::Piecewise: return plain(piecewise(std::get<Piecewise>(d)), kPrecAtom);
            case Tag::Predicate: return plain(predicate(std::get<Predicate>(d)), kPrecSum);
            case Tag::Forall: {
                const auto& q = std::get<Forall>(d);
                TextArena::Builder b;
                b.add("\\forall ").add(text(q.var)).add(" \\, . \\, ").add(text(q.body));
                return plain(make(std::move(b)), kPrecAtom);
            }
            case Tag::Exists: {
                const auto& q = std::get<Exists>(d);
                TextArena::Builder b;
                b.add("\\exists ").add(text(q.var)).add(" \\, . \\, ").add(text(q.body));
                return plain(make(std::move(b)), kPrecAtom);
            }
            case Tag::BigO: {
                TextArena::Builder b;
                b.add("\\mathcal{O}\\!\\left(").add(text(std::get<BigO>(d).arg)).add("\\right)");
                return plain(make(std::move(b)), kPrecAtom);
            }
            case Tag::RootSum: {
                const auto& r = std::get<RootSum>(d);
                TextArena::Builder b;
                b.add("\\sum_{").add(text(r.var)).add(" \\, : \\, ").add(text(r.poly)).add(" = 0} ");
                b.add(text(r.summand));
                return plain(make(std::move(b)), kPrecAtom);
            }
        }
        panic("render_latex: unknown node kind");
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
                body = arena_.lit(frac(fmt_integer(abs(q->value.get_num())), fmt_integer(q->value.get_den())));
            } else {
                const Rendered& r = memo_.at(t);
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
        return make(std::move(b));
    }

    TextRef join(const std::vector<TextRef>& parts) {
        TextArena::Builder b;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) b.add(" ");
            b.add(parts[i]);
        }
        return make(std::move(b));
    }

    std::pair<bool, TextRef> product(const std::vector<ExprId>& factors) {
        if (!render_detail::coefficient_fits(arena_, pool_, factors)) return {false, arena_.lit("")};
        mpq_class coeff = render_detail::fold_numeric_coefficient(pool_, factors);
        bool negative = sgn(coeff) < 0;
        coeff = abs(coeff);
        std::vector<TextRef> numer, denom;
        if (coeff != 1) {
            numer.push_back(arena_.lit(coeff.get_den() != 1
                                           ? frac(fmt_integer(coeff.get_num()), fmt_integer(coeff.get_den()))
                                           : fmt_integer(coeff.get_num())));
        }
        for (ExprId f : factors) {
            Tag t = pool_.tag(f);
            if (t == Tag::Integer || t == Tag::Rational) continue;
            if (t == Tag::Pow) {
                const auto& p = std::get<Pow>(pool_.node(f));
                if (auto mag = render_detail::negative_i64_exponent(pool_, p.exp)) {
                    if (*mag == 1) {
                        denom.push_back(paren(p.base, 31));
                    } else {
                        TextArena::Builder b;
                        b.add("{").add(power_base(p.base, 31)).add("}^{").add(fmt_integer(*mag)).add("}");
                        denom.push_back(make(std::move(b)));
                    }
                    continue;
                }
            }
            numer.push_back(paren(f, kPrecProduct));
        }
        if (denom.empty()) {
            if (numer.empty()) return {negative, arena_.lit("1")};
            return {negative, join(numer)};
        }
        TextArena::Builder b;
        b.add("\\frac{");
        if (numer.empty()) b.add("1");
        else b.add(join(numer));
        b.add("}{").add(join(denom)).add("}");
        return {negative, make(std::move(b))};
    }

    TextRef power(const Pow& p) {
        const ExprData& e = pool_.node(p.exp);
        if (const auto* q = std::get_if<Rational>(&e); q != nullptr && q->value.get_num() == 1 &&
                                                        q->value.get_den() >= 2 &&
                                                        mpz_fits_slong_p(q->value.get_den().get_mpz_t())) {
            const mpz_class& d = q->value.get_den();
            TextArena::Builder b;
            if (d == 2) b.add("\\sqrt{");
            else b.add("\\sqrt[").add(fmt_integer(d)).add("]{");
            b.add(paren(p.base, 31)).add("}");
            return make(std::move(b));
        }
        if (const auto* i = std::get_if<Integer>(&e); i != nullptr && i->value == -1) {
            TextArena::Builder b;
            b.add("\\frac{1}{").add(paren(p.base, 31)).add("}");
            return make(std::move(b));
        }
        TextArena::Builder b;
        b.add(power_base(p.base, kPrecPower)).add("^");
        add_script(b, text(p.exp));
        return make(std::move(b));
    }

    TextRef function(const Func& f) {
        const auto& a = f.args;
        const std::string& n = f.name;
        TextArena::Builder b;
        if (n == "abs" && !a.empty()) {
            b.add("\\left|").add(text(a[0])).add("\\right|");
        } else if (n == "exp" && !a.empty()) {
            b.add("e^");
            add_script(b, text(a[0]));
        } else if (n == "sqrt" && !a.empty()) {
            b.add("\\sqrt{").add(text(a[0])).add("}");
        } else if (n == "floor" && !a.empty()) {
            b.add("\\lfloor ").add(text(a[0])).add(" \\rfloor");
        } else if (n == "ceil" && !a.empty()) {
            b.add("\\lceil ").add(text(a[0])).add(" \\rceil");
        } else if (n == "EllipticK" && !a.empty()) {
            b.add("K\\!\\left(").add(text(a[0])).add("\\right)");
        } else if (n == "EllipticE" && a.size() == 1) {
            b.add("E\\!\\left(").add(text(a[0])).add("\\right)");
        } else if (n == "EllipticE" && a.size() >= 2) {
            b.add("E\\!\\left(").add(text(a[0])).add("\\,\\middle|\\,").add(text(a[1])).add("\\right)");
        } else if (n == "EllipticF" && a.size() >= 2) {
            b.add("F\\!\\left(").add(text(a[0])).add("\\,\\middle|\\,").add(text(a[1])).add("\\right)");
        } else if (n == "EllipticPi" && a.size() >= 3) {
            b.add("\\Pi\\!\\left(").add(text(a[0])).add(";").add(text(a[1])).add("\\,\\middle|\\,");
            b.add(text(a[2])).add("\\right)");
        } else {
            // Also the special forms given fewer arguments than they show.
            b.add(operator_name(n)).add("\\!\\left(");
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i > 0) b.add(", ");
                b.add(text(a[i]));
            }
            b.add("\\right)");
        }
        return make(std::move(b));
    }

    TextRef piecewise(const Piecewise& p) {
        TextArena::Builder b;
        b.add("\\begin{cases} ");
        for (auto [cond, value] : p.branches) {
            b.add(text(value)).add(" & \\text{if } ").add(text(cond)).add(" \\\\ ");
        }
        b.add(text(p.default_value)).add(" & \\text{otherwise} \\end{cases}");
        return make(std::move(b));
    }

    TextRef predicate(const Predicate& p) {
        TextArena::Builder b;
        std::string_view sym;
        switch (p.kind) {
            case PredicateKind::True: return arena_.lit("\\top");
            case PredicateKind::False: return arena_.lit("\\bot");
            case PredicateKind::Not:
                // Without its operand (only in a foreign pool file) the bare sign.
                b.add("\\lnot");
                if (!p.args.empty()) b.add(" ").add(text(p.args[0]));
                return make(std::move(b));
            case PredicateKind::Lt: sym = " < "; break;
            case PredicateKind::Le: sym = " \\le "; break;
            case PredicateKind::Gt: sym = " > "; break;
            case PredicateKind::Ge: sym = " \\ge "; break;
            case PredicateKind::Eq: sym = " = "; break;
            case PredicateKind::Ne: sym = " \\ne "; break;
            case PredicateKind::And: sym = " \\land "; break;
            case PredicateKind::Or: sym = " \\lor "; break;
        }
        for (std::size_t i = 0; i < p.args.size(); ++i) {
            if (i > 0) b.add(sym);
            b.add(text(p.args[i]));
        }
        return make(std::move(b));
    }
};

}  // namespace

std::string latex_symbol_name(std::string_view name) {
    if (auto g = latex_greek(name)) return *g;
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

std::expected<RenderedText, DisplayError> render_latex(const ExprPool& pool, ExprId id) { return LatexRenderer(pool).run(id); }

std::string ExprPool::display_latex(ExprId id) const { return LatexRenderer(*this).run_cut(id); }

}  // namespace quenlith::kernel
