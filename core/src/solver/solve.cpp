/*
 * Solves polynomial equations by computing a lexicographic Gröbner basis and reading values off it
 * as expressions. Back substitution keeps a list of partial points and gives each of them one more
 * variable per pass, solving a linear or quadratic polynomial whose coefficients are built from
 * the values found so far. Polynomials that served no such step are checked at the end. If the
 * basis cannot be followed this way, solve_by_chains repeats the substitution on each triangular
 * chain, and the basis itself is the last resort.
 */
#include "solver/solve.hpp"

#include <string>
#include <utility>

#include "kernel/display.hpp"
#include "solver/expr_to_poly.hpp"
#include "solver/regular_chains.hpp"
#include "zero/zero.hpp"

namespace quenlith::solver {

namespace {

using kernel::ExprId;
using kernel::ExprPool;
using poly::groebner::GbPoly;
using poly::groebner::GroebnerBasis;
using poly::groebner::MonomialOrder;

bool occurs(const GbPoly& p, std::size_t v) {
    for (const auto& [e, c] : p.terms)
        if (v < e.size() && e[v] != 0) return true;
    return false;
}

// The one variable of p that a leaves unassigned, when there is exactly one.
std::optional<std::size_t> single_unassigned(const GbPoly& p, const Assignment& a) {
    std::optional<std::size_t> found;
    // A variable counts as present if it has a nonzero exponent in some term, even where the
    // values already assigned would make its coefficient vanish.
    for (std::size_t v = 0; v < a.size(); ++v) {
        if (a[v] || !occurs(p, v)) continue;
        if (found) return std::nullopt;
        found = v;
    }
    return found;
}

struct Branch {
    Assignment values;
    // The polynomials this branch has solved: its values satisfy them by
    // construction, so only the others need checking at the end.
    std::vector<bool> used;
};

using Outcome = std::expected<BackSubstitution, SolverError>;

Outcome result(auto v) { return BackSubstitution{std::move(v)}; }

SolveOutcome basis_answer(GroebnerBasis b) { return SolveOutcome{SolveOutcome::Basis{std::move(b)}}; }

// A basis the direct reading could not follow, or that degenerated, is
// read chain by chain through the triangular decomposition; the basis is
// the answer whenever a chain cannot be read to finitely many points.
std::expected<SolveOutcome, SolverError> solve_by_chains(GroebnerBasis b, std::span<const ExprId> vars,
                                                         const ExprPool& pool) {
    std::vector<std::string> names;
    names.reserve(vars.size());
    for (ExprId v : vars) names.push_back(kernel::display(pool, v));
    // This works on a copy of the polynomials, since b must stay whole as the fallback answer.
    auto chains = triangularize_polys(b.polys, names);
    if (!chains || chains->empty()) return basis_answer(std::move(b));
    std::vector<Solution> all;
    for (const RegularChain& c : *chains) {
        auto r = back_substitute(c.polys, vars, pool);
        if (!r) return std::unexpected(r.error());
        auto* s = std::get_if<BackSubstitution::Solutions>(&r->value);
        // One chain without a list of points gives up the reading of them all, as a partial list
        // would pass for the full answer. The limit applies to the total over the chains, not to
        // each one.
        if (!s || all.size() + s->solutions.size() > kMaxSolveBranches) return basis_answer(std::move(b));
        for (auto& sol : s->solutions) all.push_back(std::move(sol));
    }
    return SolveOutcome{SolveOutcome::Solutions{std::move(all)}};
}

ZeroTest in_solver_terms(zero::ZeroAnswer a) {
    switch (a) {
        case zero::ZeroAnswer::Zero: return ZeroTest::Zero;
        case zero::ZeroAnswer::NonZero: return ZeroTest::Nonzero;
        case zero::ZeroAnswer::Unknown: break;
    }
    return ZeroTest::Undecided;
}

}  // namespace

ZeroTest zero_test(ExprId e, const ExprPool& pool) { return in_solver_terms(zero::decide_zero(e, pool)); }

ExprId expr_neg(ExprId a, const ExprPool& pool) { return pool.mul({pool.integer(-1), a}); }

// The quotient is written a * b^-1 with no test of b. The caller must know that b is nonzero, as
// back_substitute does from its check of the leading coefficient.
ExprId expr_div(ExprId a, ExprId b, const ExprPool& pool) {
    return pool.mul({a, pool.pow(b, pool.integer(-1))});
}

ExprId coefficient_expr(const GbPoly& p, std::size_t v, std::uint32_t k, std::span<const ExprId> vars,
                        const Assignment& a, const ExprPool& pool) {
    std::vector<ExprId> terms;
    for (const auto& [e, c] : p.terms) {
        // Exponents past the end of a monomial count as 0. So a v beyond the last variable, with k
        // = 0, selects every term and yields the whole polynomial at the assigned values, which is
        // how back_substitute checks its points.
        if ((v < e.size() ? e[v] : 0) != k) continue;
        std::vector<ExprId> factors;
        // A coefficient of 1 is left out, so an empty factor list below stands for 1. In 3*x0^2*x1
        // + x1 - 5 with x0 = 2, the coefficient of x1 is built from the terms 3 * 2^2 and 1.
        if (c != 1)
            factors.push_back(pool.number(c));
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (i == v || e[i] == 0) continue;
            if (i >= vars.size()) panic("coefficient_expr: exponent beyond the variable list");
            ExprId value = i < a.size() && a[i] ? *a[i] : vars[i];
            // Exponents are 32-bit unsigned; the kernel's integer is signed.
            factors.push_back(e[i] == 1 ? value : pool.pow(value, pool.integer_big(mpz_class(e[i]))));
        }
        if (factors.empty())
            terms.push_back(pool.integer(1));
        else if (factors.size() == 1)
            terms.push_back(factors[0]);
        else
            terms.push_back(pool.mul(std::move(factors)));
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

std::vector<Solution> finalize_assignments(std::vector<Assignment> assignments) {
    std::vector<Solution> out;
    out.reserve(assignments.size());
    for (const Assignment& a : assignments) {
        Solution s;
        s.reserve(a.size());
        for (const auto& v : a) {
            // Callers may pass only complete assignments; back_substitute does so after its n
            // passes.
            if (!v) panic("all vars assigned");
            s.push_back(*v);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::expected<BackSubstitution, SolverError> back_substitute(std::span<const GbPoly> polys,
                                                             std::span<const ExprId> vars, const ExprPool& pool) {
    const std::size_t n = vars.size();
    if (n == 0) return result(BackSubstitution::Solutions{{Solution{}}});
    const ExprId zero = pool.integer(0);
    // One decider for the call: the branches share their coefficients'
    // sub-expressions.
    zero::ZeroDecider decider(pool);
    auto decide = [&](ExprId e) { return in_solver_terms(decider.decide(e)); };
    std::vector<Branch> current{Branch{Assignment(n), std::vector<bool>(polys.size(), false)}};
    // Each pass assigns exactly one variable in every branch it carries on, so the branches left
    // after n passes are complete.
    for (std::size_t pass = 0; pass < n; ++pass) {
        std::vector<Branch> next;
        for (const Branch& br : current) {
            std::optional<std::size_t> pick, var;
            // For x0 - x1 and x1^2 - 2 the first pass skips x0 - x1, which has two open variables,
            // and solves for x1; the second then finds only x0 open. A solved polynomial has no
            // open variable left and is not picked again.
            for (std::size_t i = 0; i < polys.size() && !pick; ++i)
                if ((var = single_unassigned(polys[i], br.values))) pick = i;
            if (!pick) return result(BackSubstitution::NotTriangular{});
            const GbPoly& p = polys[*pick];
            const std::size_t v = *var;
            const std::uint32_t d = p.degree_in(v);
            // The degree is judged before the coefficients are known, so a cubic is refused even
            // if its leading coefficient would vanish at this branch.
            if (d > 2) return std::unexpected(SolverError::unsupported_degree(d));
            std::vector<ExprId> c;
            for (std::uint32_t k = 0; k <= d; ++k) c.push_back(coefficient_expr(p, v, k, vars, br.values, pool));
            // The degree can drop at the assigned values: x1*x0^2 + x0 - 3 is linear in x0 once x1
            // is the literal 0, and its root is 3. Comparing ids finds just that literal zero.
            std::uint32_t eff = d;
            while (eff > 0 && c[eff] == zero) --eff;
            if (eff == 0) continue;
            // A zero in another form, such as sqrt(2)^2 - 2, is left to the decider. Going on only
            // after Nonzero keeps the divisors c[1] and 2*c[2] below from being zero.
            if (decide(c[eff]) != ZeroTest::Nonzero) return result(BackSubstitution::Degenerate{});
            auto extend = [&](ExprId root) {
                Branch b = br;
                b.values[v] = root;
                b.used[*pick] = true;
                next.push_back(std::move(b));
            };
            if (eff == 2) {
                // For x1^2 - 2 the discriminant is 0 - 4*1*(-2) = 8 and w is 2, giving (0 ±
                // sqrt(8))/2. Its sign is not tested: x^2 + 1 gives -4 and two values that contain
                // sqrt(-4).
                ExprId disc = pool.add({pool.pow(c[1], pool.integer(2)),
                                        expr_neg(pool.mul({pool.integer(4), c[2], c[0]}), pool)});
                ExprId w = pool.mul({pool.integer(2), c[2]});
                // A discriminant decided zero is a double root: one value,
                // not the two equal ones of ±sqrt(0).
                if (decide(disc) == ZeroTest::Zero) {
                    extend(expr_div(expr_neg(c[1], pool), w, pool));
                } else {
                    ExprId s = pool.func(kernel::Head::Sqrt, {disc});
                    extend(expr_div(pool.add({expr_neg(c[1], pool), s}), w, pool));
                    extend(expr_div(pool.add({expr_neg(c[1], pool), expr_neg(s, pool)}), w, pool));
                }
            } else {
                extend(expr_div(expr_neg(c[0], pool), c[1], pool));
            }
            // Twelve doublings reach 4096 and still pass; a thirteenth ends the call as
            // Degenerate, which sends solve on to the chains.
            if (next.size() > kMaxSolveBranches) return result(BackSubstitution::Degenerate{});
        }
        if (next.empty()) return result(BackSubstitution::Inconsistent{});
        current = std::move(next);
    }
    // A polynomial no pass solved may still fail at a point the others
    // allow: keep only the points that satisfy it.
    std::vector<Assignment> kept;
    for (Branch& br : current) {
        bool holds = true;
        for (std::size_t i = 0; i < polys.size() && holds; ++i) {
            if (br.used[i]) continue;
            // With x1^2 - 1, x0 - 1 and x0*x1 - 1 the third is never used to solve. At x1 = -1 it
            // comes to -2 and the point is dropped; at x1 = 1 it is 0 and the point stays.
            switch (decide(coefficient_expr(polys[i], n, 0, vars, br.values, pool))) {
                case ZeroTest::Zero: break;
                case ZeroTest::Nonzero: holds = false; break;
                // A point that can be neither confirmed nor ruled out ends the whole call, so no
                // unproved point is returned.
                case ZeroTest::Undecided: return result(BackSubstitution::Degenerate{});
            }
        }
        if (holds) kept.push_back(std::move(br.values));
    }
    if (kept.empty()) return result(BackSubstitution::Inconsistent{});
    return result(BackSubstitution::Solutions{finalize_assignments(std::move(kept))});
}

std::expected<SolveOutcome, SolverError> solve(std::vector<ExprId> equations, std::vector<ExprId> vars,
                                               const ExprPool& pool) {
    const std::size_t n = vars.size();
    std::vector<GbPoly> polys;
    polys.reserve(equations.size());
    for (ExprId e : equations) {
        auto p = expr_to_poly(e, vars, n, pool);
        if (!p) return std::unexpected(equation_error(e, vars, std::move(p.error()), pool));
        polys.push_back(std::move(*p));
    }
    auto basis = GroebnerBasis::compute_lex_via_fglm(std::move(polys));
    if (!basis) return std::unexpected(SolverError::groebner_limit(basis.error().display()));
    // This test has to come before back_substitute, which finds no variable to solve for in {1}
    // and would answer NotTriangular, or one empty point if there are no variables.
    if (is_inconsistent(basis->polys, n)) return SolveOutcome{SolveOutcome::Inconsistent{}};
    auto r = back_substitute(basis->polys, vars, pool);
    // An unsupported degree ends here as an error; the chains are tried only for NotTriangular and
    // Degenerate.
    if (!r) return std::unexpected(r.error());
    if (auto* s = std::get_if<BackSubstitution::Solutions>(&r->value))
        return SolveOutcome{SolveOutcome::Solutions{std::move(s->solutions)}};
    if (std::holds_alternative<BackSubstitution::Inconsistent>(r->value))
        return SolveOutcome{SolveOutcome::Inconsistent{}};
    return solve_by_chains(std::move(*basis), vars, pool);
}

}  // namespace quenlith::solver
