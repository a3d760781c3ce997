/*
 * Runs a small parenthesised command language against one e-graph. The text is parsed as a whole,
 * then command sends each top-level form to its handler, and the first error stops the program.
 * Declarations fill the signature and the rule sets, let and extract build ground terms through
 * eval_ground, and run hands a compiled rule set to run_rules. The graph, globals, rule sets,
 * iteration limit and cap flag live in the Engine, so later forms and later run_program calls see
 * what earlier ones left. Sorts, constructors, rule sets and globals must therefore be declared
 * before a form uses them.
 */
#include "egraph/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "egraph/extract.hpp"
#include "egraph/pattern.hpp"

namespace quenlith::egraph {

namespace {

using Err = EngineError;

// The error takes its line from node s, so passing a nested node, as cmd_datatype does for a bad
// field, points the message there rather than at the whole command.
std::unexpected<Err> fail(const SexprArena& a, std::uint32_t s, Err::Kind k, std::string detail) {
    return std::unexpected(Err{k, a.node(s).line, std::move(detail)});
}

// Accepts a decimal number only if it fills the whole text: "12x" fails because parsing stops at
// the x, "-1" because from_chars takes no minus sign for an unsigned type, and
// 18446744073709551616 because it overflows.
std::optional<std::uint64_t> parse_u64(std::string_view t) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

// Integers and words starting with a colon are refused as names, so a literal cannot be shadowed
// and :ruleset stays recognisable as an option.
bool is_identifier_atom(const SexprArena& a, std::uint32_t s) {
    return a.is_atom(s) && !looks_integer(a.text(s)) && a.text(s)[0] != ':';
}

}  // namespace

// A parse error returns before any command has run. After a failing command the collected texts
// are dropped, but what earlier commands did to the engine stays in place.
std::expected<std::vector<std::string>, EngineError> Engine::run_program(std::string_view text) {
    auto parsed = SexprArena::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    const SexprArena& a = *parsed;
    std::vector<std::string> out;
    for (std::uint32_t s : a.top()) {
        auto r = command(a, s, out);
        if (!r) return std::unexpected(r.error());
    }
    return out;
}

Engine::Result Engine::command(const SexprArena& a, std::uint32_t s, std::vector<std::string>& out) {
    auto head = a.head(s);
    if (!head) return fail(a, s, Err::Kind::Syntax, "expected a command in parentheses");
    if (*head == "datatype") return cmd_datatype(a, s);
    if (*head == "ruleset") return cmd_ruleset(a, s);
    if (*head == "rewrite") return cmd_rewrite(a, s);
    if (*head == "rule") return cmd_rule(a, s);
    if (*head == "let") return cmd_let(a, s);
    if (*head == "run") return cmd_run(a, s);
    if (*head == "extract") return cmd_extract(a, s, out);
    if (*head == "set-option") return cmd_set_option(a, s);
    return fail(a, s, Err::Kind::Syntax, fmt::format("unknown command {}", *head));
}

Engine::Result Engine::cmd_datatype(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() < 2 || !is_identifier_atom(a, k[1])) return fail(a, s, Err::Kind::Syntax, "datatype needs a name");
    Signature& sig = g_.signature();
    std::string_view name = a.text(k[1]);
    if (sig.find_sort(name)) return fail(a, s, Err::Kind::Name, fmt::format("sort {} already exists", name));
    // The sort is registered before its constructors are read, so a field may refer to the
    // datatype being declared, as in (datatype E (Neg E)).
    std::uint32_t dt = sig.add_datatype(std::string(name));
    for (std::size_t i = 2; i < k.size(); ++i) {
        std::uint32_t c = k[i];
        auto cname = a.head(c);
        if (!cname || !is_identifier_atom(a, a.kids(c)[0]))
            return fail(a, c, Err::Kind::Syntax, "expected a constructor declaration (Name Sort ...)");
        // Constructor names are unique across all datatypes, since terms look them up by name
        // alone. + and * are reserved because eval_ground tests for them before it looks for a
        // constructor.
        if (sig.find_constructor(*cname) || *cname == "+" || *cname == "*")
            return fail(a, c, Err::Kind::Name, fmt::format("constructor {} already exists", *cname));
        auto fk = a.kids(c);
        // fk[0] is the constructor's name, so the field count is one less than the list's size.
        // The bound matches the fixed args array of ENode.
        if (fk.size() - 1 > kMaxArity)
            return fail(a, c, Err::Kind::Limit, fmt::format("constructor {} has more than {} fields", *cname, kMaxArity));
        Constructor ctor;
        ctor.name = std::string(*cname);
        ctor.datatype = dt;
        for (std::size_t f = 1; f < fk.size(); ++f) {
            auto sort = a.is_atom(fk[f]) ? sig.find_sort(a.text(fk[f])) : std::nullopt;
            if (!sort) return fail(a, fk[f], Err::Kind::Name, "unknown sort");
            ctor.fields.push_back(*sort);
        }
        sig.add_constructor(std::move(ctor));
    }
    return {};
}

