/*
 * Lists the children of expression nodes, tests whether one expression occurs in another, and
 * turns number and symbol nodes into plain values. Child lists rest on child_count and child_at,
 * with a Through value deciding which kinds are entered and which count as leaves. The walks over
 * whole expressions keep explicit stacks, so a deep expression costs heap memory rather than call
 * stack. The pool is only read; what outlasts a call, such as the memo of free_of or an output
 * set, belongs to the caller.
 */
#include "kernel/views.hpp"

#include "kernel/lowercase_letters.hpp"

namespace quenlith::kernel {

// Add, Mul and Func are read through under every Through value, so their vectors are appended
// whole without asking w. The other kinds, Pow included, go through child_count(d, w), which is 0
// for a kind that w treats as a leaf.
void append_children(const ExprData& d, Through w, std::vector<ExprId>& out) {
    switch (tag_of(d)) {
        case Tag::Add: out.insert(out.end(), std::get<Add>(d).terms.begin(), std::get<Add>(d).terms.end()); return;
        case Tag::Mul: out.insert(out.end(), std::get<Mul>(d).factors.begin(), std::get<Mul>(d).factors.end()); return;
        case Tag::Func: out.insert(out.end(), std::get<Func>(d).args.begin(), std::get<Func>(d).args.end()); return;
        default: break;
    }
    const std::size_t n = child_count(d, w);
    for (std::size_t i = 0; i < n; ++i) out.push_back(child_at(d, i));
}

std::vector<ExprId> children(const ExprData& d, Through w) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Func: return std::get<Func>(d).args;
        default: break;
    }
    std::vector<ExprId> out;
    append_children(d, w, out);
    return out;
}

// The span owns nothing: it views the node's own vector or, for a Pow, the caller's `pair`. It
// must not outlive either, and reusing `pair` for a second Pow overwrites the first one's
// children.
std::span<const ExprId> operator_children(const ExprData& d, std::array<ExprId, 2>& pair) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Func: return std::get<Func>(d).args;
        case Tag::Pow:
            pair = {std::get<Pow>(d).base, std::get<Pow>(d).exp};
            return pair;
        default: return {};
    }
}

namespace {

// The children of d that can hold a free x under these rules, as a range of
// positions with the bound ones skipped by the caller: a binder of x itself
// keeps only a RootSum's polynomial.
std::size_t free_child_count(const ExprData& d, ExprId x, Through w, Binders b) {
    const std::size_t n = child_count(d, w);
    // The n == 0 test must come before the switch: a RootSum that w does not enter would otherwise
    // report one child. For a RootSum of x the count 1 leaves just position 0, the polynomial.
    if (b == Binders::Ignore || n == 0) return n;
    switch (tag_of(d)) {
        case Tag::Forall: return std::get<Forall>(d).var == x ? 0 : n;
        case Tag::Exists: return std::get<Exists>(d).var == x ? 0 : n;
        case Tag::RootSum: return std::get<RootSum>(d).var == x ? 1 : n;
        default: return n;
    }
}

}  // namespace

// Post-order walk: a node is answered once its children are, or at the first child that holds x.
// For y*(x + z), y is recorded as free, the sum as not free as soon as x is met, and then the
// product; z is never visited and gets no memo entry.
bool free_of(const ExprPool& pool, ExprId e, ExprId x, Through w, Binders b, FreeMemo& memo) {
    if (e == x) return false;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    struct Frame {
        ExprId id;
        const ExprData* d;
        std::size_t n;
        std::size_t next = 0;
    };
    auto frame = [&](ExprId id) {
        const ExprData& d = pool.node(id);
        return Frame{id, &d, free_child_count(d, x, w, b)};
    };
    std::vector<Frame> stack{frame(e)};
    while (!stack.empty()) {
        Frame& f = stack.back();
        bool free = true, pushed = false;
        for (; f.next < f.n; ++f.next) {
            if (b == Binders::Respect && is_bound_child(*f.d, f.next)) continue;
            const ExprId c = child_at(*f.d, f.next);
            if (c == x) {
                free = false;
                break;
            }
            if (auto it = memo.find(c); it != memo.end()) {
                if (!it->second) {
                    free = false;
                    break;
                }
                continue;
            }
            // Leaving here skips ++f.next, so the parent later reads this same child again and
            // finds its answer in the memo. The push may also move the stack's storage and leave f
            // dangling, so f must not be touched before the next round fetches it anew.
            stack.push_back(frame(c));
            pushed = true;
            break;
        }
        if (pushed) continue;
        memo[f.id] = free;
        stack.pop_back();
    }
    return memo.at(e);
}

std::vector<ExprId> children(const ExprPool& pool, ExprId id) { return children(pool.node(id), Through::Operators); }

std::vector<ExprId> children_all(const ExprPool& pool, ExprId id) {
    return children(pool.node(id), Through::OrderTerms);
}

