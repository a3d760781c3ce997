/*
 * Turns text into pool expressions in two passes: tokenize cuts the bytes into tokens ending in
 * Eof, then a precedence-climbing parser builds nodes while it reads. parse_expr takes one operand
 * from parse_prefix and folds in the operators that bind tightly enough; parse_prefix and
 * parse_call come back to parse_expr for anything nested. They share one TokenReader, whose
 * position moves forward only and whose depth counts the active parse_expr calls. The first error
 * ends the parse and is passed up unchanged with its byte span.
 */
#include "parse/parser.hpp"

#include <clocale>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <locale.h>

namespace quenlith::parse {

using kernel::Add;
using kernel::Domain;
using kernel::Integer;
using kernel::Pow;

namespace {

using Kind = Token::Kind;
using Err = std::unexpected<ParseError>;

// Binding powers, compared as min_bp < power. A right operand is parsed at its operator's own
// power, so an equal operator is left to the caller's loop and a-b-c groups as (a-b)-c. The prefix
// power lies above product, so -a*b is (-a)*b.
constexpr int kBpSum = 10;
constexpr int kBpProduct = 20;
constexpr int kBpPrefix = 25;
constexpr int kBpPowerRight = 29;

// A name followed by "(" must be in this set, otherwise parse_call rejects it.
constexpr kernel::HeadSet kKnownFunctions{
    kernel::Head::Abs,       kernel::Head::Acos,      kernel::Head::Asin,      kernel::Head::Atan,
    kernel::Head::Atan2,     kernel::Head::Ceil,      kernel::Head::Cos,       kernel::Head::Cosh,
    kernel::Head::EllipticE, kernel::Head::EllipticF, kernel::Head::EllipticK, kernel::Head::EllipticPi,
    kernel::Head::Erf,       kernel::Head::Erfc,      kernel::Head::Exp,       kernel::Head::Floor,
    kernel::Head::Gamma,     kernel::Head::Log,       kernel::Head::Round,     kernel::Head::Sign,
    kernel::Head::Sin,       kernel::Head::Sinh,      kernel::Head::Sqrt,      kernel::Head::Tan,
    kernel::Head::Tanh,
};

// The span is a half-open byte range, a included and b excluded.
ParseError error(int cls, std::string message, std::size_t a, std::size_t b) {
    return ParseError{cls, std::move(message), std::pair{a, b}};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

// The character at `i` as a quoted character literal ('$'). The input is
// bytes: a valid UTF-8 sequence shows as its character, any other byte as
// a hexadecimal escape.
std::string quoted_char(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\'') return "'\\''";
    if (c == '\\') return "'\\\\'";
    if (c == 0) return "'\\0'";
    if (c < 0x20 || c == 0x7f) return fmt::format("'\\u{{{:x}}}'", c);
    if (c < 0x80) return fmt::format("'{}'", static_cast<char>(c));
    // Length announced by the lead byte. Bytes 0x80 to 0xc1 and those above 0xf4 cannot start a
    // valid sequence; they give 0 and end up as a hexadecimal escape.
    std::size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
    if (ok && len == 3) {
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        // After 0xe0 a second byte below 0xa0 would be an overlong form, and after 0xed one from
        // 0xa0 up would encode a surrogate.
        ok = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
    }
    if (ok && len == 4) {
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        // The same limits for four bytes: overlong forms after 0xf0, and values beyond U+10FFFF
        // after 0xf4.
        ok = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
    }
    if (!ok) return fmt::format("'\\x{:02x}'", c);
    return "'" + std::string(s.substr(i, len)) + "'";
}

// The closing Eof token lets the parser look one token past any other token without leaving the
// vector.
std::expected<std::vector<Token>, ParseError> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        std::size_t start = i;
        // A dot starts a number only if a digit follows, so ".5" and "5." are numbers but a lone
        // "." is an unexpected character.
        if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(s[i + 1]))) {
            while (i < n && is_digit(s[i])) ++i;
            if (i < n && s[i] == '.') {
                ++i;
                while (i < n && is_digit(s[i])) ++i;
            }
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                ++i;
                if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
                std::size_t digits = i;
                while (i < n && is_digit(s[i])) ++i;
                // An "e" straight after digits is taken as an exponent and must have digits of its
                // own, so "2exp(x)" fails at "2e" instead of splitting into two tokens.
                if (i == digits) {
                    return Err(error(1, fmt::format("invalid float literal: {}", s.substr(start, i - start)), start,
                                     i));
                }
            }
            out.push_back(Token{Kind::Num, std::string(s.substr(start, i - start)), start});
            continue;
        }
        if (is_ident_start(c)) {
            while (i < n && is_ident_char(s[i])) ++i;
            out.push_back(Token{Kind::Ident, std::string(s.substr(start, i - start)), start});
            continue;
        }
        Kind k;
        switch (c) {
            case '+': k = Kind::Plus; break;
            case '-': k = Kind::Minus; break;
            case '*':
                if (i + 1 < n && s[i + 1] == '*') {
                    out.push_back(Token{Kind::StarStar, {}, start});
                    i += 2;
                    continue;
                }
                k = Kind::Star;
                break;
            case '/': k = Kind::Slash; break;
            case '^': k = Kind::Caret; break;
            case '(': k = Kind::LParen; break;
            case ')': k = Kind::RParen; break;
            case ',': k = Kind::Comma; break;
            default: return Err(error(1, "unexpected character " + quoted_char(s, i), i, i + 1));
        }
        out.push_back(Token{k, {}, start});
        ++i;
    }
    out.push_back(Token{Kind::Eof, {}, n});
    return out;
}

