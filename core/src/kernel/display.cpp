#include "kernel/display.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <variant>
#include <vector>

#include "base/cancel.hpp"

namespace quenlith::kernel {

std::string fmt_integer(const mpz_class& n) { return n.get_str(10); }

bool number_base_needs_brackets(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Integer: return sgn(std::get<Integer>(d).value) < 0;
        case Tag::Rational: return true;
        case Tag::Float: return mpfr_signbit(std::get<Float>(d).value.get()) != 0;
        default: return false;
    }
}

std::string fmt_rational(const mpq_class& q) {
    if (q.get_den() == 1) return q.get_num().get_str(10);
    return q.get_num().get_str(10) + "/" + q.get_den().get_str(10);
}

std::string fmt_float_digits(mpfr_srcptr v, int base, std::string_view exp_mark) {
    mpfr_exp_t e = 0;
    char* raw = mpfr_get_str(nullptr, &e, base, 0, v, MPFR_RNDN);
    std::string s(raw);
    mpfr_free_str(raw);
    std::string sign;
    if (!s.empty() && s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    long k = static_cast<long>(s.size());
    if (e > 0 && k >= e) {
        if (e == k) return sign + s;
        return sign + s.substr(0, static_cast<std::size_t>(e)) + "." + s.substr(static_cast<std::size_t>(e));
    }
    return sign + s.substr(0, 1) + "." + s.substr(1) + std::string(exp_mark) + std::to_string(static_cast<long>(e) - 1);
}

std::string fmt_float(const MpFloat& x) {
    mpfr_srcptr v = x.get();
    if (mpfr_nan_p(v)) return mpfr_signbit(v) ? "-NaN" : "NaN";
    if (mpfr_inf_p(v)) return mpfr_signbit(v) ? "-inf" : "inf";
    if (mpfr_zero_p(v)) return mpfr_signbit(v) ? "-0" : "0";
    return fmt_float_digits(v, 10, "e");
}

std::string_view fmt_predicate_kind(PredicateKind kind) {
    static constexpr std::string_view names[] = {"<", "\u2264", ">", "\u2265", "=", "\u2260",
                                                 "\u2227", "\u2228", "\u00ac", "True", "False"};
    return names[static_cast<int>(kind)];
}

std::string_view fmt_domain(Domain domain) {
    static constexpr std::string_view names[] = {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"};
    return names[static_cast<int>(domain)];
}

std::string fmt_expr_id(ExprId id) { return fmt::format("ExprId({})", id); }

std::string DisplayError::display() const {
    std::string_view name = form == TextForm::Plain ? "expression" : form == TextForm::Unicode ? "Unicode" : "LaTeX";
    return fmt::format("{} text exceeds {} bytes", name, kMaxDisplayBytes);
}

// GMP's digit count is exact or one too many.
std::size_t min_integer_text_size(const mpz_class& n) { return mpz_sizeinbase(n.get_mpz_t(), 10) - 1; }

std::size_t min_float_text_size(const MpFloat& x) {
    mpfr_srcptr v = x.get();
    if (!mpfr_number_p(v) || mpfr_zero_p(v)) return 1;
    // MPFR writes 1 + ceil(p log10 2) digits; 0.30102 is below log10 2.
    return 1 + static_cast<std::size_t>(static_cast<std::uint64_t>(x.prec()) * 30102 / 100000);
}

void mark_cut_text(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) text.pop_back();
    text += "\u2026";
}

std::string quote_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string out(text.substr(0, limit));
    mark_cut_text(out);
    return out;
}

