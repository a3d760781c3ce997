/*
 * Decides whether a Boolean combination of comparisons between symbols and rational constants can
 * hold, by looking for one conjunction branch in which each symbol keeps a nonempty interval.
 * satisfiable parses, folds and normalises the formula, gives up if a quantified symbol also
 * occurs elsewhere, and passes the tree to formula_bounds. That search turns atoms into intervals
 * with atom_bound, narrows them with meet and backtracks over Or when bounds_empty reports a
 * conflict. From the surviving intervals satisfiable picks one value per symbol as the witness.
 */
#include "logic/satisfiable.hpp"

#include "base/hash_map.hpp"

#include "kernel/eval_const.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::logic {

namespace {

using Kind = Formula::Kind;

// Of two lower ends the greater wins, of two upper ends the smaller; on a
// tie the strict one.
std::optional<Endpoint> tighter(const std::optional<Endpoint>& a, const std::optional<Endpoint>& b, bool lower) {
    // A missing end means unbounded, so the other end wins; two missing ends give a missing end.
    if (!a) return b;
    if (!b) return a;
    if (a->value == b->value) return Endpoint{a->value, a->strict || b->strict};
    const bool a_wins = lower ? a->value > b->value : a->value < b->value;
    return a_wins ? a : b;
}

// The result may be an empty interval; callers test it with bounds_empty before storing it.
Bounds meet(const Bounds& a, const Bounds& b) { return {tighter(a.lower, b.lower, true), tighter(a.upper, b.upper, false)}; }

// The bound one atom puts on its symbol.
struct AtomBound {
    // symbol and bounds carry meaning only for Constraint; the other kinds leave them at 0 and
    // unbounded.
    enum { Constraint, NoConstraint, Unsat, Unsupported } kind;
    ExprId symbol = 0;
    Bounds bounds;
};
AtomBound only(decltype(AtomBound::kind) k) { return {k, 0, {}}; }

AtomBound atom_bound(PredicateKind kind, const std::vector<ExprId>& args, const ExprPool& pool) {
    if (kind == PredicateKind::True) return only(AtomBound::NoConstraint);
    if (kind == PredicateKind::False) return only(AtomBound::Unsat);
    if (!is_relation(kind) || args.size() != 2) return only(AtomBound::Unsupported);
    auto is_symbol = [&](ExprId e) { return pool.tag(e) == kernel::Tag::Symbol; };
    ExprId s;
    mpq_class c;
    bool symbol_left;
    // Needs a symbol on one side and a rational constant on the other. Two symbols, or two
    // constants such as 3 < 5, match neither test and come out Unsupported.
    if (auto r = kernel::const_rational(args[1], pool); r && is_symbol(args[0])) {
        s = args[0], c = *r, symbol_left = true;
    } else if (auto l = kernel::const_rational(args[0], pool); l && is_symbol(args[1])) {
        s = args[1], c = *l, symbol_left = false;
    } else {
        return only(AtomBound::Unsupported);
    }
    // c kind s reads as s (mirror kind) c.
    if (!symbol_left) {
        // 3 < s becomes s > 3. Eq and Ne are symmetric, so they pass through unchanged.
        switch (kind) {
            case PredicateKind::Lt: kind = PredicateKind::Gt; break;
            case PredicateKind::Le: kind = PredicateKind::Ge; break;
            case PredicateKind::Gt: kind = PredicateKind::Lt; break;
            case PredicateKind::Ge: kind = PredicateKind::Le; break;
            default: break;
        }
    }
    Bounds b;
    switch (kind) {
        case PredicateKind::Lt: b.upper = Endpoint{c, true}; break;
        case PredicateKind::Le: b.upper = Endpoint{c, false}; break;
        case PredicateKind::Gt: b.lower = Endpoint{c, true}; break;
        case PredicateKind::Ge: b.lower = Endpoint{c, false}; break;
        // Equality is the closed interval [c, c], which bounds_empty accepts because neither end
        // is strict.
        case PredicateKind::Eq:
            b.lower = Endpoint{c, false};
            b.upper = Endpoint{c, false};
            break;
        // Ne ends here: its solutions form two pieces, and one Bounds holds a single interval.
        default: return only(AtomBound::Unsupported);
    }
    return {AtomBound::Constraint, s, std::move(b)};
}

// Whether a quantified symbol also occurs outside its quantifier: the bound
// analysis treats bound and free occurrences alike, which is sound only when
// they cannot be told apart. One walk counts, for each quantifier, the atoms
// mentioning its variable that lie in its body (the running count on leaving
// it less the count on entering it), to hold against the total.
bool quantified_symbol_escapes(const Formula& root, const ExprPool& pool) {
    SafeHashMap<ExprId, std::uint64_t> seen;  // atoms so far mentioning a quantified symbol
    // The first walk registers every quantified variable before any atom is counted, so atoms
    // visited ahead of the quantifier still enter the total.
    std::vector<const Formula*> stack{&root};
    while (!stack.empty()) {
        const Formula* n = stack.back();
        stack.pop_back();
        if (n->kind == Kind::Forall || n->kind == Kind::Exists) seen.try_emplace(n->var, 0);
        if (n->right) stack.push_back(n->right.get());
        if (n->left) stack.push_back(n->left.get());
    }
    if (seen.empty()) return false;
    struct Visit {
        const Formula* f;
        bool leaving;
        std::uint64_t before;
    };
    // One entry per quantifier, not per variable: two quantifiers over the same symbol are held
    // against the total separately.
    std::vector<std::pair<ExprId, std::uint64_t>> inside;
    std::vector<Visit> visits{{&root, false, 0}};
    while (!visits.empty()) {
        Visit v = visits.back();
        visits.pop_back();
        const Formula& f = *v.f;
        const bool quantifier = f.kind == Kind::Forall || f.kind == Kind::Exists;
        if (v.leaving) {
            inside.emplace_back(f.var, seen[f.var] - v.before);
            continue;
        }
        if (f.kind == Kind::Atom) {
            // A set, so an atom that mentions a symbol on both sides counts once.
            std::set<ExprId> syms;
            for (ExprId a : f.args) poly::collect_free_symbols(a, pool, syms);
            for (ExprId s : syms)
                if (auto it = seen.find(s); it != seen.end()) ++it->second;
        }
        // Pushed before the children and therefore popped after both, when the count has taken in
        // the whole body.
        if (quantifier) visits.push_back({&f, true, seen[f.var]});
        if (f.right) visits.push_back({f.right.get(), false, 0});
        if (f.left) visits.push_back({f.left.get(), false, 0});
    }
    // For x > 0 And Exists x. x < 1 the total for x is 2 but the body holds 1, so x escapes.
    for (const auto& [var, count] : inside)
        if (count != seen[var]) return true;
    return false;
}

}  // namespace

