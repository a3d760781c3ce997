#pragma once

// Cylindrical algebraic decomposition in its exposed steps (projection and
// lifting), and the decision of sentences with one quantified real variable
// by evaluating the body at the sample points of the line.

#include <gmpxx.h>

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "logic/formula.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "real/errors.hpp"

namespace quenlith::real {

using kernel::ExprId;
using kernel::ExprPool;
using logic::Formula;

template <class T>
using CadResult = std::expected<T, CadError>;

CadResult<std::vector<ExprId>> cad_project(const ExprPool& pool, std::span<const ExprId> polys, ExprId elim_var);
CadResult<std::vector<poly::RootInterval>> cad_lift(const ExprPool& pool, std::span<const ExprId> polys,
                                                    ExprId main_var);
// A polynomial whose real roots are exactly the distinct real roots of the
// (non-zero) inputs; the constant 1 for none.
poly::UniPoly combined_squarefree(std::span<const poly::UniPoly> polys, ExprId var);

// lhs − rhs as the sum of lhs and (−1)·rhs, unsimplified.
ExprId relation_difference(const ExprPool& pool, ExprId lhs, ExprId rhs);
CadResult<std::vector<ExprId>> atom_polynomial(const ExprPool& pool, kernel::PredicateKind kind,
                                               const std::vector<ExprId>& args);
CadResult<std::vector<ExprId>> collect_qf_atoms(const ExprPool& pool, const Formula& body);
CadResult<bool> eval_atom_at_sample(const ExprPool& pool, ExprId var, const Formula& body, const mpq_class& v);
// The truth of the body at the one root ξ of the square-free s in iv, exact:
// an atom's polynomial p vanishes at ξ exactly when gcd(s, p) has a root in
// iv; otherwise iv is narrowed until p has no root left in it, and p's sign
// anywhere in it is its sign at ξ. When every root of every atom polynomial
// is a root of s (combined_squarefree of them), no narrowing is needed.
CadResult<bool> refine_sample(const ExprPool& pool, ExprId var, const Formula& body, const poly::RootInterval& iv,
                              const poly::UniPoly& s);
// Whether g has a root at the root sample iv: at lo for lo = hi, else
// strictly between the ends (where an isolating interval keeps its root).
CadResult<bool> root_in_interval(const poly::UniPoly& g, const poly::RootInterval& iv);
mpq_class rational_midpoint(const mpq_class& a, const mpq_class& b);

struct Decision {
    bool truth = false;
    // A rational value of the bound variable that satisfies the body; none
    // when only irrational values do (and for universal sentences).
    std::optional<std::pair<ExprId, mpq_class>> witness;
};

CadResult<Decision> decide(const ExprPool& pool, ExprId id);
CadResult<Decision> decide_sentence(const ExprPool& pool, const Formula& f);
CadResult<Decision> qe_one_var(const ExprPool& pool, ExprId var, Formula body);

}  // namespace quenlith::real
