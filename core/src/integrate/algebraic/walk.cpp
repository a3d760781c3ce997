/*
 * Tells whether an expression holds x, and reads an expression as a rational polynomial in x. The
 * occurrence test walks depth first on an explicit stack and keeps its verdicts in a memo across
 * calls, so later questions stop at nodes already settled. The polynomial reader tries a direct
 * conversion, then a quotient with a constant denominator.
 */
#include "integrate/algebraic/walk.hpp"

#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::algebraic {

bool FreeOf::operator()(kernel::ExprId e) {
    if (e == x_) return false;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    struct Frame {
        kernel::ExprId id;
        std::vector<kernel::ExprId> kids;
        std::size_t next = 0;
    };
    std::set<kernel::ExprId> symbols;  // filled by the node reader, not used
    auto frame = [&](kernel::ExprId id) {
        return Frame{id, structural_ ? kernel::children(pool_, id) : kernel::free_symbols_node_step(pool_, id, symbols)};
    };
    std::vector<Frame> stack{frame(e)};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.kids.size()) {
            const kernel::ExprId k = f.kids[f.next++];
            if (k == x_) {
                // Everything on the stack holds x.
                for (const Frame& g : stack) memo_.insert_or_assign(g.id, false);
                stack.clear();
                break;
            }
            if (auto it = memo_.find(k); it != memo_.end()) {
                if (!it->second) {
                    for (const Frame& g : stack) memo_.insert_or_assign(g.id, false);
                    stack.clear();
                    break;
                }
                continue;
            }
            // The push may leave f dangling; its next was advanced before, so the loop resumes at
            // the following child.
            stack.push_back(frame(k));
            continue;
        }
        // Reached only when no child in the frame holds x, since such a child would have emptied
        // the stack.
        memo_.insert_or_assign(f.id, true);
        stack.pop_back();
    }
    return memo_.at(e);
}

std::optional<poly::QPoly> polynomial_in(kernel::ExprId e, kernel::ExprId x, const kernel::ExprPool& pool) {
    if (auto p = poly::expr_to_qpoly(e, x, pool)) return poly::qpoly_trim(std::move(*p));
    auto nd = poly::expr_to_ratfn(e, x, pool);
    if (!nd) return std::nullopt;
    const poly::QPoly n = poly::qpoly_trim(nd->first), d = poly::qpoly_trim(nd->second);
    // A trimmed denominator of size 1 is a nonzero constant, so the division below is defined: x²
    // + 1 over 2 gives x²/2 + 1/2.
    if (d.size() != 1) return std::nullopt;
    return poly::qpoly_scale(n, 1 / d[0]);
}

}  // namespace quenlith::integrate::algebraic
