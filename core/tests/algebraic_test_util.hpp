#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/pool.hpp"
#include "parse/parser.hpp"
#include "integrate/risch/rules.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::algebraic::testing {

// A pool with x and a parser into it.
struct Alg {
    kernel::ExprPool pool;
    parse::VarMap vars;
    kernel::ExprId x = pool.symbol("x", kernel::Domain::Real);
    Alg() { vars.emplace("x", x); }
    kernel::ExprId e(const std::string& text) {
        auto r = parse::parse(text, pool, vars);
        if (!r) throw std::runtime_error("test expression does not parse: " + text);
        return *r;
    }
    kernel::ExprId sqrt(const std::string& text) { return pool.func("sqrt", {e(text)}); }
    kernel::ExprId root(const std::string& text, int p, int q) { return pool.pow(e(text), pool.rational(p, q)); }
};

}  // namespace quenlith::integrate::algebraic::testing
