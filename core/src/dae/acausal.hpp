#pragma once

// Acausal component networks: components expose ports (a potential and a
// flow variable each), connections equate potentials and balance flows, and
// flattening turns the network into a DAE.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dae/pantelides.hpp"

namespace quenlith::dae {

struct Port {
    std::string name;
    ExprId potential = 0;  // Symbol "{name}.v"
    ExprId flow = 0;       // Symbol "{name}.i"

    static Port new_(std::string name, const ExprPool& pool);
};

struct AcausalComponent {
    std::string name;
    std::vector<Port> ports;
    std::vector<ExprId> equations;  // each read as expression = 0
    std::vector<ExprId> states;
    std::vector<ExprId> state_derivatives;

    static AcausalComponent new_(std::string name);
    static AcausalComponent with_port(AcausalComponent c, Port p);
    static AcausalComponent with_equation(AcausalComponent c, ExprId e);
    static AcausalComponent with_state(AcausalComponent c, ExprId state, ExprId derivative);
    const Port* port(const std::string& name) const;
};

struct AcausalSystem {
    std::vector<AcausalComponent> components;
    std::vector<std::pair<Port, Port>> connections;

    void add_component(AcausalComponent c);
    void connect(const Port& a, const Port& b);
    static DAE flatten(const AcausalSystem& system, ExprId time_var, const ExprPool& pool);
};

// Two-port templates with ports "{name}.p" and "{name}.n". They add no flow
// balance between their own ports; only connections balance flows.
AcausalComponent resistor(const std::string& name, ExprId resistance, const ExprPool& pool);
AcausalComponent voltage_source(const std::string& name, ExprId value, const ExprPool& pool);
AcausalComponent capacitor(const std::string& name, ExprId capacitance, const ExprPool& pool);

}  // namespace quenlith::dae
