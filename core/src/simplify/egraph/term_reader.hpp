#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "simplify/egraph/term_writer.hpp"

namespace quenlith::simplify {

// Splits the argument text of a two-argument constructor into its first term
// and the rest.
std::optional<std::pair<std::string, std::string>> split_first_term(std::string_view text);

// The arguments of nested sums (resp. products) in order; the node alone for
// any other node.
std::vector<ExprId> flatten_add_operands(ExprId id, const ExprPool& pool);
std::vector<ExprId> flatten_mul_operands(ExprId id, const ExprPool& pool);

// The expression a term text stands for; nothing when the text is not a term
// of the language. With a side table every Var is restored through it (a name
// the table lacks is not accepted); without one a Var is the Real,
// commutative symbol of that name.
std::optional<ExprId> read_egraph_term(std::string_view text, const ExprPool& pool,
                                       const EgraphSideTable* table = nullptr);

}  // namespace quenlith::simplify
