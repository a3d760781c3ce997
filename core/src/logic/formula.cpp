/*
 * Builds logical formula trees from pool expressions, rewrites them and answers questions about
 * them. A tree owns its children: And and Or use left and right, while Not and the quantifiers
 * keep their single operand in left, and the walks here depend on that layout. from_expr turns a
 * pool expression into such a tree; to_nnf and fold_constants take a tree apart and return a
 * rebuilt one, while clone, collect_symbols and has_quantifier only read it. Walks over formula
 * nodes, including destruction, use explicit stacks or pointer rotation instead of recursion, so a
 * deeply nested formula does not exhaust the call stack.
 */
#include "logic/formula.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "base/panic.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::logic {

namespace {

using Kind = Formula::Kind;

bool binary(Kind k) { return k == Kind::And || k == Kind::Or; }
bool unary(Kind k) { return k == Kind::Not || k == Kind::Forall || k == Kind::Exists; }

Formula node(Kind k) {
    Formula f;
    f.kind = k;
    return f;
}

// Rebuilds one inner node of kind k from operands that are already finished. b is read only for
// And and Or and may be null otherwise; var matters only for the quantifiers. Constants and atoms
// have no operands to combine, so reaching the default is a broken caller and panics.
Formula combine_plain(Kind k, ExprId var, Formula a, Formula* b) {
    switch (k) {
        case Kind::And: return Formula::and_(std::move(a), std::move(*b));
        case Kind::Or: return Formula::or_(std::move(a), std::move(*b));
        case Kind::Not: return Formula::not_(std::move(a));
        case Kind::Forall: return Formula::forall(var, std::move(a));
        case Kind::Exists: return Formula::exists(var, std::move(a));
        default: panic("formula: combining a leaf");
    }
}

// A post-order rebuild of a tree with an explicit stack. `Node` is a const
// pointer (the source is read) or an owning pointer (the source is taken
// apart); `take(node, i)` hands out child i, `leaf` turns a leaf into its
// result and `combine` builds an inner node from its children's results.
template <class Node, class Take, class Leaf, class Combine>
Formula post_order(Node root, Take take, Leaf leaf, Combine combine) {
    // Either a node still to be visited, or a note to combine results once the children are done.
    // A combine task has an empty node, so it carries the kind and var it will need.
    struct Task {
        Node node;
        bool is_combine;
        Kind kind;
        ExprId var;
    };
    std::vector<Task> tasks;
    std::vector<Formula> results;
    tasks.push_back({std::move(root), false, Kind::True, 0});
    while (!tasks.empty()) {
        Task t = std::move(tasks.back());
        tasks.pop_back();
        if (t.is_combine) {
            if (binary(t.kind)) {
                // The right operand was finished last and so lies on top; popping in the other
                // order would swap the operands.
                Formula r = std::move(results.back());
                results.pop_back();
                Formula l = std::move(results.back());
                results.pop_back();
                results.push_back(combine(t.kind, t.var, std::move(l), &r));
            } else {
                Formula c = std::move(results.back());
                results.pop_back();
                results.push_back(combine(t.kind, t.var, std::move(c), nullptr));
            }
            continue;
        }
        // The kind is copied out before take runs, since with an owning pointer the node is being
        // emptied from here on.
        const Kind k = t.node->kind;
        if (binary(k)) {
            // The stack is last in, first out: the combine task goes in first so that it runs
            // after both children, and the right child goes in before the left so that the left
            // result is pushed first.
            tasks.push_back({Node{}, true, k, 0});
            tasks.push_back({take(t.node, 1), false, Kind::True, 0});
            tasks.push_back({take(t.node, 0), false, Kind::True, 0});
        } else if (unary(k)) {
            tasks.push_back({Node{}, true, k, t.node->var});
            tasks.push_back({take(t.node, 0), false, Kind::True, 0});
        } else {
            results.push_back(leaf(t.node));
        }
    }
    // Each visited subtree leaves exactly one result and each combine replaces its operands'
    // results by one, so only the root's result remains here.
    return std::move(results.back());
}

using Owned = std::unique_ptr<Formula>;

// Moves the child out and leaves null behind, so the parent is an empty shell by the time its task
// ends and its destruction touches no subtree.
Owned take_owned(Owned& n, int i) { return i == 0 ? std::move(n->left) : std::move(n->right); }
const Formula* take_const(const Formula* n, int i) { return i == 0 ? n->left.get() : n->right.get(); }

}  // namespace

// Depends on the declaration order of PredicateKind: every enumerator up to and including Ne
// counts as a relation. Inserting a kind that is not a relation before Ne would break this test
// and, through it, the negation in to_nnf.
bool is_relation(PredicateKind k) { return static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(PredicateKind::Ne); }