Engine::Result Engine::cmd_ruleset(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() != 2 || !is_identifier_atom(a, k[1])) return fail(a, s, Err::Kind::Syntax, "ruleset needs one name");
    std::string name(a.text(k[1]));
    if (ruleset_index_.contains(name))
        return fail(a, s, Err::Kind::Name, fmt::format("ruleset {} already exists", name));
    // The index's key is copied before it goes in; the ruleset is in place
    // before the index names it.
    std::string key = name;
    rulesets_.push_back(Ruleset{std::move(name), {}});
    // The index stores a position, not a pointer, so it stays valid when rulesets_ grows and moves
    // its elements.
    ruleset_index_.emplace(std::move(key), static_cast<std::uint32_t>(rulesets_.size() - 1));
    return {};
}

std::expected<std::uint32_t, EngineError> Engine::ruleset_option(const SexprArena& a, std::uint32_t s,
                                                                 std::size_t from) {
    // The option must be the last two elements, which also fixes the command's total length. With
    // from = 3, (rewrite L R :ruleset N) has five elements, with the option at 3 and the name at
    // 4.
    auto k = a.kids(s);
    if (k.size() != from + 2 || !a.is_atom(k[from]) || a.text(k[from]) != ":ruleset" || !a.is_atom(k[from + 1]))
        return fail(a, s, Err::Kind::Syntax, "expected :ruleset NAME at the end");
    auto it = ruleset_index_.find(std::string(a.text(k[from + 1])));
    if (it == ruleset_index_.end())
        return fail(a, s, Err::Kind::Name, fmt::format("unknown ruleset {}", a.text(k[from + 1])));
    return it->second;
}

namespace {

Pattern var_pattern(std::uint32_t var, Sort sort) {
    Pattern p;
    PatNode n;
    n.kind = PatNode::Kind::Var;
    n.index = var;
    n.sort = sort;
    p.nodes.push_back(n);
    return p;
}

// A fresh variable no program text can name (atoms never hold a blank).
std::expected<std::uint32_t, EngineError> fresh_var(const SexprArena& a, std::uint32_t s, VarTable& vars,
                                                    Sort sort) {
    // Variables are numbered densely: the next number is the current size of vars.sorts, so each
    // new name must add one entry to both index and sorts.
    if (vars.sorts.size() >= kMaxRuleVars) return fail(a, s, Err::Kind::Limit, "too many variables in one rule");
    auto idx = static_cast<std::uint32_t>(vars.sorts.size());
    vars.index.emplace(fmt::format(" root {}", idx), idx);
    vars.sorts.push_back(sort);
    return idx;
}

}  // namespace

Engine::Result Engine::cmd_rewrite(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() < 3) return fail(a, s, Err::Kind::Syntax, "rewrite needs a left and a right side");
    auto rs = ruleset_option(a, s, 3);
    if (!rs) return std::unexpected(rs.error());
    if (!a.is_list(k[1])) return fail(a, k[1], Err::Kind::Syntax, "the left side must be a constructor pattern");
    Signature& sig = g_.signature();
    VarTable vars;
    auto lhs = compile_query_pattern(a, k[1], sig, vars, std::nullopt);
    if (!lhs) return std::unexpected(lhs.error());
    Sort sort = lhs->nodes[lhs->root()].sort;
    // The root variable stands for the class that the left side matches, which gives the action
    // something to union with.
    auto root = fresh_var(a, s, vars, sort);
    if (!root) return std::unexpected(root.error());
    // The right side is compiled after the left and with the same variable table, so both sides
    // agree on variable numbers. Passing the left side's sort asks for a right side of that sort.
    auto rhs = compile_action_term(a, k[2], sig, vars, sort);
    if (!rhs) return std::unexpected(rhs.error());
    Rule rule;
    rule.query.push_back(QueryAtom{*root, std::move(*lhs)});
    // A rewrite is stored as an ordinary rule with one fact and one action: (rewrite L R) behaves
    // like (rule ((= root L)) ((union root R))) with an unnameable root.
    rule.actions.push_back(UnionAction{var_pattern(*root, sort), std::move(*rhs)});
    rule.var_count = vars.sorts.size();
    rulesets_[*rs].rules.push_back(std::move(rule));
    return {};
}

