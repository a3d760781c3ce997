// The walks of the definedness decision over the nodes of an expression:
// the walk for known undefined values, which learns the facts of every node
// (part_facts.hpp), the proof that each constant part has a value
// (value_proofs.hpp), and the generic question of the parts with symbols
// (generic_values.hpp), with the answers kept per node of the pool.

#include "zero/definedness.hpp"

#include <mpfr.h>

#include "base/hash_map.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "kernel/views.hpp"
#include "zero/apart.hpp"
#include "zero/constant_answers.hpp"
#include "zero/generic_values.hpp"
#include "zero/part_facts.hpp"
#include "zero/part_shapes.hpp"
#include "zero/pole_arguments.hpp"
#include "zero/proof_balls.hpp"
#include "zero/real_parts.hpp"
#include "zero/sample_points.hpp"
#include "zero/shape_signs.hpp"
#include "zero/state.hpp"
#include "zero/value_proofs.hpp"
#include "zero/zero.hpp"

namespace quenlith::zero {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;
using kernel::PoleFacts;
using kernel::PoleKind;
using kernel::Tag;

namespace {

bool is_infinite_float(const ExprData& d) {
    const auto* f = std::get_if<kernel::Float>(&d);
    return f != nullptr && mpfr_number_p(f->value.get()) == 0;
}

}  // namespace

struct DefinednessState {
    const ExprPool& pool;
    ConstantAnswers answers;
    GenericValues generic{answers};
    ValueProofs proofs{answers};
    SafeHashMap<ExprId, bool> defined;  // whether the part and all below it are proved defined

    explicit DefinednessState(const ExprPool& p) : pool(p), answers(p) {}

    bool real_part_positive(ExprId u, const FactsCache& facts) { return detail::real_part_positive(answers, u, facts); }

    // What the node itself, its children aside, is: undefined, in doubt,
    // or neither. Called with the facts of its children in `facts`.
    enum class Own : std::uint8_t { Fine, Undefined, Doubtful };
    static Own own_of(bool undefined) { return undefined ? Own::Undefined : Own::Fine; }
    static Own own_of(Vanishing v) {
        return v == Vanishing::Everywhere ? Own::Undefined : v == Vanishing::Open ? Own::Doubtful : Own::Fine;
    }

    Own own_status(ExprId id, const ExprData& d, const FactsCache& facts) {
        auto constant = [&](ExprId k) { return facts.at(k).constant; };
        switch (kernel::tag_of(d)) {
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                if (constant(p.base)) {
                    if (constant(p.exp)) return own_of(own_undefined(id, d, facts));
                    // 0^u is 0 only where Re u > 0: a base that may be 0
                    // under an exponent with symbols keeps the power unless
                    // that holds for every value of them.
                    if (auto r = kernel::as_rational(pool, p.base); r && sgn(*r) != 0) return Own::Fine;
                    if (own_undefined(id, d, facts)) return Own::Undefined;
                    if (answers.constant_zero(p.base) == ZeroAnswer::NonZero || real_part_positive(p.exp, facts))
                        return Own::Fine;
                    return Own::Doubtful;
                }
                // A base with symbols that is 0 at every value of them, or
                // may be, leaves the power as 0 to that exponent.
                if (constant(p.exp) && is_number(pool.node(p.exp)))
                    return answers.negative_constant(p.exp) ? own_of(generic.vanishing(p.base, facts)) : Own::Fine;
                const Vanishing v = generic.vanishing(p.base, facts);
                if (v == Vanishing::NotEverywhere) return Own::Fine;
                if (constant(p.exp)) {
                    if (answers.negative_constant(p.exp) || answers.no_power_of_zero(p.exp)) return own_of(v);
                    if (auto r = answers.rational_value(p.exp); r && sgn(*r) >= 0) return Own::Fine;
                    return answers.decider().real_part_sign(p.exp) == Sign::Positive ? Own::Fine : Own::Doubtful;
                }
                if (real_part_positive(p.exp, facts)) return Own::Fine;
                return v == Vanishing::Everywhere && generic.no_power_of_zero_everywhere(p.exp, facts)
                           ? Own::Undefined
                           : Own::Doubtful;
            }
            case Tag::Func: {
                const auto& fn = std::get<kernel::Func>(d);
                if (std::all_of(fn.args.begin(), fn.args.end(), constant)) return own_of(own_undefined(id, d, facts));
                const PoleFacts* pf = kernel::poles_of(pool.head(id), fn.args.size());
                if (pf == nullptr) return Own::Fine;
                // A pole at 0 of the argument (log) is a base like those of
                // the negative powers.
                if (pf->at_zero()) return own_of(generic.vanishing(fn.args[0], facts));
                return own_of(generic.pole_vanishing(*pf, fn, facts));
            }
            default: return own_of(own_undefined(id, d, facts));
        }
    }

