#pragma once

// The structural questions and reshaping passes of the limit driver.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <gmpxx.h>

#include "base/hash_map.hpp"

#include "kernel/pool.hpp"
#include "zero/zero.hpp"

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
// Whether the exact zero decision shows expr to be zero; Unknown is not zero.
bool simplifies_to_zero(ExprId expr, const ExprPool& pool);
// Whether every part of expr is shown to have a value: the definedness
// decision's Defined (each base under a negative or non-numeric exponent,
// each log argument and the cosine of each tan argument proven nonzero, no
// gamma or atan at a pole, no infinity and no order term).
bool proven_defined(ExprId expr, const ExprPool& pool);
// A step function (a head whose steps the head table lists: ceil, floor,
// round, sign, heaviside) whose argument u, which depends on var, sits at a
// jump at the point, where u takes the value c;
// atan2(u, v) with u tending to c = 0 and v not shown positive there (its
// cut); with `with_abs` also abs(u) where u vanishes, whose kink makes
// quotients through it one-sided.
// The value is empty for a floor, ceil or round whose argument tends to a
// value with symbols (k + x at 0 for an integer k): the jump is not ruled
// out, and where it lies is not known.
struct StepJump {
    ExprId node;
    ExprId arg;
    std::optional<mpq_class> value;
};
std::optional<StepJump> step_jump(ExprId expr, ExprId var, ExprId point, const ExprPool& pool,
                                  bool with_abs = false);
// Whether a relation on var (a condition of a piecewise, or a truth value)
// may change its truth at every distance from the point: its two sides are
// equal there or not shown different. Its value there is then no limit, and
// differentiated branch by branch a piecewise would give |x| the expansion x
// at 0. Sides with symbols stay generic in them.
bool relation_at_boundary(ExprId expr, ExprId var, ExprId point, const ExprPool& pool);
// Whether a symbol occurs in expr.
bool has_symbols(ExprId expr, const ExprPool& pool);
bool is_infinity(ExprId expr, const ExprPool& pool);
bool is_neg_infinity(ExprId expr, const ExprPool& pool);
// ∞ or -∞.
inline bool is_signed_infinity(ExprId expr, const ExprPool& pool) {
    return is_infinity(expr, pool) || is_neg_infinity(expr, pool);
}
// A limit point or an integral bound as the limits read it: ±∞, or a
// point free of ∞ that is not known undefined. ∞ − ∞, 0·∞, 1/0, ∞ + 1 and
// 2·∞ are none, since substituted ∞ reads as a symbol; a point holding ∞
// is simplified first, so −(−∞) is ∞.
std::optional<ExprId> read_point(ExprId point, const ExprPool& pool);
bool is_log_of(ExprId expr, ExprId var, const ExprPool& pool);
// c·log(u) with c a product of Integers and Rationals (1 for log(u) itself),
// as (c, u).
std::optional<std::pair<mpq_class, ExprId>> log_term(ExprId t, const ExprPool& pool);
// A zero base under a negative integer exponent.
bool has_zero_division(ExprId expr, const ExprPool& pool);
// As has_zero_division, and also a zero base under a negative rational
// exponent and log(0): the values at which an expansion cannot start.
bool has_singular_value(ExprId expr, const ExprPool& pool);
// As has_singular_value, and also a zero base under a fractional exponent
// and sqrt(0): the branch points, where a value exists but no expansion.
// A decider shared across calls keeps what it learned.
bool has_singular_point(ExprId expr, const ExprPool& pool, zero::ZeroDecider* z = nullptr);
// +1 or -1; nothing when undecided.
std::optional<int> sign_of(ExprId expr, const ExprPool& pool);
// sign_of, and for an expression free of symbols the sign of a ball that
// excludes 0.
std::optional<int> decided_sign(ExprId expr, const ExprPool& pool);