namespace {

// Work items of the printer: either an expression to write or literal text.
// An explicit stack keeps very deep expressions off the C++ stack.
using Item = std::variant<ExprId, std::string_view>;

void push_list(std::vector<Item>& stack, std::string_view open, const std::vector<ExprId>& ids,
               std::string_view sep, std::string_view close) {
    // Pushed in reverse so they pop in order.
    stack.emplace_back(close);
    for (std::size_t i = ids.size(); i-- > 0;) {
        stack.emplace_back(ids[i]);
        if (i > 0) stack.emplace_back(sep);
    }
    stack.emplace_back(open);
}

// Appends the plain text of root to out, at most `limit` bytes of it;
// whether it was complete.
bool fmt_expr_upto(const ExprPool& pool, ExprId root, std::string& out, std::size_t limit) {
    const std::size_t end = out.size() + limit;
    auto room = [&](std::size_t n) { return n <= end - out.size(); };
    auto put = [&](std::string_view text) {
        if (room(text.size())) {
            out.append(text);
            return true;
        }
        out.append(text.substr(0, end - out.size()));
        return false;
    };
    std::vector<Item> stack{root};
    while (!stack.empty()) {
        poll_cancel();
        Item item = stack.back();
        stack.pop_back();
        if (auto* text = std::get_if<std::string_view>(&item)) {
            if (!put(*text)) return false;
            continue;
        }
        ExprId id = std::get<ExprId>(item);
        const ExprData& d = pool.node(id);
        switch (tag_of(d)) {
            case Tag::Symbol:
                if (!put(std::get<Symbol>(d).name)) return false;
                break;
            case Tag::Integer: {
                const mpz_class& v = std::get<Integer>(d).value;
                if (!room(min_integer_text_size(v)) || !put(fmt_integer(v))) return false;
                break;
            }
            case Tag::Rational: {
                const mpq_class& q = std::get<Rational>(d).value;
                if (!room(min_integer_text_size(q.get_num()) + min_integer_text_size(q.get_den())) ||
                    !put(fmt_rational(q))) {
                    return false;
                }
                break;
            }
            case Tag::Float: {
                const MpFloat& v = std::get<Float>(d).value;
                if (!room(min_float_text_size(v)) || !put(fmt_float(v))) return false;
                break;
            }
            case Tag::Add: push_list(stack, "(", std::get<Add>(d).terms, " + ", ")"); break;
            case Tag::Mul: push_list(stack, "(", std::get<Mul>(d).factors, " * ", ")"); break;
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                stack.emplace_back(p.exp);
                if (number_base_needs_brackets(pool.node(p.base))) {
                    stack.emplace_back(std::string_view(")^"));
                    stack.emplace_back(p.base);
                    stack.emplace_back(std::string_view("("));
                } else {
                    stack.emplace_back(std::string_view("^"));
                    stack.emplace_back(p.base);
                }
                break;
            }
            case Tag::Func: {
                // Node references stay valid for the pool's life.
                const auto& f = std::get<Func>(d);
                push_list(stack, "(", f.args, ", ", ")");
                stack.emplace_back(std::string_view(f.name));
                break;
            }
            case Tag::Piecewise: {
                const auto& p = std::get<Piecewise>(d);
                stack.emplace_back(std::string_view(")"));
                stack.emplace_back(p.default_value);
                stack.emplace_back(std::string_view("; default="));
                for (std::size_t i = p.branches.size(); i-- > 0;) {
                    stack.emplace_back(std::string_view(")"));
                    stack.emplace_back(p.branches[i].second);
                    stack.emplace_back(std::string_view(", "));
                    stack.emplace_back(p.branches[i].first);
                    stack.emplace_back(std::string_view("("));
                    if (i > 0) stack.emplace_back(std::string_view(", "));
                }
                stack.emplace_back(std::string_view("Piecewise("));
                break;
            }
            case Tag::Predicate: {
                const auto& p = std::get<Predicate>(d);
                switch (p.kind) {
                    case PredicateKind::True:
                    case PredicateKind::False: stack.emplace_back(fmt_predicate_kind(p.kind)); break;
                    case PredicateKind::Not:
                        stack.emplace_back(std::string_view(")"));
                        if (!p.args.empty()) stack.emplace_back(p.args[0]);
                        stack.emplace_back(std::string_view("\u00ac("));
                        break;
                    case PredicateKind::And:
                    case PredicateKind::Or: {
                        std::string_view sep = p.kind == PredicateKind::And ? " \u2227 " : " \u2228 ";
                        push_list(stack, "(", p.args, sep, ")");
                        break;
                    }
                    default: {
                        // A relation; a malformed one with missing operands
                        // shows what it has.
                        stack.emplace_back(std::string_view(")"));
                        if (p.args.size() >= 2) stack.emplace_back(p.args[1]);
                        stack.emplace_back(std::string_view(" "));
                        stack.emplace_back(fmt_predicate_kind(p.kind));
                        stack.emplace_back(std::string_view(" "));
                        if (!p.args.empty()) stack.emplace_back(p.args[0]);
                        stack.emplace_back(std::string_view("("));
                        break;
                    }
                }
                break;
            }
            case Tag::Forall:
                stack.emplace_back(std::get<Forall>(d).body);
                stack.emplace_back(std::string_view(" . "));
                stack.emplace_back(std::get<Forall>(d).var);
                stack.emplace_back(std::string_view("\u2200 "));
                break;
            case Tag::Exists:
                stack.emplace_back(std::get<Exists>(d).body);
                stack.emplace_back(std::string_view(" . "));
                stack.emplace_back(std::get<Exists>(d).var);
                stack.emplace_back(std::string_view("\u2203 "));
                break;
            case Tag::BigO:
                stack.emplace_back(std::string_view(")"));
                stack.emplace_back(std::get<BigO>(d).arg);
                stack.emplace_back(std::string_view("O("));
                break;
            case Tag::RootSum: {
                const auto& r = std::get<RootSum>(d);
                stack.emplace_back(std::string_view(")"));
                stack.emplace_back(r.summand);
                stack.emplace_back(std::string_view(" . "));
                stack.emplace_back(r.var);
                stack.emplace_back(std::string_view(", "));
                stack.emplace_back(r.poly);
                stack.emplace_back(std::string_view("RootSum("));
                break;
            }
        }
    }
    return true;
}

}  // namespace

std::expected<void, DisplayError> fmt_expr(const ExprPool& pool, ExprId id, std::string& out) {
    if (!fmt_expr_upto(pool, id, out, kMaxDisplayBytes)) return std::unexpected(DisplayError{TextForm::Plain});
    return {};
}

std::expected<std::string, DisplayError> display_checked(const ExprPool& pool, ExprId id) {
    std::string s;
    if (auto r = fmt_expr(pool, id, s); !r) return std::unexpected(r.error());
    return s;
}

std::string display(const ExprPool& pool, ExprId id, std::size_t limit) {
    std::string s;
    if (!fmt_expr_upto(pool, id, s, std::min(limit, kMaxDisplayBytes))) mark_cut_text(s);
    return s;
}

bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b) {
    std::string sa, sb;
    fmt_expr_upto(pool, a, sa, kMaxDisplayBytes);
    fmt_expr_upto(pool, b, sb, kMaxDisplayBytes);
    return sa < sb;  // std::string compares as unsigned bytes via char_traits
}

}  // namespace quenlith::kernel
