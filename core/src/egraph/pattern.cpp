/*
 * Compiles s-expressions into flat node arrays, matches them against an e-graph by backtracking,
 * and builds new e-nodes from the substitutions found. A variable's number, handed out while query
 * patterns are compiled, is at once its place in VarTable::sorts, its place in Subst::values and
 * its bit in Subst::bound, so actions must be compiled against the table their query filled. I64,
 * string and datatype fields all travel as one 64-bit word: the integer's bits, an interned string
 * id or a class id. The compile-time sort checks are what keep these meanings apart, since the
 * matcher only compares words.
 */
#include "egraph/pattern.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "base/cancel.hpp"

namespace quenlith::egraph {

namespace {

using Err = EngineError;

// Exactly one of the two table pointers is set, and go() tests query_vars to choose between the
// rules for queries and those for actions. One instance compiles one term, because out collects
// the nodes of that term alone.
struct Compiler {
    const SexprArena& a;
    Signature& sig;
    VarTable* query_vars;        // set when compiling a query
    const VarTable* action_vars;  // set when compiling an action
    Pattern out;
    bool too_large = false;

    std::unexpected<Err> fail(Err::Kind k, std::uint32_t s, std::string detail) {
        return std::unexpected(Err{k, a.node(s).line, std::move(detail)});
    }

    std::expected<void, Err> check_sort(std::uint32_t s, Sort got, std::optional<Sort> expected) {
        if (expected && !(*expected == got))
            return fail(Err::Kind::Type, s,
                        fmt::format("expected {}, found {}", sig.sort_name(*expected), sig.sort_name(got)));
        return {};
    }

    // The node is stored even past the limit, so the index returned is always valid and go() needs
    // no extra error path; the entry points test too_large once go() is done. A pattern of 256
    // nodes passes, and the 257th sets the flag.
    std::uint32_t push(PatNode n) {
        if (out.nodes.size() >= kMaxPatternNodes) too_large = true;
        out.nodes.push_back(n);
        return static_cast<std::uint32_t>(out.nodes.size() - 1);
    }

