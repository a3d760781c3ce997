#pragma once

// The structural questions and reshaping passes of the limit driver.

#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::calculus {

using kernel::ExprId;
using kernel::ExprPool;

// The simplified value only; the step log is dropped. Inside a
// SimplifyMemoScope the answers are remembered by id.
ExprId simp(ExprId e, const ExprPool& pool);

// Remembers the simplified form of every id for the life of the outermost
// scope on this thread: the limit and expansion passes ask for the same
// subexpressions again and again, and each answer costs a full pass.
class SimplifyMemoScope {
public:
    explicit SimplifyMemoScope(const ExprPool& pool);
    ~SimplifyMemoScope();
    SimplifyMemoScope(const SimplifyMemoScope&) = delete;
    SimplifyMemoScope& operator=(const SimplifyMemoScope&) = delete;

private:
    bool owner_;
};

bool contains_var(ExprId expr, ExprId var, const ExprPool& pool);
bool simplifies_to_zero(ExprId expr, const ExprPool& pool);
bool is_infinity(ExprId expr, const ExprPool& pool);
bool is_neg_infinity(ExprId expr, const ExprPool& pool);
bool is_log_of(ExprId expr, ExprId var, const ExprPool& pool);
// A zero base under a negative integer exponent.
bool has_zero_division(ExprId expr, const ExprPool& pool);
// As has_zero_division, and also a zero base under a negative rational
// exponent and log(0): the values at which an expansion cannot start.
bool has_singular_value(ExprId expr, const ExprPool& pool);
// +1 or -1; nothing when undecided.
std::optional<int> sign_of(ExprId expr, const ExprPool& pool);
// sign_of, and for an expression free of symbols the sign of a ball that
// excludes 0.
std::optional<int> decided_sign(ExprId expr, const ExprPool& pool);

ExprId neg_infinity(const ExprPool& pool);
std::vector<ExprId> flatten_mul_factors(ExprId expr, const ExprPool& pool);
std::pair<ExprId, ExprId> split_num_den(ExprId expr, const ExprPool& pool);
ExprId simplified_quotient(ExprId a, ExprId b, const ExprPool& pool);
ExprId eval_at_point(ExprId expr, ExprId var, ExprId point, const ExprPool& pool);
ExprId fold_special_values(ExprId expr, const ExprPool& pool);
ExprId merge_nested_powers(ExprId expr, const ExprPool& pool);
ExprId rationalise_in(ExprId expr, ExprId t, const ExprPool& pool);

// The nesting depth of expr (a leaf is 1), counted without recursion and
// stopping once it passes `cap`.
std::size_t expr_depth(ExprId expr, const ExprPool& pool, std::size_t cap);

}  // namespace quenlith::calculus
