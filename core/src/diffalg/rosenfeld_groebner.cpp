/*
 * Differentiates polynomial differential equations round after round and keeps a Gröbner basis of
 * what they generate, to tell whether the system contradicts itself. Expressions become
 * polynomials over one ranking of symbols, where a symbol's position is its exponent's position,
 * so every round must share that ranking. The loop ends on a nonzero constant in the basis, on a
 * round that adds nothing new, or at the round limit. Index reduction runs Pantelides first and
 * turns to this elimination only when the index is reported as too high.
 */
#include "diffalg/rosenfeld_groebner.hpp"

#include "base/hash_map.hpp"

#include <utility>

#include "base/panic.hpp"
#include "kernel/views.hpp"
#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/zpoly.hpp"
#include "solver/expr_to_poly.hpp"

namespace quenlith::diffalg {

namespace {

// Catches the exponent overflow alone: a WorkBoundExceeded passes through, and
// rosenfeld_groebner_core turns it into an error value. With `steps` null the basis does not draw
// on an elimination's shared budget.
std::vector<GbPoly> basis_of(std::vector<GbPoly> polys, MonomialOrder order, std::uint64_t* steps = nullptr) {
    try {
        return poly::groebner::buchberger(std::move(polys), order, steps);
    } catch (const poly::groebner::ExponentOverflow&) {
        // Time derivatives never raise a degree and reduction stays below
        // the least common multiples of the inputs' monomials, which the
        // conversion has already bounded.
        panic("rosenfeld_groebner: exponent overflow in a basis of bounded degree");
    }
}

std::expected<GbPoly, DiffAlgError> to_poly(ExprId e, const std::vector<ExprId>& ranking, const ExprPool& pool) {
    auto p = solver::expr_to_poly(e, ranking, ranking.size(), pool);
    if (!p) return std::unexpected(DiffAlgError::from_solver_error(solver::SolverError::not_polynomial(p.error())));
    return std::move(*p);
}

// Map keys cannot be changed in place, so the terms are rebuilt: for n = 4 the exponents (2, 1)
// become (2, 1, 0, 0). n must not be below p.n_vars, or resize would cut exponents off and terms
// could collide.
void pad_to(GbPoly& p, std::size_t n) {
    if (p.n_vars == n) return;
    std::map<poly::groebner::Monomial, mpq_class> terms;
    for (auto& [m, c] : p.terms) {
        poly::groebner::Monomial longer = m;
        longer.resize(n, 0);
        terms.emplace(std::move(longer), c);
    }
    p.terms = std::move(terms);
    p.n_vars = n;
}

// An inconsistent system leaves component_bases empty and final_basis unset; a consistent one has
// the same single basis in both. With `truncated` set, consistent means only that no contradiction
// showed up within the rounds taken.
RosenfeldGroebnerResult answer(DAE w, std::vector<GbPoly> g, MonomialOrder order, std::size_t rounds, bool truncated) {
    RosenfeldGroebnerResult r;
    r.working_dae = std::move(w);
    r.prolongation_rounds = rounds;
    r.truncated = truncated;
    r.consistent = !basis_has_nonzero_constant(g);
    if (r.consistent) {
        GroebnerBasis basis{std::move(g), order};
        r.component_bases.push_back(basis);
        r.final_basis = std::move(basis);
    }
    return r;
}

}  // namespace

void dae_collect_symbols(ExprId e, const ExprPool& pool, std::set<ExprId>& seen, std::vector<ExprId>& ranking) {
    // Pre-order by an explicit stack; `walked` keeps a shared subterm from
    // being walked twice.
    SafeHashSet<ExprId> walked{e};
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (kernel::is_symbol(pool, id) && seen.insert(id).second) ranking.push_back(id);
        std::vector<ExprId> kids = kernel::children_all(pool, id);
        // Pushed last to first, so that the first child is popped first: for children (x, y), x
        // enters the ranking before y.
        for (std::size_t k = kids.size(); k-- > 0;)
            if (walked.insert(kids[k]).second) stack.push_back(kids[k]);
    }
}

// Time comes first, then each variable followed by its derivative, then whatever else the
// equations mention. Variables x, y with derivatives dx, dy and a parameter a give t, x, dx, y,
// dy, a. A symbol listed twice, such as a derivative that is also a variable, keeps its first
// place.
std::vector<ExprId> dae_ranking(const DAE& dae, const std::vector<ExprId>& equations, const ExprPool& pool) {
    std::set<ExprId> seen;
    std::vector<ExprId> ranking;
    auto take = [&](ExprId id) {
        if (seen.insert(id).second) ranking.push_back(id);
    };
    take(dae.time_var);
    const std::size_t n = std::min(dae.variables.size(), dae.derivatives.size());
    for (std::size_t i = 0; i < n; ++i) {
        take(dae.variables[i]);
        take(dae.derivatives[i]);
    }
    for (ExprId e : equations) dae_collect_symbols(e, pool, seen, ranking);
    return ranking;
}

