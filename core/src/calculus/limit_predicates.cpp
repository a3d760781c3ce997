/*
 * Answers the questions a limit computation asks about an expression (zero, sign, infinity,
 * singular spots, jumps, size) and rewrites expressions into forms that are easier to compare. The
 * tests look for proof: an undecided question yields false or no value, except in the searches for
 * jumps and relation boundaries, where doubt counts as a hit. Most rewrites go through simp, which
 * keeps its answers in a per-thread memo while a SimplifyMemoScope is open. Evaluation at a point
 * substitutes first, then simplifies, then folds special function values. Expressions share
 * subterms, so the walks record visited nodes and most use explicit stacks instead of recursion.
 */
#include "calculus/limit_predicates.hpp"

#include "base/hash_map.hpp"

#include "ball/ball_env.hpp"
#include "kernel/subs.hpp"
#include "kernel/text_size.hpp"
#include "kernel/views.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {
// Expression ids have meaning only inside their own pool, so the memo records which pool its keys
// and values belong to.
struct SimplifyMemo {
    const ExprPool* pool = nullptr;
    SafeHashMap<ExprId, ExprId> map;
};
// Null outside any scope. Being thread-local it needs no lock, but a scope must end on the thread
// that opened it.
thread_local SimplifyMemo* t_memo = nullptr;
}  // namespace

// Only the outermost scope on a thread creates the memo. An inner one, even for another pool, owns
// nothing and deletes nothing, so the memo lasts until the outer scope ends.
SimplifyMemoScope::SimplifyMemoScope(const ExprPool& pool) : owner_(t_memo == nullptr) {
    if (owner_) t_memo = new SimplifyMemo{&pool, {}};
}
SimplifyMemoScope::~SimplifyMemoScope() {
    if (owner_) {
        delete t_memo;
        t_memo = nullptr;
    }
}

// Without an open scope, or when the memo belongs to a different pool, this simplifies directly
// and stores nothing.
ExprId simp(ExprId e, const ExprPool& pool) {
    SimplifyMemo* m = t_memo;
    if (m == nullptr || m->pool != &pool) return simplify::simplify(e, pool).value;
    if (auto it = m->map.find(e); it != m->map.end()) return it->second;
    ExprId r = simplify::simplify(e, pool).value;
    // When r equals e, the second emplace finds the key taken and changes nothing.
    m->map.emplace(e, r);
    // The simplifier stops at a fixed point, so its answer is its own.
    m->map.emplace(r, r);
    return r;
}

// Accepts a point as it stands if it is ∞ or -∞, or if it is free of ∞ and shown to have a value.
// Anything else gets one chance to simplify to a signed infinity. A finite point whose value is
// not shown yields nothing, even if its simplified form would have one.
std::optional<ExprId> read_point(ExprId point, const ExprPool& pool) {
    if (is_signed_infinity(point, pool) ||
        (!contains_var(point, pool.pos_infinity(), pool) && zero::has_value(point, pool)))
        return point;
    const ExprId s = simp(point, pool);
    if (is_signed_infinity(s, pool)) return s;
    return std::nullopt;
}