// The relation that holds exactly when k does not, over a total order: not (x < y) becomes x >= y.
// Applying it twice gives k back. Any other kind is returned unchanged, which is not a negation,
// so a caller has to check is_relation first.
PredicateKind complement(PredicateKind k) {
    switch (k) {
        case PredicateKind::Lt: return PredicateKind::Ge;
        case PredicateKind::Le: return PredicateKind::Gt;
        case PredicateKind::Gt: return PredicateKind::Le;
        case PredicateKind::Ge: return PredicateKind::Lt;
        case PredicateKind::Eq: return PredicateKind::Ne;
        case PredicateKind::Ne: return PredicateKind::Eq;
        default: return k;
    }
}

bool Formula::is_relation_atom() const { return kind == Kind::Atom && is_relation(pred); }

Formula& Formula::operator=(Formula&& other) noexcept {
    if (this != &other) {
        // The old contents move into a local that lives until the return. This lets other be a
        // node inside this very tree, as when a formula is replaced by its own left child: freeing
        // the old tree first would destroy other before its fields are read.
        Formula old(std::move(*this));
        kind = other.kind;
        pred = other.pred;
        args = std::move(other.args);
        var = other.var;
        left = std::move(other.left);
        right = std::move(other.right);
    }
    return *this;
}

namespace {
// Frees a tree one node at a time, in no memory but its own: a node with a
// left child is rotated under it, one without is freed once its right child
// is taken out, so that no destructor runs deeper than one level and none
// needs a stack (it may run where no memory is left).
void free_tree(Owned t) noexcept {
    // For And(a, b) with leaves a and b: a is lifted and And becomes its right child; a now has no
    // left, so And is taken out and a is freed; And has lost its left child, so b is taken out and
    // And is freed; then b goes. Each rotation moves a node onto the right-hand chain, so the loop
    // ends.
    while (t) {
        if (t->left) {
            Owned l = std::move(t->left);
            t->left = std::move(l->right);
            l->right = std::move(t);
            t = std::move(l);
        } else {
            Owned r = std::move(t->right);
            t.reset();
            t = std::move(r);
        }
    }
}
}  // namespace

Formula::~Formula() {
    // Nodes that free_tree releases have had both children removed and leave here, which keeps
    // destructor nesting shallow.
    if (!left && !right) return;
    free_tree(std::move(left));
    free_tree(std::move(right));
}

Formula Formula::atom(PredicateKind kind, std::vector<ExprId> args) {
    Formula f = node(Kind::Atom);
    f.pred = kind;
    f.args = std::move(args);
    return f;
}
Formula Formula::and_(Formula a, Formula b) {
    Formula f = node(Kind::And);
    f.left = std::make_unique<Formula>(std::move(a));
    f.right = std::make_unique<Formula>(std::move(b));
    return f;
}
Formula Formula::or_(Formula a, Formula b) {
    Formula f = node(Kind::Or);
    f.left = std::make_unique<Formula>(std::move(a));
    f.right = std::make_unique<Formula>(std::move(b));
    return f;
}
Formula Formula::not_(Formula a) {
    Formula f = node(Kind::Not);
    f.left = std::make_unique<Formula>(std::move(a));
    return f;
}
Formula Formula::true_() { return node(Kind::True); }
Formula Formula::false_() { return node(Kind::False); }
Formula Formula::forall(ExprId var, Formula body) {
    Formula f = node(Kind::Forall);
    f.var = var;
    f.left = std::make_unique<Formula>(std::move(body));
    return f;
}
Formula Formula::exists(ExprId var, Formula body) {
    Formula f = node(Kind::Exists);
    f.var = var;
    f.left = std::make_unique<Formula>(std::move(body));
    return f;
}

// Only leaves copy pred and args; inner nodes are rebuilt from their kind, variable and children,
// and the source is left untouched.
Formula Formula::clone() const {
    return post_order(
        this, take_const,
        [](const Formula* n) {
            Formula f = node(n->kind);
            f.pred = n->pred;
            f.args = n->args;
            return f;
        },
        combine_plain);
}

