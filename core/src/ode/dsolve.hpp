#pragma once

// Closed-form solutions of one scalar ordinary differential equation, given
// implicitly as equation = 0 in x, y and plain symbols for y', y'', ….
// Every answer has passed the substitution check of dsolve/verify.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "ode/errors.hpp"

namespace quenlith::ode {

using kernel::ExprId;
using kernel::ExprPool;

struct ScalarOde {
    std::vector<ExprId> derivs;  // derivs[k - 1] stands for the k-th derivative of y
    ExprId x;
    ExprId y;
    ExprId equation;  // equation = 0

    // Problem skeletons with the derivative symbols made by derivative_symbol;
    // the equation is the Integer 0 until the caller stores one.
    static std::pair<ScalarOde, ExprId> first_order(ExprId x, ExprId y, const ExprPool& pool);
    static std::pair<ScalarOde, std::pair<ExprId, ExprId>> second_order(ExprId x, ExprId y, const ExprPool& pool);
    static std::pair<ScalarOde, std::vector<ExprId>> with_order(ExprId x, ExprId y, std::size_t n,
                                                                 const ExprPool& pool);
};

struct OdeSolution {
    ExprId y_of_x;
    std::vector<ExprId> constants;  // in creation order
    const char* method;
};

// The integration constants of one dsolve call: names C1, C2, … that the
// equation does not use already.
struct ConstantNamer {
    std::set<std::string> used;
    std::uint64_t next = 1;
};

using DsolveResult = std::expected<std::vector<OdeSolution>, DsolveError>;

DsolveResult dsolve(const ScalarOde& problem, const ExprPool& pool);

// y', y'', … as Real symbols named after y ("y" when y is no symbol).
ExprId derivative_symbol(ExprId y, std::size_t k, const ExprPool& pool);

}  // namespace quenlith::ode