    // Whether the node itself, its children aside, is undefined: called
    // with the facts of its children in `facts`.
    bool own_undefined(ExprId id, const ExprData& d, const FactsCache& facts) {
        auto constant = [&](ExprId k) { return facts.at(k).constant; };
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: return kernel::is_infinity_symbol(pool, id);
            case Tag::Float: return is_infinite_float(d);
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                if (constant(p.base)) {
                    if (!constant(p.exp)) {
                        auto r = kernel::as_rational(pool, p.base);
                        if (r && sgn(*r) != 0) return false;
                        return generic.no_power_of_zero_everywhere(p.exp, facts) &&
                               answers.constant_zero(p.base) == ZeroAnswer::Zero;
                    }
                    if (answers.negative_constant(p.exp)) return answers.constant_zero(p.base) == ZeroAnswer::Zero;
                    // Other exponents are asked about only for a base that is 0.
                    if (is_number(pool.node(p.exp)) || answers.constant_zero(p.base) != ZeroAnswer::Zero) return false;
                    return answers.no_power_of_zero(p.exp);
                }
                // A base with symbols is looked at in own_status.
                return false;
            }
            case Tag::Func: {
                // The poles of constant arguments; arguments with symbols
                // are looked at in own_status.
                const auto& fn = std::get<kernel::Func>(d);
                const PoleFacts* pf = kernel::poles_of(pool.head(id), fn.args.size());
                if (pf == nullptr || !std::all_of(fn.args.begin(), fn.args.end(), constant)) return false;
                const auto& a = fn.args;
                auto is_one = [&](ExprId e) {
                    auto v = answers.rational_value(e);
                    return v && *v == 1;
                };
                auto at_root = [&](ExprId u) { return proofs.off_root(*pf, u) == Check::Fails; };
                switch (pf->kind) {
                    case PoleKind::Root: return !pf->distribution && at_root(a[0]);
                    case PoleKind::NonPositiveInteger: {
                        auto v = answers.rational_value(a[0]);
                        return v && is_gamma_pole(*v);
                    }
                    case PoleKind::BothZero:
                        return answers.zero_answer(a[0]) == ZeroAnswer::Zero &&
                               answers.zero_answer(a[1]) == ZeroAnswer::Zero;
                    case PoleKind::UnitParameter: return is_one(a[1]) && at_root(a[0]);
                    case PoleKind::ThirdKind:
                        return ((is_one(a[0]) || is_one(a[2])) && at_root(a[1])) ||
                               answers.zero_answer(third_kind_end(pool, a[0], a[1])) == ZeroAnswer::Zero;
                    case PoleKind::None: break;
                }
                return false;
            }
            default: return false;
        }
    }

    // The facts of a node from its own and those of its children, which
    // `facts` holds.
    Facts node_facts(ExprId id, const ExprData& d, std::span<const ExprId> kids, const FactsCache& facts) {
        Facts f;
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: f.constant = pool.is_imaginary_unit(id); break;
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float: f.constant = true; break;
            case Tag::Add:
            case Tag::Mul:
            case Tag::Pow:
            case Tag::Func: {
                const Facts below = facts.merged(kids);
                f.constant = below.constant;
                f.undefined = below.undefined;
                f.size = std::min(f.size + below.size, kMaxUndefinedBaseNodes + 1);
                break;
            }
            default: break;
        }
        if (f.undefined) return f;
        // A constant whose shape shows its sign has a value.
        if (f.constant) {
            f.sign = static_cast<std::int8_t>(
                own_shape_sign(pool, id, d, [&](ExprId k) { return static_cast<int>(facts.at(k).sign); }));
            if (f.sign != 0) return f;
        }
        switch (own_status(id, d, facts)) {
            case Own::Fine: break;
            case Own::Undefined: f.undefined = true; break;
            case Own::Doubtful: f.doubtful = true; break;
        }
        return f;
    }

    // The answer the pool's flags or the cache hold without a walk, if
    // any; `facts` is left at the cache of the pool.
    static std::optional<bool> cached_undefined(ExprId root, const ExprPool& pool, FactsCache*& facts) {
        if (auto dz = pool.known_division_by_zero(root); dz && *dz) return true;
        facts = &facts_of(pool);
        if (auto known = facts->find(root)) return known->undefined;
        return std::nullopt;
    }

    bool known_undefined(ExprId root) {
        FactsCache* facts = nullptr;
        if (auto cached = cached_undefined(root, pool, facts)) return *cached;
        return walk_undefined(root, *facts);
    }

    // Walks the nodes under root that the cache does not hold until one is
    // undefined.
    bool walk_undefined(ExprId root, FactsCache& facts) {
        WalkScope walking;
        bool found = false;
        std::array<ExprId, 2> pair{};
        post_order(
            root, pool, [&](ExprId id) { return facts.contains(id); },
            [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
            [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
                Facts f = node_facts(id, node, kids, facts);
                facts.emplace(id, f);
                found = f.undefined;
                return !found;
            });
        // Every node on the way up from an undefined part holds it.
        if (found) facts.mark_undefined(root);
        return facts.at(root).undefined;
    }

    // Proves the nodes under root that no proof settled yet, children
    // first, until one has no proven value; `facts` holds them all and root
    // is not undefined. A node has a proven value when it is neither
    // undefined nor in doubt, its children have theirs and, for a constant,
    // its own condition is shown.
    bool walk_proof(ExprId root, FactsCache& facts) {
        WalkScope walking;
        bool ok = true;
        std::array<ExprId, 2> pair{};
        post_order(
            root, pool, [&](ExprId id) { return facts.proof(id).has_value(); },
            [&](ExprId, const ExprData& node, std::vector<ExprId>&) { return kernel::operator_children(node, pair); },
            [&](ExprId id, const ExprData& node, std::span<const ExprId> kids) {
                const Facts f = facts.at(id);
                ok = !f.undefined && !f.doubtful &&
                     std::all_of(kids.begin(), kids.end(), [&](ExprId k) { return *facts.proof(k); }) &&
                     (!f.constant || f.sign != 0 || proofs.own_has_value(id, node));
                facts.set_proof(id, ok);
                return ok;
            });
        // A part without a proven value leaves every node above it without.
        if (!ok && !facts.proof(root)) facts.set_proof(root, false);
        return *facts.proof(root);
    }

    // Whether root has a value: proven for every constant part, and for the
    // parts with symbols neither known undefined nor in doubt.
    bool has_value(ExprId root) {
        FactsCache* facts = nullptr;
        if (auto cached = cached_undefined(root, pool, facts); cached && *cached) return false;
        return has_value(root, *facts);
    }

    // The same with the cache taken: it is brought within its bounds only
    // as a question starts, so that nothing walked is lost in the middle.
    bool has_value(ExprId root, FactsCache& facts) {
        if (facts_at(root, facts).undefined) return false;
        if (auto p = facts.proof(root)) return *p;
        return walk_proof(root, facts);
    }

    // The facts of a node, walked first when the cache does not hold them
    // (a node inside a piecewise branch, which the walks do not enter).
    Facts facts_at(ExprId id, FactsCache& facts) {
        if (!facts.contains(id)) walk_undefined(id, facts);
        return facts.at(id);
    }

    // The generic question of a node with symbols, its children aside.
    bool own_defined(ExprId id, const ExprData& d, FactsCache& facts) {
        auto nonzero_part = [&](ExprId e) {
            return generic.nonzero_at_a_point(e) || answers.zero_answer(e) == ZeroAnswer::NonZero;
        };
        switch (kernel::tag_of(d)) {
            case Tag::Symbol: return !kernel::is_infinity_symbol(pool, id);
            case Tag::Float: return !is_infinite_float(d);
            case Tag::BigO: return false;
            case Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                const bool constant_exp = facts_at(p.exp, facts).constant;
                auto r = constant_exp ? answers.rational_value(p.exp) : std::nullopt;
                // 0 to a positive number is 0 and 0^0 is 1; 0^u is 0 where
                // Re u > 0; any other power of 0 has no value.
                return (r && sgn(*r) >= 0) || nonzero_part(p.base) ||
                       (!constant_exp && real_part_positive(p.exp, facts));
            }
            case Tag::Func: {
                // gamma of an argument with symbols is taken at a generic
                // value of them; every other pole condition is decided
                // away over the normal form with the symbols.
                const Head head = pool.head(id);
                const auto& f = std::get<kernel::Func>(d);
                const PoleFacts* pf = kernel::poles_of(head, f.args.size());
                if (pf != nullptr && pf->kind == PoleKind::NonPositiveInteger) return true;
                if (pf != nullptr && generic.off_pole_at_a_point(*pf, f)) return true;
                return proofs.function_has_value(head, f);
            }
            default: return true;
        }
    }

    Definedness decide(ExprId root) {
        FactsCache* facts = nullptr;
        if (auto cached = cached_undefined(root, pool, facts)) {
            if (*cached) return Definedness::Undefined;
        } else if (walk_undefined(root, *facts)) {
            return Definedness::Undefined;
        }
        if (auto it = defined.find(root); it == defined.end()) {
            // The decisions asked below are of parts this walk reads itself.
            WalkScope walking;
            bool all = true;
            // A constant part is a leaf here: its proof answers for it.
            auto constant_part = [&](ExprId id) { return facts_at(id, *facts).constant; };
            post_order(
                root, pool, [&](ExprId id) { return defined.contains(id); },
                [&](ExprId id, const ExprData& d, std::vector<ExprId>& out) -> const std::vector<ExprId>& {
                    out.clear();
                    if (!constant_part(id)) out = kernel::children(d, kernel::Through::Every);
                    return out;
                },
                [&](ExprId id, const ExprData& d, std::span<const ExprId> kids) {
                    bool ok = false;
                    if (constant_part(id)) {
                        ok = has_value(id, *facts);
                    } else {
                        const Facts f = facts->at(id);
                        ok = !f.undefined && !f.doubtful &&
                             std::all_of(kids.begin(), kids.end(), [&](ExprId k) { return defined.at(k); }) &&
                             own_defined(id, d, *facts);
                    }
                    defined.emplace(id, ok);
                    all = ok;
                    return ok;
                });
            // A part not proved defined leaves every node above it unproved.
            if (!all) defined[root] = false;
        }
        return defined.at(root) ? Definedness::Defined : Definedness::Unknown;
    }
};