// Alternates between two states: pending holds an expression to descend into, ready holds a
// finished formula to hand to the innermost frame. An And or Or with several operands becomes a
// left-leaning chain, so And(a, b, c) gives And(And(a, b), c), and one with a single operand
// becomes that operand itself.
std::expected<Formula, std::string> Formula::from_expr(const ExprPool& pool, ExprId root) {
    // A frame is an And/Or node collecting its operands left to right, or a
    // Not or quantifier waiting for its one operand.
    struct Frame {
        Kind kind;
        // Points into the pool's own node, which stays valid because the pool is only read during
        // the walk.
        const std::vector<ExprId>* operands = nullptr;
        std::size_t next = 0;
        std::optional<Formula> acc;
        ExprId var = 0;
    };
    std::vector<Frame> frames;
    std::optional<Formula> ready;
    std::optional<ExprId> pending = root;
    std::size_t nodes = 0;
    constexpr const char* kTooLarge = "formula exceeds the node limit";
    while (true) {
        if (pending) {
            const ExprId id = *pending;
            pending.reset();
            // Counts visits, not distinct expressions: a subexpression shared in the pool is
            // expanded again at each place it occurs, so the limit also bounds the growth from
            // sharing.
            if (++nodes > kMaxFormulaNodes) return std::unexpected(kTooLarge);
            const kernel::ExprData& d = pool.node(id);
            if (const auto* p = std::get_if<kernel::Predicate>(&d)) {
                switch (p->kind) {
                    case PredicateKind::And:
                    case PredicateKind::Or: {
                        const bool is_and = p->kind == PredicateKind::And;
                        // An empty conjunction is true and an empty disjunction false, the neutral
                        // element of each.
                        if (p->args.empty()) {
                            ready = is_and ? true_() : false_();
                            break;
                        }
                        // next starts at 1 because operand 0 is made pending right below.
                        frames.push_back({is_and ? Kind::And : Kind::Or, &p->args, 1, std::nullopt, 0});
                        pending = p->args[0];
                        break;
                    }
                    case PredicateKind::Not:
                        if (p->args.size() != 1) return std::unexpected("Not predicate arity must be 1");
                        frames.push_back({Kind::Not, nullptr, 0, std::nullopt, 0});
                        pending = p->args[0];
                        break;
                    case PredicateKind::True: ready = true_(); break;
                    case PredicateKind::False: ready = false_(); break;
                    default:
                        if (p->args.size() != 2) return std::unexpected("relation arity must be 2");
                        ready = atom(p->kind, p->args);
                        break;
                }
            } else if (const auto* q = std::get_if<kernel::Forall>(&d)) {
                frames.push_back({Kind::Forall, nullptr, 0, std::nullopt, q->var});
                pending = q->body;
            } else if (const auto* q = std::get_if<kernel::Exists>(&d)) {
                frames.push_back({Kind::Exists, nullptr, 0, std::nullopt, q->var});
                pending = q->body;
            } else {
                return std::unexpected("expression is not a predicate or quantified formula");
            }
            continue;
        }
        // Without a pending expression, the last step has left a formula in ready; with no frame
        // waiting for it, it is the whole result.
        if (frames.empty()) return std::move(*ready);
        Frame& f = frames.back();
        if (binary(f.kind)) {
            if (!f.acc) {
                f.acc = std::move(*ready);
            } else {
                // Joining two operands creates a node of its own, which counts too. And(a, b, c)
                // with atoms as operands counts 4 visits and 2 joins, 6 in all, for a tree of 5
                // nodes.
                if (++nodes > kMaxFormulaNodes) return std::unexpected(kTooLarge);
                Formula r = std::move(*ready);
                f.acc = f.kind == Kind::And ? and_(std::move(*f.acc), std::move(r)) : or_(std::move(*f.acc), std::move(r));
            }
            ready.reset();
            if (f.next < f.operands->size()) {
                pending = (*f.operands)[f.next++];
                continue;
            }
            ready = std::move(*f.acc);
        } else {
            ready = combine_plain(f.kind, f.var, std::move(*ready), nullptr);
        }
        frames.pop_back();
    }
}

