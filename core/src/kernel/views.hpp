#pragma once

#include "base/hash_map.hpp"
#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// Small readers of one node. Each looks the node up, copies out what its
// caller needs and never interns.

// The one reader of a node's children, in field order: Add terms, Mul
// factors, Pow [base, exponent], Func and Predicate arguments, Piecewise
// (condition, value) pairs then the default, Forall and Exists [var, body],
// BigO [arg], RootSum [poly, var, summand]. The variable a Forall, Exists or
// RootSum binds is its bound child: an occurrence of it there is no free one.
inline std::size_t child_count(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms.size();
        case Tag::Mul: return std::get<Mul>(d).factors.size();
        case Tag::Pow: return 2;
        case Tag::Func: return std::get<Func>(d).args.size();
        case Tag::Predicate: return std::get<Predicate>(d).args.size();
        case Tag::Piecewise: return std::get<Piecewise>(d).branches.size() * 2 + 1;
        case Tag::Forall: case Tag::Exists: return 2;
        case Tag::BigO: return 1;
        case Tag::RootSum: return 3;
        default: return 0;
    }
}
inline ExprId child_at(const ExprData& d, std::size_t i) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms[i];
        case Tag::Mul: return std::get<Mul>(d).factors[i];
        case Tag::Pow: return i == 0 ? std::get<Pow>(d).base : std::get<Pow>(d).exp;
        case Tag::Func: return std::get<Func>(d).args[i];
        case Tag::Predicate: return std::get<Predicate>(d).args[i];
        case Tag::Piecewise: {
            const auto& pw = std::get<Piecewise>(d);
            if (i == pw.branches.size() * 2) return pw.default_value;
            return i % 2 == 0 ? pw.branches[i / 2].first : pw.branches[i / 2].second;
        }
        case Tag::Forall: return i == 0 ? std::get<Forall>(d).var : std::get<Forall>(d).body;
        case Tag::Exists: return i == 0 ? std::get<Exists>(d).var : std::get<Exists>(d).body;
        case Tag::BigO: return std::get<BigO>(d).arg;
        case Tag::RootSum: {
            const auto& r = std::get<RootSum>(d);
            return i == 0 ? r.poly : i == 1 ? r.var : r.summand;
        }
        default: panic("child_at: a leaf has no children");
    }
}
inline bool is_bound_child(const ExprData& d, std::size_t i) {
    switch (tag_of(d)) {
        case Tag::Forall: case Tag::Exists: return i == 0;
        case Tag::RootSum: return i == 1;
        default: return false;
    }
}
// Runs f(child, bound) on each child in field order.
template <class F>
void for_each_child(const ExprData& d, F&& f) {
    for (std::size_t i = 0, n = child_count(d); i < n; ++i) f(child_at(d, i), is_bound_child(d, i));
}

// The node kinds a walk reads through; every other kind is a leaf to it.
enum class Through : std::uint8_t {
    Operators,  // Add, Mul, Pow, Func
    OrderTerms,  // Operators and BigO
    Values,  // what a numeric evaluation reads: Operators, Predicate, Piecewise
    Unbound,  // every kind but the binders Forall, Exists and RootSum
    Every,
};
inline bool reads_through(Tag t, Through w) {
    switch (t) {
        case Tag::Add: case Tag::Mul: case Tag::Pow: case Tag::Func: return true;
        case Tag::BigO: return w == Through::OrderTerms || w == Through::Unbound || w == Through::Every;
        case Tag::Predicate: case Tag::Piecewise:
            return w == Through::Values || w == Through::Unbound || w == Through::Every;
        case Tag::Forall: case Tag::Exists: case Tag::RootSum: return w == Through::Every;
        default: return false;
    }
}
inline std::size_t child_count(const ExprData& d, Through w) {
    return reads_through(tag_of(d), w) ? child_count(d) : 0;
}
// Appends the children a walk reading through `w` enters.
void append_children(const ExprData& d, Through w, std::vector<ExprId>& out);
std::vector<ExprId> children(const ExprData& d, Through w);
// Operator children read in place; a power's two go into `pair`.
std::span<const ExprId> operator_children(const ExprData& d, std::array<ExprId, 2>& pair);

// How a walk reads a binder's variable.
enum class Binders : std::uint8_t {
    Respect,  // the bound child is no occurrence, nor anything in the scope of a binder of x
    Ignore,  // every child is read, the bound ones too
};
// Whether x occurs in e, reading through the kinds of `w`. With Binders::Respect
// a Forall or Exists of x holds no x, and a RootSum of x holds x only in its
// polynomial (read as it stands). The answer of every node walked goes into
// `memo` (for this one x, w and binders), so many questions about one DAG
// cost one walk.
using FreeMemo = SafeHashMap<ExprId, bool>;
bool free_of(const ExprPool& pool, ExprId e, ExprId x, Through w, Binders b, FreeMemo& memo);
inline bool free_of(const ExprPool& pool, ExprId e, ExprId x, Through w = Through::Every,
                    Binders b = Binders::Respect) {
    FreeMemo memo;
    return free_of(pool, e, x, w, b, memo);
}

