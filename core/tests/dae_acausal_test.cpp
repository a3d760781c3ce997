/*
 * Builds small electrical networks from component templates, flattens them into one DAE and checks
 * which variables and equations come out, and in what order. Components bring ports, states and
 * equations, connections add equations between ports, and flatten joins them all over a given time
 * variable. Expected equations are compared by id, so they are built in the same pool and with the
 * same nesting as the templates use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dae/acausal.hpp"
#include "kernel/display.hpp"

using namespace quenlith::dae;
using quenlith::kernel::display;
using quenlith::kernel::Domain;

namespace {

std::vector<std::string> texts(const ExprPool& p, const std::vector<ExprId>& ids) {
    std::vector<std::string> out;
    for (ExprId id : ids) out.push_back(display(p, id));
    return out;
}

TEST(DaeAcausal, FlattenResistorCapacitorAndConnections) {
    ExprPool p;
    ExprId t = p.symbol("t", Domain::Real);
    ExprId r = p.symbol("R", Domain::Real);
    EXPECT_TRUE(AcausalSystem::flatten(AcausalSystem{}, t, p).equations.empty());

    AcausalSystem one;
    one.add_component(resistor("R1", r, p));
    // A lone resistor gives one equation in four variables; flatten accepts such an open system
    // and leaves the structural index unset.
    DAE d = AcausalSystem::flatten(one, t, p);
    EXPECT_EQ(d.time_var, t);
    EXPECT_FALSE(d.structural_index);
    ASSERT_EQ(d.equations.size(), 1u);
    EXPECT_EQ(texts(p, d.variables), (std::vector<std::string>{"R1.p.v", "R1.p.i", "R1.n.v", "R1.n.i"}));
    EXPECT_EQ(texts(p, d.derivatives),
              (std::vector<std::string>{"dR1.p.v/dt", "dR1.p.i/dt", "dR1.n.v/dt", "dR1.n.i/dt"}));

    // Two resistors sharing a port name, a capacitor, one connection.
    AcausalSystem net;
    auto r1 = resistor("R1", r, p);
    auto r2 = resistor("R2", r, p);
    auto c1 = capacitor("C1", p.symbol("C", Domain::Real), p);
    // This port carries the name of R1's first port, so its potential and flow are the same
    // symbols and must be listed once.
    auto shared = AcausalComponent::with_port(AcausalComponent::new_("S"), Port::new_("R1.p", p));
    // An unknown port name gives a null pointer, so the lookup is checked before it is
    // dereferenced below.
    ASSERT_NE(r1.port("R1.n"), nullptr);
    EXPECT_EQ(r1.port("R1.x"), nullptr);
    net.connect(*r1.port("R1.n"), *r2.port("R2.p"));
    net.add_component(r1);
    net.add_component(shared);
    net.add_component(r2);
    net.add_component(c1);
    DAE f = AcausalSystem::flatten(net, t, p);
    // 4 + 4 port variables (S's port is R1's), 4 of C1, then its state.
    ASSERT_EQ(f.variables.size(), 13u);
    EXPECT_EQ(display(p, f.variables[12]), "C1.vc");
    EXPECT_EQ(display(p, f.derivatives[12]), "dC1.vc/dt");
    // 1 + 1 + 2 component equations, then the connection's two.
    ASSERT_EQ(f.equations.size(), 6u);
    // A connection sets the potentials equal, written as a difference, and makes the two flows sum
    // to zero. These equations come last although connect was called before any component was
    // added.
    EXPECT_EQ(f.equations[4], p.add({r1.ports[1].potential, p.mul({p.integer(-1), r2.ports[0].potential})}));
    EXPECT_EQ(f.equations[5], p.add({r1.ports[1].flow, r2.ports[0].flow}));
    // A state that is already a variable is not added again.
    auto again = AcausalComponent::with_state(AcausalComponent::new_("X"), r1.ports[0].potential, t);
    net.add_component(again);
    EXPECT_EQ(AcausalSystem::flatten(net, t, p).variables.size(), 13u);
}

TEST(DaeAcausal, TemplateEquations) {
    ExprPool p;
    ExprId v = p.symbol("V", Domain::Real);
    auto src = voltage_source("V1", v, p);
    ASSERT_EQ(src.equations.size(), 1u);
    const Port& a = src.ports[0];
    const Port& b = src.ports[1];
    ExprId m1 = p.integer(-1);
    // Reads as (a - b) - V = 0 in the potentials, with the inner difference kept as its own sum.
    EXPECT_EQ(src.equations[0], p.add({p.add({a.potential, p.mul({m1, b.potential})}), p.mul({m1, v})}));
    auto cap = capacitor("C1", v, p);
    ASSERT_EQ(cap.equations.size(), 2u);
    // The symbol v serves as the capacitance here: C·dvc/dt - i = 0, where i is the flow at the
    // first port.
    EXPECT_EQ(cap.equations[0], p.add({p.mul({v, cap.state_derivatives[0]}), p.mul({m1, cap.ports[0].flow})}));
}

}  // namespace
