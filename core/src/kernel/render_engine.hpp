#pragma once

// The one renderer of expression texts. The engine decides the structure of
// a text: which children a node shows and in what order, where the sign of a
// product goes, which powers form a quotient, where brackets go. The fixed
// tokens of the three dialects (plain, Unicode, LaTeX) stand side by side in
// one table below; a dialect adds only the notation that is its own.
//
// The plain text is written straight into its string in the order it reads,
// so a bound on its length stops the work where the text stops. A typeset
// text is a rope of literal pieces and references to the texts of other
// nodes, so a shared subexpression is rendered once and a deep expression is
// rendered with no C++ recursion, in time linear in the DAG and its output.

#include "base/hash_map.hpp"
#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"
#include "kernel/text_size.hpp"
#include "kernel/views.hpp"

namespace quenlith::kernel::render_detail {

// How tightly a typeset text binds. A slot that asks for a minimum brackets
// a child that binds less tightly. A quantifier's body and a Unicode
// piecewise run on to the right, so anything after them would be read into
// them; a sum over roots takes a product as its summand.
enum Prec : unsigned {
    kPrecOpen = 0,
    kPrecQuantifier = 1,
    kPrecOr = 2,
    kPrecAnd = 3,
    kPrecRelation = 4,
    kPrecNot = 5,
    kPrecSum = 10,
    kPrecRootSum = 15,
    kPrecProduct = 20,
    kPrecPower = 30,
    // What a base under a radical, a superscript or a fraction bar asks
    // for: a power there reads as a power of a power.
    kPrecAbovePower = 31,
    kPrecAtom = 100,
};

// The precedence callers are told: the level of sums (and anything looser),
// products, powers or atoms.
unsigned reported_precedence(unsigned prec);

// A fixed token of the texts, spelt in each dialect.
struct Token {
    std::string_view plain, unicode, latex;
    constexpr std::string_view in(TextForm form) const {
        return form == TextForm::Plain ? plain : form == TextForm::Unicode ? unicode : latex;
    }
};

// The fixed tokens side by side. "$0" to "$9" in a template stand for its
// slots; a dialect leaves empty what it never writes.
namespace tok {
// clang-format off
//                                          plain              Unicode            LaTeX
inline constexpr Token kOpen              {"(",               "(",               "\\left("};
inline constexpr Token kClose             {")",               ")",               "\\right)"};
inline constexpr Token kScript            {"^$0",             "^($0)",           "^{$0}"};
inline constexpr Token kPlus              {" + ",             " + ",             " + "};
inline constexpr Token kMinus             {"",                " - ",             " - "};
inline constexpr Token kNeg               {"",                "-",               "-"};
inline constexpr Token kTimes             {" * ",             "\u00b7",          " "};
inline constexpr Token kTimesBeforeDigit  {"",                "\u00b7",          " \\cdot "};
inline constexpr Token kFraction          {"$0/$1",           "$0/$1",           "\\frac{$0}{$1}"};
inline constexpr Token kQuotient          {"",                "$0/$1",           "\\frac{$0}{$1}"};
// Over a denominator of several parts.
inline constexpr Token kQuotientOfParts   {"",                "($0)/($1)",       "\\frac{$0}{$1}"};
inline constexpr Token kCallOpen          {"(",               "(",               "\\!\\left("};
inline constexpr Token kArgSep            {", ",              ", ",              ", "};
inline constexpr Token kCallClose         {")",               ")",               "\\right)"};
inline constexpr Token kPiecewiseOpen     {"Piecewise(",      "{ ",              "\\begin{cases} "};
inline constexpr Token kRow               {"($0, $1)",        "$1  if $0",       "$1 & \\text{if } $0"};
inline constexpr Token kRowSep            {", ",              "\n  ",            " \\\\ "};
// Before the default row when there are rows.
inline constexpr Token kDefaultSep        {"",                "\n  ",            " \\\\ "};
inline constexpr Token kDefaultRow        {"; default=$0",    "$0  otherwise",   "$0 & \\text{otherwise}"};
inline constexpr Token kPiecewiseClose    {")",               "",                " \\end{cases}"};
inline constexpr Token kTrue              {"True",            "\u22a4",          "\\top"};
inline constexpr Token kFalse             {"False",           "\u22a5",          "\\bot"};
inline constexpr Token kNot               {"\u00ac($0)",      "\u00ac$0",         "\\lnot $0"};
inline constexpr Token kNotAlone          {"\u00ac()",        "\u00ac",           "\\lnot"};
inline constexpr Token kAnd               {" \u2227 ",        " \u2227 ",         " \\land "};
inline constexpr Token kOr                {" \u2228 ",        " \u2228 ",         " \\lor "};
inline constexpr Token kForall            {"\u2200 $0 . $1",  "\u2200$0.$1",      "\\forall $0 \\, . \\, $1"};
inline constexpr Token kExists            {"\u2203 $0 . $1",  "\u2203$0.$1",      "\\exists $0 \\, . \\, $1"};
inline constexpr Token kBigO              {"O($0)",           "O($0)",           "\\mathcal{O}\\!\\left($0\\right)"};
inline constexpr Token kRootSum           {"RootSum($0, $1 . $2)", "\u2211_{$1:$0=0} $2", "\\sum_{$1 \\, : \\, $0 = 0} $2"};
// Lt, Le, Gt, Ge, Eq, Ne.
inline constexpr Token kRelations[] = {
    {" < ",             " < ",             " < "},
    {" \u2264 ",        " \u2264 ",         " \\le "},
    {" > ",             " > ",             " > "},
    {" \u2265 ",        " \u2265 ",         " \\ge "},
    {" = ",             " = ",             " = "},
    {" \u2260 ",        " \u2260 ",         " \\ne "},
};
// clang-format on
}  // namespace tok

// Whether a template ends in its last slot, so that a factor written after
// it would be read into that slot.
constexpr bool open_to_the_right(std::string_view tpl) { return tpl.size() >= 2 && tpl[tpl.size() - 2] == '$'; }

// Whether dialect D is typeset (Unicode, LaTeX) rather than plain.
template <class D>
inline constexpr bool kTypeset = D::kForm != TextForm::Plain;

// Token t in dialect D.
template <class D>
constexpr std::string_view spell(const Token& t) {
    return t.in(D::kForm);
}

using TextRef = std::uint32_t;

class TextArena {
public:
    class Builder {
    public:
        Builder& add(std::string_view s) {
            if (!s.empty()) pieces_.push_back(Piece{std::string(s), kNoRef});
            return *this;
        }
        Builder& add(std::string&& s) {
            if (!s.empty()) pieces_.push_back(Piece{std::move(s), kNoRef});
            return *this;
        }
        Builder& add(const char* s) { return add(std::string_view(s)); }
        Builder& add(TextRef r) {
            pieces_.push_back(Piece{{}, r});
            return *this;
        }
        // As add, so that templates fill a builder as they fill an output.
        void lit(std::string_view s) { add(s); }