namespace {

// Unknown counts as not zero here, so the walk below reports a singularity only when the vanishing
// part is proven to vanish.
bool is_decided_zero(ExprId e, zero::ZeroDecider& z) { return z.decide(e) == zero::ZeroAnswer::Zero; }

// A gamma argument at a pole: an exact integer <= 0.
bool is_gamma_pole(ExprId arg, zero::ZeroDecider& z) {
    auto v = z.exact_rational(arg);
    return v && v->get_den() == 1 && sgn(*v) <= 0;
}

// Searches for a part that breaks down at zero. Without flags only negative integer powers of zero
// count. The singular flag adds negative fractional powers, log at 0 and gamma at its poles. The
// branch_points flag adds positive fractional powers and sqrt at 0, and has no effect unless
// singular is set too.
bool zero_division_walk(ExprId expr, const ExprPool& pool, bool singular, bool branch_points = false,
                        zero::ZeroDecider* shared = nullptr) {
    // A decider is built only when the caller passes none; own must outlive z, which may refer to
    // it.
    std::optional<zero::ZeroDecider> own;
    if (shared == nullptr) own.emplace(pool);
    zero::ZeroDecider& z = shared != nullptr ? *shared : *own;
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        const k::ExprData& d = pool.node(e);
        if (auto* p = std::get_if<k::Pow>(&d)) {
            // Despite its name this is also true for a positive fraction such as 1/2 when
            // branch_points is set. So 0^(-1) is always caught, 0^(-1/2) needs singular and
            // 0^(1/2) needs both flags.
            bool negative = pool.with(p->exp, [&](const k::ExprData& x) {
                if (auto* i = std::get_if<k::Integer>(&x)) return i->value < 0;
                if (singular)
                    if (auto* r = std::get_if<k::Rational>(&x))
                        return r->value < 0 || (branch_points && r->value.get_den() != 1);
                return false;
            });
            if (negative && is_decided_zero(p->base, z)) return true;
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (auto* a = std::get_if<k::Add>(&d)) {
            // Pushed in reverse so that the first term is popped first and the walk runs left to
            // right.
            stack.insert(stack.end(), a->terms.rbegin(), a->terms.rend());
        } else if (auto* m = std::get_if<k::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.rbegin(), m->factors.rend());
        } else if (auto* f = std::get_if<k::Func>(&d)) {
            if (singular && f->args.size() == 1) {
                const k::Head h = pool.head(e);
                if (h == k::Head::Log && is_decided_zero(f->args[0], z)) return true;
                if (branch_points && h == k::Head::Sqrt && is_decided_zero(f->args[0], z)) return true;
                if (h == k::Head::Gamma && is_gamma_pole(f->args[0], z)) return true;
            }
            stack.insert(stack.end(), f->args.rbegin(), f->args.rend());
        }
    }
    return false;
}

}  // namespace

// Turns b^u with u varying into exp(u·log(b)), for example x^x into exp(x·log(x)). The base is
// simplified before base_ok sees it, and a refused base leaves that power without this rewrite.
// The scan at the start returns e itself when no exponent varies, which spares a rebuild.
ExprId varying_powers_as_exp(ExprId e, ExprId var, const ExprPool& pool,
                             const std::function<bool(ExprId)>& base_ok) {
    k::FreeMemo free;
    auto varies = [&](ExprId u) { return !k::free_of(pool, u, var, k::Through::Every, k::Binders::Respect, free); };
    if (!k::any_node(pool, e, [&](ExprId u) {
            const auto* p = std::get_if<k::Pow>(&pool.node(u));
            return p != nullptr && varies(p->exp);
        }))
        return e;
    auto pre = [](ExprId) -> std::optional<ExprId> { return std::nullopt; };
    auto post = [&](ExprId u, const std::vector<ExprId>& nk) -> std::optional<ExprId> {
        // nk holds the node's children, base first and exponent second. The exponent is tested
        // again in this form because it is the one that goes into the result.
        if (!std::holds_alternative<k::Pow>(pool.node(u)) || !varies(nk[1])) return std::nullopt;
        ExprId b = simp(nk[0], pool);
        if (!base_ok(b)) return std::nullopt;
        return pool.func(k::Head::Exp, {pool.mul({nk[1], pool.func(k::Head::Log, {b})})});
    };
    return rewrite_bottom_up(e, pool, pre, post);
}

// Depth is the number of nodes on the longest path down, so x^2 + 1 has depth 3 (sum, power, x).
// Each node is met twice: first to push its children, then to take one more than the deepest of
// them. A result above cap only says that the cap is exceeded.
std::size_t expr_depth(ExprId expr, const ExprPool& pool, std::size_t cap) {
    // A frame holds the length of the path it was reached by: the stack also
    // holds the siblings of that path, so its size says nothing of depth.
    struct Frame {
        ExprId e;
        std::size_t level;
        bool expanded;
    };
    SafeHashMap<ExprId, std::size_t> depth;
    std::vector<Frame> stack{{expr, 1, false}};
    while (!stack.empty()) {
        auto [e, level, expanded] = stack.back();
        stack.pop_back();
        if (depth.contains(e)) continue;
        std::vector<ExprId> kids = k::children(pool.node(e), k::Through::Unbound);
        if (!expanded) {
            // The level is the length of a real path from the root, so passing the cap here
            // already proves the answer.
            if (level > cap) return cap + 1;
            stack.push_back({e, level, true});
            for (ExprId c : kids)
                if (!depth.contains(c)) stack.push_back({c, level + 1, false});
            continue;
        }
        std::size_t d = 1;
        for (ExprId c : kids) d = std::max(d, depth[c] + 1);
        // The level test alone is not enough, since a shared node is not walked again. With cap 5,
        // a node of depth 4 first met at level 2 passes; met again at level 4 it is skipped, and
        // only this sum, 4 + 1 + 1 = 6 at its grandparent, shows the excess.
        if (d > cap) return d;
        depth[e] = d;
    }
    return depth[expr];
}