Engine::Result Engine::cmd_rule(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() < 3 || !a.is_list(k[1]) || !a.is_list(k[2]))
        return fail(a, s, Err::Kind::Syntax, "rule needs a list of facts and a list of actions");
    auto rs = ruleset_option(a, s, 3);
    if (!rs) return std::unexpected(rs.error());
    Signature& sig = g_.signature();
    VarTable vars;
    Rule rule;
    for (std::uint32_t fact : a.kids(k[1])) {
        if (!a.is_list(fact)) return fail(a, fact, Err::Kind::Syntax, "a fact must be a pattern or (= VAR PATTERN)");
        auto fk = a.kids(fact);
        if (a.head(fact) == "=") {
            if (fk.size() != 3) return fail(a, fact, Err::Kind::Syntax, "= takes two arguments");
            std::uint32_t var_s = fk[1], pat_s = fk[2];
            // The variable may stand on either side of =. If the first argument is not an
            // identifier the two are swapped, and the next test then checks both roles.
            if (!is_identifier_atom(a, var_s)) std::swap(var_s, pat_s);
            if (!is_identifier_atom(a, var_s) || !a.is_list(pat_s) || sig.find_constructor(a.text(var_s)))
                return fail(a, fact, Err::Kind::Syntax, "a fact must be (= VAR PATTERN)");
            std::string name(a.text(var_s));
            auto known = vars.index.find(name);
            // When an earlier fact already used the variable, its sort becomes the expected sort
            // of this pattern.
            std::optional<Sort> expected;
            if (known != vars.index.end()) expected = vars.sorts[known->second];
            auto pat = compile_query_pattern(a, pat_s, sig, vars, expected);
            if (!pat) return std::unexpected(pat.error());
            std::uint32_t var = 0;
            // The name is looked up again because compiling the pattern may have added it, as in
            // (= x (F x)). The earlier iterator is not reused, since an insertion can invalidate
            // it.
            if (auto it = vars.index.find(name); it != vars.index.end()) {
                var = it->second;
                if (!(vars.sorts[var] == pat->nodes[pat->root()].sort))
                    return fail(a, fact, Err::Kind::Type, "the two sides of = have different sorts");
            } else {
                if (vars.sorts.size() >= kMaxRuleVars)
                    return fail(a, fact, Err::Kind::Limit, "too many variables in one rule");
                var = static_cast<std::uint32_t>(vars.sorts.size());
                vars.sorts.push_back(pat->nodes[pat->root()].sort);
                vars.index.emplace(std::string(name), var);
            }
            rule.query.push_back(QueryAtom{var, std::move(*pat)});
        } else {
            auto pat = compile_query_pattern(a, fact, sig, vars, std::nullopt);
            if (!pat) return std::unexpected(pat.error());
            // A bare pattern still needs a variable for its root, because a QueryAtom pairs a
            // variable with a pattern.
            auto var = fresh_var(a, fact, vars, pat->nodes[pat->root()].sort);
            if (!var) return std::unexpected(var.error());
            rule.query.push_back(QueryAtom{*var, std::move(*pat)});
        }
        if (rule.query.back().pattern.nodes[rule.query.back().pattern.root()].kind != PatNode::Kind::App)
            return fail(a, fact, Err::Kind::Syntax, "a fact must match a constructor");
    }
    if (rule.query.empty()) return fail(a, s, Err::Kind::Syntax, "a rule needs at least one fact");
    for (std::uint32_t act : a.kids(k[2])) {
        auto ak = a.kids(act);
        if (a.head(act) != "union" || ak.size() != 3)
            return fail(a, act, Err::Kind::Syntax, "the only action is (union A B)");
        auto lhs = compile_action_term(a, ak[1], sig, vars, std::nullopt);
        if (!lhs) return std::unexpected(lhs.error());
        // The first argument's sort is used as the expected sort of the second. Only datatype
        // terms can be merged, since i64 and String values are plain words without an e-class.
        Sort sort = lhs->nodes[lhs->root()].sort;
        if (sort.kind != Sort::Kind::Data) return fail(a, act, Err::Kind::Type, "union needs datatype terms");
        auto rhs = compile_action_term(a, ak[2], sig, vars, sort);
        if (!rhs) return std::unexpected(rhs.error());
        rule.actions.push_back(UnionAction{std::move(*lhs), std::move(*rhs)});
    }
    // Counted last, once facts and actions have both been compiled against the same table.
    rule.var_count = vars.sorts.size();
    rulesets_[*rs].rules.push_back(std::move(rule));
    return {};
}