    private:
        friend class TextArena;
        struct Piece {
            std::string lit;
            TextRef ref;
        };
        std::vector<Piece> pieces_;
    };

    TextRef make(Builder&& b);
    TextRef lit(std::string s) {
        Builder b;
        b.add(std::move(s));
        return make(std::move(b));
    }
    std::uint64_t length(TextRef r) const { return nodes_[r].len; }
    // Whether some text made so far is longer than kMaxDisplayBytes, or a
    // number's text would have been: the rendering then fails, and no more
    // than the ropes, which grow with the expression, has been built.
    bool over() const { return over_; }
    // Whether a literal of at most n bytes may still be made; marks the
    // rendering failed when not.
    bool fits(std::size_t n) {
        if (n > kMaxDisplayBytes) over_ = true;
        return !over_;
    }
    // Whether every character of the text is a decimal digit, "+" or "-"
    // (the characters that have superscript forms).
    bool superscriptable(TextRef r) const { return nodes_[r].sup; }
    // The first byte of the text that is not an opening brace (TeX's
    // invisible group), or 0 when there is none.
    char lead(TextRef r) const { return nodes_[r].lead; }
    // The text, cut after `limit` bytes.
    std::string flatten(TextRef r, std::size_t limit = kMaxDisplayBytes) const;
    // The text for quoting: past the bound cut there as display() cuts.
    std::string flatten_cut(TextRef r) const {
        std::string s = flatten(r);
        if (over_) mark_cut_text(s);
        return s;
    }

private:
    static constexpr TextRef kNoRef = 0xffffffffu;
    struct Node {
        std::vector<Builder::Piece> pieces;
        std::uint64_t len;
        bool sup;
        char lead;
    };
    std::vector<Node> nodes_;
    bool over_ = false;
};

// What the typeset renderer knows of a rendered node.
struct Rendered {
    TextRef text;
    unsigned prec;
    // A number or a product: its text without the sign, and the sign; any
    // other node: its text, positive. `quotient`: a product written as a
    // quotient, or as a bare fraction, so a factor written after it would be
    // read into its denominator.
    TextRef body;
    bool negative, quotient;
};

// The length the text of a number node is sure to reach; 0 for any other node.
std::size_t min_number_text_size(const ExprData& d);
// Whether the numeric factors of a product are short enough to fold: the
// folded coefficient's text may be as long as all of theirs together.
bool coefficient_fits(TextArena& arena, const ExprPool& pool, std::span<const ExprId> factors);
// The product of the Integer and Rational factors of a product.
mpq_class fold_numeric_coefficient(const ExprPool& pool, std::span<const ExprId> factors);
// The magnitude of an Integer exponent when it is negative and fits in a
// signed 64-bit integer.
std::optional<mpz_class> negative_i64_exponent(const ExprPool& pool, ExprId exp);
bool is_i64_integer(const ExprPool& pool, ExprId id);

// Writes a dialect's template: "$0" to "$9" stand for slots that `slot(k)`
// writes. Every other byte is literal.
template <class Out, class Slot>
void fill(Out& out, std::string_view tpl, Slot&& slot) {
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < tpl.size(); ++i) {
        if (tpl[i] != '$' || tpl[i + 1] < '0' || tpl[i + 1] > '9') continue;
        out.lit(tpl.substr(start, i - start));
        slot(static_cast<std::size_t>(tpl[i + 1] - '0'));
        start = i + 2;
        ++i;
    }
    out.lit(tpl.substr(start));
}