// Counts distinct nodes, so x·(x + 1) has four: the product, x, the sum and 1. The walk stops as
// soon as the count reaches cap + 1.
std::size_t dag_size(ExprId expr, const ExprPool& pool, std::size_t cap) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{expr};
    while (!stack.empty()) {
        const ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        if (seen.size() > cap) return seen.size();
        k::for_each_child(pool.node(e), [&](ExprId c, bool) {
            if (!seen.contains(c)) stack.push_back(c);
        });
    }
    return seen.size();
}

bool contains_var(ExprId expr, ExprId var, const ExprPool& pool) { return !k::free_of(pool, expr, var); }

// False covers both a proven nonzero value and an undecided one, so it must not be read as
// nonzero.
bool simplifies_to_zero(ExprId expr, const ExprPool& pool) {
    return zero::decide_zero(expr, pool) == zero::ZeroAnswer::Zero;
}

// An undecided answer counts as not defined.
bool proven_defined(ExprId expr, const ExprPool& pool) {
    return zero::decide_definedness(expr, pool) == zero::Definedness::Defined;
}

// Looks for a function whose argument, with var set to point, sits on one of its steps or cannot
// be shown to avoid it. The result holds the function node, its argument and the argument's value
// at the step, which is left empty when symbols keep it open. With with_abs set, abs at 0 counts
// as well.
std::optional<StepJump> step_jump(ExprId expr, ExprId var, ExprId point, const ExprPool& pool, bool with_abs) {
    zero::ZeroDecider z(pool);
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{expr};
    k::SubsMap m;
    m.emplace(var, point);
    while (!stack.empty()) {
        ExprId e = stack.back();
        stack.pop_back();
        if (!seen.insert(e).second) continue;
        const k::ExprData& d = pool.node(e);
        auto kids = k::children(d, k::Through::Unbound);
        // The children go on the stack before any test, so each early continue below still lets
        // the walk reach functions nested in the arguments.
        stack.insert(stack.end(), kids.begin(), kids.end());
        auto* f = std::get_if<k::Func>(&d);
        const k::Head h = pool.head(e);
        if (f != nullptr && f->args.size() == 2 && h == k::Head::Atan2) {
            // atan2(u, v) jumps by 2·pi where u crosses 0 with v < 0; where
            // the sign of v there is not decided the jump is not ruled out.
            ExprId u = f->args[0];
            // If u does not move with var, or is shown nonzero at the point, it does not cross 0
            // there.
            if (!contains_var(u, var, pool) || z.decide(k::subs(u, m, pool)) == zero::ZeroAnswer::NonZero) continue;
            ExprId v_at = simp(k::subs(f->args[1], m, pool), pool);
            if (decided_sign(v_at, pool) == 1 || z.decide(v_at) == zero::ZeroAnswer::Zero) continue;
            return StepJump{e, u, 0};
        }
        if (f == nullptr || f->args.size() != 1) continue;
        const k::StepFacts& step = k::head_facts(h).step;
        const bool lattice_jump = step.at == k::StepAt::Lattice;
        const bool zero_jump = step.at == k::StepAt::Zero || (with_abs && h == k::Head::Abs);
        if (!lattice_jump && !zero_jump) continue;
        ExprId u = f->args[0];
        if (!contains_var(u, var, pool)) continue;
        ExprId at = k::subs(u, m, pool);
        auto v = z.exact_rational(at);
        if (!v) {
            // A jump that cannot be ruled out is treated as one: its value
            // there is no limit.
            if (zero_jump && z.decide(at) != zero::ZeroAnswer::NonZero) return StepJump{e, u, 0};
            // A value with symbols other than oo may lie on the lattice; one
            // without (pi, sqrt(2)) that is no rational lies off it.
            if (lattice_jump && k::any_node(pool, at, [&](ExprId s) {
                    return std::holds_alternative<k::Symbol>(pool.node(s)) && !is_infinity(s, pool);
                }))
                return StepJump{e, u, std::nullopt};
            continue;
        }
        // The offset counts halves: steps lie where v - offset/2 is an integer. With offset 1, v =
        // 5/2 gives 2 and is on the lattice, while v = 2 gives 3/2 and is not.
        const bool on_lattice =
            lattice_jump && mpq_class(*v - mpq_class(static_cast<int>(step.offset)) / 2).get_den() == 1;
        if (on_lattice || (zero_jump && sgn(*v) == 0)) return StepJump{e, u, *v};
    }
    return std::nullopt;
}

