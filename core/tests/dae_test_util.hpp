#pragma once

// The symbols shared by the DAE tests: t, x, y, z, c and the derivative
// symbols of x, y, z.

#include <optional>
#include <vector>

#include "dae/pantelides.hpp"

namespace dae_test {

using quenlith::dae::DAE;
using quenlith::kernel::Domain;
using quenlith::kernel::ExprId;
using quenlith::kernel::ExprPool;

struct Env {
    ExprPool p;
    ExprId t = p.symbol("t", Domain::Real);
    ExprId x = p.symbol("x", Domain::Real);
    ExprId y = p.symbol("y", Domain::Real);
    ExprId z = p.symbol("z", Domain::Real);
    ExprId c = p.symbol("c", Domain::Real);
    ExprId dx = p.symbol("dx/dt", Domain::Real);
    ExprId dy = p.symbol("dy/dt", Domain::Real);
    ExprId dz = p.symbol("dz/dt", Domain::Real);
    ExprId minus(ExprId a, ExprId b) { return p.add({a, p.mul({p.integer(-1), b})}); }
    ExprId sin_t() { return p.func("sin", {t}); }
    DAE dae(std::vector<ExprId> eqs, std::vector<ExprId> vars, std::vector<ExprId> ders) {
        return DAE{std::nullopt, std::move(eqs), std::move(vars), std::move(ders), t};
    }
    // Over the pairs (x, x'), (y, y').
    DAE dae(std::vector<ExprId> eqs) { return dae(std::move(eqs), {x, y}, {dx, dy}); }
};

}  // namespace dae_test