// A template whose slots are children, each bracketed when it binds less
// tightly than its minimum; a child missing from a malformed node leaves its
// slot empty.
template <class Out>
void fill_children(Out& out, std::string_view tpl, std::initializer_list<ExprId> kids,
                   std::initializer_list<unsigned> mins) {
    fill(out, tpl, [&](std::size_t k) {
        if (k < kids.size()) out.child(kids.begin()[k], mins.begin()[k]);
    });
}
template <class Out>
void fill_children(Out& out, std::string_view tpl, std::span<const ExprId> kids, unsigned min) {
    fill(out, tpl, [&](std::size_t k) {
        if (k < kids.size()) out.child(kids[k], min);
    });
}

template <class D, class Out>
unsigned lay_out_predicate(const ExprPool& pool, const Predicate& p, Out& out);

template <class Out>
void list(Out& out, std::string_view open, std::span<const ExprId> ids, std::string_view sep, std::string_view close,
          unsigned min) {
    out.lit(open);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out.lit(sep);
        out.child(ids[i], min);
    }
    out.lit(close);
}

// A plain list with the brackets of its own.
template <class D, class Out>
void bracketed_list(Out& out, std::span<const ExprId> ids, std::string_view sep) {
    list(out, spell<D>(tok::kOpen), ids, sep, spell<D>(tok::kClose), 0);
}