    // Returns the index of the node compiled for s. Children are compiled before their parent is
    // pushed, which gives the post-order that evaluation relies on: (Add x 1) stores x at 0, the
    // literal at 1 and Add at 2 with kids {0, 1}. The expected sort flows down from the
    // constructor's fields, and an absent one accepts whatever sort is found.
    std::expected<std::uint32_t, Err> go(std::uint32_t s, std::optional<Sort> expected, std::size_t depth) {
        // The root has depth 0, so depth 64 is still accepted and 65 is refused before any further
        // recursion.
        if (depth > kMaxPatternDepth) return fail(Err::Kind::Limit, s, "pattern nested too deeply");
        if (a.is_string(s)) {
            Sort st{Sort::Kind::String, 0};
            if (auto r = check_sort(s, st, expected); !r) return std::unexpected(r.error());
            PatNode n;
            n.kind = PatNode::Kind::Lit;
            n.sort = st;
            // The literal's word is the interned id, so matching a string is a comparison of two
            // integers.
            n.lit = sig.intern_string(a.text(s));
            return push(n);
        }
        if (a.is_atom(s)) {
            std::string_view t = a.text(s);
            // Numbers are tried before names, so an integer can never become a variable.
            if (auto v = parse_i64(t)) {
                Sort st{Sort::Kind::I64, 0};
                if (auto r = check_sort(s, st, expected); !r) return std::unexpected(r.error());
                PatNode n;
                n.kind = PatNode::Kind::Lit;
                n.sort = st;
                n.lit = static_cast<std::uint64_t>(*v);
                return push(n);
            }
            // Digits that parse_i64 refused are out of range, as 9223372036854775808 is. Without
            // this test they would go on to be taken as a variable name.
            if (looks_integer(t))
                return fail(Err::Kind::Type, s, fmt::format("integer {} out of the i64 range", t));
            // A bare constructor name in a query would otherwise bind as a new variable and match
            // anything of the expected sort.
            if (sig.find_constructor(t))
                return fail(Err::Kind::Type, s, fmt::format("constructor {} must be applied in parentheses", t));
            std::string name(t);
            PatNode n;
            n.kind = PatNode::Kind::Var;
            if (query_vars) {
                auto it = query_vars->index.find(name);
                if (it == query_vars->index.end()) {
                    // A variable's first use takes its sort from the place it stands in, so a bare
                    // variable as the whole pattern needs the caller to pass a sort.
                    if (!expected) return fail(Err::Kind::Type, s, fmt::format("cannot infer the sort of {}", t));
                    // Indices must stay within 0 to 63, since the matcher shifts a 64-bit one by
                    // the index and a shift by 64 is undefined.
                    if (query_vars->sorts.size() >= kMaxRuleVars)
                        return fail(Err::Kind::Limit, s, "too many variables in one rule");
                    auto idx = static_cast<std::uint32_t>(query_vars->sorts.size());
                    query_vars->sorts.push_back(*expected);
                    query_vars->index.emplace(std::string(name), idx);
                    n.index = idx;
                    n.sort = *expected;
                } else {
                    // A repeated variable keeps its first index and must agree in sort; the
                    // matcher then requires the same word at both places.
                    n.index = it->second;
                    n.sort = query_vars->sorts[it->second];
                    if (auto r = check_sort(s, n.sort, expected); !r) return std::unexpected(r.error());
                }
            } else {
                auto it = action_vars->index.find(name);
                if (it == action_vars->index.end())
                    return fail(Err::Kind::Name, s, fmt::format("unbound variable {}", t));
                n.index = it->second;
                n.sort = action_vars->sorts[it->second];
                if (auto r = check_sort(s, n.sort, expected); !r) return std::unexpected(r.error());
            }
            return push(n);
        }
        auto head = a.head(s);
        if (!head) return fail(Err::Kind::Syntax, s, "expected a constructor application");
        auto kids = a.kids(s);
        // These two heads are taken before the constructor lookup. kids includes the head itself,
        // hence 3 elements for two arguments.
        if (*head == "+" || *head == "*") {
            if (query_vars) return fail(Err::Kind::Type, s, "primitives are not allowed in a query");
            if (kids.size() != 3) return fail(Err::Kind::Type, s, fmt::format("{} takes two arguments", *head));
            Sort i64{Sort::Kind::I64, 0};
            if (auto r = check_sort(s, i64, expected); !r) return std::unexpected(r.error());
            PatNode n;
            n.kind = PatNode::Kind::Prim;
            n.sort = i64;
            n.index = static_cast<std::uint32_t>(*head == "+" ? Prim::AddI64 : Prim::MulI64);
            n.arity = 2;
            for (std::size_t i = 0; i < 2; ++i) {
                auto k = go(kids[i + 1], i64, depth + 1);
                if (!k) return k;
                n.kids[i] = *k;
            }
            return push(n);
        }
        auto op = sig.find_constructor(*head);
        if (!op) return fail(Err::Kind::Name, s, fmt::format("unknown constructor {}", *head));
        const Constructor& c = sig.constructor(*op);
        // The subtraction can't wrap, because head() only succeeds on a list with at least one
        // element.
        if (kids.size() - 1 != c.fields.size())
            return fail(Err::Kind::Type, s,
                        fmt::format("{} takes {} arguments, given {}", c.name, c.fields.size(), kids.size() - 1));
        Sort result{Sort::Kind::Data, c.datatype};
        if (auto r = check_sort(s, result, expected); !r) return std::unexpected(r.error());
        PatNode n;
        n.kind = PatNode::Kind::App;
        n.sort = result;
        n.index = *op;
        n.arity = static_cast<std::uint32_t>(c.fields.size());
        std::vector<Sort> fields = c.fields;  // the constructor table may not move, but keep a copy to be safe
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto k = go(kids[i + 1], fields[i], depth + 1);
            if (!k) return k;
            n.kids[i] = *k;
        }
        return push(n);
    }
};

}  // namespace