// Pushes negation down to the leaves. Each task carries neg, whether an odd number of Nots lies
// above it; a Not only flips the flag and disappears. Not(And(x < 0, Not(y = 0))) sets neg at the
// And, which becomes Or; x < 0 turns into x >= 0, and the inner Not clears neg again, so y = 0
// stays: Or(x >= 0, y = 0).
Formula Formula::to_nnf(Formula root) {
    struct Task {
        Owned node;  // null: combine
        bool neg;
        Kind kind;
        ExprId var;
    };
    // De Morgan's laws and their quantifier counterparts: under a negation And swaps with Or and
    // Forall with Exists, while the operands carry the negation on.
    auto dual = [](Kind k) {
        switch (k) {
            case Kind::And: return Kind::Or;
            case Kind::Or: return Kind::And;
            case Kind::Forall: return Kind::Exists;
            case Kind::Exists: return Kind::Forall;
            default: return k;
        }
    };
    std::vector<Task> tasks;
    std::vector<Formula> results;
    tasks.push_back({std::make_unique<Formula>(std::move(root)), false, Kind::True, 0});
    while (!tasks.empty()) {
        Task t = std::move(tasks.back());
        tasks.pop_back();
        if (!t.node) {
            if (binary(t.kind)) {
                Formula r = std::move(results.back());
                results.pop_back();
                Formula l = std::move(results.back());
                results.pop_back();
                results.push_back(combine_plain(t.kind, 0, std::move(l), &r));
            } else {
                Formula c = std::move(results.back());
                results.pop_back();
                results.push_back(combine_plain(t.kind, t.var, std::move(c), nullptr));
            }
            continue;
        }
        Formula& f = *t.node;
        switch (f.kind) {
            case Kind::And:
            case Kind::Or:
                // The kind is settled now, while neg is known; the combine task itself no longer
                // looks at neg.
                tasks.push_back({nullptr, false, t.neg ? dual(f.kind) : f.kind, 0});
                tasks.push_back({std::move(f.right), t.neg, Kind::True, 0});
                tasks.push_back({std::move(f.left), t.neg, Kind::True, 0});
                break;
            case Kind::Forall:
            case Kind::Exists:
                tasks.push_back({nullptr, false, t.neg ? dual(f.kind) : f.kind, f.var});
                tasks.push_back({std::move(f.left), t.neg, Kind::True, 0});
                break;
            case Kind::Not: tasks.push_back({std::move(f.left), !t.neg, Kind::True, 0}); break;
            case Kind::True: results.push_back(t.neg ? false_() : true_()); break;
            case Kind::False: results.push_back(t.neg ? true_() : false_()); break;
            case Kind::Atom:
                if (!t.neg) {
                    results.push_back(std::move(f));
                } else if (is_relation(f.pred)) {
                    f.pred = complement(f.pred);
                    results.push_back(std::move(f));
                } else if (f.pred == PredicateKind::True) {
                    results.push_back(false_());
                } else if (f.pred == PredicateKind::False) {
                    results.push_back(true_());
                } else {
                    // An atom with no complementary relation keeps an explicit Not, so in the
                    // result a Not stands only directly above an atom.
                    results.push_back(not_(std::move(f)));
                }
                break;
        }
    }
    return std::move(results.back());
}

// Operands are folded before their parent, so constants travel upward: in And(Or(True, x), y) the
// Or becomes True and the And then becomes y. Only And and Or are simplified; a Not or quantifier
// is rebuilt around whatever its operand folded to.
Formula Formula::fold_constants(Formula root) {
    return post_order(
        std::make_unique<Formula>(std::move(root)), take_owned, [](Owned& n) { return std::move(*n); },
        [](Kind k, ExprId var, Formula a, Formula* b) -> Formula {
            if (k == Kind::And) {
                // The absorbing constant is tested before the neutral one, and it drops the other
                // operand whatever that is.
                if (a.kind == Kind::False || b->kind == Kind::False) return false_();
                if (a.kind == Kind::True) return std::move(*b);
                if (b->kind == Kind::True) return a;
            } else if (k == Kind::Or) {
                if (a.kind == Kind::True || b->kind == Kind::True) return true_();
                if (a.kind == Kind::False) return std::move(*b);
                if (b->kind == Kind::False) return a;
            }
            return combine_plain(k, var, std::move(a), b);
        });
}

// Gathers the free symbols of the atoms' arguments and also each quantifier's variable, even one
// its body never uses, so the result is not the set of free variables of f. The set removes
// repeats, and the visiting order has no effect on it.
std::set<ExprId> Formula::collect_symbols(const Formula& f, const ExprPool& pool) {
    std::set<ExprId> out;
    std::vector<const Formula*> stack{&f};
    while (!stack.empty()) {
        const Formula* n = stack.back();
        stack.pop_back();
        if (n->kind == Kind::Atom) {
            for (ExprId a : n->args) poly::collect_free_symbols(a, pool, out);
        } else if (n->kind == Kind::Forall || n->kind == Kind::Exists) {
            out.insert(n->var);
        }
        if (n->right) stack.push_back(n->right.get());
        if (n->left) stack.push_back(n->left.get());
    }
    return out;
}

// Stops at the first quantifier found; without one, the whole tree is walked.
bool Formula::has_quantifier(const Formula& f) {
    std::vector<const Formula*> stack{&f};
    while (!stack.empty()) {
        const Formula* n = stack.back();
        stack.pop_back();
        if (n->kind == Kind::Forall || n->kind == Kind::Exists) return true;
        if (n->right) stack.push_back(n->right.get());
        if (n->left) stack.push_back(n->left.get());
    }
    return false;
}

}  // namespace quenlith::logic