// The infinity symbol is a Symbol node too, so an expression holding ∞ counts as having symbols.
bool has_symbols(ExprId expr, const ExprPool& pool) {
    return k::any_node(pool, expr, [&](ExprId u) { return std::holds_alternative<k::Symbol>(pool.node(u)); });
}

// Tells whether some comparison involving var has two sides that meet at the point, where its
// truth may change. For x < 2 the gap at 2 is 0 and the answer is true; at 3 it is 1 and the
// answer is false. A gap that is undecided counts as meeting, but one that still holds symbols
// does not.
bool relation_at_boundary(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    std::optional<zero::ZeroDecider> z;
    k::SubsMap m;
    m.emplace(var, point);
    return k::any_node(pool, expr, k::Through::Values, [&](ExprId e) {
        // The kind test takes every kind up to Ne in the enum's order, so it depends on the
        // comparisons being declared there.
        const auto* pr = std::get_if<k::Predicate>(&pool.node(e));
        if (pr == nullptr || pr->args.size() != 2 || static_cast<int>(pr->kind) > static_cast<int>(k::PredicateKind::Ne))
            return false;
        if (!contains_var(pr->args[0], var, pool) && !contains_var(pr->args[1], var, pool)) return false;
        ExprId gap = simp(k::subs(pool.add({pr->args[0], pool.mul({pool.integer(-1), pr->args[1]})}), m, pool), pool);
        if (has_symbols(gap, pool)) return false;
        // Built at the first gap that needs it, then reused for later ones.
        if (!z) z.emplace(pool);
        return z->decide(gap) != zero::ZeroAnswer::NonZero;
    });
}

// Both the name and the domain must match: a symbol with this name but another domain is an
// ordinary symbol.
bool is_infinity(ExprId expr, const ExprPool& pool) {
    return pool.with(expr, [](const k::ExprData& d) {
        auto* s = std::get_if<k::Symbol>(&d);
        return s != nullptr && s->name == "\u221e" &&
               (s->domain == k::Domain::Positive || s->domain == k::Domain::Real);
    });
}

// Matches exactly the product of -1 and ∞, in either order. A form such as -2·∞ is not recognised
// until it has been simplified.
bool is_neg_infinity(ExprId expr, const ExprPool& pool) {
    auto* m = std::get_if<k::Mul>(&pool.node(expr));
    if (m == nullptr || m->factors.size() != 2) return false;
    ExprId minus_one = pool.integer(-1);
    return (m->factors[0] == minus_one && is_infinity(m->factors[1], pool)) ||
           (m->factors[1] == minus_one && is_infinity(m->factors[0], pool));
}

bool is_log_of(ExprId expr, ExprId var, const ExprPool& pool) {
    auto a = k::unary_func_arg(pool, expr, k::Head::Log);
    return a && *a == var;
}

namespace {
// Reads t as c·log(u) with c rational and returns c and u. For -2·(1/3·log(x)) the outer product
// gives -2, the inner one (1/3, x), and the result is (-2/3, x). A product with two non-rational
// factors, or none, gives nothing, and the depth bound limits the recursion on nested products.
std::optional<std::pair<mpq_class, ExprId>> log_term_at(ExprId t, const ExprPool& pool, int depth) {
    if (auto u = k::unary_func_arg(pool, t, k::Head::Log)) return std::pair{mpq_class(1), *u};
    const auto* m = std::get_if<k::Mul>(&pool.node(t));
    if (m == nullptr || depth > 8) return std::nullopt;
    mpq_class c = 1;
    std::optional<std::pair<mpq_class, ExprId>> inner;
    for (ExprId f : m->factors) {
        if (auto r = k::as_rational(pool, f)) {
            c *= *r;
            continue;
        }
        if (inner) return std::nullopt;
        inner = log_term_at(f, pool, depth + 1);
        if (!inner) return std::nullopt;
    }
    if (!inner) return std::nullopt;
    return std::pair{c * inner->first, inner->second};
}
}  // namespace

std::optional<std::pair<mpq_class, ExprId>> log_term(ExprId t, const ExprPool& pool) { return log_term_at(t, pool, 0); }

