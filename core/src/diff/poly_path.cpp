#include "diff/poly_path.hpp"

#include <cmath>
#include <span>
#include <vector>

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
    if (auto it = memo_.find(root); it != memo_.end()) return it->second;
    stack_.clear();
    stack_.push_back({root, false});
    while (!stack_.empty()) {
        auto [e, expanded] = stack_.back();
        const ExprData& d = pool_.node(e);
        const std::span<const ExprId> kids = estimate_children(d);
        if (!expanded) {
            if (memo_.contains(e)) {
                stack_.pop_back();
                continue;
            }
            if (!kids.empty()) {
                stack_.back().second = true;
                for (ExprId k : kids)
                    if (!memo_.contains(k)) stack_.push_back({k, false});
                continue;
            }
        }
        stack_.pop_back();
        std::optional<Est> r;
        switch (tag_of(d)) {
            case Tag::Symbol:
                if (e == var_) r = Est{1, 1};
                break;
            case Tag::Integer: r = Est{0, static_cast<double>(mpz_sizeinbase(std::get<Integer>(d).value.get_mpz_t(), 2))}; break;
            case Tag::Add: {
                Est s{0, 0};
                bool ok = true;
                for (ExprId k : kids) {
                    const auto& c = memo_.find(k)->second;
                    if (!c) {
                        ok = false;
                        break;
                    }
                    s.degree = std::max(s.degree, c->degree);
                    s.bits = std::max(s.bits, c->bits);
                }
                if (ok) r = Est{s.degree, s.bits + std::log2(kids.size() + 1.0)};
                break;
            }
            case Tag::Mul: {
                Est s{0, 0};
                bool ok = true;
                for (ExprId k : kids) {
                    const auto& c = memo_.find(k)->second;
                    if (!c) {
                        ok = false;
                        break;
                    }
                    s.bits = s.bits + c->bits + std::log2(std::min(s.degree, c->degree) + 1.0) + 1;
                    s.degree += c->degree;
                }
                if (ok) r = s;
                break;
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                const auto* n = std::get_if<Integer>(&pool_.node(p.exp));
                const auto& b = memo_.find(p.base)->second;
                if (n != nullptr && sgn(n->value) >= 0 && b) {
                    double k = n->value.get_d();
                    r = Est{k * b->degree, k * (b->bits + std::log2(b->degree + 1.0) + 1)};
                }
                break;
            }
            default: break;
        }
        memo_.emplace(e, r);
    }
    return memo_.find(root)->second;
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
