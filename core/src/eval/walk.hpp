#pragma once

#include "base/hash_map.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/expr_data.hpp"
#include "kernel/heads.hpp"

namespace quenlith::eval {

using kernel::ExprData;
using kernel::ExprId;
using kernel::PredicateKind;
using kernel::Truth;

// The evaluation walk shared by the interpreter, the compiled functions and
// the ball evaluator. It keeps its own stack on the heap, so the depth of an
// expression costs memory, not C++ stack. A policy P supplies the value type
// and every operation that differs between the three:
//
//   using Value;
//   const ExprData* node(ExprId);                     // nullptr: no such node (value absent)
//   std::optional<Value> leaf(ExprId, const ExprData&); // Symbol, numbers, and kinds without a value
//   Value add_zero(); Value add(Value, Value);
//   Value mul_one();  Value mul(Value, Value);
//   std::optional<Value> pow(Value base, Value exp, const ExprData& exp_node);
//   std::optional<Value> func(kernel::Head, const std::string& name, std::vector<Value>& args);
//   kernel::Head head(ExprId);                        // optional: the head of a Func node, where the policy
//                                                     // reads nodes from a pool (else it is found from the name)
//   Truth compare(PredicateKind, const Value&, const Value&);
//   Value truth_value(bool);
//   std::optional<Truth> shortcut(ExprId);  // a decided truth before looking at the node
//   static constexpr bool kPredicateValues;   // a Predicate used as a value gives 1/0
//   static constexpr bool kRestrictOperands;  // comparison operands refuse Piecewise and Predicate
//   static constexpr bool kConditionsNeedPredicate; // a non-Predicate condition is undecided
//   bool finished(ExprId, const ExprData&, Value&);   // optional: may replace a node's value once computed,
//                                                     // or take it away (false)
//   std::optional<Value> value_of_constant(ExprId, const ExprData&); // optional: a value for a node
//                                                     // whose children have values but which computed none
//   std::optional<ExprId> instead(ExprId, const ExprData&); // optional: a node whose value this node takes,
//                                                     // asked once the node's own value is computed
//                                                     // (or instead(ExprId, const ExprData&, const Value&),
//                                                     // asked with that value)
//   std::optional<Value> known(ExprId);               // optional: a node's value known before its walk
//   Value sum(std::vector<Value>&);                   // optional, with sum_terms: a sum of all its terms at
//                                                     // once, in place of add_zero and add, so that its
//                                                     // value does not depend on the order the terms come in
//   std::vector<ExprId> sum_terms(const kernel::Add&); // the terms sum takes: those of the node, or of the
//                                                     // sums nested in it as well
//   Value product(std::vector<Value>&);               // optional, with product_factors, in a policy without
//                                                     // div: a product of all its factors at once, as sum
//   std::vector<ExprId> product_factors(const kernel::Mul&); // the factors product takes, as sum_terms
//   Value div(Value, Value);                          // optional, with reciprocal: a quotient
//   Factor reciprocal(ExprId, const ExprData&, Value&); // optional: for a factor u^-1 of a product, once
//                                                     // the value of u is known: whether the product
//                                                     // divides by u, reads the factor as the value it
//                                                     // sets, or has none
//
// A policy with div and reciprocal evaluates a product a·b·c^-1·d^-1 as one
// quotient (1·a·b)/(1·c·d), as a reader of the formula computes it: a·(1/c)
// rounds twice (7·(1/3) is an ulp below 7/3), and 1/c overflows where the
// quotient does not (1e-10/1e-310).
//
// When the value of the root is absent, refused_at() names the node where
// the absence began: an unbound symbol, a node or function without a value,
// an undecided condition.
enum class Factor : std::uint8_t { Divides, Value, None };

// The base u of a factor u^-1 (an Integer exponent -1), read by `node`.
template <class NodeOf>
std::optional<ExprId> reciprocal_base(const ExprData& factor, NodeOf&& node) {
    const auto* pw = std::get_if<kernel::Pow>(&factor);
    if (pw == nullptr) return std::nullopt;
    const ExprData* e = node(pw->exp);
    if (e == nullptr) return std::nullopt;
    const auto* k = std::get_if<kernel::Integer>(e);
    if (k == nullptr || k->value != -1) return std::nullopt;
    return pw->base;
}

template <class P>
class Walk {
public:
    using V = typename P::Value;

