#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::kernel {

// How the matchers see one node. `args` holds the terms, factors or
// arguments, and [base, exponent] for a power. Integers carry their exact
// value: a pattern 2^70 must not match 2^80.
struct MatcherView {
    enum class Kind : std::uint8_t { Wildcard, Symbol, Integer, Sum, Product, Power, Function, Other };
    Kind kind = Kind::Other;
    std::string name;  // Wildcard, Symbol, Function
    mpz_class integer;  // Integer
    std::vector<ExprId> args;  // Sum, Product, Power, Function
};

// The expression being matched: every symbol is a symbol.
MatcherView matcher_subject_view(const ExprPool& pool, ExprId id);
// A pattern node: a symbol with a lowercase initial is a wildcard when
// `allow_wildcards` is set.
MatcherView matcher_node_view(const ExprPool& pool, ExprId id, bool allow_wildcards);
// A rule's left-hand side: wildcards are always on.
inline MatcherView rule_pattern_node_view(const ExprPool& pool, ExprId id) {
    return matcher_node_view(pool, id, true);
}

// How instantiation sees a right-hand side node. Other covers every node
// kept unchanged, non-wildcard symbols included.
struct InstantiateView {
    enum class Kind : std::uint8_t { Wildcard, Sum, Product, Power, Function, Other };
    Kind kind = Kind::Other;
    std::string name;  // Wildcard, Function
    std::vector<ExprId> args;  // Sum, Product, Power [base, exponent], Function
};

InstantiateView pattern_instantiate_view(const ExprPool& pool, ExprId id);

}  // namespace quenlith::kernel
