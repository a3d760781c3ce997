/*
 * Turns the engine's printed term back into a pool expression. The reader runs on two explicit
 * stacks instead of recursion: tasks holds the text still to be read and the operators waiting for
 * operands, and values holds the results so far. Parenthesis ends are found in one scan up front,
 * and sums and products stay as operand lists until something needs their id. Any malformed piece
 * makes the whole read return nothing.
 */
#include "simplify/egraph/term_reader.hpp"

#include <charconv>

namespace quenlith::simplify {

using namespace kernel;

namespace {

// Unicode white space as UTF-8 sequences, besides the ASCII ones.
std::size_t space_len(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto rest = s.substr(i);
    for (std::string_view u : {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                               "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029",
                               "\u202f", "\u205f", "\u3000"})
        if (rest.starts_with(u)) return u.size();
    return 0;
}

// Tries the last one, two and three bytes, the lengths the listed spaces can have. The length
// found must equal k, so that the space ends exactly where the text does.
bool ends_with_space(std::string_view s, std::size_t& len) {
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
        std::size_t l = space_len(s, s.size() - k);
        if (l == k) {
            len = k;
            return true;
        }
    }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        std::size_t l = space_len(s, 0);
        if (l == 0) break;
        s.remove_prefix(l);
    }
    std::size_t l = 0;
    while (!s.empty() && ends_with_space(s, l)) s.remove_suffix(l);
    return s;
}

// Reads a whole decimal integer or nothing. from_chars takes no plus sign, so it is stripped by
// hand: "+5" gives 5 when allowed, while "+-5", "12x" and values outside 64 bits are refused.
std::optional<std::int64_t> parse_signed(std::string_view s, bool allow_plus) {
    if (s.empty()) return std::nullopt;
    if (s[0] == '+') {
        if (!allow_plus) return std::nullopt;
        s.remove_prefix(1);
        if (s.empty() || s[0] == '-') return std::nullopt;
    }
    if (s == "-") return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Where the term starting at a '(' ends, as split_first_term counts: depth of
// parentheses outside double-quoted stretches. Computed once for the whole
// text, so reading is linear however deep the term is.
std::vector<std::size_t> match_parens(std::string_view s) {
    // npos stays at every position that is not an opening parenthesis, and at one that is never
    // closed.
    std::vector<std::size_t> match(s.size(), std::string_view::npos);
    std::vector<std::size_t> open;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            // Parentheses inside quotes do not count: in (Var "a)") the one at position 0 is
            // matched with position 9, not 7.
            open.push_back(i);
        } else if (!quoted && c == ')' && !open.empty()) {
            match[open.back()] = i;
            open.pop_back();
        }
    }
    return match;
}

// Opens nested nodes of the given tag and lists their operands from left to right, keeping
// duplicates. A node with another tag comes back as the only element.
std::vector<ExprId> flatten(ExprId id, const ExprPool& pool, Tag tag) {
    std::vector<ExprId> out;
    std::vector<ExprId> stack{id};
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        const ExprData& d = pool.node(e);
        if (tag_of(d) != tag) {
            out.push_back(e);
            continue;
        }
        const auto& args = tag == Tag::Add ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
        // Pushed in reverse, so that the first operand is popped first.
        for (auto it = args.rbegin(); it != args.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

}  // namespace

// Cuts off the first term and returns it with the trimmed remainder: "(Num 1) (Num 2)" gives "(Num
// 1)" and "(Num 2)". Nothing is returned when the opening parenthesis is never closed.
std::optional<std::pair<std::string, std::string>> split_first_term(std::string_view text) {
    std::string_view t = trim(text);
    if (!t.empty() && t[0] == '(') {
        int depth = 0;
        bool quoted = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0)
                return std::pair{std::string(t.substr(0, i + 1)), std::string(trim(t.substr(i + 1)))};
        }
        return std::nullopt;
    }
    std::size_t end = 0;
    while (end < t.size() && space_len(t, end) == 0 && t[end] != ')') ++end;
    // The text is empty or starts with a ')', so the first part is empty and the text is handed
    // back as the remainder.
    if (end == 0) return std::pair{std::string(), std::string(t)};
    return std::pair{std::string(t.substr(0, end)), std::string(trim(t.substr(end)))};
}