// New variables are added to vars in place, so patterns compiled in turn against one table share
// their variables. Those added before an error remain in the table.
std::expected<Pattern, EngineError> compile_query_pattern(const SexprArena& a, std::uint32_t sexp, Signature& sig,
                                                          VarTable& vars, std::optional<Sort> expected) {
    Compiler c{a, sig, &vars, nullptr, {}};
    auto r = c.go(sexp, expected, 0);
    if (!r) return std::unexpected(r.error());
    if (c.too_large) return std::unexpected(EngineError{EngineError::Kind::Limit, a.node(sexp).line, "pattern too large"});
    return std::move(c.out);
}

std::expected<Pattern, EngineError> compile_action_term(const SexprArena& a, std::uint32_t sexp, Signature& sig,
                                                        const VarTable& vars, std::optional<Sort> expected) {
    Compiler c{a, sig, nullptr, &vars, {}};
    auto r = c.go(sexp, expected, 0);
    if (!r) return std::unexpected(r.error());
    if (c.too_large) return std::unexpected(EngineError{EngineError::Kind::Limit, a.node(sexp).line, "pattern too large"});
    return std::move(c.out);
}

namespace {

// Backtracking over the (pattern node, field word) pairs still to match,
// binding variables in one substitution and undoing them on the way back;
// a complete match is copied out. Recursion depth is bounded by the
// pattern's size, which compile bounds.
struct Matcher {
    const EGraph& g;
    const Pattern& pat;
    // Used as a stack. Whichever way run() returns, this and s.bound are as they were on entry,
    // and the candidate loop below depends on that.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> todo;
    std::vector<Subst>& out;
    SearchBudget& budget;

    // Each call settles one pending pair and then calls itself for the rest, so everything that
    // follows a choice happens inside that choice's call. An empty stack means that every pair has
    // matched.
    void run(Subst& s) {
        if (budget.exhausted) return;
        poll_cancel();
        // Steps and matches add up across all searches sharing the budget. Once exhausted is set,
        // each pending call unwinds without trying more candidates.
        if (++budget.steps > budget.max_steps) {
            budget.exhausted = true;
            return;
        }
        if (todo.empty()) {
            // The match that goes over the bound is counted but not stored.
            if (++budget.matches > budget.max_matches) {
                budget.exhausted = true;
                return;
            }
            out.push_back(s);
            return;
        }
        auto [p, value] = todo.back();
        todo.pop_back();
        const PatNode& pn = pat.nodes[p];
        switch (pn.kind) {
            case PatNode::Kind::Lit:
                if (pn.lit == value) run(s);
                break;
            case PatNode::Kind::Var: {
                std::uint64_t bit = std::uint64_t{1} << pn.index;
                if (s.bound & bit) {
                    if (s.values[pn.index] == value) run(s);
                } else {
                    s.bound |= bit;
                    s.values[pn.index] = value;
                    run(s);
                    // Clearing the bit is enough to unbind: the old word stays in values, but it
                    // is only read while the bit is set.
                    s.bound &= ~bit;
                }
                break;
            }
            case PatNode::Kind::Prim: break;  // compile refuses primitives in queries
            case PatNode::Kind::App: {
                // Field words are used as class ids and compared as they are, without a find,
                // which is why the e-graph must be rebuilt first. Its nodes are sorted by
                // constructor, so the candidates form one run starting at the lower bound.
                auto nodes = g.nodes(static_cast<ClassId>(value));
                auto it = std::lower_bound(nodes.begin(), nodes.end(), pn.index,
                                           [](const ENode& n, std::uint32_t op) { return n.op < op; });
                for (; it != nodes.end() && it->op == pn.index && !budget.exhausted; ++it) {
                    // Pushed from last to first, so that argument 0 is on top and is matched
                    // first, binding its variables for the arguments after it.
                    for (std::uint32_t i = pn.arity; i-- > 0;) todo.emplace_back(pn.kids[i], it->args[i]);
                    run(s);
                    // The inner run() has restored the stack to include these children; they must
                    // go before the next candidate pushes its own.
                    todo.resize(todo.size() - pn.arity);
                }
                break;
            }
        }
        // Puts back the pair popped above, so the caller's stack is whole again for its next
        // candidate.
        todo.emplace_back(p, value);
    }
};

}  // namespace

