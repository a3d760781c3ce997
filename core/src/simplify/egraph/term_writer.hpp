#pragma once

#include "base/hash_map.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::simplify {

using kernel::ExprId;
using kernel::ExprPool;

// Largest term, in tree nodes, handed to the engine. A larger expression is
// kept as it is; the bound stays below the engine's e-node cap, so every term
// written is also one the engine accepts.
inline constexpr std::uint64_t kMaxEgraphTermSize = 200'000;

// Adds expr and every node reachable from it, through children of every
// kind, to `seen`.
void count_dag_nodes(ExprId expr, const ExprPool& pool, SafeHashSet<ExprId>& seen);

// The size of the expression as a tree (1 + the children's sizes, a shared
// node counted at every occurrence), computed over the DAG and saturating.
std::uint64_t egraph_tree_size(ExprId expr, const ExprPool& pool);

// The extractor's size measure taken over the shared DAG rather than the
// tree: one per distinct node plus one per child edge, each argument of a
// sum or product counted (x·x has two edges).
std::uint64_t egraph_dag_cost(ExprId expr, const ExprPool& pool);

// Whether dividing by zero is spelled out in a form the engine's rules would
// use to unite 0 and 1: a power whose base is, or const-folds to, the
// integer 0 and whose exponent is a negative number or const-folds to one.
bool has_zero_base_negative_power(ExprId expr, const ExprPool& pool);

// From each Var name of a written term back to the node it stands for.
using EgraphSideTable = SafeHashMap<std::string, ExprId>;

// The term text of an expression. A symbol with an identifier name that no
// other symbol of the expression shares is written by name; every other leaf
// the term language cannot carry exactly (other symbols, integers outside 64
// bits, rationals, floats, any other node) is written as a generated name
// "%N". Each name used is entered in `table`.
std::string write_egraph_term(ExprId expr, const ExprPool& pool, EgraphSideTable& table);

}  // namespace quenlith::simplify