    explicit Walk(P& policy) : p_(policy) {}

    std::optional<V> value(ExprId root) {
        refused_.reset();
        run(root, Mode::Value);
        std::optional<V> r = std::move(values_.back());
        values_.pop_back();
        return r;
    }
    // The values the walk keeps for the nodes it met.
    std::size_t memoised() const { return memo_.size() + memo_restricted_.size(); }
    // Drops the values kept for the nodes `keep` turns down: a walk asked
    // again under other bindings keeps those that do not depend on them.
    template <class Keep>
    void forget_unless(Keep&& keep) {
        auto drop = [&](const auto& entry) { return !keep(entry.first); };
        absl::erase_if(memo_, drop);
        absl::erase_if(memo_restricted_, drop);
    }
    // Where the last value or condition asked for began to be absent.
    std::optional<ExprId> refused_at() const { return refused_; }
    Truth condition(ExprId root) {
        refused_.reset();
        run(root, Mode::Condition);
        Truth t = truths_.back();
        truths_.pop_back();
        return t;
    }

private:
    enum class Mode : std::uint8_t { Value, Restricted, Condition };
    struct Frame {
        ExprId id;
        Mode mode;
        std::uint32_t stage = 0;
        std::optional<V> acc{};
        std::vector<V> args{};
        std::vector<ExprId> terms{};  // of a sum or product the policy takes at once
    };

    // The stage of a frame waiting for the value of the node it takes
    // instead of its own.
    static constexpr std::uint32_t kTakesOther = std::numeric_limits<std::uint32_t>::max();

    static constexpr bool kSums = requires(P& p, std::vector<V>& xs, const kernel::Add& a) {
        p.sum(xs);
        p.sum_terms(a);
    };
    static constexpr bool kDivides = requires(P& p, ExprId i, const ExprData& n, V& x) {
        p.reciprocal(i, n, x);
        p.div(std::move(x), std::move(x));
    };
    static constexpr bool kProducts = requires(P& p, std::vector<V>& xs, const kernel::Mul& m) {
        p.product(xs);
        p.product_factors(m);
    };
    // A product taken at once has no denominator of its own.
    static_assert(!(kProducts && kDivides), "a policy takes products at once or divides, not both");

    P& p_;
    std::optional<ExprId> refused_;
    std::vector<Frame> stack_;
    std::vector<std::optional<V>> values_;
    std::vector<Truth> truths_;
    SafeHashMap<ExprId, V> memo_;
    SafeHashMap<ExprId, V> memo_restricted_;

    void push(ExprId id, Mode m) { stack_.push_back(Frame{id, m}); }
    void give(std::optional<V> v) {
        stack_.pop_back();
        values_.push_back(std::move(v));
    }
    // An absence that begins at this node; the first one met is the one
    // every node above it inherits.
    void refuse(ExprId id) {
        if (!refused_) refused_ = id;
    }
    void give_refused(ExprId id) {
        refuse(id);
        give(std::nullopt);
    }
    void give_undecided(ExprId id) {
        refuse(id);
        give_truth(std::nullopt);
    }
    void give_truth(Truth t) {
        stack_.pop_back();
        truths_.push_back(t);
    }
    std::optional<V> take() {
        std::optional<V> v = std::move(values_.back());
        values_.pop_back();
        return v;
    }
    Truth take_truth() {
        Truth t = truths_.back();
        truths_.pop_back();
        return t;
    }
    SafeHashMap<ExprId, V>& memo(Mode m) { return m == Mode::Restricted ? memo_restricted_ : memo_; }
    void finish(Frame& f, const ExprData& d, std::optional<V> v) {
        if constexpr (requires(P& p, ExprId i, const ExprData& n, V& x) { p.finished(i, n, x); }) {
            if (v && !p_.finished(f.id, d, *v)) {
                v.reset();
                refuse(f.id);
            }
        }
        if constexpr (requires(P& p, ExprId i, const ExprData& n) { p.value_of_constant(i, n); }) {
            if (!v) {
                v = p_.value_of_constant(f.id, d);
                if (v && refused_ == f.id) refused_.reset();
            }
        }
        constexpr bool kInstead = requires(P& p, ExprId i, const ExprData& n) { p.instead(i, n); };
        constexpr bool kInsteadOfValue = requires(P& p, ExprId i, const ExprData& n, const V& x) { p.instead(i, n, x); };
        if constexpr (kInstead || kInsteadOfValue) {
            if (v) {
                std::optional<ExprId> other;
                if constexpr (kInsteadOfValue) {
                    other = p_.instead(f.id, d, *v);
                } else {
                    other = p_.instead(f.id, d);
                }
                if (other && *other != f.id) {
                    f.stage = kTakesOther;
                    const Mode m = f.mode;
                    push(*other, m);
                    return;
                }
            }
        }
        if (v) memo(f.mode).insert_or_assign(f.id, V(*v));
        give(std::move(v));
    }