bool has_zero_division(ExprId expr, const ExprPool& pool) { return zero_division_walk(expr, pool, false); }
bool has_singular_value(ExprId expr, const ExprPool& pool) { return zero_division_walk(expr, pool, true); }
// sqrt(0) has a value but is a branch point, so of the three tests only this one reports it. A
// caller asking about many expressions can pass its own decider.
bool has_singular_point(ExprId expr, const ExprPool& pool, zero::ZeroDecider* z) {
    return zero_division_walk(expr, pool, true, true, z);
}

// Reads the sign from structure alone. Nothing stands for both zero and unknown, and a sum yields
// nothing even if all its terms are positive.
std::optional<int> sign_of(ExprId expr, const ExprPool& pool) {
    const k::ExprData& d = pool.node(expr);
    if (auto* i = std::get_if<k::Integer>(&d)) {
        int s = sgn(i->value);
        return s == 0 ? std::nullopt : std::optional<int>(s);
    }
    if (auto* r = std::get_if<k::Rational>(&d)) {
        int s = sgn(r->value);
        return s == 0 ? std::nullopt : std::optional<int>(s);
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        // One factor without a known sign leaves the whole product without one.
        int s = 1;
        for (ExprId f : m->factors) {
            auto fs = sign_of(f, pool);
            if (!fs) return std::nullopt;
            s *= *fs;
        }
        return s;
    }
    // A symbol declared positive (not the infinity symbol, which is no
    // number).
    if (auto* sym = std::get_if<k::Symbol>(&d))
        return sym->domain == k::Domain::Positive && !is_infinity(expr, pool) ? std::optional<int>(1) : std::nullopt;
    if (auto* p = std::get_if<k::Pow>(&d)) {
        // Every real power of a positive number is positive.
        if (k::as_rational(pool, p->exp) && sign_of(p->base, pool) == 1) return 1;
        // Beyond positive bases only even integer powers are judged, so (-2)^3 gives nothing here.
        auto n = k::as_integer(pool, p->exp);
        if (!n || !mpz_even_p(n->get_mpz_t())) return std::nullopt;
        // An even power of a constant is positive only if the constant is
        // real and nonzero: sqrt(-1)^2 is -1 and (sqrt(2)^2 - 2)^2 is 0.
        // Those are left to the numeric sign.
        if (sign_of(p->base, pool)) return 1;
        // A real base holding a symbol is zero at isolated values at most,
        // which a limit treats generically; a complex one, (a - 1)^2 with a
        // complex or (a + i)^2, takes every sign.
        std::set<std::string> names;
        k::collect_symbol_names(pool, p->base, names);
        if (!names.empty() && simplify::is_known_real(p->base, pool)) return 1;
        return std::nullopt;
    }
    return std::nullopt;
}

// Tries the structural sign first and evaluates numerically only when no symbols are left. For
// sqrt(2) - 1 the structure says nothing, but an enclosure near 0.414 gives 1.
std::optional<int> decided_sign(ExprId expr, const ExprPool& pool) {
    if (auto s = sign_of(expr, pool)) return s;
    std::set<std::string> names;
    k::collect_symbol_names(pool, expr, names);
    if (!names.empty()) return std::nullopt;
    ball::BallEnv env(128, ball::BallFunctions::All);
    auto b = env.eval(expr, pool);
    if (!b) return std::nullopt;
    // The ball encloses the true value, so a sign is given only if the whole ball lies on one side
    // of 0. An exact zero in disguise keeps 0 inside its ball and stays undecided.
    if (b->lo_f64() > 0) return 1;
    if (b->hi_f64() < 0) return -1;
    return std::nullopt;
}

// Builds the two-factor form that is_neg_infinity recognises.
ExprId neg_infinity(const ExprPool& pool) { return pool.mul({pool.integer(-1), pool.pos_infinity()}); }

