/*
 * Sets up a pool with one real symbol and checks an antiderivative by differentiating it
 * symbolically and comparing values at sample points.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/pool.hpp"
#include "parse/parser.hpp"
#include "diff/diff.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/rule_table.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::algebraic::testing {

// A pool with x and a parser into it.
struct Alg {
    // Must stay the first member: the initialiser of x and the parser calls both use the pool.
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

// d/dx of F against f at the points, in doubles.
inline void expect_derivative(Alg& a, kernel::ExprId big_f, kernel::ExprId f, std::initializer_list<double> at) {
    auto d = diff::diff(big_f, a.x, a.pool);
    ASSERT_TRUE(d);
    for (double t : at) {
        auto got = eval_point_f64(d->value, a.x, t, a.pool), want = eval_point_f64(f, a.x, t, a.pool);
        ASSERT_TRUE(got && want) << t;
        // The tolerance is absolute near zero and relative for large values: a wanted value of
        // 1000 allows an error of about 1e-6, a wanted value of 0 only 1e-9.
        EXPECT_NEAR(*got, *want, 1e-9 * (1 + std::fabs(*want))) << quenlith::integrate::fmt_plain(a.pool, big_f) << " at " << t;
    }
}

}  // namespace quenlith::integrate::algebraic::testing