// The layout of one node in dialect D, written into `out`; returns how
// tightly the text binds. The plain dialect gives every compound node its
// own brackets and writes children as they are; the typeset dialects fold
// signs into sums, take them out of products, write quotients and bracket
// by precedence, through the operations of their output.
template <class D, class Out>
unsigned lay_out(const ExprPool& pool, const ExprData& d, Out& out) {
    switch (tag_of(d)) {
        case Tag::Symbol:
            // A dialect without a spelling of its own shows the name.
            if constexpr (requires { D::symbol(std::string_view()); }) out.text(D::symbol(std::get<Symbol>(d).name));
            else out.text(std::string_view(std::get<Symbol>(d).name));
            return kPrecAtom;
        case Tag::Integer:
        case Tag::Rational:
        case Tag::Float:
            // Past the bound the rendering has failed; no digits are made.
            if (!out.fits(min_number_text_size(d))) return kPrecAtom;
            if constexpr (kTypeset<D>) {
                return out.signed_number(d);
            } else if (const auto* i = std::get_if<Integer>(&d)) {
                out.text(fmt_integer(i->value));
            } else if (const auto* q = std::get_if<Rational>(&d)) {
                out.text(fmt_rational(q->value));
            } else {
                out.text(fmt_float(std::get<Float>(d).value));
            }
            return kPrecAtom;
        case Tag::Add:
        case Tag::Mul: {
            bool sum = tag_of(d) == Tag::Add;
            const auto& ids = sum ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
            if constexpr (!kTypeset<D>) {
                bracketed_list<D>(out, ids, spell<D>(sum ? tok::kPlus : tok::kTimes));
                return kPrecAtom;
            } else if (sum) {
                out.sum(ids);
                return kPrecSum;
            } else {
                out.product(ids);
                return kPrecProduct;
            }
        }
        case Tag::Pow: {
            const auto& p = std::get<Pow>(d);
            if constexpr (kTypeset<D>) {
                if (out.power_form(p)) return kPrecPower;
            }
            out.power_base(p.base);
            if constexpr (requires { D::script(out, p.exp); }) D::script(out, p.exp);
            else fill_children(out, spell<D>(tok::kScript), {p.exp}, {0});
            return kPrecPower;
        }
        case Tag::Func: {
            const auto& f = std::get<Func>(d);
            if constexpr (kTypeset<D>) {
                if (auto prec = D::special_function(out, f)) return *prec;
            }
            // Also the special names applied to fewer arguments than they show.
            if constexpr (requires { D::function_name(f.name); }) out.text(D::function_name(f.name));
            else out.text(std::string_view(f.name));
            list(out, spell<D>(tok::kCallOpen), f.args, spell<D>(tok::kArgSep), spell<D>(tok::kCallClose), 0);
            return kPrecAtom;
        }
        case Tag::Piecewise: {
            const auto& pw = std::get<Piecewise>(d);
            // A nested piecewise is bracketed: its rows would run together.
            constexpr unsigned kRowMin = kPrecOpen + 1;
            out.lit(spell<D>(tok::kPiecewiseOpen));
            for (std::size_t i = 0; i < pw.branches.size(); ++i) {
                if (i > 0) out.lit(spell<D>(tok::kRowSep));
                fill_children(out, spell<D>(tok::kRow), {pw.branches[i].first, pw.branches[i].second},
                              {kRowMin, kRowMin});
            }
            if (!pw.branches.empty()) out.lit(spell<D>(tok::kDefaultSep));
            fill_children(out, spell<D>(tok::kDefaultRow), {pw.default_value}, {kRowMin});
            out.lit(spell<D>(tok::kPiecewiseClose));
            // Without a closing mark it runs on into what follows.
            return spell<D>(tok::kPiecewiseClose).empty() ? kPrecOpen : kPrecAtom;
        }
        case Tag::Predicate: return lay_out_predicate<D>(pool, std::get<Predicate>(d), out);
        case Tag::Forall:
            fill_children(out, spell<D>(tok::kForall), {std::get<Forall>(d).var, std::get<Forall>(d).body}, {0, 0});
            return kPrecQuantifier;
        case Tag::Exists:
            fill_children(out, spell<D>(tok::kExists), {std::get<Exists>(d).var, std::get<Exists>(d).body}, {0, 0});
            return kPrecQuantifier;
        case Tag::BigO: fill_children(out, spell<D>(tok::kBigO), {std::get<BigO>(d).arg}, {0}); return kPrecAtom;
        case Tag::RootSum: {
            const auto& r = std::get<RootSum>(d);
            fill_children(out, spell<D>(tok::kRootSum), {r.poly, r.var, r.summand}, {0, 0, kPrecProduct});
            return kPrecRootSum;
        }
    }
    panic("render: unknown node kind");
}

template <class D, class Out>
unsigned lay_out_predicate(const ExprPool& pool, const Predicate& p, Out& out) {
    switch (p.kind) {
        case PredicateKind::True: out.lit(spell<D>(tok::kTrue)); return kPrecAtom;
        case PredicateKind::False: out.lit(spell<D>(tok::kFalse)); return kPrecAtom;
        case PredicateKind::Not:
            // A Not without its operand (only a foreign pool file holds one)
            // shows the bare sign.
            if (p.args.empty()) out.lit(spell<D>(tok::kNotAlone));
            else fill_children(out, spell<D>(tok::kNot), p.args, kPrecNot);
            return kPrecNot;
        case PredicateKind::And:
        case PredicateKind::Or: {
            std::string_view sep = spell<D>(p.kind == PredicateKind::And ? tok::kAnd : tok::kOr);
            if constexpr (!kTypeset<D>) {
                bracketed_list<D>(out, p.args, sep);
                return kPrecAtom;
            } else {
                // A connective of the other kind is bracketed, one of the
                // same kind reads the same either way.
                for (std::size_t i = 0; i < p.args.size(); ++i) {
                    if (i > 0) out.lit(sep);
                    const auto* inner = std::get_if<Predicate>(&pool.node(p.args[i]));
                    out.child(p.args[i], inner != nullptr && inner->kind == p.kind ? 0 : kPrecAnd + 1);
                }
                return p.kind == PredicateKind::And ? kPrecAnd : kPrecOr;
            }
        }
        default: {
            std::string_view sym = spell<D>(tok::kRelations[static_cast<int>(p.kind)]);
            if constexpr (!kTypeset<D>) {
                // Arguments past the second are not written; a malformed
                // relation with missing operands shows what it has.
                out.lit(spell<D>(tok::kOpen));
                if (!p.args.empty()) out.child(p.args[0], 0);
                out.lit(sym);
                if (p.args.size() >= 2) out.child(p.args[1], 0);
                out.lit(spell<D>(tok::kClose));
                return kPrecAtom;
            } else {
                list(out, "", p.args, sym, "", kPrecSum);
                return kPrecRelation;
            }
        }
    }
}