ExprId neg_infinity(const ExprPool& pool);
// The factors of nested products in order. Past kMaxUnfoldedFactors each
// distinct factor comes once, raised to its multiplicity, in order of first
// occurrence, so a product shared with itself stays linear in size.
inline constexpr std::size_t kMaxUnfoldedFactors = 4096;
std::vector<ExprId> flatten_mul_factors(ExprId expr, const ExprPool& pool);
std::pair<ExprId, ExprId> split_num_den(ExprId expr, const ExprPool& pool);
ExprId simplified_quotient(ExprId a, ExprId b, const ExprPool& pool);
ExprId eval_at_point(ExprId expr, ExprId var, ExprId point, const ExprPool& pool);
ExprId fold_special_values(ExprId expr, const ExprPool& pool);
ExprId merge_nested_powers(ExprId expr, const ExprPool& pool);
// expr as one quotient of polynomials in t, multiplied out; expr itself when
// that fails or when its unfolded tree passes kMaxRationaliseNodes: the
// simplifier's expansion works per occurrence of a shared subexpression, so
// (e + x)·(e + 2) nested eight deep, 121 nodes as a DAG, exhausts memory.
inline constexpr std::uint64_t kMaxRationaliseNodes = 256;
ExprId rationalise_in(ExprId expr, ExprId t, const ExprPool& pool);

// Rebuilds root bottom-up, visiting each node once: `pre(e)` may give a node's
// replacement outright (its children are then not visited); otherwise the
// children are rewritten first and `post(e, children)` gives the node built
// over them, or nothing to rebuild it with the same head.
template <class Pre, class Post>
ExprId rewrite_bottom_up(ExprId root, const ExprPool& pool, Pre pre, Post post) {
    SafeHashMap<ExprId, ExprId> memo;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        if (memo.contains(e)) {
            stack.pop_back();
            continue;
        }
        if (!expanded) {
            if (std::optional<ExprId> r = pre(e)) {
                memo.emplace(e, *r);
                stack.pop_back();
                continue;
            }
        }
        const kernel::ExprData& d = pool.node(e);
        kids.clear();
        if (auto* a = std::get_if<kernel::Add>(&d)) kids = a->terms;
        else if (auto* m = std::get_if<kernel::Mul>(&d)) kids = m->factors;
        else if (auto* p = std::get_if<kernel::Pow>(&d)) kids = {p->base, p->exp};
        else if (auto* f = std::get_if<kernel::Func>(&d)) kids = f->args;
        if (!expanded) {
            stack.back().second = true;
            for (ExprId c : kids)
                if (!memo.contains(c)) stack.push_back({c, false});
            continue;
        }
        stack.pop_back();
        std::vector<ExprId> nk;
        nk.reserve(kids.size());
        bool changed = false;
        for (ExprId c : kids) {
            nk.push_back(memo.at(c));
            changed = changed || nk.back() != c;
        }
        ExprId out = e;
        if (std::optional<ExprId> r = post(e, nk)) {
            out = *r;
        } else if (changed) {
            if (std::holds_alternative<kernel::Add>(d)) out = pool.add(nk);
            else if (std::holds_alternative<kernel::Mul>(d)) out = pool.mul(nk);
            else if (std::holds_alternative<kernel::Pow>(d)) out = pool.pow(nk[0], nk[1]);
            else out = pool.func_string(std::get<kernel::Func>(d).name, nk);
        }
        memo.emplace(e, out);
    }
    return memo.at(root);
}

// e with each power b^u whose exponent depends on var written exp(u·log(b)),
// its principal value, where base_ok(b) holds of the simplified base b, a
// condition that keeps b away from 0 where the caller reads the result.
ExprId varying_powers_as_exp(ExprId e, ExprId var, const ExprPool& pool,
                             const std::function<bool(ExprId)>& base_ok);

// The nesting depth of expr (a leaf is 1), counted without recursion and
// stopping once it passes `cap`.
std::size_t expr_depth(ExprId expr, const ExprPool& pool, std::size_t cap);
// The number of distinct nodes of expr's DAG, counted until it passes `cap`.
std::size_t dag_size(ExprId expr, const ExprPool& pool, std::size_t cap);

}  // namespace quenlith::calculus
