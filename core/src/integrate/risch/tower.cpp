/*
 * Lists the exp and log nodes inside an integrand, and reads an expression as a combination of
 * powers of one such node θ. Two readers do the second job: split_linear_in recurses through
 * nested sums, takes powers from 0 up and fails as a whole, while split_theta_power_terms opens
 * the top sum alone, takes negative powers too and keeps unmatched terms as a rest. Both get the
 * exponent of a product from theta_power_of_product. θ is matched by node id, so with θ = exp(x) a
 * node exp(2·x) is not read as θ².
 */
#include "integrate/risch/tower.hpp"

#include <algorithm>
#include <variant>

#include "integrate/risch/walk.hpp"
#include "integrate/rule_table.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

void collect_exp_log_generators_rec(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerGenerator>& out) {
    // A node seen once adds nothing the second time: its generators are
    // listed already, so shared subtrees are walked once.
    walk_once(expr, pool, [&](ExprId e, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->args.size() == 1) {
            const ExprId a = f->args[0];
            const bool is_exp = pool.head(e) == kernel::Head::Exp, is_log = pool.head(e) == kernel::Head::Log;
            // exp(2) is constant in var and gives no generator. The scan of out covers entries the
            // caller had in the list before this walk began.
            if ((is_exp || is_log) && !poly::is_free_of(a, var, pool) &&
                std::none_of(out.begin(), out.end(), [&](const TowerGenerator& g) { return g.node == e; }))
                out.push_back({is_exp ? TowerGenerator::Exp : TowerGenerator::Log, a, e});
            // The argument is followed even when the node itself was listed, so exp(log(x)) yields
            // the exp and also the log inside it.
            stack.push_back(a);
        }
        return false;
    });
}

std::vector<TowerGenerator> collect_exp_log_generators(ExprId expr, ExprId var, const ExprPool& pool) {
    std::vector<TowerGenerator> out;
    collect_exp_log_generators_rec(expr, var, pool, out);
    return out;
}

namespace {

// Powers of θ read off a product: the running sum s, the other factors.
// False when an exponent or the sum leaves the signed 64-bit range.
bool theta_power_of_product(const kernel::Mul& m, ExprId theta, const ExprPool& pool, std::int64_t& s,
                            std::vector<ExprId>& others) {
    // For θ²·x·θ⁻¹ the sum is 2 − 1 = 1 and others is {x}.
    for (ExprId f : m.factors) {
        std::int64_t add = 0;
        if (f == theta) {
            add = 1;
        } else if (const auto* p = std::get_if<kernel::Pow>(&pool.node(f)); p != nullptr && p->base == theta &&
                                                                             kernel::as_integer(pool, p->exp)) {
            auto n = kernel::as_i64(pool, p->exp);
            if (!n) return false;
            add = *n;
        } else {
            others.push_back(f);
            continue;
        }
        if (__builtin_add_overflow(s, add, &s)) return false;
    }
    return true;
}

// The empty product is 1, which makes θ·θ² come out as 1·θ³. A lone factor is returned as it is,
// not wrapped in a Mul.
ExprId product_of(const std::vector<ExprId>& fs, const ExprPool& pool) {
    if (fs.empty()) return pool.integer(1);
    if (fs.size() == 1) return fs[0];
    return pool.mul(fs);
}

// Collects the coefficients while run walks the sum: x·θ² + 3·θ + 5 leaves 0+5, 0+3, 0+x in
// entries 0, 1, 2. After run returns false coeffs is only partly filled, and split_linear_in drops
// it.
struct LinearSplit {
    ExprId theta;
    const ExprPool& pool;
    std::vector<ExprId> coeffs;
    SafeHashMap<ExprId, bool> free_memo;
    std::size_t contributions = 0;

    bool occurs(ExprId e) { return !is_free_of_var_memo(e, theta, pool, free_memo); }