// A power's base in the plain layout: a signed or fractional number in
// brackets, as its sign or bar would otherwise read as binding looser than
// the power.
template <class D, class Out>
void plain_power_base(Out& out, const ExprPool& pool, ExprId base) {
    if (number_base_needs_brackets(pool.node(base))) {
        out.lit(spell<D>(tok::kOpen));
        out.child(base, 0);
        out.lit(spell<D>(tok::kClose));
    } else {
        out.child(base, 0);
    }
}

// The plain layout of one node measured: the bytes it writes itself, a
// number at the length its text is sure to reach, and the children it
// writes.
template <class D>
struct PlainMeter {
    const ExprPool& pool;
    std::vector<ExprId>& shown;
    std::uint64_t bytes = 0;
    void lit(std::string_view s) { bytes += s.size(); }
    void text(std::string_view s) { bytes += s.size(); }
    void child(ExprId id, unsigned /*min*/) { shown.push_back(id); }
    bool fits(std::size_t n) {
        bytes += n;
        return false;
    }
    void power_base(ExprId base) { plain_power_base<D>(*this, pool, base); }
};

// The length of the plain text of root, a number counted at the length its
// text is sure to reach, or `cap` when that is less.
template <class D>
std::uint64_t least_text_size(const ExprPool& pool, ExprId root, std::uint64_t cap) {
    return unfolded_text_size(pool, root, cap, [&](ExprId, const ExprData& d, std::vector<ExprId>& shown) {
        PlainMeter<D> meter{pool, shown};
        lay_out<D>(pool, d, meter);
        return meter.bytes;
    });
}

// A plain text this long has the length of the whole measured first, so that
// one far past its bound is refused without writing the rest.
inline constexpr std::size_t kMeasurePlainAfterBytes = std::size_t{1} << 20;

// The plain writer: items are children still to write and literal text that
// lives in the pool or the program. An explicit stack keeps very deep
// expressions off the C++ stack; nothing is memoised, as the text repeats
// each shared child anyway and the bound stops the walk. A writer that
// `refuses` a text past its limit (rather than cutting it there) stops once
// the measure says it would pass.
template <class D>
class StreamWriter {
public:
    StreamWriter(const ExprPool& pool, std::string& out, std::size_t limit, bool refuses = false)
        : pool_(pool), out_(out), end_(out.size() + limit),
          measure_at_(refuses && limit > kMeasurePlainAfterBytes ? out.size() + kMeasurePlainAfterBytes : kNever) {}

    // Appends the text of root, at most `limit` bytes of it; whether it was
    // complete.
    bool run(ExprId root) {
        const std::size_t start = out_.size();
        stack_.emplace_back(root);
        while (!stack_.empty()) {
            poll_cancel();
            if (out_.size() > measure_at_) {
                measure_at_ = kNever;
                const std::uint64_t room = end_ - start;
                if (least_text_size<D>(pool_, root, room + 1) > room) return false;
            }
            Item item = stack_.back();
            stack_.pop_back();
            if (auto* text = std::get_if<std::string_view>(&item)) {
                if (!put(*text)) return false;
                continue;
            }
            base_ = stack_.size();
            lay_out<D>(pool_, pool_.node(std::get<ExprId>(item)), *this);
            if (stopped_) return false;
            // The layout pushed its items in reading order; they pop in it.
            std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end());
        }
        return true;
    }

    // The output operations of lay_out. Everything before a node is written
    // when its layout starts, so the text that leads it is written at once.
    void lit(std::string_view s) {
        if (stopped_) return;
        if (stack_.size() != base_) {
            if (!s.empty()) stack_.emplace_back(s);
        } else if (!put(s)) {
            stopped_ = true;
        }
    }
    void text(std::string_view s) { lit(s); }
    // A text made for the node: only a number's, which is the whole of its
    // node's text.
    void text(const std::string& s) {
        if (stack_.size() != base_) panic("render: a made text inside a compound plain layout");
        lit(s);
    }
    // A symbol or number with nothing before it still to write is written at
    // once: its layout writes only text.
    void child(ExprId id, unsigned /*min*/) {
        Tag t = pool_.tag(id);
        bool leaf = t == Tag::Symbol || t == Tag::Integer || t == Tag::Rational || t == Tag::Float;
        if (leaf && stack_.size() == base_) lay_out<D>(pool_, pool_.node(id), *this);
        else stack_.emplace_back(id);
    }
    bool fits(std::size_t n) {
        if (n > end_ - out_.size()) {
            stopped_ = true;
            return false;
        }
        return true;
    }
    void power_base(ExprId base) { plain_power_base<D>(*this, pool_, base); }

