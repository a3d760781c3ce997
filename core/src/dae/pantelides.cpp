#include "dae/pantelides.hpp"

#include "base/hash_map.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"

namespace quenlith::dae {

namespace {

using IdSet = SafeHashSet<ExprId>;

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

ExprId derivative_symbol(ExprId e, const ExprPool& pool) {
    return pool.symbol_owned(dae_derivative_name(e, pool), kernel::Domain::Real);
}

// Where each id sits among the pairs, so that the incidence of an equation
// costs its own size and not the length of the variable list.
class PairIndex {
public:
    PairIndex(const std::vector<ExprId>& variables, const std::vector<ExprId>& derivatives, const ExprPool& pool)
        : pool_(pool) {
        for (ExprId v : variables) vars_.insert(v);
        const std::size_t n = std::min(variables.size(), derivatives.size());
        for (std::size_t i = 0; i < n; ++i) add_pair(i, variables[i], derivatives[i]);
    }
    void add_pair(std::size_t i, ExprId var, ExprId deriv) {
        vars_.insert(var);
        by_var_[var].push_back(i);
        by_deriv_[deriv].push_back(i);
        by_next_[derivative_symbol(deriv, pool_)].push_back(i);
    }
    bool is_variable(ExprId id) const { return vars_.contains(id); }
    // The first pair whose variable is id.
    std::optional<std::size_t> pair_of_variable(ExprId id) const {
        auto it = by_var_.find(id);
        if (it == by_var_.end()) return std::nullopt;
        return it->second.front();
    }
    // The increasing pair indices whose variable or derivative is reached.
    std::vector<std::size_t> incident(const IdSet& reach) const {
        std::vector<std::size_t> out;
        for (ExprId id : reach) {
            append(out, by_var_, id);
            append(out, by_deriv_, id);
        }
        return sorted(std::move(out));
    }
    // The increasing pair indices whose derivative is reached, or the
    // symbol that the chain rule writes for that derivative's derivative: a
    // derivative of x' − u holds x'' but not x', and x' must become a
    // variable all the same, or x'' would be a constant to the next
    // differentiation.
    std::vector<std::size_t> with_derivative_in(const IdSet& reach) const {
        std::vector<std::size_t> out;
        for (ExprId id : reach) {
            append(out, by_deriv_, id);
            append(out, by_next_, id);
        }
        return sorted(std::move(out));
    }

private:
    using Map = SafeHashMap<ExprId, std::vector<std::size_t>>;
    static void append(std::vector<std::size_t>& out, const Map& m, ExprId id) {
        if (auto it = m.find(id); it != m.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    static std::vector<std::size_t> sorted(std::vector<std::size_t> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }

    const ExprPool& pool_;
    IdSet vars_;
    Map by_var_;
    Map by_deriv_;
    Map by_next_;
};

std::expected<ExprId, std::string> differentiate(ExprId f, const std::vector<ExprId>& x, const std::vector<ExprId>& xd,
                                                 ExprId t, const PairIndex& index, const ExprPool& pool) {
    const ExprId zero = pool.integer(0);
    std::vector<ExprId> terms;
    auto partial = [&](ExprId var) -> std::expected<ExprId, std::string> {
        auto g = diff::diff(f, var, pool);
        if (!g) return std::unexpected(g.error().display());
        return g->value;
    };
    auto nonzero = [&](ExprId g) { return g != zero; };
    auto g = partial(t);
    if (!g) return g;
    if (nonzero(*g)) terms.push_back(*g);
    // A pair whose variable and derivative are both absent from f adds two
    // zero partials, so only the incident pairs are differentiated.
    const IdSet reach = reachable_set(f, pool);
    for (std::size_t i : index.incident(reach)) {
        if (reach.contains(x[i])) {
            auto gi = partial(x[i]);
            if (!gi) return gi;
            if (nonzero(*gi)) terms.push_back(pool.mul({*gi, xd[i]}));
        }
        if (!index.is_variable(xd[i]) && reach.contains(xd[i])) {
            auto h = partial(xd[i]);
            if (!h) return h;
            if (nonzero(*h)) terms.push_back(pool.mul({*h, derivative_symbol(xd[i], pool)}));
        }
    }
    if (terms.empty()) return simplify::simplify(zero, pool).value;
    if (terms.size() == 1) return simplify::simplify(terms[0], pool).value;
    std::sort(terms.begin(), terms.end());
    return simplify::simplify(pool.add(std::move(terms)), pool).value;
}

void register_with(std::vector<ExprId>& x, std::vector<ExprId>& xd, ExprId e, PairIndex& index, const ExprPool& pool) {
    const std::size_t original = x.size();
    for (std::size_t i : index.with_derivative_in(reachable_set(e, pool))) {
        if (i >= original) continue;
        const ExprId d = xd[i];
        if (index.is_variable(d)) continue;
        x.push_back(d);
        xd.push_back(derivative_symbol(d, pool));
        index.add_pair(x.size() - 1, x.back(), xd.back());
    }
}

}  // namespace

std::vector<ExprId> dae_reachable(ExprId e, const ExprPool& pool) {
    IdSet s = reachable_set(e, pool);
    std::vector<ExprId> out(s.begin(), s.end());
    std::sort(out.begin(), out.end());
    return out;
}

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

bool dae_any_child_contains(ExprId a, ExprId b, const ExprPool& pool) {
    for (ExprId k : kernel::children_all(pool, a))
        if (dae_expr_contains(k, b, pool)) return true;
    return false;
}

bool dae_incident(ExprId e, ExprId var, ExprId deriv, const ExprPool& pool) {
    return dae_expr_contains(e, var, pool) || dae_expr_contains(e, deriv, pool);
}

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

bool pantelides_augment_path(std::size_t e0, const std::vector<std::vector<std::size_t>>& adjacency,
                             std::vector<std::optional<std::size_t>>& var_match, std::vector<std::size_t>& visited,
                             std::size_t stamp) {
    // An explicit stack: a path can run through every equation.
    struct Frame {
        std::size_t equation;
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
            visited[i] = stamp;
            if (!var_match[i]) {
                var_match[i] = e;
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
        if (!via.empty()) via.pop_back();
    }
    return false;
}

std::expected<ExprId, std::string> dae_differentiate_equation(ExprId equation, const std::vector<ExprId>& variables,
                                                              const std::vector<ExprId>& derivatives, ExprId time_var,
                                                              const ExprPool& pool) {
    return differentiate(equation, variables, derivatives, time_var, PairIndex(variables, derivatives, pool), pool);
}

void dae_register_derivatives(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId equation,
                              const ExprPool& pool) {
    if (variables.size() != derivatives.size()) panic("dae_register_derivatives: unpaired variables");
    PairIndex index(variables, derivatives, pool);
    register_with(variables, derivatives, equation, index, pool);
}

namespace {

// The structural graph of Pantelides' algorithm. Its nodes are the symbols
// of the derivative chains x, x', x'', … (each variable and derivative of
// the pairs, and the derivatives that differentiation adds); the unknowns
// an equation can be assigned are the active nodes, the highest derivative
// of each chain that occurs in the system.
class Structure {
public:
    Structure(const std::vector<ExprId>& x, const std::vector<ExprId>& xd, const PairIndex& index,
              const ExprPool& pool)
        : x_(x), xd_(xd), index_(index), pool_(pool) {
        for (ExprId v : x_) node(v);
        note_derivatives();
    }

    // Registers equation e, appended last, and returns its index.
    std::size_t add_equation(ExprId e) {
        const std::size_t k = reach_.size();
        reach_.push_back(reachable_set(e, pool_));
        std::vector<std::size_t> own;
        for (ExprId id : reach_[k])
            if (auto it = node_of_.find(id); it != node_of_.end()) own.push_back(it->second);
        std::sort(own.begin(), own.end());
        for (std::size_t n : own) eqs_of_[n].push_back(k);
        nodes_of_.push_back(std::move(own));
        adjacency_.emplace_back();
        refresh(k);
        return k;
    }

    // After the input equations: a node is active when no higher derivative
    // of its chain occurs in any equation.
    void activate_highest() {
        for (std::size_t n = 0; n < ids_.size(); ++n) {
            if (eqs_of_[n].empty()) continue;
            bool higher = false;
            SafeHashSet<std::size_t> walked{n};
            for (auto d = above(n); d && !higher && walked.insert(*d).second; d = above(*d))
                higher = !eqs_of_[*d].empty();
            set_active(n, !higher);
        }
    }

    // The next derivative of node n, made a node when it is not one yet.
    std::size_t derivative_node(std::size_t n) {
        if (auto d = above(n)) return *d;
        const ExprId d = derivative_symbol(ids_[n], pool_);
        derivative_ids_.insert(d);
        return node(d);
    }

    void set_active(std::size_t n, bool on) {
        if (active_[n] == on) return;
        active_[n] = on;
        for (std::size_t e : eqs_of_[n]) refresh(e);
    }

    // The derivative symbols the pairs have gained since the last call.
    void note_derivatives() {
        for (; noted_ < xd_.size(); ++noted_) {
            derivative_ids_.insert(xd_[noted_]);
            node(xd_[noted_]);
        }
    }

    // A node that is the derivative of no other: an algebraic unknown when
    // it is the active one of its chain.
    bool is_base(std::size_t n) const { return !derivative_ids_.contains(ids_[n]); }
    std::size_t size() const { return ids_.size(); }
    bool reaches(std::size_t e, std::size_t n) const { return reach_[e].contains(ids_[n]); }
    const std::vector<std::vector<std::size_t>>& adjacency() const { return adjacency_; }

private:
    std::size_t node(ExprId id) {
        auto [it, fresh] = node_of_.try_emplace(id, ids_.size());
        if (!fresh) return it->second;
        const std::size_t n = it->second;
        ids_.push_back(id);
        active_.push_back(false);
        eqs_of_.emplace_back();
        // A symbol that becomes a node late (a derivative that
        // differentiation introduced) can only occur in the equations
        // already there by name; they are few, and looked at once.
        for (std::size_t e = 0; e < reach_.size(); ++e)
            if (reach_[e].contains(id)) {
                eqs_of_[n].push_back(e);
                nodes_of_[e].push_back(n);
            }
        return n;
    }
    std::optional<std::size_t> above(std::size_t n) {
        auto i = index_.pair_of_variable(ids_[n]);
        if (!i) return std::nullopt;
        return node(xd_[*i]);
    }
    void refresh(std::size_t e) {
        std::vector<std::size_t>& adj = adjacency_[e];
        adj.clear();
        for (std::size_t n : nodes_of_[e])
            if (active_[n]) adj.push_back(n);
    }

    const std::vector<ExprId>& x_;
    const std::vector<ExprId>& xd_;
    const PairIndex& index_;
    const ExprPool& pool_;
    std::vector<ExprId> ids_;
    SafeHashMap<ExprId, std::size_t> node_of_;
    std::vector<bool> active_;
    std::vector<std::vector<std::size_t>> eqs_of_;    // node -> equations holding it, increasing
    std::vector<std::vector<std::size_t>> nodes_of_;  // equation -> its nodes, increasing
    std::vector<IdSet> reach_;
    std::vector<std::vector<std::size_t>> adjacency_;
    IdSet derivative_ids_;
    std::size_t noted_ = 0;
};

}  // namespace

std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, const ExprPool& pool) {
    if (dae.variables.size() != dae.derivatives.size()) return std::unexpected(DaeError::length_mismatch());
    std::vector<ExprId> eqs = dae.equations;
    std::vector<ExprId> x = dae.variables;
    std::vector<ExprId> xd = dae.derivatives;
    std::vector<std::size_t> counts(eqs.size(), 0);
    std::size_t steps = 0;
    PairIndex index(x, xd, pool);
    Structure g(x, xd, index, pool);
    for (ExprId e : eqs) g.add_equation(e);
    g.activate_highest();
    std::vector<std::optional<std::size_t>> var_match;  // node -> equation
    std::vector<std::size_t> visited;
    std::vector<bool> assigned(eqs.size(), false);
    std::vector<std::optional<std::size_t>> derivative(eqs.size());
    std::size_t stamp = 0;
    auto grow = [&] {
        var_match.resize(g.size());
        visited.resize(g.size(), 0);
    };
    // Every equation that is neither differentiated nor assigned is taken in
    // turn, the appended derivatives too, so a derivative that could not
    // take over its equation's assignment is searched for on its own.
    for (std::size_t k = 0; k < eqs.size(); ++k) {
        if (derivative[k] || assigned[k]) continue;
        std::size_t i = k;
        while (true) {
            grow();
            if (pantelides_augment_path(i, g.adjacency(), var_match, visited, ++stamp)) {
                assigned[i] = true;
                break;
            }
            // No augmenting path: the equations and unknowns the search
            // reached are structurally singular together. Each reached
            // equation is differentiated, and each reached unknown gives way
            // to its derivative, which takes over its assignment.
            std::vector<std::size_t> nodes, reached{i};
            for (std::size_t n = 0; n < visited.size(); ++n)
                if (visited[n] == stamp) {
                    nodes.push_back(n);
                    reached.push_back(*var_match[n]);
                }
            std::sort(reached.begin(), reached.end());
            for (std::size_t l : reached) {
                if (counts[l] + 1 > kMaxPantelidesRounds) return std::unexpected(DaeError::index_too_high());
                auto d = differentiate(eqs[l], x, xd, dae.time_var, index, pool);
                if (!d) return std::unexpected(DaeError::diff(std::move(d.error())));
                eqs.push_back(*d);
                counts.push_back(counts[l] + 1);
                register_with(x, xd, *d, index, pool);
                g.note_derivatives();
                derivative[l] = g.add_equation(*d);
                derivative.emplace_back();
                assigned.push_back(false);
                ++steps;
            }
            for (std::size_t n : nodes) {
                const std::size_t a = g.derivative_node(n);
                grow();
                const std::size_t l = *var_match[n];
                var_match[n].reset();
                assigned[l] = false;
                g.set_active(n, false);
                g.set_active(a, true);
                const std::size_t b = *derivative[l];
                if (!var_match[a] && g.reaches(b, a)) {
                    var_match[a] = b;
                    assigned[b] = true;
                }
            }
            i = *derivative[i];
        }
    }
    // The index: the most differentiations of an equation, and one more
    // when an assigned unknown is a variable whose derivative occurs
    // nowhere (an algebraic variable needs that one more to be given by an
    // ODE).
    std::size_t idx = 0;
    for (std::size_t e = 0; e < eqs.size(); ++e)
        if (!derivative[e]) idx = std::max(idx, counts[e]);
    for (std::size_t n = 0; n < var_match.size(); ++n)
        if (var_match[n] && g.is_base(n)) {
            ++idx;
            break;
        }
    if (idx > kMaxPantelidesRounds) return std::unexpected(DaeError::index_too_high());
    DAE out{idx, std::move(eqs), std::move(x), std::move(xd), dae.time_var};
    return PantelidesResult{std::move(out), std::move(counts), steps};
}

}  // namespace quenlith::dae
