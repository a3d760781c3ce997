/*
 * Checks a closed-form solution by putting it and its derivatives into the equation and deciding
 * whether what remains is zero. Exact zero tests come first, before and after simplification. If
 * neither settles it, the simplified residual is evaluated in doubles over trial constants and
 * sample points, and each finite sample is compared with the size of the residual's terms. The
 * evaluator keeps a value per expression id, and the check reads the term sizes from that same
 * memo.
 */
#include "ode/dsolve/verify.hpp"

#include <cmath>
#include <string>
#include <variant>

#include "kernel/display.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/views.hpp"
#include "simplify/engine.hpp"

namespace quenlith::ode {

namespace {

using Memo = SafeHashMap<ExprId, std::optional<double>>;

// The functions a solution is checked through at points.
constexpr kernel::HeadSet kChecked{kernel::Head::Ln,   kernel::Head::Log,  kernel::Head::Sin,  kernel::Head::Cos,
                                   kernel::Head::Tan,  kernel::Head::Exp,  kernel::Head::Abs,  kernel::Head::Sqrt,
                                   kernel::Head::Sinh, kernel::Head::Cosh, kernel::Head::Tanh, kernel::Head::Asin,
                                   kernel::Head::Acos, kernel::Head::Atan};

std::optional<double> apply_func(kernel::Head head, double a) {
    // A function outside the list gives no value, and verify_ode_solution takes a missing value as
    // failure, not as a point to skip.
    if (!kChecked.contains(head)) return std::nullopt;
    return kernel::real_value(head, a);
}

// Post-order over the DAG with one value per id, so shared parts are
// evaluated once and depth costs heap, not stack.
std::optional<double> eval_memo(ExprId root, const F64Bindings& bindings, const ExprPool& pool, Memo& memo) {
    kernel::post_order(pool, root, memo, [&](ExprId id, const std::vector<ExprId>& kids) -> std::optional<double> {
        std::vector<double> vals;
        for (ExprId k : kids) {
            // Post-order puts each child in the memo before its parent, which at() relies on. One
            // child without a value leaves the parent without one too.
            const auto& v = memo.at(k);
            if (!v) return std::nullopt;
            vals.push_back(*v);
        }
        const kernel::ExprData& d = pool.node(id);
        if (std::holds_alternative<kernel::Symbol>(d)) {
            auto it = bindings.find(id);
            if (it == bindings.end()) return std::nullopt;
            return it->second;
        }
        if (is_number_node(id, pool)) return kernel::const_f64(id, pool);
        if (std::holds_alternative<kernel::Add>(d)) {
            double acc = 0.0;
            for (double v : vals) acc += v;
            return acc;
        }
        if (std::holds_alternative<kernel::Mul>(d)) {
            double acc = 1.0;
            for (double v : vals) acc *= v;
            return acc;
        }
        // A negative base with a fractional exponent gives NaN here, which is still a value: the
        // sample is skipped as non-finite and the check goes on.
        if (std::holds_alternative<kernel::Pow>(d)) return std::pow(vals[0], vals[1]);
        if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && !vals.empty())
            return apply_func(pool.head(id), vals[0]);
        return std::nullopt;
    });
    return memo.at(root);
}

std::string residual_text(ExprId s, const ExprPool& pool) {
    return "residual did not reduce to zero: " + kernel::display(pool, s, kernel::kMaxQuotedBytes);
}

}  // namespace

std::optional<double> eval_f64_with_bindings(ExprId e, const F64Bindings& bindings, const ExprPool& pool) {
    Memo memo;
    return eval_memo(e, bindings, pool, memo);
}

std::expected<void, DsolveError> verify_ode_solution(const ScalarOde& problem, ExprId candidate,
                                                     const std::vector<ExprId>& constants, const ExprPool& pool) {
    ExprId r = ode_subs_one(problem.equation, problem.y, candidate, pool);
    ExprId h = candidate;
    // derivs must run from the first derivative upwards without gaps, since h is differentiated
    // once per entry. For exp(2x), h becomes 2·exp(2x), then 4·exp(2x).
    for (ExprId dk : problem.derivs) {
        auto dh = ode_diff(h, problem.x, pool);
        if (!dh) return std::unexpected(dh.error());
        h = *dh;
        r = ode_subs_one(r, dk, h, pool);
    }
    if (ode_is_zero(r, pool)) return {};
    ExprId s = ode_simplify(r, pool);
    if (ode_is_zero(s, pool)) return {};

    static constexpr double kTrials[3][5] = {
        {5.7, 4.3, 6.4, 5.1, 4.9}, {8.5, 7.8, 6.6, 9.2, 7.1}, {12.3, 10.0, 11.7, 10.5, 9.4}};
    const std::vector<ExprId> terms = ode_terms(s, pool);
    int finite = 0, small = 0;
    for (const auto& row : kTrials) {
        F64Bindings b;
        // A sixth constant takes the first value of the row again.
        for (std::size_t k = 0; k < constants.size(); ++k) b[constants[k]] = row[k % 5];
        for (double p : kVerifySamplePoints) {
            b[problem.x] = p;
            // A fresh memo per point is needed, as stored values depend on the bindings.
            Memo memo;
            auto v = eval_memo(s, b, pool, memo);
            if (!v) return std::unexpected(DsolveError::verification_failed(residual_text(s, pool)));
            if (!std::isfinite(*v)) continue;
            ++finite;
            // Terms 1e6 and −1e6 give a scale of 2000001, so a leftover up to about 0.002 passes.
            double scale = 1.0;
            for (ExprId t : terms) {
                // Every term was reached by the walk of s.
                const auto& tv = memo.at(t);
                scale += std::fabs(*tv);
            }
            if (std::fabs(*v) <= kVerifyRelativeTolerance * scale) ++small;
        }
    }
    // Three rows by seven points give 21 samples. One large sample rejects the candidate, and so
    // do too few finite ones.
    if (finite >= kVerifyMinFiniteSamples && small == finite) return {};
    return std::unexpected(DsolveError::verification_failed(residual_text(s, pool)));
}

}  // namespace quenlith::ode