std::vector<ExprId> flatten_add_operands(ExprId id, const ExprPool& pool) { return flatten(id, pool, Tag::Add); }
std::vector<ExprId> flatten_mul_operands(ExprId id, const ExprPool& pool) { return flatten(id, pool, Tag::Mul); }

std::optional<ExprId> read_egraph_term(std::string_view text, const ExprPool& pool, const EgraphSideTable* table) {
    const std::vector<std::size_t> match = match_parens(text);
    enum class Op : std::uint8_t { Read, Add, Mul, Pow, Func };
    struct Task {
        Op op;
        std::string_view text;   // Read: the text to read
        Head head = Head::Other;  // Func: the function's head
    };
    // match is indexed by position in the full text, so every view handled below must be a slice
    // of it. Reading from a copied string would make this offset meaningless.
    auto offset = [&](std::string_view s) { return static_cast<std::size_t>(s.data() - text.data()); };
    // A value read so far: a node, or the operands of a sum or product not
    // interned yet. A left-folded chain of n sums then costs O(n), not the
    // O(n^2) of interning every partial sum; the final node is the same,
    // since the constructors order their operands themselves.
    struct Value {
        ExprId id = 0;
        Tag pending = Tag::Symbol;  // Add or Mul when `ops` is in use
        std::vector<ExprId> ops;
    };
    // Interns a pending operand list and resets the value to a plain node, so a second call just
    // returns the same id.
    auto finish = [&](Value& v) -> ExprId {
        if (v.pending == Tag::Add) v.id = pool.add(std::move(v.ops));
        if (v.pending == Tag::Mul) v.id = pool.mul(std::move(v.ops));
        v.pending = Tag::Symbol;
        v.ops.clear();
        return v.id;
    };
    // Appends what v contributes to a sum or product with this tag. A pending list of the same
    // kind is taken over without interning: for (Add (Add a b) c) the list a, b moves into out and
    // c follows. Any other value is finished first, so in (Mul (Add a b) c) the sum counts as one
    // factor.
    auto operands = [&](Value& v, Tag tag, std::vector<ExprId>& out) {
        if (v.pending == tag) {
            // Moving the first list instead of copying it is what keeps a left-folded chain
            // linear.
            if (out.empty())
                out = std::move(v.ops);
            else
                out.insert(out.end(), v.ops.begin(), v.ops.end());
            return;
        }
        ExprId id = finish(v);
        auto more = tag == Tag::Add ? flatten_add_operands(id, pool) : flatten_mul_operands(id, pool);
        out.insert(out.end(), more.begin(), more.end());
    };
    std::vector<Task> tasks{{Op::Read, text}};
    std::vector<Value> values;
    auto push_id = [&](ExprId id) { values.push_back(Value{id, Tag::Symbol, {}}); };
    while (!tasks.empty()) {
        Task task = tasks.back();
        tasks.pop_back();
        if (task.op != Op::Read) {
            if (task.op == Op::Func) {
                // The argument's value is replaced in place, so the stack height does not change.
                ExprId a = finish(values.back());
                values.back().id = pool.func(task.head, {a});
                continue;
            }
            // The second operand was read last and lies on top. The order matters for Pow, where
            // the lower value is the base and the upper one the exponent.
            Value rest = std::move(values.back());
            values.pop_back();
            Value& first = values.back();
            if (task.op == Op::Pow) {
                ExprId b = finish(first);
                first.id = pool.pow(b, finish(rest));
                continue;
            }
            Tag tag = task.op == Op::Add ? Tag::Add : Tag::Mul;
            std::vector<ExprId> ops;
            operands(first, tag, ops);
            operands(rest, tag, ops);
            first.pending = tag;
            first.ops = std::move(ops);
            continue;
        }
        std::string_view t = trim(task.text);
        if (t.empty()) return std::nullopt;
        // Text not enclosed in parentheses can only be a bare integer, such as 7 or +7.
        if (t.front() != '(' || t.back() != ')') {
            auto v = parse_signed(t, true);
            if (!v) return std::nullopt;
            push_id(pool.integer_i64(*v));
            continue;
        }
        std::string_view inside = trim(t.substr(1, t.size() - 2));
        if (inside.empty()) return std::nullopt;
        std::size_t ws = 0;
        while (ws < inside.size() && space_len(inside, ws) == 0) ++ws;
        // A head with nothing after it, such as (Num), is refused.
        if (ws == inside.size()) return std::nullopt;
        std::string_view head = inside.substr(0, ws);
        std::string_view args = inside.substr(ws + space_len(inside, ws));
        if (head == "Num") {
            auto v = parse_signed(trim(args), false);
            if (!v) return std::nullopt;
            push_id(pool.integer_i64(*v));
        } else if (head == "Var") {
            std::string_view name = trim(args);
            while (!name.empty() && name.front() == '"') name.remove_prefix(1);
            while (!name.empty() && name.back() == '"') name.remove_suffix(1);
            // With a table, a name must be one that was recorded when the term was written, and an
            // unknown name fails the read. Without one, the name becomes a real symbol.
            if (table) {
                auto it = table->find(std::string(name));
                if (it == table->end()) return std::nullopt;
                push_id(it->second);
            } else {
                push_id(pool.symbol(name, Domain::Real));
            }
        } else if (head == "Add" || head == "Mul" || head == "Pow") {
            // split_first_term, with the parenthesis ends looked up instead of rescanned.
            std::string_view a = trim(args);
            std::string_view first, rest;
            if (!a.empty() && a[0] == '(') {
                // In (Add (Num 1) (Num 2)) the arguments start at offset 5 and match[5] is 11, so
                // the first term is 7 characters long and the rest is (Num 2). An end outside the
                // arguments means the parentheses do not nest properly.
                std::size_t close = match[offset(a)];
                if (close == std::string_view::npos || close >= offset(a) + a.size()) return std::nullopt;
                std::size_t len = close - offset(a) + 1;
                first = a.substr(0, len);
                rest = trim(a.substr(len));
            } else {
                std::size_t end = 0;
                while (end < a.size() && space_len(a, end) == 0 && a[end] != ')') ++end;
                first = a.substr(0, end);
                rest = trim(a.substr(end));
            }
            Op op = head == "Add" ? Op::Add : head == "Mul" ? Op::Mul : Op::Pow;
            // The stack runs in reverse: first is read, then rest, and then the operator finds
            // both values. If the second operand is missing, rest is empty and its read fails.
            tasks.push_back(Task{op, {}});
            tasks.push_back(Task{Op::Read, rest});
            tasks.push_back(Task{Op::Read, first});
        } else {
            const Head fn = head == "Sin"    ? Head::Sin
                            : head == "Cos"  ? Head::Cos
                            : head == "Exp"  ? Head::Exp
                            : head == "Log"  ? Head::Log
                            : head == "Sqrt" ? Head::Sqrt
                                             : Head::Other;
            if (fn == Head::Other) return std::nullopt;
            // The function waits below its argument, which is read first and leaves the single
            // value it needs.
            tasks.push_back(Task{Op::Func, {}, fn});
            tasks.push_back(Task{Op::Read, trim(args)});
        }
    }
    if (values.size() != 1) return std::nullopt;
    // The outermost sum or product may still be a pending list, so it gets its id only here.
    return finish(values.back());
}

}  // namespace quenlith::simplify