void match_pattern(const EGraph& g, const Pattern& pat, std::uint32_t p, std::uint64_t value,
                   std::vector<Subst>& substs, SearchBudget& budget) {
    // Results go to a separate vector that replaces substs at the end. An input with no match thus
    // disappears, one with several is multiplied, and those not reached when the budget runs out
    // are dropped.
    std::vector<Subst> out;
    Matcher m{g, pat, {}, out, budget};
    for (Subst& s : substs) {
        if (budget.exhausted) break;
        m.todo.assign(1, {p, value});
        m.run(s);
    }
    substs = std::move(out);
}

// The checked builtins are needed because signed overflow is undefined in C++: INT64_MAX + 1 gives
// nothing here instead of a wrapped value.
std::optional<std::int64_t> apply_prim(Prim op, std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    bool overflow = op == Prim::AddI64 ? __builtin_add_overflow(a, b, &r) : __builtin_mul_overflow(a, b, &r);
    if (overflow) return std::nullopt;
    return r;
}

namespace {

// Fills the words of the variables, literals and primitives; false when a
// primitive overflows.
bool eval_prims(const Pattern& pat, const Subst& s, std::vector<std::uint64_t>& val) {
    // One forward pass suffices, as operands precede their primitive. For (+ x (* 2 3)) with x = 4
    // the words become 4, 2, 3, 6, 10. Constructor slots stay 0 until instantiate() fills them; no
    // primitive reads one, since its operands must have sort i64.
    val.assign(pat.nodes.size(), 0);
    for (std::size_t i = 0; i < pat.nodes.size(); ++i) {
        const PatNode& n = pat.nodes[i];
        switch (n.kind) {
            case PatNode::Kind::Var: val[i] = s.values[n.index]; break;
            case PatNode::Kind::Lit: val[i] = n.lit; break;
            case PatNode::Kind::Prim: {
                auto r = apply_prim(static_cast<Prim>(n.index), static_cast<std::int64_t>(val[n.kids[0]]),
                                    static_cast<std::int64_t>(val[n.kids[1]]));
                if (!r) return false;
                val[i] = static_cast<std::uint64_t>(*r);
                break;
            }
            case PatNode::Kind::App: break;
        }
    }
    return true;
}

}  // namespace

bool prims_succeed(const Pattern& pat, const Subst& s) {
    std::vector<std::uint64_t> val;
    return eval_prims(pat, s, val);
}

std::optional<std::uint64_t> instantiate(EGraph& g, const Pattern& pat, const Subst& s) {
    std::vector<std::uint64_t> val;
    if (!eval_prims(pat, s, val)) return std::nullopt;
    // Post-order again ensures that each child's word is known when its parent is built, including
    // the class ids that earlier rounds of this loop stored. A term that is just a variable or
    // literal adds no node and returns its word.
    for (std::size_t i = 0; i < pat.nodes.size(); ++i) {
        const PatNode& n = pat.nodes[i];
        if (n.kind != PatNode::Kind::App) continue;
        ENode e;
        e.op = n.index;
        e.arity = n.arity;
        for (std::uint32_t k = 0; k < n.arity; ++k) e.args[k] = val[n.kids[k]];
        val[i] = g.add(e);
    }
    return val[pat.root()];
}

}  // namespace quenlith::egraph