    void run(ExprId root, Mode mode) {
        const std::size_t base = stack_.size();
        push(root, mode);
        while (stack_.size() > base) {
            // An expression of millions of nodes, or balls of high precision
            // at every node, takes seconds; one step may be one such ball.
            poll_cancel();
            if (stack_.back().mode == Mode::Condition) {
                step_condition();
            } else {
                step_value();
            }
        }
    }

    void step_value() {
        Frame& f = stack_.back();
        if constexpr (requires(P& p, ExprId i) { p.known(i); }) {
            if (f.stage == 0) {
                if (std::optional<V> k = p_.known(f.id)) {
                    give(std::move(k));
                    return;
                }
            }
        }
        if (f.stage == 0) {
            auto& m = memo(f.mode);
            if (auto it = m.find(f.id); it != m.end()) {
                give(it->second);
                return;
            }
        }
        if (f.stage == kTakesOther) {
            std::optional<V> v = take();
            if (v) memo(f.mode).insert_or_assign(f.id, V(*v));
            give(std::move(v));
            return;
        }
        const ExprData* d = p_.node(f.id);
        if (d == nullptr) {
            give_refused(f.id);
            return;
        }
        const Mode child = f.mode;
        switch (kernel::tag_of(*d)) {
            case kernel::Tag::Add:
            case kernel::Tag::Mul: {
                bool is_add = kernel::tag_of(*d) == kernel::Tag::Add;
                if constexpr (kSums) {
                    if (is_add && f.stage == 0) f.terms = p_.sum_terms(std::get<kernel::Add>(*d));
                }
                if constexpr (kProducts) {
                    if (!is_add && f.stage == 0) f.terms = p_.product_factors(std::get<kernel::Mul>(*d));
                }
                // Whether the policy takes all the operands of this node at once.
                const bool at_once = is_add ? kSums : kProducts;
                const std::span<const ExprId> kids =
                    at_once  ? std::span<const ExprId>(f.terms)
                    : is_add ? std::span<const ExprId>(std::get<kernel::Add>(*d).terms)
                             : std::span<const ExprId>(std::get<kernel::Mul>(*d).factors);
                // For a factor u^-1 the walk evaluates u; the denominator, once
                // there is one, is f.args[0]. A policy that sums or multiplies
                // at once keeps the operands in f.args.
                auto divisor = [&](ExprId kid) -> std::optional<ExprId> {
                    if constexpr (kDivides) {
                        if (is_add) return std::nullopt;
                        const ExprData* kd = p_.node(kid);
                        if (kd == nullptr) return std::nullopt;
                        return reciprocal_base(*kd, [&](ExprId e) { return p_.node(e); });
                    } else {
                        return std::nullopt;
                    }
                };
                if (f.stage == 0) {
                    if (!at_once) f.acc = is_add ? p_.add_zero() : p_.mul_one();
                } else {
                    std::optional<V> v = take();
                    if (!v) {
                        give(std::nullopt);
                        return;
                    }
                    const ExprId kid = kids[f.stage - 1];
                    if (at_once) {
                        f.args.push_back(std::move(*v));
                    } else if (is_add) {
                        f.acc = p_.add(std::move(*f.acc), std::move(*v));
                    } else if (!divisor(kid)) {
                        f.acc = p_.mul(std::move(*f.acc), std::move(*v));
                    } else if constexpr (kDivides) {
                        switch (p_.reciprocal(kid, *p_.node(kid), *v)) {
                            case Factor::Divides:
                                if (f.args.empty()) f.args.push_back(p_.mul_one());
                                f.args[0] = p_.mul(std::move(f.args[0]), std::move(*v));
                                break;
                            case Factor::Value: f.acc = p_.mul(std::move(*f.acc), std::move(*v)); break;
                            case Factor::None: give_refused(kid); return;
                        }
                    }
                }
                if (f.stage < kids.size()) {
                    ++f.stage;
                    const ExprId kid = kids[f.stage - 1];
                    push(divisor(kid).value_or(kid), child);
                    return;
                }
                std::optional<V> r = std::move(f.acc);
                if constexpr (kSums) {
                    if (is_add) r = p_.sum(f.args);
                }
                if constexpr (kProducts) {
                    if (!is_add) r = p_.product(f.args);
                }
                if constexpr (kDivides) {
                    if (!is_add && !f.args.empty()) r = p_.div(std::move(*r), std::move(f.args[0]));
                }
                finish(stack_.back(), *d, std::move(r));
                return;
            }
            case kernel::Tag::Pow: {
                const auto& pw = std::get<kernel::Pow>(*d);
                if (f.stage == 0) {
                    f.stage = 1;
                    push(pw.base, child);
                    return;
                }
                if (f.stage == 1) {
                    f.acc = take();
                    if (!f.acc) {
                        give(std::nullopt);
                        return;
                    }
                    f.stage = 2;
                    push(pw.exp, child);
                    return;
                }
                std::optional<V> e = take();
                if (!e) {
                    give(std::nullopt);
                    return;
                }
                const ExprData* en = p_.node(pw.exp);
                std::optional<V> r = p_.pow(std::move(*f.acc), std::move(*e), *en);
                if (!r) refuse(f.id);
                finish(stack_.back(), *d, std::move(r));
                return;
            }
            case kernel::Tag::Func: {
                const auto& fn = std::get<kernel::Func>(*d);
                if (f.stage > 0) {
                    std::optional<V> v = take();
                    if (!v) {
                        give(std::nullopt);
                        return;
                    }
                    f.args.push_back(std::move(*v));
                }
                if (f.stage < fn.args.size()) {
                    ++f.stage;
                    push(fn.args[f.stage - 1], child);
                    return;
                }
                kernel::Head head;
                if constexpr (requires(P& p, ExprId i) { p.head(i); }) {
                    head = p_.head(f.id);
                } else {
                    head = kernel::head_of_name(fn.name);
                }
                std::optional<V> r = p_.func(head, fn.name, f.args);
                if (!r) refuse(f.id);
                finish(stack_.back(), *d, std::move(r));
                return;
            }
            case kernel::Tag::Piecewise: {
                if (f.mode == Mode::Restricted) {
                    give_refused(f.id);
                    return;
                }
                const auto& pw = std::get<kernel::Piecewise>(*d);
                // Odd stage 2i+1: condition i is pending. Even stage 2i+2: the
                // value of branch i is pending; 2n+2: the default is pending.
                const std::uint32_t n = static_cast<std::uint32_t>(pw.branches.size());
                if (f.stage == 0) {
                    if (n == 0) {
                        f.stage = 2;
                        push(pw.default_value, child);
                    } else {
                        f.stage = 1;
                        push(pw.branches[0].first, Mode::Condition);
                    }
                    return;
                }
                if (f.stage % 2 == 1) {
                    const std::uint32_t i = (f.stage - 1) / 2;
                    Truth t = take_truth();
                    if (!t) {
                        give_refused(f.id);
                        return;
                    }
                    if (*t) {
                        f.stage = 2 * i + 2;
                        push(pw.branches[i].second, child);
                    } else if (i + 1 < n) {
                        f.stage = 2 * i + 3;
                        push(pw.branches[i + 1].first, Mode::Condition);
                    } else {
                        f.stage = 2 * n + 2;
                        push(pw.default_value, child);
                    }
                    return;
                }
                std::optional<V> v = take();
                finish(stack_.back(), *d, std::move(v));
                return;
            }
            case kernel::Tag::Predicate: {
                if (!P::kPredicateValues || f.mode == Mode::Restricted) {
                    give_refused(f.id);
                    return;
                }
                if (f.stage == 0) {
                    f.stage = 1;
                    push(f.id, Mode::Condition);
                    return;
                }
                Truth t = take_truth();
                std::optional<V> r;
                if (t) r = p_.truth_value(*t);
                else refuse(f.id);
                finish(stack_.back(), *d, std::move(r));
                return;
            }
            default: {
                std::optional<V> r = p_.leaf(f.id, *d);
                if (!r) refuse(f.id);
                finish(f, *d, std::move(r));
                return;
            }
        }
    }