// Unfolds nested products into one list whose product equals expr. Up to kMaxUnfoldedFactors each
// occurrence is listed separately; beyond it repeated factors are gathered into powers. Callers
// must therefore accept either x, x or x^2.
std::vector<ExprId> flatten_mul_factors(ExprId expr, const ExprPool& pool) {
    // The number of factors the product unfolds to, counted per node and
    // capped: a product shared with itself n levels deep unfolds to 2^n.
    SafeHashMap<ExprId, std::size_t> unfolded;
    std::vector<std::pair<ExprId, bool>> walk{{expr, false}};
    while (!walk.empty()) {
        auto [e, expanded] = walk.back();
        if (unfolded.contains(e)) {
            walk.pop_back();
            continue;
        }
        auto* m = std::get_if<k::Mul>(&pool.node(e));
        if (m == nullptr) {
            unfolded.emplace(e, 1);
            walk.pop_back();
            continue;
        }
        if (!expanded) {
            // Marked before the children are pushed, because afterwards back() would be a child's
            // frame.
            walk.back().second = true;
            for (ExprId f : m->factors)
                if (!unfolded.contains(f)) walk.push_back({f, false});
            continue;
        }
        walk.pop_back();
        std::size_t total = 0;
        // Capping after each addition keeps the total at most one past the bound, so it cannot
        // overflow however deep the sharing goes.
        for (ExprId f : m->factors) total = std::min(total + unfolded.at(f), kMaxUnfoldedFactors + 1);
        unfolded.emplace(e, total);
    }
    std::vector<ExprId> out;
    if (unfolded.at(expr) <= kMaxUnfoldedFactors) {
        // No visited set here: a shared product must be unfolded at each occurrence, so with q =
        // x·y the product q·q gives x, y, x, y.
        std::vector<ExprId> stack{expr};
        while (!stack.empty()) {
            ExprId e = stack.back();
            stack.pop_back();
            if (auto* m = std::get_if<k::Mul>(&pool.node(e)))
                stack.insert(stack.end(), m->factors.rbegin(), m->factors.rend());
            else
                out.push_back(e);
        }
        return out;
    }
    // Past the bound the factors come once each, raised to the number of
    // times they occur, in the order they first occur: the same product.
    std::vector<ExprId> order;  // Mul nodes, parents before children
    SafeHashMap<ExprId, mpz_class> count;
    {
        SafeHashSet<ExprId> done;
        std::vector<std::pair<ExprId, bool>> st{{expr, false}};
        while (!st.empty()) {
            auto [e, expanded] = st.back();
            auto* m = std::get_if<k::Mul>(&pool.node(e));
            if (m == nullptr || done.contains(e)) {
                st.pop_back();
                continue;
            }
            if (!expanded) {
                st.back().second = true;
                for (ExprId f : m->factors) st.push_back({f, false});
                continue;
            }
            st.pop_back();
            done.insert(e);
            order.push_back(e);
        }
        // Nodes were appended after their children, so reversing puts each product ahead of the
        // products inside it. Its count is then complete before it is passed down.
        std::reverse(order.begin(), order.end());
    }
    // The whole product occurs once, and each product adds its own count to each of its factors.
    // If expr is q·q and q is x·y, q reaches 2, then x and y reach 2 each and come out as x^2 and
    // y^2.
    count[expr] = 1;
    std::vector<ExprId> leaves;
    for (ExprId e : order) {
        const mpz_class c = count[e];
        for (ExprId f : std::get<k::Mul>(pool.node(e)).factors) {
            auto [it, fresh] = count.try_emplace(f, 0);
            it->second += c;
            if (fresh && !std::holds_alternative<k::Mul>(pool.node(f))) leaves.push_back(f);
        }
    }
    for (ExprId f : leaves) {
        const mpz_class& c = count.at(f);
        out.push_back(c == 1 ? f : pool.pow(f, pool.integer_big(c)));
    }
    return out;
}

namespace {
ExprId product_of(std::vector<ExprId> list, const ExprPool& pool) {
    if (list.empty()) return pool.integer(1);
    if (list.size() == 1) return list[0];
    return pool.mul(std::move(list));
}
}  // namespace

// Moves powers with negative rational exponents into the denominator with the sign flipped:
// x^2·y^(-3)·z^(-1/2) gives x^2 and y^3·z^(1/2). An empty side becomes 1. Symbolic exponents such
// as x^(-a) stay in the numerator.
std::pair<ExprId, ExprId> split_num_den(ExprId expr, const ExprPool& pool) {
    std::vector<ExprId> num, den;
    // Negative integer exponents of this size or larger stay in the numerator as they are, so the
    // numerator is not guaranteed to be free of negative powers.
    static const mpz_class kBound = mpz_class(1) << 32;
    for (ExprId f : flatten_mul_factors(expr, pool)) {
        auto* p = std::get_if<k::Pow>(&pool.node(f));
        std::optional<mpz_class> n = p ? k::as_integer(pool, p->exp) : std::nullopt;
        if (!n) {
            // A negative fractional power is a root in the denominator: a
            // quotient whose parts both vanish must be seen as one.
            auto* q = p ? std::get_if<k::Rational>(&pool.node(p->exp)) : nullptr;
            if (q != nullptr && sgn(q->value) < 0)
                den.push_back(pool.pow(p->base, pool.rational_big(-q->value.get_num(), q->value.get_den())));
            else
                num.push_back(f);
        } else if (*n < 0 && -*n < kBound) {
            den.push_back(pool.pow(p->base, pool.integer_big(-*n)));
        } else if (*n == 0) {
            num.push_back(pool.integer(1));
        } else {
            num.push_back(f);
        }
    }
    return {product_of(std::move(num), pool), product_of(std::move(den), pool)};
}