// Symbols range over a dense order, so 0 < x < 1 counts as nonempty; nothing here restricts them
// to integers.
bool bounds_empty(const Bounds& b) {
    if (!b.lower || !b.upper) return false;
    if (b.lower->value > b.upper->value) return true;
    // Ends that meet leave a single point, which survives only if both are closed: [2, 2] is
    // nonempty, (2, 2] is empty.
    if (b.lower->value == b.upper->value) return b.lower->strict || b.upper->strict;
    return false;
}

// A symbol found in just one map keeps its interval as given; the emptiness test runs on merged
// intervals.
std::optional<BoundsMap> intersect_bounds(BoundsMap first, const BoundsMap& second) {
    for (const auto& [s, b2] : second) {
        auto it = first.find(s);
        if (it == first.end()) {
            first.emplace(s, b2);
            continue;
        }
        Bounds m = meet(it->second, b2);
        if (bounds_empty(m)) return std::nullopt;
        it->second = std::move(m);
    }
    return first;
}

BoundsResult formula_bounds(const Formula& root, const ExprPool& pool) {
    // Depth-first search over the conjunction branches. The formulas still
    // to be satisfied form a persistent list in `pending` (an index chain),
    // so an Or saves its alternative in O(1); bound changes go on a trail
    // that a backtrack unwinds.
    struct Pending {
        const Formula* f;
        // Index of the next formula in `pending`, or -1 at the end of the list.
        std::int64_t next;
    };
    struct Choice {
        const Formula* alternative;
        std::int64_t rest;
        // Length of the trail when the Or was met; backtracking unwinds to it.
        std::size_t trail;
    };
    struct TrailEntry {
        ExprId symbol;
        // Nothing here means the symbol had no bounds before, so undoing the change erases it.
        std::optional<Bounds> old;
    };
    // Entries are appended and not removed, so the indices saved in a Choice stay valid after a
    // backtrack.
    std::vector<Pending> pending;
    std::vector<Choice> choices;
    std::vector<TrailEntry> trail;
    SafeHashMap<ExprId, Bounds> bounds;
    auto push = [&](const Formula* f, std::int64_t next) {
        pending.push_back({f, next});
        return static_cast<std::int64_t>(pending.size()) - 1;
    };
    std::int64_t head = push(&root, -1);
    // Stays set once a branch fails for leaving the fragment: such a branch is not refuted, so
    // Unsat can no longer be the answer.
    bool undecided = false;
    std::uint64_t steps = 0;
    while (true) {
        bool failed = false;
        // Nothing is left to satisfy on this branch, so the bounds gathered so far are the answer.
        if (head < 0) {
            BoundsMap out(bounds.begin(), bounds.end());
            return out;
        }
        if (++steps > kMaxSatSteps) return Verdict::Unsupported;
        // The reference is to the tree node, not to the entry of `pending`, so it survives the
        // reallocations that push may cause.
        const Formula& f = *pending[head].f;
        head = pending[head].next;
        switch (f.kind) {
            // The right operand is pushed first, so with rest r the list becomes left, right, r.
            case Kind::And: head = push(f.left.get(), push(f.right.get(), head)); break;
            case Kind::Or:
                choices.push_back({f.right.get(), head, trail.size()});
                head = push(f.left.get(), head);
                break;
            case Kind::True: break;
            case Kind::False: failed = true; break;
            // The variable is treated like a free symbol, which is why satisfiable first rules out
            // occurrences outside the quantifier. It can also show up in the witness.
            case Kind::Exists: head = push(f.left.get(), head); break;
            case Kind::Forall:
                undecided = true;
                failed = true;
                break;
            case Kind::Not:
            case Kind::Atom: {
                AtomBound ab = only(AtomBound::Unsupported);
                if (f.kind == Kind::Atom) {
                    ab = atom_bound(f.pred, f.args, pool);
                } else if (f.child().is_relation_atom()) {
                    // Negation is absorbed into the atom: Not (x < 3) is read as x >= 3. A Not
                    // over anything else stays Unsupported.
                    ab = atom_bound(complement(f.child().pred), f.child().args, pool);
                }
                if (ab.kind == AtomBound::Unsupported) {
                    undecided = true;
                    failed = true;
                } else if (ab.kind == AtomBound::Unsat || bounds_empty(ab.bounds)) {
                    failed = true;
                } else if (ab.kind == AtomBound::Constraint) {
                    auto it = bounds.find(ab.symbol);
                    if (it == bounds.end()) {
                        trail.push_back({ab.symbol, std::nullopt});
                        bounds.emplace(ab.symbol, std::move(ab.bounds));
                    } else {
                        Bounds m = meet(it->second, ab.bounds);
                        if (bounds_empty(m)) {
                            failed = true;
                        } else {
                            trail.push_back({ab.symbol, it->second});
                            it->second = std::move(m);
                        }
                    }
                }
                break;
            }
        }
        if (!failed) continue;
        if (choices.empty()) return undecided ? Verdict::Unsupported : Verdict::Unsat;
        Choice c = choices.back();
        choices.pop_back();
        // Unwinding from the back matters when a symbol was narrowed twice: the older bounds are
        // restored last.
        while (trail.size() > c.trail) {
            TrailEntry& e = trail.back();
            if (e.old) {
                bounds[e.symbol] = std::move(*e.old);
            } else {
                bounds.erase(e.symbol);
            }
            trail.pop_back();
        }
        head = push(c.alternative, c.rest);
    }
}