// Walks the term in post-order. Each finished subterm leaves one value on vals, and a parent
// replaces its arguments' values with its own. For (+ 2 (* 3 4)), vals goes 2; 2 3; 2 3 4; 2 12;
// 14.
std::expected<Engine::Value, EngineError> Engine::eval_ground(const SexprArena& a, std::uint32_t root) {
    Signature& sig = g_.signature();
    struct Frame {
        std::uint32_t s;
        // Index of the next child to evaluate; 0 means the frame has just been pushed.
        std::uint32_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    std::vector<Value> vals;
    while (!stack.empty()) {
        Frame& f = stack.back();
        std::uint32_t s = f.s;
        if (a.is_string(s)) {
            vals.push_back(Value{Sort{Sort::Kind::String, 0}, sig.intern_string(a.text(s))});
            stack.pop_back();
            continue;
        }
        if (a.is_atom(s)) {
            std::string_view t = a.text(s);
            if (auto v = parse_i64(t)) {
                vals.push_back(Value{Sort{Sort::Kind::I64, 0}, static_cast<std::uint64_t>(*v)});
            } else if (looks_integer(t)) {
                return fail(a, s, Err::Kind::Type, fmt::format("integer {} out of the i64 range", t));
            } else {
                auto it = globals_.find(std::string(t));
                if (it == globals_.end()) return fail(a, s, Err::Kind::Name, fmt::format("unknown name {}", t));
                Value g = it->second;
                // Unions made since the let may have merged the stored class into another, so the
                // id is mapped to its current representative.
                if (g.sort.kind == Sort::Kind::Data) g.word = g_.find(static_cast<ClassId>(g.word));
                vals.push_back(g);
            }
            stack.pop_back();
            continue;
        }
        auto head = a.head(s);
        if (!head) return fail(a, s, Err::Kind::Syntax, "expected a term");
        auto k = a.kids(s);
        // Element 0 is the head, not an argument, so evaluation starts at 1.
        if (f.next == 0) f.next = 1;
        if (f.next < k.size()) {
            // The child is read and next is advanced before the push, because growing the stack
            // can invalidate f.
            std::uint32_t child = k[f.next++];
            stack.push_back(Frame{child, 0});
            continue;
        }
        std::size_t argc = k.size() - 1;
        // All children are done, so the top argc values are this term's arguments in source order.
        std::vector<Value> args(vals.end() - static_cast<std::ptrdiff_t>(argc), vals.end());
        vals.resize(vals.size() - argc);
        // f is dead after this pop; the code below uses the copy in s.
        stack.pop_back();
        if (*head == "+" || *head == "*") {
            if (argc != 2 || args[0].sort.kind != Sort::Kind::I64 || args[1].sort.kind != Sort::Kind::I64)
                return fail(a, s, Err::Kind::Type, fmt::format("{} takes two i64 arguments", *head));
            // An i64 travels as its two's-complement bits in a 64-bit word, so the casts here and
            // below restore and store the sign unchanged.
            auto r = apply_prim(*head == "+" ? Prim::AddI64 : Prim::MulI64, static_cast<std::int64_t>(args[0].word),
                                static_cast<std::int64_t>(args[1].word));
            if (!r) return fail(a, s, Err::Kind::Limit, "i64 overflow");
            vals.push_back(Value{Sort{Sort::Kind::I64, 0}, static_cast<std::uint64_t>(*r)});
            continue;
        }
        auto op = sig.find_constructor(*head);
        if (!op) return fail(a, s, Err::Kind::Name, fmt::format("unknown constructor {}", *head));
        const Constructor& c = sig.constructor(*op);
        if (argc != c.fields.size())
            return fail(a, s, Err::Kind::Type,
                        fmt::format("{} takes {} arguments, given {}", c.name, c.fields.size(), argc));
        ENode n;
        n.op = *op;
        n.arity = static_cast<std::uint32_t>(argc);
        for (std::size_t i = 0; i < argc; ++i) {
            // Sorts are compared in full, so two different datatypes do not match. The error names
            // the argument's own node, which sits at i + 1 because of the head.
            if (!(args[i].sort == c.fields[i]))
                return fail(a, k[i + 1], Err::Kind::Type,
                            fmt::format("expected {}, found {}", sig.sort_name(c.fields[i]), sig.sort_name(args[i].sort)));
            n.args[i] = args[i].word;
        }
        Sort result{Sort::Kind::Data, c.datatype};
        vals.push_back(Value{result, g_.add(n)});
        // Tested after the add, so a graph of exactly node_cap nodes still passes.
        if (g_.node_count() > opts_.node_cap)
            return fail(a, s, Err::Kind::Limit, fmt::format("more than {} e-nodes", opts_.node_cap));
    }
    // Only the root's value is left at this point.
    return vals.back();
}

Engine::Result Engine::cmd_let(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() != 3 || !is_identifier_atom(a, k[1]))
        return fail(a, s, Err::Kind::Syntax, "let needs a name and a term");
    std::string name(a.text(k[1]));
    if (globals_.contains(name) || g_.signature().find_constructor(name))
        return fail(a, s, Err::Kind::Name, fmt::format("name {} already exists", name));
    // The name is bound only after the term has been evaluated, so a term cannot refer to its own
    // name and a failed let leaves the name free.
    auto v = eval_ground(a, k[2]);
    if (!v) return std::unexpected(v.error());
    globals_.emplace(std::move(name), std::move(*v));
    return {};
}

