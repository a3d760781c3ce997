/*
 * Tidies an expression from its leaves upward. The three passes share one memoised walk, which
 * hands a combine function the old node together with its already rewritten children, so a pass
 * only decides what to do at a single node. Integer powers are folded first by the simplifier,
 * then like symbol terms are collected, then identities are removed, so each pass sees the
 * constants the one before it made.
 */
#include "simplify/egraph/post_passes.hpp"

#include "base/hash_map.hpp"

#include <map>
#include <optional>
#include <vector>

#include "kernel/views.hpp"
#include "simplify/egraph/rule_bridge.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

// Rebuilds an expression bottom-up through its Add, Mul, Pow and Func nodes
// with an explicit stack; `combine(id, new_children)` gives the new node, and
// every other node stays. Memoised by id.
template <class Combine>
ExprId map_bottom_up(ExprId root, const ExprPool& pool, Combine&& combine) {
    // An entry means the node is finished. Leaves map to themselves, and a sub-term reached by
    // several parents is combined once.
    SafeHashMap<ExprId, ExprId> memo;
    auto kids_of = [&](ExprId id) -> const IdList* {
        const ExprData& d = pool.node(id);
        switch (tag_of(d)) {
            case Tag::Add: return &std::get<Add>(d).terms;
            case Tag::Mul: return &std::get<Mul>(d).factors;
            case Tag::Func: return &std::get<Func>(d).args;
            default: return nullptr;
        }
    };
    auto children = [&](ExprId id, std::vector<ExprId>& out) -> bool {
        out.clear();
        const ExprData& d = pool.node(id);
        if (const auto* p = std::get_if<Pow>(&d)) {
            out = {p->base, p->exp};
            return true;
        }
        const auto* k = kids_of(id);
        if (!k) return false;
        out = *k;
        return true;
    };
    // The flag tells whether the children have been pushed yet. A node is looked at twice: first
    // to push its children, then, once they are done, to combine them. A shared node can be on the
    // stack more than once, and the memo test drops the later copies.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (memo.contains(id)) {
            stack.pop_back();
            continue;
        }
        if (!children(id, kids)) {
            memo.emplace(id, id);
            stack.pop_back();
            continue;
        }
        if (!expanded) {
            stack.back().second = true;
            for (ExprId k : kids)
                if (!memo.contains(k)) stack.emplace_back(k, false);
            continue;
        }
        stack.pop_back();
        // The lookups cannot miss: the children were pushed above this node, so they were finished
        // before it came up again.
        for (ExprId& k : kids) k = memo.at(k);
        memo.emplace(id, combine(id, kids));
    }
    return memo.at(root);
}

ExprId rebuild(ExprId id, const ExprPool& pool, std::vector<ExprId> kids) {
    const ExprData& d = pool.node(id);
    switch (tag_of(d)) {
        case Tag::Add: return pool.add(std::move(kids));
        case Tag::Mul: return pool.mul(std::move(kids));
        case Tag::Pow: return pool.pow(kids[0], kids[1]);
        case Tag::Func: return pool.func_string(std::get<Func>(d).name, std::move(kids));
        default: return id;
    }
}

// Folds b^e for two integer literals, or returns nothing so that the caller keeps the power. 2^10
// gives 1024, (-1)^-3 gives -1 and 0^0 gives 1, while 2^-1 and 0^-1 stay powers.
std::optional<ExprId> fold_pow(const ExprPool& pool, ExprId b, ExprId e) {
    const auto* bi = std::get_if<Integer>(&pool.node(b));
    const auto* ei = std::get_if<Integer>(&pool.node(e));
    if (!bi || !ei) return std::nullopt;
    const mpz_class& bv = bi->value;
    const mpz_class& ev = ei->value;
    if (bv == 1) return pool.integer(1);
    // Bases 1 and -1 are settled before the exponent is checked, so they fold for exponents that
    // are negative or of any size.
    if (bv == -1) return pool.integer(mpz_odd_p(ev.get_mpz_t()) ? -1 : 1);
    if (ev == 0) return pool.integer(1);
    // A negative exponent would leave the integers, or divide by zero for base 0. The upper limit
    // makes the value fit get_ui even where unsigned long has 32 bits.
    if (sgn(ev) < 0 || ev >= mpz_class(1) << 32) return std::nullopt;
    unsigned long n = ev.get_ui();
    if (bv == 0) return pool.integer(0);
    if (!post_power_within_bound(bv, n)) return std::nullopt;
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), bv.get_mpz_t(), n);
    return pool.integer_big(std::move(r));
}

}  // namespace