private:
    using Item = std::variant<ExprId, std::string_view>;
    static constexpr std::size_t kNever = SIZE_MAX;

    bool put(std::string_view text) {
        if (text.size() <= end_ - out_.size()) {
            out_.append(text);
            return true;
        }
        out_.append(text.substr(0, end_ - out_.size()));
        return false;
    }

    const ExprPool& pool_;
    std::string& out_;
    const std::size_t end_;
    std::size_t measure_at_;
    std::vector<Item> stack_;
    std::size_t base_ = 0;
    bool stopped_ = false;
};

// The typeset renderer of dialect D. Each node is rendered once, after its
// children, into a rope; D's hooks write the notation of sums' signs,
// quotients, powers and special functions through the operations below.
template <class D>
class TypesetRenderer {
public:
    explicit TypesetRenderer(const ExprPool& pool) : pool_(pool) {}

    std::expected<RenderedText, DisplayError> run(ExprId root) {
        const Rendered& r = render(root);
        if (arena_.over()) return std::unexpected(DisplayError{D::kForm});
        return RenderedText{arena_.flatten(r.text), reported_precedence(r.prec)};
    }

    std::string run_cut(ExprId root) { return arena_.flatten_cut(render(root).text); }

    // One node's text under construction, and the operations of lay_out.
    class Out {
    public:
        explicit Out(TypesetRenderer& r) : r_(r) {}
        TypesetRenderer& renderer() { return r_; }
        void lit(std::string_view s) { b_.add(s); }
        void text(std::string_view s) { b_.add(s); }
        void text(std::string&& s) { b_.add(std::move(s)); }
        void ref(TextRef t) { b_.add(t); }
        void child(ExprId id, unsigned min) { b_.add(r_.wrap(id, min)); }
        bool fits(std::size_t n) { return r_.arena_.fits(n); }
        std::uint64_t length(ExprId id) const { return r_.arena_.length(r_.text(id)); }

        unsigned signed_number(const ExprData& d) { return r_.signed_number(*this, d); }
        void sum(std::span<const ExprId> terms) { r_.sum(*this, terms); }
        void product(std::span<const ExprId> factors) { r_.product(*this, factors); }
        bool power_form(const Pow& p) { return r_.power_form(*this, p); }
        void power_base(ExprId base) { b_.add(r_.power_base(base)); }

        TextRef make() { return r_.arena_.make(std::move(b_)); }

        // Set by numbers and products: the text without its sign.
        std::optional<TextRef> body;
        bool negative = false;
        bool quotient = false;

    private:
        TypesetRenderer& r_;
        TextArena::Builder b_;
    };

    TextArena& arena() { return arena_; }
    TextRef text(ExprId id) const { return memo_.at(id).text; }

    TextRef bracket(TextRef t) {
        TextArena::Builder b;
        b.add(spell<D>(tok::kOpen)).add(t).add(spell<D>(tok::kClose));
        return arena_.make(std::move(b));
    }

    // The child's text, in the dialect's brackets when it binds less tightly
    // than `min`.
    TextRef wrap(ExprId id, unsigned min) {
        const Rendered& c = memo_.at(id);
        return c.prec >= min ? c.text : bracket(c.text);
    }

    // A base under a superscript: a signed or fractional number, or a text
    // binding less tightly than a power, in brackets. A power is bracketed
    // too: a group alone would set its exponent and the outer one side by
    // side, as one exponent (x^2 cubed would read as x to the 23).
    TextRef power_base(ExprId id) { return operand(id, kPrecAbovePower); }

