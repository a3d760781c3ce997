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

std::optional<PolyFastPath::Est> PolyFastPath::leaf_estimate(ExprId e, const ExprData& d) const {
    if (tag_of(d) == Tag::Symbol && e == var_) return Est{1, 1};
    if (const auto* n = std::get_if<Integer>(&d))
        return Est{0, static_cast<double>(mpz_sizeinbase(n->value.get_mpz_t(), 2))};
    return std::nullopt;
}

// Most nodes a differentiation meets are no polynomial because of a child
// or grandchild that says so by itself (a function, another symbol) or has
// said so already, or because of the exponent of a power: such a node, like
// a leaf, is answered without a fold. Nothing when it has to be folded. Only
// the grandchildren of short lists are read, so that a list many parents
// share is not read once per parent. A child found to be none through its
// own children is kept as none: differentiation asks it next.
std::optional<std::optional<PolyFastPath::Est>> PolyFastPath::at_a_glance(ExprId e, const ExprData& d) {
    using Answer = std::optional<std::optional<Est>>;
    const Answer none(std::in_place, std::nullopt);
    const std::span<const ExprId> kids = estimate_children(d);
    if (kids.empty()) return Answer(std::in_place, leaf_estimate(e, d));
    if (const auto* p = std::get_if<Pow>(&d)) {
        const auto* n = std::get_if<Integer>(&pool_.node(p->exp));
        if (n == nullptr || sgn(n->value) < 0) return none;
    }
    auto says_none = [&](ExprId k, const ExprData& kd) {
        if (const auto* known = memo_.find(k)) return !*known;
        return estimate_children(kd).empty() && !leaf_estimate(k, kd);
    };
    for (ExprId k : kids) {
        if (const auto* known = memo_.find(k)) {
            if (!*known) return none;
            continue;
        }
        const ExprData& kd = pool_.node(k);
        const std::span<const ExprId> grandkids = estimate_children(kd);
        if (grandkids.empty()) {
            if (!leaf_estimate(k, kd)) return none;
            continue;
        }
        if (grandkids.size() > kGlanceWidth) continue;
        for (ExprId g : grandkids) {
            if (says_none(g, pool_.node(g))) {
                memo_.emplace(k, std::nullopt);
                return none;
            }
        }
    }
    return std::nullopt;
}

std::optional<PolyFastPath::Est> PolyFastPath::estimate(ExprId root) {
    if (const auto* known = memo_.find(root)) return *known;
    // Most calls end here, before a fold is set up. Their answers stay out
    // of the memo: each node is asked once, before its children.
    if (auto v = at_a_glance(root, pool_.node(root))) return *v;
    using Step = FoldStep<std::optional<Est>>;
    // A node below root that is no polynomial makes every node above it
    // none, root included, so the first one ends the fold: the subtrees of
    // its siblings are left to their own calls.
    // Root has been looked at just above.
    auto expand = [&](ExprId e, const ExprData& d) {
        if (e != root) {
            if (auto v = at_a_glance(e, d)) {
                if (!*v) return Step::of(std::nullopt);
                return Step::of(std::move(v));
            }
        }
        return Step::over_view(estimate_children(d));
    };
    auto combine = [&](ExprId, const ExprData& d, std::span<const std::optional<Est>> kids) {
        std::optional<Est> est = combine_estimate(d, kids);
        return est ? std::optional<std::optional<Est>>(est) : std::nullopt;
    };
    if (fold_into_reusing<std::optional<Est>>(scratch_, root, pool_, memo_, expand, combine,
                                              [](std::size_t) { return true; }))
        return memo_.at(root);
    // The fold stopped at the node on top of its stack; the expanded frames
    // below it are that node's ancestors up to root, so all are none, and
    // are kept so that the calls for them do not walk down the same path.
    for (const auto& f : scratch_.stack)
        if (f.expanded() || &f == &scratch_.stack.back()) memo_.emplace(f.id, std::nullopt);
    return std::nullopt;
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
