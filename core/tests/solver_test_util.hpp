/*
 * Turns equation texts into both forms the solver accepts, expressions and polynomials, so a test
 * can enter at either level.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "parse/parser.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/expr_to_poly.hpp"

namespace solvertest {

using quenlith::kernel::ExprId;
using quenlith::poly::groebner::GbPoly;

// Parsed equations over named variables, as the solver's callers hand them.
struct Parsed {
    // Owns the nodes that the ids in eqs and vars refer to, so those ids are meaningful only with
    // this pool.
    quenlith::kernel::ExprPool pool;
    std::vector<ExprId> eqs;
    std::vector<ExprId> vars;
    std::vector<GbPoly> polys;
};

// Variables are parsed first because expr_to_poly needs the complete list; the shared map ties the
// names in the equations to the same symbols. polys[i] belongs to eqs[i].
inline void parse_into(Parsed& p, const std::vector<std::string>& eqs, const std::vector<std::string>& vars) {
    quenlith::parse::VarMap map;
    for (const auto& v : vars) {
        auto id = quenlith::parse::parse(v, p.pool, map);
        ASSERT_TRUE(id.has_value()) << v;
        p.vars.push_back(*id);
    }
    for (const auto& e : eqs) {
        auto id = quenlith::parse::parse(e, p.pool, map);
        ASSERT_TRUE(id.has_value()) << e;
        p.eqs.push_back(*id);
        auto g = quenlith::solver::expr_to_poly(*id, p.vars, p.vars.size(), p.pool);
        ASSERT_TRUE(g.has_value()) << e;
        p.polys.push_back(*g);
    }
}

inline std::vector<GbPoly> polys(const std::vector<std::string>& eqs, const std::vector<std::string>& vars) {
    Parsed p;
    parse_into(p, eqs, vars);
    return p.polys;
}

}  // namespace solvertest