    // A child read as one operand: in brackets when it binds less tightly
    // than `min` or is a signed or fractional number, whose sign or bar would
    // bind less tightly than the operator around it.
    TextRef operand(ExprId id, unsigned min) {
        const Rendered& c = memo_.at(id);
        if (number_base_needs_brackets(pool_.node(id)) || c.prec < min) return bracket(c.text);
        return c.text;
    }

    // Whether a child's text is one symbol, one unsigned number or one call
    // (a name with its bracketed arguments, or a closed form such as |x|),
    // so that a sign written before it takes in exactly that child.
    bool single_item(ExprId id) const {
        const ExprData& d = pool_.node(id);
        if (memo_.at(id).prec < kPrecAtom) return false;
        if (const auto* q = std::get_if<Rational>(&d)) {
            // A fraction reads as one number only where it is one glyph.
            if constexpr (requires { D::fraction_glyph(q->value.get_num(), q->value.get_den()); }) {
                return sgn(q->value) > 0 && D::fraction_glyph(q->value.get_num(), q->value.get_den()).has_value();
            }
            return false;
        }
        return !number_base_needs_brackets(d);
    }

    // Product parts in reading order; a part led by a digit is set apart by
    // the dialect's explicit sign, as juxtaposed digits would read as one
    // number.
    TextRef join(const std::vector<TextRef>& parts) {
        TextArena::Builder b;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                char c = arena_.lead(parts[i]);
                b.add(spell<D>((c >= '0' && c <= '9') || c == '.' ? tok::kTimesBeforeDigit : tok::kTimes));
            }
            b.add(parts[i]);
        }
        return arena_.make(std::move(b));
    }