SatOutcome satisfiable(const ExprPool& pool, ExprId id) {
    SatOutcome out;
    auto parsed = Formula::from_expr(pool, id);
    if (!parsed) return out;
    // formula_bounds handles Not over a relation atom alone, so negations must be pushed down to
    // the atoms first.
    Formula f = Formula::to_nnf(Formula::fold_constants(std::move(*parsed)));
    if (quantified_symbol_escapes(f, pool)) return out;
    BoundsResult r = formula_bounds(f, pool);
    if (const auto* v = std::get_if<Verdict>(&r)) {
        out.kind = *v == Verdict::Unsat ? SatOutcome::Kind::Unsat : SatOutcome::Kind::Unsupported;
        return out;
    }
    out.kind = SatOutcome::Kind::Sat;
    const mpq_class step(1, 10000);
    for (const auto& [s, b] : std::get<BoundsMap>(r)) {
        mpq_class v;
        if (b.lower && b.upper) {
            // The midpoint respects strict ends: 0 < x <= 1 gives 1/2. Equal ends reach this point
            // only when both are closed, so their common value is allowed.
            v = b.lower->value < b.upper->value ? mpq_class((b.lower->value + b.upper->value) / 2) : b.lower->value;
        } else if (b.upper) {
            // With one strict end the value steps off it: x < 3 gives 29999/10000.
            v = b.upper->strict ? mpq_class(b.upper->value - step) : b.upper->value;
        } else if (b.lower) {
            v = b.lower->strict ? mpq_class(b.lower->value + step) : b.lower->value;
        }
        const auto& sym = std::get<kernel::Symbol>(pool.node(s));
        out.witness.emplace_back(sym.name, v.get_str());
    }
    return out;
}

}  // namespace quenlith::logic
