#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::parse {

using kernel::ExprId;
using kernel::ExprPool;

// How deeply parentheses, signs and powers may nest before the parser
// refuses the input rather than risk the stack.
inline constexpr int kMaxParseDepth = 1000;

struct Token {
    enum class Kind : std::uint8_t { Num, Ident, Plus, Minus, Star, Slash, Caret, StarStar, LParen, RParen, Comma, Eof };
    Kind kind;
    std::string text;  // Num and Ident only
    std::size_t offset;

    // The kind's name; Num and Ident add their text as a quoted string.
    std::string fmt() const;
};

struct ParseError {
    // 1 lexical, 2 syntax, 3 unknown function.
    int error_class;
    std::string message;
    std::optional<std::pair<std::size_t, std::size_t>> span;

    std::string_view code() const;
    // "[E-PARSE-00n] message (bytes a–b)".
    std::string fmt() const;
};

using VarMap = std::map<std::string, ExprId, std::less<>>;

// Parses an arithmetic expression into the pool. Names already in `vars`
// give their ids; other names become Real symbols and are added to it.
std::expected<ExprId, ParseError> parse(std::string_view input, const ExprPool& pool, VarMap& vars);

// The parser's token stream and state.
struct TokenReader {
    std::vector<Token> tokens;
    std::size_t pos;
    const ExprPool& pool;
    VarMap& vars;
    std::size_t input_len;
    int depth = 0;
};

// One expression from the current token, consuming operators that bind
// tighter than `min_bp`.
std::expected<ExprId, ParseError> parse_expr(TokenReader& r, int min_bp);
// Consumes a closing parenthesis or fails.
std::expected<void, ParseError> expect_rparen(TokenReader& r);

}  // namespace quenlith::parse