// A constant is a single term whose exponents are all zero. The polynomial 3 counts; x + 1 has two
// terms and the zero polynomial has none, so both are passed over. Such a constant in the ideal
// means that the polynomials have no common zero.
bool basis_has_nonzero_constant(const std::vector<GbPoly>& polys) {
    for (const GbPoly& p : polys) {
        if (p.terms.size() != 1) continue;
        const auto& [m, c] = *p.terms.begin();
        bool constant = true;
        for (std::uint32_t x : m) constant = constant && x == 0;
        if (constant && c != 0) return true;
    }
    return false;
}

// An empty vector is a successful answer meaning that the system has no solutions; an empty input
// is an error instead.
std::expected<std::vector<GroebnerBasis>, DiffAlgError> rg_component_bases(const std::vector<GbPoly>& polys,
                                                                          MonomialOrder order) {
    if (polys.empty()) return std::unexpected(DiffAlgError::empty_system());
    std::vector<GbPoly> g = basis_of(polys, order);
    if (basis_has_nonzero_constant(g)) return std::vector<GroebnerBasis>{};
    return std::vector<GroebnerBasis>{GroebnerBasis{std::move(g), order}};
}

namespace {

std::expected<RosenfeldGroebnerResult, DiffAlgError> eliminate(const DAE& dae, const ExprPool& pool,
                                                               MonomialOrder order, std::size_t max_prolong_rounds,
                                                               std::uint64_t& steps) {
    if (dae.variables.size() != dae.derivatives.size()) return std::unexpected(DiffAlgError::length_mismatch());
    if (dae.equations.empty()) return std::unexpected(DiffAlgError::empty_system());
    // The working copy gains the new variables and derivatives of each round. Its equations stay
    // the original ones: differentiated equations live only in `derived` and in the basis.
    DAE w = dae;
    std::vector<ExprId> ranking = dae_ranking(w, dae.equations, pool);
    std::vector<GbPoly> p;
    for (ExprId e : dae.equations) {
        auto q = to_poly(e, ranking, pool);
        if (!q) return std::unexpected(std::move(q.error()));
        p.push_back(std::move(*q));
    }
    // With no rounds allowed, no derivative has been tested against the basis, so the answer
    // counts as truncated.
    if (max_prolong_rounds == 0) return answer(std::move(w), basis_of(p, order, &steps), order, 0, true);
    std::size_t rounds = 0;
    // Only the latest derivatives are differentiated again, so round k works on the k-th
    // derivatives of the original equations.
    std::vector<ExprId> frontier = dae.equations;
    // The reduced basis of what is kept so far. Each round's basis is taken
    // from the last one and the kept derivatives, not from every polynomial
    // again: the ideal and so the reduced basis are the same, and the work
    // of the earlier rounds is not redone.
    std::vector<GbPoly> g = basis_of(std::move(p), order, &steps);
    while (true) {
        // Covers the starting basis and that of each round before the last; the result's defaults
        // already say inconsistent, not truncated and without bases.
        if (basis_has_nonzero_constant(g)) {
            RosenfeldGroebnerResult r;
            r.working_dae = std::move(w);
            r.prolongation_rounds = rounds;
            return r;
        }
        std::vector<ExprId> derived;
        for (ExprId e : frontier) {
            auto d = dae::dae_differentiate_equation(e, w.variables, w.derivatives, w.time_var, pool);
            if (!d) return std::unexpected(DiffAlgError::diff(std::move(d.error())));
            // Registered at once, because the next equation is differentiated against these same
            // two lists.
            dae::dae_register_derivatives(w.variables, w.derivatives, *d, pool);
            derived.push_back(*d);
        }
        // The ranking only grows: the previous ranking, then the symbols new
        // in this round. Every earlier exponent keeps its position, so the
        // old polynomials need only zeros for the new symbols; symbols
        // absent from every polynomial change none of the orders'
        // comparisons, so the padded basis is the basis of the padded set.
        std::vector<ExprId> all = dae.equations;
        all.insert(all.end(), derived.begin(), derived.end());
        // A fresh ranking cannot simply replace the old one: if t, x, dx, a gains ddx, dae_ranking
        // gives t, x, dx, ddx, a and would shift the exponent of a. Appending gives t, x, dx, a,
        // ddx.
        std::set<ExprId> known(ranking.begin(), ranking.end());
        for (ExprId s : dae_ranking(w, all, pool))
            if (known.insert(s).second) ranking.push_back(s);
        for (GbPoly& q : g) pad_to(q, ranking.size());
        std::vector<GbPoly> kept;
        for (ExprId e : derived) {
            auto q = to_poly(e, ranking, pool);
            if (!q) return std::unexpected(std::move(q.error()));
            // g is a Gröbner basis, so a zero remainder means that the derivative already lies in
            // its ideal and adds nothing. This needs g padded to the current ranking and built for
            // the same order.
            if (!GbPoly::reduce_by(*q, g, order).is_zero()) kept.push_back(std::move(*q));
        }
        // The system is saturated. `rounds` leaves this round out, although w already holds the
        // derivatives registered in it.
        if (kept.empty()) return answer(std::move(w), std::move(g), order, rounds, false);
        for (GbPoly& q : kept) g.push_back(std::move(q));
        g = basis_of(std::move(g), order, &steps);
        // With a limit of 1, a first round that keeps any derivative ends here, reported as
        // truncated without testing whether a second would add more. The new basis may hold a
        // constant, which answer() checks for.
        if (rounds + 1 == max_prolong_rounds) return answer(std::move(w), std::move(g), order, max_prolong_rounds, true);
        ++rounds;
        frontier = std::move(derived);
    }
}

}  // namespace

