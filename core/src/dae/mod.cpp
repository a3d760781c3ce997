/*
 * Reduces a DAE by matching equations to variable/derivative pairs and differentiating the
 * equations left over, round after round. In pantelides, PairIndex turns the symbols an equation
 * reaches into pair indices, pantelides_augment_path matches on those, differentiate builds the
 * total time derivative of each unmatched equation, and register_with appends the pairs it calls
 * for. The variable list, the derivative list and the PairIndex must grow in step, because the
 * index stores positions in both lists. The dae_ functions expose the single steps to other
 * callers.
 */
#include "dae/mod.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"

namespace quenlith::dae {

namespace {

using IdSet = absl::flat_hash_set<ExprId>;

// Depth-first walk in which an id is pushed only on its first insertion, so a shared subexpression
// is expanded once. The result includes e itself.
IdSet reachable_set(ExprId e, const ExprPool& pool) {
    IdSet seen{e};
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        for (ExprId k : kernel::children_all(pool, id))
            if (seen.insert(k).second) stack.push_back(k);
    }
    return seen;
}

// Where each id sits among the pairs, so that the incidence of an equation
// costs its own size and not the length of the variable list.
class PairIndex {
public:
    // Each variable enters vars_, but only complete pairs get an index when the lists differ in
    // length.
    PairIndex(const std::vector<ExprId>& variables, const std::vector<ExprId>& derivatives) {
        for (ExprId v : variables) vars_.insert(v);
        const std::size_t n = std::min(variables.size(), derivatives.size());
        for (std::size_t i = 0; i < n; ++i) add_pair(i, variables[i], derivatives[i]);
    }
    // An id can belong to several pairs, hence the lists. With pairs 0 = (x, x') and 1 = (x',
    // x''), x' is the derivative of 0 and the variable of 1, so an equation holding just x' is
    // incident to both.
    void add_pair(std::size_t i, ExprId var, ExprId deriv) {
        vars_.insert(var);
        by_var_[var].push_back(i);
        by_deriv_[deriv].push_back(i);
    }
    bool is_variable(ExprId id) const { return vars_.contains(id); }
    // The increasing pair indices whose variable or derivative is reached.
    std::vector<std::size_t> incident(const IdSet& reach) const {
        std::vector<std::size_t> out;
        for (ExprId id : reach) {
            if (auto it = by_var_.find(id); it != by_var_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
            if (auto it = by_deriv_.find(id); it != by_deriv_.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
        }
        // The hash set yields ids in no fixed order, and a pair is found twice when both its
        // members are reached. Sorting must come first, since unique drops only adjacent repeats.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // Ignores pairs reached through their variable alone; register_with needs those whose
    // derivative occurs.
    std::vector<std::size_t> with_derivative_in(const IdSet& reach) const {
        std::vector<std::size_t> out;
        for (ExprId id : reach)
            if (auto it = by_deriv_.find(id); it != by_deriv_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    IdSet vars_;
    absl::flat_hash_map<ExprId, std::vector<std::size_t>> by_var_;
    absl::flat_hash_map<ExprId, std::vector<std::size_t>> by_deriv_;
};

ExprId derivative_symbol(ExprId e, const ExprPool& pool) {
    return pool.symbol_owned(dae_derivative_name(e, pool), kernel::Domain::Real);
}

// Total time derivative by the chain rule: ∂f/∂t, plus ∂f/∂x[i]·xd[i] for the incident pairs, plus
// a term for derivatives that are not variables themselves. For f = x·x − t and the pair (x, x')
// the partials are −1 and 2·x, giving 2·x·x' − 1. The first partial that fails ends the work and
// its text is returned.
std::expected<ExprId, std::string> differentiate(ExprId f, const std::vector<ExprId>& x, const std::vector<ExprId>& xd,
                                                 ExprId t, const PairIndex& index, const ExprPool& pool) {
    const ExprId zero = pool.integer(0);
    std::vector<ExprId> terms;
    auto partial = [&](ExprId var) -> std::expected<ExprId, std::string> {
        auto g = diff::diff(f, var, pool);
        if (!g) return std::unexpected(g.error().display());
        return g->value;
    };
    auto g = partial(t);
    if (!g) return g;
    if (*g != zero) terms.push_back(*g);
    // A pair whose variable and derivative are both absent from f adds two
    // zero partials, so only the incident pairs are differentiated.
    const IdSet reach = reachable_set(f, pool);
    for (std::size_t i : index.incident(reach)) {
        if (reach.contains(x[i])) {
            auto gi = partial(x[i]);
            if (!gi) return gi;
            if (*gi != zero) terms.push_back(pool.mul({*gi, xd[i]}));
        }
        // A derivative that is also a variable has a pair of its own, whose pass already adds this
        // term; without the test it would be counted twice.
        if (!index.is_variable(xd[i]) && reach.contains(xd[i])) {
            auto h = partial(xd[i]);
            if (!h) return h;
            if (*h != zero) terms.push_back(pool.mul({*h, derivative_symbol(xd[i], pool)}));
        }
    }
    if (terms.empty()) return simplify::simplify(zero, pool).value;
    if (terms.size() == 1) return simplify::simplify(terms[0], pool).value;
    // Ordering by id makes the operand order of the sum independent of the order of the pairs.
    std::sort(terms.begin(), terms.end());
    return simplify::simplify(pool.add(std::move(terms)), pool).value;
}

// Turns derivatives occurring in e into variables: for the pair (x, dx/dt) and an e holding dx/dt,
// it appends (dx/dt, ddx/dt/dt).
void register_with(std::vector<ExprId>& x, std::vector<ExprId>& xd, ExprId e, PairIndex& index, const ExprPool& pool) {
    const std::size_t original = x.size();
    for (std::size_t i : index.with_derivative_in(reachable_set(e, pool))) {
        if (i >= original) continue;
        // Copied, not referenced, because the push_back on xd below may reallocate it.
        const ExprId d = xd[i];
        if (index.is_variable(d)) continue;
        x.push_back(d);
        xd.push_back(derivative_symbol(d, pool));
        // Keeps the index in step with the lists, and makes is_variable true for d, so a second
        // pair with the same derivative does not append it again.
        index.add_pair(x.size() - 1, x.back(), xd.back());
    }
}

}  // namespace

// Sorted so that callers don't see the hash set's order.
std::vector<ExprId> dae_reachable(ExprId e, const ExprPool& pool) {
    IdSet s = reachable_set(e, pool);
    std::vector<ExprId> out(s.begin(), s.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Holds also when a and b are the same id, and stops as soon as b is taken off the stack.
bool dae_expr_contains(ExprId a, ExprId b, const ExprPool& pool) {
    IdSet seen{a};
    std::vector<ExprId> stack{a};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (id == b) return true;
        for (ExprId k : kernel::children_all(pool, id))
            if (seen.insert(k).second) stack.push_back(k);
    }
    return false;
}

// Starts from the children, so a being b is not enough by itself.
bool dae_any_child_contains(ExprId a, ExprId b, const ExprPool& pool) {
    for (ExprId k : kernel::children_all(pool, a))
        if (dae_expr_contains(k, b, pool)) return true;
    return false;
}

bool dae_incident(ExprId e, ExprId var, ExprId deriv, const ExprPool& pool) {
    return dae_expr_contains(e, var, pool) || dae_expr_contains(e, deriv, pool);
}

// An expression that is not a symbol has no name to build on and yields the placeholder text.
std::string dae_derivative_name(ExprId e, const ExprPool& pool) {
    auto name = kernel::symbol_name_opt(pool, e);
    return name ? fmt::format("d{}/dt", *name) : std::string("d?/dt");
}

std::string DAE::fmt(const DAE& dae, const ExprPool& pool) {
    std::string out;
    for (std::size_t i = 0; i < dae.equations.size(); ++i) {
        if (i > 0) out += '\n';
        out += fmt::format("  {} = 0", kernel::display(pool, dae.equations[i]));
    }
    return out;
}

// Rows are equations and columns are variables; a column without a paired derivative stays false.
std::vector<std::vector<bool>> DAE::incidence_matrix(const DAE& dae, const ExprPool& pool) {
    std::vector<std::vector<bool>> m(dae.equations.size(), std::vector<bool>(dae.variables.size(), false));
    const std::size_t n = std::min(dae.variables.size(), dae.derivatives.size());
    for (std::size_t e = 0; e < dae.equations.size(); ++e) {
        const IdSet reach = reachable_set(dae.equations[e], pool);
        for (std::size_t i = 0; i < n; ++i)
            m[e][i] = reach.contains(dae.variables[i]) || reach.contains(dae.derivatives[i]);
    }
    return m;
}

void DAE::register_derivatives(DAE& dae, ExprId equation, const ExprPool& pool) {
    dae_register_derivatives(dae.variables, dae.derivatives, equation, pool);
}

// Tries to give equation e0 a pair, moving earlier assignments along if needed. Suppose equation 0
// can use pairs 0 and 1 and holds 0, and equation 1 can use only 0. Starting from 1, the search
// goes through pair 0 to equation 0, finds pair 1 free, and ends with pair 1 given to 0 and pair 0
// to 1. On failure var_match is unchanged.
bool pantelides_augment_path(std::size_t e0, const std::vector<std::vector<std::size_t>>& adjacency,
                             std::vector<std::optional<std::size_t>>& var_match, std::vector<std::size_t>& visited,
                             std::size_t stamp) {
    // An explicit stack: a path can run through every equation.
    struct Frame {
        std::size_t equation;
        // Kept in the frame so that the scan resumes after a dead end instead of starting over.
        std::size_t next = 0;
    };
    std::vector<Frame> stack{{e0}};
    std::vector<std::size_t> via;  // via[k]: the pair that led from frame k to frame k + 1
    while (!stack.empty()) {
        const std::size_t e = stack.back().equation;
        const auto& adj = adjacency[e];
        bool descended = false;
        while (stack.back().next < adj.size()) {
            const std::size_t i = adj[stack.back().next++];
            if (visited[i] == stamp) continue;
            // Marked for the whole search, not just the current path, so a pair that led nowhere
            // is not tried again.
            visited[i] = stamp;
            if (!var_match[i]) {
                var_match[i] = e;
                // Shifts the path: each pair passed through now belongs to the equation that
                // reached it, not to the one that held it.
                for (std::size_t k = via.size(); k-- > 0;) var_match[via[k]] = stack[k].equation;
                return true;
            }
            via.push_back(i);
            stack.push_back({*var_match[i]});
            descended = true;
            break;
        }
        if (descended) continue;
        stack.pop_back();
        // via holds one entry fewer than stack, so popping the root frame finds it empty.
        if (!via.empty()) via.pop_back();
    }
    return false;
}

std::expected<ExprId, std::string> dae_differentiate_equation(ExprId equation, const std::vector<ExprId>& variables,
                                                              const std::vector<ExprId>& derivatives, ExprId time_var,
                                                              const ExprPool& pool) {
    return differentiate(equation, variables, derivatives, time_var, PairIndex(variables, derivatives), pool);
}

void dae_register_derivatives(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId equation,
                              const ExprPool& pool) {
    // Positions are shared between the two lists, so unequal lengths leave no valid pairing to
    // extend.
    if (variables.size() != derivatives.size()) panic("dae_register_derivatives: unpaired variables");
    PairIndex index(variables, derivatives);
    register_with(variables, derivatives, equation, index, pool);
}

std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, const ExprPool& pool) {
    if (dae.variables.size() != dae.derivatives.size()) return std::unexpected(DaeError::length_mismatch());
    std::vector<ExprId> eqs = dae.equations;
    std::vector<ExprId> x = dae.variables;
    std::vector<ExprId> xd = dae.derivatives;
    std::vector<std::size_t> counts(eqs.size(), 0);
    std::size_t rounds = 0;
    std::size_t steps = 0;
    PairIndex index(x, xd);
    while (true) {
        std::vector<std::vector<std::size_t>> adjacency;
        adjacency.reserve(eqs.size());
        // Adjacency and matching are rebuilt each round, because both the equations and the pairs
        // may have grown.
        for (ExprId e : eqs) adjacency.push_back(index.incident(reachable_set(e, pool)));
        std::vector<std::optional<std::size_t>> var_match(x.size());
        std::vector<std::size_t> visited(x.size(), 0);
        // The stamp e + 1 differs for each search and is never the initial 0, so visited needs no
        // clearing between searches.
        for (std::size_t e = 0; e < eqs.size(); ++e) pantelides_augment_path(e, adjacency, var_match, visited, e + 1);
        std::vector<bool> matched(eqs.size(), false);
        for (const auto& m : var_match)
            if (m) matched[*m] = true;
        std::vector<std::size_t> unmatched;
        for (std::size_t e = 0; e < eqs.size(); ++e)
            if (!matched[e]) unmatched.push_back(e);
        // Each equation has a pair of its own, so the system is returned with the number of rounds
        // as its index.
        if (unmatched.empty()) {
            DAE out{rounds, std::move(eqs), std::move(x), std::move(xd), dae.time_var};
            return PantelidesResult{std::move(out), std::move(counts), steps};
        }
        ++rounds;
        steps += unmatched.size();
        // New equations go to the back, so the indices in unmatched stay valid, and the
        // differentiated originals remain in the system.
        for (std::size_t u : unmatched) {
            auto d = differentiate(eqs[u], x, xd, dae.time_var, index, pool);
            if (!d) return std::unexpected(DaeError::diff(std::move(d.error())));
            eqs.push_back(*d);
            // Counts accumulate along a chain: an input equation's derivative has 1, and that
            // derivative's own derivative has 2.
            counts.push_back(counts[u] + 1);
            // Registered at once, so the next equation differentiated in this round already sees
            // the new pairs.
            register_with(x, xd, *d, index, pool);
        }
        // Bounds the loop, as differentiating alone need not ever lead to a full matching.
        if (rounds >= kMaxPantelidesRounds) return std::unexpected(DaeError::index_too_high());
    }
}

}  // namespace quenlith::dae
