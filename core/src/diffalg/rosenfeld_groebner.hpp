#pragma once

// Differential elimination of polynomial DAEs by prolongation and Gröbner
// bases (Rosenfeld–Gröbner style), and the index reduction that falls back
// to it when Pantelides gives up.

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "dae/pantelides.hpp"
#include "diffalg/errors.hpp"
#include "poly/groebner/basis.hpp"

namespace quenlith::diffalg {

using dae::DAE;
using kernel::ExprId;
using kernel::ExprPool;
using poly::groebner::GbPoly;
using poly::groebner::GroebnerBasis;
using poly::groebner::MonomialOrder;

inline constexpr std::size_t kDefaultProlongRounds = 8;
// Each round adds a derivative per equation and a Gröbner basis over all of
// them, and a system such as x − t, y − x never saturates: callers that take
// the bound from the user refuse more rounds than this.
inline constexpr std::size_t kMaxProlongRounds = 64;
// The reduction steps that the Gröbner bases of one elimination may take
// together, all rounds counted: a few seconds of work. A prolonged system
// whose bases outgrow it (the pendulum's does in its second round) gives
// DiffAlgError::WorkBound rather than running for minutes per round.
inline constexpr std::uint64_t kMaxEliminationSteps = 150'000;

struct RosenfeldGroebnerResult {
    DAE working_dae;
    std::vector<GroebnerBasis> component_bases;
    std::optional<GroebnerBasis> final_basis;
    std::size_t prolongation_rounds = 0;
    bool consistent = false;
    bool truncated = false;
};

// Pre-order, each Symbol not yet in `seen` appended to `ranking`.
void dae_collect_symbols(ExprId e, const ExprPool& pool, std::set<ExprId>& seen, std::vector<ExprId>& ranking);
std::vector<ExprId> dae_ranking(const DAE& dae, const std::vector<ExprId>& equations, const ExprPool& pool);
bool basis_has_nonzero_constant(const std::vector<GbPoly>& polys);
std::expected<std::vector<GroebnerBasis>, DiffAlgError> rg_component_bases(const std::vector<GbPoly>& polys,
                                                                          MonomialOrder order);

std::expected<RosenfeldGroebnerResult, DiffAlgError> rosenfeld_groebner_core(const DAE& dae, const ExprPool& pool,
                                                                             MonomialOrder order,
                                                                             std::size_t max_prolong_rounds);
std::expected<RosenfeldGroebnerResult, DiffAlgError> rosenfeld_groebner_default(const DAE& dae, const ExprPool& pool,
                                                                                MonomialOrder order);

struct DaeIndexReduction {
    std::variant<dae::PantelidesResult, RosenfeldGroebnerResult> value;

    bool used_pantelides() const { return value.index() == 0; }
    bool used_rosenfeld_groebner() const { return value.index() == 1; }
    const DAE& dae() const;
};

std::expected<DaeIndexReduction, dae::DaeError> dae_index_reduce(const DAE& dae, const ExprPool& pool,
                                                                 MonomialOrder order);

}  // namespace quenlith::diffalg