// A binary64 literal, read the same way whatever the process locale.
double read_double(const std::string& text) {
    // Created on the first call and kept for the life of the process. With the "C" locale the
    // decimal separator is a dot, whatever setlocale has chosen.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

std::optional<std::int64_t> read_i64(const std::string& text) {
    std::uint64_t v = 0;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (char c : text) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d <= kMax without computing a product that could overflow. With v =
        // 922337203685477580, d = 7 passes and gives the maximum, while d = 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (v > (kMax - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return static_cast<std::int64_t>(v);
}

const Token& current(const TokenReader& r) { return r.tokens[r.pos]; }

ParseError unexpected_token(const Token& t) {
    return error(2, "unexpected token " + t.fmt(), t.offset, t.offset + 1);
}

// Ordering the operands by id makes x+y and y+x intern the same node.
ExprId sum_of(const ExprPool& pool, ExprId a, ExprId b) {
    return pool.intern(Add{{std::min(a, b), std::max(a, b)}});
}

ExprId negated(const ExprPool& pool, ExprId a) { return pool.mul({pool.integer(-1), a}); }

// Ties the depth count to scope, so every early error return in parse_expr lowers it again.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

// Entered with the position on "(", which the caller has already seen. An empty list is accepted,
// but after a comma another argument must follow, so "f(x,)" fails on the ")".
std::expected<ExprId, ParseError> parse_call(TokenReader& r, const Token& name) {
    if (!kKnownFunctions.contains(kernel::head_of_name(name.text))) {
        return Err(error(3, fmt::format("unknown function '{}'", name.text), name.offset,
                         name.offset + name.text.size()));
    }
    ++r.pos;  // the "("
    std::vector<ExprId> args;
    if (current(r).kind != Kind::RParen) {
        for (;;) {
            auto a = parse_expr(r, 0);
            if (!a) return a;
            args.push_back(*a);
            if (current(r).kind != Kind::Comma) break;
            ++r.pos;
        }
    }
    if (auto close = expect_rparen(r); !close) return Err(close.error());
    return r.pool.func(name.text, std::move(args));
}

std::expected<ExprId, ParseError> parse_prefix(TokenReader& r) {
    const Token& t = current(r);
    switch (t.kind) {
        case Kind::Num: {
            ++r.pos;
            // The spelling decides the type: "2" is an exact integer, "2.0" and "2e0" are floats.
            if (t.text.find_first_of(".eE") != std::string::npos) return r.pool.float_(read_double(t.text), 53);
            auto v = read_i64(t.text);
            if (!v) {
                return Err(error(1, "integer literal out of range: " + t.text, t.offset, t.offset + t.text.size()));
            }
            return r.pool.integer_i64(*v);
        }
        case Kind::Ident: {
            // A name before "(" is read as a call even when vars holds it; there is no implicit
            // multiplication.
            if (r.tokens[r.pos + 1].kind == Kind::LParen) {
                ++r.pos;
                return parse_call(r, t);
            }
            ++r.pos;
            // Looking in vars first keeps the caller's own symbols, whatever their domain. New
            // names are stored, so later uses give the same id.
            if (auto it = r.vars.find(t.text); it != r.vars.end()) return it->second;
            ExprId s = r.pool.symbol(t.text, Domain::Real);
            r.vars.emplace(t.text, s);
            return s;
        }
        case Kind::Plus: {
            ++r.pos;
            return parse_expr(r, kBpPrefix);
        }
        case Kind::Minus: {
            ++r.pos;
            // Powers still bind inside this operand, so -x^2 is -(x^2), while a following * or /
            // is left to the outer loop.
            auto a = parse_expr(r, kBpPrefix);
            if (!a) return a;
            return negated(r.pool, *a);
        }
        case Kind::LParen: {
            if (r.tokens[r.pos + 1].kind == Kind::RParen) {
                return Err(error(2, "empty parentheses", t.offset, t.offset + 1));
            }
            ++r.pos;
            auto a = parse_expr(r, 0);
            if (!a) return a;
            if (auto close = expect_rparen(r); !close) return Err(close.error());
            return a;
        }
        default: return Err(unexpected_token(t));
    }
}

}  // namespace

