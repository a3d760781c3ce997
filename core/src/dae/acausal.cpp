/*
 * Builds circuit components as named bundles of ports and residual equations, then flattens a
 * network of them into one DAE. The with_ builders take a component by value and return it
 * extended, so construction is a chain of moves through two_port, with_state and with_equation.
 * flatten reads the finished components first for equations and variables, then the connections
 * for the coupling equations.
 */
#include "dae/acausal.hpp"

#include "base/hash_map.hpp"

#include <fmt/format.h>

namespace quenlith::dae {

namespace {

ExprId real_symbol(std::string name, const ExprPool& pool) { return pool.symbol_owned(std::move(name), kernel::Domain::Real); }

// a + (−1)·b, unsimplified.
ExprId difference(ExprId a, ExprId b, const ExprPool& pool) { return pool.add({a, pool.mul({pool.integer(-1), b})}); }

AcausalComponent two_port(const std::string& name, const ExprPool& pool) {
    AcausalComponent c = AcausalComponent::new_(name);
    c = AcausalComponent::with_port(std::move(c), Port::new_(fmt::format("{}.p", name), pool));
    return AcausalComponent::with_port(std::move(c), Port::new_(fmt::format("{}.n", name), pool));
}

}  // namespace

Port Port::new_(std::string name, const ExprPool& pool) {
    Port p;
    p.potential = real_symbol(fmt::format("{}.v", name), pool);
    p.flow = real_symbol(fmt::format("{}.i", name), pool);
    // Moved only now, because both format calls above still read name.
    p.name = std::move(name);
    return p;
}

AcausalComponent AcausalComponent::new_(std::string name) {
    AcausalComponent c;
    c.name = std::move(name);
    return c;
}
AcausalComponent AcausalComponent::with_port(AcausalComponent c, Port p) {
    c.ports.push_back(std::move(p));
    return c;
}
AcausalComponent AcausalComponent::with_equation(AcausalComponent c, ExprId e) {
    c.equations.push_back(e);
    return c;
}
AcausalComponent AcausalComponent::with_state(AcausalComponent c, ExprId state, ExprId derivative) {
    c.states.push_back(state);
    c.state_derivatives.push_back(derivative);
    return c;
}
// Gives the first port with that name, or nullptr. The pointer aims into ports, so adding a port
// can invalidate it.
const Port* AcausalComponent::port(const std::string& name) const {
    for (const Port& p : ports)
        if (p.name == name) return &p;
    return nullptr;
}

void AcausalSystem::add_component(AcausalComponent c) { components.push_back(std::move(c)); }
void AcausalSystem::connect(const Port& a, const Port& b) { connections.emplace_back(a, b); }

// Residual (p.v − n.v) − R·p.i. With R = 2, p.v = 5 and n.v = 1 it vanishes at p.i = 2. The
// equation is finished before c is moved, since p and n refer into c.ports.
AcausalComponent resistor(const std::string& name, ExprId resistance, const ExprPool& pool) {
    AcausalComponent c = two_port(name, pool);
    const Port& p = c.ports[0];
    const Port& n = c.ports[1];
    ExprId eq = difference(pool.add({p.potential, pool.mul({pool.integer(-1), n.potential})}),
                           pool.mul({resistance, p.flow}), pool);
    return AcausalComponent::with_equation(std::move(c), eq);
}

AcausalComponent voltage_source(const std::string& name, ExprId value, const ExprPool& pool) {
    AcausalComponent c = two_port(name, pool);
    ExprId eq = difference(difference(c.ports[0].potential, c.ports[1].potential, pool), value, pool);
    return AcausalComponent::with_equation(std::move(c), eq);
}

AcausalComponent capacitor(const std::string& name, ExprId capacitance, const ExprPool& pool) {
    AcausalComponent c = two_port(name, pool);
    // The ids are copied out because c is moved and reassigned below.
    const ExprId pv = c.ports[0].potential;
    const ExprId pi = c.ports[0].flow;
    const ExprId nv = c.ports[1].potential;
    const ExprId vc = real_symbol(fmt::format("{}.vc", name), pool);
    // Named by the same rule that flatten and the differentiation use, so they all speak of one
    // derivative symbol.
    const ExprId dvc = real_symbol(dae_derivative_name(vc, pool), pool);
    c = AcausalComponent::with_state(std::move(c), vc, dvc);
    c = AcausalComponent::with_equation(std::move(c), difference(pool.mul({capacitance, dvc}), pi, pool));
    return AcausalComponent::with_equation(std::move(c), difference(vc, difference(pv, nv, pool), pool));
}

DAE AcausalSystem::flatten(const AcausalSystem& system, ExprId time_var, const ExprPool& pool) {
    DAE out;
    out.time_var = time_var;
    SafeHashSet<ExprId> known;
    auto add_variable = [&](ExprId v, ExprId d) {
        // The first registration wins: a state that is already known as a port variable keeps the
        // derivative paired with it there.
        if (!known.insert(v).second) return;
        out.variables.push_back(v);
        out.derivatives.push_back(d);
    };
    for (const AcausalComponent& c : system.components) {
        out.equations.insert(out.equations.end(), c.equations.begin(), c.equations.end());
        for (const Port& p : c.ports)
            for (ExprId v : {p.potential, p.flow})
                if (!known.contains(v)) add_variable(v, real_symbol(dae_derivative_name(v, pool), pool));
        // A state without a matching derivative, or the reverse, is left out, which keeps
        // variables and derivatives equally long.
        const std::size_t n = std::min(c.states.size(), c.state_derivatives.size());
        for (std::size_t j = 0; j < n; ++j) add_variable(c.states[j], c.state_derivatives[j]);
    }
    for (const auto& [a, b] : system.connections) {
        // Each connection adds two residuals, a.v − b.v and a.i + b.i, but no variables; those
        // come from the components' own ports.
        out.equations.push_back(difference(a.potential, b.potential, pool));
        out.equations.push_back(pool.add({a.flow, b.flow}));
    }
    return out;
}

}  // namespace quenlith::dae
