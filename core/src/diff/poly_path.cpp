#include "diff/poly_path.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "kernel/fold.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::diff {

using namespace kernel;

namespace {

// The children an estimate reads: the terms of a sum, the factors of a
// product and the base of a power.
std::span<const ExprId> estimate_children(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Pow: return {&std::get<Pow>(d).base, 1};
        default: return {};
    }
}

}  // namespace

std::optional<PolyFastPath::Est> PolyFastPath::estimate(ExprId root) {
    using Step = FoldStep<std::optional<Est>>;
    auto expand = [&](ExprId e, const ExprData& d) {
        const std::span<const ExprId> kids = estimate_children(d);
        if (!kids.empty()) return Step::over_view(kids);
        if (tag_of(d) == Tag::Symbol && e == var_) return Step::of(Est{1, 1});
        if (const auto* n = std::get_if<Integer>(&d))
            return Step::of(Est{0, static_cast<double>(mpz_sizeinbase(n->value.get_mpz_t(), 2))});
        return Step::of(std::optional<Est>{});
    };
    auto combine = [&](ExprId, const ExprData& d, std::span<const std::optional<Est>> kids) {
        return std::optional<std::optional<Est>>(combine_estimate(d, kids));
    };
    fold_into<std::optional<Est>>(root, pool_, memo_, expand, combine, [](std::size_t) { return true; });
    return memo_.at(root);
}

std::optional<PolyFastPath::Est> PolyFastPath::combine_estimate(const ExprData& d,
                                                                std::span<const std::optional<Est>> kids) const {
    if (std::any_of(kids.begin(), kids.end(), [](const std::optional<Est>& c) { return !c; })) return std::nullopt;
    switch (tag_of(d)) {
        case Tag::Add: {
            Est s{0, 0};
            for (const auto& c : kids) {
                s.degree = std::max(s.degree, c->degree);
                s.bits = std::max(s.bits, c->bits);
            }
            return Est{s.degree, s.bits + std::log2(kids.size() + 1.0)};
        }
        case Tag::Mul: {
            Est s{0, 0};
            for (const auto& c : kids) {
                s.bits = s.bits + c->bits + std::log2(std::min(s.degree, c->degree) + 1.0) + 1;
                s.degree += c->degree;
            }
            return s;
        }
        default: {
            const auto* n = std::get_if<Integer>(&pool_.node(std::get<Pow>(d).exp));
            if (n == nullptr || sgn(n->value) < 0) return std::nullopt;
            const Est& b = *kids[0];
            double k = n->value.get_d();
            return Est{k * b.degree, k * (b.bits + std::log2(b.degree + 1.0) + 1)};
        }
    }
}

std::optional<ExprId> PolyFastPath::try_derivative(ExprId e) {
    auto est = estimate(e);
    if (!est) return std::nullopt;
    if (est->degree > static_cast<double>(poly::kMaxDenseDegree)) return std::nullopt;
    if ((est->degree + 1) * est->bits > kFastPathBitBudget) return std::nullopt;
    auto p = poly::UniPoly::from_symbolic(e, var_, pool_);
    if (!p) return std::nullopt;
    return p->derivative().to_expr(pool_);
}

}  // namespace quenlith::diff
