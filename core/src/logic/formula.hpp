#pragma once

// Boolean formulas over relation atoms of the pool: the owned tree the
// decision procedures work on. Formulas come from predicate expressions,
// which can be deep (And of many operands nests to the left), so every walk
// here keeps its own stack.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::logic {

using kernel::ExprId;
using kernel::ExprPool;
using kernel::PredicateKind;

// Predicate expressions are DAGs and the tree unfolds them; past this many
// nodes the conversion refuses.
inline constexpr std::size_t kMaxFormulaNodes = std::size_t{1} << 22;

class Formula {
public:
    enum class Kind : std::uint8_t { Atom = 0, And, Or, Not, True, False, Forall, Exists };

    Formula() = default;
    Formula(Formula&&) noexcept = default;
    Formula& operator=(Formula&& other) noexcept;
    ~Formula();

    static Formula atom(PredicateKind kind, std::vector<ExprId> args);
    static Formula and_(Formula a, Formula b);
    static Formula or_(Formula a, Formula b);
    static Formula not_(Formula a);
    static Formula true_();
    static Formula false_();
    static Formula forall(ExprId var, Formula body);
    static Formula exists(ExprId var, Formula body);

    Formula clone() const;

    static std::expected<Formula, std::string> from_expr(const ExprPool& pool, ExprId id);
    static Formula to_nnf(Formula f);
    static Formula fold_constants(Formula f);
    static std::set<ExprId> collect_symbols(const Formula& f, const ExprPool& pool);
    static bool has_quantifier(const Formula& f);

    Kind kind = Kind::True;
    PredicateKind pred = PredicateKind::True;  // Atom
    std::vector<ExprId> args;                   // Atom
    ExprId var = 0;                             // Forall, Exists
    // And, Or: both; Not, Forall, Exists: left only.
    std::unique_ptr<Formula> left;
    std::unique_ptr<Formula> right;

    const Formula& child() const { return *left; }
    bool is_relation_atom() const;
};

// Lt ↔ Ge, Le ↔ Gt, Eq ↔ Ne; other kinds unchanged.
PredicateKind complement(PredicateKind k);
bool is_relation(PredicateKind k);

}  // namespace quenlith::logic
