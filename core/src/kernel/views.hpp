#pragma once

#include <absl/container/flat_hash_set.h>
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// Small readers of one node. Each looks the node up, copies out what its
// caller needs and never interns.

// Add terms, Mul factors, Pow [base, exponent], Func arguments; empty otherwise.
std::vector<ExprId> children(const ExprPool& pool, ExprId id);
// As children, and BigO [arg].
std::vector<ExprId> children_all(const ExprPool& pool, ExprId id);
// The children a numeric evaluation reads: as children, and Predicate
// arguments, Piecewise conditions and values pairwise, then the default.
// By position too, for walks that keep no copy of them.
std::vector<ExprId> value_children(const ExprData& d);
inline std::size_t value_child_count(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms.size();
        case Tag::Mul: return std::get<Mul>(d).factors.size();
        case Tag::Pow: return 2;
        case Tag::Func: return std::get<Func>(d).args.size();
        case Tag::Predicate: return std::get<Predicate>(d).args.size();
        case Tag::Piecewise: return std::get<Piecewise>(d).branches.size() * 2 + 1;
        default: return 0;
    }
}
inline ExprId value_child(const ExprData& d, std::size_t i) {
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
        default: return 0;
    }
}
// Every child of any kind, in field order; a Symbol adds itself to `out`.
std::vector<ExprId> free_symbols_node_step(const ExprPool& pool, ExprId id, std::set<ExprId>& out);

std::optional<mpq_class> as_rational(const ExprPool& pool, ExprId id);
// (numerator, denominator); no denominator for an Integer.
std::optional<std::pair<mpz_class, std::optional<mpz_class>>> leaf_rational_parts(const ExprPool& pool, ExprId id);
std::optional<mpz_class> as_integer(const ExprPool& pool, ExprId id);
std::optional<std::int64_t> as_i64(const ExprPool& pool, ExprId id);
// Inline: the rules ask it of every child, mostly with a constant value.
inline bool is_integer_value(const ExprPool& pool, ExprId id, long value) {
    const auto* i = std::get_if<Integer>(&pool.node(id));
    return i != nullptr && mpz_cmp_si(i->value.get_mpz_t(), value) == 0;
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

// For a Func with this name and exactly one argument, that argument.
std::optional<ExprId> unary_func_arg(const ExprPool& pool, ExprId id, std::string_view name);
bool is_exp_of(const ExprPool& pool, ExprId id, ExprId arg);
bool is_sin_func(const ExprPool& pool, ExprId id);

// Whether some node of the DAG under root satisfies pred; each shared node is
// looked at once, without recursion.
template <class Pred>
bool any_node(const ExprPool& pool, ExprId root, Pred&& pred) {
    std::vector<ExprId> stack{root};
    absl::flat_hash_set<ExprId> seen;
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        if (pred(e)) return true;
        for (ExprId c : children(pool, e)) stack.push_back(c);
    }
    return false;
}

}  // namespace quenlith::kernel
