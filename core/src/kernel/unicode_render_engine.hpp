#pragma once

// The machinery shared by the Unicode and LaTeX renderers. A node's text is
// kept as a rope of literal pieces and references to the texts of other
// nodes, so a deep expression is rendered in time linear in its output and
// with no C++ recursion, and a shared subexpression is rendered once.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/pool.hpp"

namespace quenlith::kernel::render_detail {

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
    };
    std::vector<Node> nodes_;
    bool over_ = false;
};

// What a renderer knows of a rendered node. For a product, `body` is its text
// without the sign and `negative` its sign; for any other node `body` is
// `text` and `negative` is false.
struct Rendered {
    TextRef text;
    unsigned prec;
    TextRef body;
    bool negative;
};

// Every id a node refers to, in field order.
std::vector<ExprId> node_children(const ExprData& d);

// Renders `root` bottom-up with an explicit stack; `render_node(id)` is
// called once per reachable node, after all its children are in `memo`.
// A pool whose nodes refer to each other in a cycle panics instead of
// looping forever.
template <class F>
void render_all(const ExprPool& pool, ExprId root, absl::flat_hash_map<ExprId, Rendered>& memo, F&& render_node) {
    absl::flat_hash_set<ExprId> in_progress;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            memo.emplace(id, render_node(id));
            in_progress.erase(id);
            continue;
        }
        if (memo.contains(id)) continue;
        if (!in_progress.insert(id).second) panic("expression refers to itself");
        stack.emplace_back(id, true);
        std::vector<ExprId> kids = node_children(pool.node(id));
        for (std::size_t i = kids.size(); i-- > 0;) {
            if (!memo.contains(kids[i])) stack.emplace_back(kids[i], false);
        }
    }
}

// Whether the text of a number node may still be made (TextArena::fits);
// true for every other node.
bool number_fits(TextArena& arena, const ExprData& d);
// Whether the numeric factors of a product are short enough to fold: the
// folded coefficient's text may be as long as all of theirs together.
bool coefficient_fits(TextArena& arena, const ExprPool& pool, const std::vector<ExprId>& factors);
// The product of the Integer and Rational factors of a product.
mpq_class fold_numeric_coefficient(const ExprPool& pool, const std::vector<ExprId>& factors);
// The magnitude of an Integer exponent when it is negative and fits in a
// signed 64-bit integer.
std::optional<mpz_class> negative_i64_exponent(const ExprPool& pool, ExprId exp);
bool is_i64_integer(const ExprPool& pool, ExprId id);

}  // namespace quenlith::kernel::render_detail