    void step_condition() {
        Frame& f = stack_.back();
        const ExprData* d = p_.node(f.id);
        const auto* pr = d == nullptr ? nullptr : std::get_if<kernel::Predicate>(d);
        // The constant truth of And, Or and Not is that of their arguments
        // combined by the same rules as below, so only the other nodes ask
        // for it: asking at every connective would walk a deep formula once
        // per level.
        const bool connective = pr != nullptr && (pr->kind == PredicateKind::And || pr->kind == PredicateKind::Or ||
                                                  pr->kind == PredicateKind::Not);
        if (f.stage == 0 && !connective) {
            if (std::optional<Truth> s = p_.shortcut(f.id)) {
                give_truth(*s);
                return;
            }
        }
        if (pr == nullptr) {
            give_undecided(f.id);
            return;
        }
        switch (pr->kind) {
            case PredicateKind::Lt:
            case PredicateKind::Le:
            case PredicateKind::Gt:
            case PredicateKind::Ge:
            case PredicateKind::Eq:
            case PredicateKind::Ne: {
                if (pr->args.size() < 2) {
                    give_undecided(f.id);
                    return;
                }
                const Mode om = P::kRestrictOperands ? Mode::Restricted : Mode::Value;
                if (f.stage == 0) {
                    f.stage = 1;
                    push(pr->args[0], om);
                    return;
                }
                if (f.stage == 1) {
                    f.acc = take();
                    if (!f.acc) {
                        give_truth(std::nullopt);
                        return;
                    }
                    f.stage = 2;
                    push(pr->args[1], om);
                    return;
                }
                std::optional<V> r = take();
                if (!r) {
                    give_truth(std::nullopt);
                    return;
                }
                Truth t = p_.compare(pr->kind, *f.acc, *r);
                if (!t) refuse(f.id);
                give_truth(t);
                return;
            }
            case PredicateKind::And:
            case PredicateKind::Or: {
                const bool is_and = pr->kind == PredicateKind::And;
                if (f.stage > 0) {
                    Truth t = take_truth();
                    // And: the first argument that is not true decides; Or: the
                    // first that is not false.
                    if (!t || *t != is_and) {
                        give_truth(t);
                        return;
                    }
                }
                if (f.stage < pr->args.size()) {
                    ++f.stage;
                    push(pr->args[f.stage - 1], Mode::Condition);
                    return;
                }
                give_truth(is_and);
                return;
            }
            case PredicateKind::Not: {
                if (pr->args.empty()) {
                    give_undecided(f.id);
                    return;
                }
                if (f.stage == 0) {
                    f.stage = 1;
                    push(pr->args[0], Mode::Condition);
                    return;
                }
                Truth t = take_truth();
                give_truth(t ? Truth(!*t) : std::nullopt);
                return;
            }
            case PredicateKind::True: give_truth(true); return;
            case PredicateKind::False: give_truth(false); return;
        }
        give_undecided(f.id);
    }
};

// Double power of the interpreters. The C library's pow is not correctly
// rounded and is slow: 1 / b and b * b are (IEEE rounds them once), with the
// same values at signed zeros, infinities and NaN. b^-2 keeps pow: both
// two-step forms round twice and are worse than pow at some points.
inline double pow_f64(double b, double e) {
    if (e == -1.0) return 1.0 / b;
    if (e == 2.0) return b * b;
    return std::pow(b, e);
}

// Double comparison of the interpreters: NaN makes every relation false
// except Ne.
inline Truth compare_f64(PredicateKind k, double l, double r) {
    switch (k) {
        case PredicateKind::Lt: return l < r;
        case PredicateKind::Le: return l <= r;
        case PredicateKind::Gt: return l > r;
        case PredicateKind::Ge: return l >= r;
        case PredicateKind::Eq: return l == r;
        case PredicateKind::Ne: return l != r;
        default: return std::nullopt;
    }
}

}  // namespace quenlith::eval