    bool contribute(std::int64_t power, ExprId term) {
        // The cast below needs power ≥ 0, so run turns negative exponents away before it calls
        // this.
        if (power > poly::kMaxRatfnDegree || ++contributions > kMaxSplitContributions) return false;
        const auto k = static_cast<std::size_t>(power);
        if (coeffs.size() <= k) coeffs.resize(k + 1, pool.integer(0));
        coeffs[k] = pool.add({coeffs[k], term});
        return true;
    }

    // The depth budget is spent only by sums that hold θ, so the recursion
    // is at most 20 deep whatever the expression's depth.
    bool run(ExprId e, int depth) {
        // Tested before anything else, so even a plain term fails once it lies under 20 nested
        // sums.
        if (depth == 0) return false;
        if (e == theta) return contribute(1, pool.integer(1));
        // A subtree without θ goes into c0 whole, however complex it is. The memo lasts for the
        // whole run, so shared subtrees are not searched again.
        if (!occurs(e)) return contribute(0, e);
        const auto& d = pool.node(e);
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            for (ExprId t : a->terms)
                if (!run(t, depth - 1)) return false;
            return true;
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            std::int64_t s = 0;
            std::vector<ExprId> others;
            if (!theta_power_of_product(*m, theta, pool, s, others)) return false;
            if (s == 0) return contribute(0, e);
            if (s < 0) return false;
            return contribute(s, product_of(others, pool));
        }
        if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && p->base == theta) {
            auto k = kernel::as_i64(pool, p->exp);
            if (!k || *k < 0) return false;
            return contribute(*k, pool.integer(1));
        }
        // What is left holds θ in some other form, such as exp(θ) or (θ+1)²; powers of sums are
        // not expanded.
        return false;
    }
};

}  // namespace

std::optional<std::vector<ExprId>> split_linear_in(ExprId expr, ExprId theta, const ExprPool& pool) {
    LinearSplit w{theta, pool, {pool.integer(0)}, {}};
    if (!w.run(expr, 20)) return std::nullopt;
    // coeffs is a member, so without the move the return would copy it.
    return std::move(w.coeffs);
}

std::optional<ThetaMonomial> as_coeff_theta_power(ExprId term, ExprId theta, const ExprPool& pool) {
    if (term == theta) return ThetaMonomial{pool.integer(1), 1};
    const auto& d = pool.node(term);
    if (const auto* p = std::get_if<kernel::Pow>(&d)) {
        if (p->base != theta) return std::nullopt;
        auto n = kernel::as_i64(pool, p->exp);
        // θ⁰ is no θ-monomial, and a product like x·θ·θ⁻¹ is refused below for the same reason;
        // both end up in the rest.
        if (!n || *n == 0) return std::nullopt;
        return ThetaMonomial{pool.integer(1), *n};
    }
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        std::int64_t k = 0;
        std::vector<ExprId> others;
        if (!theta_power_of_product(*m, theta, pool, k, others) || k == 0) return std::nullopt;
        return ThetaMonomial{product_of(others, pool), k};
    }
    return std::nullopt;
}

ThetaSplit split_theta_power_terms(ExprId expr, ExprId theta, const ExprPool& pool) {
    ThetaSplit out{pool.integer(0), {}};
    const auto* a = std::get_if<kernel::Add>(&pool.node(expr));
    if (a == nullptr) {
        if (auto m = as_coeff_theta_power(expr, theta, pool)) out.monomials.push_back(*m);
        else out.rest = expr;
        return out;
    }
    std::vector<ExprId> rest;
    for (ExprId t : a->terms) {
        if (auto m = as_coeff_theta_power(t, theta, pool)) out.monomials.push_back(*m);
        else rest.push_back(t);
    }
    // With no term left over, rest keeps its initial 0, and a single one is used directly instead
    // of in a one-term Add.
    if (rest.size() == 1) out.rest = rest[0];
    else if (rest.size() > 1) out.rest = pool.add(std::move(rest));
    return out;
}

}  // namespace quenlith::integrate::risch