// One step of a walk whose loop is the caller's. A binder's variable is among the returned
// children, so a caller that steps into all of them collects bound symbols too.
std::vector<ExprId> free_symbols_node_step(const ExprPool& pool, ExprId id, std::set<ExprId>& out) {
    const ExprData& d = pool.node(id);
    if (tag_of(d) == Tag::Symbol) out.insert(id);
    return children(d, Through::Every);
}

std::optional<mpq_class> as_rational(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* i = std::get_if<Integer>(&d)) return mpq_class(i->value);
    if (const auto* q = std::get_if<Rational>(&d)) return q->value;
    return std::nullopt;
}

// Integer 3 gives (3, none) and Rational 3/4 gives (3, 4), so the caller can tell the two kinds
// apart.
std::optional<std::pair<mpz_class, std::optional<mpz_class>>> leaf_rational_parts(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* i = std::get_if<Integer>(&d)) return std::make_pair(i->value, std::optional<mpz_class>{});
    if (const auto* q = std::get_if<Rational>(&d))
        return std::make_pair(mpz_class(q->value.get_num()), std::optional<mpz_class>(q->value.get_den()));
    return std::nullopt;
}

std::optional<mpz_class> as_integer(const ExprPool& pool, ExprId id) {
    if (const auto* i = std::get_if<Integer>(&pool.node(id))) return i->value;
    return std::nullopt;
}

std::optional<std::int64_t> as_i64(const ExprPool& pool, ExprId id) {
    const auto* i = std::get_if<Integer>(&pool.node(id));
    // The range test comes first because mpz_get_si would silently truncate a value too large for
    // a long.
    if (i == nullptr || !mpz_fits_slong_p(i->value.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(mpz_get_si(i->value.get_mpz_t()));
}

bool is_symbol(const ExprPool& pool, ExprId id) { return pool.tag(id) == Tag::Symbol; }

std::optional<std::string> symbol_name_opt(const ExprPool& pool, ExprId id) {
    if (const auto* s = std::get_if<Symbol>(&pool.node(id))) return s->name;
    return std::nullopt;
}

bool is_infinity_symbol(const ExprPool& pool, ExprId id) {
    const auto* s = std::get_if<Symbol>(&pool.node(id));
    return s != nullptr && s->name == "\u221e";
}

namespace {

// Decodes the first code point of UTF-8 text; -1 when there is none.
long first_code_point(std::string_view s) {
    if (s.empty()) return -1;
    auto b = static_cast<unsigned char>(s[0]);
    // The lead byte's high bits give the sequence length: 110 means 2, 1110 means 3, 11110 means
    // 4. A continuation byte or other lead gives 0 and is refused, as is a text shorter than its
    // sequence.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || s.size() < static_cast<std::size_t>(len)) return -1;
    if (len == 1) return b;
    // The mask keeps the payload bits of the lead byte, and each later byte adds six. For the
    // bytes CE B1, 0xCE & 0x1f is 0x0e, and (0x0e << 6) | 0x31 is 0x3b1, the letter α.
    long cp = b & (0x7f >> len);
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
    return cp;
}

}  // namespace

bool has_lowercase_initial(std::string_view name) {
    const long cp = first_code_point(name);
    // The sign test keeps the -1 of an empty or undecodable name from being cast to a huge
    // char32_t.
    return cp >= 0 && is_lowercase_letter(static_cast<char32_t>(cp));
}

bool is_wildcard_symbol(const ExprPool& pool, ExprId id, bool allow_wildcards) {
    if (!allow_wildcards) return false;
    const auto* s = std::get_if<Symbol>(&pool.node(id));
    return s != nullptr && has_lowercase_initial(s->name);
}

void collect_symbol_names(const ExprPool& pool, ExprId root, std::set<std::string>& out) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        // A shared node can be pushed several times before it is first popped; testing on the pop
        // still expands it just once.
        if (!seen.insert(id).second) continue;
        const ExprData& d = pool.node(id);
        if (const auto* s = std::get_if<Symbol>(&d)) {
            out.insert(s->name);
            continue;
        }
        switch (tag_of(d)) {
            case Tag::Pow: case Tag::Add: case Tag::Mul: case Tag::Func:
                for (ExprId c : children(pool, id)) stack.push_back(c);
                break;
            default: break;
        }
    }
}

// Compares ids, without walking the two arguments; an Exp node with other than one argument gives
// false.
bool is_exp_of(const ExprPool& pool, ExprId id, ExprId arg) {
    auto a = unary_func_arg(pool, id, Head::Exp);
    return a && *a == arg;
}

// Unlike is_exp_of, this looks at the head alone, whatever the number of arguments.
bool is_sin_func(const ExprPool& pool, ExprId id) { return is_func(pool, id, Head::Sin); }

}  // namespace quenlith::kernel