private:
    friend class Out;

    const ExprPool& pool_;
    TextArena arena_;
    SafeHashMap<ExprId, Rendered> memo_;

    const Rendered& render(ExprId root) {
        SafeHashSet<ExprId> in_progress;
        std::vector<std::pair<ExprId, bool>> stack{{root, false}};
        while (!stack.empty()) {
            poll_cancel();
            auto [id, expanded] = stack.back();
            stack.pop_back();
            if (expanded) {
                memo_.emplace(id, node(id));
                in_progress.erase(id);
                continue;
            }
            if (memo_.contains(id)) continue;
            // A pool whose nodes refer to each other in a cycle panics
            // instead of looping forever.
            if (!in_progress.insert(id).second) panic("expression refers to itself");
            stack.emplace_back(id, true);
            Tag t = pool_.tag(id);
            if (t == Tag::Symbol || t == Tag::Integer || t == Tag::Rational || t == Tag::Float) continue;
            std::vector<ExprId> kids = children(pool_.node(id), Through::Every);
            for (std::size_t i = kids.size(); i-- > 0;) {
                if (!memo_.contains(kids[i])) stack.emplace_back(kids[i], false);
            }
        }
        return memo_.at(root);
    }

    Rendered node(ExprId id) {
        Out out(*this);
        unsigned prec = lay_out<D>(pool_, pool_.node(id), out);
        bool negative = out.negative, quotient = out.quotient;
        std::optional<TextRef> body = out.body;
        TextRef text = out.make();
        return {text, prec, body.value_or(text), negative, quotient};
    }

    // The text of n/d (n >= 0, d > 1): the dialect's glyph for it where it has
    // one (a glyph is closed on both sides), else its fraction template.
    std::string fraction(const mpz_class& n, const mpz_class& d, bool* glyph = nullptr) {
        if constexpr (requires { D::fraction_glyph(n, d); }) {
            if (auto g = D::fraction_glyph(n, d)) {
                if (glyph != nullptr) *glyph = true;
                return std::string(*g);
            }
        }
        struct Text {
            std::string s;
            void lit(std::string_view t) { s += t; }
        } out;
        fill(out, spell<D>(tok::kFraction), [&](std::size_t k) { out.s += fmt_integer(k == 0 ? n : d); });
        return std::move(out.s);
    }

    // Integers and rationals keep their sign apart for sums; a float is
    // written whole, in the dialect's notation.
    unsigned signed_number(Out& out, const ExprData& d) {
        if (const auto* i = std::get_if<Integer>(&d)) {
            out.negative = sgn(i->value) < 0;
            out.body = arena_.lit(fmt_integer(abs(i->value)));
        } else if (const auto* q = std::get_if<Rational>(&d)) {
            out.negative = sgn(q->value) < 0;
            out.body = arena_.lit(fraction(abs(q->value.get_num()), q->value.get_den()));
        } else {
            return D::float_number(out, std::get<Float>(d).value);
        }
        if (out.negative) out.lit(spell<D>(tok::kNeg));
        out.ref(*out.body);
        return kPrecAtom;
    }

    // Each term in stored order: integers, rationals and products give their
    // sign to the sum's operator.
    void sum(Out& out, std::span<const ExprId> terms) {
        for (std::size_t i = 0; i < terms.size(); ++i) {
            Tag t = pool_.tag(terms[i]);
            bool split = t == Tag::Integer || t == Tag::Rational || t == Tag::Mul;
            const Rendered& c = memo_.at(terms[i]);
            bool negative = split && c.negative;
            if (i == 0) {
                if (negative) out.lit(spell<D>(tok::kNeg));
            } else {
                out.lit(spell<D>(negative ? tok::kMinus : tok::kPlus));
            }
            out.ref(split ? c.body : wrap(terms[i], kPrecSum));
        }
    }

    // The numeric factors fold into one coefficient; the signs of the
    // coefficient and of nested products come out in front; powers with a
    // negative integer exponent form the denominator; the other factors keep
    // their stored order.
    void product(Out& out, std::span<const ExprId> factors) {
        if (!coefficient_fits(arena_, pool_, factors)) return;
        mpq_class coeff = fold_numeric_coefficient(pool_, factors);
        bool negative = sgn(coeff) < 0;
        coeff = abs(coeff);
        std::vector<TextRef> numer, denom;
        for (ExprId f : factors) {
            const ExprData& fd = pool_.node(f);
            switch (tag_of(fd)) {
                case Tag::Integer:
                case Tag::Rational: continue;
                case Tag::Pow: {
                    const auto& p = std::get<Pow>(fd);
                    if (auto mag = negative_i64_exponent(pool_, p.exp)) {
                        denom.push_back(D::denominator_part(*this, p.base, *mag));
                        continue;
                    }
                    break;
                }
                case Tag::Mul: {
                    const Rendered& c = memo_.at(f);
                    negative = negative != c.negative;
                    bool open = open_to_the_right(spell<D>(tok::kQuotient));
                    numer.push_back(c.quotient && open ? bracket(c.body) : c.body);
                    continue;
                }
                default: break;
            }
            // A signed float keeps its sign inside brackets.
            numer.push_back(number_base_needs_brackets(fd) ? bracket(text(f)) : wrap(f, kPrecProduct));
        }
        bool bare_fraction = false;
        if (coeff != 1) {
            const mpz_class& n = coeff.get_num();
            const mpz_class& d = coeff.get_den();
            bool glyph = false;
            TextRef c = arena_.lit(d == 1 ? fmt_integer(n) : fraction(n, d, &glyph));
            // An open fraction bar before other parts would read as dividing them.
            bool open = d != 1 && !glyph && open_to_the_right(spell<D>(tok::kFraction));
            if (open && !(numer.empty() && denom.empty())) c = bracket(c);
            else bare_fraction = open;
            numer.insert(numer.begin(), c);
        }
        TextRef num = numer.empty() ? arena_.lit("1") : join(numer);
        TextRef body = num;
        if (!denom.empty()) {
            TextArena::Builder b;
            TextRef den = join(denom);
            fill(b, spell<D>(denom.size() == 1 ? tok::kQuotient : tok::kQuotientOfParts),
                 [&](std::size_t k) { b.add(k == 0 ? num : den); });
            body = arena_.make(std::move(b));
        }
        out.body = body;
        out.negative = negative;
        out.quotient = !denom.empty() || bare_fraction;
        if (negative) out.lit(spell<D>(tok::kNeg));
        out.ref(body);
    }

    // A root 1/d or an integer exponent in the dialect's own form; false for
    // the general form base, superscript, exponent.
    bool power_form(Out& out, const Pow& p) {
        const ExprData& e = pool_.node(p.exp);
        if (const auto* q = std::get_if<Rational>(&e); q != nullptr && q->value.get_num() == 1) {
            const mpz_class& d = q->value.get_den();
            if (D::has_root(d)) {
                if (!arena_.fits(min_integer_text_size(d))) return true;
                D::root(out, d, p.base);
                return true;
            }
        }
        if (is_i64_integer(pool_, p.exp)) return D::integer_power(out, p.base, std::get<Integer>(e).value);
        return false;
    }
};

}  // namespace quenlith::kernel::render_detail
