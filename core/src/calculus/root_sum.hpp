#pragma once

// RootSums of logarithms, the integrator's sums over the roots of a
// polynomial: their reading, their limit at +∞ and their values at a point
// where their arguments are continuous, and the joining of the RootSums over
// one polynomial.

#include <gmpxx.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "calculus/limit.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

// A RootSum over the roots t of P of Σ c_i(t)·log(a_i·g_i + b_i(t)) plus
// terms free of x: a_i nonzero rationals, b_i and c_i polynomials in t, g_i
// free of t: x itself where the argument is linear in x (the rational
// road's), else the terms of the argument that hold x, with a_i = 1 (the
// algebraic road's log(2t + sqrt(x))).
struct RootSumLog {
    mpq_class a;
    poly::QPoly b, c;
    ExprId g;
};
struct RootSumShape {
    poly::QPoly p;
    std::vector<RootSumLog> logs;
    std::vector<ExprId> constant;
};

// The shape of the RootSum e; nothing for another summand.
std::optional<RootSumShape> root_sum_logs(ExprId e, ExprId x, const ExprPool& pool);

bool has_root_sum(ExprId e, const ExprPool& pool);

// The limit at +∞ of F = G + Σ k_j·R_j, each R_j a RootSum of logarithms
// with positive slopes and each k_j free of x: R_j is (Σ Tr c_i)·log x +
// Σ Tr(c_i)·log a_i + (the RootSum of its terms free of x) + o(1). The error
// is the reason, "at ∞: ...", for the caller's own text.
std::expected<ExprId, std::string> limit_with_root_sums(ExprId big_f, ExprId x, const ExprPool& pool);

// The terms of F = Σ terms at a point from one side, for an F whose terms
// with a RootSum are multiples of RootSums of logarithms with arguments the
// caller has shown nonzero there: such a term is continuous where the part
// g of its arguments that holds x is, and `values` holds it put in at the
// point (sqrt(5 - 2x) at 5/2 from the left); `rest` holds the terms without
// a RootSum, whose limit is the caller's. Nothing where a term has another
// shape or a g is not shown to tend to its value at the point.
struct RootSumTermsAt {
    std::vector<ExprId> values, rest;
};
std::optional<RootSumTermsAt> root_sum_terms_at(ExprId big_f, ExprId x, ExprId point, LimitDirection dir,
                                                zero::ZeroDecider& z, const ExprPool& pool);

// Terms c·RootSum(p, t, s) with one polynomial and variable joined into one
// RootSum: the difference at two bounds becomes one sum over the roots.
std::vector<ExprId> merge_root_sums(const std::vector<ExprId>& terms, const ExprPool& pool);

}  // namespace quenlith::calculus
