#pragma once

// Hybrid systems: an ODE with discrete events (a guard, a crossing
// direction and a reset map). Plain values; nothing here simulates.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ode/system.hpp"

namespace quenlith::ode {

struct Event {
    std::string name;
    std::vector<std::pair<ExprId, ExprId>> reset_map;  // (variable, value), in the caller's order
    ExprId condition = 0;
    std::int8_t direction = 0;  // 0 either, 1 rising, −1 falling

    static Event new_(std::string name, ExprId condition, std::vector<std::pair<ExprId, ExprId>> reset_map);
    // Position i: the value the map assigns to variables[i] (the later pair
    // when named twice), else values[i]; up to the shorter list.
    static std::vector<ExprId> apply_reset(const Event& event, const std::vector<ExprId>& values,
                                           const std::vector<ExprId>& variables);
    static std::string fmt(const Event& event, const ExprPool& pool);
};

struct HybridODE {
    ODE ode;
    std::vector<Event> events;

    static HybridODE add_event(HybridODE system, Event event);
    static std::vector<ExprId> guards(const HybridODE& system);
    static std::vector<ExprId> reset_variables(const HybridODE& system);
    static bool guard_depends_on(const HybridODE& system, ExprId var, const ExprPool& pool);
    static HybridODE clone(const HybridODE& system) { return system; }
    static std::string fmt(const HybridODE& system, const ExprPool& pool);
};

// a is b, or b is reached from a through its children.
bool hybrid_depends_on(ExprId a, ExprId b, const ExprPool& pool);
// 0 for the Integer 0, 1 positive Integer, 2 negative Integer, 3 otherwise.
int integer_sign_class(ExprId id, const ExprPool& pool);

}  // namespace quenlith::ode