ExprId fold_integer_powers(ExprId id, const ExprPool& pool) {
    return map_bottom_up(id, pool, [&](ExprId node, const std::vector<ExprId>& kids) {
        const ExprData& d = pool.node(node);
        if (tag_of(d) == Tag::Pow) {
            if (auto r = fold_pow(pool, kids[0], kids[1])) return *r;
            return pool.pow(kids[0], kids[1]);
        }
        ExprId r = rebuild(node, pool, kids);
        // The head is read from the old node, but the rule is applied to the rebuilt one, whose
        // argument is already folded: sqrt(3^2) becomes sqrt(9) and then 3.
        if (pool.head(node) == Head::Sqrt)
            if (auto s = post_sqrt_integer(r, pool)) return *s;
        return r;
    });
}

ExprId normalize_pass(ExprId id, const ExprPool& pool) {
    return map_bottom_up(id, pool, [&](ExprId node, const std::vector<ExprId>& kids) {
        if (tag_of(pool.node(node)) != Tag::Add) return rebuild(node, pool, kids);
        // Coefficients are summed exactly: the sum of many 64-bit
        // coefficients can leave that range.
        std::map<ExprId, mpz_class> coeff;
        std::vector<ExprId> others;
        for (ExprId k : kids) {
            const ExprData& d = pool.node(k);
            // An infinity is no number to collect: ∞ - ∞ stays.
            if (is_infinity_symbol(pool, k)) {
                others.push_back(k);
                continue;
            }
            if (std::holds_alternative<Symbol>(d)) {
                coeff[k] += 1;
                continue;
            }
            if (const auto* m = std::get_if<Mul>(&d); m && m->factors.size() == 2) {
                for (int i = 0; i < 2; ++i) {
                    // The coefficient may be either factor, so both positions are tried. A product
                    // with a coefficient outside the signed long range is kept whole among the
                    // others.
                    const auto* n = std::get_if<Integer>(&pool.node(m->factors[i]));
                    ExprId s = m->factors[1 - i];
                    if (n && mpz_fits_slong_p(n->value.get_mpz_t()) && std::holds_alternative<Symbol>(pool.node(s)) &&
                        !is_infinity_symbol(pool, s)) {
                        coeff[s] += n->value;
                        goto collected;
                    }
                }
            }
            others.push_back(k);
        collected:;
        }
        if (coeff.empty()) return pool.add(kids);
        std::vector<ExprId> terms = std::move(others);
        // Walking the map gives the symbols in id order. For x + 2·x + y + (-1)·y the coefficients
        // are 3 for x and 0 for y, so only 3·x is pushed, and it is returned without a sum around
        // it.
        for (auto& [s, c] : coeff) {
            if (c == 0) continue;
            if (c == 1)
                terms.push_back(s);
            else
                terms.push_back(pool.mul({pool.integer_big(c), s}));
        }
        // Reached when every term cancelled, as in x + (-1)·x.
        if (terms.empty()) return pool.integer(0);
        if (terms.size() == 1) return terms[0];
        return pool.add(std::move(terms));
    });
}

ExprId shrink_pass(ExprId id, const ExprPool& pool) {
    return map_bottom_up(id, pool, [&](ExprId node, const std::vector<ExprId>& kids) {
        ExprId cur = rebuild(node, pool, kids);
        // One rule can expose another, so they are tried again on each result. A rule that hands
        // back the same id would otherwise repeat forever.
        while (auto next = post_shrink_rule(cur, pool)) {
            if (*next == cur) break;
            cur = *next;
        }
        return cur;
    });
}

}  // namespace quenlith::simplify
