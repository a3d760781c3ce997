#pragma once

// Linear recurrences with constant rational coefficients: the reading of an
// equation in a named sequence, the homogeneous part from the exact
// characteristic roots, a polynomial particular part, the fitting of initial
// values; and the closed forms of order 1 and 2 from a coefficient list.

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"
#include "sum/errors.hpp"

namespace quenlith::sum {

using kernel::ExprId;
using kernel::ExprPool;

// f(n) + coeffs[1]·f(n − 1) + … + coeffs[r]·f(n − r) = rhs(n).
struct RecurrenceNormalForm {
    std::int64_t order = 0;
    std::vector<mpq_class> coeffs;
    poly::QPoly rhs;
};

struct CharacteristicRoot {
    mpq_class value;
    std::uint64_t multiplicity = 0;
};

std::expected<ExprId, RsolveError> rsolve(const ExprPool& pool, ExprId equation, ExprId n,
                                          const std::string& seq_name,
                                          const std::optional<std::map<std::int64_t, ExprId>>& initials);

std::expected<RecurrenceNormalForm, RsolveError> recurrence_normal_form(const ExprPool& pool, ExprId equation,
                                                                        ExprId n, const std::string& seq_name);
// H and the constants C0, C1, … it holds, in creation order.
std::expected<std::pair<ExprId, std::vector<ExprId>>, RsolveError> homogeneous_solution(
    const ExprPool& pool, ExprId n, const std::vector<mpq_class>& coeffs);
std::expected<std::pair<ExprId, ExprId>, RsolveError> quadratic_characteristic_roots(
    const ExprPool& pool, const std::vector<mpq_class>& coeffs);
// The rational roots of the monic χ in the order 0, then ascending, with
// their multiplicities, and those of a leftover of degree 1 or 2.
std::expected<std::vector<CharacteristicRoot>, RsolveError> rational_characteristic_roots(const poly::QPoly& chi);
poly::QPoly reversed_coefficients(const std::vector<mpq_class>& list);

// The polynomial p with p(n) + coeffs[1]·p(n − 1) + … = rhs(n), for any
// order: n^m times a polynomial of rhs's degree where 1 is a characteristic
// root of multiplicity m; none when the degree plus m passes max_degree.
std::optional<poly::QPoly> particular_solution(const std::vector<mpq_class>& coeffs, const poly::QPoly& p,
                                               std::int64_t max_degree);
std::uint64_t multiplicity_of_one(const std::vector<mpq_class>& coeffs);
std::optional<poly::QPoly> particular_solution_order1(const std::vector<mpq_class>& coeffs, const poly::QPoly& p);
std::optional<poly::QPoly> particular_solution_order2(const std::vector<mpq_class>& coeffs, const poly::QPoly& p);
// (x − r)^d.
poly::QPoly shifted_power(std::uint32_t d, const mpq_class& r);
// The solution of a square system over Q; nothing when it is singular.
std::optional<std::vector<mpq_class>> gauss_jordan_q(std::vector<std::vector<mpq_class>> rows,
                                                     std::vector<mpq_class> rhs);

// (n, closed form) of c0·a(n) + c1·a(n+1) [+ c2·a(n+2)] = 0 with a(0)[, a(1)].
std::expected<std::pair<ExprId, ExprId>, LinearRecurrenceError> solve_linear_recurrence_homogeneous(
    const ExprPool& pool, ExprId n, const std::vector<mpq_class>& coeffs, const std::vector<ExprId>& initials);

}  // namespace quenlith::sum
