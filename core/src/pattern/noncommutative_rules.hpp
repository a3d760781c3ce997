#pragma once

// Products of non-commutative generators: the Pauli matrices sx, sy, sz and
// the orthogonal Clifford generators cliff_e1, cliff_e2. Both rules look only
// at a product of exactly two symbols.

#include "simplify/rule.hpp"

namespace quenlith::pattern {

using kernel::ExprId;
using kernel::ExprPool;

// The imaginary unit as the Pauli table writes it: the commutative Complex
// symbol ImagUnit, a symbol of its own beside the pool's I.
ExprId imag_unit_symbol(const ExprPool& pool);

class PauliAlgebra final : public simplify::RewriteRule {
public:
    std::string_view name() const override { return "pauli_algebra"; }
    std::optional<simplify::Rewrite> apply(ExprId id, const ExprPool& pool) const override;
};

class CliffordOrthogonal final : public simplify::RewriteRule {
public:
    std::string_view name() const override { return "clifford_orthogonal"; }
    std::optional<simplify::Rewrite> apply(ExprId id, const ExprPool& pool) const override;
};

simplify::RuleList pauli_rules();
simplify::RuleList clifford_orthogonal_rules();

}  // namespace quenlith::pattern