DefinednessDecider::DefinednessDecider(const ExprPool& pool) : state_(std::make_unique<DefinednessState>(pool)) {}
DefinednessDecider::~DefinednessDecider() = default;

Definedness DefinednessDecider::decide(ExprId e) { return state_->decide(e); }
bool DefinednessDecider::known_undefined(ExprId e) { return state_->known_undefined(e); }
bool DefinednessDecider::has_value(ExprId e) { return state_->has_value(e); }

Definedness decide_definedness(ExprId e, const ExprPool& pool) { return DefinednessDecider(pool).decide(e); }

bool identically_zero(ExprId e, const ExprPool& pool) {
    if (pool.tag(e) == Tag::Symbol) return false;
    // The size of its tree, counted up to one past the bound without the
    // walk for undefined values, whose decisions of constant parts would
    // make nodes.
    std::uint32_t size = 0;
    std::vector<ExprId> stack{e};
    std::array<ExprId, 2> pair{};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (++size > kMaxUndefinedBaseNodes) return false;
        for (ExprId k : kernel::operator_children(pool.node(id), pair)) stack.push_back(k);
    }
    if (vanishes_at_a_point(pool, e) == AtPoint::Skip) return false;
    // Decided apart, so that the caller's pool gains no node, and as inside
    // a walk, so that the scratch pool takes no cache from it.
    WalkScope apart;
    return zero_apart(pool, e);
}

bool no_value_before_deciding(ExprId e, const ExprPool& pool) { return !deciding_inside_walk() && !has_value(e, pool); }

bool proven_constant_off_zero(ExprId e, const ExprPool& pool) {
    FactsCache& facts = facts_of(pool);
    const auto f = facts.find(e);
    if (!f || !f->constant || f->undefined || facts.proof(e) != std::optional<bool>(true)) return false;
    auto b = proof_complex_ball(pool, e, 0);
    return b && b->finite() && b->excludes_zero();
}

bool has_value(ExprId e, const ExprPool& pool) {
    const Tag tag = pool.tag(e);
    if (tag == Tag::Integer || tag == Tag::Rational) return true;
    // The proofs, as the facts, are kept per thread.
    DefinednessState state(pool);
    return state.has_value(e);
}

bool known_undefined(ExprId e, const ExprPool& pool) {
    // What the walk learns is kept per thread, so a state on the stack
    // loses nothing but the zero decisions of constants, which are rare.
    FactsCache* facts = nullptr;
    if (auto cached = DefinednessState::cached_undefined(e, pool, facts)) return *cached;
    DefinednessState state(pool);
    return state.walk_undefined(e, *facts);
}

}  // namespace quenlith::zero