// Whether x occurs nowhere in e, not even as a bound variable or under a
// binder of x: every child of every kind is looked into.
inline bool free_of_everywhere(const ExprPool& pool, ExprId e, ExprId x) {
    return free_of(pool, e, x, Through::Every, Binders::Ignore);
}

// Through::Operators.
std::vector<ExprId> children(const ExprPool& pool, ExprId id);
// Through::OrderTerms.
std::vector<ExprId> children_all(const ExprPool& pool, ExprId id);
// Through::Values.
inline std::vector<ExprId> value_children(const ExprData& d) { return children(d, Through::Values); }
// Every child of any kind, in field order; a Symbol adds itself to `out`.
std::vector<ExprId> free_symbols_node_step(const ExprPool& pool, ExprId id, std::set<ExprId>& out);

std::optional<mpq_class> as_rational(const ExprPool& pool, ExprId id);
// (numerator, denominator); no denominator for an Integer.
std::optional<std::pair<mpz_class, std::optional<mpz_class>>> leaf_rational_parts(const ExprPool& pool, ExprId id);
std::optional<mpz_class> as_integer(const ExprPool& pool, ExprId id);
std::optional<std::int64_t> as_i64(const ExprPool& pool, ExprId id);
// Inline: the rules ask it of every child, mostly with a constant value.
// Whether the node is the Integer `value`; read from the limbs where they
// are machine words, since the rules ask it of nearly every child they see.
inline bool is_integer_value(const ExprData& d, long value) {
    const auto* i = std::get_if<Integer>(&d);
    if (i == nullptr) return false;
    mpz_srcptr z = i->value.get_mpz_t();
    if constexpr (kWordLimbs) {
        if (value == 0) return z->_mp_size == 0;
        const unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        return z->_mp_size == (value < 0 ? -1 : 1) && z->_mp_d[0] == magnitude;
    } else {
        return mpz_cmp_si(z, value) == 0;
    }
}
inline bool is_integer_value(const ExprPool& pool, ExprId id, long value) {
    return is_integer_value(pool.node(id), value);
}
inline bool is_integer_zero(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 0); }
inline bool is_integer_one(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 1); }
inline bool is_integer_two(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 2); }
inline bool is_integer_minus_one(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, -1); }

bool is_symbol(const ExprPool& pool, ExprId id);
std::optional<std::string> symbol_name_opt(const ExprPool& pool, ExprId id);
bool is_infinity_symbol(const ExprPool& pool, ExprId id);
// Whether the first character of a UTF-8 name is a lowercase letter.
bool has_lowercase_initial(std::string_view name);
bool is_wildcard_symbol(const ExprPool& pool, ExprId id, bool allow_wildcards);
// Adds every symbol name reached through Pow, Add, Mul and Func children.
void collect_symbol_names(const ExprPool& pool, ExprId id, std::set<std::string>& out);

// The head of a node: that of a Func, Other for every other node.
inline Head head_of(const ExprPool& pool, ExprId id) { return pool.head(id); }
// Whether the node is a Func of head h (h a named head, not Other).
inline bool is_func(const ExprPool& pool, ExprId id, Head h) { return pool.head(id) == h; }
// For a Func of head h with exactly one argument, that argument.
inline std::optional<ExprId> unary_func_arg(const ExprPool& pool, ExprId id, Head h) {
    if (pool.head(id) != h) return std::nullopt;
    const auto& f = std::get<Func>(pool.node(id));
    if (f.args.size() != 1) return std::nullopt;
    return f.args[0];
}
bool is_exp_of(const ExprPool& pool, ExprId id, ExprId arg);
bool is_sin_func(const ExprPool& pool, ExprId id);

// Whether some node of the DAG under root, reached through the children w
// names, satisfies pred; each shared node is looked at once, without
// recursion.
template <class Pred>
bool any_node(const ExprPool& pool, ExprId root, Through w, Pred&& pred) {
    std::vector<ExprId> stack{root};
    SafeHashSet<ExprId> seen;
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        if (pred(e)) return true;
        append_children(pool.node(e), w, stack);
    }
    return false;
}

// The same through Add, Mul, Pow and Func children.
template <class Pred>
bool any_node(const ExprPool& pool, ExprId root, Pred&& pred) {
    return any_node(pool, root, Through::Operators, std::forward<Pred>(pred));
}

}  // namespace quenlith::kernel