// b is not tested for zero here, so the caller has to know that it is nonzero.
ExprId simplified_quotient(ExprId a, ExprId b, const ExprPool& pool) {
    return simp(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

// This is plain substitution and takes no limit; a part that is undefined at the point is not
// reported.
ExprId eval_at_point(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    k::SubsMap m;
    m.emplace(var, point);
    return fold_special_values(simp(k::subs(expr, m, pool), pool), pool);
}

namespace {

using IdMemo = SafeHashMap<ExprId, ExprId>;

// The fold's questions share one zero decision: each asks about a part of
// the expression, and the parts of a tower hold one another.
struct FoldState {
    IdMemo memo;
    zero::ZeroDecider zero;
};

// Both passes visit each node of a shared expression once.

ExprId fold_memo(ExprId expr, const ExprPool& pool, FoldState& state);
// Declared ahead because the node functions and the memo functions call each other.
ExprId merge_memo(ExprId expr, const ExprPool& pool, IdMemo& memo);

// Simplifies first and goes by the shape of the result, then folds the children and simplifies the
// rebuilt node. In exp(sin(0)) the inner call gives 0, which turns the outer one into 1.
ExprId fold_node(ExprId expr, const ExprPool& pool, FoldState& state) {
    ExprId s = simp(expr, pool);
    // This reference is used while the recursion adds nodes to the pool, so the code relies on
    // node references staying valid as the pool grows.
    const k::ExprData& d = pool.node(s);
    if (auto* a = std::get_if<k::Add>(&d)) {
        std::vector<ExprId> terms;
        for (ExprId t : a->terms) terms.push_back(fold_memo(t, pool, state));
        return simp(pool.add(std::move(terms)), pool);
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId f : m->factors) fs.push_back(fold_memo(f, pool, state));
        return simp(pool.mul(std::move(fs)), pool);
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        ExprId b = fold_memo(p->base, pool, state);
        ExprId x = fold_memo(p->exp, pool, state);
        auto q = k::as_rational(pool, simp(b, pool));
        // 1 to an undefined power (1^(1/0)) stays undefined.
        if (q && *q == 1 && zero::has_value(x, pool)) return pool.integer(1);
        return simp(pool.pow(b, x), pool);
    }
    if (auto* f = std::get_if<k::Func>(&d)) {
        std::vector<ExprId> args;
        for (ExprId x : f->args) args.push_back(fold_memo(x, pool, state));
        // The argument need only be decided zero, not written as 0. Heads in neither set, such as
        // tanh, go on to the exact-value test below.
        if (args.size() == 1 && state.zero.decide(args[0]) == zero::ZeroAnswer::Zero) {
            const k::Head h = pool.head(s);
            if (k::HeadSet{k::Head::Sinh, k::Head::Sin, k::Head::Tan}.contains(h)) return pool.integer(0);
            if (k::HeadSet{k::Head::Cosh, k::Head::Cos, k::Head::Exp}.contains(h)) return pool.integer(1);
        }
        ExprId rebuilt = pool.func(f->name, std::move(args));
        // A function of exact arguments whose value is an exact rational
        // (tanh(0), sqrt(4), ceil(-2)) is that number.
        if (auto v = state.zero.exact_rational(rebuilt)) return pool.number(*v);
        return simp(rebuilt, pool);
    }
    return s;
}

// Joins an integer power of an integer power, children first: ((x^2)^3)^2 becomes (x^6)^2 and then
// x^12. Other exponents are left alone, since (x^2)^(1/2) is not x for negative x. Unlike the
// fold, this pass does not call the simplifier.
ExprId merge_node(ExprId expr, const ExprPool& pool, IdMemo& memo) {
    const k::ExprData& d = pool.node(expr);
    if (auto* a = std::get_if<k::Add>(&d)) {
        std::vector<ExprId> terms;
        for (ExprId t : a->terms) terms.push_back(merge_memo(t, pool, memo));
        return pool.add(std::move(terms));
    }
    if (auto* m = std::get_if<k::Mul>(&d)) {
        std::vector<ExprId> fs;
        for (ExprId f : m->factors) fs.push_back(merge_memo(f, pool, memo));
        return pool.mul(std::move(fs));
    }
    if (auto* f = std::get_if<k::Func>(&d)) {
        std::vector<ExprId> args;
        for (ExprId x : f->args) args.push_back(merge_memo(x, pool, memo));
        return pool.func(f->name, std::move(args));
    }
    if (auto* p = std::get_if<k::Pow>(&d)) {
        ExprId g = merge_memo(p->base, pool, memo);
        ExprId h = merge_memo(p->exp, pool, memo);
        auto n = k::as_integer(pool, h);
        if (n) {
            if (auto* inner = std::get_if<k::Pow>(&pool.node(g))) {
                if (auto m = k::as_integer(pool, inner->exp))
                    return pool.pow(merge_memo(inner->base, pool, memo), pool.integer_big(*m * *n));
            }
        }
        return pool.pow(g, h);
    }
    return expr;
}

// Lookup and insertion are separate steps because fold_node fills the same map in between.
ExprId fold_memo(ExprId expr, const ExprPool& pool, FoldState& state) {
    if (auto it = state.memo.find(expr); it != state.memo.end()) return it->second;
    ExprId out = fold_node(expr, pool, state);
    state.memo.emplace(expr, out);
    return out;
}

ExprId merge_memo(ExprId expr, const ExprPool& pool, IdMemo& memo) {
    if (auto it = memo.find(expr); it != memo.end()) return it->second;
    ExprId out = merge_node(expr, pool, memo);
    memo.emplace(expr, out);
    return out;
}

}  // namespace

// The memo and the decider live for one call, so nothing carries over to another pool.
ExprId fold_special_values(ExprId expr, const ExprPool& pool) {
    FoldState state{IdMemo{}, zero::ZeroDecider(pool)};
    return fold_memo(expr, pool, state);
}

ExprId merge_nested_powers(ExprId expr, const ExprPool& pool) {
    IdMemo memo;
    return merge_memo(expr, pool, memo);
}

// Writes expr as a quotient of two polynomials in t by multiplying numerator and denominator by
// the same t^kk until both are polynomials. For (1 + 1/t)/(2 - 1/t^2), kk = 2 is the first that
// works and gives (t^2 + t)/(2·t^2 - 1). If no kk up to 40 works, expr comes back unchanged.
ExprId rationalise_in(ExprId expr, ExprId t, const ExprPool& pool) {
    // Counts nodes with repeats, one per occurrence, since expanding can undo sharing. The count
    // may run to one past the bound, which is enough to see that it was exceeded.
    const std::uint64_t nodes = kernel::unfolded_text_size(
        pool, expr, kMaxRationaliseNodes + 1, [&](ExprId id, const kernel::ExprData&, std::vector<ExprId>& shown) {
            shown = kernel::children(pool, id);
            return std::uint64_t{1};
        });
    if (nodes > kMaxRationaliseNodes) return expr;
    auto [num, den] = split_num_den(expr, pool);
    bool den_one = den == pool.integer(1);
    // With denominator 1 the search starts at kk = 1, so 1 + 1/t becomes (t + 1)/t on the first
    // try.
    for (int kk = den_one ? 1 : 0; kk <= 40; ++kk) {
        ExprId tk = pool.pow(t, pool.integer(kk));
        ExprId h = simplify::simplify_expanded(pool.mul({tk, num}), pool).value;
        ExprId m = simplify::simplify_expanded(pool.mul({tk, den}), pool).value;
        auto hn = poly::poly_normal(h, {t}, pool);
        if (!hn) continue;
        auto mn = poly::poly_normal(m, {t}, pool);
        if (!mn) continue;
        auto rf = poly::RationalFunction::from_symbolic(*hn, *mn, {t}, pool);
        if (!rf) continue;
        return simp(pool.mul({rf->numer.to_expr(pool), pool.pow(rf->denom.to_expr(pool), pool.integer(-1))}), pool);
    }
    return expr;
}

}  // namespace quenlith::calculus