std::expected<RosenfeldGroebnerResult, DiffAlgError> rosenfeld_groebner_core(const DAE& dae, const ExprPool& pool,
                                                                             MonomialOrder order,
                                                                             std::size_t max_prolong_rounds) {
    // The bases of all rounds together spend from one budget of reduction
    // steps; past it, or past the Gröbner layer's storage bound, the
    // elimination ends with the bound's error: nothing is decided.
    std::uint64_t steps = kMaxEliminationSteps;
    try {
        return eliminate(dae, pool, order, max_prolong_rounds, steps);
    } catch (const poly::groebner::WorkBoundExceeded& w) {
        // A spent step budget is reported as the limit for the whole elimination, the storage
        // bound with the limit the exception carries.
        if (w.bound == poly::groebner::WorkBoundExceeded::Bound::ReductionSteps) return std::unexpected(DiffAlgError::work_bound(kMaxEliminationSteps, w.what));
        return std::unexpected(DiffAlgError::work_bound(w.limit, w.what));
    }
}

std::expected<RosenfeldGroebnerResult, DiffAlgError> rosenfeld_groebner_default(const DAE& dae, const ExprPool& pool,
                                                                                MonomialOrder order) {
    return rosenfeld_groebner_core(dae, pool, order, kDefaultProlongRounds);
}

// The reference points into `value`, so it must not outlive this object or a reassignment of it.
const DAE& DaeIndexReduction::dae() const {
    if (const auto* p = std::get_if<dae::PantelidesResult>(&value)) return p->dae;
    return std::get<RosenfeldGroebnerResult>(value).working_dae;
}

// A fallback result is returned as a success even when it is inconsistent or truncated, so callers
// must read those flags.
std::expected<DaeIndexReduction, dae::DaeError> dae_index_reduce(const DAE& dae, const ExprPool& pool,
                                                                 MonomialOrder order) {
    auto r = dae::pantelides(dae, pool);
    if (r) return DaeIndexReduction{std::move(*r)};
    if (r.error().kind != dae::DaeError::Kind::IndexTooHigh) return std::unexpected(std::move(r.error()));
    auto rg = rosenfeld_groebner_core(dae, pool, order, kDefaultProlongRounds);
    if (rg) return DaeIndexReduction{std::move(*rg)};
    // WorkBound passes on its display text, since its message holds only what the limit counts;
    // for the two kinds that break out, the message is already the wrapped error's text.
    switch (rg.error().kind) {
        case DiffAlgError::Kind::EmptySystem: return std::unexpected(dae::DaeError::structurally_inconsistent());
        case DiffAlgError::Kind::LengthMismatch: return std::unexpected(dae::DaeError::length_mismatch());
        case DiffAlgError::Kind::WorkBound:
            return std::unexpected(dae::DaeError::elimination_work_bound(rg.error().display()));
        case DiffAlgError::Kind::Diff:
        case DiffAlgError::Kind::NotPolynomial: break;
    }
    return std::unexpected(dae::DaeError::diff(std::move(rg.error().message)));
}

}  // namespace quenlith::diffalg
