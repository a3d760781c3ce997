/*
 * Reads program text into index-linked nodes in a single pass, with an explicit stack of open
 * lists in place of recursion, and converts integers and strings between text and value. Nodes
 * refer to their text and children by offset into shared buffers, so an arena can be moved without
 * breaking them. A list's node is created when its closing parenthesis is read, and therefore
 * comes after the nodes of its children.
 */
#include "egraph/sexpr.hpp"

#include <charconv>
#include <limits>

namespace quenlith::egraph {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Quotes and semicolons end an atom without any space, so ab"c" reads as an atom followed by a
// string.
bool ends_atom(char c) { return is_space(c) || c == '(' || c == ')' || c == '"' || c == ';'; }

}  // namespace

// The span points into the arena's own storage and is valid only as long as the arena is. Atoms
// and strings give an empty span.
std::span<const std::uint32_t> SexprArena::kids(std::uint32_t i) const {
    const Node& n = nodes_[i];
    if (n.kind != Kind::List) return {};
    return std::span<const std::uint32_t>(kids_.data() + n.first, n.count);
}

std::string_view SexprArena::text(std::uint32_t i) const {
    const Node& n = nodes_[i];
    if (n.kind == Kind::List) return {};
    return std::string_view(texts_).substr(n.first, n.count);
}

std::optional<std::string_view> SexprArena::head(std::uint32_t i) const {
    auto k = kids(i);
    if (!is_list(i) || k.empty() || !is_atom(k[0])) return std::nullopt;
    return text(k[0]);
}

std::expected<SexprArena, EngineError> SexprArena::parse(std::string_view text) {
    using Err = EngineError;
    // Each node uses up at least one character and no text grows when unescaped, so this bound
    // keeps all offsets, counts and line numbers within 32 bits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        return std::unexpected(Err{Err::Kind::Limit, 1, "program text too long"});
    SexprArena a;
    // Children gathered so far for each open list, with the line it opened on.
    struct Open {
        std::uint32_t line;
        std::vector<std::uint32_t> items;
    };
    std::vector<Open> stack;
    std::uint32_t line = 1;
    auto emit = [&](std::uint32_t idx) {
        if (stack.empty())
            a.top_.push_back(idx);
        else
            stack.back().items.push_back(idx);
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (is_space(c)) {
            ++i;
        } else if (c == ';') {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '(') {
            stack.push_back(Open{line, {}});
            ++i;
        } else if (c == ')') {
            if (stack.empty()) return std::unexpected(Err{Err::Kind::Syntax, line, "unbalanced ')'"});
            Open o = std::move(stack.back());
            stack.pop_back();
            // Children wait in the list's own items until it closes, because inner lists write
            // their runs to kids_ first. For (f (g x) y) the nodes are f 0, g 1, x 2, (g x) 3, y
            // 4; kids_ becomes 1, 2, 0, 3, 4, and the outer list has first 2 and count 3.
            Node node{Kind::List, o.line, static_cast<std::uint32_t>(a.kids_.size()),
                      static_cast<std::uint32_t>(o.items.size())};
            a.kids_.insert(a.kids_.end(), o.items.begin(), o.items.end());
            a.nodes_.push_back(node);
            emit(static_cast<std::uint32_t>(a.nodes_.size() - 1));
            ++i;
        } else if (c == '"') {
            // A string may span lines, so its opening line is kept for the node and for the
            // unterminated error.
            std::uint32_t start_line = line;
            std::size_t off = a.texts_.size();
            ++i;
            bool closed = false;
            while (i < n) {
                char d = text[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\') {
                    // A backslash as the very last character leaves closed false and is reported
                    // as an unterminated string.
                    if (i + 1 >= n) break;
                    char e = text[i + 1];
                    if (e == '"' || e == '\\')
                        a.texts_.push_back(e);
                    else if (e == 'n')
                        a.texts_.push_back('\n');
                    else if (e == 't')
                        a.texts_.push_back('\t');
                    else
                        return std::unexpected(Err{Err::Kind::Syntax, line, "unknown escape in string"});
                    i += 2;
                    continue;
                }
                if (d == '\n') ++line;
                a.texts_.push_back(d);
                ++i;
            }
            if (!closed) return std::unexpected(Err{Err::Kind::Syntax, start_line, "unterminated string"});
            a.nodes_.push_back(Node{Kind::String, start_line, static_cast<std::uint32_t>(off),
                                    static_cast<std::uint32_t>(a.texts_.size() - off)});
            emit(static_cast<std::uint32_t>(a.nodes_.size() - 1));
        } else {
            // The branches above take every character that ends an atom, so at least one is
            // consumed here and the outer loop always advances.
            std::size_t start = i;
            while (i < n && !ends_atom(text[i])) ++i;
            std::size_t off = a.texts_.size();
            a.texts_.append(text.substr(start, i - start));
            a.nodes_.push_back(
                Node{Kind::Atom, line, static_cast<std::uint32_t>(off), static_cast<std::uint32_t>(i - start)});
            emit(static_cast<std::uint32_t>(a.nodes_.size() - 1));
        }
    }
    // Names the line of the innermost list still open.
    if (!stack.empty()) return std::unexpected(Err{Err::Kind::Syntax, stack.back().line, "unclosed '('"});
    return a;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t digits = s[0] == '-' ? 1 : 0;
    if (digits == s.size()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: for 12a the conversion stops at the a and the result is
    // refused. from_chars takes no leading plus, so +5 isn't an integer either.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool looks_integer(std::string_view s) {
    std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Writes the same four escapes that parse() understands, so reading the result gives back the
// original string. Other characters are copied unchanged, as parse() accepts them raw.
std::string quote_string(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\t') {
            out += "\\t";
            continue;
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace quenlith::egraph
