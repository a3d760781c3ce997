/*
 * Writes numbers, operator names and whole expressions as plain text, with a bound on how long an
 * expression's text may grow. Expressions go through one helper that runs the shared stream writer
 * with the plain dialect and reports whether the text fitted. Its callers differ in what they do
 * when it did not: fmt_expr returns an error, display cuts and marks the text, and cmp_by_display
 * compares what was written.
 */
#include "kernel/display.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kernel/render_engine.hpp"

namespace quenlith::kernel {

std::string fmt_integer(const mpz_class& n) {
    // Most integers in a text are small: those skip GMP's digit buffer.
    if (mpz_fits_slong_p(n.get_mpz_t()) != 0) return std::to_string(mpz_get_si(n.get_mpz_t()));
    return n.get_str(10);
}

// The sign bit is tested rather than the value, so a float of -0, which fmt_float writes with its
// sign, is bracketed too.
bool number_base_needs_brackets(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Integer: return sgn(std::get<Integer>(d).value) < 0;
        case Tag::Rational: return true;
        case Tag::Float: return mpfr_signbit(std::get<Float>(d).value.get()) != 0;
        default: return false;
    }
}

// Writes the fraction as stored and does not reduce it: 3/1 gives "3", but an uncanonical 6/2
// would give "6/2".
std::string fmt_rational(const mpq_class& q) {
    if (q.get_den() == 1) return q.get_num().get_str(10);
    return q.get_num().get_str(10) + "/" + q.get_den().get_str(10);
}

std::string fmt_float_digits(mpfr_srcptr v, int base, std::string_view exp_mark) {
    mpfr_exp_t e = 0;
    // A digit count of 0 asks MPFR for as many digits as the precision calls for. The result has
    // no point: the value is 0.DIGITS times base^e.
    char* raw = mpfr_get_str(nullptr, &e, base, 0, v, MPFR_RNDN);
    std::string s(raw);
    mpfr_free_str(raw);
    std::string sign;
    if (!s.empty() && s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    long k = static_cast<long>(s.size());
    // At 53 bits in base 10 there are k = 17 digits. For 2.5, e = 1 puts the point after the first
    // digit; for 10^16, e = 17 equals k and no point is written. With 10^17 (e = 18) or 0.5 (e =
    // 0) the point falls outside the digits, giving exponents e17 and e-1.
    if (e > 0 && k >= e) {
        if (e == k) return sign + s;
        return sign + s.substr(0, static_cast<std::size_t>(e)) + "." + s.substr(static_cast<std::size_t>(e));
    }
    return sign + s.substr(0, 1) + "." + s.substr(1) + std::string(exp_mark) + std::to_string(static_cast<long>(e) - 1);
}

// NaN, infinities and zeros are handled first, because fmt_float_digits needs a finite nonzero
// value.
std::string fmt_float(const MpFloat& x) {
    mpfr_srcptr v = x.get();
    if (mpfr_nan_p(v)) return mpfr_signbit(v) ? "-NaN" : "NaN";
    if (mpfr_inf_p(v)) return mpfr_signbit(v) ? "-inf" : "inf";
    if (mpfr_zero_p(v)) return mpfr_signbit(v) ? "-0" : "0";
    return fmt_float_digits(v, 10, "e");
}

std::string_view fmt_predicate_kind(PredicateKind kind) {
    // Indexed by the enumerator's value, so the order here must match PredicateKind; the same
    // holds for the domain names below.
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
    // These have short fixed texts, "0" being the shortest, whatever the precision.
    if (!mpfr_number_p(v) || mpfr_zero_p(v)) return 1;
    // MPFR writes 1 + ceil(p log10 2) digits; 0.30102 is below log10 2.
    return 1 + static_cast<std::size_t>(static_cast<std::uint64_t>(x.prec()) * 30102 / 100000);
}

// Continuation bytes are dropped first, then the lead byte they belonged to, so "a" followed by
// two of the three bytes of "≤" becomes "a…". A complete multibyte character at the end goes as
// well. The mark adds three bytes, so the result can be slightly longer than the limit.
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

// The plain dialect: every sum, product, relation and connective carries its
// own brackets, and nothing else is bracketed but a signed or fractional
// number as a power's base; symbols and functions show their names.
struct PlainDialect {
    static constexpr TextForm kForm = TextForm::Plain;
};

// Returns false when the text did not fit within the limit.
bool fmt_expr_upto(const ExprPool& pool, ExprId root, std::string& out, std::size_t limit, bool refuses = false) {
    return render_detail::StreamWriter<PlainDialect>(pool, out, limit, refuses).run(root);
}

}  // namespace

std::expected<void, DisplayError> fmt_expr(const ExprPool& pool, ExprId id, std::string& out) {
    if (!fmt_expr_upto(pool, id, out, kMaxDisplayBytes, true)) return std::unexpected(DisplayError{TextForm::Plain});
    return {};
}

std::expected<std::string, DisplayError> display_checked(const ExprPool& pool, ExprId id) {
    std::string s;
    if (auto r = fmt_expr(pool, id, s); !r) return std::unexpected(r.error());
    return s;
}

std::string display(const ExprPool& pool, ExprId id, std::size_t limit) {
    std::string s;
    // The smaller bound wins, so no caller can raise the limit past kMaxDisplayBytes.
    if (!fmt_expr_upto(pool, id, s, std::min(limit, kMaxDisplayBytes))) mark_cut_text(s);
    return s;
}

std::uint64_t least_display_size(const ExprPool& pool, ExprId id, std::uint64_t cap) {
    return render_detail::least_text_size<PlainDialect>(pool, id, cap);
}

// Builds both texts on each call, which adds up when sorting. Different expressions with equal
// texts, or texts equal up to the bound, order neither way.
bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b) {
    std::string sa, sb;
    fmt_expr_upto(pool, a, sa, kMaxDisplayBytes);
    fmt_expr_upto(pool, b, sb, kMaxDisplayBytes);
    return sa < sb;  // std::string compares as unsigned bytes via char_traits
}

}  // namespace quenlith::kernel