Engine::Result Engine::cmd_run(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() != 3 || !a.is_atom(k[1]) || !a.is_atom(k[2]))
        return fail(a, s, Err::Kind::Syntax, "run needs a ruleset and an iteration count");
    auto it = ruleset_index_.find(std::string(a.text(k[1])));
    if (it == ruleset_index_.end()) return fail(a, s, Err::Kind::Name, fmt::format("unknown ruleset {}", a.text(k[1])));
    auto count = parse_u64(a.text(k[2]));
    if (!count) return fail(a, s, Err::Kind::Syntax, "the iteration count must be a non-negative integer");
    RunReport rep;
    // After a capped run the rules are not searched again, but the command still succeeds and
    // leaves a report with the requested count and the NodeCap reason.
    if (capped_) {
        rep.requested = *count;
        rep.reason = StopReason::NodeCap;
    } else {
        RunLimits limits{iteration_limit_, opts_.node_cap};
        rep = run_rules(g_, rulesets_[it->second].rules, *count, total_iterations_, limits);
        // This branch is skipped once the flag is true, so it stays set for the engine's lifetime,
        // including later run_program calls.
        capped_ = rep.reason == StopReason::NodeCap;
    }
    // run_rules receives only the rules, so the name is filled in here for both branches.
    rep.ruleset = rulesets_[it->second].name;
    reports_.push_back(std::move(rep));
    return {};
}

Engine::Result Engine::cmd_extract(const SexprArena& a, std::uint32_t s, std::vector<std::string>& out) {
    auto k = a.kids(s);
    if (k.size() != 2) return fail(a, s, Err::Kind::Syntax, "extract takes one term");
    auto v = eval_ground(a, k[1]);
    if (!v) return std::unexpected(v.error());
    // Primitive values have no class to choose from and are printed directly.
    if (v->sort.kind == Sort::Kind::I64) {
        out.push_back(fmt::format("{}", static_cast<std::int64_t>(v->word)));
        return {};
    }
    if (v->sort.kind == Sort::Kind::String) {
        out.push_back(quote_string(g_.signature().string_at(v->word)));
        return {};
    }
    // The extractor needs a rebuilt graph, and eval_ground may just have added nodes while earlier
    // commands may have merged classes.
    g_.rebuild();
    Extractor ex(g_);
    auto t = ex.text(static_cast<ClassId>(v->word), std::min<std::uint64_t>(kMaxExtractedSize, opts_.node_cap));
    if (!t) {
        EngineError e = t.error();
        e.line = a.node(s).line;
        return std::unexpected(e);
    }
    out.push_back(std::move(*t));
    return {};
}

Engine::Result Engine::cmd_set_option(const SexprArena& a, std::uint32_t s) {
    auto k = a.kids(s);
    if (k.size() != 3 || !a.is_atom(k[1]) || !a.is_atom(k[2]))
        return fail(a, s, Err::Kind::Syntax, "set-option needs a name and a value");
    if (a.text(k[1]) != "iteration_limit")
        return fail(a, s, Err::Kind::Name, fmt::format("unknown option {}", a.text(k[1])));
    auto n = parse_u64(a.text(k[2]));
    if (!n) return fail(a, s, Err::Kind::Syntax, "iteration_limit must be a non-negative integer");
    // Affects the runs that follow; a later set-option replaces the value.
    iteration_limit_ = *n;
    return {};
}

}  // namespace quenlith::egraph
