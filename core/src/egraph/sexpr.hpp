#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "egraph/error.hpp"

namespace quenlith::egraph {

// A program text read into a flat arena of s-expressions. Lists keep their
// children as a contiguous run of indices, so nothing below is recursive and
// deeply nested terms cost no stack.
class SexprArena {
public:
    enum class Kind : std::uint8_t { List, Atom, String };
    struct Node {
        Kind kind;
        std::uint32_t line;
        std::uint32_t first;  // List: offset into kids; Atom/String: offset into text
        std::uint32_t count;  // List: number of children; Atom/String: length of the text
    };

    // Parses every top-level form of the text.
    static std::expected<SexprArena, EngineError> parse(std::string_view text);

    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::span<const std::uint32_t> kids(std::uint32_t i) const;
    std::string_view text(std::uint32_t i) const;
    const std::vector<std::uint32_t>& top() const { return top_; }

    bool is_list(std::uint32_t i) const { return nodes_[i].kind == Kind::List; }
    bool is_atom(std::uint32_t i) const { return nodes_[i].kind == Kind::Atom; }
    bool is_string(std::uint32_t i) const { return nodes_[i].kind == Kind::String; }
    // The head atom of a non-empty list whose first element is an atom.
    std::optional<std::string_view> head(std::uint32_t i) const;

private:
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> kids_;
    std::string texts_;  // atom texts and unescaped string contents
    std::vector<std::uint32_t> top_;
};

// A decimal signed 64-bit integer with an optional leading minus sign.
std::optional<std::int64_t> parse_i64(std::string_view s);
// Whether the text has the shape of a decimal integer (optional minus sign,
// digits), whether or not it fits 64 bits.
bool looks_integer(std::string_view s);
// The string in double quotes, with backslash and quote escaped.
std::string quote_string(std::string_view s);

}  // namespace quenlith::egraph
