#pragma once

// Differential-algebraic systems F(t, x, x') = 0 with derivatives as plain
// symbols, the structural tools on them, and Pantelides' index reduction.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "dae/errors.hpp"
#include "kernel/pool.hpp"

namespace quenlith::dae {

using kernel::ExprId;
using kernel::ExprPool;

// Pantelides gives up when an equation would be differentiated more often
// than this, or the index would pass it; a structurally singular system
// (more equations than its unknowns can take) ends here too.
inline constexpr std::size_t kMaxPantelidesRounds = 10;

struct DAE {
    // Set by pantelides: the most differentiations of an equation, plus one
    // when an algebraic variable remains.
    std::optional<std::size_t> structural_index;
    std::vector<ExprId> equations;    // each read as expression = 0
    std::vector<ExprId> variables;
    std::vector<ExprId> derivatives;  // derivatives[i] stands for d(variables[i])/dt
    ExprId time_var = 0;

    static std::string fmt(const DAE& dae, const ExprPool& pool);
    static std::vector<std::vector<bool>> incidence_matrix(const DAE& dae, const ExprPool& pool);
    static void register_derivatives(DAE& dae, ExprId equation, const ExprPool& pool);
};

struct PantelidesResult {
    DAE dae;
    // One per equation of dae: 0 for an input equation, c + 1 for the
    // derivative of an equation differentiated c times.
    std::vector<std::size_t> differentiation_counts;
    std::size_t differentiation_steps = 0;
};

bool dae_expr_contains(ExprId a, ExprId b, const ExprPool& pool);
bool dae_any_child_contains(ExprId a, ExprId b, const ExprPool& pool);
bool dae_incident(ExprId e, ExprId var, ExprId deriv, const ExprPool& pool);
std::string dae_derivative_name(ExprId e, const ExprPool& pool);
// Every id reachable from e through children_all, e included, each once.
std::vector<ExprId> dae_reachable(ExprId e, const ExprPool& pool);

// Kuhn's augmenting path from equation e; `visited` holds one stamp per
// pair index, and a pair counts as visited in this search when its stamp
// equals `stamp`.
bool pantelides_augment_path(std::size_t e, const std::vector<std::vector<std::size_t>>& adjacency,
                             std::vector<std::optional<std::size_t>>& var_match, std::vector<std::size_t>& visited,
                             std::size_t stamp);

// The simplified total time derivative of `equation`, or the text of the
// first differentiation error.
std::expected<ExprId, std::string> dae_differentiate_equation(ExprId equation, const std::vector<ExprId>& variables,
                                                              const std::vector<ExprId>& derivatives, ExprId time_var,
                                                              const ExprPool& pool);
void dae_register_derivatives(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId equation,
                              const ExprPool& pool);

// Pantelides' structural index reduction: the unknowns are the highest
// derivatives present; an equation with no augmenting path is
// differentiated with every equation its search reached, whose unknowns
// give way to their derivatives, until every equation is assigned.
std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, const ExprPool& pool);

}  // namespace quenlith::dae