std::string Token::fmt() const {
    static constexpr std::string_view kNames[] = {"Num",   "Ident",    "Plus",   "Minus",  "Star",  "Slash",
                                                  "Caret", "StarStar", "LParen", "RParen", "Comma", "Eof"};
    // Indexed by the enumerator's value, so the table must stay in the order of Token::Kind.
    std::string_view name = kNames[static_cast<int>(kind)];
    if (kind != Kind::Num && kind != Kind::Ident) return std::string(name);
    std::string q;
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return fmt::format("{}(\"{}\")", name, q);
}

std::string_view ParseError::code() const {
    switch (error_class) {
        case 1: return "E-PARSE-001";
        case 2: return "E-PARSE-002";
        default: return "E-PARSE-003";
    }
}

std::string ParseError::fmt() const {
    std::string s = fmt::format("[{}] {}", code(), message);
    if (span) s += fmt::format(" (bytes {}\u2013{})", span->first, span->second);
    return s;
}

// At Eof the position stays put, so current() remains in range, and the error gets an empty span
// at the end of the input. Any other wrong token is consumed before the error returns.
std::expected<void, ParseError> expect_rparen(TokenReader& r) {
    const Token& t = current(r);
    if (t.kind == Kind::RParen) {
        ++r.pos;
        return {};
    }
    std::string want = Token{Kind::RParen, {}, 0}.fmt();
    if (t.kind == Kind::Eof) {
        return Err(error(2, fmt::format("expected {} but reached end of input", want), r.input_len, r.input_len));
    }
    ++r.pos;
    return Err(error(2, fmt::format("expected {}", want), t.offset, t.offset + 1));
}

std::expected<ExprId, ParseError> parse_expr(TokenReader& r, int min_bp) {
    DepthGuard guard(r.depth);
    // Parentheses, arguments, signs and right operands all recurse through here, so one check
    // bounds them all. The outermost call counts as 1. A long a+b+c stays in the loop below and
    // does not deepen, whereas a^b^c goes one level down per power.
    if (r.depth > kMaxParseDepth) {
        const Token& t = current(r);
        return Err(error(2, fmt::format("expression nested more than {} levels deep", kMaxParseDepth), t.offset,
                         t.offset + 1));
    }
    auto left = parse_prefix(r);
    if (!left) return left;
    ExprId l = *left;
    const ExprPool& pool = r.pool;
    // For a-b*c at min_bp 0, the minus parses its right side at 10, where * (20) still binds, so
    // b*c is complete before it is negated and added to a.
    for (;;) {
        Kind k = current(r).kind;
        if ((k == Kind::Plus || k == Kind::Minus) && min_bp < kBpSum) {
            ++r.pos;
            auto right = parse_expr(r, kBpSum);
            if (!right) return right;
            ExprId rt = k == Kind::Minus ? negated(pool, *right) : *right;
            l = sum_of(pool, l, rt);
        } else if ((k == Kind::Star || k == Kind::Slash) && min_bp < kBpProduct) {
            ++r.pos;
            auto right = parse_expr(r, kBpProduct);
            if (!right) return right;
            // Division has no node of its own: a/b becomes a times b^(-1).
            ExprId rt = k == Kind::Slash ? pool.intern(Pow{*right, pool.integer(-1)}) : *right;
            l = pool.mul({l, rt});
        } else if (k == Kind::Caret || k == Kind::StarStar) {
            // No min_bp test here, so a power binds to the operand just read at any level. The
            // recursive call takes further powers first, which makes a^b^c equal a^(b^c).
            ++r.pos;
            auto right = parse_expr(r, kBpPowerRight);
            if (!right) return right;
            l = pool.intern(Pow{l, *right});
        } else {
            return l;
        }
    }
}

std::expected<ExprId, ParseError> parse(std::string_view input, const ExprPool& pool, VarMap& vars) {
    auto tokens = tokenize(input);
    if (!tokens) return Err(tokens.error());
    // The token list holds at least Eof, so front() exists even for blank input.
    if (tokens->front().kind == Kind::Eof) return Err(error(2, "empty expression", 0, 0));
    TokenReader r{std::move(*tokens), 0, pool, vars, input.size()};
    auto e = parse_expr(r, 0);
    if (!e) return e;
    // parse_expr stops at a token it cannot use without complaint, so leftovers as in "2 x" or
    // "a)" are caught here.
    if (current(r).kind != Kind::Eof) return Err(unexpected_token(current(r)));
    return e;
}

}  // namespace quenlith::parse
