#pragma once

// The rule-based simplifier: ordered rule lists applied bottom-up, pass after
// pass, to a fixed point, every rewrite logged.

#include "base/hash_map.hpp"

#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/derivation.hpp"
#include "kernel/id_map.hpp"
#include "kernel/id_pages.hpp"
#include "simplify/rule.hpp"
#include "simplify/rulesets.hpp"

namespace quenlith::simplify {

using kernel::DerivedResult;
using kernel::SideCondition;

// The most rewrites one run makes by default: about half a gigabyte of
// nodes and some seconds of work.
inline constexpr std::uint64_t kMaxRewritesPerRun = std::uint64_t{1} << 21;
// Terms of one product that the expanding simplifier may distribute, by an
// estimate over the shared DAG made before the first rewrite: the products of
// (e + x)·(e + y) nested d deep are a DAG of 3d nodes with about 4^d terms.
inline constexpr std::uint64_t kMaxExpandedTerms = std::uint64_t{1} << 18;

struct SimplifyConfig {
    // When not empty, the assumption-guarded rebuild runs after the passes.
    std::vector<SideCondition> assumptions;
    std::uint64_t max_iters = 100;
    // default_rules appends "expand_mul".
    bool expand = false;
    // Rewrites of the whole run; past them the run stops with an error
    // (expansion can grow an expression exponentially).
    std::uint64_t max_rewrites = kMaxRewritesPerRun;
};

// Rewrites at one node within one pass stop here; rules that undo each other
// would otherwise never finish the node.
inline constexpr std::uint32_t kMaxRewritesPerNode = 1000;
// The deepest expression a pass walks. Flattening a chain of n nested sums
// builds sums of 2, 3, ..., n terms, so depth costs quadratic time and memory.
inline constexpr std::uint32_t kMaxRewriteDepth = 10000;
// Sweeps of simplify_batch.
inline constexpr std::uint32_t kBatchSweeps = 100;

struct SimplifyError {
    enum class Kind : std::uint8_t { TooDeep = 0, TooManyRewrites = 1, ExpansionTooLarge = 2 };
    Kind kind;
    std::uint64_t limit;
    std::string display() const;
};

// The memo of one pass: id asked for -> id produced.
using Memo = SafeHashMap<ExprId, ExprId>;

using kernel::IdMap;
using kernel::IdPages;

// What one run of one rule list has learnt about ids, so that later visits
// need not redo the work. A rule scan is a function of the node alone (rules
// hold no state, and the nodes a scan interns exist once it has run), so an
// id at which every rule declined declines again.
class NormalForms {
public:
    static constexpr std::uint8_t kStays = 1, kSettled = 2;
    // Above the two flags an id's byte keeps the ChildFact bit it gives a
    // sum or product it is a child of.
    static constexpr unsigned kFactShift = 2;

    // Whether a pass gives the id back unchanged and without a step: later
    // passes need not walk it again.
    bool stays(ExprId id) const { return (byte(id) & kStays) != 0; }
    // Whether a full scan of the rules at the id fired none.
    bool settled(ExprId id) const { return (byte(id) & kSettled) != 0; }
    // The flags and the fact of the id; 0 for an id never marked.
    std::uint8_t byte(ExprId id) const { return bytes_.get(id); }
    // Adds `flags` to the id and records its fact.
    void mark(ExprId id, std::uint8_t flags, std::uint8_t fact) {
        std::uint8_t& b = bytes_.slot(id);
        b = static_cast<std::uint8_t>(b | flags | fact << kFactShift);
    }

private:
    IdPages<std::uint8_t> bytes_;
};

struct PassResult {
    ExprId id;
    DerivationLog steps;
};

// The whole simplifier. The checked forms report an expression too deep to
// walk; the plain forms, for callers to whom simplification is only a
// clean-up, return such an expression unchanged with an empty log.
std::expected<DerivedResult, SimplifyError> try_simplify_with(ExprId expr, const ExprPool& pool,
                                                              const RuleList& rules, SimplifyConfig config);
std::expected<DerivedResult, SimplifyError> try_simplify(ExprId expr, const ExprPool& pool);
std::expected<DerivedResult, SimplifyError> try_simplify_expanded(ExprId expr, const ExprPool& pool);
std::expected<std::vector<DerivedResult>, SimplifyError> try_simplify_batch(const std::vector<ExprId>& exprs,
                                                                            const ExprPool& pool);

DerivedResult simplify_with(ExprId expr, const ExprPool& pool, const RuleList& rules, SimplifyConfig config);
DerivedResult simplify(ExprId expr, const ExprPool& pool);
// The value of `simplify`, for callers that keep no log.
ExprId simplified(ExprId expr, const ExprPool& pool);
DerivedResult simplify_expanded(ExprId expr, const ExprPool& pool);
std::vector<DerivedResult> simplify_batch(const std::vector<ExprId>& exprs, const ExprPool& pool);
// `simplify` of the result's value; the new log is the old one followed by
// the simplifier's steps.
DerivedResult then_simplify(DerivedResult result, const ExprPool& pool);

// One bottom-up pass over one expression, making at most `budget` rewrites
// (the count is taken off it).
std::expected<PassResult, SimplifyError> rewrite_pass(ExprId expr, const ExprPool& pool, const RuleList& rules,
                                                      Memo& memo, std::uint64_t& budget);
std::expected<PassResult, SimplifyError> rewrite_pass(ExprId expr, const ExprPool& pool, const RuleList& rules,
                                                      Memo& memo);
// The same, skipping the ids of `normal` and adding to it those found to stay
// put; the set belongs to one run of one rule list.
std::expected<PassResult, SimplifyError> rewrite_pass(ExprId expr, const ExprPool& pool, const RuleList& rules,
                                                      Memo& memo, std::uint64_t& budget, NormalForms* normal);
// Rewrites the children of a copy of a node by rewrite_pass and builds the
// node again.
std::expected<PassResult, SimplifyError> rebuild_children(const kernel::ExprData& node, const ExprPool& pool,
                                                          const RuleList& rules, Memo& memo, std::uint64_t& budget);

}  // namespace quenlith::simplify
